/*
 * Drives the zone engine through simulated time and checks the actions each update returns and the
 * phase it leaves behind. The usual path runs from tracking through dwelling, sometimes gliding,
 * to a preset move and a hold, then back to tracking when the subject leaves, is lost or the zone
 * goes away. The engine keeps its phase, timers and saved zoom between updates, so each test feeds
 * its steps in rising time order and a later step depends on the earlier ones. Times are picked to
 * land exactly on a limit and then just past it, which fixes whether the limit itself is included.
 */
#include "tracking/ZoneEngine.h"

#include "tracking/PipelineTestSupport.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {
using Range = ClosedRange<double>;
using Actions = std::vector<ZoneAction>;

const UUID podiumID = *UUID::parse("00000000-0000-4000-8000-000000000001");
const UUID lecternID = *UUID::parse("00000000-0000-4000-8000-000000000002");

// pan -5...10, tilt -2...2, dwell 2 s, preset 3, move time 4 s, restores the zoom.
Zone podium() {
    return Zone(podiumID, "Podium", true, -5, 10, -2, 2, 2, 3, 4, true);
}

// Holds one engine with the inputs that stay the same from update to update. Tests change these
// fields between calls to at(). The 50 in ptz is the zoom that later comes back in
// resumeTracking(50). With no preset pans and no pan velocity, a completed dwell recalls the
// preset at once instead of gliding.
struct Rig {
    ZoneEngine engine;
    std::vector<Zone> zones{podium()};
    PTZState ptz{0, 0, 50, false, 0};
    std::map<int, double> presetPans;
    double panVelocity = 0;

    // Runs one update at the given time and returns its actions. Without a subject the engine gets
    // no estimate at all; with visible set to false it gets a position that is known but not
    // currently seen. These two cases are kept apart because a last known position can still count
    // as outside the zone.
    Actions at(double now, std::optional<Angle2D> subject, std::optional<Range> panRange = std::nullopt,
               std::optional<bool> visible = std::nullopt) {
        ptz.time = now;
        // A subject without a box range on an axis is the point alone on that axis.
        std::optional<SubjectEstimate> estimate;
        if (subject)
            estimate =
                SubjectEstimate{*subject, Angle2D{0, 0}, panRange.value_or(Range{subject->pan, subject->pan}),
                                Range{subject->tilt, subject->tilt}};
        return engine.update({.now = now,
                              .subject = estimate,
                              .subjectVisible = visible,
                              .ptz = ptz,
                              .zones = zones,
                              .presetTimeRange = Range{2, 99},
                              .cameraPanVelocity = panVelocity,
                              .presetPans = presetPans});
    }
    // Subject in the zone from 0 until the dwell completes at 2: the preset is recalled at 2.
    void recallAtTwo() {
        // A failed ASSERT here returns only from this helper, so the calling test carries on with
        // an engine that is not in the expected phase.
        at(0, Angle2D{1, 0});
        ASSERT_EQ(at(2, Angle2D{1, 0}), (Actions{ZoneAction::recallPreset(3, 4)}));
    }
};
} // namespace

TEST(ZoneEngine, DwellStartsOnlyWithTheWholeBoxInsideTheFirstEnabledZone) {
    struct Case {
        const char* what;
        Angle2D subject;
        std::optional<Range> panRange;
        std::optional<UUID> zone;
    } cases[] = {
        {"direction inside", {1, 0}, std::nullopt, podiumID},
        {"box 0.5 past the right edge", {18, 0}, Range{17, 20.5}, std::nullopt},
        {"direction inside, box pokes out left", {-4, 0}, Range{-5.5, -3}, std::nullopt},
        {"box on the edges", {2, 0}, Range{-5, 10}, podiumID},
        {"in both zones: the earlier wins", {6, 0}, Range{5.5, 6.5}, podiumID},
        {"only in the later zone", {12, 0}, std::nullopt, lecternID},
    };
    for (const auto& c : cases) {
        Rig rig;
        // Lectern spans pan 5 to 20 and so overlaps Podium between 5 and 10. It is added second,
        // so a box of 5.5 to 6.5 fits both and must go to Podium.
        rig.zones.push_back(Zone(lecternID, "Lectern", true, 5, 20, -2, 2, 1, 4, 4, false));
        // Starting a dwell changes the phase but asks nothing of the camera.
        EXPECT_TRUE(rig.at(0, c.subject, c.panRange).empty());
        EXPECT_EQ(rig.engine.phase().zoneID(), c.zone) << c.what;
    }
    Rig disabled;
    disabled.zones[0].enabled = false;
    disabled.at(0, Angle2D{1, 0});
    EXPECT_EQ(disabled.engine.phase(), ZonePhase::tracking());
    Rig nobody;
    nobody.at(0, std::nullopt);
    EXPECT_EQ(nobody.engine.phase(), ZonePhase::tracking());
}

// The limits at work are a debounce of 0.1 s outside the zone and a grace of 1 s unseen. Subjects
// step out at time 0 so that the elapsed time is exactly 0.1, with no rounding from a subtraction.
TEST(ZoneEngine, DwellSurvivesShortAbsencesOnly) {
    // Stepping out for less than the debounce keeps the dwell and forgets the step.
    Rig rig;
    rig.at(-1, Angle2D{1, 0});
    rig.at(0, Angle2D{12, 0});
    rig.at(0.05, Angle2D{12, 0});
    // The time of the first step outside is kept; the second one at 0.05 does not restart the
    // debounce.
    EXPECT_EQ(rig.engine.outsideSince(), 0);
    rig.at(0.06, Angle2D{1, 0});
    // The dwell keeps its original start at -1, so a brief step outside costs the subject no dwell
    // time.
    EXPECT_EQ(rig.engine.phase(), ZonePhase::dwelling(podiumID, -1));
    EXPECT_FALSE(rig.engine.outsideSince());
    // Outside for exactly the debounce: the dwell ends.
    Rig left;
    left.at(-1, Angle2D{1, 0});
    left.at(0, Angle2D{12, 0});
    left.at(0.1, Angle2D{12, 0});
    EXPECT_EQ(left.engine.phase(), ZonePhase::tracking());

    // Unseen for exactly the grace as the dwell completes: recalled anyway.
    Rig grace;
    grace.at(0, Angle2D{1, 0});
    grace.at(1, Angle2D{1, 0});
    EXPECT_EQ(grace.at(2, std::nullopt), (Actions{ZoneAction::recallPreset(3, 4)}));
    // Unseen longer: dropped, and the recall with it.
    Rig lost;
    lost.at(0, Angle2D{1, 0});
    lost.at(0.9, Angle2D{1, 0});
    // Unseen for 0.9 s, still within the grace. At 2 it is 1.1 s, so the dwell is dropped at the
    // very moment its 2 s would have been complete.
    lost.at(1.8, std::nullopt);
    EXPECT_EQ(lost.engine.phase(), ZonePhase::dwelling(podiumID, 0));
    EXPECT_TRUE(lost.at(2, std::nullopt).empty());
    EXPECT_EQ(lost.engine.phase(), ZonePhase::tracking());
}

// A glide needs the zone's own preset 3 in the pan map, a pan speed of at least 0.15 towards it,
// and some distance left. From 10 to 40 the direction is positive, so 2 qualifies and -2 does not;
// at 39.95 the camera is as good as there. A pan known only for preset 4 does not help. In every
// other case the preset is recalled directly.
TEST(ZoneEngine, CompletedDwellGlidesOnlyWhenAlreadyPanningTowardsAKnownPreset) {
    struct Case {
        double pan, velocity;
        std::map<int, double> pans;
        bool glides;
    } cases[] = {
        {10, 2, {{3, 40}}, true},     {10, -2, {{3, 40}}, false},  {10, 0.1, {{3, 40}}, false},
        {39.95, 2, {{3, 40}}, false}, {10, 0.15, {{3, 40}}, true}, {10, 2, {{4, 40}}, false},
        {10, 2, {}, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        // Widened from 10 so that the subject at 20 is inside and the dwell can run.
        rig.zones[0].panMax = 50;
        rig.ptz.pan = c.pan;
        rig.panVelocity = c.velocity;
        rig.presetPans = c.pans;
        rig.at(0, Angle2D{20, 0});
        const Actions actions = rig.at(2, Angle2D{20, 0});
        if (c.glides) {
            EXPECT_TRUE(actions.empty());
            EXPECT_EQ(rig.engine.phase(), ZonePhase::gliding(podiumID, 2, 40, c.velocity)) << c.velocity;
        } else {
            EXPECT_EQ(actions, (Actions{ZoneAction::recallPreset(3, 4)})) << c.pan << " " << c.velocity;
        }
        // The zoom is saved when the dwell completes, whether a glide or a recall follows.
        EXPECT_EQ(rig.engine.hfovBeforePreset(), 50);
    }
}

TEST(ZoneEngine, GlideEndsInARecallOnArrivalOrTimeoutAndResumesWithoutZoomWhenLeft) {
    // Builds a rig whose glide began at 2 towards pan 40 with the subject at 20. The camera pan
    // stays at 10 unless a test moves it, so arrival cannot happen by accident.
    auto gliding = [] {
        Rig rig;
        rig.zones[0].panMax = 50;
        rig.ptz.pan = 10;
        rig.panVelocity = 2;
        rig.presetPans = {{3, 40}};
        rig.at(0, Angle2D{20, 0});
        rig.at(2, Angle2D{20, 0});
        return rig;
    };
    Rig near = gliding();
    near.ptz.pan = 39.93;
    EXPECT_TRUE(near.at(3, Angle2D{20, 0}).empty()); // close, but still moving at 2 deg/s
    near.panVelocity = 0.1;
    // Arrival takes both a small distance, here 0.07, and a low speed. Only then is the preset
    // recalled, and the move is timed from 3.1, not from the start of the glide.
    EXPECT_EQ(near.at(3.1, Angle2D{20, 0}), (Actions{ZoneAction::recallPreset(3, 4)}));
    EXPECT_EQ(near.engine.phase(), ZonePhase::presetMoving(podiumID, 3.1, 4, false));

    Rig slow = gliding();
    // The glide began at 2, so 22 is exactly 20 s and still allowed; 22.01 is over the limit and
    // forces the recall.
    EXPECT_TRUE(slow.at(22, Angle2D{20, 0}).empty());
    EXPECT_EQ(slow.at(22.01, Angle2D{20, 0}), (Actions{ZoneAction::recallPreset(3, 4)}));

    Rig left = gliding();
    left.at(3, Angle2D{60, 0});
    // Pan 60 is past the zone's edge at 50, and the debounce started at 3. No preset was recalled
    // yet, so there is no zoom to bring back even though the zone restores it.
    EXPECT_EQ(left.at(3.1, Angle2D{60, 0}), (Actions{ZoneAction::resumeTracking(std::nullopt)}));
    EXPECT_EQ(left.engine.phase(), ZonePhase::tracking());
    EXPECT_FALSE(left.engine.hfovBeforePreset());
}

TEST(ZoneEngine, RecallAsksForTheMoveTimeWithinTheCameraRange) {
    // The camera range is 2 to 99, so 1 is raised to 2 and 150 is lowered to 99, while values
    // inside it pass unchanged.
    for (auto [moveTime, asked] : {std::pair{1.0, 2.0}, {2.0, 2.0}, {4.0, 4.0}, {150.0, 99.0}}) {
        Rig rig;
        rig.zones[0].moveTime = moveTime;
        rig.at(0, Angle2D{1, 0});
        EXPECT_EQ(rig.at(2, Angle2D{1, 0}), (Actions{ZoneAction::recallPreset(3, asked)})) << moveTime;
    }
}

// The move lasts 4 s, so a stop before 2 s counts as early and earns one more recall; a second
// early stop ends in a hold marked as not having run its course. Each attempt is timed from its
// own recall: recalled again at 1.0 and stopped at 3.5, the second one ran 2.5 s. A move never
// reported is given up after 1.5 s, and one still reported after 4 + 2 s is given up too.
TEST(ZoneEngine, PresetMoveOutcomes) {
    // Each step: time after the recall at 2, whether the camera reports moving.
    struct Step {
        double t;
        bool moving;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool recalledAgain;
        std::optional<bool> ranItsCourse; // absent: still presetMoving
    } cases[] = {
        {"never reported, within 1.5 s", {{1.0, false}, {1.5, false}}, false, std::nullopt},
        {"never reported", {{1.0, false}, {1.51, false}}, false, false},
        {"stopped after more than half", {{0.5, true}, {2.5, false}}, false, true},
        {"stopped exactly at half", {{0.5, true}, {2.0, false}}, false, true},
        {"stopped early once", {{0.5, true}, {1.0, false}}, true, std::nullopt},
        {"stopped early twice", {{0.5, true}, {1.0, false}, {1.5, true}, {2.0, false}}, true, false},
        {"early, then ran its course", {{0.5, true}, {1.0, false}, {1.5, true}, {3.5, false}}, true, true},
        {"still moving at duration + 2", {{0.5, true}, {6.0, true}}, false, std::nullopt},
        {"still moving past duration + 2", {{0.5, true}, {6.01, true}}, false, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.recallAtTwo();
        bool recalledAgain = false;
        for (const Step& s : c.steps) {
            rig.ptz.presetMoving = s.moving;
            const Actions actions = rig.at(2 + s.t, Angle2D{1, 0});
            if (!actions.empty()) {
                EXPECT_EQ(actions, (Actions{ZoneAction::recallPreset(3, 4)})) << c.what;
                recalledAgain = true;
            }
        }
        EXPECT_EQ(recalledAgain, c.recalledAgain) << c.what;
        // Attempts count the first recall, so a retry makes 2, and no case reaches a third.
        EXPECT_EQ(rig.engine.presetAttempts(), c.recalledAgain ? 2 : 1) << c.what;
        if (c.ranItsCourse) {
            EXPECT_EQ(rig.engine.phase(), ZonePhase::holding(podiumID)) << c.what;
            EXPECT_EQ(rig.engine.lastPresetMoveRanItsCourse(), *c.ranItsCourse) << c.what;
        } else {
            EXPECT_TRUE(rig.engine.phase().is(ZonePhase::Kind::presetMoving)) << c.what;
            // Steering stays paused for as long as the preset move is under way.
            EXPECT_TRUE(rig.engine.steeringPaused());
        }
    }
}

TEST(ZoneEngine, LeavingOrLosingTheZoneEndsTheMoveOrTheHold) {
    // Disabled during the move: cancelled, and the zoom from before the preset comes back.
    Rig moving;
    moving.recallAtTwo();
    moving.zones[0].enabled = false;
    // Disabling the zone acts on the next update, without the debounce, and the cancel comes
    // before the resume.
    EXPECT_EQ(moving.at(2.1, Angle2D{1, 0}),
              (Actions{ZoneAction::cancelPreset(), ZoneAction::resumeTracking(50)}));
    EXPECT_FALSE(moving.engine.steeringPaused());

    Rig noZoom;
    noZoom.zones[0].restoreZoom = false;
    noZoom.recallAtTwo();
    // Removing the zone ends the move just as disabling it does.
    noZoom.zones.clear();
    EXPECT_EQ(noZoom.at(2.1, Angle2D{1, 0}),
              (Actions{ZoneAction::cancelPreset(), ZoneAction::resumeTracking(std::nullopt)}));

    // Holding: a last known position outside for the debounce ends it; unseen alone does not
    // while lostTimeout is absent.
    Rig holding;
    holding.recallAtTwo();
    holding.at(4, Angle2D{1, 0}); // never reported moving: holding
    ASSERT_EQ(holding.engine.phase(), ZonePhase::holding(podiumID));
    EXPECT_TRUE(holding.at(500, Angle2D{1, 0}, std::nullopt, false).empty());
    EXPECT_TRUE(holding.at(600, std::nullopt).empty());
    // The first position outside only starts the debounce; 0.1 s later the hold ends, although the
    // subject is still unseen.
    EXPECT_TRUE(holding.at(601, Angle2D{30, 0}, std::nullopt, false).empty());
    EXPECT_EQ(holding.at(601.1, Angle2D{30, 0}, std::nullopt, false),
              (Actions{ZoneAction::resumeTracking(50)}));
    EXPECT_EQ(holding.engine.phase(), ZonePhase::tracking());
    EXPECT_FALSE(holding.engine.hfovBeforePreset());
}

TEST(ZoneEngine, HoldEndsWhenTheSubjectIsUnseenLongerThanTheLostTimeout) {
    Rig rig;
    rig.engine.lostTimeout = 4;
    rig.recallAtTwo();
    // The last sighting is at 4. Later updates repeat a position inside the zone, so only the
    // timeout can end the hold.
    rig.at(4, Angle2D{1, 0});
    ASSERT_EQ(rig.engine.phase(), ZonePhase::holding(podiumID));
    EXPECT_TRUE(rig.at(8, Angle2D{1, 0}, std::nullopt, false).empty()); // unseen exactly 4 s
    EXPECT_EQ(rig.at(8.01, Angle2D{1, 0}, std::nullopt, false), (Actions{ZoneAction::resumeTracking(50)}));
}

TEST(ZoneEngine, ResetCancelsOnlyARunningMove) {
    Rig moving;
    moving.recallAtTwo();
    EXPECT_EQ(moving.engine.reset(), (Actions{ZoneAction::cancelPreset()}));
    EXPECT_EQ(moving.engine.phase(), ZonePhase::tracking());
    EXPECT_FALSE(moving.engine.hfovBeforePreset());
    EXPECT_FALSE(moving.engine.lastSeen());
    // Reset clears the phase, saved zoom and last sighting but leaves the attempt count as it was.
    EXPECT_EQ(moving.engine.presetAttempts(), 1);

    Rig holding;
    holding.recallAtTwo();
    holding.at(4, Angle2D{1, 0});
    // The preset has already finished here, so there is nothing to cancel, and reset does not ask
    // for tracking to resume either.
    EXPECT_TRUE(holding.engine.reset().empty());
    EXPECT_EQ(holding.engine.phase(), ZonePhase::tracking());
}
