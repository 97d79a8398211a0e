#include "AppModelTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class AppModelPresetsTest : public AppModelFixture {
protected:
    static std::vector<std::string> presetNames(const std::vector<SettingsPreset>& presets) {
        std::vector<std::string> result;
        for (const auto& preset : presets)
            result.push_back(preset.name);
        return result;
    }
    static void setPanSpeed(CameraModel& camera, double speed) {
        CameraConfig config = camera.config();
        config.settings.pan.maxSpeed = speed;
        camera.setConfig(config);
    }
};

TEST_F(AppModelPresetsTest, SavingANameInAnotherCaseReplacesTheOldVariant) {
    AppModel& model = start();
    auto& camera = *model.cameras().front();
    model.saveSettingsPreset("stage", camera);
    setPanSpeed(camera, 3);
    model.saveSettingsPreset("  Stage\n", camera);
    EXPECT_EQ(presetNames(model.settingsPresets(camera)), std::vector<std::string>{"Stage"});
    EXPECT_EQ(model.settingsPresets().front().settings.pan.maxSpeed, 3);
    EXPECT_EQ(model.settingsPresets().front().cameraHost, "simulator");

    setPanSpeed(camera, 4);
    model.saveSettingsPreset("Stage", camera);
    ASSERT_EQ(model.settingsPresets().size(), 1u);
    EXPECT_EQ(model.settingsPresets().front().settings.pan.maxSpeed, 4) << "the same name is overwritten";
    model.saveSettingsPreset(" \t ", camera);
    EXPECT_EQ(model.settingsPresets().size(), 1u);
    EXPECT_FALSE(model.presetProblem().has_value());
}

// The new file is written before the old variant goes, so a failed write loses nothing.
TEST_F(AppModelPresetsTest, AFailedSaveKeepsTheOldVariant) {
    AppModel& model = start();
    auto& camera = *model.cameras().front();
    model.saveSettingsPreset("stage", camera);
    model.saveAllCamerasPreset("show");
    // A folder where the new files belong: they cannot be written.
    const auto blockedSingle = model.presetLibrary().file(SettingsPreset{"Stage", {}, {}, "simulator"});
    const auto blockedAll = model.presetLibrary().file(AllCamerasPreset{"Show", {}});
    std::filesystem::create_directories(blockedSingle / "x");
    std::filesystem::create_directories(blockedAll / "x");

    model.saveSettingsPreset("Stage", camera);
    EXPECT_EQ(model.presetProblem().value_or("").rfind("The presets folder could not be written: ", 0), 0u);
    EXPECT_EQ(presetNames(model.settingsPresets()), std::vector<std::string>{"stage"});
    model.saveAllCamerasPreset("Show");
    ASSERT_EQ(model.allCamerasPresets().size(), 1u);
    EXPECT_EQ(model.allCamerasPresets().front().name, "show");

    std::filesystem::remove_all(blockedSingle);
    std::filesystem::remove_all(blockedAll);
    model.saveSettingsPreset("Stage", camera);
    EXPECT_FALSE(model.presetProblem().has_value()) << "a write that succeeds clears the problem";
    EXPECT_EQ(presetNames(model.settingsPresets()), std::vector<std::string>{"Stage"});
    model.saveAllCamerasPreset("Show");
    ASSERT_EQ(model.allCamerasPresets().size(), 1u);
    EXPECT_EQ(model.allCamerasPresets().front().name, "Show");
}

TEST_F(AppModelPresetsTest, PresetsAreOfferedAndLabelledByCamera) {
    AppModel& model = start();
    model.addCamera(canonCamera("Balcony", " 127.0.0.5 "), std::nullopt);
    auto& demo = *model.cameras()[0];
    auto& balcony = *model.cameras()[1];
    PresetLibrary library = model.presetLibrary();
    library.save(SettingsPreset{"Anywhere", {}, std::nullopt, std::nullopt});
    library.save(SettingsPreset{"Gone", {}, std::nullopt, "retired-camera.invalid"});
    model.saveSettingsPreset("Mine", balcony);
    model.saveSettingsPreset("Demo's", demo);

    EXPECT_EQ(presetNames(model.settingsPresets(balcony)), (std::vector<std::string>{"Anywhere", "Mine"}));
    EXPECT_EQ(presetNames(model.settingsPresets(demo)), (std::vector<std::string>{"Anywhere", "Demo's"}));
    std::map<std::string, std::string> labels;
    for (const auto& preset : model.settingsPresets())
        labels[preset.name] = model.cameraLabel(preset);
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{"Anywhere", "Any camera"},
                                                          {"Demo's", "Demo (simulated)"},
                                                          {"Gone", "retired-camera.invalid"},
                                                          {"Mine", "Balcony"}}));
}

TEST_F(AppModelPresetsTest, ApplyingAPresetChangesDialsAndOnlyGivenZones) {
    AppModel& model = start();
    auto& camera = *model.cameras().front();
    TrackingSettings calm;
    calm.pan.maxSpeed = 2;
    const auto zones = camera.config().zones;

    model.applySettingsPreset(SettingsPreset{"Dials only", calm, std::nullopt, std::nullopt}, camera);
    EXPECT_EQ(camera.config().settings, calm);
    EXPECT_EQ(camera.config().zones, zones);

    model.applySettingsPreset(SettingsPreset{"No zones", calm, std::vector<Zone>{}, "simulator"}, camera);
    EXPECT_TRUE(camera.config().zones.empty());
}

TEST_F(AppModelPresetsTest, AllCameraPresetsMatchCamerasByTheirPresetKey) {
    AppModel& model = start();
    model.addCamera(AppModel::demoCameraConfig(), std::string());
    auto& first = *model.cameras()[0];
    auto& second = *model.cameras()[1];
    setPanSpeed(second, 1);

    model.saveAllCamerasPreset("Show");
    ASSERT_EQ(model.allCamerasPresets().size(), 1u);
    const AllCamerasPreset show = model.allCamerasPresets().front();
    ASSERT_EQ(show.cameras.size(), 2u);
    EXPECT_EQ(show.cameras[1].cameraHost, "simulator");
    EXPECT_EQ(model.matchedCameraCount(show), 2);
    EXPECT_FALSE(model.isCurrent(show)) << "both simulated cameras are matched with the first entry";

    EXPECT_EQ(model.applyAllCamerasPreset(show),
              (std::vector<std::string>{"Demo (simulated)", "Demo (simulated) 2"}));
    EXPECT_EQ(second.config().settings, first.config().settings);
    EXPECT_EQ(second.config().zones, first.config().zones);
    EXPECT_TRUE(model.isCurrent(show));
    setPanSpeed(second, 6);
    EXPECT_FALSE(model.isCurrent(show));

    AllCamerasPreset elsewhere{"Elsewhere", {{"retired-camera.invalid", "Old", {}, {}}}};
    EXPECT_TRUE(model.applyAllCamerasPreset(elsewhere).empty());
    EXPECT_EQ(model.matchedCameraCount(elsewhere), 0);
    EXPECT_FALSE(model.isCurrent(elsewhere));
}

TEST_F(AppModelPresetsTest, AnEmptyNewPresetsFolderReceivesACopyOfThePresets) {
    AppModel& model = start();
    auto& camera = *model.cameras().front();
    model.saveSettingsPreset("Stage", camera);
    model.saveAllCamerasPreset("Show");

    // An empty folder: both presets are copied; the old folder keeps its own.
    const auto moved = folder / "moved";
    model.setPresetsFolder(moved);
    EXPECT_EQ(model.presetsFolderPath(), moved.string());
    EXPECT_EQ(presetNames(model.settingsPresets()), std::vector<std::string>{"Stage"});
    EXPECT_EQ(model.allCamerasPresets().size(), 1u);
    EXPECT_EQ(PresetLibrary(folder / "Presets").settingsPresets().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(settingsFile()); }));
    EXPECT_EQ(readSettings()["presetsFolder"], moved.string());

    // A folder that has presets of its own: shown as they are, nothing copied.
    const auto own = folder / "own";
    PresetLibrary(own).save(SettingsPreset{"Theirs", {}, std::nullopt, std::nullopt});
    model.setPresetsFolder(own);
    EXPECT_EQ(presetNames(model.settingsPresets()), std::vector<std::string>{"Theirs"});
    EXPECT_TRUE(model.allCamerasPresets().empty());

    // A copy that fails part-way: the problem is shown and the lists show what arrived.
    model.setPresetsFolder(moved);
    const auto blocked = folder / "blocked";
    std::filesystem::create_directories(PresetLibrary(blocked).file(AllCamerasPreset{"Show", {}}) / "x");
    model.setPresetsFolder(blocked);
    EXPECT_TRUE(model.presetProblem().has_value());
    EXPECT_EQ(presetNames(model.settingsPresets()), std::vector<std::string>{"Stage"});
    EXPECT_TRUE(model.allCamerasPresets().empty());

    model.setPresetsFolder(std::nullopt);
    EXPECT_FALSE(model.presetsFolderPath().has_value());
    EXPECT_EQ(presetNames(model.settingsPresets()), std::vector<std::string>{"Stage"});
}

} // namespace
