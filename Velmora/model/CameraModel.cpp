/*
 * Ties one camera's record and password to a running session and mirrors the session's state for
 * observers on the main thread. create() settles the password, builds the session with it and then
 * starts a listener, which hands snapshots to apply() to be spread over single properties. In the
 * other direction, setConfig sends changed settings and zones to the session and reports the edit
 * through onChange_. Scene, pause and render options go straight to the simulator, where there is
 * one.
 */
#include "model/CameraModel.h"

#include "async/Task.h"
#include "model/CameraKindFactory.h"
#include "model/CameraServices.h"
#include "model/QtExecutor.h"
#include "model/SubjectMeasure.h"
#include "model/SystemLog.h"
#include "session/CameraSession.h"
#include "simulator/SimulatedCamera.h"
#include "storage/CameraKind.h"
#include "tracking/HostTime.h"

#include <cmath>

namespace velmora {

CameraModel::CameraModel(CameraConfig config, std::shared_ptr<const CameraServices> services)
    : id_(config.id), services_(std::move(services)), config_(std::move(config)) {}

CameraModel::~CameraModel() = default;

std::shared_ptr<CameraModel> CameraModel::create(CameraConfig config,
                                                 std::shared_ptr<const CameraServices> services) {
    // Taken out before the record is stored, so config_ starts without a password and cannot leak
    // one into a copy of the record.
    std::optional<std::string> carried = std::exchange(config.password, std::nullopt);
    std::shared_ptr<CameraModel> model(new CameraModel(std::move(config), std::move(services)));

    // A record carries a password on its way into the keyring: from an older settings file, or
    // typed for a new camera. An empty one says nothing (every exported file carries one), so
    // it neither removes a stored password nor hides it.
    if (carried && !carried->empty()) {
        model->password_ = *carried;
        // True only when the keyring took the password. AppModel's constructor then schedules a
        // save, so that the settings file drops it; password_ is used for the session either way.
        model->migratedPassword_ = model->storePassword(*carried);
    } else if (CameraKind::of(model->config_.kind).needsCredentials) {
        model->password_ = model->services_->readPassword(model->id_);
    }

    std::tie(model->session_, model->simulator_) =
        makeSession(model->config_, model->password_, model->scene_, *model->services_);
    // weak_from_this() works only once a shared pointer owns the model, so listening starts here
    // and not in the constructor.
    model->startListening();
    return model;
}

CameraModel::SessionParts CameraModel::makeSession(const CameraConfig& config, const std::string& password,
                                                   const SimScene& scene, const CameraServices& services) {
    CameraTransport camera = CameraKindFactory::of(config.kind).make(config, password, scene, services);
    auto session =
        CameraSession::create(config.settings, config.zones, camera.transport, camera.detections, retryDelay);
    return {std::move(session), std::move(camera.simulator)};
}

bool CameraModel::storePassword(const std::string& password) {
    try {
        services_->writePassword(password, id_);
    } catch (const std::exception& failure) {
        // Dropping the password now would lose it: the settings file keeps it until the keyring
        // takes it (on the next reconnect or start).
        unstoredPassword_ = password;
        // Once, not at every reconnect: the inspector shows it for as long as it lasts.
        if (!passwordProblem_)
            logToSystem("Velmora could not store a camera password in the keyring: " +
                        std::string(failure.what()));
        // Set after the check above, which needs the result of the previous attempt to tell a
        // first failure from a repeated one.
        setPasswordProblem(std::string(failure.what()));
        return false;
    }
    setPasswordProblem(std::nullopt);
    if (unstoredPassword_) {
        // Reset before the callback, so that whatever it sets off already finds the password
        // stored.
        unstoredPassword_.reset();
        // The settings file still holds the password: write it again without.
        if (onChange_)
            onChange_();
    }
    return true;
}

void CameraModel::setPasswordProblem(std::optional<std::string> problem) {
    store(passwordProblem_, problem, &CameraModel::passwordProblemChanged);
}

// Stored properties

void CameraModel::setConfig(CameraConfig config) {
    // config_ holds no password, so without this a record differing only in that field would count
    // as a change.
    config.password.reset();
    if (config == config_)
        return;
    CameraConfig previous = std::exchange(config_, std::move(config));
    Q_EMIT configChanged();
    if (config_.settings != previous.settings) {
        // The settings are captured by value: the task sends those of this edit even if config_
        // changes before it runs. Other fields, such as the name, are only signalled and saved.
        startTask(
            [settings = config_.settings](CameraModel& self) { return self.session_->update(settings); });
    }
    if (config_.zones != previous.zones) {
        startTask([zones = config_.zones](CameraModel& self) { return self.session_->update(zones); });
    }
    if (onChange_)
        onChange_();
}

void CameraModel::setPassword(std::string password) {
    // Changes only the value held here; this method passes it neither to the keyring nor to the
    // running session.
    store(password_, password, &CameraModel::passwordChanged);
}

void CameraModel::setShot(std::optional<ShotSize> shot) {
    store(shot_, shot, &CameraModel::shotChanged);
}

void CameraModel::setScene(SimScene scene) {
    // Kept even without a simulator, since makeSession takes the scene as an argument for every
    // kind.
    store(scene_, scene, &CameraModel::sceneChanged);
    if (simulator_)
        simulator_->setScene(scene_);
}

void CameraModel::setPresenterPaused(bool paused) {
    store(presenterPaused_, paused, &CameraModel::presenterPausedChanged);
    if (simulator_)
        simulator_->setSubjectPaused(presenterPaused_);
}

void CameraModel::setRenderOptions(SimRenderOptions options) {
    // AppModel::camerasDidChange compares against this value, so it must be stored for a camera
    // without a simulator too, or the options would be sent again at every change of the list.
    store(renderOptions_, options, &CameraModel::renderOptionsChanged);
    if (simulator_)
        simulator_->setRenderOptions(renderOptions_);
}

// Snapshots

void CameraModel::startListening() {
    auto stream = std::make_shared<async::Stream<CameraSnapshot>>(session_->snapshots());
    // The model owns the listener, so a strong reference in the task would keep both alive in a
    // circle. The task shares the stream instead and locks the model only while applying one
    // snapshot.
    std::weak_ptr<CameraModel> weak = weak_from_this();
    listener_ = std::make_unique<async::TaskHandle>(
        async::TaskHandle::spawn(mainExecutor(), [stream, weak]() -> asio::awaitable<void> {
            while (auto snapshot = co_await stream->next()) {
                // A model that is gone mirrors nothing; the stream is read on until it ends.
                if (auto self = weak.lock())
                    self->apply(*snapshot);
            }
        }));
}

void CameraModel::apply(const CameraSnapshot& snapshot) {
    snapshot_ = snapshot;
    // The single properties below still hold their old values when this signal goes out; a slot on
    // it should read the snapshot itself.
    Q_EMIT snapshotChanged();
    store(info_, snapshot.info, &CameraModel::infoChanged);
    store(isTracking_, snapshot.isTracking, &CameraModel::isTrackingChanged);
    store(connection_, snapshot.connection, &CameraModel::connectionChanged);
    store(error_, snapshot.error, &CameraModel::errorChanged);
    store(gaveUp_, snapshot.gaveUp, &CameraModel::gaveUpChanged);
    store(hasPosition_, snapshot.ptz.has_value(), &CameraModel::hasPositionChanged);
    // The text depends on the zones and the current time as well as the snapshot, so it is worked
    // out anew each time; edited zones show in it from the next snapshot.
    store(statusText_, snapshot.statusText(config_.zones, hostTime()), &CameraModel::statusTextChanged);
    measureSubject(snapshot);
}

void CameraModel::measureSubject(const CameraSnapshot& snapshot) {
    const SubjectMeasure measure =
        SubjectMeasure{measuredSubject_, subjectHeight_}.next(snapshot, hostTime());
    // The subject and height of one snapshot are the starting point for the next, so both must be
    // kept together. The subject is set first, so a slot on the height signal finds the matching
    // pair.
    measuredSubject_ = measure.subject;
    store(subjectHeight_, measure.height, &CameraModel::subjectHeightChanged);
}

} // namespace velmora
