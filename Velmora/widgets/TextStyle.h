#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace velmora {

// The dimmed text styles of the windows: secondary (explanations, counts, readouts) and tertiary
// (where to find a control), applied to a label's text colour.
void setSecondaryStyle(QWidget* widget);
void setTertiaryStyle(QWidget* widget);
void setPrimaryStyle(QWidget* widget);

// A label whose text is never read as markup, wrapping onto as many lines as it needs.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

} // namespace velmora
