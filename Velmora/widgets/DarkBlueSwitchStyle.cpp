/*
 * Supplies the accent colour and draws a switch by hand. Nothing is kept from one paint to the
 * next: paint gets the state and palette from its caller, fills the track with the accent or with
 * the grey that offTrackColor works out from the palette, then lays the knob over it.
 */
#include "widgets/DarkBlueSwitchStyle.h"

#include "widgets/TextStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

QColor darkBlue() {
    static const QColor colour = QColor::fromRgbF(0.14f, 0.34f, 0.72f, 1.0f);
    return colour;
}

QSize DarkBlueSwitchStyle::trackSize(ControlSize size) {
    return size == ControlSize::small ? QSize(26, 15) : QSize(32, 18);
}

// Mixes the text colour into the window colour from 15% up in steps of 1% and stops at the first
// mix that reaches the wanted contrast. If none does, the loop runs to 100% and the plain text
// colour is returned.
QColor DarkBlueSwitchStyle::offTrackColor(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    // A little above 3:1, so that rounding to 8-bit channels never takes it under.
    constexpr double wanted = 3.1;
    QColor fill = text;
    for (int percent = 15; percent <= 100; ++percent) {
        const double share = percent / 100.0;
        fill = QColor::fromRgbF(float(window.redF() + (text.redF() - window.redF()) * share),
                                float(window.greenF() + (text.greenF() - window.greenF()) * share),
                                float(window.blueF() + (text.blueF() - window.blueF()) * share));
        if (contrastRatio(fill, window) >= wanted)
            break;
    }
    return fill;
}

void DarkBlueSwitchStyle::paint(QPainter& painter, const QRectF& track, bool on, bool enabled, bool down,
                                const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = track.height() / 2;

    QColor fill = on ? darkBlue() : offTrackColor(palette);
    if (!enabled)
        fill.setAlphaF(fill.alphaF() * 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal inset = 1.5;
    const qreal knob = track.height() - 2 * inset;
    // On a 26 by 15 track the knob is 12 wide and starts 1.5 from the left edge while off, 12.5
    // while on.
    const qreal x = on ? track.right() - inset - knob : track.left() + inset;
    QColor knobColour(Qt::white);
    if (down)
        knobColour = knobColour.darker(108);
    if (!enabled)
        knobColour.setAlphaF(0.8);
    painter.setBrush(knobColour);
    painter.setPen(QPen(QColor(0, 0, 0, enabled ? 40 : 20), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
    painter.restore();
}

} // namespace velmora
