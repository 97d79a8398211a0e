#pragma once

#include "model/ShotSize.h"
#include "model/SubjectHeight.h"
#include "session/CameraSnapshot.h"
#include "session/SessionDiagnostics.h"
#include "storage/CameraConfig.h"
#include "tracking/CameraInfo.h"
#include "tracking/Rect.h"
#include "tracking/SimRenderOptions.h"
#include "tracking/SimScene.h"

#include <QObject>

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// The session and its camera stay behind the model: the views that include this see neither.
class CameraSession;
class SimulatedCamera;
struct CameraServices;
namespace async {
class TaskHandle;
}

// The observable model of one configured camera, on the main thread: it owns the camera's settings
// record, the password in use, the camera's session with its transport, and the listener that
// copies every snapshot the session publishes into the properties the views draw from.
//
// Every property tells its observers (through its change signal) only when a stored value differs
// from the one held; `snapshot` tells on every store. Everything here runs on the main thread, and
// every call into the session is awaited from a main-thread task, never blocking that thread.
//
// Owned through std::shared_ptr (create()): tasks started by the commands hold the model until
// they end, the listener holds it weakly. The model does no teardown when it is released: whoever
// takes a camera out of use calls retire() (or cancels the listener and awaits the session's
// disconnect) first.
class CameraModel : public QObject, public std::enable_shared_from_this<CameraModel> {
    Q_OBJECT
    Q_PROPERTY(velmora::CameraConfig config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(std::string password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(velmora::CameraSnapshot snapshot READ snapshot NOTIFY snapshotChanged)
    Q_PROPERTY(velmora::CameraInfo info READ info NOTIFY infoChanged)
    Q_PROPERTY(bool isTracking READ isTracking NOTIFY isTrackingChanged)
    Q_PROPERTY(velmora::ConnectionStatus connection READ connection NOTIFY connectionChanged)
    Q_PROPERTY(std::optional<std::string> error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool gaveUp READ gaveUp NOTIFY gaveUpChanged)
    Q_PROPERTY(bool hasPosition READ hasPosition NOTIFY hasPositionChanged)
    Q_PROPERTY(std::string statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(
        std::optional<velmora::SubjectHeight> subjectHeight READ subjectHeight NOTIFY subjectHeightChanged)
    Q_PROPERTY(std::optional<velmora::ShotSize> shot READ shot WRITE setShot NOTIFY shotChanged)
    Q_PROPERTY(velmora::SimScene scene READ scene WRITE setScene NOTIFY sceneChanged)
    Q_PROPERTY(
        bool presenterPaused READ presenterPaused WRITE setPresenterPaused NOTIFY presenterPausedChanged)
    Q_PROPERTY(velmora::SimRenderOptions renderOptions READ renderOptions WRITE setRenderOptions NOTIFY
                   renderOptionsChanged)
    Q_PROPERTY(std::optional<std::string> passwordProblem READ passwordProblem NOTIFY passwordProblemChanged)

public:
    static constexpr std::chrono::seconds retryDelay{3};

    // Builds the model from a settings record: takes the record's password into the keyring (or,
    // without one, reads the keyring), makes the session (not connected) and starts listening.
    static std::shared_ptr<CameraModel> create(CameraConfig config,
                                               std::shared_ptr<const CameraServices> services);
    ~CameraModel() override;

    const UUID& id() const { return id_; }

    // The settings record, never holding a password. Every store runs the change handling: an
    // equal record does nothing; changed dials and changed zones are sent to the session, then
    // onChange is called. Name, kind, address, user name and stream only take effect on reconnect().
    const CameraConfig& config() const { return config_; }
    void setConfig(CameraConfig config);

    // The password in use; the inspector edits it, reconnect() stores it in the keyring.
    const std::string& password() const { return password_; }
    void setPassword(std::string password);

    // Mirrored from the session's snapshots.
    const CameraSnapshot& snapshot() const { return snapshot_; }
    const CameraInfo& info() const { return info_; }
    bool isTracking() const { return isTracking_; }
    ConnectionStatus connection() const { return connection_; }
    const std::optional<std::string>& error() const { return error_; }
    bool gaveUp() const { return gaveUp_; }
    bool hasPosition() const { return hasPosition_; }
    const std::string& statusText() const { return statusText_; }

    // The measured height of the followed person, and whose it is.
    const std::optional<SubjectHeight>& subjectHeight() const { return subjectHeight_; }
    std::optional<int> measuredSubject() const { return measuredSubject_; }

    // The shot size last applied; cleared by any other zoom change.
    std::optional<ShotSize> shot() const { return shot_; }
    void setShot(std::optional<ShotSize> shot);

    // The simulated stage's options; every store (equal or not) is handed to the simulated camera.
    const SimScene& scene() const { return scene_; }
    void setScene(SimScene scene);
    bool presenterPaused() const { return presenterPaused_; }
    void setPresenterPaused(bool paused);
    const SimRenderOptions& renderOptions() const { return renderOptions_; }
    void setRenderOptions(SimRenderOptions options);

    // Why the password could not be put into the keyring, until a later write succeeds.
    const std::optional<std::string>& passwordProblem() const { return passwordProblem_; }
    // A password that could not be put into the keyring: the settings file keeps carrying it, so
    // it is not lost, until the keyring takes it.
    const std::optional<std::string>& passwordForSettingsFile() const { return unstoredPassword_; }

    // Called after every real change of config.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
    // Set when create() moved a non-empty password from the record into the keyring.
    bool migratedPassword() const { return migratedPassword_; }

    // Commands. The void ones start a main-thread task that awaits the session (the session in
    // place when the task runs) and return at once; the awaitable ones are awaited by the caller.
    // A fresh attempt with the stored password, also while connected (CameraSession::connectAfresh).
    void connect();
    void resetTracking();
    // Switching on does nothing while not connected; then the session's current snapshot is applied.
    asio::awaitable<void> setTracking(bool on);
    void select(Point at); // normalised picture coordinates, origin top left
    void selectNext();
    void clearSelection();
    asio::awaitable<void> selectSubject(bool next);
    // Mirrors the session's current snapshot at once, not waiting for the next one it publishes.
    asio::awaitable<void> refresh();
    // Disconnects the session (which stays usable: connect() starts it again), then refreshes.
    asio::awaitable<void> disconnect();
    // Asks the camera for its position presets again; a failure shows as the camera's error.
    asio::awaitable<void> reloadPresets();
    // The session's logs and settings in use, as the remote diagnostics answer reports them.
    asio::awaitable<SessionDiagnostics> diagnostics();
    // False, doing nothing, while not connected.
    asio::awaitable<bool> recallPreset(int preset, double duration);
    void manualDrive(double panVelocity, double tiltVelocity);
    void setZoom(double hfov);
    // Puts the simulated presenter and camera back where they started; nothing for a network camera.
    void resetScene();
    // Frames the measured person at the size (zoom and framing point) when zooming is on; always
    // records the size in `shot`.
    void applyShot(ShotSize size);
    // Puts edited connection details into effect with a new session, transport and listener.
    void reconnect();
    // Trims the name; a blank one is ignored.
    void rename(std::string_view name);

    // Takes the camera out of use for good: stops mirroring, disconnects the current session, and
    // keeps a reconnect or connect still under way from connecting again.
    asio::awaitable<void> retire();
    bool isRetired() const { return retired_; }

Q_SIGNALS:
    void configChanged();
    void passwordChanged();
    void snapshotChanged();
    void infoChanged();
    void isTrackingChanged();
    void connectionChanged();
    void errorChanged();
    void gaveUpChanged();
    void hasPositionChanged();
    void statusTextChanged();
    void subjectHeightChanged();
    void shotChanged();
    void sceneChanged();
    void presenterPausedChanged();
    void renderOptionsChanged();
    void passwordProblemChanged();

private:
    CameraModel(CameraConfig config, std::shared_ptr<const CameraServices> services);

    using SessionParts = std::pair<std::shared_ptr<CameraSession>, std::shared_ptr<SimulatedCamera>>;
    // The session factory: the camera its kind makes (CameraKindFactory), behind a session with a
    // 3-second retry delay.
    static SessionParts makeSession(const CameraConfig& config, const std::string& password,
                                    const SimScene& scene, const CameraServices& services);

    // Starts mirroring the current session's snapshots (replacing the listener handle).
    void startListening();
    // Mirrors one snapshot: the snapshot itself always, each derived property when it changed.
    void apply(const CameraSnapshot& snapshot);
    // Updates measuredSubject and subjectHeight from a snapshot's people.
    void measureSubject(const CameraSnapshot& snapshot);

    // Runs `work` in a main-thread task that holds the model until it ends.
    void startTask(std::function<asio::awaitable<void>(CameraModel&)> work);
    // Writes the password to the keyring; a failure keeps it for the settings file and is reported.
    bool storePassword(const std::string& password);
    void setPasswordProblem(std::optional<std::string> problem);

    template <typename T> void store(T& field, const T& value, void (CameraModel::*changed)()) {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }

    const UUID id_;
    const std::shared_ptr<const CameraServices> services_;
    CameraConfig config_;
    std::string password_;
    CameraSnapshot snapshot_;
    CameraInfo info_ = CameraInfo::placeholder();
    bool isTracking_ = false;
    ConnectionStatus connection_ = ConnectionStatus::disconnected;
    std::optional<std::string> error_;
    bool gaveUp_ = false;
    bool hasPosition_ = false;
    std::string statusText_ = "Disconnected";
    std::optional<SubjectHeight> subjectHeight_;
    std::optional<int> measuredSubject_;
    std::optional<ShotSize> shot_;
    SimScene scene_;
    std::shared_ptr<SimulatedCamera> simulator_;
    std::shared_ptr<CameraSession> session_;
    std::unique_ptr<async::TaskHandle> listener_;
    std::function<void()> onChange_;
    bool migratedPassword_ = false;
    bool presenterPaused_ = false;
    SimRenderOptions renderOptions_;
    std::optional<std::string> passwordProblem_;
    std::optional<std::string> unstoredPassword_;
    bool retired_ = false;
};

} // namespace velmora
