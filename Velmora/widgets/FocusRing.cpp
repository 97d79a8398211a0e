#include "widgets/FocusRing.h"

#include "widgets/DarkBlueSwitchStyle.h"

#include <QPainter>

namespace velmora {

void paintFocusRing(QPainter& painter, const QRectF& shape, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Light, accent, light, from the control outwards: the inner light band keeps the accent ring
    // from running into a control of the same colour.
    auto band = [&](const QColor& colour, double from, double to) {
        const double middle = (from + to) / 2;
        painter.setPen(QPen(colour, to - from));
        painter.drawRoundedRect(shape.adjusted(-middle, -middle, middle, middle), radius + middle,
                                radius + middle);
    };
    const QColor light(255, 255, 255, 235);
    band(light, 0, 1.5);
    band(darkBlue(), 1.5, 3.5);
    band(light, 3.5, 4);
    painter.restore();
}

} // namespace velmora
