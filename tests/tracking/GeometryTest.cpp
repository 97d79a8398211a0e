/*
 * Checks the projection between normalised picture points and world directions against values
 * worked out from the pinhole model. Each direction of the mapping is tested by itself before the
 * round trip, since two matching errors would cancel there.
 */
#include "tracking/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {
PTZState poseOf(double pan, double tilt, double hfov) {
    return PTZState{pan, tilt, hfov, false, 0};
}
} // namespace

// The 9/16 applies to the tangents, not the angles: 2 atan(tan(30°) × 9/16) is 35.98, whereas 60 ×
// 9/16 would be 33.75.
TEST(Geometry, VerticalFieldOfViewFollowsTheSixteenByNinePicture) {
    struct Case {
        double hfov, vfov;
    };
    for (Case c : {Case{60, 35.983397771}, Case{70, 42.995661419}, Case{3, 1.687763585}})
        EXPECT_NEAR(Geometry::vfov(c.hfov), c.vfov, 1e-6) << c.hfov;
}

TEST(Geometry, MapsPicturePointsToDirectionsAndBack) {
    const PTZState ptz = poseOf(20, -5, 60);
    Angle2D centre = Geometry::worldAngle({0.5, 0.5}, ptz);
    EXPECT_NEAR(centre.pan, 20, 1e-12);
    EXPECT_NEAR(centre.tilt, -5, 1e-12);
    // Halfway to the edge is more than half the angle: atan(0.5 tan(30°)) = 16.10 degrees, not 15.
    EXPECT_NEAR(Geometry::worldAngle({0.75, 0.5}, ptz).pan, 20 + 16.102113752, 1e-6);
    // The picture edges lie half a field of view away; pan grows to the right, tilt upwards.
    EXPECT_NEAR(Geometry::worldAngle({1, 0.5}, ptz).pan, 50, 1e-9);
    EXPECT_NEAR(Geometry::worldAngle({0.5, 0}, ptz).tilt, -5 + Geometry::vfov(60) / 2, 1e-9);

    // Pan 30 lies 10 degrees right of the centre: 0.5 + 0.5 tan(10°) / tan(30°) = 0.6527.
    Point p = Geometry::screenPoint({30, -5}, ptz);
    EXPECT_NEAR(p.x, 0.652703645, 1e-6);
    EXPECT_NEAR(p.y, 0.5, 1e-12);

    for (Point start : {Point{0, 0}, Point{1, 1}, Point{0.12, 0.87}, Point{0.9, 0.3}}) {
        Point back = Geometry::screenPoint(Geometry::worldAngle(start, ptz), ptz);
        EXPECT_NEAR(back.x, start.x, 1e-9);
        EXPECT_NEAR(back.y, start.y, 1e-9);
    }
}

// Beyond 90 degrees the tangent changes sign: unlimited, pan 120 would land at x = -1, left of the
// picture, though it lies to the right. Limited to 89 it gives 0.5 + 0.5 tan(89°) / tan(30°) =
// 50.11.
TEST(Geometry, DirectionsFarOffScreenAreLimitedToEightyNineDegrees) {
    const PTZState ptz = poseOf(0, 0, 60);
    Point right = Geometry::screenPoint({120, 0}, ptz);
    EXPECT_NEAR(right.x, 50.114562154, 1e-6);
    EXPECT_EQ(right.x, Geometry::screenPoint({89, 0}, ptz).x);
    // -500 has the same tangent as 40, which would put the point above the picture; the limit
    // keeps it below.
    Point below = Geometry::screenPoint({0, -500}, ptz);
    EXPECT_TRUE(std::isfinite(below.y));
    EXPECT_GT(below.y, 1);
}
