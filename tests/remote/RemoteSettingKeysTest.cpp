/*
 * Sets one zone field from a key and a text value and compares the whole zone with a copy changed
 * by hand, not just the field named. A refused key or value must raise a 400 error with the exact
 * message and leave the zone as it was.
 */
#include "remote/RemoteSettingKeys.h"

#include "remote/APIError.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velmora {
namespace {

TEST(RemoteSettingKeysTest, ZoneKeysClampAndRefuseOthers) {
    // Dwell 2, preset 4 and move time 5 differ from what their cases expect, so a key that changes
    // nothing fails.
    const Zone original(UUID::random(), "Podium", true, -10, 10, -5, 5, 2, 4, 5, false);
    struct Case {
        std::string key, value;
        std::function<void(Zone&)> expectedChange;
    };
    // A fraction is cut, not rounded: preset 2.7 gives 2. Numbers out of range move to the nearest
    // limit, so 5000 becomes 3600.
    const std::vector<Case> cases = {
        {"dwell", "-1", [](Zone& z) { z.dwellTime = 0; }},
        {"dwell", "7.5", [](Zone& z) { z.dwellTime = 7.5; }},
        {"dwell", "5000", [](Zone& z) { z.dwellTime = 3600; }},
        {"moveTime", "1", [](Zone& z) { z.moveTime = 2; }},
        {"moveTime", "120", [](Zone& z) { z.moveTime = 99; }},
        {"preset", "0", [](Zone& z) { z.preset = 1; }},
        {"preset", "2.7", [](Zone& z) { z.preset = 2; }},
        {"preset", "1e9", [](Zone& z) { z.preset = 100; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        Zone zone = original, expected = original;
        c.expectedChange(expected);
        apply(zone, c.key, c.value);
        EXPECT_EQ(zone, expected);
    }
    // Keys match by case, and an infinity is refused rather than clamped to preset 1.
    const std::vector<std::tuple<std::string, std::string, std::string>> failures = {
        {"name", "x", "Unknown zone setting \"name\". Known: dwell, moveTime, preset."},
        {"Dwell", "5", "Unknown zone setting \"Dwell\". Known: dwell, moveTime, preset."},
        {"dwell", "soon", "dwell needs a number, got \"soon\"."},
        {"preset", "-inf", "preset needs a number, got \"-inf\"."},
    };
    for (const auto& [key, value, message] : failures) {
        Zone zone = original;
        try {
            apply(zone, key, value);
            ADD_FAILURE() << key << " accepted";
        } catch (const APIError& error) {
            EXPECT_EQ(error, APIError(400, message));
        }
        EXPECT_EQ(zone, original);
    }
}

} // namespace
} // namespace velmora
