/*
 * Checks how presets turn into file names, JSON and folders, mostly by saving through a
 * PresetLibrary and then looking at the disk or at a new listing. Library tests work in a
 * TempFolder of their own, so no files pass from one to the next. Single-camera presets go under
 * "Tracking Presets", in a subfolder when they carry a camera host, and all-cameras presets go
 * under "All Cameras". Listing reads names and hosts from the file contents and sorts them in
 * natural order, which is why the order of the expected lists matters.
 */
#include "storage/PresetLibrary.h"
#include "storage/FileContents.h"
#include "storage/Json.h"
#include "storage/TempFolder.h"
#include "storage/TrackingJSON.h"
#include "support/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace velmora;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

using test::writePlain;

// The number completes the last group of the UUID, which has room for one more digit, so n must
// lie between 0 and 9. It also serves as the zone's camera preset number, so zones with different
// n differ in more than their id.
Zone zone(int n) {
    return Zone(*UUID::parse("00000000-0000-4000-8000-00000000000" + std::to_string(n)),
                "Zone " + std::to_string(n), true, -10, 10, -5, 5, 2, n, 3, false);
}

// Leaves the zones absent, which is a different state from an empty list; tests that need zones
// set them afterwards.
SettingsPreset preset(std::string name, std::optional<std::string> host = std::nullopt) {
    SettingsPreset p{std::move(name), TrackingSettings{}, std::nullopt, std::move(host)};
    p.settings.pan.maxSpeed = 12;
    return p;
}

// Takes a list of either preset type, since both have a name, and keeps its order so that sorting
// can be checked.
std::vector<std::string> names(const auto& presets) {
    std::vector<std::string> out;
    for (const auto& p : presets)
        out.push_back(p.name);
    return out;
}

// An unreadable file yields a marker text, so a comparison fails with a visible value where an
// empty optional would have to be handled.
std::string fileText(const fs::path& path) {
    return readFileContents(path).value_or("<unreadable>");
}

} // namespace

TEST(PresetLibrary, FileNames) {
    // Slash, backslash and colon each become a hyphen, so "A/B: C" gives "A-B- C". Trimming comes
    // first: " /x" loses its space and then becomes "-x". A name with nothing left falls back to
    // "Preset", and a leading dot gets that word in front so that the file is not hidden.
    const std::pair<std::string, std::string> cases[] = {
        {"Main stage", "Main stage.json"},
        {"A/B: C", "A-B- C.json"},
        {"a\\b", "a-b.json"},
        {"", "Preset.json"},
        {"   ", "Preset.json"},
        {" \n\t", "Preset.json"},
        {".hidden", "Preset.hidden.json"},
        {"192.168.1.20", "192.168.1.20.json"},
        {"\xC2\xA0Stage\xE2\x80\xA8", "Stage.json"}, // no-break space, line separator
        {" /x", "-x.json"},
    };
    for (const auto& [text, file] : cases)
        EXPECT_EQ(PresetLibrary::fileName(text), file) << text;
}

TEST(SettingsPreset, IdentityAndJsonForm) {
    auto any = preset("Stage");
    auto tied = preset("Stage", "192.168.1.20");
    // The id is host, slash, name; without a host the part before the slash is empty, so the two
    // presets named "Stage" stay distinct.
    EXPECT_EQ(any.id(), "/Stage");
    EXPECT_EQ(tied.id(), "192.168.1.20/Stage");
    EXPECT_TRUE(any.belongs("cam"));
    EXPECT_TRUE(tied.belongs("192.168.1.20"));
    EXPECT_FALSE(tied.belongs("192.168.1.2"));

    // Absent zones and host are left out; present but empty zones are written as an empty array.
    Json written = toJson(any);
    EXPECT_FALSE(written.contains("zones"));
    EXPECT_FALSE(written.contains("cameraHost"));
    auto cleared = tied;
    // emplace() makes the optional hold an empty vector, which must survive the round trip below
    // as distinct from no zones.
    cleared.zones.emplace();
    EXPECT_EQ(toJson(cleared)["zones"], Json::array());
    auto withZones = tied;
    withZones.zones = std::vector<Zone>{zone(1), zone(2)};
    for (const auto& p : {any, tied, cleared, withZones})
        EXPECT_EQ(settingsPresetFromJson(json::parse(json::dumpPretty(toJson(p)))), p) << p.id();

    // Null counts as absent for the two optional members, and an unknown key is ignored.
    EXPECT_EQ(settingsPresetFromJson(Json{{"name", "N"},
                                          {"settings", Json::object()},
                                          {"zones", nullptr},
                                          {"cameraHost", nullptr},
                                          {"extra", 1}}),
              (SettingsPreset{"N", trackingSettingsFromJson(Json::object()), std::nullopt, std::nullopt}));
    // In order: no name, no settings, zones that are not an array, a host that is not text, and a
    // pan record with three of its four numbers missing.
    const Json failing[] = {
        Json{{"settings", Json::object()}},
        Json{{"name", "N"}},
        Json{{"name", "N"}, {"settings", Json::object()}, {"zones", Json::object()}},
        Json{{"name", "N"}, {"settings", Json::object()}, {"cameraHost", 3}},
        Json{{"name", "N"}, {"settings", {{"pan", {{"maxSpeed", 5}}}}}},
    };
    for (const auto& j : failing)
        EXPECT_THROW(settingsPresetFromJson(j), JSONError) << j.dump();
}

TEST(AllCamerasPreset, CapturesEveryCameraAndFindsTheFirstEntry) {
    CameraConfig a, b, c;
    a.name = "Left";
    a.host = " Cam-A ";
    a.zones = {zone(1)};
    b.name = "Sim 1";
    b.kind = CameraConfig::Kind::simulator;
    b.settings.tiltEnabled = false;
    c.name = "Sim 2";
    c.kind = CameraConfig::Kind::simulator;
    // From here to the end of the test, the local variable hides the helper function of the same
    // name.
    auto preset = AllCamerasPreset::capturing("Show", {a, b, c});
    ASSERT_EQ(preset.cameras.size(), 3u);
    EXPECT_EQ(preset.id(), "Show");
    EXPECT_EQ(preset.cameras[0].cameraHost, "cam-a");
    EXPECT_EQ(preset.cameras[0].zones, a.zones);
    // Both simulators have the key "simulator", and the lookup returns the earlier one.
    EXPECT_EQ(preset.entry("simulator")->cameraName, "Sim 1");
    EXPECT_FALSE(preset.entry("simulator")->settings.tiltEnabled);
    // The host was stored trimmed and in lower case, and the lookup compares exactly, so callers
    // must pass a key in that form, such as "cam-a".
    EXPECT_EQ(preset.entry("Cam-A"), std::nullopt);

    EXPECT_EQ(allCamerasPresetFromJson(json::parse(json::dumpPretty(toJson(preset)))), preset);
    // Zones are required here, unlike in a single-camera preset, where their absence has a
    // meaning.
    Json noZones = toJson(preset);
    noZones["cameras"][1].erase("zones");
    EXPECT_THROW(allCamerasPresetFromJson(noZones), JSONError);
    EXPECT_THROW(allCamerasPresetFromJson(Json{{"name", "x"}}), JSONError);
}

TEST(PresetLibrary, MissingFolderListsNothingAndCreatesNothing) {
    TempFolder temp;
    PresetLibrary library(temp / "Presets");
    EXPECT_EQ(library.folder(), temp / "Presets");
    EXPECT_TRUE(library.settingsPresets().empty());
    EXPECT_TRUE(library.allCamerasPresets().empty());
    // Removing a preset that has no file is no error, and it must not create the folder either.
    EXPECT_NO_THROW(library.remove(preset("Gone")));
    EXPECT_FALSE(fs::exists(temp / "Presets"));
}

TEST(PresetLibrary, SavesListsAndRemovesSingleCameraPresets) {
    TempFolder temp;
    PresetLibrary library(temp.path());
    auto tied = preset("Lectern", "192.168.1.20");
    tied.zones = std::vector<Zone>{zone(3)};
    library.save(tied);
    library.save(preset("Stage 10"));
    library.save(preset("Stage 2"));
    library.save(preset("apple"));
    const fs::path tiedFile = temp / "Tracking Presets" / "192.168.1.20" / "Lectern.json";
    EXPECT_EQ(library.file(tied), tiedFile);
    EXPECT_TRUE(fs::is_regular_file(tiedFile));

    // Left out without a word: wrong extension case, not JSON, wrong shape, a preset nested too deep,
    // and a folder named like a preset. Hidden files are read.
    const fs::path top = temp / "Tracking Presets";
    writePlain(top / "Preset.JSON", json::dumpPretty(toJson(preset("Upper"))));
    writePlain(top / "junk.json", "not json");
    writePlain(top / "shape.json", R"({"name": "Shape"})");
    writePlain(top / "192.168.1.20" / "deeper" / "Deep.json", json::dumpPretty(toJson(preset("Deep"))));
    fs::create_directories(top / "folder.json");
    writePlain(top / ".hidden.json", json::dumpPretty(toJson(preset("Hidden"))));
    // Another library on the same folder reads the same files; the host comes from the content.
    writePlain(top / "192.168.1.20" / "Moved.json", json::dumpPretty(toJson(preset("Moved", "elsewhere"))));

    // Case is ignored and digit runs compare as numbers, so "apple" precedes "Hidden" and "Stage
    // 2" precedes "Stage 10".
    auto listed = PresetLibrary(temp.path()).settingsPresets();
    EXPECT_EQ(names(listed),
              (std::vector<std::string>{"apple", "Hidden", "Lectern", "Moved", "Stage 2", "Stage 10"}));
    EXPECT_EQ(listed[2], tied);
    EXPECT_EQ(listed[3].cameraHost, "elsewhere");

    library.remove(tied);
    EXPECT_FALSE(fs::exists(tiedFile));
    // The host folder outlives the preset; it still holds Moved.json.
    EXPECT_TRUE(fs::is_directory(tiedFile.parent_path()));
    EXPECT_NO_THROW(library.remove(tied));
}

// "Stage" and "stage" tie in natural order, so the one in the top folder comes first although it
// was saved second. "A/B" and "A-B" both map to A-B.json, so the later save replaces the earlier
// one and three presets remain.
TEST(PresetLibrary, EqualNamesKeepTopFolderFirstAndSlashNamesShareAFile) {
    TempFolder temp;
    PresetLibrary library(temp.path());
    library.save(preset("Stage", "cam"));
    library.save(preset("stage"));
    auto listed = library.settingsPresets();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].cameraHost, std::nullopt);
    EXPECT_EQ(listed[1].cameraHost, "cam");

    library.save(preset("A/B"));
    library.save(preset("A-B"));
    auto replaced = library.settingsPresets();
    EXPECT_EQ(names(replaced), (std::vector<std::string>{"A-B", "stage", "Stage"}));
}

TEST(PresetLibrary, AllCameraPresetsLiveInTheirOwnFolder) {
    TempFolder temp;
    PresetLibrary library(temp.path());
    CameraConfig camera;
    camera.host = "cam";
    library.save(AllCamerasPreset::capturing("Show 10", {camera}));
    library.save(AllCamerasPreset::capturing("Show 9", {camera, camera}));
    // A valid single-camera preset has no cameras member, so the all-cameras listing passes over
    // it.
    writePlain(temp / "All Cameras" / "single.json", json::dumpPretty(toJson(preset("Single"))));
    EXPECT_TRUE(fs::is_regular_file(temp / "All Cameras" / "Show 10.json"));
    auto listed = library.allCamerasPresets();
    EXPECT_EQ(names(listed), (std::vector<std::string>{"Show 9", "Show 10"}));
    EXPECT_EQ(listed[0].cameras.size(), 2u);
    EXPECT_TRUE(library.settingsPresets().empty());
    library.remove(listed[0]);
    EXPECT_EQ(names(library.allCamerasPresets()), std::vector<std::string>{"Show 10"});
}

// A name becomes a file name: one that would be cut short at a NUL, hold other control characters,
// or exceed the file system's limit fails with a clear error before anything is written.
TEST(PresetLibrary, NamesThatCannotBeFileNamesFailClearly) {
    TempFolder temp;
    PresetLibrary library(temp.path());
    std::string wideName; // 128 characters, 256 bytes
    // Each character takes two bytes in UTF-8. By characters the name would fit; the limit counts
    // bytes.
    for (int i = 0; i < 128; ++i)
        wideName += "\xC3\xA9";
    struct Case {
        SettingsPreset preset;
        std::errc error;
    };
    // The explicit length of 10 keeps the text after the NUL, where a plain literal would end.
    // With ".json" added, 251 letters make 256 bytes, one more than the usual limit of 255.
    const Case cases[] = {
        {preset(std::string("Stage\0evil", 10)), std::errc::invalid_argument},
        {preset("Stage\x01"), std::errc::invalid_argument},
        {preset("Sta\x7Fge"), std::errc::invalid_argument},
        {preset("Sta\xC2\x85ge"), std::errc::invalid_argument}, // a C1 control inside the name
        {preset("Stage", "cam\x1B[31m"), std::errc::invalid_argument},
        {preset(std::string(251, 'x')), std::errc::filename_too_long},
        {preset(wideName), std::errc::filename_too_long},
        {preset("Stage", std::string(300, 'h')), std::errc::filename_too_long},
    };
    for (const auto& c : cases) {
        try {
            library.save(c.preset);
            ADD_FAILURE() << "saved " << Json(c.preset.name).dump();
        } catch (const std::system_error& e) {
            // Error codes are equal only if their categories match too, so the exception must
            // carry a generic code.
            EXPECT_EQ(e.code(), std::make_error_code(c.error)) << e.what();
            std::string message = e.what();
            EXPECT_TRUE(message.find("preset name") != std::string::npos ||
                        message.find("camera address") != std::string::npos)
                << message;
        }
        // Removal applies the same name check, so it raises an error where a missing file would be
        // passed over.
        EXPECT_THROW(library.remove(c.preset), std::system_error);
    }
    // Not even a preset folder may be left behind by a refused save.
    EXPECT_TRUE(fs::is_empty(temp.path()));

    // Just inside the limit, and control characters that trimming removes, are fine.
    library.save(preset(std::string(250, 'x')));
    library.save(preset("\tTrimmed\n"));
    EXPECT_EQ(library.settingsPresets().size(), 2u);
}

TEST(PresetLibrary, WriteFailuresAreRaised) {
    TempFolder temp;
    writePlain(temp / "Tracking Presets", "a file where the folder belongs");
    PresetLibrary library(temp.path());
    EXPECT_THROW(library.save(preset("Stage")), std::system_error);
    EXPECT_EQ(fileText(temp / "Tracking Presets"), "a file where the folder belongs");
    // Listing treats the misplaced file as no presets, whereas saving raises an error.
    EXPECT_TRUE(library.settingsPresets().empty());

    // Removing a folder that stands where a preset file would be is an error, not a silent success.
    fs::create_directories(temp / "All Cameras" / "Show.json" / "inside");
    EXPECT_THROW(library.remove(AllCamerasPreset{"Show", {}}), std::system_error);
}
