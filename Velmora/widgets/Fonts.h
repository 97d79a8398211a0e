#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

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

} // namespace velmora
