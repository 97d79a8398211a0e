/*
 * Checks reading and writing of tracking settings, their per-axis dials, angles and zones.
 * Tracking settings are lenient about missing keys at the top level, because files from older
 * format versions must still load, while the smaller records need each of their keys. A value of
 * the wrong kind fails the read in both groups, except for videoDelay, which is ignored.
 */
#include "storage/TrackingJSON.h"
#include "storage/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;

namespace {
TrackingSettings read(const char* text) {
    return trackingSettingsFromJson(nlohmann::json::parse(text));
}

Zone stageLeft() {
    return Zone(*UUID::parse("6F1C2A34-0B5D-4E8F-9A21-3C4D5E6F7A8B"), "Stage left", true, -5, 10, -2, 2, 2.5,
                3, 4, false);
}

const AxisMotionSettings panDials{8, 0.5, 1.2, 0.04};
} // namespace

TEST(TrackingSettings, MissingOrNullKeysTakeTheDefaults) {
    TrackingSettings expected;
    // A new TrackingSettings has a value here, but a missing key reads as unset. Otherwise a
    // user's choice of no resume time, which is stored by leaving out the key, would turn back
    // into the default.
    expected.resumeWhenLostAfter.reset();
    EXPECT_EQ(read("{}"), expected);
    EXPECT_EQ(read(R"({"pan": null, "tiltEnabled": null, "framingX": null, "resumeWhenLostAfter": null,
                      "lostPreset": null, "formatVersion": null})"),
              expected);
}

TEST(TrackingSettings, WritingAndReadingKeepsEveryField) {
    EXPECT_EQ(trackingSettingsFromJson(toJson(TrackingSettings{})), TrackingSettings{});

    // Values are chosen for the fields one by one so that a member forgotten by the writer or the
    // reader shows up in the final comparison.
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
    // Whole numbers must be stored as integers, not as 3.0.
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
    // With both optionals unset 19 keys remain; the defaults below add resumeWhenLostAfter and
    // make 20.
    EXPECT_EQ(j.size(), 19u);
    EXPECT_EQ(toJson(TrackingSettings{}).size(), 20u);
}

// The key is written, but reading keeps 0.15 whatever the file holds, even text.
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
    // A missing version counts as older than 2. For such files 0.7 becomes 0.2, while 0.3 and a
    // missing value give 0. From version 2 on, the number is kept, even for the unknown version 7.
    // The result reports version 2 in each case, so writing it again does not convert twice.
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
    // An axis record must be complete once present; defaults replace it only as a whole. Integers
    // must fit 32 bits: 4294967296 is 2 to the power 32 and would wrap to 0. The JSON library's
    // own conversion to int would accept true as 1 and cut 1.5 to 1, so these cases need checks of
    // their own.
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
    // A number with a zero fraction does count as an integer.
    EXPECT_EQ(read(R"({"lostPreset": 4.0})").lostPreset, 4);
}

TEST(Values, Angle2DJsonNeedsBothKeys) {
    EXPECT_THROW(angle2DFromJson(nlohmann::json::parse(R"({"pan": 3})")), JSONError);
    EXPECT_THROW(angle2DFromJson(nlohmann::json::parse(R"({"pan": 3, "tilt": true})")), JSONError);
    EXPECT_EQ(angle2DFromJson(nlohmann::json::parse(R"({"pan": 3, "tilt": -1.5})")), (Angle2D{3, -1.5}));
    EXPECT_EQ(angle2DFromJson(toJson(Angle2D{1.25, -7})), (Angle2D{1.25, -7}));
}

TEST(AxisMotionSettings, JsonNeedsAllFourNumbers) {
    EXPECT_EQ(axisMotionSettingsFromJson(toJson(panDials)), panDials);
    EXPECT_EQ(
        toJson(panDials),
        nlohmann::json::parse(R"({"maxSpeed": 8, "inertia": 0.5, "responsiveness": 1.2, "deadZone": 0.04})"));
    // Null is no substitute for a number here, and the values must be named, not listed in an
    // array.
    for (const char* bad : {R"({"maxSpeed": 8, "inertia": 0.5, "responsiveness": 1.2})",
                            R"({"maxSpeed": 8, "inertia": 0.5, "responsiveness": 1.2, "deadZone": null})",
                            R"({"maxSpeed": true, "inertia": 0.5, "responsiveness": 1.2, "deadZone": 0.04})",
                            R"({"maxSpeed": "8", "inertia": 0.5, "responsiveness": 1.2, "deadZone": 0.04})",
                            R"([8, 0.5, 1.2, 0.04])"})
        EXPECT_THROW(axisMotionSettingsFromJson(nlohmann::json::parse(bad)), JSONError) << bad;
}

TEST(Zone, JsonRoundTripAndStoredEdgesKeptAsRead) {
    const Zone z = stageLeft();
    const nlohmann::json j = toJson(z);
    EXPECT_EQ(j.size(), 11u);
    EXPECT_EQ(j["id"], "6F1C2A34-0B5D-4E8F-9A21-3C4D5E6F7A8B");
    EXPECT_TRUE(j["preset"].is_number_integer());
    EXPECT_EQ(zoneFromJson(j), z);

    // With panMin at 12 and panMax at 10 the edges are reversed; reading neither swaps nor rejects
    // them. The lower-case id must still give an equal UUID.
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
    // The keys come from the written zone, so a member added to the writer is tested here without
    // further changes. Edits go to copies, which leaves the object being iterated untouched.
    for (const auto& [key, value] : good.items()) {
        nlohmann::json missing = good;
        missing.erase(key);
        EXPECT_THROW(zoneFromJson(missing), JSONError) << "without " << key;
        nlohmann::json null = good;
        null[key] = nullptr;
        EXPECT_THROW(zoneFromJson(null), JSONError) << key << " null";
    }
    // Booleans and numbers do not stand in for each other in either direction, and 5000000000 is
    // beyond the range of a 32-bit preset number.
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
