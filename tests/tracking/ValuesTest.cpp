/*
 * Checks small tracking values on their own: how they are built, compared, parsed and read back.
 * The cases share no state and can run in any order. Computed coordinates are compared with a
 * small tolerance, because binary fractions such as 0.6 - 0.4 do not come out exactly.
 */
#include "tracking/Angle2D.h"
#include "tracking/CameraInfo.h"
#include "tracking/Detection.h"
#include "tracking/HostTime.h"
#include "tracking/Rect.h"
#include "tracking/UUID.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Values, DetectionFromBodyPlacesAimAtHeadFraction) {
    auto d = Detection::fromBody(Rect{0.4, 0.2, 0.2, 0.6}, 0.1);
    EXPECT_DOUBLE_EQ(d.aim.x, 0.5);
    // The aim sits the given fraction down from the top edge: 0.2 + 0.1 * 0.6 = 0.26, and centred
    // across: 0.4 + 0.2 / 2 = 0.5.
    EXPECT_DOUBLE_EQ(d.aim.y, 0.26);
    EXPECT_FALSE(d.faceVisible);
    EXPECT_FALSE(d.feetY.has_value());
}

TEST(Values, CameraInfoEqualityCoversPresetPans) {
    CameraInfo a, b;
    a.presetPans = {{1, 10.0}, {2, 20.0}};
    b.presetPans = {{1, 10.0}, {2, 21.0}};
    EXPECT_NE(a, b);
    // Only one value under an existing key differed, so equality has to compare the map's values
    // as well as its keys.
    b.presetPans[2] = 20.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(CameraInfo::placeholder().presetTimeRange, (ClosedRange<double>{2, 99}));
}

TEST(Values, HostTimeNeverDecreases) {
    double last = hostTime();
    for (int i = 0; i < 1000; ++i) {
        double now = hostTime();
        // Equal readings are allowed, since two calls may fall within one clock tick.
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Rect, EdgesAreThoseOfTheStandardisedRectangle) {
    // Negative sizes extend left and up from the origin, so this spans x 0.2 to 0.6 and y 0.6 to
    // 0.8.
    Rect r{0.6, 0.8, -0.4, -0.2};
    EXPECT_NEAR(r.minX(), 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(r.maxX(), 0.6);
    EXPECT_DOUBLE_EQ(r.midX(), 0.4);
    EXPECT_DOUBLE_EQ(r.minY(), 0.6);
    EXPECT_DOUBLE_EQ(r.maxY(), 0.8);
    Rect s = r.standardized();
    EXPECT_NEAR(s.x, 0.2, 1e-12);
    EXPECT_NEAR(s.y, 0.6, 1e-12);
    EXPECT_GT(s.width, 0);
    EXPECT_GT(s.height, 0);
}

TEST(Rect, ContainsIsHalfOpenAndInsetCanVanish) {
    Rect r{0, 0, 1, 1};
    EXPECT_TRUE(r.contains({0, 0}));
    EXPECT_FALSE(r.contains({1, 0.5}));
    EXPECT_FALSE(r.contains({0.5, 1}));
    // With the far edges excluded, an empty rectangle does not even contain its own origin.
    EXPECT_FALSE((Rect{0.5, 0.5, 0, 0}).contains({0.5, 0.5}));
    EXPECT_EQ(r.insetBy(0.1, 0.2), (Rect{0.1, 0.2, 0.8, 0.6}));
    // The inset applies to both sides: 1 - 2 * 0.6 is below zero, which gives the null rectangle,
    // while -0.5 widens 1 to 2.
    EXPECT_TRUE(r.insetBy(0.6, 0).isNull());
    EXPECT_EQ(r.insetBy(-0.5, 0), (Rect{-0.5, 0, 2, 1}));
}

TEST(UUID, ParsesEitherCaseAndFormatsUpperCase) {
    auto u = UUID::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->string(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(UUID::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), u);
    for (const char* bad : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b810x9dad-11d1-80b4-00c04fd430c8",
                            "gba7b810-9dad-11d1-80b4-00c04fd430c8"})
        EXPECT_FALSE(UUID::parse(bad)) << bad;
    auto a = UUID::random(), b = UUID::random();
    EXPECT_NE(a, b);
    EXPECT_EQ(UUID::parse(a.string()), a);
    // Index 14 is the first digit of the third group, where a random UUID carries its version, 4.
    EXPECT_EQ(a.string()[14], '4');
}
