/*
 * Exercises saving, listing, applying and moving presets through the app model, with real preset
 * files on disk. Each test calls start(), takes cameras from the running model, and compares what
 * presets() then lists with camera configs or with files read through a separate PresetLibrary. A
 * preset belongs to a camera by host, and the simulated cameras share the host "simulator", which
 * several tests rely on. Some tests put a directory where a preset file belongs to force a write
 * to fail.
 */
#include "AppModelTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class PresetsModelTest : public AppModelFixture {
protected:
    // Keeps the order of the list, so comparisons against it also check the order in which the
    // model gives its presets.
    static std::vector<std::string> presetNames(const std::vector<SettingsPreset>& presets) {
        std::vector<std::string> result;
        for (const auto& preset : presets)
            result.push_back(preset.name);
        return result;
    }
    // Edits a copy of the whole config and hands it back, so the zones and the other dials stay as
    // they were.
    static void setPanSpeed(CameraModel& camera, double speed) {
        CameraConfig config = camera.config();
        config.settings.pan.maxSpeed = speed;
        camera.setConfig(config);
    }
};

TEST_F(PresetsModelTest, SavingANameInAnotherCaseReplacesTheOldVariant) {
    AppModel& model = start();
    auto& camera = *model.cameras().front();
    model.presets().saveSettingsPreset("stage", camera);
    setPanSpeed(camera, 3);
    // The name is trimmed to "Stage" and matched to "stage" without regard to case, so one preset
    // remains, under the new spelling and with the new speed 3.
    model.presets().saveSettingsPreset("  Stage\n", camera);
    EXPECT_EQ(presetNames(model.presets().settingsPresets(camera)), std::vector<std::string>{"Stage"});
    EXPECT_EQ(model.presets().settingsPresets().front().settings.pan.maxSpeed, 3);
    EXPECT_EQ(model.presets().settingsPresets().front().cameraHost, "simulator");

    setPanSpeed(camera, 4);
    model.presets().saveSettingsPreset("Stage", camera);
    ASSERT_EQ(model.presets().settingsPresets().size(), 1u);
    EXPECT_EQ(model.presets().settingsPresets().front().settings.pan.maxSpeed, 4)
        << "the same name is overwritten";
    // A name of nothing but white space trims to nothing: no preset is added, and it is not
    // reported as a problem either.
    model.presets().saveSettingsPreset(" \t ", camera);
    EXPECT_EQ(model.presets().settingsPresets().size(), 1u);
    EXPECT_FALSE(model.presets().presetProblem().has_value());
}

// The new file is written before the old variant goes, so a failed write loses nothing.
TEST_F(PresetsModelTest, AFailedSaveKeepsTheOldVariant) {
    AppModel& model = start();
    auto& camera = *model.cameras().front();
    model.presets().saveSettingsPreset("stage", camera);
    model.presets().saveAllCamerasPreset("show");
    // A folder where the new files belong: they cannot be written.
    const auto blockedSingle =
        model.presets().presetLibrary().file(SettingsPreset{"Stage", {}, {}, "simulator"});
    const auto blockedAll = model.presets().presetLibrary().file(AllCamerasPreset{"Show", {}});
    // The child "x" keeps each directory from being empty, so removing or replacing it as if it
    // were a plain file fails too.
    std::filesystem::create_directories(blockedSingle / "x");
    std::filesystem::create_directories(blockedAll / "x");

    model.presets().saveSettingsPreset("Stage", camera);
    // rfind with position 0 gives 0 only if the text starts with this prefix; what follows it is
    // left open. With no problem set, value_or("") gives an empty string and the check fails.
    EXPECT_EQ(
        model.presets().presetProblem().value_or("").rfind("The presets folder could not be written: ", 0),
        0u);
    EXPECT_EQ(presetNames(model.presets().settingsPresets()), std::vector<std::string>{"stage"});
    model.presets().saveAllCamerasPreset("Show");
    ASSERT_EQ(model.presets().allCamerasPresets().size(), 1u);
    EXPECT_EQ(model.presets().allCamerasPresets().front().name, "show");

    std::filesystem::remove_all(blockedSingle);
    std::filesystem::remove_all(blockedAll);
    model.presets().saveSettingsPreset("Stage", camera);
    EXPECT_FALSE(model.presets().presetProblem().has_value()) << "a write that succeeds clears the problem";
    EXPECT_EQ(presetNames(model.presets().settingsPresets()), std::vector<std::string>{"Stage"});
    model.presets().saveAllCamerasPreset("Show");
    ASSERT_EQ(model.presets().allCamerasPresets().size(), 1u);
    EXPECT_EQ(model.presets().allCamerasPresets().front().name, "Show");
}

TEST_F(PresetsModelTest, PresetsAreOfferedAndLabelledByCamera) {
    AppModel& model = start();
    // The host is padded with spaces, yet the preset saved for this camera must still be offered
    // to it and labelled "Balcony".
    model.addCamera(canonCamera("Balcony", " 127.0.0.5 "), std::nullopt);
    auto& demo = *model.cameras()[0];
    auto& balcony = *model.cameras()[1];
    // Two presets are written through a copy of the library instead of the model, so the lists
    // below also show that the model takes up files it did not save itself.
    PresetLibrary library = model.presets().presetLibrary();
    library.save(SettingsPreset{"Anywhere", {}, std::nullopt, std::nullopt});
    library.save(SettingsPreset{"Gone", {}, std::nullopt, "retired-camera.invalid"});
    model.presets().saveSettingsPreset("Mine", balcony);
    model.presets().saveSettingsPreset("Demo's", demo);

    // A camera is offered the presets without a host and those saved for its own host. "Gone"
    // names a host that neither camera has, so it appears only in the unfiltered list below.
    EXPECT_EQ(presetNames(model.presets().settingsPresets(balcony)),
              (std::vector<std::string>{"Anywhere", "Mine"}));
    EXPECT_EQ(presetNames(model.presets().settingsPresets(demo)),
              (std::vector<std::string>{"Anywhere", "Demo's"}));
    // Covers the three kinds of label: no host gives "Any camera", the host of a present camera
    // gives that camera's name, and a host no camera has is shown as it is.
    std::map<std::string, std::string> labels;
    for (const auto& preset : model.presets().settingsPresets())
        labels[preset.name] = model.presets().cameraLabel(preset);
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{"Anywhere", "Any camera"},
                                                          {"Demo's", "Demo (simulated)"},
                                                          {"Gone", "retired-camera.invalid"},
                                                          {"Mine", "Balcony"}}));
}

TEST_F(PresetsModelTest, ApplyingAPresetChangesDialsAndOnlyGivenZones) {
    AppModel& model = start();
    auto& camera = *model.cameras().front();
    TrackingSettings calm;
    calm.pan.maxSpeed = 2;
    const auto zones = camera.config().zones;

    // Absent zones (nullopt) mean the preset says nothing about zones, so the camera keeps its
    // own.
    model.presets().applySettingsPreset(SettingsPreset{"Dials only", calm, std::nullopt, std::nullopt},
                                        camera);
    EXPECT_EQ(camera.config().settings, calm);
    EXPECT_EQ(camera.config().zones, zones);

    // An empty zone list is a value, unlike nullopt: applying it clears the camera's zones.
    model.presets().applySettingsPreset(SettingsPreset{"No zones", calm, std::vector<Zone>{}, "simulator"},
                                        camera);
    EXPECT_TRUE(camera.config().zones.empty());
}

TEST_F(PresetsModelTest, AllCameraPresetsMatchCamerasByTheirPresetKey) {
    AppModel& model = start();
    // A second simulated camera has the same host as the first, so the host alone cannot tell the
    // two apart.
    model.addCamera(AppModel::demoCameraConfig(), std::string());
    auto& first = *model.cameras()[0];
    auto& second = *model.cameras()[1];
    // Makes the two saved entries differ; with equal entries the preset would count as current
    // straight after saving.
    setPanSpeed(second, 1);

    model.presets().saveAllCamerasPreset("Show");
    ASSERT_EQ(model.presets().allCamerasPresets().size(), 1u);
    const AllCamerasPreset show = model.presets().allCamerasPresets().front();
    ASSERT_EQ(show.cameras.size(), 2u);
    EXPECT_EQ(show.cameras[1].cameraHost, "simulator");
    EXPECT_EQ(model.presets().matchedCameraCount(show), 2);
    EXPECT_FALSE(model.presets().isCurrent(show))
        << "both simulated cameras are matched with the first entry";

    // Both cameras take the first "simulator" entry, so the second loses its pan speed of 1 and
    // ends up equal to the first. The result names the cameras that were matched.
    EXPECT_EQ(model.presets().applyAllCamerasPreset(show),
              (std::vector<std::string>{"Demo (simulated)", "Demo (simulated) 2"}));
    EXPECT_EQ(second.config().settings, first.config().settings);
    EXPECT_EQ(second.config().zones, first.config().zones);
    EXPECT_TRUE(model.presets().isCurrent(show));
    // One camera that differs from its entry is enough for the preset to stop being current.
    setPanSpeed(second, 6);
    EXPECT_FALSE(model.presets().isCurrent(show));

    // With no camera matched, applying changes nothing and gives an empty list, and the preset is
    // not current even though no camera contradicts it.
    AllCamerasPreset elsewhere{"Elsewhere", {{"retired-camera.invalid", "Old", {}, {}}}};
    EXPECT_TRUE(model.presets().applyAllCamerasPreset(elsewhere).empty());
    EXPECT_EQ(model.presets().matchedCameraCount(elsewhere), 0);
    EXPECT_FALSE(model.presets().isCurrent(elsewhere));
}

TEST_F(PresetsModelTest, AnEmptyNewPresetsFolderReceivesACopyOfThePresets) {
    AppModel& model = start();
    auto& camera = *model.cameras().front();
    model.presets().saveSettingsPreset("Stage", camera);
    model.presets().saveAllCamerasPreset("Show");

    // An empty folder: both presets are copied; the old folder keeps its own.
    const auto moved = folder / "moved";
    model.presets().setPresetsFolder(moved);
    EXPECT_EQ(model.presets().presetsFolderPath(), moved.string());
    EXPECT_EQ(presetNames(model.presets().settingsPresets()), std::vector<std::string>{"Stage"});
    EXPECT_EQ(model.presets().allCamerasPresets().size(), 1u);
    // Reads the old folder through its own library, independent of the model, which now points at
    // the new one.
    EXPECT_EQ(PresetLibrary(folder / "Presets").settingsPresets().size(), 1u);
    // The settings file may be written only after the event loop has turned, so wait for it before
    // reading.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(settingsFile()); }));
    EXPECT_EQ(readSettings()["presetsFolder"], moved.string());

    // A folder that has presets of its own: shown as they are, nothing copied.
    const auto own = folder / "own";
    PresetLibrary(own).save(SettingsPreset{"Theirs", {}, std::nullopt, std::nullopt});
    model.presets().setPresetsFolder(own);
    EXPECT_EQ(presetNames(model.presets().settingsPresets()), std::vector<std::string>{"Theirs"});
    EXPECT_TRUE(model.presets().allCamerasPresets().empty());

    // A copy that fails part-way: the problem is shown and the lists show what arrived.
    model.presets().setPresetsFolder(moved);
    const auto blocked = folder / "blocked";
    // Only the all-cameras file is blocked, so "Stage" can arrive while "Show" cannot. The folder
    // already exists by then, but it holds no preset and so still receives the copy.
    std::filesystem::create_directories(PresetLibrary(blocked).file(AllCamerasPreset{"Show", {}}) / "x");
    model.presets().setPresetsFolder(blocked);
    EXPECT_TRUE(model.presets().presetProblem().has_value());
    EXPECT_EQ(presetNames(model.presets().settingsPresets()), std::vector<std::string>{"Stage"});
    EXPECT_TRUE(model.presets().allCamerasPresets().empty());

    // No folder means the default one again, where "Stage" was left in place by the earlier copy.
    model.presets().setPresetsFolder(std::nullopt);
    EXPECT_FALSE(model.presets().presetsFolderPath().has_value());
    EXPECT_EQ(presetNames(model.presets().settingsPresets()), std::vector<std::string>{"Stage"});
}

} // namespace
