#pragma once

#include "tracking/Angle2D.h"
#include "tracking/Zone.h"

#include <gtest/gtest.h>

namespace velmora::test {

// The second zone of a camera, drawn by a drag from the direction `from` (lower right) to `to`
// (upper left): named and switched on as a new zone is, spanning the drag, with a new zone's timing.
inline void expectDrawnSecondZone(const Zone& added, Angle2D from, Angle2D to) {
    EXPECT_EQ(added.name, "Zone 2");
    EXPECT_TRUE(added.enabled);
    EXPECT_NEAR(added.panMin, to.pan, 1e-9);
    EXPECT_NEAR(added.panMax, from.pan, 1e-9);
    EXPECT_NEAR(added.tiltMin, from.tilt, 1e-9);
    EXPECT_NEAR(added.tiltMax, to.tilt, 1e-9);
    EXPECT_EQ(added.dwellTime, 2);
    EXPECT_EQ(added.preset, 3);
    EXPECT_EQ(added.moveTime, 4);
    EXPECT_FALSE(added.restoreZoom);
}

} // namespace velmora::test
