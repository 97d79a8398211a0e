/*
 * Derives fonts and text colours from the application's font and palette and writes the colours
 * into widgets. The style setters read the application palette, not the widget's, so they can
 * follow one another on the same widget without building on an earlier dimming. The colour is
 * fixed at the call, and a later palette change needs another call.
 */
#include "widgets/TextStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QFont scaled(qreal factor, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    // A font has its size in points or in pixels, and the one not in use reads as -1. Pixel sizes
    // are whole: 13 pixels become 10 for a caption, and the floor of 1 avoids a size that Qt
    // rejects.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    font.setWeight(weight);
    return font;
}

// Labels, fields and buttons alike.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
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

QFont monospacedDigitFont(const QFont& base) {
    // Only the size and weight come from the base; its family and italics are dropped.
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
    colour.setAlphaF(0.62f);
    return colour;
}

QColor alertTextColor() {
    return QColor(190, 0, 0);
}

// A deep blue, set apart from the accent of a switch that is on in the row.
QColor selectedRowColor() {
    return QColor(24, 58, 123);
}
QColor selectedRowTextColor() {
    return QColor(Qt::white);
}
QColor selectedRowSecondaryTextColor() {
    return QColor(255, 255, 255, 200);
}
QColor selectedRowAlertTextColor() {
    return QColor(255, 170, 170);
}

namespace {

double relativeLuminance(const QColor& colour) {
    auto linear = [](double channel) {
        // Undoes the sRGB curve, since the weighted sum below holds only for linear light.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    // Alpha is ignored, so a translucent colour has to be blended with its background first.
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The order of the two colours does not matter. White has luminance 1 and alertTextColor about
    // 0.109, which gives 1.05 / 0.159, about 6.6.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void setSecondaryStyle(QWidget* widget) {
    setTextColour(widget, secondaryTextColor(QApplication::palette()));
}

void setTertiaryStyle(QWidget* widget) {
    QColor colour = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(0.58f);
    setTextColour(widget, colour);
}

void setPrimaryStyle(QWidget* widget) {
    setTextColour(widget, QApplication::palette().color(QPalette::Active, QPalette::WindowText));
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace velmora
