// A settings file edited by hand is read within what the dials and the remote "set" let anyone
// store: nothing is refused, every change has its line for the system log, and the file stays as it
// is until the next save.
#include "storage/ConfigStore.h"
#include "storage/FileContents.h"
#include "storage/TempFolder.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Settings and zones stay at their defaults, so a camera built here gives the checks a known
// start: a dial that a test doesn't assign keeps its default, and any correction comes from what
// the test wrote over it.
CameraConfig camera(const char* name, UUID id) {
    CameraConfig config;
    config.id = id;
    config.name = name;
    config.kind = CameraConfig::Kind::canon;
    config.host = "127.0.0.1";
    config.username = "admin";
    return config;
}

// Stands within the limits and with its edges in order: pan -10 to 10, tilt -5 to 5, dwell time 2,
// preset 1, move time 4. A test spoils single values afterwards.
Zone zone(const char* name, UUID id) {
    return Zone(id, name, true, -10, 10, -5, 5, 2, 1, 4, false);
}

// A camera whose every dial and zone value stands at the lowest or the highest end of what the
// dials allow.
CameraConfig atOneEnd(const char* name, bool highest) {
    // Picks one side of each pair: end(0.1, 100) is 0.1 for the lowest camera and 100 for the
    // highest.
    const auto end = [highest](double low, double high) { return highest ? high : low; };
    CameraConfig config = camera(name, UUID::random());
    TrackingSettings& s = config.settings;
    s.pan.maxSpeed = s.tilt.maxSpeed = end(0.1, 100);
    s.pan.inertia = s.tilt.inertia = end(0, 1);
    s.pan.responsiveness = s.tilt.responsiveness = end(0.1, 5);
    s.pan.deadZone = s.tilt.deadZone = end(0, 0.4);
    s.framingX = s.framingY = s.anticipation = s.detectionSmoothing = end(0, 1);
    s.deadZoneSettleTime = end(0, 10);
    s.deadZoneGrowTime = end(0.5, 20);
    s.resumeWhenLostAfter = end(0, 30);
    // The helper returns a double while a preset is a whole number; 1 and 100 both convert
    // exactly.
    s.lostPreset = static_cast<int>(end(1, 100));
    s.lostPresetDelay = end(0, 60);
    s.lostPresetMoveTime = end(2, 30);
    // Edges have no limits, only an order; equal edges are in order.
    const double pan = end(-1e6, 1e6), tilt = end(-90, 90);
    // Both edges of an axis get the same value, which tests that a zone of no width isn't taken
    // for one with swapped edges.
    config.zones = {Zone(UUID::random(), name, true, pan, pan, tilt, tilt, end(0, 3600),
                         static_cast<int>(end(1, 100)), end(2, 99), highest)};
    return config;
}

} // namespace

// The bad values are built in memory and saved, so this relies on save writing them as they stand.
// The correction happens on loading.
TEST(WithinLimits, AFileBeyondTheDialsIsReadWithinThem) {
    const UUID stageID = UUID::random(), podiumID = UUID::random();
    CameraConfig stage = camera("Stage", stageID);
    // Near the top of what a double holds but still finite, so JSON can carry it as a number,
    // which it couldn't do with infinity.
    stage.settings.framingX = 1e308;
    stage.settings.pan.maxSpeed = -1e308;
    stage.settings.tilt.inertia = 1e308;
    stage.settings.pan.deadZone = 0.9;
    stage.settings.deadZoneGrowTime = 0;
    stage.settings.resumeWhenLostAfter = -1;
    stage.settings.lostPreset = 250;
    // Both zones share one id. The first keeps it and the second must get a new one.
    stage.zones = {zone("Podium", podiumID), zone("Choir", podiumID)};
    // Edges are stored as they are given once the zone exists.
    stage.zones[0].panMin = 10;
    // Both edges are allowed values in the wrong order, so the pair is swapped to -5 and 10, not
    // clamped.
    stage.zones[0].panMax = -5;
    stage.zones[0].dwellTime = -3;
    stage.zones[1].preset = 0;
    stage.zones[1].moveTime = 1e9;
    CameraConfig copy = camera("Stage copy", stageID);
    // Below zero counts as no preset at all, so it reads back as nullopt, unlike 250, which comes
    // down to 100.
    copy.settings.lostPreset = -2;
    AppConfig config;
    config.cameras = {stage, copy};
    config.apiEnabled = true;
    // Too large for a 16-bit port number; it must come back as 65535, not wrapped round.
    config.apiPort = 70000;

    TempFolder temp;
    const ConfigStore store(temp / "config.json");
    store.save(config);
    // Taken before loading, so the comparison at the end would show a load that rewrote the file.
    const auto written = readFileContents(store.fileURL());

    const ConfigStore::Loaded loaded = store.loadChecked();
    EXPECT_FALSE(loaded.unreadable);
    const AppConfig& read = loaded.config;
    // An assertion, not an expectation, because the checks below index both cameras.
    ASSERT_EQ(read.cameras.size(), 2u) << "nothing is refused";
    const TrackingSettings& s = read.cameras[0].settings;
    EXPECT_EQ(s.framingX, 1);
    EXPECT_EQ(s.pan.maxSpeed, 0.1);
    EXPECT_EQ(s.tilt.inertia, 1);
    EXPECT_EQ(s.pan.deadZone, 0.4);
    EXPECT_EQ(s.deadZoneGrowTime, 0.5);
    EXPECT_EQ(s.resumeWhenLostAfter, 0);
    EXPECT_EQ(s.lostPreset, 100);
    EXPECT_EQ(read.cameras[1].settings.lostPreset, std::nullopt);
    // What was within the limits is as it was.
    EXPECT_EQ(s.framingY, TrackingSettings().framingY);
    EXPECT_EQ(read.cameras[0].name, "Stage");

    const auto& zones = read.cameras[0].zones;
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].id, podiumID);
    // The new id isn't known beforehand, so the test checks that it differs and takes its text
    // from the loaded zone for the expected line.
    EXPECT_NE(zones[1].id, podiumID) << "a repeated zone identity is replaced";
    EXPECT_EQ(zones[0].panMin, -5);
    EXPECT_EQ(zones[0].panMax, 10);
    EXPECT_EQ(zones[0].dwellTime, 0);
    EXPECT_EQ(zones[1].preset, 1);
    EXPECT_EQ(zones[1].moveTime, 99);
    EXPECT_EQ(read.cameras[0].id, stageID);
    EXPECT_NE(read.cameras[1].id, stageID) << "a repeated camera identity is replaced";
    EXPECT_EQ(read.apiPort, 65535);

    // The order counts, and it isn't the order of the assignments above: pan before tilt, then the
    // other settings, then the zones, camera by camera, with the port last. So pan.deadZone comes
    // before tilt.inertia although it was set after it.
    const std::vector<std::string> lines = {
        "The settings file: camera \u201CStage\u201D, pan.maxSpeed: -1e+308 is outside 0.1 to 100; 0.1 is "
        "used "
        "instead.",
        "The settings file: camera \u201CStage\u201D, pan.deadZone: 0.9 is outside 0 to 0.4; 0.4 is used "
        "instead.",
        "The settings file: camera \u201CStage\u201D, tilt.inertia: 1e+308 is outside 0 to 1; 1 is used "
        "instead.",
        "The settings file: camera \u201CStage\u201D, framingX: 1e+308 is outside 0 to 1; 1 is used instead.",
        "The settings file: camera \u201CStage\u201D, deadZoneGrowTime: 0 is outside 0.5 to 20; 0.5 is used "
        "instead.",
        "The settings file: camera \u201CStage\u201D, resumeWhenLostAfter: -1 is outside 0 to 30; 0 is used "
        "instead.",
        "The settings file: camera \u201CStage\u201D, lostPreset: 250 is outside 0 to 100; 100 is used "
        "instead.",
        "The settings file: camera \u201CStage\u201D, zone \u201CPodium\u201D, panMin 10 is above panMax -5; "
        "the "
        "two are swapped.",
        "The settings file: camera \u201CStage\u201D, zone \u201CPodium\u201D, dwellTime: -3 is outside 0 to "
        "3600; 0 is used instead.",
        "The settings file: camera \u201CStage\u201D, zone \u201CChoir\u201D, its id " + podiumID.string() +
            " is an earlier zone's too; it gets the new id " + zones[1].id.string() + ".",
        "The settings file: camera \u201CStage\u201D, zone \u201CChoir\u201D, moveTime: 1e+09 is outside 2 "
        "to 99; 99 is used instead.",
        "The settings file: camera \u201CStage\u201D, zone \u201CChoir\u201D, preset: 0 is outside 1 to 100; "
        "1 is "
        "used instead.",
        "The settings file: camera \u201CStage copy\u201D, its id " + stageID.string() +
            " is an earlier camera's too; it gets the new id " + read.cameras[1].id.string() + ".",
        "The settings file: camera \u201CStage copy\u201D, lostPreset: -2 is no camera preset; none is used "
        "instead.",
        "The settings file: apiPort: 70000 is outside 1024 to 65535; 65535 is used instead.",
    };
    // Compares the whole list, so an extra line for a value that was within the limits fails too.
    EXPECT_EQ(loaded.corrections, lines);
    EXPECT_EQ(readFileContents(store.fileURL()), written) << "the file waits for the next save";
}

// The ends of the limits and every default are within them: such a file reads back unchanged.
TEST(WithinLimits, AFileWithinTheDialsReadsBackAsItWasWritten) {
    AppConfig config;
    // Each camera has its own random id; a shared one would itself be corrected and spoil the
    // comparison.
    config.cameras = {atOneEnd("Lowest", false), atOneEnd("Highest", true),
                      camera("Defaults", UUID::random())};
    // The two ends of the port range, 1024 and 65535, each get a round trip of their own.
    for (const std::int64_t port : {1024, 65535}) {
        SCOPED_TRACE(port);
        config.apiPort = port;
        // A new folder for each port, so the second pass can't read what the first one saved.
        TempFolder temp;
        const ConfigStore store(temp / "config.json");
        store.save(config);
        const ConfigStore::Loaded loaded = store.loadChecked();
        // Compares whole configurations, so a value lost or rounded on the way through the file
        // also fails here.
        EXPECT_EQ(loaded.config, config);
        EXPECT_EQ(loaded.corrections, std::vector<std::string>());
    }
}
