/*
 * Checks how text keys and values, as remote requests carry them, change a TrackingSettings
 * through apply(). Two tests walk tables and compare whole settings objects, so a key that also
 * touched a neighbouring field would show up. The test between them applies several keys to one
 * object, where earlier calls decide what later ones start from. Rejected input must raise an
 * APIError with status 400 and leave the settings as they were.
 */
#include "remote/TrackingSettingKeys.h"

#include "model/Dial.h"
#include "remote/APIError.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

namespace velmora {
namespace {

// Must match the error text exactly: 23 names in alphabetical order, joined by a comma and a
// space. A key added to or renamed in the remote interface has to be changed here as well.
const std::string knownKeys =
    "anticipation, autoSelect, detectionSmoothing, framingX, framingY, glideIntoPresets, holdBox, "
    "holdBoxHeight, holdBoxWidth, lostPreset, lostPresetDelay, panDeadZone, panInertia, panMaxSpeed, "
    "panResponsiveness, pursueWhenLost, smartHoldBox, tiltDeadZone, tiltFreeze, tiltInertia, tiltMaxSpeed, "
    "tiltResponsiveness, zoomFreeze";

// The expected result is written as an edit of default settings, so a row states only the field
// that differs.
struct KeyCase {
    std::string key, value;
    std::function<void(TrackingSettings&)> expectedChange;
};

TEST(TrackingSettingKeys, EachKeyChangesItsFieldClampedIntoItsRange) {
    using S = TrackingSettings;
    // Some rows need arithmetic. holdBoxWidth is the full width and the dead zone half of it: 0.5
    // gives 0.25, while 2 gives 1 and is clamped to 0.4. The freeze keys are inverted, so
    // tiltFreeze "on" clears tiltEnabled. Toggle rows rest on the defaults: zoomEnabled starts
    // false, so toggling zoomFreeze sets it.
    const std::vector<KeyCase> cases = {
        {"panMaxSpeed", "250", [](S& s) { s.pan.maxSpeed = 100; }},
        {"panMaxSpeed", "0", [](S& s) { s.pan.maxSpeed = 0.1; }},
        {"panMaxSpeed", "-3", [](S& s) { s.pan.maxSpeed = 0.1; }},
        {"panMaxSpeed", "+12.5", [](S& s) { s.pan.maxSpeed = 12.5; }},
        {"tiltMaxSpeed", "1e1", [](S& s) { s.tilt.maxSpeed = 10; }},
        {"panInertia", "0.2", [](S& s) { s.pan.inertia = 0.2; }},
        {"tiltInertia", "2", [](S& s) { s.tilt.inertia = 1; }},
        {"panResponsiveness", "0", [](S& s) { s.pan.responsiveness = 0.1; }},
        {"tiltResponsiveness", "9", [](S& s) { s.tilt.responsiveness = 5; }},
        {"panDeadZone", "0.5", [](S& s) { s.pan.deadZone = 0.4; }},
        {"tiltDeadZone", "0.1", [](S& s) { s.tilt.deadZone = 0.1; }},
        {"holdBoxWidth", "0.5", [](S& s) { s.pan.deadZone = 0.25; }},
        {"holdBoxWidth", "2", [](S& s) { s.pan.deadZone = 0.4; }},
        {"holdBoxHeight", "0.3", [](S& s) { s.tilt.deadZone = 0.15; }},
        {"framingX", "0.25", [](S& s) { s.framingX = 0.25; }},
        {"framingY", "-1", [](S& s) { s.framingY = 0; }},
        {"anticipation", "0.9", [](S& s) { s.anticipation = 0.9; }},
        {"detectionSmoothing", "1.5", [](S& s) { s.detectionSmoothing = 1; }},
        {"lostPresetDelay", "90", [](S& s) { s.lostPresetDelay = 60; }},
        {"lostPreset", "3.9", [](S& s) { s.lostPreset = 3; }},
        {"lostPreset", "150", [](S& s) { s.lostPreset = 100; }},
        {"lostPreset", "-4", [](S& s) { s.lostPreset = std::nullopt; }},
        {"holdBox", "off", [](S& s) { s.deadZoneEnabled = false; }},
        {"smartHoldBox", "toggle", [](S& s) { s.smartDeadZone = false; }},
        {"autoSelect", "0", [](S& s) { s.autoSelect = false; }},
        {"glideIntoPresets", "no", [](S& s) { s.glideIntoPresets = false; }},
        {"pursueWhenLost", "TRUE", [](S& s) { s.pursueWhenLost = true; }},
        {"tiltFreeze", "on", [](S& s) { s.tiltEnabled = false; }},
        {"tiltFreeze", "YES", [](S& s) { s.tiltEnabled = false; }},
        {"tiltFreeze", "off", [](S&) {}},
        {"zoomFreeze", "off", [](S& s) { s.zoomEnabled = true; }},
        {"zoomFreeze", "toggle", [](S& s) { s.zoomEnabled = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        TrackingSettings settings, expected;
        c.expectedChange(expected);
        apply(settings, c.key, c.value);
        EXPECT_EQ(settings, expected);
    }
    // The table above has at least one row for each of these keys; a new key breaks this count
    // until a row is added too.
    EXPECT_EQ(remoteKeys().size(), 23u);
}

TEST(TrackingSettingKeys, LaterKeysAndTogglesActOnTheCurrentValue) {
    TrackingSettings settings;
    settings.lostPreset = 5;
    // Zero clears the preset instead of being clamped up to 1; starting from 5 makes the clearing
    // visible.
    apply(settings, "lostPreset", "0");
    EXPECT_EQ(settings.lostPreset, std::nullopt);

    // Both keys write pan.deadZone: the first leaves 0.25, the second replaces it with 0.1, so the
    // last one wins.
    apply(settings, "holdBoxWidth", "0.5");
    apply(settings, "panDeadZone", "0.1");
    EXPECT_EQ(settings.pan.deadZone, 0.1);

    apply(settings, "tiltFreeze", "toggle");
    EXPECT_FALSE(settings.tiltEnabled);
    apply(settings, "tiltFreeze", "toggle");
    EXPECT_TRUE(settings.tiltEnabled);
}

TEST(TrackingSettingKeys, FailuresNameKeyAndValueAndChangeNothing) {
    // Numbers are read strictly: a leading space, an empty string, inf, nan and the overflowing
    // 1e999 are all refused, though "+12.5" and "1e1" pass above. Keys are case-sensitive, unlike
    // the switch words, where "YES" and "TRUE" are accepted.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"panMaxSpeed", "fast", "panMaxSpeed needs a number, got \"fast\"."},
        {"panMaxSpeed", "", "panMaxSpeed needs a number, got \"\"."},
        {"framingX", " 0.5", "framingX needs a number, got \" 0.5\"."},
        {"anticipation", "inf", "anticipation needs a number, got \"inf\"."},
        {"lostPreset", "nan", "lostPreset needs a number, got \"nan\"."},
        {"lostPresetDelay", "1e999", "lostPresetDelay needs a number, got \"1e999\"."},
        {"tiltFreeze", "maybe", "tiltFreeze needs on, off or toggle, got \"maybe\"."},
        {"holdBox", "", "holdBox needs on, off or toggle, got \"\"."},
        {"PanMaxSpeed", "5", "Unknown setting \"PanMaxSpeed\". Known: " + knownKeys + "."},
        {"", "5", "Unknown setting \"\". Known: " + knownKeys + "."},
    };
    for (const auto& [key, value, message] : cases) {
        SCOPED_TRACE(key + "=" + value);
        TrackingSettings settings;
        try {
            apply(settings, key, value);
            // Reached only when apply() returns without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const APIError& error) {
            EXPECT_EQ(error, APIError(400, message));
        }
        EXPECT_EQ(settings, TrackingSettings());
    }
}

} // namespace
} // namespace velmora
