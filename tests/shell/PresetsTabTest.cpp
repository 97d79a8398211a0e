/*
 * Drives the presets tab on a live application model and checks both what the user would see and
 * what lands in the presets folder. Every test gets a fresh model with three fake network cameras
 * and a tab built on it. Actions go through the tab's named child widgets or straight to the
 * model, and list rows are read back into plain values so that a whole list compares in one
 * assertion. After a click that changes a list, pending events must run before the rows are read.
 * The lookups go by object name, so renaming a widget in the tab breaks them.
 */
#include "shell/ShellEnvironment.h"
#include "shell/ShellModel.h"
#include "support/FindChild.h"

#include "shell/PresetsSettings.h"
#include "widgets/FormSection.h"
#include "widgets/NameSheet.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// One row of a preset list as the user sees it.
struct Row {
    QString name;
    QString detail; // camera count or camera label
    // Both flags are filled for all-camera rows only; single-camera rows keep the defaults.
    bool checked = false;
    bool canApply = false;
    friend bool operator==(const Row&, const Row&) = default;
    // GoogleTest finds this by argument-dependent lookup and uses it in failure messages. The
    // flags print side by side, so "10" means checked but not applicable.
    friend void PrintTo(const Row& r, std::ostream* os) {
        *os << r.name.toStdString() << " | " << r.detail.toStdString() << " | " << r.checked << r.canApply;
    }
};

// The member order matters: shell comes before tab, so the model exists when the tab is built on
// it and is destroyed after it.
class PresetsTabTest : public ::testing::Test {
protected:
    PresetsTabTest() : shell(config()), tab(shell.model()) {
        // Takes the place of the system's file manager: the folder is recorded and no window
        // opens.
        tab.setFileManager([this](const std::filesystem::path& folder) { shown.push_back(folder); });
    }

    static AppConfig config() {
        AppConfig config;
        config.cameras = {test::networkCamera("Left", "127.0.0.2"), test::networkCamera("Right", "127.0.0.3"),
                          test::networkCamera("Wide", "127.0.0.4")};
        return config;
    }

    // Looks the widgets up afresh on each call, so the result holds for the moment of the call and
    // keeps no pointers to rows that may be replaced later.
    std::vector<Row> allCamerasRows() const {
        std::vector<Row> rows;
        for (QWidget* row : test::namedChild<FormSection>(&tab, QStringLiteral("allCameras"))
                                ->findChildren<QWidget*>(QStringLiteral("allCamerasPreset"))) {
            auto* check = row->findChild<QLabel*>(QStringLiteral("checkmark"));
            // The check mark is judged by its opacity effect, not by the label's visibility. Only
            // full opacity counts as checked, so a row needs the effect even when it is unchecked.
            auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(check->graphicsEffect());
            rows.push_back({row->findChild<QLabel*>(QStringLiteral("presetName"))->text(),
                            row->findChild<QLabel*>(QStringLiteral("cameraCount"))->text(),
                            opacity->opacity() == 1.0,
                            row->findChild<QPushButton*>(QStringLiteral("applyPreset"))->isEnabled()});
        }
        return rows;
    }
    // Sets just the name and the camera label, so an expected row written with two values compares
    // equal.
    std::vector<Row> singleCameraRows() const {
        std::vector<Row> rows;
        for (QWidget* row : test::namedChild<FormSection>(&tab, QStringLiteral("singleCamera"))
                                ->findChildren<QWidget*>(QStringLiteral("settingsPreset")))
            rows.push_back({row->findChild<QLabel*>(QStringLiteral("presetName"))->text(),
                            row->findChild<QLabel*>(QStringLiteral("cameraLabel"))->text()});
        return rows;
    }
    // The match is exact, including case. Callers use the result without a null check, so the
    // named row has to be listed already.
    QWidget* allCamerasRow(const QString& name) const {
        for (QWidget* row : test::namedChild<FormSection>(&tab, QStringLiteral("allCameras"))
                                ->findChildren<QWidget*>(QStringLiteral("allCamerasPreset")))
            if (row->findChild<QLabel*>(QStringLiteral("presetName"))->text() == name)
                return row;
        return nullptr;
    }
    // Gives one entry for each placeholder label in the section; an empty list means that no such
    // label exists, not that it is blank.
    static QStringList noneYet(FormSection* section) {
        QStringList texts;
        for (QLabel* label : section->findChildren<QLabel*>(QStringLiteral("noneYet")))
            texts << label->text();
        return texts;
    }
    // Saves through the naming sheet: types the name and presses the action button `presses` times.
    NameSheet* saveThroughSheet(const QString& name, int presses) {
        test::namedChild<QPushButton>(&tab, QStringLiteral("save"))->click();
        // No events run between the click and this lookup, so the click itself has to create the
        // sheet below the tab.
        auto* sheet = tab.findChild<NameSheet*>();
        EXPECT_NE(sheet, nullptr);
        // EXPECT_NE does not leave the function, and ASSERT_NE cannot be used where a value is
        // returned, hence the early return. Callers assert on the result.
        if (!sheet)
            return nullptr;
        test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->setText(name);
        // A new name is saved by one press. For a name already taken the first press only raises
        // the warning, and the second replaces.
        for (int i = 0; i < presses; ++i)
            sheet->commit();
        return sheet;
    }
    CameraModel& camera(std::size_t index) { return *shell.model().cameras().at(index); }
    static AllCamerasPreset::Entry entry(const std::string& host) {
        return {host, host, TrackingSettings(), {}};
    }

    test::ShellModel shell;
    PresetsSettings tab;
    std::vector<std::filesystem::path> shown;
};

TEST_F(PresetsTabTest, ListsPresetsWithTheirCameraCounts) {
    EXPECT_EQ(noneYet(test::namedChild<FormSection>(&tab, QStringLiteral("allCameras"))),
              QStringList{"None yet."});
    EXPECT_EQ(noneYet(test::namedChild<FormSection>(&tab, QStringLiteral("singleCamera"))),
              QStringList{"None yet. Save one from a camera's Camera setup presets section."});

    // Files written by hand appear on "Reload from Folder".
    PresetLibrary library = shell.model().presets().presetLibrary();
    // Hosts ending in .8 and .9 belong to no configured camera, so "A half" finds one of its two
    // cameras and "B gone" finds none.
    library.save(AllCamerasPreset{"A half", {entry("127.0.0.2"), entry("127.0.0.9")}});
    library.save(AllCamerasPreset{"B gone", {entry("127.0.0.8"), entry("127.0.0.9")}});
    library.save(AllCamerasPreset{"C one", {entry("127.0.0.3")}});
    library.save(AllCamerasPreset{"D three", {entry("127.0.0.2"), entry("127.0.0.3"), entry("127.0.0.4")}});
    library.save(SettingsPreset{"Calm", TrackingSettings(), std::nullopt, std::nullopt});
    library.save(SettingsPreset{"Lively", TrackingSettings(), std::nullopt, std::string("127.0.0.3")});
    library.save(SettingsPreset{"Old", TrackingSettings(), std::nullopt, std::string("127.0.0.7")});
    EXPECT_TRUE(allCamerasRows().empty());
    // The button sits in the single-camera section, yet it refreshes both lists.
    test::namedChild<FormSection>(&tab, QStringLiteral("singleCamera"))
        ->findChild<QPushButton*>(QStringLiteral("reload"))
        ->click();
    test::processEvents();

    // The cameras hold other dials than the presets, so none is current.
    for (std::size_t i = 0; i < 3; ++i) {
        CameraConfig changed = camera(i).config();
        changed.settings.pan.maxSpeed = 12;
        camera(i).setConfig(changed);
    }
    // The "1 of 2" form appears when a host is missing; with all found, only the count is shown.
    // One camera found is enough for Apply.
    EXPECT_EQ(allCamerasRows(), (std::vector<Row>{{"A half", "1 of 2 cameras found", false, true},
                                                  {"B gone", "0 of 2 cameras found", false, false},
                                                  {"C one", "1 camera", false, true},
                                                  {"D three", "3 cameras", false, true}}));
    EXPECT_EQ(singleCameraRows(),
              (std::vector<Row>{{"Calm", "Any camera"}, {"Lively", "Right"}, {"Old", "127.0.0.7"}}));
    EXPECT_TRUE(noneYet(test::namedChild<FormSection>(&tab, QStringLiteral("allCameras"))).isEmpty());
    EXPECT_TRUE(noneYet(test::namedChild<FormSection>(&tab, QStringLiteral("singleCamera"))).isEmpty());

    // Deleting takes the row away at once, without asking.
    allCamerasRow(QStringLiteral("B gone"))->findChild<QToolButton*>(QStringLiteral("deletePreset"))->click();
    test::processEvents();
    EXPECT_EQ(allCamerasRows().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(library.file(AllCamerasPreset{"B gone", {}})));
    // The first delete button belongs to the first row, "Calm", so the other two remain.
    test::namedChild<FormSection>(&tab, QStringLiteral("singleCamera"))
        ->findChildren<QToolButton*>(QStringLiteral("deletePreset"))
        .front()
        ->click();
    test::processEvents();
    EXPECT_EQ(singleCameraRows(), (std::vector<Row>{{"Lively", "Right"}, {"Old", "127.0.0.7"}}));
}

TEST_F(PresetsTabTest, SavesReplacesAndAppliesAllCameraPresets) {
    NameSheet* sheet = saveThroughSheet(QStringLiteral("Show"), 1);
    ASSERT_NE(sheet, nullptr);
    test::processEvents();
    // A preset just saved equals the cameras' present state, so it is checked and there is nothing
    // to apply.
    EXPECT_EQ(allCamerasRows(), (std::vector<Row>{{"Show", "3 cameras", true, false}}));

    // Offered again under the current preset's name; a clash in other case and spacing warns first.
    test::namedChild<QPushButton>(&tab, QStringLiteral("save"))->click();
    sheet = tab.findChild<NameSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->text(),
              QStringLiteral("Show"));
    // The outer spaces are dropped and case is ignored when looking for a clash, so this meets
    // "Show"; the warning quotes the new spelling without the spaces.
    test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->setText(QStringLiteral("  sHOW "));
    sheet->commit();
    ASSERT_TRUE(sheet->warning().has_value());
    EXPECT_EQ(*sheet->warning(),
              QStringLiteral("There is already an all-camera preset called “sHOW”. Saving replaces it."));
    EXPECT_EQ(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->text(),
              QStringLiteral("Replace"));
    // The second press goes through. One preset is left, and it carries the new spelling.
    sheet->commit();
    test::processEvents();
    ASSERT_EQ(shell.model().presets().allCamerasPresets().size(), 1u);
    EXPECT_EQ(shell.model().presets().allCamerasPresets().front().name, "sHOW");

    // An edit takes the check mark away and makes Apply available; Apply restores the dials.
    CameraConfig changed = camera(1).config();
    // The row is read right after this edit with no events run, so the check mark has to follow
    // within the setConfig call.
    changed.settings.anticipation = 0.1;
    camera(1).setConfig(changed);
    EXPECT_EQ(allCamerasRows(), (std::vector<Row>{{"sHOW", "3 cameras", false, true}}));
    allCamerasRow(QStringLiteral("sHOW"))->findChild<QPushButton*>(QStringLiteral("applyPreset"))->click();
    test::processEvents();
    // The preset was saved before any edit, so the default value is what Apply has to bring back.
    EXPECT_EQ(camera(1).config().settings.anticipation, TrackingSettings().anticipation);
    EXPECT_EQ(allCamerasRows(), (std::vector<Row>{{"sHOW", "3 cameras", true, false}}));
}

TEST_F(PresetsTabTest, ChoosesShowsAndResetsThePresetsFolder) {
    AppModel& model = shell.model();
    EXPECT_FALSE(test::namedChild<QPushButton>(&tab, QStringLiteral("useDefault"))->isEnabled());
    EXPECT_EQ(test::namedChild<QLabel>(&tab, QStringLiteral("folder"))->text(),
              QString::fromStdString(shell.presetsFolder().string()));
    // One preset of each kind, so that the change of folder can be seen to carry both.
    model.presets().saveAllCamerasPreset("Evening");
    model.presets().saveSettingsPreset("Slow", camera(0));

    const std::filesystem::path chosen = shell.folder() / "Synced presets";
    std::filesystem::create_directories(chosen);
    std::filesystem::path offered;
    // Stands in for the folder dialog and notes where it would have started. It captures locals by
    // reference, so it must not be called once the test body has ended.
    tab.setFolderPicker([&](const std::filesystem::path& start) -> std::optional<std::filesystem::path> {
        offered = start;
        return chosen;
    });
    tab.chooseFolder();
    EXPECT_EQ(offered, shell.presetsFolder());
    EXPECT_EQ(test::namedChild<QLabel>(&tab, QStringLiteral("folder"))->text(),
              QString::fromStdString(chosen.string()));
    EXPECT_TRUE(test::namedChild<QPushButton>(&tab, QStringLiteral("useDefault"))->isEnabled());
    // A separate library reads the chosen folder, so the counts show what is there and not what
    // the model remembers.
    EXPECT_EQ(PresetLibrary(chosen).allCamerasPresets().size(), 1u);
    EXPECT_EQ(PresetLibrary(chosen).settingsPresets().size(), 1u);

    // An empty result means the user cancelled, which has to leave the folder as it was.
    tab.setFolderPicker([](const std::filesystem::path&) { return std::nullopt; });
    tab.chooseFolder();
    EXPECT_EQ(test::namedChild<QLabel>(&tab, QStringLiteral("folder"))->text(),
              QString::fromStdString(chosen.string()));

    // With the folder gone, showing it has to create it again before the path is handed to the
    // file manager.
    std::filesystem::remove_all(chosen);
    tab.showInFileManager();
    EXPECT_EQ(shown, std::vector<std::filesystem::path>{chosen});
    EXPECT_TRUE(std::filesystem::is_directory(chosen));

    test::namedChild<QPushButton>(&tab, QStringLiteral("useDefault"))->click();
    EXPECT_EQ(test::namedChild<QLabel>(&tab, QStringLiteral("folder"))->text(),
              QString::fromStdString(shell.presetsFolder().string()));
    EXPECT_FALSE(test::namedChild<QPushButton>(&tab, QStringLiteral("useDefault"))->isEnabled());

    // The tab is never shown in this test, so isVisible would be false throughout; isHidden tells
    // whether the label itself was hidden.
    EXPECT_TRUE(test::namedChild<QLabel>(&tab, QStringLiteral("presetProblem"))->isHidden());
    model.presets().setPresetProblem("The presets folder could not be written: Permission denied");
    EXPECT_FALSE(test::namedChild<QLabel>(&tab, QStringLiteral("presetProblem"))->isHidden());
    EXPECT_EQ(test::namedChild<QLabel>(&tab, QStringLiteral("presetProblem"))->text(),
              QStringLiteral("The presets folder could not be written: Permission denied"));
    model.presets().setPresetProblem(std::nullopt);
    EXPECT_TRUE(test::namedChild<QLabel>(&tab, QStringLiteral("presetProblem"))->isHidden());
}

} // namespace
} // namespace velmora
