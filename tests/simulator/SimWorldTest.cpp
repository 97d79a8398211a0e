#include "simulator/SimWorld.h"
#include "tracking/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace velmora {
namespace {

// A world posed like the demo camera: presenter on a route, camera at the scene's start pose.
SimWorld routeWorld(SubjectRoute route, double startTime = 100) {
    SimWorld world(SubjectPath({}, true), startTime);
    world.setRoute(std::move(route));
    world.pan = world.scene.startPan;
    world.tilt = world.scene.startTilt;
    world.hfov = world.scene.startHFOV;
    return world;
}

// The published SplitMix64 sequence from seed 0 is e220a8397b1dcdaf, 6e789e6aa1b965f4,
// 06c45d188009454f, ...; the world's state starts one step in, so its draws begin at the second.
double unit(std::uint64_t z) {
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

TEST(SimWorldTest, NoiseIsTheSplitMixSequenceAndSurvivesAReset) {
    SimWorld world(SubjectPath(), 0);
    EXPECT_EQ(world.nextRandom(), unit(0x6e789e6aa1b965f4ull));
    world.resetScene();
    EXPECT_EQ(world.nextRandom(), unit(0x06c45d188009454full));
}

TEST(SimWorldTest, PresenterWalksTheDemoRoute) {
    SimWorld world = routeWorld(SubjectRoute::demo());
    const double dt = 0.01;
    // Stands 12 s at the first stop.
    for (int i = 0; i < 1195; ++i) {
        world.step(dt);
        ASSERT_EQ(world.walkPan, 0) << i;
    }
    while (world.pauseRemaining > 0)
        world.step(dt);
    // Speeds up at 0.8 deg/s², cruises at 1.2 * 0.6, brakes and snaps onto 7 exactly.
    double previous = 0, top = 0;
    int steps = 0;
    for (;;) {
        world.step(dt);
        ASSERT_LT(++steps, 5000);
        if (world.nextStop != 1)
            break; // arrived: the snap may drop the last of the speed at once
        ASSERT_LE(std::abs(world.walkVelocity - previous), 0.8 * dt + 1e-12);
        previous = world.walkVelocity;
        top = std::max(top, world.walkVelocity);
    }
    EXPECT_LT(previous, 0.15);
    EXPECT_NEAR(top, 0.72, 1e-12);
    EXPECT_EQ(world.walkPan, 7);
    EXPECT_EQ(world.walkVelocity, 0);
    EXPECT_DOUBLE_EQ(world.pauseRemaining, 4);
    EXPECT_EQ(world.nextStop, 2);
    EXPECT_EQ(world.subject(), (Angle2D{7, 0}));
    // About 7 / 0.72 s plus the time lost to speeding up and braking.
    EXPECT_NEAR(steps * dt, 7 / 0.72 + 0.72 / 0.8, 0.2);
}

TEST(SimWorldTest, OneStopRouteStandsAndRestartsItsPause) {
    SimWorld world = routeWorld(SubjectRoute({{3, 0.5, 1}}));
    world.scene.pauseScale = 2;
    world.setRoute(SubjectRoute({{3, 0.5, 1}})); // restarting takes the new scale
    EXPECT_EQ(world.pauseRemaining, 1);
    for (int i = 0; i < 300; ++i) {
        world.step(0.01);
        ASSERT_EQ(world.walkPan, 3);
        ASSERT_EQ(world.nextStop, 0);
        ASSERT_GT(world.pauseRemaining, -0.01); // a new pause starts as soon as one runs out
    }
}

TEST(SimWorldTest, PausedPresenterAndPathClockHoldStill) {
    SimWorld world(SubjectPath({{0, 0, 0}, {10, 10, 0}}, false), 0);
    world.step(2);
    world.subjectPaused = true;
    world.step(3);
    EXPECT_EQ(world.pathTime, 2);
    EXPECT_EQ(world.subject(), (Angle2D{2, 0}));
    EXPECT_EQ(world.time, 5);
    world.subjectPaused = false;
    world.step(1);
    EXPECT_EQ(world.subject(), (Angle2D{3, 0}));
}

TEST(SimWorldTest, MotorSlewsToTheCommandAndStopsAtTheLimit) {
    SimWorld world(SubjectPath(), 0);
    world.drive(8, 0);
    const double dt = 0.001;
    int steps = 0;
    while (world.panVelocity < 8) {
        world.step(dt);
        ++steps;
    }
    EXPECT_EQ(steps, 27); // 8 / 300 s
    EXPECT_EQ(world.panVelocity, 8);
    const double pan = world.pan;
    world.step(0.5);
    EXPECT_DOUBLE_EQ(world.pan, pan + 4);
    for (int i = 0; i < 300; ++i)
        world.step(0.1);
    EXPECT_EQ(world.pan, 170);
    EXPECT_EQ(world.panVelocity, 8); // the end stop holds the head, not the motor
    EXPECT_EQ(world.hfov, 30);

    world.drive(0, -400);
    for (int i = 0; i < 100; ++i)
        world.step(0.1);
    EXPECT_EQ(world.tilt, -30);
}

TEST(SimWorldTest, PresetRecall) {
    SimWorld world(SubjectPath(), 0);
    world.pan = 10;
    world.tilt = 5;
    world.drive(3, 1);

    SimWorld untouched = world;
    world.recallPreset(7, 3);
    EXPECT_TRUE(world == untouched) << "an unknown preset changes nothing, not even the commands";

    world.recallPreset(2, 2);
    EXPECT_TRUE(world.presetMoving);
    EXPECT_EQ(world.commandedPan, 0);
    world.step(1); // halfway: smoothstep is at one half
    EXPECT_DOUBLE_EQ(world.pan, 5);
    EXPECT_DOUBLE_EQ(world.tilt, 2.5);
    EXPECT_DOUBLE_EQ(world.hfov, 45);
    EXPECT_EQ(world.panVelocity, 0);
    world.step(1);
    EXPECT_FALSE(world.presetMoving);
    EXPECT_EQ(world.state(), (PTZState{0, 0, 60, false, 2}));
    world.step(1);
    EXPECT_EQ(world.pan, 0) << "with the commands zeroed the head stays";

    world.recallPreset(1, 0); // the shortest glide is 0.01 s
    world.step(0.006);
    EXPECT_TRUE(world.presetMoving);
    world.step(0.006);
    EXPECT_FALSE(world.presetMoving);
    EXPECT_EQ(world.pan, 0);
    EXPECT_EQ(world.tilt, 2);
    EXPECT_EQ(world.hfov, 18);
}

TEST(SimWorldTest, DriveDuringAPresetMove) {
    SimWorld world(SubjectPath(), 0);
    world.recallPreset(2, 2);
    world.step(1);
    world.drive(0, 0);
    EXPECT_TRUE(world.presetMoving) << "a stop command keeps the move";
    world.drive(0.5, 0);
    EXPECT_FALSE(world.presetMoving);
    const double pan = world.pan;
    world.step(0.001);
    EXPECT_DOUBLE_EQ(world.panVelocity, 0.3); // from rest at 300 deg/s²
    EXPECT_DOUBLE_EQ(world.pan, pan + 0.0003);

    world.recallPreset(1, 2);
    world.cancelPreset();
    EXPECT_FALSE(world.presetMoving);
    EXPECT_FALSE(world.presetMove);
    // A command that is not a number ends the move but does not poison the pose.
    world.recallPreset(1, 2);
    world.drive(std::nan(""), 0);
    EXPECT_FALSE(world.presetMoving);
    world.step(0.1);
    EXPECT_TRUE(std::isfinite(world.pan));
}

TEST(SimWorldTest, OneStepSpanningTwoCapturesQueuesTwoNoisyFrames) {
    SimWorld world(SubjectPath(), 50); // presenter at (0, 0), camera at hfov 30
    world.tilt = -3;                   // so that the whole body is in the picture
    world.step(1.5 / 15);              // captures at 50 and 50 + 1/15
    ASSERT_EQ(world.pendingFrames.size(), 2u);
    EXPECT_DOUBLE_EQ(world.nextFrameTime, 50 + 2.0 / 15);
    EXPECT_DOUBLE_EQ(world.pendingFrames[0].deliverAt, 50.15);
    EXPECT_DOUBLE_EQ(world.pendingFrames[1].deliverAt, 50.15 + 1.0 / 15);

    const double w = 3.0 / 30, h = 10.0 / Geometry::vfov(30);
    const Point head = Geometry::screenPoint({0, 0}, PTZState{0, -3, 30});
    const std::uint64_t draws[] = {0x6e789e6aa1b965f4ull, 0x06c45d188009454full};
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(world.pendingFrames[f].detections.size(), 1u);
        const Detection& d = world.pendingFrames[f].detections[0];
        // The first frame takes the first two draws of the sequence, x before y.
        if (f == 0) {
            EXPECT_DOUBLE_EQ(d.rect.x, head.x - 0.5 * w + (2 * unit(draws[0]) - 1) * 0.003);
            EXPECT_DOUBLE_EQ(d.rect.y, head.y - 0.12 * h + (2 * unit(draws[1]) - 1) * 0.003);
        }
        EXPECT_DOUBLE_EQ(d.rect.width, w);
        EXPECT_DOUBLE_EQ(d.rect.height, h);
        EXPECT_NEAR(d.aim.x, head.x, 0.003);
        EXPECT_NEAR(d.aim.y, head.y, 0.003);
        EXPECT_DOUBLE_EQ(d.aim.y, d.rect.y + 0.12 * h);
        EXPECT_DOUBLE_EQ(*d.feetY, d.rect.y + h);
        EXPECT_FALSE(d.faceVisible);
    }
    EXPECT_NE(world.pendingFrames[0].detections[0], world.pendingFrames[1].detections[0]);

    // Nothing is due before its delivery time; then both come in capture order.
    EXPECT_TRUE(world.deliverFrames().empty());
    world.step(0.06);
    auto due = world.deliverFrames();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_DOUBLE_EQ(due[0].arrivalTime, 50.15);
    world.step(1.0 / 15);
    due = world.deliverFrames();
    ASSERT_GE(due.size(), 1u);
    EXPECT_DOUBLE_EQ(due[0].arrivalTime, 50.15 + 1.0 / 15);
}

TEST(SimWorldTest, FixedSeedGivesFixedDetections) {
    auto run = [] {
        SimWorld world = routeWorld(SubjectRoute::demo());
        world.pauseRemaining = 0;
        std::vector<SimWorld::DeliveredFrame> frames;
        for (int i = 0; i < 200; ++i) {
            world.step(0.016);
            for (auto& f : world.deliverFrames())
                frames.push_back(std::move(f));
        }
        return frames;
    };
    const auto first = run();
    EXPECT_EQ(first.size(), 46u); // captured by 3.05 s at 15 frames a second, delivered 0.15 s later
    EXPECT_EQ(first, run());
}

TEST(SimWorldTest, PresenterOutsideThePictureGivesEmptyFrames) {
    SimWorld world(SubjectPath({{0, 40, 0}}, false), 0);
    const std::uint64_t seed = world.randomState;
    for (int i = 0; i < 95; ++i)
        world.step(0.01);
    EXPECT_EQ(world.pendingFrames.size(), 15u); // captures at 0, 1/15, ..., 14/15
    for (const auto& frame : world.pendingFrames)
        EXPECT_TRUE(frame.detections.empty());
    EXPECT_EQ(world.randomState, seed) << "no noise is drawn for an empty frame";
    EXPECT_FALSE(world.subjectRect());
}

TEST(SimWorldTest, BoxPastTheEdgeIsClippedButAimAndFeetAreNot) {
    // Head just inside the bottom edge: the body reaches far below the picture.
    SimWorld world(SubjectPath(), 0);
    world.tilt = 8; // vfov at hfov 30 is about 17.1, so tilt 0 is near the bottom
    world.detectionNoise = 0;
    world.step(0);
    ASSERT_EQ(world.pendingFrames.size(), 1u);
    const Detection& d = world.pendingFrames[0].detections.at(0);
    const Rect box = *world.subjectRect();
    EXPECT_GT(box.maxY(), 1);
    EXPECT_DOUBLE_EQ(d.rect.maxY(), 1);
    EXPECT_DOUBLE_EQ(d.rect.minY(), box.minY());
    EXPECT_DOUBLE_EQ(d.aim.y, box.minY() + 0.12 * box.height);
    EXPECT_DOUBLE_EQ(*d.feetY, box.maxY());
    EXPECT_GT(*d.feetY, 1);
}

TEST(SimWorldTest, SkipMovesClocksWithoutSimulating) {
    SimWorld world(SubjectPath({{0, 0, 0}, {100, 100, 0}}, false), 0);
    world.step(0.1);
    world.recallPreset(2, 1);
    world.step(0.5);
    const SimWorld before = world;
    const auto wouldDeliver = SimWorld(before).deliverFrames();

    world.skip(5);
    // The same frames, only later.
    const auto delivered = world.deliverFrames();
    ASSERT_EQ(delivered.size(), wouldDeliver.size());
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_DOUBLE_EQ(delivered[i].arrivalTime, wouldDeliver[i].arrivalTime + 5);
        EXPECT_EQ(delivered[i].detections, wouldDeliver[i].detections);
    }
    EXPECT_EQ(world.time, before.time + 5);
    EXPECT_EQ(world.pathTime, before.pathTime);
    EXPECT_EQ(world.subject(), before.subject());
    EXPECT_EQ(world.pan, before.pan);
    EXPECT_DOUBLE_EQ(world.presetMove->start, before.presetMove->start + 5);
    // One more step continues the move from the same progress.
    SimWorld reference = before;
    reference.step(0.1);
    world.step(0.1);
    EXPECT_DOUBLE_EQ(world.pan, reference.pan);
    EXPECT_DOUBLE_EQ(world.hfov, reference.hfov);

    const SimWorld now = world;
    world.skip(-1);
    EXPECT_TRUE(world == now);
}

TEST(SimWorldTest, ResetSceneRestoresTheStartButKeepsClockAndNoise) {
    SimWorld world = routeWorld(SubjectRoute::demo(), 10);
    world.scene.startPan = 4;
    world.presets[9] = {1, 1, 1};
    world.pauseRemaining = 0;
    world.drive(5, 5);
    for (int i = 0; i < 100; ++i)
        world.step(0.05);
    world.recallPreset(2, 3);
    world.subjectPaused = true;
    const SimWorld before = world;

    world.resetScene();
    EXPECT_EQ(world.state(), (PTZState{4, -1.28, 9.5, false, before.time}));
    EXPECT_FALSE(world.presetMove);
    EXPECT_EQ(world.panVelocity, 0);
    EXPECT_EQ(world.commandedTilt, 0);
    EXPECT_EQ(world.pathTime, 0);
    EXPECT_TRUE(world.pendingFrames.empty());
    EXPECT_EQ(world.nextFrameTime, world.time);
    EXPECT_EQ(world.walkPan, 0);
    EXPECT_EQ(world.pauseRemaining, 12);
    EXPECT_EQ(world.nextStop, 1);
    EXPECT_EQ(world.randomState, before.randomState);
    EXPECT_TRUE(world.subjectPaused);
    EXPECT_EQ(world.presets, before.presets);
    // The next frame is due at once.
    world.step(0);
    EXPECT_EQ(world.pendingFrames.size(), 1u);
}

} // namespace
} // namespace velmora
