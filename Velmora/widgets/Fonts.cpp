/*
 * Derives the text styles from the application font as it is at each call, so a later change of
 * that font does not reach fonts already handed out.
 */
#include "widgets/Fonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace velmora {

namespace {

// A QFont is sized in points or in pixels and reports -1 for the other, so the unit in use is the
// one scaled: at 10/13, 13 points become 10 and 16 pixels become 12.
QFont scaled(qreal factor, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    font.setWeight(weight);
    return font;
}

} // namespace

// The platform's body text is 13 points; its callout 12 and its caption 10.
QFont headlineFont() {
    return scaled(1.0, QFont::DemiBold);
}
QFont calloutFont() {
    return scaled(12.0 / 13.0);
}
QFont captionFont() {
    return scaled(10.0 / 13.0);
}

// Only the size and weight come from the base; the family is the system's fixed-width one.
QFont monospacedDigitFont(const QFont& base) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF());
    else if (base.pixelSize() > 0)
        font.setPixelSize(base.pixelSize());
    font.setWeight(base.weight());
    return font;
}

QColor secondaryTextColor(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(0.55f);
    return colour;
}

} // namespace velmora
