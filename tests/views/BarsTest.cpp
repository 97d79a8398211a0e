#include "inspector/ZoomRow.h"
#include "support/CameraModelAccess.h"
#include "views/CameraFixture.h"
#include "views/CameraRow.h"
#include "views/FramingBar.h"
#include "views/LiveReadout.h"
#include "views/PositionPresets.h"
#include "views/QtEnvironment.h"
#include "views/StatusBar.h"
#include "viewstate/DetailState.h"
#include "viewstate/Preferences.h"
#include "widgets/ElidedLabel.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/Switch.h"
#include "widgets/TextStyle.h"
#include "widgets/ValueField.h"

#include <QLocale>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

CameraSnapshot snapshotWith(ConnectionStatus connection, bool tracking = false) {
    CameraSnapshot snapshot;
    snapshot.connection = connection;
    snapshot.isTracking = tracking;
    return snapshot;
}

void clickSegment(SegmentedPicker* picker, int index) {
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(index).center());
}

void clickSwitch(Switch* toggle) {
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->trackRect().center());
}

// Each test starts from the default view preferences and a new, unconnected simulated camera.
class BarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences& prefs = Preferences::shared();
        prefs.setShowInspector(true);
        prefs.setShowPeopleBoxes(false);
        prefs.setPresetListHeight(-1);
        prefs.setPresetRecallTime(4);
        prefs.setCameraPresetsExpanded(false);
        camera = test::makeCamera();
        test::processEvents();
    }
    void TearDown() override { test::retire(camera); }

    void setSettings(const std::function<void(TrackingSettings&)>& change) {
        CameraConfig config = camera->config();
        change(config.settings);
        camera->setConfig(config);
    }
    // Connects the simulated camera for real and waits until it is.
    void connectLive() {
        camera->connect();
        ASSERT_TRUE(test::waitUntil([&] { return camera->connection() == ConnectionStatus::connected; },
                                    std::chrono::seconds(60)));
    }

    std::shared_ptr<CameraModel> camera;
};

// Camera row

TEST_F(BarsTest, CameraRowStartsDisconnectedAndFollowsTheCamera) {
    CameraRow row(camera);
    EXPECT_EQ(row.nameLabel()->fullText(), QStringLiteral("Test camera"));
    EXPECT_EQ(row.statusLabel()->fullText(), QStringLiteral("Disconnected"));
    EXPECT_EQ(row.dot(), CameraRow::Dot::disconnected);
    EXPECT_FALSE(row.trackingSwitch()->isChecked());
    EXPECT_FALSE(row.trackingSwitch()->isEnabled());
    EXPECT_EQ(row.trackingSwitch()->accessibleName(), QStringLiteral("Tracking"));

    struct Case {
        ConnectionStatus connection;
        bool tracking;
        CameraRow::Dot dot;
        bool enabled;
    };
    const Case cases[] = {
        {ConnectionStatus::connecting, false, CameraRow::Dot::ring, false},
        {ConnectionStatus::connected, false, CameraRow::Dot::ring, true},
        {ConnectionStatus::connected, true, CameraRow::Dot::tracking, true},
        {ConnectionStatus::disconnected, false, CameraRow::Dot::disconnected, false},
    };
    for (const Case& c : cases) {
        test::CameraModelAccess::apply(*camera, snapshotWith(c.connection, c.tracking));
        EXPECT_EQ(row.dot(), c.dot);
        EXPECT_EQ(row.trackingSwitch()->isEnabled(), c.enabled);
        EXPECT_EQ(row.trackingSwitch()->isChecked(), c.tracking);
    }

    const QColor secondary = row.statusLabel()->textColor();
    CameraSnapshot gaveUp = snapshotWith(ConnectionStatus::disconnected);
    gaveUp.gaveUp = true;
    test::CameraModelAccess::apply(*camera, gaveUp);
    EXPECT_EQ(row.statusLabel()->textColor(), alertTextColor());
    test::CameraModelAccess::apply(*camera, snapshotWith(ConnectionStatus::disconnected));
    EXPECT_EQ(row.statusLabel()->textColor(), secondary);

    camera->rename("Stage left with a rather long name that will not fit");
    EXPECT_EQ(row.nameLabel()->fullText(),
              QStringLiteral("Stage left with a rather long name that will not fit"));
}

TEST_F(BarsTest, TrackingSwitchesMoveOnlyWhenTheCameraReportsTracking) {
    CameraRow row(camera);
    DetailState state;
    StatusBar bar(camera, &state);
    row.show();
    bar.show();
    connectLive();
    ASSERT_FALSE(camera->isTracking());
    clickSwitch(row.trackingSwitch());
    EXPECT_FALSE(row.trackingSwitch()->isChecked()); // not before the camera reports it
    ASSERT_TRUE(test::waitUntil([&] { return camera->isTracking(); }));
    EXPECT_TRUE(row.trackingSwitch()->isChecked());
    EXPECT_TRUE(bar.trackingSwitch()->isChecked());

    clickSwitch(bar.trackingSwitch());
    ASSERT_TRUE(test::waitUntil([&] { return !camera->isTracking(); }));
    EXPECT_FALSE(row.trackingSwitch()->isChecked());
    EXPECT_FALSE(bar.trackingSwitch()->isChecked());
}

// Status bar

TEST_F(BarsTest, StatusBarTextsAndHelp) {
    DetailState state;
    StatusBar bar(camera, &state);
    struct Case {
        Switch* toggle;
        const char* label;
        const char* help;
    };
    const Case cases[] = {
        {bar.trackingSwitch(), "Tracking", "Lets the app steer the camera."},
        {bar.editOverlaysSwitch(), "Edit Overlays",
         "On: drag zones, the aim point and the hold box in the picture. Off: they are locked, and clicking "
         "selects a person."},
        {bar.peopleBoxesSwitch(), "People Boxes", "Shows a box round each person the tracker can see."},
        {bar.holdBoxSwitch(), "Hold Box",
         "Turns the hold box on or off: the area round the aim point the person can move in without the "
         "camera "
         "following. While it is on it is drawn faintly in the picture."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.toggle->text().toStdString(), c.label);
        EXPECT_EQ(c.toggle->toolTip().toStdString(), c.help);
    }
    EXPECT_EQ(bar.showSettingsButton()->accessibleName(), QStringLiteral("Show Settings"));
    EXPECT_EQ(bar.showSettingsButton()->toolTip(), QStringLiteral("Show the settings"));
    EXPECT_EQ(bar.statusLabel()->fullText(), QStringLiteral("Disconnected"));
}

TEST_F(BarsTest, StatusBarSwitchesWriteTheirSettingsAndFollowChangesMadeElsewhere) {
    DetailState state;
    StatusBar bar(camera, &state);
    bar.show();
    EXPECT_FALSE(bar.trackingSwitch()->isEnabled());
    for (Switch* usable : {bar.editOverlaysSwitch(), bar.peopleBoxesSwitch(), bar.holdBoxSwitch()})
        EXPECT_TRUE(usable->isEnabled());

    clickSwitch(bar.editOverlaysSwitch());
    EXPECT_TRUE(state.editOverlays());
    state.setEditOverlays(false);
    EXPECT_FALSE(bar.editOverlaysSwitch()->isChecked());

    clickSwitch(bar.peopleBoxesSwitch());
    EXPECT_TRUE(Preferences::shared().showPeopleBoxes());
    Preferences::shared().setShowPeopleBoxes(false);
    EXPECT_FALSE(bar.peopleBoxesSwitch()->isChecked());

    // The hold box is a camera setting, changed also while disconnected.
    EXPECT_TRUE(bar.holdBoxSwitch()->isChecked());
    clickSwitch(bar.holdBoxSwitch());
    EXPECT_FALSE(camera->config().settings.deadZoneEnabled);
    setSettings([](TrackingSettings& s) { s.deadZoneEnabled = true; });
    EXPECT_TRUE(bar.holdBoxSwitch()->isChecked());

    // "Show Settings" only while the inspector is hidden.
    EXPECT_FALSE(bar.showSettingsButton()->isVisibleTo(&bar));
    Preferences::shared().setShowInspector(false);
    ASSERT_TRUE(bar.showSettingsButton()->isVisibleTo(&bar));
    QTest::mouseClick(bar.showSettingsButton(), Qt::LeftButton);
    EXPECT_TRUE(Preferences::shared().showInspector());
    EXPECT_FALSE(bar.showSettingsButton()->isVisibleTo(&bar));
}

// Framing bar

TEST_F(BarsTest, PositionIsReadFromTheAimPointWithinHalfAPercent) {
    struct Case {
        double x;
        FramingBar::FramePosition position;
    };
    const Case cases[] = {
        {0.334, FramingBar::FramePosition::left},   {0.34, FramingBar::FramePosition::manual},
        {0.5, FramingBar::FramePosition::centre},   {0.4951, FramingBar::FramePosition::centre},
        {0.6667, FramingBar::FramePosition::right}, {0.7, FramingBar::FramePosition::manual}};
    for (const Case& c : cases)
        EXPECT_EQ(FramingBar::framePosition(c.x), c.position) << c.x;
}

TEST_F(BarsTest, FramingBarSetsTheAimPositionAndTheShot) {
    DetailState state;
    FramingBar bar(camera, &state);
    bar.resize(bar.sizeHint());
    bar.show();
    SegmentedPicker* position = bar.positionPicker();
    SegmentedPicker* shot = bar.shotPicker();
    EXPECT_EQ(position->segments(), (QStringList{"Left", "Centre", "Right", "Manual"}));
    EXPECT_EQ(shot->segments(), (QStringList{"Close", "Medium", "Cowboy", "Full", "Manual"}));
    EXPECT_EQ(position->currentText(), QStringLiteral("Centre"));

    clickSegment(position, 0);
    EXPECT_EQ(camera->config().settings.framingX, 1.0 / 3.0);
    EXPECT_EQ(camera->config().settings.framingY, 0.35);
    EXPECT_EQ(position->currentText(), QStringLiteral("Left"));
    clickSegment(position, 2);
    EXPECT_EQ(camera->config().settings.framingX, 2.0 / 3.0);

    // Manual turns editing on and leaves the aim point (and the picker) where they are.
    clickSegment(position, 3);
    EXPECT_TRUE(state.editOverlays());
    EXPECT_EQ(camera->config().settings.framingX, 2.0 / 3.0);
    EXPECT_EQ(position->currentText(), QStringLiteral("Right"));
    setSettings([](TrackingSettings& s) { s.framingX = 0.6; });
    EXPECT_EQ(position->currentText(), QStringLiteral("Manual"));

    // The zoom frozen (the default): the shot picker is disabled but shows the last size.
    EXPECT_FALSE(shot->isEnabled());
    EXPECT_EQ(shot->currentText(), QStringLiteral("Manual"));
    camera->setShot(ShotSize::cowboy);
    EXPECT_EQ(shot->currentText(), QStringLiteral("Cowboy"));

    // Unfrozen, a size is recorded even before anyone was measured; Manual clears it.
    setSettings([](TrackingSettings& s) { s.zoomEnabled = true; });
    ASSERT_TRUE(shot->isEnabled());
    clickSegment(shot, 1);
    EXPECT_EQ(camera->shot(), ShotSize::medium);
    EXPECT_EQ(shot->currentText(), QStringLiteral("Medium"));
    clickSegment(shot, 4);
    EXPECT_FALSE(camera->shot());
    EXPECT_EQ(shot->currentText(), QStringLiteral("Manual"));
    EXPECT_NE(shot->toolTip().indexOf(QStringLiteral("Unavailable while Freeze zoom is on (Motion → Zoom)")),
              -1);
}

TEST_F(BarsTest, FramingBarStacksItsGroupsWhenNarrow) {
    DetailState state;
    FramingBar bar(camera, &state);
    bar.show();
    bar.resize(bar.sizeHint().width() + 100, bar.heightFor(bar.sizeHint().width() + 100));
    test::processEvents();
    EXPECT_FALSE(bar.isStacked());
    const int narrow = bar.minimumSizeHint().width();
    bar.resize(narrow, bar.heightFor(narrow));
    test::processEvents();
    EXPECT_TRUE(bar.isStacked());
    EXPECT_GT(bar.heightFor(narrow), bar.heightFor(bar.sizeHint().width()));
    EXPECT_EQ(bar.sizeHint().height(), bar.heightFor(narrow));
    // Neither picker is squeezed below its natural width.
    EXPECT_GE(bar.shotPicker()->width(), bar.shotPicker()->sizeHint().width());
    EXPECT_GE(bar.positionPicker()->width(), bar.positionPicker()->sizeHint().width());
}

// Presets panel

TEST_F(BarsTest, PresetsPanelHeaderAndList) {
    Preferences::shared().setCameraPresetsExpanded(true);
    PositionPresets panel(camera);
    panel.show();
    EXPECT_EQ(panel.headerTitle(), QStringLiteral("Position presets: camera not connected"));
    EXPECT_FALSE(panel.reloadButton()->isEnabled());
    EXPECT_EQ(panel.reloadButton()->accessibleName(), QStringLiteral("Reload Presets"));
    EXPECT_EQ(panel.reloadButton()->toolTip(), QStringLiteral("Reload the preset list from the camera"));
    EXPECT_EQ(panel.listedPresets(), QStringList{"Presets saved on the camera appear here."});
    EXPECT_FALSE(panel.moveTimeField()->isVisibleTo(&panel));

    CameraSnapshot snapshot = snapshotWith(ConnectionStatus::connected);
    test::CameraModelAccess::apply(*camera, snapshot);
    EXPECT_EQ(panel.headerTitle(), QStringLiteral("No position presets on this camera"));
    EXPECT_TRUE(panel.reloadButton()->isEnabled());
    snapshot.info.presets = {{10, "Wide"}};
    test::CameraModelAccess::apply(*camera, snapshot);
    EXPECT_EQ(panel.headerTitle(), QStringLiteral("1 position preset"));
    snapshot.info.presets = {{10, "Wide"}, {2, ""}, {1, "Lectern"}};
    test::CameraModelAccess::apply(*camera, snapshot);
    EXPECT_EQ(panel.headerTitle(), QStringLiteral("3 position presets"));
    EXPECT_EQ(panel.listedPresets(), (QStringList{"1 Lectern", "2 Preset 2", "10 Wide"}));
    EXPECT_TRUE(panel.moveTimeField()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.goButton(10));

    // Collapsed: no list and no move time; in fit mode the area keeps what is left for it.
    QTest::mouseClick(panel.expandButton(), Qt::LeftButton);
    EXPECT_FALSE(Preferences::shared().cameraPresetsExpanded());
    EXPECT_FALSE(panel.moveTimeField()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.goButton(10)->isVisibleTo(&panel));
    EXPECT_TRUE(panel.listArea()->isVisibleTo(&panel));
    EXPECT_EQ(panel.expandButton()->toolTip(),
              QStringLiteral(
                  "The pan/tilt/zoom presets stored on the camera itself. Going to one turns tracking off."));

    // A fixed height keeps its area while collapsed.
    Preferences::shared().setPresetListHeight(120);
    EXPECT_TRUE(panel.listArea()->isVisibleTo(&panel));
    EXPECT_EQ(panel.listArea()->height(), 120);
}

TEST_F(BarsTest, PresetsHeaderPutsTheReadoutUnderItsControlsWhenNarrow) {
    CameraSnapshot snapshot = snapshotWith(ConnectionStatus::connected);
    snapshot.info.presets = {{1, "Wide"}};
    snapshot.ptz = PTZState{-180, -90, 100, false, 0};
    snapshot.framesPerSecond = 120;
    test::CameraModelAccess::apply(*camera, snapshot);
    // In a column, as under the picture: the column's layout asks the panel for its least width.
    QWidget column;
    auto* stack = new QVBoxLayout(&column);
    stack->setContentsMargins(0, 0, 0, 0);
    auto& panel = *new PositionPresets(camera, &column);
    stack->addWidget(&panel);
    column.show();
    LiveReadout* readout = panel.readout();
    auto header = [&] { return panel.expandButton()->geometry().united(panel.reloadButton()->geometry()); };

    // The hidden move time takes no room: collapsed, one row needs less width than open.
    std::map<bool, int> oneRow;
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "open" : "closed");
        Preferences::shared().setCameraPresetsExpanded(expanded);
        column.resize(1000, 300);
        test::processEvents();
        EXPECT_FALSE(panel.isHeaderStacked());
        EXPECT_NEAR(readout->geometry().center().y(), header().center().y(), 1);
        EXPECT_GT(readout->x(), header().right());
        oneRow[expanded] = panel.sizeHint().width();

        const int least = panel.minimumSizeHint().width();
        column.resize(least, 300);
        test::processEvents();
        EXPECT_TRUE(panel.isHeaderStacked());
        EXPECT_GE(readout->y(), header().bottom());
        // Everything whole and inside the panel: the readout at its full width, and the controls.
        EXPECT_TRUE(panel.rect().contains(readout->geometry()));
        EXPECT_TRUE(panel.rect().contains(header()));
        EXPECT_GE(readout->width(), readout->fontMetrics().horizontalAdvance(readout->text()));
        EXPECT_EQ(panel.width(), least);
        for (QWidget* control :
             {static_cast<QWidget*>(panel.expandButton()), static_cast<QWidget*>(panel.moveTimeField())}) {
            if (control->isVisibleTo(&panel)) {
                EXPECT_GE(control->width(), control->minimumSizeHint().width());
            }
        }
    }
    EXPECT_LT(oneRow[false], oneRow[true]);
}

TEST_F(BarsTest, MoveTimeIsKeptWithinTheCamerasShortestAndThirtySeconds) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    Preferences::shared().setCameraPresetsExpanded(true);
    CameraSnapshot snapshot = snapshotWith(ConnectionStatus::connected);
    snapshot.info.presets = {{1, "Wide"}};
    snapshot.info.presetTimeRange = {2, 99};
    test::CameraModelAccess::apply(*camera, snapshot);
    PositionPresets panel(camera);
    panel.show();
    EXPECT_EQ(panel.moveTimeField()->text(), QStringLiteral("4"));
    struct Case {
        const char* typed;
        double stored;
    };
    for (const Case c : {Case{"0.5", 2}, Case{"45", 30}, Case{"7.25", 7.25}, Case{"soon", 7.25}}) {
        panel.moveTimeField()->setFocus();
        panel.moveTimeField()->selectAll();
        QTest::keyClicks(panel.moveTimeField(), QString::fromLatin1(c.typed));
        QTest::keyClick(panel.moveTimeField(), Qt::Key_Return);
        EXPECT_EQ(Preferences::shared().presetRecallTime(), c.stored) << c.typed;
    }
    EXPECT_EQ(panel.moveTimeField()->text(), QStringLiteral("7.3"));
    QLocale::setDefault(saved);
}

TEST_F(BarsTest, GoRecallsThePresetOnTheConnectedCamera) {
    Preferences::shared().setCameraPresetsExpanded(true);
    PositionPresets panel(camera);
    panel.show();
    connectLive();
    ASSERT_TRUE(test::waitUntil([&] { return !camera->info().presets.empty(); }));
    const int first = camera->info().presets.begin()->first;
    camera->setShot(ShotSize::close);
    ASSERT_TRUE(panel.goButton(first));
    QTest::mouseClick(panel.goButton(first), Qt::LeftButton);
    // A recall clears the applied shot size.
    EXPECT_TRUE(test::waitUntil([&] { return !camera->shot(); }));

    QTest::mouseClick(panel.reloadButton(), Qt::LeftButton);
    EXPECT_TRUE(panel.isReloading());
    EXPECT_FALSE(panel.reloadButton()->isVisibleTo(&panel));
    EXPECT_TRUE(test::waitUntil([&] { return !panel.isReloading(); }));
    EXPECT_TRUE(panel.reloadButton()->isEnabled());
}

TEST_F(BarsTest, ReadoutShowsThePoseAndTheFrameRateWhileConnected) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    LiveReadout readout(camera);
    EXPECT_TRUE(readout.readout().isEmpty());
    CameraSnapshot snapshot = snapshotWith(ConnectionStatus::connected);
    snapshot.ptz = PTZState{1.54, -2, 60, false, 0};
    snapshot.framesPerSecond = 24.6;
    test::CameraModelAccess::apply(*camera, snapshot);
    EXPECT_EQ(readout.text(), QStringLiteral("Pan 1.5°  Tilt -2.0°  View 60.0°   25 fps"));
    snapshot.connection = ConnectionStatus::connecting;
    test::CameraModelAccess::apply(*camera, snapshot);
    EXPECT_EQ(readout.text(), QStringLiteral("Pan 1.5°  Tilt -2.0°  View 60.0°"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(readout.readout(), QStringLiteral("Pan 1,5°  Tilt -2,0°  View 60,0°"));
    QLocale::setDefault(saved);
}

// Zoom row

TEST_F(BarsTest, ZoomRowSendsClampedAnglesAndFollowsTheCamera) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ZoomRow row(camera);
    row.show();
    EXPECT_EQ(row.angle(), 9.5);
    EXPECT_EQ(row.field()->text(), QStringLiteral("9.5"));
    EXPECT_EQ(row.slider()->value(), -950);

    connectLive();
    auto commit = [&](const char* text) {
        row.field()->setFocus();
        row.field()->selectAll();
        QTest::keyClicks(row.field(), QString::fromLatin1(text));
        QTest::keyClick(row.field(), Qt::Key_Return);
    };
    commit("100");
    EXPECT_TRUE(test::waitUntil([&] { return row.angle() == 70; }));
    EXPECT_EQ(row.slider()->value(), -7000);
    commit("1");
    EXPECT_TRUE(test::waitUntil([&] { return row.angle() == 3; }));
    commit("20");
    EXPECT_TRUE(test::waitUntil([&] { return row.angle() == 20; }));
    row.slider()->setValue(row.slider()->maximum()); // the right end narrows the view to 3 degrees
    EXPECT_TRUE(test::waitUntil([&] { return row.angle() == 3; }));
    QLocale::setDefault(saved);
}

} // namespace
} // namespace velmora
