#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <initializer_list>

class QPainter;

namespace velmora {

// Every overlay stroke is an axis-aligned line or rectangle outline, drawn as filled strips, all of
// one stroke in a single call: the raster engine strokes a large outline at a cost that grows with
// the area it encloses, while strips cost only their own pixels. Butt ends; dash lengths in points
// with the pattern starting at the path's start (phase 0) and running on round the corners.
struct Stroke {
    QColor colour;
    double width;
    std::initializer_list<double> dash; // empty: solid

    // The overlays' two colours.
    static QColor white(double opacity);
    static QColor black(double opacity);
};

// A horizontal or vertical line.
void strokeLine(QPainter& painter, QPointF a, QPointF b, const Stroke& stroke);
// A rectangle outline centred on its edges, from the top-left corner clockwise.
void strokeRect(QPainter& painter, const QRectF& rect, const Stroke& stroke);
// A grab handle: a 7 × 7 point square centred on the point.
void drawHandle(QPainter& painter, QPointF centre);

} // namespace velmora
