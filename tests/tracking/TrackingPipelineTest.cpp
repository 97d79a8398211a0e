#include "tracking/TrackingPipeline.h"

#include "tracking/PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

namespace {
using Actions = std::vector<ZoneAction>;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

PTZState panPose(double pan = 0, double hfov = 50, double time = 0) {
    return PTZState{pan, 0, hfov, false, time};
}

// The direction of the aim point (framing point) for a camera at `p`.
Angle2D aimOf(const TrackingPipeline& pipeline, const PTZState& p) {
    return Geometry::worldAngle({pipeline.settings().framingX, pipeline.settings().framingY}, p);
}

// One person standing still at `head`, seen in three frames ending at `time`: the tracker's subject.
void standing(TrackingPipeline& pipeline, const PTZState& p, Angle2D head, double time) {
    for (double t : {time - 2.0 / 30, time - 1.0 / 30, time})
        show(pipeline, p, t, {head});
    ASSERT_TRUE(pipeline.tracker().subject(time)) << "no subject";
}

const UUID zoneID = *UUID::parse("00000000-0000-4000-8000-0000000000AA");
} // namespace

TEST(TrackingPipeline, HistoryKeepsAboutTheLastThreeSeconds) {
    struct Case {
        std::vector<double> times;
        double oldestKept;
    } cases[] = {
        {{0, 1, 2, 3.5}, 1},
        {{0, 1, 2, 3}, 0}, // exactly 3 s older stays
        {{0, 5}, 0},       // two poses are never cut
        {{0, 0.5, 10}, 10},
    };
    for (const auto& c : cases) {
        TrackingPipeline pipeline({}, {});
        for (double t : c.times)
            pipeline.ingest(panPose(t, 50, t)); // pan = time, to tell the poses apart
        EXPECT_EQ(pipeline.state(-100)->time, c.oldestKept) << c.times.back();
        EXPECT_EQ(pipeline.latestState()->time, c.times.back());
    }
}

TEST(TrackingPipeline, StateAtInterpolatesBetweenPosesAndHoldsTheEnds) {
    TrackingPipeline pipeline({}, {});
    EXPECT_FALSE(pipeline.state(1));
    pipeline.ingest(PTZState{10, -2, 40, false, 1});
    pipeline.ingest(PTZState{20, 2, 50, true, 2});
    EXPECT_EQ(pipeline.state(1.5), (PTZState{15, 0, 45, true, 1.5}));
    EXPECT_EQ(pipeline.state(0.5), (PTZState{10, -2, 40, false, 1}));
    EXPECT_EQ(pipeline.state(7), (PTZState{20, 2, 50, true, 2}));
    // Two poses with the same time: up to it the first counts, after it the second.
    pipeline.ingest(PTZState{30, 0, 50, false, 3});
    pipeline.ingest(PTZState{40, 0, 50, false, 3});
    pipeline.ingest(PTZState{50, 0, 50, false, 4});
    EXPECT_EQ(pipeline.state(2.5)->pan, 25);
    EXPECT_EQ(pipeline.state(3)->pan, 30);
    EXPECT_EQ(pipeline.state(3.5)->pan, 45);
}

// A pose with a field of view of 0 would divide by zero in the geometry, and a NaN in the motion
// state would stop the camera following until tracking restarts: such poses are dropped.
TEST(TrackingPipeline, UnusablePosesNeverReachTheGeometry) {
    const PTZState bad[] = {
        {0, 0, 0, false, 1.1},   {0, 0, -20, false, 1.1}, {0, 0, 180, false, 1.1},  {0, 0, 250, false, 1.1},
        {0, 0, NaN, false, 1.1}, {0, 0, Inf, false, 1.1}, {NaN, 0, 50, false, 1.1}, {0, -Inf, 50, false, 1.1},
    };
    for (const PTZState& b : bad) {
        TrackingPipeline pipeline({}, {});
        const PTZState good = panPose(0, 50, 1);
        standing(pipeline, good, {5, aimOf(pipeline, good).tilt}, 1);
        pipeline.start();
        pipeline.tick(1);
        pipeline.ingest(b);
        EXPECT_EQ(pipeline.latestState(), good) << b.pan << " " << b.tilt << " " << b.hfov;
        EXPECT_EQ(pipeline.state(1.1), good);
        show(pipeline, good, 1.1, {{5, aimOf(pipeline, good).tilt}});
        pipeline.ingest(b);
        const PipelineOutput out = pipeline.tick(1.133);
        ASSERT_TRUE(out.drive);
        EXPECT_TRUE(std::isfinite(out.drive->panVelocity) && std::isfinite(out.drive->tiltVelocity));
        EXPECT_GT(out.drive->panVelocity, 0) << "still following after hfov " << b.hfov;
        EXPECT_TRUE(pipeline.trace() && std::isfinite(*pipeline.trace()->offsetX));
    }
    // The edges of the valid range just inside are kept.
    TrackingPipeline pipeline({}, {});
    for (double hfov : {0.01, 179.9}) {
        pipeline.ingest(panPose(0, hfov, 2));
        EXPECT_EQ(pipeline.latestState()->hfov, hfov);
    }
}

TEST(TrackingPipeline, DetectionsArePlacedAtTheirCaptureTime) {
    TrackingPipeline pipeline({}, {});
    const PTZState at0 = panPose(0, 50, 9), at10 = panPose(10, 50, 10);
    pipeline.ingest(at0);
    pipeline.ingest(at10);
    // Captured at 9.85, when the camera was at pan 8.5: a person in the picture centre is at 8.5.
    const PTZState captured = panPose(8.5, 50, 9.85);
    pipeline.ingest(std::vector{personAt({8.5, 0}, captured)}, 10.0);
    ASSERT_EQ(pipeline.tracker().tracks.size(), 1u);
    EXPECT_NEAR(pipeline.tracker().tracks[0].position.pan, 8.5, 1e-9);
    EXPECT_DOUBLE_EQ(pipeline.tracker().tracks[0].lastSeen, 9.85);

    TrackingPipeline blind({}, {});
    blind.ingest(std::vector{personAt({0, 0}, at0)}, 10.0);
    EXPECT_TRUE(blind.tracker().tracks.empty());
}

TEST(TrackingPipeline, SettingsArePassedToTheTrackerAndTheZoneEngine) {
    struct Case {
        double smoothing;
        double cutoff;
    } cases[] = {{0, 0.447214}, {0.5, 0.1}, {1, 0.0223607}, {3, 0.0223607}, {-1, 0.447214}, {NaN, 0.447214}};
    for (const auto& c : cases) {
        TrackingSettings s;
        s.detectionSmoothing = c.smoothing;
        s.autoSelect = false;
        s.resumeWhenLostAfter = std::nullopt;
        TrackingPipeline pipeline(s, {});
        EXPECT_NEAR(pipeline.tracker().steadyCutoff, c.cutoff, 1e-6) << c.smoothing;
        EXPECT_FALSE(pipeline.tracker().autoSelect);
        EXPECT_FALSE(pipeline.zoneEngine().lostTimeout);
    }
    TrackingPipeline pipeline({}, {});
    EXPECT_EQ(pipeline.zoneEngine().lostTimeout, 4);
    TrackingSettings s = pipeline.settings();
    s.resumeWhenLostAfter = 9;
    pipeline.setSettings(s);
    EXPECT_EQ(pipeline.zoneEngine().lostTimeout, 9);
    EXPECT_TRUE(pipeline.tracker().autoSelect);
}

TEST(TrackingPipeline, CameraPresetPansReplaceLearnedOnesAndKeepTheRest) {
    // Learn pan 25 for preset 1 and -40 for preset 2 from zone moves that ran their course, then
    // the camera reports preset 1 at 30.
    TrackingSettings settings;
    settings.tiltEnabled = false;
    TrackingPipeline pipeline(settings, {});
    pipeline.start();
    double t = 0;
    for (auto [preset, pan] : {std::pair{1, 25.0}, {2, -40.0}}) {
        const PTZState p = panPose(pan, 50, t);
        const Angle2D head{pan, aimOf(pipeline, p).tilt};
        pipeline.setZones({Zone(zoneID, "Zone", true, pan - 5, pan + 5, -30, 30, 0, preset, 2, false)});
        standing(pipeline, p, head, t);
        pipeline.tick(t);                          // dwelling
        ASSERT_EQ(pipeline.tick(t + 0.01).actions, // dwell of 0 s complete: recall
                  (Actions{ZoneAction::recallPreset(preset, 2)}));
        PTZState moving = p;
        moving.presetMoving = true;
        show(pipeline, moving, t + 0.5, {head});
        pipeline.tick(t + 0.5);
        show(pipeline, p, t + 1.5, {head});
        pipeline.tick(t + 1.5);
        ASSERT_EQ(pipeline.zoneEngine().phase(), ZonePhase::holding(zoneID));
        pipeline.setZones({});
        pipeline.tick(t + 1.6);
        t += 100;
    }
    EXPECT_EQ(pipeline.presetPans(), (std::map<int, double>{{1, 25}, {2, -40}}));
    CameraInfo info;
    info.presetPans = {{1, 30}};
    pipeline.setInfo(info);
    EXPECT_EQ(pipeline.presetPans(), (std::map<int, double>{{1, 30}, {2, -40}}));
    EXPECT_EQ(pipeline.info(), info);
}

TEST(TrackingPipeline, StopAndResetCancelOnlyARunningZoneMove) {
    const PTZState p = panPose();
    auto inZone = [&](bool reachHolding) {
        TrackingPipeline pipeline({}, {Zone(zoneID, "Zone", true, -20, 20, -30, 30, 0, 7, 3, false)});
        pipeline.start();
        standing(pipeline, p, {0, 0}, 1);
        pipeline.tick(1);
        EXPECT_EQ(pipeline.tick(1.1).actions, (Actions{ZoneAction::recallPreset(7, 3)}));
        if (reachHolding)
            pipeline.tick(3); // never reported moving: holding
        return pipeline;
    };
    TrackingPipeline moving = inZone(false);
    EXPECT_EQ(moving.stop(), (Actions{ZoneAction::cancelPreset()}));
    EXPECT_FALSE(moving.isTracking());
    EXPECT_EQ(moving.tick(3), PipelineOutput{});
    EXPECT_FALSE(moving.trace());

    TrackingPipeline holding = inZone(true);
    ASSERT_EQ(holding.zoneEngine().phase(), ZonePhase::holding(zoneID));
    EXPECT_TRUE(holding.stop().empty());

    TrackingPipeline resetting = inZone(false);
    resetting.ingest(panPose(3, 50, 2));
    EXPECT_EQ(resetting.reset(), (Actions{ZoneAction::cancelPreset()}));
    EXPECT_TRUE(resetting.isTracking());
    EXPECT_TRUE(resetting.tracker().tracks.empty());
    EXPECT_EQ(resetting.state(0), panPose(3, 50, 2)); // only the newest pose is left
    EXPECT_EQ(resetting.latestState(), panPose(3, 50, 2));
}

TEST(TrackingPipeline, HoldBoxForTheOverlay) {
    struct Case {
        double pan, tilt;
        bool enabled, smart;
        double scale; // reached by letting the box grow
        std::optional<HoldBox> box;
    } cases[] = {
        {0.04, 0.06, true, true, 0, HoldBox{0.01, 0.01}},
        {0.04, 0.06, true, true, 0.5, HoldBox{0.025, 0.035}},
        {0.005, 0.06, true, true, 0.5, HoldBox{0.005, 0.035}},
        {0.04, 0.06, true, false, 0, HoldBox{0.04, 0.06}},
        {0.04, 0.06, false, true, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        TrackingSettings s;
        s.pan.deadZone = c.pan;
        s.tilt.deadZone = c.tilt;
        s.deadZoneEnabled = c.enabled;
        s.smartDeadZone = c.smart;
        s.deadZoneSettleTime = 0;
        s.deadZoneGrowTime = 0.4;
        TrackingPipeline pipeline(s, {});
        if (c.scale > 0) {
            // Subject on the aim point: the box grows by dt (at most 0.2) / growTime per tick.
            const PTZState p = panPose();
            standing(pipeline, p, aimOf(pipeline, p), 0);
            pipeline.start();
            pipeline.tick(0);
            pipeline.tick(0.5);
            ASSERT_EQ(pipeline.deadZoneScale(), 0.5);
        }
        const auto box = pipeline.holdBox();
        ASSERT_EQ(box.has_value(), c.box.has_value());
        if (box) {
            EXPECT_NEAR(box->halfWidth, c.box->halfWidth, 1e-12) << c.pan << " scale " << c.scale;
            EXPECT_NEAR(box->halfHeight, c.box->halfHeight, 1e-12);
        }
    }
}

TEST(TrackingPipeline, DisplayRectFollowsThePersonForAtMostTheCoastTime) {
    TrackingPipeline pipeline({}, {});
    TrackedPerson person;
    person.rect = Rect{0.1, 0.2, 0.3, 0.4};
    person.position = {2, 0};
    person.velocity = {10, 0};
    person.lastSeen = 8;
    person.leftReach = -2;
    person.rightReach = 2;
    person.topReach = 1;
    person.bottomReach = -12;
    EXPECT_EQ(pipeline.displayRect(person, 10), person.rect); // no pose yet

    const PTZState p = panPose(0, 50, 10);
    pipeline.ingest(p);
    auto boxAt = [&](double pan) {
        const Point tl = Geometry::screenPoint({pan - 2, 1}, p),
                    br = Geometry::screenPoint({pan + 2, -12}, p);
        return Rect{tl.x, tl.y, br.x - tl.x, br.y - tl.y};
    };
    struct Case {
        double now, pan;
    } cases[] = {{10, 10}, {8.5, 7}, {7, 2}}; // 2 s ago: only 0.8 s of motion; before lastSeen: none
    for (const auto& c : cases) {
        const Rect r = pipeline.displayRect(person, c.now), want = boxAt(c.pan);
        EXPECT_NEAR(r.x, want.x, 1e-12) << c.now;
        EXPECT_NEAR(r.y, want.y, 1e-12);
        EXPECT_NEAR(r.width, want.width, 1e-12);
        EXPECT_NEAR(r.height, want.height, 1e-12);
    }
    person.leftReach = person.rightReach = 0; // no width: the detected box
    EXPECT_EQ(pipeline.displayRect(person, 10), person.rect);
}

TEST(TrackingPipeline, TimeStepAndNoDriveWhileOff) {
    TrackingPipeline pipeline({}, {});
    const PTZState p = panPose(0, 50, 10);
    const Angle2D aim = aimOf(pipeline, p);
    standing(pipeline, p, {aim.pan + 5, aim.tilt}, 10);

    EXPECT_EQ(pipeline.tick(10), PipelineOutput{}); // off: no drive at all
    EXPECT_FALSE(pipeline.trace());

    pipeline.start();
    const PipelineOutput first = pipeline.tick(10);
    ASSERT_TRUE(first.drive); // first tick: dt 0, a drive of zero rather than none
    EXPECT_EQ(*first.drive, DriveCommand::stop());

    // The subject left the (collapsed) box: the control holds 0.4 of the collapsed half size, in degrees.
    const double holdBox = 0.4 * 0.01 * 50;
    MotionLimiter expected;
    const AxisMotionSettings& pan = pipeline.settings().pan;
    const double error = pipeline.tracker().subject(10.5)->position.pan - aim.pan;
    EXPECT_EQ(pipeline.tick(10.5).drive,
              (DriveCommand{expected.step(error, 0, holdBox, pan, 0.2), 0}));    // dt 0.2 at most
    EXPECT_EQ(pipeline.tick(10.25).drive, (DriveCommand{expected.velocity, 0})); // backwards: dt 0
    EXPECT_EQ(pipeline.tick(10.375).drive, (DriveCommand{expected.step(error, 0, holdBox, pan, 0.125), 0}));
    ASSERT_TRUE(pipeline.trace());
    EXPECT_EQ(pipeline.trace()->commandPan, expected.velocity);

    pipeline.forgetMotion();
    EXPECT_EQ(pipeline.tick(10.6).drive, DriveCommand::stop());
}

TEST(TrackingPipeline, FeedForwardOnlyAboveThreePercentOfTheFieldPerSecond) {
    // hfov 30: the threshold is 0.9 degrees per second. The subject trails the aim point a little,
    // so without feed-forward the camera turns left, with it right.
    struct Case {
        double speed;
        bool fed;
    } cases[] = {{0.8, false}, {1.0, true}};
    for (const auto& c : cases) {
        TrackingSettings s;
        s.deadZoneEnabled = false;
        s.tiltEnabled = false;
        TrackingPipeline pipeline(s, {});
        const PTZState p = panPose(0, 30, 0);
        const Angle2D aim = aimOf(pipeline, p);
        for (int i = 0; i <= 90; ++i) {
            const double t = i / 30.0;
            show(pipeline, p, t, {{aim.pan - 0.05 + c.speed * (t - 3), aim.tilt}});
        }
        pipeline.start();
        pipeline.tick(3);
        const auto subject = pipeline.tracker().subject(3.03125);
        ASSERT_TRUE(subject);
        ASSERT_NEAR(subject->velocity.pan, c.speed, 0.02);
        const double error = subject->position.pan - aim.pan;
        ASSERT_LT(error, 0);
        ASSERT_GT(1.2 * error, -0.6 * c.speed);
        const double feed = c.fed ? 0.6 * subject->velocity.pan : 0;
        MotionLimiter expected;
        expected.step(error, feed, 0, s.pan, 0.03125);
        const auto drive = pipeline.tick(3.03125).drive;
        ASSERT_TRUE(drive);
        EXPECT_DOUBLE_EQ(drive->panVelocity, expected.velocity);
        EXPECT_EQ(drive->panVelocity > 0, c.fed) << c.speed;
        EXPECT_EQ(drive->tiltVelocity, 0);
    }
}

TEST(TrackingPipeline, ControlHoldBoxAndSmartHoldBoxGrowth) {
    // Right after the subject left the box (scale 0), hfov 30: the pan hold box half is 0.12 degrees
    // while the overlay shows 0.01 of the picture.
    for (auto [offset, moves] : {std::pair{0.1, false}, {0.15, true}}) {
        TrackingPipeline pipeline({}, {});
        const PTZState p = panPose(0, 30, 0);
        const Angle2D aim = aimOf(pipeline, p);
        standing(pipeline, p, {aim.pan + offset, aim.tilt}, 0);
        pipeline.start();
        pipeline.tick(0);
        const auto drive = pipeline.tick(0.033).drive;
        EXPECT_EQ(drive->panVelocity != 0, moves) << offset;
        EXPECT_EQ(pipeline.holdBox(), (HoldBox{0.01, 0.01}));
    }

    // Defaults: inside the box nothing grows for 1.5 s, then 0.033 / 4 per tick until full.
    TrackingPipeline pipeline({}, {});
    const PTZState p = panPose(0, 30, 0);
    const Angle2D aim = aimOf(pipeline, p);
    pipeline.start();
    double scaleBefore = -1, scaleAt2 = -1;
    for (int i = 0; i <= 200; ++i) {
        const double t = i * 0.033;
        show(pipeline, p, t, {aim});
        pipeline.tick(t);
        if (i == 47)
            scaleBefore = pipeline.deadZoneScale();
        if (i == 60)
            scaleAt2 = pipeline.deadZoneScale();
    }
    // The tracker adopts the subject at the third frame, so they are first inside at tick 2 and
    // the box starts to grow at the first tick 1.5 s later, tick 48.
    EXPECT_EQ(scaleBefore, 0);
    EXPECT_NEAR(scaleAt2, (60 - 48 + 1) * 0.00825, 1e-9);
    EXPECT_EQ(pipeline.deadZoneScale(), 1);
    EXPECT_EQ(pipeline.trace()->holdBoxScale, 1);
    // Leaving the full box collapses it at once.
    show(pipeline, p, 6.7, {{aim.pan + 3, aim.tilt}});
    pipeline.tick(6.7);
    EXPECT_EQ(pipeline.deadZoneScale(), 0);
}

TEST(TrackingPipeline, GlideTopSpeedIsTheCameraSpeedButAtLeastSlowestGlide) {
    // The subject stands 0.2 degrees right of the aim point with no hold box, so the camera pans
    // right at 0.24 deg/s (or its top speed) as the dwell completes; preset 3 is known at 40.
    struct Case {
        double maxSpeed;
        bool glideIntoPresets;
        double glideSpeed;
    } cases[] = {{8, true, 0.3}, {0.2, true, 0.2}, {8, false, 0}};
    for (const auto& c : cases) {
        TrackingSettings s;
        s.deadZoneEnabled = false;
        s.tiltEnabled = false;
        s.pan.maxSpeed = c.maxSpeed;
        s.glideIntoPresets = c.glideIntoPresets;
        TrackingPipeline pipeline(s, {Zone(zoneID, "Zone", true, 0, 60, -30, 30, 1.5, 3, 4, false)});
        CameraInfo info;
        info.presetPans = {{3, 40}};
        pipeline.setInfo(info);
        const PTZState p = panPose(20, 50, 0);
        const Angle2D head{aimOf(pipeline, p).pan + 0.2, aimOf(pipeline, p).tilt};
        pipeline.start();
        Actions actions;
        std::optional<DriveCommand> drive;
        for (int i = 0; i <= 150; ++i) {
            const double t = i / 30.0;
            show(pipeline, p, t, {head});
            auto out = pipeline.tick(t);
            actions.insert(actions.end(), out.actions.begin(), out.actions.end());
            drive = out.drive;
        }
        if (!c.glideIntoPresets) {
            EXPECT_EQ(actions, (Actions{ZoneAction::recallPreset(3, 4)}));
            continue;
        }
        EXPECT_TRUE(actions.empty());
        auto glide = pipeline.zoneEngine().glide();
        ASSERT_TRUE(glide) << c.maxSpeed;
        EXPECT_NEAR(glide->speed, std::min(0.24, c.maxSpeed), 1e-9);
        ASSERT_TRUE(drive);
        EXPECT_DOUBLE_EQ(drive->panVelocity, c.glideSpeed);
        EXPECT_EQ(drive->tiltVelocity, 0);
    }
}

TEST(TrackingPipeline, LostSubjectPresetWaitsMovesStillThenArrives) {
    for (auto [moveTime, asked] : {std::pair{4.0, 4.0}, {1.0, 2.0}}) {
        TrackingSettings s;
        s.lostPreset = 5;
        s.lostPresetMoveTime = moveTime;
        TrackingPipeline pipeline(s, {});
        const PTZState p = panPose(0, 50, 0);
        standing(pipeline, p, aimOf(pipeline, p), 99);
        pipeline.start();
        pipeline.tick(99.8);
        EXPECT_FALSE(pipeline.lostPresetStatus());
        // Out of sight from the first tick more than the coast time after the last sighting.
        EXPECT_TRUE(pipeline.tick(100).drive);
        EXPECT_EQ(pipeline.lostPresetStatus(), LostPresetStatus::waiting(5, 103));
        EXPECT_TRUE(pipeline.tick(102.9).actions.empty());
        const PipelineOutput called = pipeline.tick(103);
        EXPECT_EQ(called.actions, (Actions{ZoneAction::recallPreset(5, asked)}));
        EXPECT_FALSE(called.drive);
        EXPECT_EQ(pipeline.lostPresetStatus(), LostPresetStatus::moving(5));
        // Still for the whole move, even once the subject is back.
        show(pipeline, p, 103 + asked - 0.1, {aimOf(pipeline, p)});
        EXPECT_EQ(pipeline.tick(103 + asked - 0.05), PipelineOutput{});
        EXPECT_TRUE(pipeline.tick(103 + asked).drive);
        EXPECT_FALSE(pipeline.lostPresetStatus()); // seen: cleared
        // Lost again: waiting, called once, then arrived until seen.
        pipeline.tick(110);
        pipeline.tick(113);
        EXPECT_EQ(pipeline.lostPresetStatus(), LostPresetStatus::moving(5));
        EXPECT_TRUE(pipeline.tick(113 + asked).drive);
        EXPECT_EQ(pipeline.lostPresetStatus(), LostPresetStatus::arrived(5));
        EXPECT_TRUE(pipeline.tick(200).actions.empty()); // never again while still lost
        EXPECT_EQ(pipeline.lostPresetStatus(), LostPresetStatus::arrived(5));
        pipeline.stop();
        EXPECT_FALSE(pipeline.lostPresetStatus());
    }
}

// The session reports a failed recall through abandonZone(). Left as "called", a failed
// lost-subject recall would read as arrived and never be tried again while the subject stays away.
TEST(TrackingPipeline, FailedLostSubjectRecallWaitsAndTriesAgain) {
    TrackingSettings s;
    s.lostPreset = 5;
    TrackingPipeline pipeline(s, {});
    pipeline.ingest(panPose(0, 50, 0));
    pipeline.start();
    pipeline.tick(100);
    ASSERT_EQ(pipeline.tick(103).actions, (Actions{ZoneAction::recallPreset(5, 4)}));
    pipeline.abandonZone();
    EXPECT_EQ(pipeline.lostPresetStatus(), LostPresetStatus::waiting(5, 106));
    EXPECT_TRUE(pipeline.tick(103.033).drive); // the axes are free again
    EXPECT_TRUE(pipeline.tick(105.9).actions.empty());
    EXPECT_EQ(pipeline.tick(106).actions, (Actions{ZoneAction::recallPreset(5, 4)}));
    EXPECT_EQ(pipeline.lostPresetStatus(), LostPresetStatus::moving(5));

    // A recall that went through is not repeated by an unrelated abandonZone() after arrival.
    EXPECT_TRUE(pipeline.tick(110).drive);
    ASSERT_EQ(pipeline.lostPresetStatus(), LostPresetStatus::arrived(5));
    pipeline.abandonZone();
    EXPECT_EQ(pipeline.lostPresetStatus(), LostPresetStatus::arrived(5));
    EXPECT_TRUE(pipeline.tick(120).actions.empty());
}

TEST(TrackingPipeline, ZonePresetPausesSteeringAndTheLostSubjectPreset) {
    TrackingSettings s;
    s.lostPreset = 5;
    s.resumeWhenLostAfter = std::nullopt; // hold however long the subject is away
    TrackingPipeline pipeline(s, {Zone(zoneID, "Zone", true, -20, 20, -30, 30, 0, 7, 3, false)});
    const PTZState p = panPose(0, 50, 0);
    standing(pipeline, p, {0, 0}, 1);
    pipeline.start();
    pipeline.tick(1);
    EXPECT_EQ(pipeline.tick(1.1), (PipelineOutput{std::nullopt, {ZoneAction::recallPreset(7, 3)}}));
    // Out of sight for long: no lost-subject preset while the zone preset is held.
    for (double t = 1.2; t < 9; t += 0.5)
        EXPECT_EQ(pipeline.tick(t), PipelineOutput{}) << t;
    EXPECT_FALSE(pipeline.lostPresetStatus());
    ASSERT_TRUE(pipeline.trace());
    EXPECT_EQ(pipeline.trace()->phase, "holding");
    EXPECT_FALSE(pipeline.trace()->commandPan);
    EXPECT_FALSE(pipeline.trace()->subjectVisible);
    EXPECT_FALSE(pipeline.trace()->offsetX);
    EXPECT_EQ(pipeline.trace()->people, 1);
}

TEST(TrackingPipeline, TraceRecordsTheTick) {
    TrackingPipeline pipeline({}, {});
    const PTZState p = panPose(10, 50, 4.9);
    const Angle2D aim = aimOf(pipeline, p);
    standing(pipeline, p, {aim.pan + 5, aim.tilt - 2}, 4.9);
    pipeline.start();
    const PipelineOutput out = pipeline.tick(5);
    ASSERT_TRUE(pipeline.trace());
    const TickTrace& t = *pipeline.trace();
    EXPECT_EQ(t.time, 5);
    EXPECT_EQ(t.pan, 10);
    EXPECT_EQ(t.hfov, 50);
    EXPECT_NEAR(t.stateAge, 0.1, 1e-12);
    EXPECT_TRUE(t.subjectVisible);
    EXPECT_NEAR(*t.offsetX, 5.0 / 50, 1e-9);
    EXPECT_NEAR(*t.offsetY, -2 / Geometry::vfov(50), 1e-9);
    EXPECT_EQ(t.subjectPanVelocity, 0);
    EXPECT_EQ(t.commandPan, out.drive->panVelocity);
    EXPECT_EQ(t.commandTilt, out.drive->tiltVelocity);
    EXPECT_EQ(t.phase, "tracking");
    EXPECT_EQ(t.people, 1);
}
