/*
 * Builds simulated cameras for view tests and plays mouse input into widgets. The drag and click
 * helpers both go through one sender, which delivers each event synchronously, so the widget has
 * handled it on return.
 */
#include "views/CameraFixture.h"
#include "views/FakeNetworkCamera.h"

#include <QApplication>
#include <QMouseEvent>

#include <stdexcept>

namespace velmora::test {

CameraConfig simulatedConfig(const std::string& name) {
    CameraConfig config;
    config.id = UUID::random();
    config.name = name;
    config.kind = CameraConfig::Kind::simulator;
    return config;
}

std::shared_ptr<CameraModel> makeCamera(CameraConfig config) {
    // The factory throws instead of returning a transport, so a config that needs a network camera
    // fails the test rather than reaching the network.
    auto services =
        servicesWithPasswordsInMemory([](const CameraConfig&, const std::string&) -> CameraTransport {
            throw std::runtime_error("the view tests use simulated cameras only");
        });
    return CameraModel::create(std::move(config), std::move(services));
}

namespace {

void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

} // namespace

void mouseDrag(QWidget* widget, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers, int steps) {
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    for (int i = 1; i <= steps; ++i) {
        // With 4 steps from x 0 to 100 the moves land at 25, 50, 75 and 100, so the last one is
        // already at the release point. Zero steps gives a press and release only.
        const QPointF at = from + (to - from) * (double(i) / steps);
        sendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

void mouseClick(QWidget* widget, QPointF at, Qt::KeyboardModifiers modifiers) {
    sendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

} // namespace velmora::test
