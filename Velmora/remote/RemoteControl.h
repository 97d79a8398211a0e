#pragma once

#include "remote/HTTPRequest.h"
#include "remote/HTTPResponse.h"
#include "remote/HTTPServer.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class AppModel;

// The local HTTP remote control, on the main thread: it runs the server while the application
// model's remote-control switch is on, at the model's port, checks the model's access token on
// every request and hands each request to a CommandExecutor on the model. It follows the model's
// switch and port (any change restarts the server) and reports whether it listens in apiProblem.
//
// The model outlives it in the application; a request still waiting on a camera when either goes
// ends without touching them.
class RemoteControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<std::string> apiProblem READ apiProblem NOTIFY apiProblemChanged)

public:
    // Starts the server when remote control is switched on.
    explicit RemoteControl(AppModel& model, QObject* parent = nullptr);
    ~RemoteControl() override;

    // Why the server does not listen ("Remote control is switched off.", "Starting…", a port that
    // cannot be used); nothing while it listens.
    const std::optional<std::string>& apiProblem() const { return apiProblem_; }
    HTTPServer* server() const { return server_.get(); }
    // Stops and drops the current server, then starts a new one when remote control is on.
    void restartServer();

    struct Gate;        // what the server's threads know of the application
    struct StatusBoard; // the status answers the server's threads serve

Q_SIGNALS:
    void apiProblemChanged();

private:
    void setApiProblem(std::optional<std::string> problem);
    // A listener report (nothing: listening), on the main thread; the server's callback moves it
    // here. It counts only while `server` is still the server it came from.
    void serverStateChanged(std::optional<std::string> report, std::uint64_t serverGeneration);
    // Follows the changes of the cameras in the model's list.
    void watchCameras();
    // Builds the status answers anew and hands them to the board, on the main thread.
    void rebuildStatus();

    QPointer<AppModel> model_;
    std::optional<std::string> apiProblem_;
    std::unique_ptr<HTTPServer> server_;
    std::uint64_t serverGeneration_ = 0; // which server's reports count
    std::shared_ptr<Gate> gate_;
    std::shared_ptr<StatusBoard> statusBoard_;
    std::vector<QMetaObject::Connection> cameraConnections_;
    std::string listedPresetsFolder_; // the presets folder's fingerprint when it was last listed
};

} // namespace velmora
