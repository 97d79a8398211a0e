#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace velmora {

class AppModel;
class RemoteControl;

// Turns the first quit request into an orderly stop: the remote-control server is stopped, the
// settings file is written at once, and every camera is disconnected in list order before the
// application ends. Closing the last window, the Quit item and SIGINT/SIGTERM all come here.
//
// The disconnects get `disconnectLimit` in all: a camera that never finishes disconnecting does not
// keep the application open (the settings are already saved by then).
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, later };
    static constexpr std::chrono::milliseconds defaultDisconnectLimit{10'000};

    // `terminate` ends the application (by default: leaves the event loop with status 0).
    explicit AppDelegate(std::function<void()> terminate = {},
                         std::chrono::milliseconds disconnectLimit = defaultDisconnectLimit,
                         QObject* parent = nullptr);

    // Stored by the main window each time its content comes on screen.
    void setModel(AppModel* model) { model_ = model; }
    AppModel* model() const { return model_; }
    // The remote control whose server the stop closes first.
    void setRemoteControl(RemoteControl* remote) { remote_ = remote; }
    bool stopped() const { return stopped_; }

    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // later: the orderly stop has begun and ends the application itself. now: there is no model
    // yet, or a stop is already under way; the caller ends the application at once.
    TerminateReply applicationShouldTerminate();
    // Asks as above and ends the application at once on `now`.
    void requestQuit();

Q_SIGNALS:
    // The orderly stop has saved the settings and is disconnecting the cameras.
    void saved();

private:
    void finish();

    std::function<void()> terminate_;
    std::chrono::milliseconds disconnectLimit_;
    QPointer<AppModel> model_;
    QPointer<RemoteControl> remote_;
    bool stopped_ = false;
    bool finished_ = false;
};

} // namespace velmora
