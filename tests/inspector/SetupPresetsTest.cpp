/*
 * Covers the inspector section that lists saved camera setups and applies, deletes and saves them.
 * Presets are written to the preset library and reloaded into the model, from where the section
 * builds its rows. A row's mark depends on comparing the preset with the camera's present
 * settings, not on remembering which one was applied; the last applied name only serves as a
 * suggestion in the naming sheet. Tests save their presets before opening the inspector and look
 * rows up by name again for each check, since saving and deleting change the list.
 */
#include "InspectorFixture.h"
#include "support/FindChild.h"

#include "inspector/SetupPresetsSection.h"
#include "widgets/DialRow.h"
#include "widgets/NameSheet.h"
#include "widgets/ValueField.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace velmora::test {
namespace {

// Everything else keeps its default. The default pan speed is 8, so that value gives settings
// equal to those of an untouched camera.
TrackingSettings withPanSpeed(double speed) {
    TrackingSettings settings;
    settings.pan.maxSpeed = speed;
    return settings;
}

class SetupPresetsTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        camera = makeCamera(networkCamera("Hall", "127.0.0.2"));
    }
    void TearDown() override {
        view.reset();
        InspectorTest::TearDown();
    }

    // Not part of the setup, so that a test can decide which presets exist when the section is
    // first built.
    void open() {
        view = inspect(camera);
        section = view->findChild<SetupPresetsSection*>();
        ASSERT_TRUE(section);
    }
    // With `own` the preset is tied to this camera by its key; without it the preset has no host
    // and is listed for any camera. Leaving out `zones` means the preset says nothing about zones,
    // which is different from an empty list.
    void save(const std::string& name, TrackingSettings settings, bool own,
              std::optional<std::vector<Zone>> zones = std::nullopt) {
        model->presets().presetLibrary().save(
            SettingsPreset{name, settings, std::move(zones),
                           own ? std::optional(camera->config().presetKey()) : std::nullopt});
        // The library was written behind the model's back, so the model has to read it again
        // before it can list the preset.
        model->presets().reloadPresets();
    }
    // Null when the name isn't listed. If two presets share a name, the first row wins.
    const SetupPresetsSection::PresetRow* row(const std::string& name) const {
        for (const auto& row : section->presetRows()) {
            if (row.preset.name == name)
                return &row;
        }
        return nullptr;
    }
    // Presets without a host get " (any)", so the tests can tell them from this camera's own
    // preset of the same name.
    QStringList names() const {
        QStringList list;
        for (const auto& row : section->presetRows())
            list << QString::fromStdString(row.preset.name) + (row.preset.cameraHost ? "" : " (any)");
        return list;
    }
    // The name must be listed, because the row is used without a null check.
    bool checked(const std::string& name) const { return shown(row(name)->checkmark, view.get()); }

    std::shared_ptr<CameraModel> camera;
    std::unique_ptr<ControlsView> view;
    SetupPresetsSection* section = nullptr;
};

TEST_F(SetupPresetsTest, ACameraWithoutPresetsShowsTheInvitationAndTheSaveButton) {
    // Another camera's preset is not listed.
    model->presets().presetLibrary().save(
        SettingsPreset{"Elsewhere", TrackingSettings(), std::nullopt, "127.0.0.9"});
    model->presets().reloadPresets();
    open();
    EXPECT_TRUE(section->presetRows().empty());
    EXPECT_TRUE(shown(test::namedChild<QLabel>(section, QStringLiteral("noPresets")), view.get()));
    EXPECT_EQ(test::namedChild<QLabel>(section, QStringLiteral("noPresets"))->text(),
              "No presets saved for this camera yet. Set it up how you like, then save.");
    EXPECT_TRUE(shown(test::namedChild<QPushButton>(section, QStringLiteral("save")), view.get()));
    EXPECT_EQ(test::namedChild<QPushButton>(section, QStringLiteral("save"))->text(),
              "Save This Camera's Settings as Preset…");
    EXPECT_FALSE(shown(test::namedChild<QLabel>(section, QStringLiteral("presetProblem")), view.get()));
}

// A preset without zones ignores the camera's. An empty list is a statement that there are none,
// so it matches only a camera without zones. The camera keeps its default pan speed of 8
// throughout, which is why 9 fails.
TEST_F(SetupPresetsTest, APresetMatchesOnEqualDialsAndOnItsZonesWhenItHasAny) {
    const std::vector<Zone> zones{zone("Podium")};
    struct Case {
        const char* name;
        std::optional<std::vector<Zone>> presetZones;
        std::vector<Zone> cameraZones;
        double presetSpeed;
        bool matches;
    };
    const Case cases[] = {
        {"no zones in the preset", std::nullopt, zones, 8, true},
        {"empty zones against zones", std::vector<Zone>{}, zones, 8, false},
        {"empty zones against none", std::vector<Zone>{}, {}, 8, true},
        {"equal zones", zones, zones, 8, true},
        {"other dials", std::nullopt, {}, 9, false},
    };
    for (const Case& c : cases) {
        setZones(*camera, c.cameraZones);
        const SettingsPreset preset{"P", withPanSpeed(c.presetSpeed), c.presetZones, std::nullopt};
        EXPECT_EQ(SetupPresetsSection::matches(preset, *camera), c.matches) << c.name;
    }
}

TEST_F(SetupPresetsTest, ApplyMarksThePresetAndAnyChangeUnmarksIt) {
    // Equal to the camera's untouched settings, so it is marked as soon as the section opens,
    // without having been applied.
    save("Evening", TrackingSettings(), true);
    save("Stage", withPanSpeed(20), false);
    open();
    EXPECT_EQ(names(), (QStringList{"Evening", "Stage (any)"}));
    EXPECT_FALSE(shown(test::namedChild<QLabel>(section, QStringLiteral("noPresets")), view.get()));
    EXPECT_TRUE(checked("Evening"));
    // A preset that already matches has nothing to apply, so its button is disabled.
    EXPECT_FALSE(row("Evening")->apply->isEnabled());
    EXPECT_FALSE(checked("Stage"));
    EXPECT_EQ(row("Stage")->remove->accessibleName(), "Delete Preset");

    row("Stage")->apply->click();
    EXPECT_EQ(camera->config().settings.pan.maxSpeed, 20);
    EXPECT_EQ(view->lastAppliedPreset(), "Stage");
    EXPECT_TRUE(checked("Stage"));
    EXPECT_FALSE(row("Stage")->apply->isEnabled());
    EXPECT_FALSE(checked("Evening"));

    // A change from anywhere else (here: the settings record directly, as a remote "set" does).
    editSettings(*camera, [](TrackingSettings& s) { s.anticipation = 0.1; });
    EXPECT_FALSE(checked("Stage"));
    EXPECT_TRUE(row("Stage")->apply->isEnabled());

    // Deleting asks nothing.
    row("Evening")->remove->click();
    processEvents();
    EXPECT_EQ(names(), QStringList{"Stage (any)"});
    // The preset must be gone from the model as well, not just from the visible rows.
    EXPECT_EQ(model->presets().settingsPresets().size(), 1u);
}

TEST_F(SetupPresetsTest, TheNamingSheetOffersTheMatchingOwnPresetThenTheLastApplied) {
    save("Evening", withPanSpeed(11), true);
    save("Morning", withPanSpeed(12), false);
    open();
    // Opens the naming sheet, reads the name it suggests and cancels, so nothing is saved between
    // the checks. The sheet is returned while still open, which lets the test look inside it.
    auto offered = [&] {
        NameSheet* sheet = section->saveAsPreset();
        EXPECT_TRUE(view->namingPreset());
        const QString name = test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->text();
        sheet->reject();
        processEvents();
        EXPECT_FALSE(view->namingPreset());
        return name;
    };
    // Neither 11 nor 12 equals the camera's pan speed of 8 and nothing has been applied yet, so no
    // name is suggested.
    EXPECT_EQ(offered(), "");
    row("Morning")->apply->click();
    EXPECT_EQ(offered(), "Morning"); // matches, but is no preset of this camera
    // The settings now equal the camera's own "Evening", which goes before "Morning" although that
    // was applied last.
    editSettings(*camera, [](TrackingSettings& s) { s.pan.maxSpeed = 11; });
    EXPECT_EQ(offered(), "Evening");
}

TEST_F(SetupPresetsTest, SavingUnderAnOwnPresetsNameWarnsFirstThenReplacesIt) {
    save("Evening", withPanSpeed(11), true);
    save("Stage", withPanSpeed(12), false);
    open();
    // 14 differs from the stored 11, so the value read back at the end shows that the preset was
    // really replaced.
    editSettings(*camera, [](TrackingSettings& s) { s.pan.maxSpeed = 14; });

    NameSheet* sheet = section->saveAsPreset();
    QStringList texts;
    for (const QLabel* label : sheet->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Save Camera Setup Preset"));
    EXPECT_TRUE(texts.contains("The current dials and zones for Hall are saved under this name."));
    // Spaces around the name are dropped, and the clash with "Evening" is found regardless of
    // capitals.
    test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->setText("  evening  ");
    // The first click only shows the warning and renames the button; the second one saves.
    test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->click();
    EXPECT_EQ(sheet->warning(), "This camera already has a preset called “evening”. Saving replaces it.");
    EXPECT_EQ(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->text(), "Replace");
    test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->click();
    processEvents();
    // One entry remains with the new spelling, so the old one was replaced and not kept beside it.
    EXPECT_EQ(names(), (QStringList{"evening", "Stage (any)"}));
    EXPECT_EQ(row("evening")->preset.settings.pan.maxSpeed, 14);

    // A preset for any camera is no clash: the camera gets its own beside it.
    sheet = section->saveAsPreset();
    test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->setText("Stage");
    // One click is enough here, as there is no warning to confirm.
    test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->click();
    processEvents();
    EXPECT_EQ(names(), (QStringList{"evening", "Stage (any)", "Stage"}));
}

TEST_F(SetupPresetsTest, AFailedPresetWriteShowsUnderTheSaveButtonUntilCleared) {
    open();
    // Set while the inspector is already open, so the label has to follow the change, and follow
    // it again when the problem is cleared.
    model->presets().setPresetProblem("The presets folder could not be written: Permission denied");
    EXPECT_TRUE(shown(test::namedChild<QLabel>(section, QStringLiteral("presetProblem")), view.get()));
    EXPECT_EQ(test::namedChild<QLabel>(section, QStringLiteral("presetProblem"))->text(),
              "The presets folder could not be written: Permission denied");
    model->presets().setPresetProblem(std::nullopt);
    EXPECT_FALSE(shown(test::namedChild<QLabel>(section, QStringLiteral("presetProblem")), view.get()));
}

} // namespace
} // namespace velmora::test
