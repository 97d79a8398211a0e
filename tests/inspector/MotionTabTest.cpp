/*
 * Checks that the motion tab and a camera's tracking settings stay in step in both directions.
 * Clicks, picks and typed values must reach the camera's configuration, and settings edited
 * directly on the camera must come back in the switches, pickers and rows. Rows that depend on
 * another setting are looked up by object name and judged by whether they would be visible inside
 * the inspector. Most cases use a network camera on a fake transport, whose reported presets the
 * test decides; the person selection case needs the simulated camera, because it has somebody to
 * select.
 */
#include "InspectorFixture.h"
#include "support/FindChild.h"

#include "inspector/MotionTab.h"
#include "widgets/DialRow.h"
#include "widgets/Switch.h"
#include "widgets/ValueField.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace velmora::test {
namespace {

using LostChoice = ControlsView::LostChoice;

// Keeps the picker's own order, which the tests compare too.
QStringList items(const QComboBox* picker) {
    QStringList list;
    for (int i = 0; i < picker->count(); ++i)
        list << picker->itemText(i);
    return list;
}

// The parts shown only while tilt is driven, and only while a lost preset is set, by name.
const std::vector<const char*> tiltRows = {"tiltMaxSpeed", "tiltInertia", "tiltResponsiveness"};
const std::vector<const char*> lostPresetRows = {"lostPreset", "lostPresetDelay", "lostPresetMoveTime"};

// The name is looked up inside the tab, but visibility is judged up to the inspector, so a hidden
// parent in between counts as well.
bool isShown(const char* name, const QWidget* tab, const QWidget* root) {
    return shown(test::namedChild<QWidget>(tab, QString::fromUtf8(name)), root);
}
bool allShown(const std::vector<const char*>& rows, const QWidget* tab, const QWidget* root) {
    return std::all_of(rows.begin(), rows.end(), [&](const char* row) { return isShown(row, tab, root); });
}
// Not the opposite of allShown: with only some of the rows visible both are false, so a group that
// is half shown fails either expectation.
bool noneShown(const std::vector<const char*>& rows, const QWidget* tab, const QWidget* root) {
    return std::none_of(rows.begin(), rows.end(), [&](const char* row) { return isShown(row, tab, root); });
}

class MotionTabTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        camera = makeCamera(networkCamera("Stage"));
        view = inspect(camera);
        tab = view->findChild<MotionTab*>();
        ASSERT_TRUE(tab);
    }
    void TearDown() override {
        view.reset();
        InspectorTest::TearDown();
    }

    std::shared_ptr<CameraModel> camera;
    std::unique_ptr<ControlsView> view;
    MotionTab* tab = nullptr;

    // Qt emits `activated` for a user's pick and not for a change made by code, so the signal is
    // emitted by hand. That leaves the picker's current entry as it was; a later check of its text
    // therefore proves that the tab updated it from the stored setting. A text that isn't listed
    // gives index -1 and fails here.
    void choose(QComboBox* picker, const QString& text) {
        const int index = picker->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        Q_EMIT picker->activated(index);
    }
};

// The freeze switches show the inverse of what is stored: tilt is driven by default, so its switch
// is off and its rows are visible, while zoom is not driven and its switch is on.
TEST_F(MotionTabTest, DefaultSettingsShowAsTheyAre) {
    EXPECT_FALSE(test::namedChild<Switch>(tab, QStringLiteral("freezeTilt"))->isChecked());
    EXPECT_TRUE(allShown(tiltRows, tab, view.get()));
    EXPECT_TRUE(test::namedChild<Switch>(tab, QStringLiteral("freezeZoom"))->isChecked());
    EXPECT_TRUE(test::namedChild<Switch>(tab, QStringLiteral("autoSelect"))->isChecked());
    EXPECT_EQ(dialField(dial(tab, "Detection smoothing"))->text(), "0");
    EXPECT_EQ(dialUnit(dial(tab, "Detection smoothing"))->text(), "%");
    EXPECT_EQ(test::namedChild<QComboBox>(tab, QStringLiteral("lostChoice"))->currentText(), "Stay put");
    EXPECT_EQ(items(test::namedChild<QComboBox>(tab, QStringLiteral("lostChoice"))),
              (QStringList{"Stay put", "Keep moving their way", "Call preset"}));
    EXPECT_TRUE(noneShown(lostPresetRows, tab, view.get()));
    EXPECT_EQ(dialField(dial(tab, "Max speed"))->text(), "8");
    // Responsiveness has no unit, and its unit label is hidden rather than shown empty.
    EXPECT_FALSE(shown(dialUnit(dial(tab, "Responsiveness")), view.get()));
    EXPECT_EQ(dial(tab, "Max speed")->toolTip(),
              "The fastest the camera may move, however fast the subject goes.");
}

// The three entries of the picker stand for two stored settings, pursuit and an optional preset.
// Each case stores a starting pair, makes one choice, then checks the pair, the visible rows and
// how many changes the model announced.
TEST_F(MotionTabTest, ChoosingWhatHappensWhenTheSubjectIsLost) {
    struct Case {
        const char* name;
        std::map<int, std::string> reported;
        bool pursue;                   // stored before the choice
        std::optional<int> lostPreset; // stored before the choice
        const char* choice;
        bool pursueAfter;
        std::optional<int> lostPresetAfter;
        QStringList presetEntries; // shown while a preset is set
        int edits;                 // changes the camera model saw: pursuit first, then the preset
    };
    // In the lowest preset case the camera reports 5, 2 and 9, so 2 is taken; its name is empty,
    // hence "Preset 2". Pursuit going off and the preset being set make two edits. With nothing
    // reported the choice falls back to 1. A stored 12 that the camera doesn't report is kept and
    // listed after the reported ones, and as nothing changes there are no edits.
    const Case cases[] = {
        {"pursue", {}, false, std::nullopt, "Keep moving their way", true, std::nullopt, {}, 1},
        {"stay after pursue", {}, true, std::nullopt, "Stay put", false, std::nullopt, {}, 1},
        {"lowest reported preset",
         {{5, "Wide"}, {2, ""}, {9, "Desk"}},
         true,
         std::nullopt,
         "Call preset",
         false,
         2,
         {"Preset 2", "5: Wide", "9: Desk"},
         2},
        {"no presets reported", {}, false, std::nullopt, "Call preset", false, 1, {"Preset 1"}, 1},
        {"earlier preset kept",
         {{1, "A"}, {3, "B"}},
         false,
         12,
         "Call preset",
         false,
         12,
         {"1: A", "3: B", "Preset 12"},
         0},
        {"preset removed", {{1, "A"}}, false, 1, "Keep moving their way", true, std::nullopt, {}, 2},
    };
    // The cases share one camera, so each one first overwrites the reported presets and the
    // settings left by the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report(*camera, presetsInfo(c.reported));
        editSettings(*camera, [&](TrackingSettings& s) {
            s.pursueWhenLost = c.pursue;
            s.lostPreset = c.lostPreset;
            s.lostPresetDelay = 7;
        });
        // Created after the starting values are stored, so it counts only the changes the choice
        // makes.
        QSignalSpy changes(camera.get(), &CameraModel::configChanged);
        choose(test::namedChild<QComboBox>(tab, QStringLiteral("lostChoice")), QString::fromLatin1(c.choice));
        EXPECT_EQ(changes.count(), c.edits);
        const TrackingSettings& s = camera->config().settings;
        EXPECT_EQ(s.pursueWhenLost, c.pursueAfter);
        EXPECT_EQ(s.lostPreset, c.lostPresetAfter);
        // The delay belongs to the preset but must survive the choice, even when the preset is
        // removed.
        EXPECT_EQ(s.lostPresetDelay, 7);
        EXPECT_EQ(test::namedChild<QComboBox>(tab, QStringLiteral("lostChoice"))->currentText(),
                  QString::fromLatin1(c.choice));
        EXPECT_EQ(allShown(lostPresetRows, tab, view.get()), c.lostPresetAfter.has_value());
        if (c.lostPresetAfter) {
            EXPECT_EQ(items(test::namedChild<QComboBox>(tab, QStringLiteral("lostPreset"))), c.presetEntries);
            // The entry's data carries the preset number, so the number is compared without
            // parsing the label.
            EXPECT_EQ(test::namedChild<QComboBox>(tab, QStringLiteral("lostPreset"))->currentData().toInt(),
                      *c.lostPresetAfter);
        }
    }
}

TEST_F(MotionTabTest, ThePresetPickerAndTheChoiceFollowSettingsStoredElsewhere) {
    report(*camera, presetsInfo({{1, "Podium"}, {4, "Wide"}}));
    // Both set, as a stored or remote setting may have them: the preset wins.
    editSettings(*camera, [](TrackingSettings& s) {
        s.pursueWhenLost = true;
        s.lostPreset = 4;
    });
    EXPECT_EQ(ControlsView::lostChoice(camera->config().settings), LostChoice::preset);
    EXPECT_EQ(test::namedChild<QComboBox>(tab, QStringLiteral("lostChoice"))->currentText(), "Call preset");
    EXPECT_TRUE(allShown(lostPresetRows, tab, view.get()));
    EXPECT_EQ(test::namedChild<QComboBox>(tab, QStringLiteral("lostPreset"))->currentText(), "4: Wide");

    choose(test::namedChild<QComboBox>(tab, QStringLiteral("lostPreset")), "1: Podium");
    EXPECT_EQ(camera->config().settings.lostPreset, 1);

    // Pursuit was stored as true all along and only covered by the preset, so removing the preset
    // brings "Keep moving their way" back.
    editSettings(*camera, [](TrackingSettings& s) { s.lostPreset.reset(); });
    EXPECT_EQ(test::namedChild<QComboBox>(tab, QStringLiteral("lostChoice"))->currentText(),
              "Keep moving their way");
    EXPECT_TRUE(noneShown(lostPresetRows, tab, view.get()));
}

TEST_F(MotionTabTest, FreezeSwitchesStoreTheInverseAndHiddenTiltDialsKeepTheirValues) {
    // 12 differs from the default of 4, so finding it again later shows that hiding the dials did
    // not reset them.
    editSettings(*camera, [](TrackingSettings& s) { s.tilt.maxSpeed = 12; });
    test::namedChild<Switch>(tab, QStringLiteral("freezeTilt"))->click();
    EXPECT_FALSE(camera->config().settings.tiltEnabled);
    EXPECT_TRUE(test::namedChild<Switch>(tab, QStringLiteral("freezeTilt"))->isChecked());
    EXPECT_TRUE(noneShown(tiltRows, tab, view.get()));

    // Switched back from elsewhere (a remote "set", a preset): the dials return with their values.
    editSettings(*camera, [](TrackingSettings& s) { s.tiltEnabled = true; });
    EXPECT_FALSE(test::namedChild<Switch>(tab, QStringLiteral("freezeTilt"))->isChecked());
    EXPECT_TRUE(allShown(tiltRows, tab, view.get()));
    EXPECT_EQ(camera->config().settings.tilt.maxSpeed, 12);

    // This switch starts checked, so one click unchecks it and turns zoom driving on. Auto select
    // below is stored as shown, not inverted.
    test::namedChild<Switch>(tab, QStringLiteral("freezeZoom"))->click();
    EXPECT_TRUE(camera->config().settings.zoomEnabled);
    EXPECT_FALSE(test::namedChild<Switch>(tab, QStringLiteral("freezeZoom"))->isChecked());
    test::namedChild<Switch>(tab, QStringLiteral("autoSelect"))->click();
    EXPECT_FALSE(camera->config().settings.autoSelect);
}

TEST_F(MotionTabTest, DialsWriteTheirOwnAxisClampedIntoTheirRange) {
    // Despite its name this holds the dial rows of the whole tab, tilt's included.
    const auto panDials = tab->findChildren<DialRow*>();
    DialRow* panSpeed = dial(tab, "Max speed"); // the first: Pan's
    // 0.2 is below the range that starts at 0.5, so 0.5 is stored; tilt has a dial of the same
    // title and must keep its 4.
    typeInto(dialField(panSpeed), "0.2");
    EXPECT_EQ(camera->config().settings.pan.maxSpeed, 0.5);
    EXPECT_EQ(camera->config().settings.tilt.maxSpeed, 4);

    DialRow* tiltInertia = nullptr;
    // Pan and tilt both have an Inertia row. `dial` returns the first, which is pan's, so the
    // other one is tilt's.
    for (DialRow* row : panDials) {
        if (row->title() == "Inertia" && row != dial(tab, "Inertia"))
            tiltInertia = row;
    }
    ASSERT_TRUE(tiltInertia);
    // The field shows percent and the setting is a fraction: 33 becomes 0.33.
    typeInto(dialField(tiltInertia), "33");
    EXPECT_DOUBLE_EQ(camera->config().settings.tilt.inertia, 0.33);
    EXPECT_EQ(camera->config().settings.pan.inertia, 0.5);

    // No lost preset is set, so this row is hidden, but it exists and accepts input; 45 is cut to
    // the upper limit of 30.
    typeInto(dialField(dial(tab, "Move time")), "45");
    EXPECT_EQ(camera->config().settings.lostPresetMoveTime, 30);
}

// A preset reported with an empty name and one not reported at all get the same plain label.
TEST(PresetLabelTest, NamesWhenTheCameraReportsOne) {
    CameraInfo info;
    info.presets = {{3, "Wide"}, {5, ""}};
    EXPECT_EQ(ControlsView::presetLabel(info, 3), "3: Wide");
    EXPECT_EQ(ControlsView::presetLabel(info, 5), "Preset 5");
    EXPECT_EQ(ControlsView::presetLabel(info, 7), "Preset 7");
}

TEST_F(InspectorTest, NextPersonAndClearSelectionWorkWithTrackingOff) {
    auto config = simulatedConfig();
    // With automatic selection left on, a person could be selected without the button, and the
    // waits below would not show that the buttons work.
    config.settings.autoSelect = false;
    const auto camera = makeCamera(config);
    camera->connect();
    const auto view = inspect(camera);
    auto* tab = view->findChild<MotionTab*>();
    // The simulated presenter is on stage once frames arrive.
    ASSERT_TRUE(waitUntil([&] { return !camera->snapshot().people.empty(); }));
    EXPECT_FALSE(camera->isTracking());

    test::namedChild<QPushButton>(tab, QStringLiteral("nextPerson"))->click();
    // The selection reaches the snapshot some time after the click, so it is waited for, as is its
    // removal.
    ASSERT_TRUE(waitUntil([&] { return camera->snapshot().selectedID.has_value(); }));
    test::namedChild<QPushButton>(tab, QStringLiteral("clearSelection"))->click();
    EXPECT_TRUE(waitUntil([&] { return !camera->snapshot().selectedID.has_value(); }));
    EXPECT_FALSE(camera->isTracking());
}

} // namespace
} // namespace velmora::test
