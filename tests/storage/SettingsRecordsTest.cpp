/*
 * Checks the records of the settings file as they pass between C++ values, JSON values and text.
 * The tests start from one sample camera or from a file built around it, change one thing, and
 * compare the result with the expected record, exception or message. Reading is strict about
 * required keys and kinds of value, but lets unknown keys pass and takes null for an absent
 * optional. The other tests cover the kind table, the key that links a camera to its presets, and
 * the natural sort order.
 */
#include "storage/AppConfig.h"
#include "storage/CameraConfig.h"
#include "storage/CameraKind.h"
#include "storage/Json.h"
#include "storage/UnicodeText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>

using namespace velmora;
using Json = nlohmann::json;

namespace {

// Later tests rely on details here: the id is given in lower case, the password is unset, and
// there are two zones, so that edits can reach zones[1].
CameraConfig sampleCamera() {
    CameraConfig camera;
    camera.id = *UUID::parse("6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b");
    camera.name = "Stage left";
    camera.kind = CameraConfig::Kind::canon;
    camera.host = "192.168.1.20";
    camera.username = "operator";
    camera.videoStream = 2;
    camera.settings.pan.maxSpeed = 11;
    camera.settings.lostPreset = 4;
    camera.zones = {Zone(*UUID::parse("00000000-0000-4000-8000-000000000001"), "Lectern", true, -10, 5, -3, 4,
                         2.5, 3, 4, false),
                    Zone(*UUID::parse("00000000-0000-4000-8000-000000000002"), "Screen", false, 20, 30, 0, 6,
                         1, 7, 2, true)};
    return camera;
}

// The remaining members keep their defaults, which are written too; erasing a key such as apiToken
// therefore really removes something.
Json sampleFile() {
    AppConfig config;
    config.cameras = {sampleCamera()};
    return toJson(config);
}

} // namespace

// An absent password and an empty one are different states: the first writes no key, the second
// writes an empty string, and both must come back as they were. The third case carries a two-byte
// UTF-8 character through the text form.
TEST(CameraConfig, JsonRoundTripKeepsPasswordPresence) {
    struct Case {
        std::optional<std::string> password;
        bool keyWritten;
    };
    for (const auto& c : {Case{std::nullopt, false}, Case{"", true}, Case{"s3cr\xC3\xABt", true}}) {
        auto camera = sampleCamera();
        camera.password = c.password;
        Json written = toJson(camera);
        EXPECT_EQ(written.contains("password"), c.keyWritten);
        // Identifiers are written in upper case even when they were parsed from lower case.
        EXPECT_EQ(written["id"], "6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B");
        EXPECT_EQ(written["kind"], "canon");
        EXPECT_EQ(cameraConfigFromJson(velmora::json::parse(velmora::json::dumpPretty(written))), camera);
    }
}

TEST(CameraConfig, EqualityCoversPasswordAndZoneOrder) {
    auto a = sampleCamera(), b = sampleCamera();
    EXPECT_EQ(a, b);
    // An empty password is not equal to an unset one.
    b.password = "";
    EXPECT_NE(a, b);
    // Copying again clears the password difference, so that zone order alone decides the next
    // comparison.
    b = a;
    std::swap(b.zones[0], b.zones[1]);
    EXPECT_NE(a, b);
}

TEST(CameraConfig, KindAcceptsOnlyTheExactRawValues) {
    EXPECT_EQ(cameraKindFromRawValue("canon"), CameraConfig::Kind::canon);
    EXPECT_EQ(cameraKindFromRawValue("simulator"), CameraConfig::Kind::simulator);
    // No case folding and no trimming takes place, so a misspelt kind is reported rather than
    // taken for a known one.
    for (const char* raw : {"Canon", "SIMULATOR", "", "ptz", " canon"})
        EXPECT_EQ(cameraKindFromRawValue(raw), std::nullopt) << raw;
}

// A kind added to the enumeration but not to the table would be stored under another kind's word.
TEST(CameraKind, EveryKindHasOneEntryWithItsOwnRawValue) {
    std::set<std::string_view> rawValues;
    for (const CameraKind& entry : CameraKind::all()) {
        // Comparing addresses shows that both lookups lead back to this very entry. If two entries
        // shared a kind or a raw value, the lookup could return just one of them and the check
        // would fail for the other.
        EXPECT_EQ(&CameraKind::of(entry.kind), &entry) << entry.rawValue;
        EXPECT_EQ(CameraKind::named(entry.rawValue), &entry) << entry.rawValue;
        EXPECT_EQ(rawValue(entry.kind), entry.rawValue);
        rawValues.insert(entry.rawValue);
    }
    EXPECT_EQ(rawValues.size(), CameraKind::all().size());
}

TEST(CameraConfig, PresetKey) {
    struct Case {
        CameraConfig::Kind kind;
        std::string host;
        std::string key;
    };
    const Case cases[] = {
        {CameraConfig::Kind::simulator, "192.168.1.20", "simulator"},
        {CameraConfig::Kind::canon, " Cam-1.Local\t", "cam-1.local"},
        // Only spaces and tabs are trimmed: a line break stays in the key.
        {CameraConfig::Kind::canon, "cam-1.local\n", "cam-1.local\n"},
        {CameraConfig::Kind::canon, "\xC2\xA0\xE3\x80\x80Studio\xE2\x80\x83",
         "studio"}, // NBSP, ideographic, em space
        {CameraConfig::Kind::canon, "\xC3\x84RA.\xCE\xA3\xCE\xA3", "\xC3\xA4ra.\xCF\x83\xCF\x83"}, // ÄRA.ΣΣ
        {CameraConfig::Kind::canon, "\xC4\xB0STANBUL",
         "i\xCC\x87stanbul"}, // dotted capital I, not Turkish rules
    };
    for (const auto& c : cases) {
        CameraConfig camera;
        camera.kind = c.kind;
        camera.host = c.host;
        EXPECT_EQ(camera.presetKey(), c.key) << c.host;
    }
}

TEST(AppConfig, DefaultsAndRoundTrip) {
    AppConfig defaults;
    EXPECT_TRUE(defaults.cameras.empty());
    EXPECT_FALSE(defaults.apiEnabled);
    EXPECT_EQ(defaults.apiPort, 8765);
    EXPECT_EQ(defaults.apiToken, "");
    EXPECT_EQ(defaults.presetsFolder, std::nullopt);

    AppConfig config;
    // Both cameras have the same id, and reading does not reject the repetition.
    config.cameras = {sampleCamera(), sampleCamera()};
    config.cameras[1].kind = CameraConfig::Kind::simulator;
    config.apiEnabled = true;
    config.apiPort = 9000;
    config.apiToken = "t0k3n";
    // An unset folder is left out of the file, not written as null.
    EXPECT_FALSE(toJson(config).contains("presetsFolder"));
    EXPECT_EQ(appConfigFromJson(toJson(config)), config);
    config.presetsFolder = "/home/me/Presets";
    EXPECT_EQ(appConfigFromJson(velmora::json::parse(velmora::json::dumpPretty(toJson(config)))), config);
}

TEST(AppConfig, ReadingIsStrictAboutEveryRequiredKey) {
    using Edit = std::function<void(Json&)>;
    // Each edit spoils one thing, and a single fault anywhere, even in a nested zone, makes the
    // whole read fail; no partial configuration is returned.
    const std::pair<const char*, Edit> failing[] = {
        {"no apiToken", [](Json& j) { j.erase("apiToken"); }},
        {"no apiEnabled", [](Json& j) { j.erase("apiEnabled"); }},
        {"no apiPort", [](Json& j) { j.erase("apiPort"); }},
        {"no cameras", [](Json& j) { j.erase("cameras"); }},
        {"null apiToken", [](Json& j) { j["apiToken"] = nullptr; }},
        {"apiEnabled as number", [](Json& j) { j["apiEnabled"] = 1; }},
        {"apiPort fractional", [](Json& j) { j["apiPort"] = 8765.5; }},
        {"apiPort as text", [](Json& j) { j["apiPort"] = "8765"; }},
        {"presetsFolder as number", [](Json& j) { j["presetsFolder"] = 3; }},
        {"cameras not an array", [](Json& j) { j["cameras"] = Json::object(); }},
        {"kind capitalised", [](Json& j) { j["cameras"][0]["kind"] = "Canon"; }},
        {"kind unknown", [](Json& j) { j["cameras"][0]["kind"] = "ptz"; }},
        {"camera without id", [](Json& j) { j["cameras"][0].erase("id"); }},
        {"id not a UUID", [](Json& j) { j["cameras"][0]["id"] = "camera-1"; }},
        {"camera without username", [](Json& j) { j["cameras"][0].erase("username"); }},
        {"videoStream fractional", [](Json& j) { j["cameras"][0]["videoStream"] = 1.5; }},
        {"camera without settings", [](Json& j) { j["cameras"][0].erase("settings"); }},
        {"settings not an object", [](Json& j) { j["cameras"][0]["settings"] = Json::array(); }},
        {"camera without zones", [](Json& j) { j["cameras"][0].erase("zones"); }},
        {"zone without restoreZoom", [](Json& j) { j["cameras"][0]["zones"][1].erase("restoreZoom"); }},
        {"password as number", [](Json& j) { j["cameras"][0]["password"] = 1234; }},
        {"not an object", [](Json& j) { j = Json::array(); }},
    };
    for (const auto& [what, edit] : failing) {
        // A fresh file for each case keeps one edit from affecting the next.
        Json file = sampleFile();
        edit(file);
        EXPECT_THROW(appConfigFromJson(file), JSONError) << what;
    }

    // These edits must leave the result equal to the unedited record: unknown keys are dropped,
    // null means absent, the id ignores case, and 2.0 counts as the integer 2 although 1.5 is
    // refused above.
    const std::pair<const char*, Edit> accepted[] = {
        {"unknown keys", [](Json& j) { j["theme"] = "dark", j["cameras"][0]["colour"] = 3; }},
        {"null presetsFolder", [](Json& j) { j["presetsFolder"] = nullptr; }},
        {"null password", [](Json& j) { j["cameras"][0]["password"] = nullptr; }},
        {"lower-case id", [](Json& j) { j["cameras"][0]["id"] = "6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b"; }},
        {"whole number written as 2.0", [](Json& j) { j["cameras"][0]["videoStream"] = 2.0; }},
    };
    for (const auto& [what, edit] : accepted) {
        Json file = sampleFile();
        edit(file);
        AppConfig expected;
        expected.cameras = {sampleCamera()};
        EXPECT_EQ(appConfigFromJson(file), expected) << what;
    }
}

// What a reader is told about a file that is no settings file: in plain words, which key is
// missing or of the wrong kind and where it lies, never the JSON library's own message.
TEST(AppConfig, ReadingErrorsSayWhatIsWrongAndWhere) {
    using Edit = std::function<void(Json&)>;
    // The message is built from the outside in: camera, then zone or settings group, then key.
    // Positions count from 1, so zones[1] is reported as "zone 2". A camera's name is added if it
    // can be read; the array pushed in the last case has none, so its number stands alone.
    const std::pair<Edit, std::string> edits[] = {
        {[](Json& j) { j.erase("apiPort"); }, "\u201CapiPort\u201D is missing"},
        {[](Json& j) { j["apiPort"] = "8765"; }, "\u201CapiPort\u201D is not an integer"},
        {[](Json& j) { j = Json::array(); }, "it holds no settings record (a JSON object)"},
        {[](Json& j) { j["cameras"][0]["kind"] = "ptz"; },
         "camera 1 \u201CStage left\u201D: \u201Ckind\u201D is not a known camera kind"},
        {[](Json& j) { j["cameras"][0]["zones"][1].erase("restoreZoom"); },
         "camera 1 \u201CStage left\u201D: zone 2: \u201CrestoreZoom\u201D is missing"},
        {[](Json& j) { j["cameras"][0]["settings"]["tilt"]["maxSpeed"] = "fast"; },
         "camera 1 \u201CStage left\u201D: tracking settings: tilt: \u201CmaxSpeed\u201D is not a number"},
        {[](Json& j) { j["cameras"].push_back(Json::array()); },
         "camera 2: \u201Ccamera\u201D is not an object"},
    };
    for (const auto& [edit, message] : edits) {
        Json file = sampleFile();
        edit(file);
        try {
            appConfigFromJson(file);
            ADD_FAILURE() << "read: " << message;
        } catch (const JSONError& error) {
            // Comparing with a std::string checks the text, not the pointer.
            EXPECT_EQ(error.what(), message);
        }
    }

    // Columns count from 1 and point to the character at which reading stopped. In the first text
    // the bracket is at column 14 and the stray comma at 15. In the third, "tr" could still begin
    // "true", so the error comes at the "a" in column 12, not at the start of the word. Blank text
    // has its own message without a position.
    const std::pair<std::string, std::string> texts[] = {
        {"{\n  \"cameras\": [,\n", "it is not JSON (the text goes wrong at line 2, column 15)"},
        {"Kamera \xC3\xBC", "it is not JSON (the text goes wrong at line 1, column 1)"},
        {"{\"a\": 1} trailing", "it is not JSON (the text goes wrong at line 1, column 12)"},
        {" \n", "it is empty, not JSON"},
        {"", "it is empty, not JSON"},
    };
    for (const auto& [text, message] : texts) {
        try {
            velmora::json::parse(text);
            ADD_FAILURE() << "parsed: " << text;
        } catch (const JSONError& error) {
            EXPECT_EQ(error.what(), message) << text;
        }
    }
}

TEST(UnicodeText, NaturalOrder) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // The results must be exactly -1, 0 or 1. Digit runs compare by value, so leading zeros do not
    // count, and the number in "Cam 9b" decides before the letter is reached. The last pair is too
    // large for a 64-bit integer, so the comparison must not depend on converting to one. A result
    // of 0 does not mean identical text: "stage" and "Stage" tie.
    const Case cases[] = {
        {"Stage 2", "Stage 10", -1},
        {"apple", "Banana", -1},
        {"stage", "Stage", 0},
        {"Cam 9b", "Cam 10a", -1},
        {"x007", "x7", 0},
        {"Stage", "Stage 1", -1},
        {"99999999999999999999", "100000000000000000000", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::compareNatural(c.a, c.b), c.order) << c.a << " / " << c.b;
        // Swapping the arguments must flip the sign, or sorting with this comparison would be
        // unreliable.
        EXPECT_EQ(text::compareNatural(c.b, c.a), -c.order) << c.b << " / " << c.a;
    }
}
