/*
 * Turns a mouse drag into a stream of proposed values and a double-click into a reset. The widget
 * resizes nothing itself: it reads the present value through value_ once per drag, and passes
 * start plus translation to onChange_, with the ended flag set on the release. The press only
 * records a position; start_ stays empty until the pointer has moved far enough.
 */
#include "widgets/ResizeHandle.h"

#include <QLineF>
#include <QMouseEvent>

namespace velmora {

namespace {

// A drag starts once the pointer has moved this far from the press.
constexpr double minimumDragDistance = 1;

} // namespace

ResizeHandle::ResizeHandle(Edge edge, Side growsToward, std::function<double()> value,
                           std::function<void()> onReset, Change onChange, QWidget* parent)
    : QWidget(parent), edge_(edge), growsToward_(growsToward), value_(std::move(value)),
      onReset_(std::move(onReset)), onChange_(std::move(onChange)) {
    if (edge_ == Edge::horizontal) {
        setFixedHeight(thickness);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::SplitVCursor);
    } else {
        setFixedWidth(thickness);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setCursor(Qt::SplitHCursor);
    }
    // Transparent, yet the whole strip takes the pointer.
    setAttribute(Qt::WA_NoSystemBackground);
}

QSize ResizeHandle::sizeHint() const {
    return QSize(thickness, thickness);
}

// Moving up or left gives a negative translation, so subtracting it makes a leading value grow:
// from 200, 30 to the left gives 230. For trailing the sign is turned first, so 30 to the right
// gives 230 too.
double ResizeHandle::proposedValue(double start, QPointF translation) const {
    double along = edge_ == Edge::horizontal ? translation.y() : translation.x();
    if (growsToward_ == Side::trailing)
        along = -along;
    return start - along;
}

void ResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    dragging_ = false;
    pressGlobal_ = event->globalPosition();
    event->accept();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const QPointF translation = event->globalPosition() - pressGlobal_;
    // The distance counts only until the drag begins; after that, coming back to the press point
    // still reports the starting value.
    if (!dragging_ && QLineF(QPointF(), translation).length() < minimumDragDistance)
        return;
    dragging_ = true;
    // Read once and kept: each translation is measured from the press, so adding it to a value
    // already changed by this drag would count the movement twice.
    if (!start_)
        start_ = value_ ? value_() : 0;
    if (onChange_)
        onChange_(proposedValue(*start_, translation), false, event->modifiers());
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    const QPointF translation = event->globalPosition() - pressGlobal_;
    // A press that never moved far enough is no drag and changes nothing.
    if (!dragging_ && QLineF(QPointF(), translation).length() < minimumDragDistance)
        return;
    dragging_ = false;
    // A release can be the first event beyond the minimum distance, with no move before it; the
    // value is then read here.
    const double from = start_ ? *start_ : (value_ ? value_() : 0);
    start_.reset();
    if (onChange_)
        onChange_(proposedValue(from, translation), true, event->modifiers());
}

void ResizeHandle::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The second press of a double-click starts no drag.
    pressed_ = false;
    dragging_ = false;
    start_.reset();
    if (onReset_)
        onReset_();
}

} // namespace velmora
