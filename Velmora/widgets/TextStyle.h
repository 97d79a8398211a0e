#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

namespace velmora {

// The text styles the windows use, derived from the application font (the body text) in the
// proportions of the platform's styles: headline (semibold), callout, caption.
QFont headlineFont();
QFont calloutFont();
QFont captionFont();
// A font whose digits all have the same width, for numbers that change live.
QFont monospacedDigitFont(const QFont& base);

// The dimmed colour of secondary text (units, counts, readouts, explanations).
QColor secondaryTextColor(const QPalette& palette);

// The text colours applied to a widget's text: secondary (explanations, counts, readouts), tertiary
// (where to find a control) and back to primary.
void setSecondaryStyle(QWidget* widget);
void setTertiaryStyle(QWidget* widget);
void setPrimaryStyle(QWidget* widget);

// A label whose text is never read as markup, wrapping onto as many lines as it needs.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

} // namespace velmora
