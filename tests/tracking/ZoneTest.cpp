/*
 * Checks how a zone orders its edges and decides whether a subject lies inside. The containment
 * table uses one fixed zone and places points and ranges on, within and just beyond its edges.
 */
#include "tracking/Zone.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {
using Range = ClosedRange<double>;

Zone stageLeft() {
    return Zone(*UUID::parse("6F1C2A34-0B5D-4E8F-9A21-3C4D5E6F7A8B"), "Stage left", true, -5, 10, -2, 2, 2.5,
                3, 4, false);
}
} // namespace

TEST(Zone, InitOrdersEachPairOfEdgesButAssignmentDoesNot) {
    Zone z(UUID::random(), "Podium", true, 10, -5, 4, -1, 2, 3, 4, true);
    EXPECT_EQ(z.panMin, -5);
    EXPECT_EQ(z.panMax, 10);
    EXPECT_EQ(z.tiltMin, -1);
    EXPECT_EQ(z.tiltMax, 4);
    // Direct assignment can leave panMin above panMax, so code that edits the edges has to keep
    // them in order itself.
    z.panMin = 20;
    EXPECT_EQ(z.panMin, 20);
    EXPECT_EQ(z.panMax, 10);
}

TEST(Zone, ContainsNeedsTheWholeExtentInsideEdgesIncluded) {
    const Zone z = stageLeft(); // pan -5...10, tilt -2...2
    struct Case {
        Angle2D point;
        // An absent range means the point alone is tested on that axis; a given range must fit
        // entirely, even when the point itself is inside.
        std::optional<Range> pan, tilt;
        bool inside;
    } cases[] = {
        {{3, 1}, std::nullopt, std::nullopt, true},
        {{3, 1}, Range{2, 11}, std::nullopt, false}, // the box reaches past the right edge
        {{3, 1}, Range{-5, 10}, std::nullopt, true}, // exactly the zone
        {{3, 1}, Range{-5.5, 4}, std::nullopt, false},
        {{3, 1}, std::nullopt, Range{-2, 2}, true},
        {{3, 1}, std::nullopt, Range{0, 2.01}, false},
        {{10, -2}, std::nullopt, std::nullopt, true},
        {{10.01, 0}, std::nullopt, std::nullopt, false},
        {{0, -2.5}, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(z.contains(c.point, c.pan, c.tilt), c.inside)
            << c.point.pan << "," << c.point.tilt << " pan range " << c.pan.has_value();
    Zone disabled = z;
    disabled.enabled = false;
    // Containment is purely geometric and ignores the enabled flag, so callers have to skip
    // disabled zones themselves.
    EXPECT_TRUE(disabled.contains({3, 1}));
}
