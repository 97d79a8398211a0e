#include "tracking/Zone.h"
#include "storage/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
    z.panMin = 20;
    EXPECT_EQ(z.panMin, 20);
    EXPECT_EQ(z.panMax, 10);
}

TEST(Zone, ContainsNeedsTheWholeExtentInsideEdgesIncluded) {
    const Zone z = stageLeft(); // pan -5...10, tilt -2...2
    struct Case {
        Angle2D point;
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
    EXPECT_TRUE(disabled.contains({3, 1}));
}

TEST(Zone, JsonRoundTripAndStoredEdgesKeptAsRead) {
    const Zone z = stageLeft();
    const nlohmann::json j = toJson(z);
    EXPECT_EQ(j.size(), 11u);
    EXPECT_EQ(j["id"], "6F1C2A34-0B5D-4E8F-9A21-3C4D5E6F7A8B");
    EXPECT_TRUE(j["preset"].is_number_integer());
    EXPECT_EQ(zoneFromJson(j), z);

    nlohmann::json reversed = j;
    reversed["panMin"] = 12;
    reversed["id"] = "6f1c2a34-0b5d-4e8f-9a21-3c4d5e6f7a8b";
    const Zone read = zoneFromJson(reversed);
    EXPECT_EQ(read.panMin, 12);
    EXPECT_EQ(read.panMax, 10);
    EXPECT_EQ(read.id, z.id);
}

TEST(Zone, JsonReadFailsOnAnyMissingNullOrWrongKindValue) {
    const nlohmann::json good = toJson(stageLeft());
    for (const auto& [key, value] : good.items()) {
        nlohmann::json missing = good;
        missing.erase(key);
        EXPECT_THROW(zoneFromJson(missing), JSONError) << "without " << key;
        nlohmann::json null = good;
        null[key] = nullptr;
        EXPECT_THROW(zoneFromJson(null), JSONError) << key << " null";
    }
    const std::pair<const char*, nlohmann::json> wrong[] = {
        {"id", "not-a-uuid"}, {"id", 7},          {"name", 3},     {"enabled", 1},
        {"panMin", "1"},      {"tiltMax", true},  {"preset", 2.5}, {"preset", 5000000000LL},
        {"moveTime", "4"},    {"restoreZoom", 0},
    };
    for (const auto& [key, value] : wrong) {
        nlohmann::json bad = good;
        bad[key] = value;
        EXPECT_THROW(zoneFromJson(bad), JSONError) << key << " = " << value.dump();
    }
    EXPECT_THROW(zoneFromJson(nlohmann::json::array()), JSONError);
}
