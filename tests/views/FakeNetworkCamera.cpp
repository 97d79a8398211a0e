/*
 * Plays a network camera for the tests: a fake transport takes the camera's part, and the real
 * model and session react to it. Each step first sets up or pushes something on the fake, then
 * asks the model to act where that is needed, and finally runs the event loop until the model
 * shows the outcome. The fake keeps its settings between steps, so a delay or a refusal lasts
 * until connect() or reconnectWithoutPose() clears it. Call these from the main thread, whose
 * event loop carries the model's work.
 */
#include "views/FakeNetworkCamera.h"

#include "model/QtExecutor.h"

#include <QTest>

#include <asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>

namespace velmora::test {

namespace {

// Generous: several builds may share the machine.
constexpr int patienceMilliseconds = 60000;

// qWaitFor keeps the event loop running between its checks, which is what lets the session and the
// model get on. The exception ends the calling test as failed, and its text tells what the model
// showed instead.
void expectWithin(const CameraModel& model, const char* what, const std::function<bool()>& condition) {
    if (!QTest::qWaitFor(condition, patienceMilliseconds))
        throw std::runtime_error(std::string("the camera model did not show ") + what +
                                 " in time; it shows \"" + model.statusText() + "\", error \"" +
                                 model.error().value_or("none") + "\"");
}

} // namespace

// Each call makes a new id, so two cameras with the same name and host are still two cameras. The
// password is not part of the record.
CameraConfig networkCamera(const std::string& name, const std::string& host) {
    CameraConfig config;
    config.id = UUID::random();
    config.name = name;
    config.kind = CameraConfig::Kind::canon;
    config.host = host;
    config.username = "operator";
    return config;
}

CameraInfo fakeInfo(std::map<int, std::string> presets) {
    CameraInfo info;
    info.model = "Fake";
    info.presets = std::move(presets);
    return info;
}

std::shared_ptr<FakeTransport> fakeNetworkTransport() {
    auto transport = std::make_shared<FakeTransport>();
    transport->setInfo(fakeInfo());
    return transport;
}

std::shared_ptr<CameraServices> servicesWithPasswordsInMemory(TransportFactory networkTransport) {
    // Both functions below share this map, which lives as long as either of them.
    auto passwords = std::make_shared<std::map<UUID, std::string>>();
    auto services = std::make_shared<CameraServices>();
    // A camera without a stored password reads as an empty one, not as an error.
    services->readPassword = [passwords](const UUID& id) {
        auto found = passwords->find(id);
        return found == passwords->end() ? std::string() : found->second;
    };
    services->writePassword = [passwords](const std::string& password, const UUID& id) {
        (*passwords)[id] = password;
    };
    services->networkTransport = std::move(networkTransport);
    return services;
}

DrivenCamera makeDrivenCamera(CameraConfig config) {
    // One fake for the model's whole life: it is both what the factory hands to a session and what
    // the test pushes to.
    auto camera = fakeNetworkTransport();
    // The one camera; a reconnect makes the session anew on the same fake.
    auto services = servicesWithPasswordsInMemory([camera](const CameraConfig&, const std::string&) {
        return CameraTransport{camera, camera};
    });
    return {CameraModel::create(std::move(config), std::move(services)), camera};
}

void DrivenCamera::connect(const CameraInfo& info) const {
    // A connection under way (one the camera answers slowly, or the application's own first one,
    // which the model may not show yet) is given up first.
    disconnect();
    // answerSlowly() and refuse() leave their settings on the fake; either would keep this
    // connection from succeeding.
    camera->setConnectDelay({});
    camera->failConnects(0, {});
    camera->setInfo(info);
    model->connect();
    // Waits for the information too, not only for the connection, so a test can rely on the
    // presets at once.
    expectWithin(*model, "the camera connected", [this, info] {
        return model->connection() == ConnectionStatus::connected && model->info() == info;
    });
}

void DrivenCamera::answerSlowly() const {
    // Far longer than the minute of patience, so the model stays connecting for the rest of the
    // test unless a later step resets the delay.
    camera->setConnectDelay(std::chrono::hours(1));
    model->connect();
    expectWithin(*model, "the camera connecting",
                 [this] { return model->connection() == ConnectionStatus::connecting; });
}

void DrivenCamera::refuse(const std::string& message) const {
    // Set before the disconnect, so that an attempt made from here on already meets the refusal.
    camera->failConnectsForGood(message);
    disconnect();
    model->connect();
    expectWithin(*model, "the camera given up", [this, message] {
        return model->gaveUp() && model->error() == std::optional<std::string>(message);
    });
}

void DrivenCamera::reportError(const std::string& message) const {
    camera->reportError(message);
    expectWithin(*model, "the error",
                 [this, message] { return model->error() == std::optional<std::string>(message); });
}

void DrivenCamera::reportPose(const PTZState& pose) const {
    // False means that no session is listening. Waiting would then only end in a less telling
    // timeout.
    if (!camera->pushState(pose))
        throw std::runtime_error("the camera is not connected: nobody reads its pose");
    expectWithin(*model, "the pose", [this, pose] {
        // A model without a pose yet does not match, and the position and field of view have to be
        // exactly those sent.
        const auto& shown = model->snapshot().ptz;
        return shown && shown->pan == pose.pan && shown->tilt == pose.tilt && shown->hfov == pose.hfov;
    });
}

void DrivenCamera::reportInfo(const CameraInfo& info) const {
    camera->setInfo(info);
    // Shared with the completion: one that outlasts a failed wait must not write into a gone frame.
    auto done = std::make_shared<bool>(false);
    // The completion ignores an exception, so "done" only says that the reload ended. That it
    // worked shows in the information, which is why the wait asks for both.
    asio::co_spawn(mainExecutor(), model->reloadPresets(), [done](std::exception_ptr) { *done = true; });
    expectWithin(*model, "the presets reloaded",
                 [this, done, info] { return *done && model->info() == info; });
}

void DrivenCamera::sendFrame(ImageRef image, std::vector<Detection> people) const {
    // Counted before the list is moved into the frame, after which its size can no longer be
    // relied on.
    const std::size_t count = people.size();
    DetectionFrame frame;
    frame.image = image;
    frame.detections = std::move(people);
    if (!camera->pushFrame(std::move(frame)))
        throw std::runtime_error("the camera is not connected: nobody reads its pictures");
    expectWithin(*model, "the picture", [this, image, count] {
        return model->snapshot().image == image && model->snapshot().people.size() >= count;
    });
}

void DrivenCamera::sendFrames(int count, double arrival) const {
    // One at a time: the session reads the newest picture only, and a rate counts the ones it read.
    for (int i = 1; i <= count; ++i) {
        DetectionFrame frame;
        frame.image = Image::make(16, 9);
        frame.arrivalTime = arrival;
        if (!camera->pushFrame(std::move(frame)))
            throw std::runtime_error("the camera is not connected: nobody reads its pictures");
        // The rate is taken over two seconds, so each picture adds 0.5: the first gives 0.5, the
        // third 1.5. This holds when no earlier picture is still being counted and "arrival" is
        // less than two seconds ago.
        expectWithin(*model, "the frame rate",
                     [this, i] { return model->snapshot().framesPerSecond == i * 0.5; });
    }
}

void DrivenCamera::reconnectWithoutPose() const {
    camera->setConnectDelay({});
    camera->failConnects(0, {});
    model->reconnect();
    // A pose the previous session reported has to be gone, which tells the new session from the
    // old one.
    expectWithin(*model, "the camera connected anew without a pose", [this] {
        return model->connection() == ConnectionStatus::connected && !model->snapshot().ptz;
    });
}

void DrivenCamera::track(bool on) const {
    // Shared for the same reason as in reportInfo(): the completion may run after a failed wait
    // has left this function.
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(mainExecutor(), model->setTracking(on), [done](std::exception_ptr) { *done = true; });
    expectWithin(*model, "tracking switched",
                 [this, done, on] { return *done && model->isTracking() == on; });
}

// Also the first step of connect() and refuse(), where it ends an attempt under way; it therefore
// has to work in whatever state the connection is.
void DrivenCamera::disconnect() const {
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(mainExecutor(), model->disconnect(), [done](std::exception_ptr) { *done = true; });
    expectWithin(*model, "the camera disconnected",
                 [this, done] { return *done && model->connection() == ConnectionStatus::disconnected; });
}

} // namespace velmora::test
