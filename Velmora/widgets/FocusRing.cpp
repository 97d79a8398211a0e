#include "widgets/FocusRing.h"

#include "widgets/DarkBlueSwitchStyle.h"

#include <QPainter>

namespace velmora {

void paintFocusRing(QPainter& painter, const QRectF& shape, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1));
    const QRectF halo = shape.adjusted(-2.5, -2.5, 2.5, 2.5);
    painter.drawRoundedRect(halo, radius + 2.5, radius + 2.5);
    painter.setPen(QPen(darkBlue(), 2));
    const QRectF ring = shape.adjusted(-1, -1, 1, 1);
    painter.drawRoundedRect(ring, radius + 1, radius + 1);
    painter.restore();
}

} // namespace velmora
