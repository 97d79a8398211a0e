#pragma once

#include <QRectF>

class QPainter;

namespace velmora {

// The ring round a custom control that has the keyboard focus: the accent colour with a thin light
// edge on both sides, so that it shows on a light window, on the dark blue of a chosen segment and
// on a selected list row alike, and stands apart from a control filled with the accent itself (a
// switch that is on) by the light gap between them. `shape` is the control's outline; the ring
// lies outside it, within 4 points.
void paintFocusRing(QPainter& painter, const QRectF& shape, double radius);

} // namespace velmora
