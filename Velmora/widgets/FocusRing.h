#pragma once

#include <QRectF>

class QPainter;

namespace velmora {

// The ring round a custom control that has the keyboard focus: the accent colour with a thin light
// edge, so that it shows on a light window, on the dark blue of a chosen segment and on a selected
// list row alike. `shape` is the control's outline; the ring lies just outside it.
void paintFocusRing(QPainter& painter, const QRectF& shape, double radius);

} // namespace velmora
