#include "tracking/SubjectTracker.h"
#include "tracking/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace velmora;

namespace {

PTZState pose(double pan = 0, double tilt = 0, double hfov = 60) {
    return PTZState{pan, tilt, hfov, false, 0};
}

// A person whose head is seen in the given direction: a body box hanging below the head.
Detection personAt(double pan, double tilt = 0, const PTZState& ptz = pose()) {
    Point head = Geometry::screenPoint({pan, tilt}, ptz);
    return Detection(Rect{head.x - 0.05, head.y - 0.03, 0.1, 0.4}, head);
}

// A track as the tracker would hold it, for the estimate and selection operations.
TrackedPerson track(int id, double pan, double lastSeen, Angle2D velocity = {}) {
    TrackedPerson t;
    t.id = id;
    t.position = t.filtered = t.lastMeasured = {pan, 0};
    t.velocity = velocity;
    t.rect = Rect{0.4, 0.2, 0.2, 0.6};
    t.lastSeen = lastSeen;
    t.sightings = 5;
    t.leftReach = -3;
    t.rightReach = 3;
    t.topReach = 1;
    t.bottomReach = -12;
    return t;
}

} // namespace

TEST(SubjectTracker, NewPeopleGetTracksWithGrowingIDs) {
    SubjectTracker tracker;
    Detection withFeet = personAt(-10);
    withFeet.feetY = 1.4;
    tracker.update(std::vector{withFeet, personAt(10)}, pose(), 1);
    ASSERT_EQ(tracker.tracks.size(), 2u);
    const TrackedPerson& first = tracker.tracks[0];
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(tracker.tracks[1].id, 2);
    EXPECT_EQ(tracker.nextID, 3);
    EXPECT_NEAR(first.position.pan, -10, 1e-9);
    EXPECT_EQ(first.position, first.filtered);
    EXPECT_EQ(first.velocity, Angle2D::zero());
    EXPECT_EQ(first.sightings, 1);
    EXPECT_EQ(first.lastSeen, 1);
    EXPECT_LT(first.leftReach, 0);
    EXPECT_GT(first.rightReach, 0);
    EXPECT_GT(first.topReach, 0);
    EXPECT_LT(first.bottomReach, 0);
    ASSERT_TRUE(first.footReach);
    EXPECT_NEAR(*first.footReach, Geometry::worldAngle({0.5, 1.4}, pose()).tilt - first.position.tilt, 1e-9);
    EXPECT_FALSE(tracker.tracks[1].footReach);
    EXPECT_FALSE(first.headOffset);
    EXPECT_FALSE(tracker.selectedID);
}

TEST(SubjectTracker, ClosestPairsWinAndTiesKeepListOrder) {
    {
        // Track 2 is closer to the detection at 4 than track 1 is, so it takes it even though track 1
        // comes first; track 1 is left with the detection at 9.
        SubjectTracker tracker;
        tracker.update(std::vector{personAt(0), personAt(5)}, pose(), 0);
        tracker.update(std::vector{personAt(4), personAt(9)}, pose(), 0.033);
        ASSERT_EQ(tracker.tracks.size(), 2u);
        EXPECT_NEAR(tracker.tracks[0].lastMeasured.pan, 9, 1e-9);
        EXPECT_NEAR(tracker.tracks[1].lastMeasured.pan, 4, 1e-9);
    }
    // Exact ties: a track straight ahead (pan exactly 0) and people on either side whose
    // directions are exact mirror images (x = 0.5 -+ 1/16).
    const Detection left(Rect{0.39, 0.4, 0.1, 0.4}, Point{0.4375, 0.5});
    const Detection right(Rect{0.51, 0.4, 0.1, 0.4}, Point{0.5625, 0.5});
    const Detection ahead(Rect{0.45, 0.4, 0.1, 0.4}, Point{0.5, 0.5});
    {
        // Two detections equally far from one track: the earlier in the list is matched.
        SubjectTracker tracker;
        tracker.update(std::vector{ahead}, pose(), 0);
        tracker.update(std::vector{right, left}, pose(), 0.033);
        ASSERT_EQ(tracker.tracks.size(), 2u);
        EXPECT_GT(tracker.tracks[0].lastMeasured.pan, 0);
        EXPECT_EQ(tracker.tracks[0].sightings, 2);
        EXPECT_LT(tracker.tracks[1].position.pan, 0);
    }
    {
        // Two tracks equally far from one detection: the earlier track is matched.
        SubjectTracker tracker;
        tracker.update(std::vector{right, left}, pose(), 0);
        tracker.update(std::vector{ahead}, pose(), 0.033);
        ASSERT_EQ(tracker.tracks.size(), 2u);
        EXPECT_EQ(tracker.tracks[0].sightings, 2);
        EXPECT_EQ(tracker.tracks[1].sightings, 1);
    }
}

TEST(SubjectTracker, GateWidensWithAgeAndALongGapRestartsTheFilter) {
    // Last seen 0.9 s before: the gate is 0.335 of the field of view (20.1 degrees at 60).
    for (auto [pan, matched] : {std::pair{20.0, true}, std::pair{20.2, false}}) {
        SubjectTracker tracker;
        tracker.update(std::vector{personAt(0)}, pose(), 0);
        tracker.tracks[0].velocity = {0, 0};
        tracker.update(std::vector{personAt(pan)}, pose(), 0.9);
        EXPECT_EQ(tracker.tracks.size(), matched ? 1u : 2u) << pan;
        if (matched) {
            // 0.9 s is longer than the coast time: the track jumps to the measurement.
            EXPECT_NEAR(tracker.tracks[0].position.pan, pan, 1e-9);
            EXPECT_EQ(tracker.tracks[0].velocity, Angle2D::zero());
            EXPECT_EQ(tracker.tracks[0].sightings, 2);
        }
    }
    // A person exactly on the gate still matches; beyond it they are someone new. After 3 s unseen
    // (only the subject lives that long) the gate is at its widest, 0.6 of the field of view.
    const double widest = 0.6 * 60;
    for (auto [pan, matched] : {std::pair{widest, true}, std::pair{std::nextafter(widest, 100.0), false}}) {
        SubjectTracker tracker;
        tracker.autoSelect = false;
        tracker.tracks = {track(1, pan, 0)};
        tracker.selectedID = 1;
        tracker.update(std::vector{personAt(0)}, pose(), 3);
        EXPECT_EQ(tracker.tracks.size(), matched ? 1u : 2u) << pan;
    }
    // The prediction uses the track's velocity over its age.
    SubjectTracker moving;
    moving.update(std::vector{personAt(0)}, pose(), 0);
    moving.tracks[0].velocity = {10, 0};
    moving.update(std::vector{personAt(25)}, pose(), 0.9);
    EXPECT_EQ(moving.tracks.size(), 1u);
}

TEST(SubjectTracker, FiltersAMatchedTrackLikeAOneEuroFilter) {
    SubjectTracker tracker;
    tracker.update(std::vector{personAt(0)}, pose(), 0);
    const double leftBefore = tracker.tracks[0].leftReach;
    Detection wider = personAt(3);
    wider.rect.x -= 0.05;
    wider.rect.width += 0.05;
    tracker.update(std::vector{wider}, pose(), 0.5);
    const TrackedPerson& t = tracker.tracks[0];
    // At rest the pan cut-off is the steady one (0.5 Hz); the velocity comes from the filtered
    // change, and at 2.62 deg/s (above 0.04 x 60) the lag term is added back.
    EXPECT_NEAR(t.filtered.pan, 1.833046411, 1e-6);
    EXPECT_NEAR(t.velocity.pan, 2.622595306, 1e-6);
    EXPECT_NEAR(t.position.pan, 2.667844424, 1e-6);
    EXPECT_NEAR(t.position.tilt, 0, 1e-9);
    EXPECT_NEAR(t.lastMeasured.pan, 3, 1e-9);
    EXPECT_EQ(t.rect, wider.rect);
    // The reaches move towards the new box by the box filter's share (0.7154 at 0.5 s).
    const double leftNow = Geometry::worldAngle({wider.rect.minX(), 0.5}, pose()).pan - 3;
    EXPECT_NEAR(t.leftReach, leftBefore + 0.715365222 * (leftNow - leftBefore), 1e-6);
}

TEST(SubjectTracker, AFrameNotNewerThanTheTrackOnlyUpdatesBoxAndCount) {
    SubjectTracker tracker;
    tracker.update(std::vector{personAt(0)}, pose(), 1);
    TrackedPerson before = tracker.tracks[0];
    Detection moved = personAt(1);
    tracker.update(std::vector{moved}, pose(), 1);
    TrackedPerson expected = before;
    expected.rect = moved.rect;
    expected.sightings = 2;
    EXPECT_EQ(tracker.tracks[0], expected);
}

TEST(SubjectTracker, FeetAndHeadOffsetAreMeasuredFromTheBox) {
    SubjectTracker tracker;
    Detection far = personAt(0);
    far.feetY = 5;
    tracker.update(std::vector{far}, pose(), 0);
    EXPECT_NEAR(*tracker.tracks[0].footReach,
                Geometry::worldAngle({0.5, 3}, pose()).tilt - tracker.tracks[0].position.tilt, 1e-9);

    // A face teaches where the head sits in the box; later frames without a face rebuild the aim
    // point from the box and leave the offset alone.
    tracker.reset();
    Detection face(Rect{0.4, 0.2, 0.2, 0.6}, Point{0.52, 0.26}, true);
    tracker.update(std::vector{face}, pose(), 1);
    ASSERT_EQ(tracker.tracks.size(), 1u);
    const TrackedPerson& person = tracker.tracks[0];
    ASSERT_TRUE(person.headOffset);
    EXPECT_NEAR(person.headOffset->x, 0.1, 1e-12);
    EXPECT_NEAR(person.headOffset->y, 0.1, 1e-12);

    Detection faceAgain(Rect{0.4, 0.2, 0.2, 0.6}, Point{0.5, 0.32}, true);
    tracker.update(std::vector{faceAgain}, pose(), 1.1);
    EXPECT_NEAR(tracker.tracks[0].headOffset->x, 0.1 + 0.2 * (0 - 0.1), 1e-12);
    EXPECT_NEAR(tracker.tracks[0].headOffset->y, 0.1 + 0.2 * (0.2 - 0.1), 1e-12);
    const Point offset = *tracker.tracks[0].headOffset;

    // The detector's own aim (used only to match the person) is ignored for the measurement.
    Detection noFace(Rect{0.45, 0.2, 0.2, 0.6}, Point{0.6, 0.35}, false);
    tracker.update(std::vector{noFace}, pose(), 1.2);
    EXPECT_EQ(tracker.tracks[0].headOffset, offset);
    Point rebuilt{0.55 + 0.2 * offset.x, 0.2 + 0.6 * offset.y};
    EXPECT_NEAR(tracker.tracks[0].lastMeasured.pan, Geometry::worldAngle(rebuilt, pose()).pan, 1e-9);
    EXPECT_NEAR(tracker.tracks[0].lastMeasured.tilt, Geometry::worldAngle(rebuilt, pose()).tilt, 1e-9);

    // A face in a box without area teaches nothing.
    SubjectTracker flat;
    flat.update(std::vector{Detection(Rect{0.5, 0.2, 0, 0.6}, Point{0.5, 0.3}, true)}, pose(), 0);
    EXPECT_FALSE(flat.tracks[0].headOffset);
}

TEST(SubjectTracker, UnseenTracksAreDroppedAndTheSubjectLastsLonger) {
    SubjectTracker tracker;
    tracker.autoSelect = false;
    tracker.update(std::vector{personAt(-10), personAt(10)}, pose(), 0);
    tracker.selectedID = 2;
    tracker.update({}, pose(), 1.0);
    EXPECT_EQ(tracker.tracks.size(), 2u); // exactly 1 s unseen stays
    tracker.update({}, pose(), 1.01);
    ASSERT_EQ(tracker.tracks.size(), 1u);
    EXPECT_EQ(tracker.tracks[0].id, 2);
    tracker.update({}, pose(), 12);
    EXPECT_EQ(tracker.selectedID, 2);
    tracker.update({}, pose(), 12.01);
    EXPECT_TRUE(tracker.tracks.empty());
    EXPECT_FALSE(tracker.selectedID);
}

TEST(SubjectTracker, AdoptsTheNearestPersonSeenInThreeFrames) {
    SubjectTracker tracker;
    const PTZState camera = pose(4);
    for (double time : {0.0, 0.033}) {
        tracker.update(std::vector{personAt(-5, 0, camera), personAt(6, 0, camera)}, camera, time);
        EXPECT_FALSE(tracker.selectedID);
    }
    tracker.update(std::vector{personAt(-5, 0, camera), personAt(6, 0, camera)}, camera, 0.066);
    EXPECT_EQ(tracker.selectedID, 2); // 2 degrees from the camera's direction against 9

    SubjectTracker manual;
    manual.autoSelect = false;
    for (double time : {0.0, 0.033, 0.066, 0.1})
        manual.update(std::vector{personAt(0)}, pose(), time);
    EXPECT_FALSE(manual.selectedID);
}

TEST(SubjectTracker, AnotherPersonIsAdoptedOnlyAfterTheSubjectIsGoneLongEnough) {
    for (auto [gap, adopted] : {std::pair{2.5, true}, std::pair{1.5, false}}) {
        SubjectTracker tracker;
        tracker.tracks = {track(1, 0, 0), track(2, 20, 0)};
        tracker.nextID = 3;
        tracker.selectedID = 1;
        tracker.update(std::vector{personAt(20)}, pose(), gap);
        EXPECT_EQ(tracker.selectedID, adopted ? 2 : 1) << gap;
    }
}

TEST(SubjectTracker, FramesOrPeopleThatAreNotFiniteAreLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SubjectTracker tracker;
    tracker.update(std::vector{personAt(0)}, pose(), 0);
    const SubjectTracker before = tracker;
    tracker.update(std::vector{personAt(1)}, pose(), nan);
    tracker.update(std::vector{personAt(1)}, pose(nan), 0.1);
    tracker.update(std::vector{personAt(1)}, pose(0, 0, nan), 0.1);
    EXPECT_EQ(tracker.tracks, before.tracks);

    Detection broken = personAt(10);
    broken.aim.x = nan;
    Detection badFeet = personAt(-10);
    badFeet.feetY = nan;
    tracker.update(std::vector{broken, personAt(0), badFeet}, pose(), 0.1);
    ASSERT_EQ(tracker.tracks.size(), 2u);
    EXPECT_EQ(tracker.tracks[0].sightings, 2);
    EXPECT_FALSE(tracker.tracks[1].footReach);
    EXPECT_TRUE(std::isfinite(tracker.tracks[1].position.pan));
}

TEST(SubjectEstimate, SubjectIsPredictedWhileStillCountedAsSeen) {
    SubjectTracker tracker;
    tracker.tracks = {track(1, -20, 0), track(7, 10, 0, {2, -1})};
    EXPECT_FALSE(tracker.subject(0));
    tracker.selectedID = 7;

    auto estimate = tracker.subject(0.8);
    ASSERT_TRUE(estimate);
    EXPECT_NEAR(estimate->position.pan, 11.6, 1e-9);
    EXPECT_NEAR(estimate->position.tilt, -0.8, 1e-9);
    EXPECT_EQ(estimate->velocity, (Angle2D{2, -1}));
    EXPECT_NEAR(estimate->panRange.lowerBound, 8.6, 1e-9);
    EXPECT_NEAR(estimate->panRange.upperBound, 14.6, 1e-9);
    EXPECT_NEAR(estimate->tiltRange.lowerBound, -12.8, 1e-9);
    EXPECT_NEAR(estimate->tiltRange.upperBound, 0.2, 1e-9);

    EXPECT_FALSE(tracker.subject(0.81));
    EXPECT_EQ(tracker.subject(-1)->position, (Angle2D{10, 0})); // never moved backwards
}

TEST(SubjectEstimate, LastKnownExtrapolatesForAtMostThePursuitTime) {
    SubjectTracker tracker;
    tracker.tracks = {track(3, 10, 100, {2, 1})};
    EXPECT_FALSE(tracker.lastKnown(101));
    tracker.selectedID = 3;

    auto late = tracker.lastKnown(107);
    EXPECT_NEAR(late->position.pan, 20, 1e-9);
    EXPECT_NEAR(late->position.tilt, 5, 1e-9);
    EXPECT_EQ(late->velocity, Angle2D::zero());
    EXPECT_NEAR(late->panRange.lowerBound, 17, 1e-9);

    auto recent = tracker.lastKnown(104);
    EXPECT_NEAR(recent->position.pan, 18, 1e-9);
    EXPECT_EQ(recent->velocity, (Angle2D{2, 1}));
    EXPECT_EQ(tracker.lastKnown(99)->position, (Angle2D{10, 0}));
    EXPECT_EQ(tracker.lastKnown(105)->velocity, Angle2D::zero());
}

TEST(SubjectEstimate, RangesAlwaysContainTheDirection) {
    TrackedPerson p;
    p.leftReach = 2;
    p.rightReach = 5;
    EXPECT_EQ(p.panRange(10), (ClosedRange<double>{10, 15}));
    p.rightReach = -1;
    EXPECT_EQ(p.panRange(10), (ClosedRange<double>{10, 10}));
    p.topReach = -1;
    p.bottomReach = 3;
    EXPECT_EQ(p.tiltRange(-4), (ClosedRange<double>{-4, -4}));
}

TEST(SubjectSelection, AClickSelectsThePersonUnderIt) {
    SubjectTracker tracker;
    tracker.tracks = {track(1, 0, 0), track(2, 5, 0)};
    tracker.tracks[0].rect = Rect{0.2, 0.2, 0.2, 0.6};
    tracker.tracks[1].rect = Rect{0.3, 0.2, 0.2, 0.6};

    EXPECT_TRUE(tracker.select({0.185, 0.5})); // 0.015 left of the first box
    EXPECT_EQ(tracker.selectedID, 1);
    EXPECT_FALSE(tracker.select({0.175, 0.5})); // 0.025 left: nobody, selection kept
    EXPECT_EQ(tracker.selectedID, 1);
    EXPECT_TRUE(tracker.select({0.36, 0.5})); // inside both: centre 0.4 is nearer than 0.3
    EXPECT_EQ(tracker.selectedID, 2);
    EXPECT_TRUE(tracker.select({0.34, 0.5}));
    EXPECT_EQ(tracker.selectedID, 1);
    EXPECT_TRUE(tracker.select({0.35, 0.5})); // equally near: the earlier track
    EXPECT_EQ(tracker.selectedID, 1);
}

TEST(SubjectSelection, NextStepsFromLeftToRightAndWraps) {
    SubjectTracker tracker;
    tracker.selectNext();
    EXPECT_FALSE(tracker.selectedID);

    tracker.tracks = {track(1, 20, 0), track(2, -10, 0), track(3, 5, 0), track(4, 5, 0)};
    tracker.selectNext();
    EXPECT_EQ(tracker.selectedID, 2);
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        tracker.selectNext();
        order.push_back(*tracker.selectedID);
    }
    EXPECT_EQ(order, (std::vector{3, 4, 1, 2}));

    tracker.selectedID = 99; // a track that is gone counts as no selection
    tracker.selectNext();
    EXPECT_EQ(tracker.selectedID, 2);

    tracker.clearSelection();
    EXPECT_FALSE(tracker.selectedID);
    tracker.selectedID = 1;
    tracker.nextID = 5;
    tracker.reset();
    EXPECT_TRUE(tracker.tracks.empty());
    EXPECT_FALSE(tracker.selectedID);
    EXPECT_EQ(tracker.nextID, 5);
}
