// Every file the application writes, byte for byte: the settings file, a single-camera preset, an
// all-cameras preset and the export, for the demo set-up (and a network camera beside it, so that
// the optional members are written too). The expected files under tests/storage/golden/ were written
// by the application as it stands; a change of layout, key order, number form or file name shows
// here before a user's file changes.

#include "simulator/SimulatorDefaults.h"
#include "storage/ConfigStore.h"
#include "storage/FileContents.h"
#include "storage/PresetLibrary.h"
#include "storage/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

UUID fixedID(const char* text) {
    return *UUID::parse(text);
}

// The demo camera as the application adds it on a first start, with fixed identifiers.
CameraConfig demoCamera() {
    CameraConfig config;
    config.id = fixedID("5B0C2E1A-7D44-4F0E-9A51-3C8E2F6B1D70");
    config.name = "Demo (simulated)";
    config.kind = CameraConfig::Kind::simulator;
    config.videoStream = 0;
    config.settings = simulatorDefaultTrackingSettings();
    Zone zone = simulatorDefaultZone();
    zone.id = fixedID("0F3A9C2D-51B7-4E86-A4D2-9B7E1C5F3A08");
    config.zones = {zone};
    return config;
}

CameraConfig networkCamera() {
    CameraConfig config;
    config.id = fixedID("C41D7E90-2B3F-4A65-8E17-D0F9A2B64C3E");
    config.name = "Balcony";
    config.kind = CameraConfig::Kind::canon;
    config.host = " 192.168.1.20 ";
    config.username = "operator";
    config.videoStream = 2;
    config.settings.pan.maxSpeed = 11.5;
    config.settings.tilt.inertia = 0.25;
    config.settings.resumeWhenLostAfter = std::nullopt;
    config.settings.lostPreset = 3;
    config.settings.detectionSmoothing = 0.4;
    config.settings.zoomEnabled = true;
    config.zones = {
        Zone(fixedID("8E2B4C61-93A0-4D7F-B5C8-1A6E0F4D2B97"), "Lectern \"left\"", false, -12.5, -3, -20,
             10.75, 1, 0, 2.5, false),
        Zone(fixedID("2A7F5D18-C6E9-4B30-9F41-7D3B8A0C6E52"), "Choir", true, 5, 30, -90, 90, 3, 7, 4, true),
    };
    return config;
}

AppConfig settingsFile() {
    AppConfig config;
    config.cameras = {demoCamera(), networkCamera()};
    config.apiEnabled = true;
    config.apiPort = 9123;
    config.apiToken = "s3cret-token";
    config.presetsFolder = "/home/someone/Velmora Presets";
    return config;
}

// What the export writes: the same record with an empty password for every camera.
AppConfig exportFile() {
    AppConfig config = settingsFile();
    for (auto& camera : config.cameras)
        camera.password = std::string();
    return config;
}

// Compares one written file with its golden copy. A mismatch leaves the written bytes in the build
// folder, so that the difference can be read with diff.
void expectGolden(const fs::path& written, const std::string& golden) {
    const fs::path expectedFile = fs::path(VELMORA_SOURCE_DIR) / "tests/storage/golden" / golden;
    const auto actual = readFileContents(written);
    ASSERT_TRUE(actual) << written;
    const auto expected = readFileContents(expectedFile);
    if (expected == actual)
        return;
    const fs::path kept = fs::path(VELMORA_BINARY_DIR) / "golden-actual" / golden;
    fs::create_directories(kept.parent_path());
    std::ofstream(kept, std::ios::binary) << *actual;
    ADD_FAILURE() << golden << " differs from " << expectedFile << "; written: " << kept;
}

} // namespace

TEST(SavedFilesGolden, SettingsFileAndExport) {
    TempFolder temp;
    ConfigStore(temp / "config.json").save(settingsFile());
    expectGolden(temp / "config.json", "config.json");
    ConfigStore(temp / "export.json").save(exportFile());
    expectGolden(temp / "export.json", "export.json");
}

TEST(SavedFilesGolden, Presets) {
    TempFolder temp;
    const PresetLibrary library(temp / "Presets");
    const CameraConfig demo = demoCamera();

    const SettingsPreset single{"Sunday: service", demo.settings, demo.zones, demo.presetKey()};
    library.save(single);
    EXPECT_EQ(library.file(single), temp / "Presets/Tracking Presets/simulator/Sunday- service.json");
    expectGolden(library.file(single), "settings-preset.json");

    const SettingsPreset anyCamera{"Dials only", networkCamera().settings, std::nullopt, std::nullopt};
    library.save(anyCamera);
    EXPECT_EQ(library.file(anyCamera), temp / "Presets/Tracking Presets/Dials only.json");
    expectGolden(library.file(anyCamera), "settings-preset-any-camera.json");

    const AllCamerasPreset all = AllCamerasPreset::capturing("Everything", settingsFile().cameras);
    library.save(all);
    EXPECT_EQ(library.file(all), temp / "Presets/All Cameras/Everything.json");
    expectGolden(library.file(all), "all-cameras-preset.json");
}
