/*
 * Turns what is asked of a camera into awaited calls on its session, on the main thread. Commands
 * that return at once go through startTask, which looks up session_ only when the task runs;
 * awaitable commands run in the caller's coroutine, and those that change what is shown end with
 * refresh, which copies the session's snapshot into the model. reconnect replaces session,
 * simulator and listener together, while retired_, set by retire, keeps connect and reconnect from
 * opening a connection again.
 */
#include "model/CameraModel.h"

#include "async/Task.h"
#include "model/QtExecutor.h"
#include "session/CameraSession.h"
#include "simulator/SimulatedCamera.h"
#include "storage/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

// The model must already be owned by a shared_ptr here: shared_from_this throws std::bad_weak_ptr
// otherwise, as it would from the constructor.
void CameraModel::startTask(std::function<asio::awaitable<void>(CameraModel&)> work) {
    async::TaskHandle::spawn(mainExecutor(), [self = shared_from_this(), work = std::move(work)]() {
        // Called when the task runs, so the work reaches the session in place by then.
        return work(*self);
    });
}

void CameraModel::connect() {
    startTask([](CameraModel& self) -> asio::awaitable<void> {
        if (self.retired_)
            co_return;
        // Asked for by the operator (or a remote panel), even while connected: the camera may be
        // refusing what it took before, and only a new attempt offers the password again.
        co_await self.session_->connectAfresh();
    });
}

void CameraModel::resetTracking() {
    startTask([](CameraModel& self) { return self.session_->resetTracking(); });
}

asio::awaitable<void> CameraModel::setTracking(bool on) {
    // Kept in the coroutine frame so the model survives the awaits below. The body starts only
    // once awaited, so the caller has to hold the model until then.
    auto self = shared_from_this();
    // Only switching on needs a connection; switching off is passed to the session in any state.
    if (on && connection_ != ConnectionStatus::connected)
        co_return;
    co_await self->session_->setTracking(on);
    co_await self->refresh();
}

void CameraModel::select(Point at) {
    startTask([at](CameraModel& self) { return self.session_->select(at); });
}

void CameraModel::selectNext() {
    startTask([](CameraModel& self) { return self.session_->selectNext(); });
}

void CameraModel::clearSelection() {
    startTask([](CameraModel& self) { return self.session_->clearSelection(); });
}

asio::awaitable<void> CameraModel::selectSubject(bool next) {
    auto self = shared_from_this();
    if (next)
        co_await self->session_->selectNext();
    else
        co_await self->session_->clearSelection();
    co_await self->refresh();
}

asio::awaitable<void> CameraModel::refresh() {
    auto self = shared_from_this();
    CameraSnapshot current = co_await self->session_->current();
    self->apply(current);
}

asio::awaitable<void> CameraModel::disconnect() {
    auto self = shared_from_this();
    co_await self->session_->disconnect();
    co_await self->refresh();
}

asio::awaitable<void> CameraModel::reloadPresets() {
    auto self = shared_from_this();
    co_await self->session_->reloadPresets();
}

asio::awaitable<SessionDiagnostics> CameraModel::diagnostics() {
    auto self = shared_from_this();
    SessionDiagnostics logs = co_await self->session_->diagnostics();
    co_return logs;
}

asio::awaitable<bool> CameraModel::recallPreset(int preset, double duration) {
    auto self = shared_from_this();
    if (connection_ != ConnectionStatus::connected)
        co_return false;
    // Cleared before the wait, so observers do not see the old shot size while the preset is being
    // recalled.
    setShot(std::nullopt);
    co_await self->session_->recallPreset(preset, duration);
    co_await self->refresh();
    co_return true;
}

void CameraModel::manualDrive(double panVelocity, double tiltVelocity) {
    startTask([panVelocity, tiltVelocity](CameraModel& self) {
        return self.session_->manualDrive(panVelocity, tiltVelocity);
    });
}

void CameraModel::setZoom(double hfov) {
    setShot(std::nullopt);
    startTask([hfov](CameraModel& self) { return self.session_->setZoom(hfov); });
}

void CameraModel::resetScene() {
    if (simulator_)
        simulator_->resetScene();
}

void CameraModel::applyShot(ShotSize size) {
    if (config_.settings.zoomEnabled && subjectHeight_) {
        const ShotFraming framing = shotFraming(*subjectHeight_, size);
        CameraConfig changed = config_;
        changed.settings.framingY = framing.framingY;
        // Going through setConfig, not the field, is what sends the new framing point to the
        // session and calls onChange.
        setConfig(std::move(changed));
        setZoom(framing.hfov);
    }
    // Has to come last: setZoom clears shot_, so a size recorded before it would be lost.
    setShot(size);
}

void CameraModel::reconnect() {
    if (retired_)
        return;
    // The result is ignored on purpose of flow: after a failed write the new session still gets
    // password_ from memory.
    storePassword(password_);

    std::shared_ptr<CameraSession> old = session_;
    // Cancelled before the swap, so the outgoing session's snapshots stop being mirrored once the
    // new one is in place.
    listener_->cancel();
    std::tie(session_, simulator_) = makeSession(config_, password_, scene_, *services_);
    // makeSession receives the scene but not the render options, so a new simulator needs them
    // handed over here.
    if (simulator_)
        simulator_->setRenderOptions(renderOptions_);
    startListening();

    // The capture of old keeps the replaced session alive until it is disconnected. If two quick
    // calls go from session A to B to C before the tasks run, the first disconnects A, the second
    // B, and both then work on C.
    startTask([old, settings = config_.settings,
               zones = config_.zones](CameraModel& self) -> asio::awaitable<void> {
        co_await old->disconnect();
        // Read the session afresh after every wait: a newer reconnect may have replaced it.
        co_await self.session_->update(settings);
        co_await self.session_->update(zones);
        // Checked after the waits, because retire can run during any of them.
        if (self.retired_)
            co_return;
        co_await self.session_->connect();
    });
}

void CameraModel::rename(std::string_view name) {
    std::string trimmed = text::trimWhitespaceAndNewlines(name);
    if (trimmed.empty())
        return;
    CameraConfig changed = config_;
    changed.name = std::move(trimmed);
    setConfig(std::move(changed));
}

asio::awaitable<void> CameraModel::retire() {
    auto self = shared_from_this();
    // Set before the first wait, so a connect or reconnect task resuming meanwhile already sees
    // it.
    retired_ = true;
    listener_->cancel();
    std::shared_ptr<CameraSession> session = session_;
    co_await session->disconnect();
}

} // namespace velmora
