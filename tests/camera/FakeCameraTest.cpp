// The fake camera is what every camera test stands on: its head model and its answers are checked
// here through the real client.
#include "support/CameraHTTPTestSupport.h"

#include "camera/XCResponse.h"

using namespace velmora;
using namespace velmora::test;

namespace {} // namespace

// State set through the fake's setters is read back through the real parser, so both sides must
// agree on units: speeds of 10 and 12000 come back as 0.1 and 120, preset times of 1000 and 60000
// as 1 and 60. Preset 4 is disabled and must be missing from the parsed map.
TEST(FakeCameraTest, AnswersInformationFromItsState) {
    FakeCamera camera;
    camera.setHardware("VB-Test");
    camera.setSpeedRange(10, 12000);
    camera.setPresetTimeRange(1000, 60000);
    camera.setPreset(2, {.name = "Lectern", .pan = 20, .tilt = -5});
    camera.setPreset(4, {.name = "Hidden", .enabled = false});
    camera.setHead(12.5, -3, 45);
    HTTPClient client("", "", 5);
    auto info =
        XCResponse::cameraInfo(XCResponse::parse(blockingGet(client, camera.url("/-wvhttp-01-/info.cgi"))));
    EXPECT_EQ(info.model, "VB-Test");
    EXPECT_DOUBLE_EQ(info.minSpeed, 0.1);
    EXPECT_DOUBLE_EQ(info.maxSpeed, 120);
    EXPECT_EQ(info.presetTimeRange, (ClosedRange<double>{1, 60}));
    EXPECT_EQ(info.presets, (std::map<int, std::string>{{2, "Lectern"}}));
}

TEST(FakeCameraTest, HeadFollowsControlRequests) {
    FakeCamera camera;
    camera.setPreset(3, {.name = "Door", .pan = -40, .tilt = 10});
    HTTPClient client("", "", 5);

    // The speeds are read as soon as the request returns, without waiting, so the fake has to
    // apply a drive before it answers. Only the position needs time to change.
    control(client, camera, XCResponse::driveQuery(20, -10, CameraInfo{}));
    auto moving = camera.head();
    EXPECT_DOUBLE_EQ(moving.panSpeed, 20);
    EXPECT_DOUBLE_EQ(moving.tiltSpeed, -10);
    EXPECT_TRUE(camera.waitFor([&] { return camera.head().pan > 1; }));

    control(client, camera, XCResponse::driveQuery(0, 0, CameraInfo{}));
    // Taken after the stop, when the head is at rest; a value read earlier would differ from the
    // later one even if the refused drive moved nothing.
    const double stoppedAt = camera.head().pan;
    EXPECT_DOUBLE_EQ(camera.head().panSpeed, 0);

    // A refused request moves nothing.
    FakeCamera::Fault refused;
    refused.status = 500;
    // The fault is used up by the next control request, which is why the preset recall further
    // down gets through.
    camera.addFault(FakeCamera::Endpoint::control, refused);
    EXPECT_EQ(xcError(errorOf([&] { control(client, camera, XCResponse::driveQuery(50, 0, CameraInfo{})); })),
              XCError::http(500));
    EXPECT_DOUBLE_EQ(camera.head().panSpeed, 0);
    EXPECT_DOUBLE_EQ(camera.head().pan, stoppedAt);

    control(client, camera, {{"p", "3"}, {"p.ptztime", "300"}});
    EXPECT_TRUE(camera.head().presetMoving);
    EXPECT_TRUE(camera.waitFor([&] { return !camera.head().presetMoving; }));
    EXPECT_DOUBLE_EQ(camera.head().pan, -40);
    EXPECT_DOUBLE_EQ(camera.head().tilt, 10);

    control(client, camera, {{"c.1.zoom", "4568"}});
    EXPECT_DOUBLE_EQ(camera.head().zoom, 45.68);

    const auto items = camera.controlItems();
    // Drive, stop, refused drive, preset and zoom, in order of arrival, which puts the preset at
    // index 3.
    ASSERT_EQ(items.size(), 5u); // the refused request was received too
    EXPECT_EQ(items[3], (std::vector<std::pair<std::string, std::string>>{{"p", "3"}, {"p.ptztime", "300"}}));
}
