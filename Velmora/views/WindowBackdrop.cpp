#include "views/WindowBackdrop.h"

#include <QApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWindow>

namespace velmora {

WindowBackdrop::WindowBackdrop(bool filled, QWidget* parent) : QWidget(parent), filled_(filled) {}

void WindowBackdrop::titleBarDoubleClick() {
    // Linux desktops keep their title-bar double-click choice in the window manager's own
    // settings, out of reach here; the backdrop does what they do by default.
    QWidget* window = QApplication::activeWindow();
    if (!window)
        return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

void WindowBackdrop::paintEvent(QPaintEvent*) {
    if (!filled_)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

void WindowBackdrop::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    pressGlobal_ = event->globalPosition();
    event->accept();
}

void WindowBackdrop::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const double moved = QLineF(pressGlobal_, event->globalPosition()).length();
    if (moved < QGuiApplication::styleHints()->startDragDistance())
        return;
    pressed_ = false;
    // The window manager moves the window from here until the button is released.
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
}

void WindowBackdrop::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    event->accept();
}

void WindowBackdrop::mouseDoubleClickEvent(QMouseEvent* event) {
    pressed_ = false;
    if (event->button() == Qt::LeftButton)
        titleBarDoubleClick();
    event->accept();
}

} // namespace velmora
