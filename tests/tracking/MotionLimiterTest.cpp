/*
 * Checks how a limiter turns an aiming error into an axis speed, one time step after another.
 * step() takes the error, a feed-forward speed, the hold box, the dials and the elapsed time; it
 * returns the new speed and keeps speed and acceleration for the next step. The tests go from
 * single steps with exact numbers to a simulated approach, and end with inputs and states that are
 * not finite.
 */
#include "tracking/MotionLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

namespace {
// With inertia 0.5 these dials give an acceleration of 7.75 and an ease time of 0.45, from which
// the expected numbers below follow.
const AxisMotionSettings panDials{8, 0.5, 1.2, 0.04};
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

TEST(AxisMotionSettings, InertiaSetsAccelerationAndEaseTime) {
    struct Case {
        double inertia, acceleration, easeTime;
    };
    // The acceleration falls geometrically from 60 to 1 as inertia goes from 0 to 1, so 0.5 gives
    // sqrt(60) = 7.746; the ease time grows linearly from 0.15 to 0.75. Inertia outside 0 to 1
    // counts as the nearer end.
    for (Case c : {Case{0, 60, 0.15}, Case{0.5, 7.745966692, 0.45}, Case{1, 1, 0.75}, Case{2, 1, 0.75},
                   Case{-1, 60, 0.15}}) {
        AxisMotionSettings s{8, c.inertia, 1, 0};
        EXPECT_NEAR(s.acceleration(), c.acceleration, 1e-6) << c.inertia;
        EXPECT_NEAR(s.easeTime(), c.easeTime, 1e-12) << c.inertia;
    }
}

TEST(MotionLimiter, StartsFromRestWithinTheJerkLimit) {
    MotionLimiter limiter;
    // The acceleration may change by 7.746 / 0.45 = 17.21 per second, so one step of 0.033 brings
    // it to 0.568 and the speed to 0.568 × 0.033 = 0.0187. The second step doubles the
    // acceleration and adds 0.0375 to the speed.
    EXPECT_NEAR(limiter.step(10, 0, 0, panDials, 0.033), 0.018745239, 1e-6);
    EXPECT_NEAR(limiter.acceleration, 0.568037557, 1e-6);
    EXPECT_NEAR(limiter.step(10, 0, 0, panDials, 0.033), 0.056235718, 1e-6);
    EXPECT_NEAR(limiter.acceleration, 1.136075115, 1e-6);

    MotionLimiter light;
    // Without inertia the same rule gives 60 / 0.15 × 0.033 = 13.2, and a speed of 13.2 × 0.033 =
    // 0.4356.
    light.step(10, 0, 0, AxisMotionSettings{8, 0, 1.2, 0.04}, 0.033);
    EXPECT_NEAR(light.acceleration, 13.2, 1e-9);
    EXPECT_NEAR(light.velocity, 0.4356, 1e-9);
}

TEST(MotionLimiter, StandsStillWhenNothingAsksForMotion) {
    MotionLimiter inHoldBox;
    EXPECT_EQ(inHoldBox.step(0.3, 0, 0.5, panDials, 0.033), 0);
    EXPECT_EQ(inHoldBox, MotionLimiter{});

    // A step without elapsed time, or with negative time, returns the current speed and leaves the
    // state untouched.
    MotionLimiter noTime{3, 2};
    EXPECT_EQ(noTime.step(10, 0, 0, panDials, 0), 3);
    EXPECT_EQ(noTime.step(10, 0, 0, panDials, -0.1), 3);
    EXPECT_EQ(noTime, (MotionLimiter{3, 2}));

    MotionLimiter stopped;
    AxisMotionSettings negativeTop = panDials;
    negativeTop.maxSpeed = -3;
    EXPECT_EQ(stopped.step(10, 5, 0, negativeTop, 0.033), 0);
    // A negative top speed counts as zero, and this cap outranks the acceleration limit: the speed
    // drops from 2 to 0 in one step, where 7.75 × 0.033 would allow only about 0.26.
    MotionLimiter moving{2, 1};
    EXPECT_EQ(moving.step(10, 5, 0, negativeTop, 0.033), 0);
}

TEST(MotionLimiter, LandsExactlyOnTheTargetSpeedInsteadOfOvershooting) {
    // Error 10 asks for the top speed 8; 7.99 plus a strong acceleration would pass it.
    MotionLimiter limiter{7.99, 5};
    // 7.99 + 5 × 0.033 would be 8.155. The acceleration is cleared on landing too, or the next
    // step would carry it past the target.
    EXPECT_EQ(limiter.step(10, 0, 0, panDials, 0.033), 8);
    EXPECT_EQ(limiter.acceleration, 0);
    // Going down towards a lower target the same holds.
    MotionLimiter braking{0.01, -5};
    EXPECT_EQ(braking.step(0, 0, 0, panDials, 0.033), 0);
    EXPECT_EQ(braking.acceleration, 0);
}

TEST(MotionLimiter, BringsAMovingAxisToRestAtTheHoldBoxEdge) {
    // A simple camera that moves as commanded: the axis reaches the aim point and stops at the
    // edge of the hold box, on whichever side it settles, at a speed no higher than the top speed.
    for (AxisMotionSettings dials : {panDials, AxisMotionSettings{8, 0, 1.2, 0},
                                     AxisMotionSettings{4, 0.6, 1, 0}, AxisMotionSettings{8, 1, 1.2, 0}}) {
        MotionLimiter limiter;
        double position = 0;
        for (int i = 0; i < 3000; ++i) {
            // The remaining error is fed back at each step, so the limiter has to begin braking by
            // itself before it reaches the box. 3000 steps are 99 simulated seconds, enough even
            // for inertia 1.
            limiter.step(10 - position, 0, 0.1, dials, 0.033);
            // Stops the test at the first excess instead of repeating the failure for thousands of
            // steps.
            ASSERT_LE(std::abs(limiter.velocity), dials.maxSpeed);
            position += limiter.velocity * 0.033;
        }
        EXPECT_NEAR(std::abs(10 - position), 0.1, 1e-6) << dials.inertia;
        EXPECT_NEAR(limiter.velocity, 0, 1e-9) << dials.inertia;
    }
}

TEST(MotionLimiter, FeedForwardIsAddedOutsideTheStoppingLimit) {
    // Error 0.1 alone allows at most sqrt(0.1 * 7.75) = 0.88; a subject moving at 5 still asks for 5.88.
    MotionLimiter limiter;
    for (int i = 0; i < 400; ++i)
        limiter.step(0.1, 5, 0, panDials, 0.033);
    // The error is held at 0.1, and 0.1 × 1.2 = 0.12 is below the stopping limit, so the speed
    // settles at 5.12. Were the limit applied to the sum, the axis would fall behind the moving
    // subject at 0.88.
    EXPECT_NEAR(limiter.velocity, 5 + 0.12, 1e-9);
}

TEST(MotionLimiter, NonFiniteInputsNeverLeaveItNonFiniteOrStuck) {
    struct Case {
        double error, feedforward, holdBox, dt;
    };
    // Each case spoils a single input, so a failure points to the one that was let through.
    for (Case c :
         {Case{notANumber, 0, 0, 0.033}, Case{infinity, 0, 0, 0.033}, Case{-infinity, 0, 0, 0.033},
          Case{10, notANumber, 0, 0.033}, Case{10, infinity, 0, 0.033}, Case{10, 0, notANumber, 0.033},
          Case{10, 0, infinity, 0.033}, Case{10, 0, 0, notANumber}, Case{10, 0, 0, infinity}}) {
        MotionLimiter limiter{2, 1};
        limiter.step(c.error, c.feedforward, c.holdBox, panDials, c.dt);
        EXPECT_TRUE(std::isfinite(limiter.velocity) && std::isfinite(limiter.acceleration))
            << c.error << " " << c.feedforward << " " << c.holdBox << " " << c.dt;
        // The next sound step still moves the axis.
        double before = limiter.velocity;
        limiter.step(10, 0, 0, panDials, 0.033);
        // Finite values alone would not be enough: a limiter that had frozen would pass the check
        // above but fail here.
        EXPECT_NE(limiter.velocity, before);
    }
    for (AxisMotionSettings dials :
         {AxisMotionSettings{notANumber, 0.5, 1.2, 0}, AxisMotionSettings{8, notANumber, 1.2, 0},
          AxisMotionSettings{8, 0.5, notANumber, 0}, AxisMotionSettings{infinity, 0.5, infinity, 0}}) {
        MotionLimiter limiter{2, 1};
        // Runs both with an error to correct and with none, since a damaged dial may matter in
        // only one of the two.
        for (double error : {10.0, 0.0})
            limiter.step(error, 0, 0, dials, 0.033);
        EXPECT_TRUE(std::isfinite(limiter.velocity) && std::isfinite(limiter.acceleration));
    }
    // A state damaged from outside is taken as rest rather than kept.
    MotionLimiter damaged{notANumber, notANumber};
    damaged.step(10, 0, 0, panDials, 0.033);
    // The same speed as the first step from rest in StartsFromRestWithinTheJerkLimit, which shows
    // that nothing of the damaged state remains.
    EXPECT_NEAR(damaged.velocity, 0.018745239, 1e-6);
}
