/*
 * Compares a demo route and interpolated positions with values worked out by hand. Keyframes are
 * written as time, pan, tilt; the constructor sorts them by time, and position() relies on that
 * order to find the pair around a moment and blend linearly between them. A looping path takes its
 * period from the time of its last keyframe.
 */
#include "simulator/SubjectPath.h"
#include "simulator/SubjectRoute.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(SubjectRouteTest, DemoRouteHasTheSixStops) {
    const std::vector<SubjectRoute::Stop> stops{{0, 12, 1.0}, {7, 4, 0.6},   {15, 5, 1.0},
                                                {9, 2, 0.5},  {-12, 6, 1.0}, {-6, 3, 0.5}};
    EXPECT_EQ(SubjectRoute::demo().stops, stops);
}

TEST(SubjectPathTest, PositionFollowsTheKeyframes) {
    struct Case {
        const char* what;
        SubjectPath path;
        double t;
        Angle2D expected;
    };
    const SubjectPath looping({{10, 8, 4}, {2, 0, 0}}, true); // given out of order on purpose
    const SubjectPath once({{2, 0, 0}, {10, 8, 4}}, false);
    // For looping the period is 10: time 36 becomes 6, halfway from 2 to 10, giving {4, 2}. Time
    // -4 stays -4, ahead of the first keyframe; wrapped up to 6 it would give {4, 2}.
    const Case cases[] = {
        {"no keyframes", SubjectPath({}, true), 5, {0, 0}},
        {"one keyframe, before", SubjectPath({{3, 1, 2}}, false), -4, {1, 2}},
        {"one keyframe, after", SubjectPath({{3, 1, 2}}, true), 700, {1, 2}},
        {"loop: held before the first keyframe", looping, 1.5, {0, 0}},
        {"loop: held in the next period too", looping, 11, {0, 0}},
        {"loop: moving", looping, 6, {4, 2}},
        {"loop: moving in a later period", looping, 36, {4, 2}},
        {"loop: negative time keeps its sign", looping, -4, {0, 0}},
        {"no loop: midway", once, 4, {2, 1}},
        {"no loop: after the end", once, 25, {8, 4}},
        {"loop period 0 does not wrap", SubjectPath({{-2, 0, 0}, {0, 4, 4}}, true), -1, {2, 2}},
        {"loop period 0 holds the last", SubjectPath({{-2, 0, 0}, {0, 4, 4}}, true), 3, {4, 4}},
    };
    for (const Case& c : cases) {
        const Angle2D p = c.path.position(c.t);
        EXPECT_DOUBLE_EQ(p.pan, c.expected.pan) << c.what;
        EXPECT_DOUBLE_EQ(p.tilt, c.expected.tilt) << c.what;
    }
}

TEST(SubjectPathTest, SortIsStableForEqualTimes) {
    const SubjectPath path({{5, 9, 9}, {1, 1, 1}, {1, 2, 2}}, false);
    ASSERT_EQ(path.keyframes.size(), 3u);
    EXPECT_EQ(path.keyframes[0].position, (Angle2D{1, 1}));
    EXPECT_EQ(path.keyframes[1].position, (Angle2D{2, 2}));
    EXPECT_EQ(path.keyframes[2].position, (Angle2D{9, 9}));
    // The later of two keyframes at one time wins once past it.
    EXPECT_EQ(path.position(1), (Angle2D{1, 1}));
    // Time 3 is halfway from 1 to 5, and the blend starts at the second keyframe of time 1: 5.5,
    // not 5.
    EXPECT_DOUBLE_EQ(path.position(3).pan, 2 + 0.5 * 7);
}

} // namespace
} // namespace velmora
