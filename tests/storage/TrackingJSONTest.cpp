#include "tracking/TrackingSettings.h"
#include "storage/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;

namespace {
TrackingSettings read(const char* text) {
    return trackingSettingsFromJson(nlohmann::json::parse(text));
}
} // namespace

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

TEST(TrackingSettings, MissingOrNullKeysTakeTheDefaults) {
    TrackingSettings expected;
    expected.resumeWhenLostAfter.reset();
    EXPECT_EQ(read("{}"), expected);
    EXPECT_EQ(read(R"({"pan": null, "tiltEnabled": null, "framingX": null, "resumeWhenLostAfter": null,
                      "lostPreset": null, "formatVersion": null})"),
              expected);
}

TEST(TrackingSettings, WritingAndReadingKeepsEveryField) {
    EXPECT_EQ(trackingSettingsFromJson(toJson(TrackingSettings{})), TrackingSettings{});

    TrackingSettings s;
    s.pan = {12, 0.1, 2, 0.02};
    s.tilt = {3, 0.9, 0.5, 0.1};
    s.tiltEnabled = false;
    s.framingX = 0.3;
    s.framingY = 0.2;
    s.anticipation = 0.9;
    s.deadZoneEnabled = false;
    s.smartDeadZone = false;
    s.deadZoneSettleTime = 2.5;
    s.deadZoneGrowTime = 6;
    s.autoSelect = false;
    s.resumeWhenLostAfter = 7.5;
    s.detectionSmoothing = 0.7;
    s.pursueWhenLost = true;
    s.lostPreset = 3;
    s.lostPresetDelay = 1.5;
    s.lostPresetMoveTime = 9;
    s.zoomEnabled = true;
    s.glideIntoPresets = false;
    nlohmann::json j = toJson(s);
    EXPECT_EQ(j["lostPreset"], 3);
    EXPECT_TRUE(j["lostPreset"].is_number_integer());
    EXPECT_TRUE(j["formatVersion"].is_number_integer());
    EXPECT_EQ(trackingSettingsFromJson(j), s);
}

TEST(TrackingSettings, AbsentOptionalsAreLeftOutNotWrittenAsNull) {
    TrackingSettings s;
    s.resumeWhenLostAfter.reset();
    nlohmann::json j = toJson(s);
    EXPECT_FALSE(j.contains("resumeWhenLostAfter"));
    EXPECT_FALSE(j.contains("lostPreset"));
    EXPECT_EQ(j.size(), 19u);
    EXPECT_EQ(toJson(TrackingSettings{}).size(), 20u);
}

TEST(TrackingSettings, VideoDelayIsNeverRead) {
    TrackingSettings s = read(R"({"videoDelay": 0.4})");
    EXPECT_EQ(s.videoDelay, 0.15);
    EXPECT_EQ(toJson(s)["videoDelay"], 0.15);
    EXPECT_EQ(read(R"({"videoDelay": "slow"})").videoDelay, 0.15);
}

TEST(TrackingSettings, OlderFilesHaveTheirSmoothingConverted) {
    struct Case {
        const char* json;
        double smoothing;
    };
    for (Case c :
         {Case{R"({"formatVersion": 2, "detectionSmoothing": 0.7})", 0.7},
          Case{R"({"detectionSmoothing": 0.7})", 0.2},
          Case{R"({"formatVersion": 1, "detectionSmoothing": 0.3})", 0}, Case{R"({"formatVersion": 1})", 0},
          Case{R"({"formatVersion": 0, "detectionSmoothing": null})", 0},
          Case{R"({"formatVersion": 7, "detectionSmoothing": 0.7})", 0.7}}) {
        TrackingSettings s = read(c.json);
        EXPECT_NEAR(s.detectionSmoothing, c.smoothing, 1e-12) << c.json;
        EXPECT_EQ(s.formatVersion, 2) << c.json;
    }
}

TEST(TrackingSettings, AValueOfTheWrongKindFailsTheWholeRead) {
    for (const char* bad : {
             R"({"pan": {"maxSpeed": 5}})",
             R"({"tilt": {"maxSpeed": 4, "inertia": 0.6, "responsiveness": 1, "deadZone": "x"}})",
             R"({"pan": 3})",
             R"({"framingX": "0.5"})",
             R"({"framingX": true})",
             R"({"tiltEnabled": 1})",
             R"({"autoSelect": "yes"})",
             R"({"formatVersion": 2.5})",
             R"({"formatVersion": "2"})",
             R"({"formatVersion": true})",
             R"({"formatVersion": 4294967296})",
             R"({"lostPreset": 1.5})",
             R"({"lostPreset": true})",
             R"({"lostPreset": -3000000000})",
             R"({"resumeWhenLostAfter": false})",
             R"({"detectionSmoothing": [0.5]})",
             R"([])",
             R"("settings")",
         })
        EXPECT_THROW(read(bad), JSONError) << bad;
    EXPECT_EQ(read(R"({"lostPreset": 4.0})").lostPreset, 4);
}
