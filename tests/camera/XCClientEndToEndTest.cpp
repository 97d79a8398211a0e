#include "async/Task.h"
#include "camera/JPEGDecoder.h"
#include "camera/XCClient.h"
#include "detection/DNNPersonDetector.h"
#include "session/CameraSession.h"
#include "support/FakeCamera.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

bool pansLeft(const std::vector<std::pair<std::string, std::string>>& items) {
    bool speed = false, left = false;
    for (const auto& [name, value] : items) {
        speed = speed || (name == "c.1.pan.speed.dir" && value != "0");
        left = left || (name == "c.1.pan" && value == "left");
    }
    return speed && left;
}

} // namespace

// A whole camera: a session over the protocol client, against the fake camera serving a real
// photograph as Motion-JPEG behind Digest authentication, with the real person detector.
class XCClientEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        directory = DNNPersonDetector::defaultModelDirectory();
        try {
            DNNPersonDetector probe(directory);
        } catch (const PersonDetectorError& e) {
            setupError =
                std::string("the person detector did not load its models (scripts/setup installs them): ") +
                e.what();
            return;
        }
        std::ifstream file(directory / "messi5.jpg", std::ios::binary);
        photo.assign(std::istreambuf_iterator<char>(file), {});
        if (photo.empty())
            setupError = "messi5.jpg is missing from " + directory.string() + " (scripts/setup)";
    }
    void SetUp() override {
        if (!setupError.empty())
            FAIL() << setupError;
    }

    static inline std::filesystem::path directory;
    static inline std::string photo;
    static inline std::string setupError;
};

TEST_F(XCClientEndToEnd, FollowsThePersonInThePictureAndLeavesTheHeadStopped) {
    FakeCamera camera({.auth = FakeCamera::Auth::digestMD5});
    camera.setVideo({photo}, 15);
    camera.setPreset(1, {.name = "Wide", .pan = 0});
    const auto dir = directory;
    // Goes with the detector's factory, once the camera's last picture has been analysed.
    auto analysing = std::make_shared<bool>();
    const std::weak_ptr<bool> analysed = analysing;
    auto client = XCClient::create(camera.host(), "admin", "secret", 0,
                                   [dir, analysing] { return std::make_shared<DNNPersonDetector>(dir); });
    analysing.reset();
    auto session = CameraSession::create(TrackingSettings{}, {}, client, client, 3s);
    auto current = [&] { return run([&] { return session->current(); }); };

    run([&] { return session->connect(); });
    // The runner in the photograph is found: his head lies left of the picture's middle and
    // above the aim point.
    ASSERT_TRUE(eventually([&] {
        auto s = current();
        return s.connection == ConnectionStatus::connected && s.image && !s.people.empty() && s.ptz;
    })) << current().error.value_or("");
    auto seen = current();
    JPEGDecoder decoder;
    const auto picture =
        decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(photo.data()), photo.size()));
    EXPECT_EQ(seen.image->width, picture->width);
    EXPECT_EQ(seen.image->height, picture->height);
    ASSERT_EQ(seen.people.size(), 1u);
    EXPECT_LT(seen.people[0].rect.midX(), 0.5);
    EXPECT_FALSE(seen.error) << *seen.error;

    // Tracking turns the head toward him.
    run([&] { return session->setTracking(true); });
    ASSERT_TRUE(eventually([&] {
        for (const auto& items : camera.controlItems())
            if (pansLeft(items))
                return true;
        return false;
    }));
    EXPECT_TRUE(eventually([&] { return camera.head().panSpeed < 0; }));

    // A preset recall stops following and the head comes to rest on the preset.
    run([&] { return session->recallPreset(1, 2); });
    auto head = camera.head();
    EXPECT_EQ(head.panSpeed, 0);
    EXPECT_EQ(head.tiltSpeed, 0);
    EXPECT_TRUE(head.presetMoving);
    EXPECT_FALSE(current().isTracking);

    run([&] { return session->disconnect(); });
    head = camera.head();
    EXPECT_EQ(head.panSpeed, 0);
    EXPECT_EQ(head.tiltSpeed, 0);
    EXPECT_FALSE(head.presetMoving);
    const auto items = camera.controlItems();
    EXPECT_EQ(items.back(),
              (std::vector<std::pair<std::string, std::string>>{{"c.1.pan", "stop"}, {"c.1.tilt", "stop"}}));
    // Each control request went out first without credentials, then answered the challenge.
    for (const auto& request : camera.requests(FakeCamera::Endpoint::control)) {
        if (request.authorized)
            EXPECT_EQ(request.authScheme, "Digest");
        else
            EXPECT_EQ(request.authScheme, "");
    }
    EXPECT_TRUE(eventually([&] { return camera.openConnections() == 0; }));
    session.reset();
    client.reset();
    // The client's last owner may still be its control worker, and its last picture may still be
    // analysed: the program must not end under a running detection.
    EXPECT_TRUE(eventually([&] { return analysed.expired(); }));
}
