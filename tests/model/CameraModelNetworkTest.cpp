// A network camera as its model drives it: the build's own camera client against the fake camera on
// loopback, with the snapshots mirrored as the views and the remote control read them.
#include "ModelTestSupport.h"

#include "camera/XCClient.h"
#include "model/CameraModel.h"
#include "support/FakeCamera.h"
#include "support/PlainJPEG.h"

#include <algorithm>
#include <chrono>
#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

using Endpoint = FakeCamera::Endpoint;

int authorizedControlRequests(const FakeCamera& camera) {
    const auto requests = camera.requests(Endpoint::control);
    return static_cast<int>(
        std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.authorized; }));
}

// The keyring in memory, and network cameras reached by the build's own camera client, without a
// person detector: what is tested here is the link, not the people in the pictures.
std::shared_ptr<const CameraServices> realClients(const TestServices& keyring) {
    CameraServices services = *keyring.services;
    services.networkTransport = [](const CameraConfig& config, const std::string& password) {
        auto client =
            XCClient::create(config.host, config.username, password, static_cast<int>(config.videoStream),
                             [] { return std::shared_ptr<PersonDetector>(); });
        return CameraTransport{client, client};
    };
    return std::make_shared<const CameraServices>(std::move(services));
}

// Drives now and then, as an operator at the controls would, until `condition` holds.
bool drivingUntil(CameraModel& model, double pan, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        model.manualDrive(pan, 0);
        if (waitUntil(condition, 100ms))
            return true;
    }
    return false;
}

} // namespace

// The camera refused the stored password while the connection stayed up (its password had been
// changed), and then got it back. The client offers the refused password no more, so nothing gets
// through until the operator asks for a connection again: the window's Reconnect and the remote
// "connect" (which is the model's connect()) each start a fresh attempt with the stored password.
TEST(CameraModelNetwork, AskingToConnectAfterTheCameraTookThePasswordBackReachesIt) {
    ensureApplication();
    struct Case {
        const char* name;
        std::function<void(CameraModel&)> ask;
    };
    const Case cases[] = {
        {"connect", [](CameraModel& model) { model.connect(); }},
        {"reconnect", [](CameraModel& model) { model.reconnect(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCamera camera({.auth = FakeCamera::Auth::digestMD5});
        camera.setVideo({plainJPEG(64, 36)}, 20);
        TestServices keyring;
        CameraConfig config = canonCamera("Cam", camera.host());
        config.username = "admin";
        keyring.keyring->items[config.id] = "secret";
        auto model = CameraModel::create(config, realClients(keyring));

        model->connect();
        ASSERT_TRUE(waitUntil(
            [&] { return model->connection() == ConnectionStatus::connected && model->snapshot().image; }));
        model->manualDrive(5, 0);
        ASSERT_TRUE(waitUntil([&] { return camera.head().panSpeed > 0; }));

        camera.setPassword("changed");
        ASSERT_TRUE(drivingUntil(*model, -5, [&] {
            return model->error() ==
                   std::optional<std::string>("The camera rejected the user name or password.");
        }));
        camera.setPassword("secret");
        const int before = authorizedControlRequests(camera);

        c.ask(*model);
        ASSERT_TRUE(drivingUntil(*model, -4, [&] { return camera.head().panSpeed < 0; }))
            << "no control request got through";
        EXPECT_GT(authorizedControlRequests(camera), before);
        EXPECT_EQ(model->connection(), ConnectionStatus::connected);
        runOnMain([model] { return model->retire(); });
    }
}
