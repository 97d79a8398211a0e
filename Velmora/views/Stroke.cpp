/*
 * Turns horizontal and vertical strokes into filled rectangles, collected in a list and painted
 * with one drawRects call per stroke. A line is a single segment. A dashed outline is four
 * segments, each given the distance covered so far, while a solid outline lays its strips
 * directly. Painting leaves the painter with neither pen nor brush, so callers must set their own
 * again.
 */
#include "views/Stroke.h"

#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace velmora {

// Opacity runs 0...1; outside that range fromRgbF returns an invalid colour.
QColor Stroke::white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}
QColor Stroke::black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity));
}

namespace {

using Strips = QVarLengthArray<QRectF, 256>;

void fillStrips(QPainter& painter, const Strips& strips, const QColor& colour) {
    if (strips.isEmpty())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRects(strips.constData(), int(strips.size()));
    painter.setBrush(Qt::NoBrush);
}

// The run [from, to] (distances along the segment) of a horizontal or vertical segment.
void addRun(Strips& strips, QPointF a, QPointF b, double from, double to, double width) {
    const double half = width / 2;
    // Any segment whose ends differ in y is taken as vertical at a's x. A segment of no length
    // counts as horizontal.
    if (a.y() == b.y()) {
        // Runs are measured from a, whichever way the segment goes: from x 100 towards 0, the run
        // 10 to 14 gives 90 and 86, a strip 4 wide starting at 86.
        const double direction = b.x() >= a.x() ? 1 : -1;
        const double x0 = a.x() + direction * from;
        const double x1 = a.x() + direction * to;
        strips.append(QRectF(std::min(x0, x1), a.y() - half, std::abs(x1 - x0), width));
    } else {
        const double direction = b.y() >= a.y() ? 1 : -1;
        const double y0 = a.y() + direction * from;
        const double y1 = a.y() + direction * to;
        strips.append(QRectF(a.x() - half, std::min(y0, y1), width, std::abs(y1 - y0)));
    }
}

// Adds one segment's strips and returns the distance along the dashed path at its end.
double addSegment(Strips& strips, QPointF a, QPointF b, const Stroke& stroke, double travelled = 0) {
    // One of the two differences is zero on an axis-aligned segment, so the sum is its length.
    const double length = std::abs(b.x() - a.x()) + std::abs(b.y() - a.y());
    if (stroke.dash.size() == 0) {
        addRun(strips, a, b, 0, length, stroke.width);
        return travelled + length;
    }
    double period = 0;
    for (double d : stroke.dash)
        period += d;
    // A pattern without length draws nothing, and would give fmod a zero divisor.
    if (!(period > 0))
        return travelled + length;
    double t = 0;
    while (t < length) {
        // The place in the pattern comes from the whole path's distance. With dashes {4, 3} and 10
        // travelled, into is 3: one more point of dash, then a gap of 3, then a full dash.
        double into = std::fmod(travelled + t, period);
        bool on = true;
        double remaining = 0;
        for (double d : stroke.dash) {
            if (into < d) {
                remaining = d - into;
                break;
            }
            into -= d;
            on = !on;
        }
        // With nothing remaining, t would stand still and the loop would never end.
        if (remaining <= 0)
            remaining = period; // rounding at the end of the period
        const double next = std::min(length, t + remaining);
        if (on)
            addRun(strips, a, b, t, next, stroke.width);
        t = next;
    }
    return travelled + length;
}

} // namespace

void strokeLine(QPainter& painter, QPointF a, QPointF b, const Stroke& stroke) {
    Strips strips;
    addSegment(strips, a, b, stroke);
    fillStrips(painter, strips, stroke.colour);
}

void strokeRect(QPainter& painter, const QRectF& rect, const Stroke& stroke) {
    const QRectF r = rect.normalized();
    Strips strips;
    if (stroke.dash.size() == 0) {
        // Solid: four strips that meet at the corners without overlapping.
        const double w = stroke.width;
        // Overlaps would show as denser patches in a translucent colour. For a 10 × 10 rectangle
        // and width 1, the top and bottom strips are 11 long and the sides 9.
        const double h = w / 2;
        strips.append(QRectF(r.left() - h, r.top() - h, r.width() + w, w));
        strips.append(QRectF(r.left() - h, r.bottom() - h, r.width() + w, w));
        // In a lower rectangle the top and bottom strips already cover the full height.
        if (r.height() > w) {
            strips.append(QRectF(r.left() - h, r.top() + h, w, r.height() - w));
            strips.append(QRectF(r.right() - h, r.top() + h, w, r.height() - w));
        }
    } else {
        double travelled = addSegment(strips, r.topLeft(), r.topRight(), stroke);
        travelled = addSegment(strips, r.topRight(), r.bottomRight(), stroke, travelled);
        travelled = addSegment(strips, r.bottomRight(), r.bottomLeft(), stroke, travelled);
        addSegment(strips, r.bottomLeft(), r.topLeft(), stroke, travelled);
    }
    fillStrips(painter, strips, stroke.colour);
}

void drawHandle(QPainter& painter, QPointF centre) {
    // The outline is centred on the square's edge, so the handle covers 8 × 8 points in all.
    const QRectF square(centre.x() - 3.5, centre.y() - 3.5, 7, 7);
    painter.fillRect(square, Stroke::white(0.9));
    strokeRect(painter, square, {Stroke::black(0.6), 1, {}});
}

} // namespace velmora
