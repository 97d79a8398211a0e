#pragma once

#include <QPointF>
#include <QWidget>

namespace velmora {

// The background of the main window's columns: the window colour (filled) or nothing, reacting to
// the pointer over its whole area. Dragging an empty area moves the window, and a double-click
// there does what a double-click on a title bar does. Presses that the views on it do not take
// reach it too, so every empty spot of a column works as a handle of the window.
class WindowBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit WindowBackdrop(bool filled, QWidget* parent = nullptr);

    bool filled() const { return filled_; }

    // The title bar's double-click on the active window: maximise it, or give it back its size.
    // Nothing happens when no window of the application is active.
    static void titleBarDoubleClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool filled_;
    bool pressed_ = false;
    QPointF pressGlobal_;
};

} // namespace velmora
