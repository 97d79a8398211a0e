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

// The dimmed colour of secondary text (units, counts, readouts, explanations). Like every text
// colour here it keeps a contrast of at least 4.5:1 on the window, on the panel under the picture
// and on a form's rows.
QColor secondaryTextColor(const QPalette& palette);
// The red of texts that report a problem and of destructive buttons: darker than pure red, which
// reads at only 4:1 on a light window.
QColor alertTextColor();

// The highlight of a selected list row, and the colours of the texts on it: the primary text, the
// secondary text and the alert text.
QColor selectedRowColor();
QColor selectedRowTextColor();
QColor selectedRowSecondaryTextColor();
QColor selectedRowAlertTextColor();

// The contrast ratio of two opaque colours as the web's accessibility guidelines define it (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// The text colours applied to a widget's text: secondary (explanations, counts, readouts), tertiary
// (where to find a control) and back to primary.
void setSecondaryStyle(QWidget* widget);
void setTertiaryStyle(QWidget* widget);
void setPrimaryStyle(QWidget* widget);

// A label whose text is never read as markup, wrapping onto as many lines as it needs.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

} // namespace velmora
