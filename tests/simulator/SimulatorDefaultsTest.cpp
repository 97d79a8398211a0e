/*
 * Pins the zone that simulatorDefaultZone returns: two calls differ in id and agree in the rest,
 * and the first is checked against the expected limits, times and preset.
 */
#include "simulator/SimulatorDefaults.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(SimulatorDefaultsTest, PodiumZoneGetsANewIdentifierEachTime) {
    Zone first = simulatorDefaultZone();
    Zone second = simulatorDefaultZone();
    EXPECT_NE(first.id, second.id);
    // Levels the ids, so the comparison judges the other fields.
    second.id = first.id;
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.name, "Podium");
    EXPECT_TRUE(first.enabled);
    EXPECT_EQ(first.panMin, -4);
    EXPECT_EQ(first.panMax, 4);
    EXPECT_EQ(first.tiltMin, -90);
    EXPECT_EQ(first.tiltMax, 90);
    EXPECT_EQ(first.dwellTime, 2);
    EXPECT_EQ(first.preset, 1);
    EXPECT_EQ(first.moveTime, 4);
    EXPECT_TRUE(first.restoreZoom);
}

} // namespace
} // namespace velmora
