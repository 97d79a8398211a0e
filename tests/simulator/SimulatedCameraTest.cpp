#include "simulator/SimulatedCamera.h"
#include "support/NextWithin.h"
#include "tracking/HostTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

class SimulatedCameraTest : public ::testing::Test {
protected:
    async::Runtime runtime{2};

    std::shared_ptr<SimulatedCamera> make(SubjectRoute route = SubjectRoute::demo(), SimScene scene = {}) {
        return SimulatedCamera::create(std::move(route), scene, runtime.executor());
    }

    template <typename Body> auto sync(Body body) {
        return async::blockOn(runtime.executor(), std::move(body));
    }

    // The stream's next value, or nullopt at its end; a value that does not come in time fails the test.
    template <typename T> std::optional<T> next(async::Stream<T>& stream) {
        bool late = false;
        auto value = sync([&] { return test::nextWithin(stream, &late); });
        if (late)
            ADD_FAILURE() << "nothing arrived in time";
        return value;
    }

    // Reads poses until one matches; the failing read ends the test's hopes with nullopt.
    std::optional<PTZState> poseWhere(async::Stream<PTZState>& poses,
                                      std::function<bool(const PTZState&)> match) {
        while (auto pose = next(poses))
            if (match(*pose))
                return pose;
        return std::nullopt;
    }

    void connect(SimulatedCamera& camera) {
        sync([&camera] { return camera.connect(); });
    }
    void shutdown(SimulatedCamera& camera) {
        sync([&camera] { return camera.shutdown(); });
    }
};

TEST_F(SimulatedCameraTest, InfoNamesThePresetsAndFollowsTheScene) {
    auto camera = make();
    CameraInfo expected;
    expected.model = "Simulated camera";
    expected.presets = {{1, "Podium medium"}, {2, "Wide"}, {3, "Podium close-up"}, {4, "Podium full"}};
    expected.presetPans = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    EXPECT_EQ(sync([&] { return camera->reloadInfo(); }), expected);
    EXPECT_TRUE(camera->stats().empty());

    const std::string before = camera->renderSVG(Size{640, 360});
    SimScene scene;
    scene.startPan = 5;
    camera->setScene(scene);
    EXPECT_EQ(sync([&] { return camera->reloadInfo(); }).presetPans.at(1), 5);
    EXPECT_EQ(camera->renderSVG(Size{640, 360}), before) << "the camera stays where it was";
}

TEST_F(SimulatedCameraTest, ConnectedCameraStreamsPosesAndFrames) {
    auto camera = make();
    EXPECT_EQ(sync([&] { return camera->connect(); }).model, "Simulated camera");
    auto poses = camera->states();
    auto frames = camera->frames();

    double previous = 0;
    for (int i = 0; i < 4; ++i) {
        auto pose = next(poses);
        ASSERT_TRUE(pose);
        EXPECT_EQ(pose->pan, 0);
        EXPECT_EQ(pose->tilt, -1.28);
        EXPECT_EQ(pose->hfov, 9.5);
        EXPECT_FALSE(pose->presetMoving);
        EXPECT_GT(pose->time, previous);
        EXPECT_LE(pose->time, hostTime());
        EXPECT_GT(pose->time, hostTime() - 5);
        previous = pose->time;
    }
    previous = 0;
    for (int i = 0; i < 3; ++i) {
        auto frame = next(frames);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame->image);
        EXPECT_EQ(frame->image->width, 640);
        EXPECT_EQ(frame->image->height, 360);
        // The presenter stands at the pulpit, in the middle of the start shot.
        ASSERT_EQ(frame->detections.size(), 1u);
        EXPECT_NEAR(frame->detections[0].aim.x, 0.5, 0.01);
        EXPECT_GT(frame->arrivalTime, previous);
        EXPECT_LE(frame->arrivalTime, hostTime());
        previous = frame->arrivalTime;
    }
    shutdown(*camera);
}

TEST_F(SimulatedCameraTest, CommandsMoveTheHead) {
    auto camera = make();
    connect(*camera);
    auto poses = camera->states();

    camera->drive(20, 0);
    ASSERT_TRUE(poseWhere(poses, [](const PTZState& p) { return p.pan > 1; }));
    camera->drive(0, 0);

    sync([&] { return camera->recallPreset(2, 0.5); });
    ASSERT_TRUE(poseWhere(poses, [](const PTZState& p) { return p.presetMoving; }));
    auto arrived = poseWhere(poses, [](const PTZState& p) { return !p.presetMoving; });
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->pan, 0);
    EXPECT_EQ(arrived->tilt, 0);
    EXPECT_EQ(arrived->hfov, 60);

    sync([&] { return camera->recallPreset(9, 1); }); // unknown: nothing happens
    sync([&] { return camera->recallPreset(4, 30); });
    ASSERT_TRUE(poseWhere(poses, [](const PTZState& p) { return p.presetMoving; }));
    sync([&] { return camera->cancelPreset(); });
    auto stopped = poseWhere(poses, [](const PTZState& p) { return !p.presetMoving; });
    ASSERT_TRUE(stopped);
    EXPECT_GT(stopped->hfov, 50) << "a cancelled glide stays where it was";

    struct Zoom {
        double asked, expected;
    };
    for (Zoom zoom : {Zoom{1, 3}, Zoom{120, 70}, Zoom{12.5, 12.5}}) {
        sync([&] { return camera->setHFOV(zoom.asked); });
        EXPECT_TRUE(poseWhere(poses, [&](const PTZState& p) { return p.hfov == zoom.expected; }))
            << zoom.asked;
    }
    shutdown(*camera);
}

TEST_F(SimulatedCameraTest, ShutdownFinishesTheStreamsAndStopsTheHead) {
    auto idle = make();
    shutdown(*idle); // never connected: completes all the same

    auto camera = make();
    connect(*camera);
    auto poses = camera->states();
    auto frames = camera->frames();
    ASSERT_TRUE(next(frames));
    camera->drive(5, 0);
    shutdown(*camera);
    // Both streams end: a read that hangs fails.
    while (next(poses)) {
    }
    while (next(frames)) {
    }
    shutdown(*camera); // twice is harmless

    // After a reconnect the head is not driven any more: it comes to rest.
    connect(*camera);
    auto again = camera->states();
    auto first = next(again);
    ASSERT_TRUE(first);
    std::this_thread::sleep_for(200ms);
    auto settled = poseWhere(again, [&](const PTZState& p) { return p.time > first->time + 0.1; });
    ASSERT_TRUE(settled);
    auto later = next(again);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->pan, settled->pan);
    shutdown(*camera);
}

TEST_F(SimulatedCameraTest, ReleasingTheCameraEndsItsStreams) {
    auto camera = make();
    connect(*camera);
    auto poses = camera->states();
    auto frames = camera->frames();
    ASSERT_TRUE(next(frames));
    camera.reset();
    // A read that hangs fails; the streams must simply end.
    while (next(poses)) {
    }
    while (next(frames)) {
    }
}

TEST_F(SimulatedCameraTest, IdleTimeIsSkippedOnReconnect) {
    auto camera = make();
    connect(*camera);
    auto frames = camera->frames();
    ASSERT_TRUE(next(frames));
    shutdown(*camera);

    std::this_thread::sleep_for(600ms);
    const double reconnected = hostTime();
    connect(*camera);
    auto poses = camera->states();
    frames = camera->frames();
    for (int i = 0; i < 4; ++i) {
        auto frame = next(frames);
        ASSERT_TRUE(frame);
        // Frames left over from before the pause come late rather than stamped with old times.
        EXPECT_GT(frame->arrivalTime, reconnected - 0.01);
        EXPECT_LE(frame->arrivalTime, hostTime());
    }
    auto pose = next(poses);
    ASSERT_TRUE(pose);
    EXPECT_GT(pose->time, reconnected);
    shutdown(*camera);
}

TEST_F(SimulatedCameraTest, SlowReadersGetTheNewestFrameButEveryPose) {
    auto camera = make();
    connect(*camera);
    auto poses = camera->states();
    auto frames = camera->frames();
    std::this_thread::sleep_for(500ms);

    const double readAt = hostTime();
    auto frame = next(frames);
    ASSERT_TRUE(frame);

    // Every pose published while nobody read is still there, in order. A stream that kept only the
    // newest would hold one from before the read; how many more there are depends on how much of the
    // machine the camera got meanwhile, so only "more than one" is asked.
    std::vector<double> times;
    while (times.empty() || times.back() < readAt) {
        auto pose = next(poses);
        ASSERT_TRUE(pose);
        times.push_back(pose->time);
    }
    const auto beforeTheRead =
        std::count_if(times.begin(), times.end(), [&](double t) { return t < readAt; });
    ASSERT_GE(beforeTheRead, 2);
    // The frame read is one of the last the camera delivered. That can be judged only where the
    // camera ran up to the read (its last pose a few ticks before it): a starved camera delivered
    // nothing newer.
    const double lastPoseBefore = times[static_cast<std::size_t>(beforeTheRead) - 1];
    if (readAt - lastPoseBefore < 0.1) {
        EXPECT_GT(frame->arrivalTime, readAt - 0.25) << "an old frame was kept instead of the newest";
    }
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1]);
    shutdown(*camera);
}

TEST_F(SimulatedCameraTest, PausingHoldsThePresenterAndResetRestoresTheStart) {
    // Between its stops the presenter never stands still.
    const SubjectRoute route({{-2, 0, 1}, {2, 0, 1}});
    auto camera = make(route);
    connect(*camera);
    const Size size{640, 360};
    const SimRenderOptions presenterOnly{false, false, true, false};
    std::this_thread::sleep_for(300ms);

    camera->setSubjectPaused(true);
    const std::string held = camera->renderSVG(size, presenterOnly);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(camera->renderSVG(size, presenterOnly), held);
    camera->setSubjectPaused(false);
    std::this_thread::sleep_for(200ms);
    EXPECT_NE(camera->renderSVG(size, presenterOnly), held);

    camera->drive(30, 5);
    sync([&] { return camera->setHFOV(40); });
    std::this_thread::sleep_for(200ms);
    camera->setSubjectPaused(true);
    camera->resetScene();
    std::this_thread::sleep_for(100ms); // the motor was zeroed: nothing moves any more
    auto fresh = make(route);
    fresh->setSubjectPaused(true);
    EXPECT_EQ(camera->renderSVG(size), fresh->renderSVG(size));
    shutdown(*camera);
}

TEST_F(SimulatedCameraTest, RenderOptionsApplyToLaterPictures) {
    auto camera = make();
    const Size size{320, 180};
    const SimRenderOptions nothing{false, false, false, false};
    const std::string full = camera->renderSVG(size);
    camera->setRenderOptions(nothing);
    EXPECT_EQ(camera->renderSVG(size), camera->renderSVG(size, nothing));
    EXPECT_EQ(camera->renderSVG(size, SimRenderOptions()), full);

    const ImageRef picture = camera->renderFrame(size);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 320);
    // With nothing drawn but the background, every pixel has its colour.
    EXPECT_EQ(picture->pixel(160, 170), picture->pixel(0, 0));
    EXPECT_FALSE(camera->renderFrame(Size{0, 0}));

    camera->moveToStart();
    EXPECT_EQ(camera->renderSVG(size, SimRenderOptions()), full);
}

} // namespace
} // namespace velmora
