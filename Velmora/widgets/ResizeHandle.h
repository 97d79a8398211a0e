#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmora {

// A thin transparent strip that resizes something by dragging: 8 points thick across the drag
// direction and as long as its container allows. It draws nothing but reacts to the pointer over
// its whole area, shows the resize cursor, calls `onReset` on a double-click and reports the
// dragged value through `onChange`.
//
// The drag is measured in global coordinates, so the strip moving with the layout it resizes does
// not feed back into the translation.
class ResizeHandle : public QWidget {
    Q_OBJECT
public:
    // horizontal: a horizontal strip dragged up and down; vertical: a vertical strip dragged left
    // and right.
    enum class Edge { horizontal, vertical };
    // The drag direction that makes the value grow: leading is up (horizontal strip) or left
    // (vertical strip), trailing is down or right.
    enum class Side { leading, trailing };

    // Receives the new value, whether the drag has ended, and the keyboard modifiers of the mouse
    // event that moved it.
    using Change = std::function<void(double value, bool ended, Qt::KeyboardModifiers modifiers)>;

    static constexpr int thickness = 8;

    ResizeHandle(Edge edge, Side growsToward, std::function<double()> value, std::function<void()> onReset,
                 Change onChange, QWidget* parent = nullptr);

    Edge edge() const { return edge_; }
    Side growsToward() const { return growsToward_; }
    // The value at the start of the current drag; none between drags.
    std::optional<double> start() const { return start_; }

    // The value a drag proposes: `start` moved by the translation along the drag direction.
    double proposedValue(double start, QPointF translation) const;

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Edge edge_;
    Side growsToward_;
    std::function<double()> value_;
    std::function<void()> onReset_;
    Change onChange_;
    std::optional<double> start_;

    // The gesture as the mouse reports it.
    bool pressed_ = false;
    bool dragging_ = false; // moved at least the minimum distance since the press
    QPointF pressGlobal_;
};

} // namespace velmora
