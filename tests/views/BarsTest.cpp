/*
 * Checks the controls around the picture by clicking and typing into child widgets found by name,
 * then looking for the effect in the camera's configuration, the shared preferences or the detail
 * state. It also changes those directly and expects the widgets to follow. Two cameras serve
 * different needs: a simulated one that connects for real, so its tests wait for conditions, and a
 * driven one whose connection, pose and pictures the test supplies step by step. The preferences
 * are shared by all tests, so the fixture resets them before each one, and tests that change the
 * default locale put it back at their end.
 */
#include "inspector/ZoomRow.h"
#include "support/FindChild.h"
#include "tracking/HostTime.h"
#include "views/CameraFixture.h"
#include "views/CameraRow.h"
#include "views/FakeNetworkCamera.h"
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
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

// Clicks the centre of the segment's own rectangle, so tests don't depend on the width of the
// picker or its labels. The index counts from 0 in the order of segments().
void clickSegment(SegmentedPicker* picker, int index) {
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(index).center());
}

// Aims at the track, because the centre of the whole widget may lie on its text or in spare room.
void clickSwitch(Switch* toggle) {
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->trackRect().center());
}

template <typename T> T* part(const QWidget& view, const char* name) {
    return test::namedChild<T>(&view, QString::fromLatin1(name));
}

// Each test starts from the default view preferences, a new, unconnected simulated camera, and a
// network camera played by a fake the test drives, not connected either.
class BarsTest : public ::testing::Test {
protected:
    // What an earlier test wrote to the preferences would still be there, so the values these
    // tests depend on are set before the cameras are made. A list height of -1 is the fit mode, in
    // contrast to a fixed height such as 120, and 4 is the move time the presets panel shows at
    // first.
    void SetUp() override {
        Preferences& prefs = Preferences::shared();
        prefs.setShowInspector(true);
        prefs.setShowPeopleBoxes(false);
        prefs.setPresetListHeight(-1);
        prefs.setPresetRecallTime(4);
        prefs.setCameraPresetsExpanded(false);
        camera = test::makeCamera();
        driven = test::makeDrivenCamera();
        test::processEvents();
    }
    // Runs even after a failed ASSERT has ended the test early, so tests need no clean-up of their
    // own for the cameras.
    void TearDown() override {
        test::retire(camera);
        test::retire(driven.model);
    }

    // Edits a copy of the configuration and sets it whole. This stands for a change made
    // elsewhere: no widget is touched, so the bars have to learn of it from the camera.
    void setSettings(const std::function<void(TrackingSettings&)>& change) {
        CameraConfig config = camera->config();
        change(config.settings);
        camera->setConfig(config);
    }
    // Connects the simulated camera for real and waits until it is.
    void connectLive() {
        camera->connect();
        // A failed ASSERT leaves only this helper. The calling test would run on with an
        // unconnected camera and fail further down.
        ASSERT_TRUE(test::waitUntil([&] { return camera->connection() == ConnectionStatus::connected; },
                                    std::chrono::seconds(60)));
    }

    std::shared_ptr<CameraModel> camera;
    test::DrivenCamera driven;
};

// Camera row

TEST_F(BarsTest, CameraRowStartsDisconnectedAndFollowsTheCamera) {
    // Hides the fixture's simulated camera of the same name, so the whole test works on the driven
    // one.
    const std::shared_ptr<CameraModel>& camera = driven.model;
    CameraRow row(camera);
    auto* name = part<ElidedLabel>(row, "name");
    auto* status = part<ElidedLabel>(row, "status");
    auto* tracking = part<Switch>(row, "tracking");
    EXPECT_EQ(name->fullText(), QStringLiteral("Test camera"));
    EXPECT_EQ(status->fullText(), QStringLiteral("Disconnected"));
    EXPECT_EQ(row.dot(), CameraRow::Dot::disconnected);
    EXPECT_FALSE(tracking->isChecked());
    EXPECT_FALSE(tracking->isEnabled());
    EXPECT_EQ(tracking->accessibleName(), QStringLiteral("Tracking"));

    struct Case {
        const char* name;
        std::function<void()> bringAbout;
        CameraRow::Dot dot;
        bool enabled;
        bool tracking;
    };
    // The steps run in order, each from the state the one before left, so they can't be
    // rearranged. The switch is enabled in the three connected steps only, and disconnecting both
    // disables it and turns it off.
    const Case cases[] = {
        {"connecting", [&] { driven.answerSlowly(); }, CameraRow::Dot::ring, false, false},
        {"connected", [&] { driven.connect(); }, CameraRow::Dot::ring, true, false},
        // The dot fills only once pictures show that the camera works.
        {"tracking without a picture", [&] { driven.track(true); }, CameraRow::Dot::ring, true, true},
        {"tracking", [&] { driven.sendFrame(Image::make(16, 9)); }, CameraRow::Dot::tracking, true, true},
        {"disconnected", [&] { driven.disconnect(); }, CameraRow::Dot::disconnected, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.bringAbout();
        EXPECT_EQ(row.dot(), c.dot);
        EXPECT_EQ(tracking->isEnabled(), c.enabled);
        EXPECT_EQ(tracking->isChecked(), c.tracking);
    }

    // The ordinary colour is remembered, not named, so the test holds for whatever colour the row
    // uses. A refusal switches to the alert colour, and the next ordinary state has to switch
    // back.
    const QColor secondary = status->textColor();
    driven.refuse("The camera rejected the user name or password.");
    EXPECT_EQ(status->textColor(), alertTextColor());
    driven.disconnect();
    EXPECT_EQ(status->textColor(), secondary);

    camera->rename("Stage left with a rather long name that will not fit");
    // fullText gives the name unshortened, whatever the label has room for.
    EXPECT_EQ(name->fullText(), QStringLiteral("Stage left with a rather long name that will not fit"));
}

TEST_F(BarsTest, TrackingSwitchesMoveOnlyWhenTheCameraReportsTracking) {
    CameraRow row(camera);
    DetailState state;
    StatusBar bar(camera, &state);
    row.show();
    bar.show();
    // Connecting comes after both views are made, so they have to follow the change of connection
    // before their switches can be used.
    connectLive();
    ASSERT_FALSE(camera->isTracking());
    auto* inRow = part<Switch>(row, "tracking");
    auto* inBar = part<Switch>(bar, "tracking");
    // A click only asks the camera. If the switch moved by itself, it would claim tracking that
    // hadn't begun, and would be wrong if the camera never started.
    clickSwitch(inRow);
    EXPECT_FALSE(inRow->isChecked()); // not before the camera reports it
    ASSERT_TRUE(test::waitUntil([&] { return camera->isTracking(); }));
    EXPECT_TRUE(inRow->isChecked());
    EXPECT_TRUE(inBar->isChecked());

    // The way back goes through the other switch, so both are tried as the one that asks and as
    // the one that follows.
    clickSwitch(inBar);
    ASSERT_TRUE(test::waitUntil([&] { return !camera->isTracking(); }));
    EXPECT_FALSE(inRow->isChecked());
    EXPECT_FALSE(inBar->isChecked());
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
    // The texts are compared in full, so a change of wording in the bar has to be made here too.
    // Adjacent literals join without a space between them, which is why each break carries its
    // own.
    const Case cases[] = {
        {part<Switch>(bar, "tracking"), "Tracking", "Lets the app steer the camera."},
        {part<Switch>(bar, "editOverlays"), "Edit Overlays",
         "On: drag zones, the aim point and the hold box in the picture. Off: they are locked, and clicking "
         "selects a person."},
        {part<Switch>(bar, "peopleBoxes"), "People Boxes",
         "Shows a box round each person the tracker can see."},
        {part<Switch>(bar, "holdBox"), "Hold Box",
         "Turns the hold box on or off: the area round the aim point the person can move in without the "
         "camera "
         "following. While it is on it is drawn faintly in the picture."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.toggle->text().toStdString(), c.label);
        EXPECT_EQ(c.toggle->toolTip().toStdString(), c.help);
    }
    auto* showSettings = part<QToolButton>(bar, "showSettings");
    EXPECT_EQ(showSettings->accessibleName(), QStringLiteral("Show Settings"));
    EXPECT_EQ(showSettings->toolTip(), QStringLiteral("Show the settings"));
    EXPECT_EQ(part<ElidedLabel>(bar, "status")->fullText(), QStringLiteral("Disconnected"));
}

// Tries the settings in both directions: a click has to write the value, and a value written from
// elsewhere has to move the switch. Without the second half, a switch that only remembered its own
// clicks would pass.
TEST_F(BarsTest, StatusBarSwitchesWriteTheirSettingsAndFollowChangesMadeElsewhere) {
    DetailState state;
    StatusBar bar(camera, &state);
    bar.show();
    auto* editOverlays = part<Switch>(bar, "editOverlays");
    auto* peopleBoxes = part<Switch>(bar, "peopleBoxes");
    auto* holdBox = part<Switch>(bar, "holdBox");
    auto* showSettings = part<QToolButton>(bar, "showSettings");
    EXPECT_FALSE(part<Switch>(bar, "tracking")->isEnabled());
    for (Switch* usable : {editOverlays, peopleBoxes, holdBox})
        EXPECT_TRUE(usable->isEnabled());

    clickSwitch(editOverlays);
    EXPECT_TRUE(state.editOverlays());
    state.setEditOverlays(false);
    EXPECT_FALSE(editOverlays->isChecked());

    clickSwitch(peopleBoxes);
    EXPECT_TRUE(Preferences::shared().showPeopleBoxes());
    Preferences::shared().setShowPeopleBoxes(false);
    EXPECT_FALSE(peopleBoxes->isChecked());

    // The hold box is a camera setting, changed also while disconnected.
    EXPECT_TRUE(holdBox->isChecked());
    clickSwitch(holdBox);
    EXPECT_FALSE(camera->config().settings.deadZoneEnabled);
    setSettings([](TrackingSettings& s) { s.deadZoneEnabled = true; });
    EXPECT_TRUE(holdBox->isChecked());

    // "Show Settings" only while the inspector is hidden.
    EXPECT_FALSE(showSettings->isVisibleTo(&bar));
    Preferences::shared().setShowInspector(false);
    ASSERT_TRUE(showSettings->isVisibleTo(&bar));
    // The button is the way back to a hidden inspector: the click shows the inspector again, and
    // that in turn hides the button.
    QTest::mouseClick(showSettings, Qt::LeftButton);
    EXPECT_TRUE(Preferences::shared().showInspector());
    EXPECT_FALSE(showSettings->isVisibleTo(&bar));
}

// Every status the camera can show, from snapshots of every kind: the states without details,
// and the ones that name a zone, a preset or a count.
std::pair<QStringList, QStringList> everyStatus() {
    // The phases below carry only the zone's id, so this zone is also handed to statusText, where
    // its name can be found.
    const Zone podium(UUID::random(), "Podium", true, -10, 10, -5, 5, 2, 3, 4, false);
    std::vector<CameraSnapshot> snapshots;
    // Each of the three connection states is crossed with having given up or not and with 0 or 2
    // failed attempts, which makes twelve snapshots. Combinations that read the same are reduced
    // to one text at the end.
    for (ConnectionStatus connection :
         {ConnectionStatus::disconnected, ConnectionStatus::connecting, ConnectionStatus::connected}) {
        for (bool gaveUp : {false, true})
            for (int failed : {0, 2}) {
                CameraSnapshot snapshot;
                snapshot.connection = connection;
                snapshot.gaveUp = gaveUp;
                snapshot.failedAttempts = failed;
                snapshots.push_back(snapshot);
            }
    }
    // Connected, but without pictures to track in, with tracking off and on. The second snapshot
    // is a copy of the first with the waiting flag cleared and a detector problem set, so the two
    // causes are tried separately.
    for (bool tracks : {false, true}) {
        CameraSnapshot awaiting;
        awaiting.connection = ConnectionStatus::connected;
        awaiting.isTracking = tracks;
        awaiting.waitingForPictures = true;
        snapshots.push_back(awaiting);
        CameraSnapshot blind = awaiting;
        blind.waitingForPictures = false;
        blind.detectorProblem = "The person detector failed on this picture.";
        snapshots.push_back(blind);
    }
    // The base for the remaining snapshots. The next loop keeps changing it and ends with person 1
    // selected and visible, so the lost-preset and zone-phase snapshots copied from it start from
    // that state. Reordering the loops would change what they cover.
    CameraSnapshot tracking;
    tracking.connection = ConnectionStatus::connected;
    tracking.isTracking = true;
    for (const std::optional<int>& selected : {std::optional<int>(), std::optional<int>(1)})
        for (bool visible : {false, true}) {
            tracking.selectedID = selected;
            tracking.subjectVisible = visible;
            snapshots.push_back(tracking);
        }
    for (const LostPresetStatus& lost :
         {LostPresetStatus::waiting(3, 5), LostPresetStatus::moving(3), LostPresetStatus::arrived(3)}) {
        CameraSnapshot snapshot = tracking;
        snapshot.lostPreset = lost;
        snapshots.push_back(snapshot);
    }
    for (const ZonePhase& phase :
         {ZonePhase::dwelling(podium.id, 0), ZonePhase::gliding(podium.id, 0, 0, 1),
          ZonePhase::presetMoving(podium.id, 0, 4, false), ZonePhase::holding(podium.id)}) {
        CameraSnapshot snapshot = tracking;
        snapshot.phase = phase;
        snapshots.push_back(snapshot);
    }
    QStringList states, detailed;
    for (const CameraSnapshot& snapshot : snapshots) {
        const QString text = QString::fromStdString(snapshot.statusText({podium}, 1));
        // A zone's name or a digit marks a text as one with details; preset numbers and counts are
        // caught by the digit. Everything else counts as a state, which the bar has to show whole.
        const bool details =
            text.contains(QStringLiteral("Podium")) || text.contains(QRegularExpression("[0-9]"));
        QStringList& list = details ? detailed : states;
        // Each text is kept once, as the states are later compared one to one with the bar's own
        // list.
        if (!list.contains(text))
            list << text;
    }
    return {states, detailed};
}

// At the least width of the bar, a state is never shortened, and no status is ever shortened into
// a state's words ("Tracking off" into "Tracking…", the opposite state).
TEST_F(BarsTest, StatusBarShowsEveryStateWholeAndCutsNoStatusBackToAState) {
    const auto [states, detailed] = everyStatus();
    // The bar keeps a list of its own, and this ties it to what the camera really says: a state
    // text added on one side only fails here. Both lists are sorted because their order doesn't
    // matter.
    QStringList listed = StatusBar::stateTexts();
    QStringList found = states;
    listed.sort();
    found.sort();
    EXPECT_EQ(listed, found) << "the states the bar keeps whole are the camera's";

    DetailState state;
    StatusBar bar(driven.model, &state);
    bar.show();
    // The least width the bar accepts is the hardest case. The events have to run before the label
    // is measured, so that the layout has given it its final width.
    bar.resize(bar.minimumSizeHint());
    test::processEvents();
    auto* status = part<ElidedLabel>(bar, "status");
    const int width = status->contentsRect().width();
    for (const QString& text : states) {
        // The text is set straight on the label, so the camera needn't be brought into each state.
        status->setFullText(text);
        EXPECT_EQ(status->shownText(width), text);
    }
    // A real one, as the camera reports it.
    driven.connect();
    driven.sendFrame(Image::make(16, 9));
    ASSERT_EQ(driven.model->statusText(), "Tracking off");
    EXPECT_EQ(status->shownText(status->contentsRect().width()), QStringLiteral("Tracking off"));

    // Cut at every width, a status with details never reads as a state.
    for (const QString& text : detailed) {
        status->setFullText(text);
        const int whole = status->fontMetrics().horizontalAdvance(text);
        // Goes through the widths pixel by pixel, since a cut may land on a state's words at just
        // one of them.
        for (int cut = 1; cut <= whole; ++cut) {
            QString shown = status->shownText(cut);
            if (shown == text)
                continue;
            // Takes off the ellipsis, then any spaces and punctuation before it, to leave the
            // words a reader would see: "Tracking, …" would come down to "Tracking". The check for
            // an empty text is needed because back() must not be called on an empty string, and a
            // very narrow cut can leave nothing else.
            shown.chop(1);
            while (!shown.isEmpty() && (shown.back().isSpace() || shown.back().isPunct()))
                shown.chop(1);
            EXPECT_FALSE(states.contains(shown)) << text.toStdString() << " cut to " << shown.toStdString();
        }
    }
}

// Framing bar

TEST_F(BarsTest, PositionIsReadFromTheAimPointWithinHalfAPercent) {
    struct Case {
        double x;
        FramingBar::FramePosition position;
    };
    // Half a percent is 0.005 either side of 1/3, 1/2 and 2/3. 0.334 is about 0.0007 from a third
    // and counts as left, while 0.34 is about 0.0067 away and is manual. 0.4951 is 0.0049 from the
    // centre and just belongs to it.
    const Case cases[] = {
        {0.334, FramingBar::FramePosition::left},   {0.34, FramingBar::FramePosition::manual},
        {0.5, FramingBar::FramePosition::centre},   {0.4951, FramingBar::FramePosition::centre},
        {0.6667, FramingBar::FramePosition::right}, {0.7, FramingBar::FramePosition::manual}};
    for (const Case& c : cases)
        EXPECT_EQ(FramingBar::framePosition(c.x), c.position) << c.x;
}

// Works through both pickers in one run, each step starting from what the last one left, so the
// expected values depend on the order.
TEST_F(BarsTest, FramingBarSetsTheAimPositionAndTheShot) {
    DetailState state;
    FramingBar bar(camera, &state);
    bar.resize(bar.sizeHint());
    bar.show();
    auto* position = part<SegmentedPicker>(bar, "position");
    auto* shot = part<SegmentedPicker>(bar, "shot");
    EXPECT_EQ(position->segments(), (QStringList{"Left", "Centre", "Right", "Manual"}));
    EXPECT_EQ(shot->segments(), (QStringList{"Close", "Medium", "Cowboy", "Full", "Manual"}));
    EXPECT_EQ(position->currentText(), QStringLiteral("Centre"));

    clickSegment(position, 0);
    // Compared exactly, so the bar has to store the full 1.0 / 3.0 and not a rounded decimal.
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
    // 0.6 is 0.1 from the centre and about 0.067 from two thirds, far beyond the half percent, so
    // the picker falls to Manual without being clicked.
    setSettings([](TrackingSettings& s) { s.framingX = 0.6; });
    EXPECT_EQ(position->currentText(), QStringLiteral("Manual"));

    // The zoom frozen (the default): the shot picker is disabled but shows the last size.
    EXPECT_FALSE(shot->isEnabled());
    EXPECT_EQ(shot->currentText(), QStringLiteral("Manual"));
    // Set on the camera, since a disabled picker takes no clicks; the picker still has to show it.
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
    // indexOf gives -1 when the sentence is missing. It is expected here with the zoom unfrozen,
    // so the help can't depend on the picker being disabled.
    EXPECT_NE(shot->toolTip().indexOf(QStringLiteral("Unavailable while Freeze zoom is on (Motion → Zoom)")),
              -1);
}

TEST_F(BarsTest, FramingBarStacksItsGroupsWhenNarrow) {
    DetailState state;
    FramingBar bar(camera, &state);
    bar.show();
    // The bar's height depends on its width, so each resize asks heightFor for the matching
    // height. The extra 100 pixels leave ample room for one row.
    bar.resize(bar.sizeHint().width() + 100, bar.heightFor(bar.sizeHint().width() + 100));
    test::processEvents();
    EXPECT_FALSE(bar.isStacked());
    const int narrow = bar.minimumSizeHint().width();
    bar.resize(narrow, bar.heightFor(narrow));
    test::processEvents();
    EXPECT_TRUE(bar.isStacked());
    EXPECT_GT(bar.heightFor(narrow), bar.heightFor(bar.sizeHint().width()));
    // The size hint has to follow the present arrangement; otherwise a layout would go on giving
    // the stacked bar the height of a single row.
    EXPECT_EQ(bar.sizeHint().height(), bar.heightFor(narrow));
    // Neither picker is squeezed below its natural width.
    for (const char* name : {"shot", "position"}) {
        auto* picker = part<SegmentedPicker>(bar, name);
        EXPECT_GE(picker->width(), picker->sizeHint().width()) << name;
    }
}

// Presets panel

TEST_F(BarsTest, PresetsPanelHeaderAndList) {
    // SetUp leaves the panel collapsed, and the open panel is looked at first.
    Preferences::shared().setCameraPresetsExpanded(true);
    PositionPresets panel(driven.model);
    panel.show();
    auto* reload = part<QToolButton>(panel, "reload");
    auto* expand = part<QToolButton>(panel, "expand");
    auto* moveTime = part<ValueField>(panel, "moveTime");
    auto* list = part<QWidget>(panel, "presetList");
    // Without a connection the header gives the reason and the list holds one explaining line
    // instead of presets. The move time stays hidden although the panel is open.
    EXPECT_EQ(panel.headerTitle(), QStringLiteral("Position presets: camera not connected"));
    EXPECT_FALSE(reload->isEnabled());
    EXPECT_EQ(reload->accessibleName(), QStringLiteral("Reload Presets"));
    EXPECT_EQ(reload->toolTip(), QStringLiteral("Reload the preset list from the camera"));
    EXPECT_EQ(panel.listedPresets(), QStringList{"Presets saved on the camera appear here."});
    EXPECT_FALSE(moveTime->isVisibleTo(&panel));

    driven.connect(test::fakeInfo());
    EXPECT_EQ(panel.headerTitle(), QStringLiteral("No position presets on this camera"));
    EXPECT_TRUE(reload->isEnabled());
    driven.reportInfo(test::fakeInfo({{10, "Wide"}}));
    EXPECT_EQ(panel.headerTitle(), QStringLiteral("1 position preset"));
    // Given out of order on purpose: the list goes by number, so 2 comes before 10, and a preset
    // without a name is shown by its number, as "2 Preset 2".
    driven.reportInfo(test::fakeInfo({{10, "Wide"}, {2, ""}, {1, "Lectern"}}));
    EXPECT_EQ(panel.headerTitle(), QStringLiteral("3 position presets"));
    EXPECT_EQ(panel.listedPresets(), (QStringList{"1 Lectern", "2 Preset 2", "10 Wide"}));
    EXPECT_TRUE(moveTime->isVisibleTo(&panel));
    EXPECT_TRUE(panel.goButton(10));

    // Collapsed: no list and no move time; in fit mode the area keeps what is left for it.
    QTest::mouseClick(expand, Qt::LeftButton);
    EXPECT_FALSE(Preferences::shared().cameraPresetsExpanded());
    EXPECT_FALSE(moveTime->isVisibleTo(&panel));
    // goButton still finds the button while the list is collapsed: it is hidden, not destroyed.
    EXPECT_FALSE(panel.goButton(10)->isVisibleTo(&panel));
    EXPECT_TRUE(list->isVisibleTo(&panel));
    EXPECT_EQ(expand->toolTip(),
              QStringLiteral(
                  "The pan/tilt/zoom presets stored on the camera itself. Going to one turns tracking off."));

    // A fixed height keeps its area while collapsed.
    Preferences::shared().setPresetListHeight(120);
    EXPECT_TRUE(list->isVisibleTo(&panel));
    EXPECT_EQ(list->height(), 120);
}

TEST_F(BarsTest, PresetsHeaderPutsTheReadoutUnderItsControlsWhenNarrow) {
    // The widest readout: three-digit angles and frame rate.
    driven.connect(test::fakeInfo({{1, "Wide"}}));
    // Pan and tilt get a minus sign as well, which adds to the width. The rate is counted over two
    // seconds, so the 200 pictures sent next make 100 a second.
    driven.reportPose(PTZState{-180, -90, 100, false, 0});
    driven.sendFrames(200, hostTime() + 3600);
    // In a column, as under the picture: the column's layout asks the panel for its least width.
    QWidget column;
    auto* stack = new QVBoxLayout(&column);
    stack->setContentsMargins(0, 0, 0, 0);
    // The column is the panel's parent and deletes it, so there is no delete here.
    auto& panel = *new PositionPresets(driven.model, &column);
    stack->addWidget(&panel);
    column.show();
    auto* readout = part<LiveReadout>(panel, "readout");
    auto* expand = part<QToolButton>(panel, "expand");
    auto* reload = part<QToolButton>(panel, "reload");
    auto* moveTime = part<ValueField>(panel, "moveTime");
    // The rectangle round the two buttons stands for the header's controls. It is worked out on
    // each call because the layout moves them between the checks.
    auto header = [&] { return expand->geometry().united(reload->geometry()); };

    // The hidden move time takes no room: collapsed, one row needs less width than open.
    std::map<bool, int> oneRow;
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "open" : "closed");
        Preferences::shared().setCameraPresetsExpanded(expanded);
        // Wide enough for one row whether open or closed. The readout then sits to the right of
        // the controls, with a pixel of tolerance in height for rounding.
        column.resize(1000, 300);
        test::processEvents();
        EXPECT_FALSE(panel.isHeaderStacked());
        EXPECT_NEAR(readout->geometry().center().y(), header().center().y(), 1);
        EXPECT_GT(readout->x(), header().right());
        // Has to be taken while the header is still on one row, as the widths of the closed and
        // the open panel are compared after the loop.
        oneRow[expanded] = panel.sizeHint().width();

        // Asked again in each state, since the open panel has the move time to fit in as well.
        const int least = panel.minimumSizeHint().width();
        column.resize(least, 300);
        test::processEvents();
        EXPECT_TRUE(panel.isHeaderStacked());
        EXPECT_GE(readout->y(), header().bottom());
        // Everything whole and inside the panel: the readout at its full width, and the controls.
        EXPECT_TRUE(panel.rect().contains(readout->geometry()));
        EXPECT_TRUE(panel.rect().contains(header()));
        // Lying inside the panel isn't enough, as a squeezed readout would too, so its width is
        // also measured against its text.
        EXPECT_GE(readout->width(), readout->fontMetrics().horizontalAdvance(readout->text()));
        // Shows that the column really shrank the panel to the width it asked for, so the checks
        // above were made at the narrowest size.
        EXPECT_EQ(panel.width(), least);
        // The casts give the list one element type. The move time is passed over while the panel
        // is closed, as it is hidden then.
        for (QWidget* control : {static_cast<QWidget*>(expand), static_cast<QWidget*>(moveTime)}) {
            if (control->isVisibleTo(&panel)) {
                EXPECT_GE(control->width(), control->minimumSizeHint().width());
            }
        }
    }
    EXPECT_LT(oneRow[false], oneRow[true]);
}

TEST_F(BarsTest, MoveTimeIsKeptWithinTheCamerasShortestAndThirtySeconds) {
    // A default-constructed QLocale copies the current default, so it can be put back at the end.
    // English is set because the numbers are typed and compared with a decimal point.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    Preferences::shared().setCameraPresetsExpanded(true);
    CameraInfo info = test::fakeInfo({{1, "Wide"}});
    // The camera accepts up to 99 seconds, so the upper limit of 30 has to come from the panel,
    // while the lower limit of 2 comes from the camera.
    info.presetTimeRange = {2, 99};
    driven.connect(info);
    PositionPresets panel(driven.model);
    panel.show();
    auto* moveTime = part<ValueField>(panel, "moveTime");
    EXPECT_EQ(moveTime->text(), QStringLiteral("4"));
    struct Case {
        const char* typed;
        double stored;
    };
    // 0.5 is raised to 2, 45 is lowered to 30 and 7.25 is taken as it is. "soon" is no number, so
    // the value before it stays; the last case therefore rests on the third, and the order
    // matters.
    for (const Case c : {Case{"0.5", 2}, Case{"45", 30}, Case{"7.25", 7.25}, Case{"soon", 7.25}}) {
        moveTime->setFocus();
        // Without this the keys would be added to the old number instead of replacing it.
        moveTime->selectAll();
        QTest::keyClicks(moveTime, QString::fromLatin1(c.typed));
        QTest::keyClick(moveTime, Qt::Key_Return);
        EXPECT_EQ(Preferences::shared().presetRecallTime(), c.stored) << c.typed;
    }
    // The field rounds 7.25 to one decimal, while the preference keeps the exact value.
    EXPECT_EQ(moveTime->text(), QStringLiteral("7.3"));
    QLocale::setDefault(saved);
}

TEST_F(BarsTest, GoRecallsThePresetOnTheConnectedCamera) {
    Preferences::shared().setCameraPresetsExpanded(true);
    PositionPresets panel(camera);
    panel.show();
    connectLive();
    // Being connected doesn't promise that the presets have arrived, so they are waited for
    // separately; begin() on an empty list couldn't be read.
    ASSERT_TRUE(test::waitUntil([&] { return !camera->info().presets.empty(); }));
    const int first = camera->info().presets.begin()->first;
    // Set only to give the recall something to clear, which is the sign the test waits for.
    camera->setShot(ShotSize::close);
    ASSERT_TRUE(panel.goButton(first));
    QTest::mouseClick(panel.goButton(first), Qt::LeftButton);
    // A recall clears the applied shot size.
    EXPECT_TRUE(test::waitUntil([&] { return !camera->shot(); }));

    auto* reload = part<QToolButton>(panel, "reload");
    QTest::mouseClick(reload, Qt::LeftButton);
    // Checked right after the click, without waiting, so the panel has to turn busy within the
    // click itself. The button is hidden for as long as the reload runs.
    EXPECT_TRUE(panel.isReloading());
    EXPECT_FALSE(reload->isVisibleTo(&panel));
    EXPECT_TRUE(test::waitUntil([&] { return !panel.isReloading(); }));
    EXPECT_TRUE(reload->isEnabled());
}

TEST_F(BarsTest, ReadoutShowsThePoseAndTheFrameRateWhileConnected) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    LiveReadout readout(driven.model);
    // Before a connection there is no pose, and the readout is empty instead of showing zeros.
    EXPECT_TRUE(readout.readout().isEmpty());
    driven.connect();
    // 1.54 is rounded to 1.5, and whole numbers keep a decimal, so -2 reads as -2.0.
    driven.reportPose(PTZState{1.54, -2, 60, false, 0});
    // 49 pictures in the last two seconds: 24.5 a second, shown whole.
    driven.sendFrames(49, hostTime() + 3600);
    EXPECT_EQ(readout.text(), QStringLiteral("Pan 1.5°  Tilt -2.0°  View 60.0°   25 fps"));
    // Connecting again: the pose stays, the rate goes.
    driven.disconnect();
    driven.answerSlowly();
    EXPECT_EQ(readout.text(), QStringLiteral("Pan 1.5°  Tilt -2.0°  View 60.0°"));
    // The locale changes after the readout was made, so the decimal sign can't be fixed at
    // construction: the same pose now has to read with commas.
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
    auto* field = part<ValueField>(row, "angleOfView");
    auto* slider = part<QSlider>(row, "zoom");
    EXPECT_EQ(field->text(), QStringLiteral("9.5"));
    // The slider holds hundredths of a degree with the sign turned, so 9.5 becomes -950. A higher
    // value is a narrower view, and moving to the right zooms in.
    EXPECT_EQ(slider->value(), -950);

    connectLive();
    // Types over the whole field and confirms with Return. The angle arrives by way of the camera,
    // so each commit is followed by a wait.
    auto commit = [&](const char* text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(text));
        QTest::keyClick(field, Qt::Key_Return);
    };
    // The angles sent lie between 3 and 70 degrees: 100 becomes 70, or -7000 on the slider, and 1
    // becomes 3. 20 passes unchanged and moves the view away from 3, so that the slider's step at
    // the end has something to change.
    commit("100");
    EXPECT_TRUE(test::waitUntil([&] { return row.angle() == 70; }));
    EXPECT_EQ(slider->value(), -7000);
    commit("1");
    EXPECT_TRUE(test::waitUntil([&] { return row.angle() == 3; }));
    commit("20");
    EXPECT_TRUE(test::waitUntil([&] { return row.angle() == 20; }));
    slider->setValue(slider->maximum()); // the right end narrows the view to 3 degrees
    EXPECT_TRUE(test::waitUntil([&] { return row.angle() == 3; }));
    QLocale::setDefault(saved);
}

} // namespace
} // namespace velmora
