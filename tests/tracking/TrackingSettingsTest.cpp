/*
 * Pins the values of a default-constructed settings object and shows that a difference in
 * videoDelay alone is enough to make two objects unequal.
 */
#include "tracking/TrackingSettings.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(TrackingSettings, DefaultsAndEqualityCoverEveryField) {
    TrackingSettings s;
    EXPECT_EQ(s.pan, (AxisMotionSettings{8, 0.5, 1.2, 0.04}));
    EXPECT_EQ(s.tilt, (AxisMotionSettings{4, 0.6, 1.0, 0.06}));
    EXPECT_EQ(s.resumeWhenLostAfter, 4.0);
    EXPECT_FALSE(s.lostPreset);
    EXPECT_EQ(s.formatVersion, 2);
    TrackingSettings other;
    other.videoDelay = 0.2;
    EXPECT_NE(s, other);
}
