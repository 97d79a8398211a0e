/*
 * Drives the inspector's zones tab through its widgets and checks two things after each step: what
 * reached the camera's configuration, and what the widgets then show. Zones are put into the
 * camera with setZones, the tab answers with one editor per zone, and the tests click or type into
 * children looked up by object name. The fixture owns the camera and the view, while the tab and
 * the editors are borrowed from the view's widget tree. Changes that remove an editor or close a
 * sheet need processEvents() before the result is read.
 */
#include "InspectorFixture.h"

#include "inspector/ZoneEditor.h"
#include "inspector/ZonesTab.h"
#include "support/FindChild.h"
#include "viewstate/Preferences.h"
#include "widgets/DialRow.h"
#include "widgets/NameSheet.h"
#include "widgets/ValueField.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

namespace velmora::test {
namespace {

using Edge = ZoneEditor::Edge;

// An editor's parts, found by name.
template <typename T> T* part(const ZoneEditor* editor, const char* name) {
    return namedChild<T>(editor, QString::fromLatin1(name));
}
// The object name comes from ZoneEditor itself, so the lookup holds no second copy of the naming
// scheme.
ValueField* edgeField(const ZoneEditor* editor, Edge edge) {
    return namedChild<ValueField>(editor, ZoneEditor::edgeFieldName(edge));
}
// The move-time dial on show: a new time range of the camera replaces it, and the old one is
// deleted later.
DialRow* moveDial(const ZoneEditor* editor) {
    // findChildren also returns a replaced dial that still waits for its deferred deletion, so the
    // name alone is not enough. isHidden() asks only about the dial itself: a collapsed editor
    // around it does not make the dial count as hidden.
    for (DialRow* dial : editor->findChildren<DialRow*>(QStringLiteral("moveTime"))) {
        if (!dial->isHidden())
            return dial;
    }
    // With no match, the names of the editor's dials are gathered, so that the failure tells a
    // missing dial from one that is merely hidden.
    std::string seen;
    for (DialRow* dial : editor->findChildren<DialRow*>())
        seen += " " + dial->objectName().toStdString() + (dial->isHidden() ? " (hidden)" : "");
    // Callers use the result at once, so an exception, which GoogleTest reports as a failure of
    // the running test, takes the place of a null pointer.
    throw std::runtime_error("no move-time dial on show among:" + seen);
}

// Sets up one network camera named Stage with a view inspecting it. The tab is a plain pointer
// into the view's tree and is valid only as long as the view lives.
class ZonesTabTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        // Chosen before inspect() builds the view, so that the view can come up on the zones tab;
        // the tests ask whether widgets are shown relative to that view.
        Preferences::shared().setInspectorTab(QStringLiteral("zones"));
        camera = makeCamera(networkCamera("Stage"));
        view = inspect(camera);
        tab = view->findChild<ZonesTab*>();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // tab without checking it again.
        ASSERT_TRUE(tab);
    }
    void TearDown() override {
        // The view goes before the base class tears down, while the things it was built on still
        // exist.
        view.reset();
        InspectorTest::TearDown();
    }
    std::vector<std::string> zoneNames() const {
        std::vector<std::string> names;
        for (const Zone& z : camera->config().zones)
            names.push_back(z.name);
        return names;
    }
    // Reads the names from the labels in editor order. Compared with zoneNames(), this shows
    // whether the tab and the configuration agree on both order and content.
    QStringList editorNames() const {
        QStringList names;
        for (const ZoneEditor* editor : tab->editors())
            names << part<QLabel>(editor, "zoneName")->text();
        return names;
    }
    // at() turns a missing zone into an exception instead of undefined behaviour.
    const Zone& stored(std::size_t index) const { return camera->config().zones.at(index); }

    std::shared_ptr<CameraModel> camera;
    std::unique_ptr<ControlsView> view;
    ZonesTab* tab = nullptr;
};

TEST_F(ZonesTabTest, TheOptionsForAllZonesAppearWithTheFirstZone) {
    // Without zones, the two options that concern all of them stay hidden, but the draw button
    // must be there, as it is the way to a first zone.
    EXPECT_TRUE(tab->editors().empty());
    EXPECT_FALSE(shown(test::namedChild<QCheckBox>(tab, QStringLiteral("glide")), view.get()));
    EXPECT_FALSE(shown(test::namedChild<DialRow>(tab, QStringLiteral("resume")), view.get()));
    EXPECT_TRUE(shown(test::namedChild<QPushButton>(tab, QStringLiteral("drawZone")), view.get()));

    // A zone drawn on the picture, or set remotely.
    setZones(*camera, {zone("Podium")});
    ASSERT_EQ(tab->editors().size(), 1u);
    EXPECT_TRUE(shown(test::namedChild<QCheckBox>(tab, QStringLiteral("glide")), view.get()));
    EXPECT_TRUE(shown(test::namedChild<DialRow>(tab, QStringLiteral("resume")), view.get()));
    // The values a new camera starts with: gliding on, and a resume time of 4.
    EXPECT_TRUE(test::namedChild<QCheckBox>(tab, QStringLiteral("glide"))->isChecked());
    EXPECT_EQ(dialField(test::namedChild<DialRow>(tab, QStringLiteral("resume")))->text(), "4");

    // The click changes a setting of the camera, not of the zone. Reading the box again afterwards
    // shows that the update coming back from the camera leaves it unchecked.
    test::namedChild<QCheckBox>(tab, QStringLiteral("glide"))->click();
    EXPECT_FALSE(camera->config().settings.glideIntoPresets);
    EXPECT_FALSE(test::namedChild<QCheckBox>(tab, QStringLiteral("glide"))->isChecked());
}

TEST_F(ZonesTabTest, PictureButtonsWaitForAPositionAndFlipTheSharedFlags) {
    setZones(*camera, {zone("Podium")});
    ZoneEditor* editor = tab->editors().front();
    // The camera has reported no position yet, so neither button can be used, although the zone
    // and its editor already exist.
    EXPECT_FALSE(test::namedChild<QPushButton>(tab, QStringLiteral("drawZone"))->isEnabled());
    EXPECT_FALSE(part<QPushButton>(editor, "adjustOnPicture")->isEnabled());

    report(*camera, CameraInfo(), true);
    ASSERT_TRUE(test::namedChild<QPushButton>(tab, QStringLiteral("drawZone"))->isEnabled());
    EXPECT_EQ(test::namedChild<QPushButton>(tab, QStringLiteral("drawZone"))->text(),
              "Draw New Zone on Picture");
    // One button both starts and cancels drawing. The flag lives in the shared state, and the
    // caption follows the flag.
    test::namedChild<QPushButton>(tab, QStringLiteral("drawZone"))->click();
    EXPECT_TRUE(state.drawingZone());
    EXPECT_EQ(test::namedChild<QPushButton>(tab, QStringLiteral("drawZone"))->text(), "Cancel Drawing");
    test::namedChild<QPushButton>(tab, QStringLiteral("drawZone"))->click();
    EXPECT_FALSE(state.drawingZone());

    ASSERT_TRUE(part<QPushButton>(editor, "adjustOnPicture")->isEnabled());
    EXPECT_EQ(part<QPushButton>(editor, "adjustOnPicture")->text(), "Adjust on Picture");
    part<QPushButton>(editor, "adjustOnPicture")->click();
    EXPECT_TRUE(state.editOverlays());
    EXPECT_EQ(part<QPushButton>(editor, "adjustOnPicture")->text(), "Done Adjusting");
    // The status bar's switch turns it off again: the button follows.
    state.setEditOverlays(false);
    EXPECT_EQ(part<QPushButton>(editor, "adjustOnPicture")->text(), "Adjust on Picture");
}

TEST_F(ZonesTabTest, ThePresetChoiceListsTheCamerasPresetsAndAnUnregisteredOne) {
    setZones(*camera, {zone("Desk", 5)});
    ZoneEditor* editor = tab->editors().front();
    // A new editor starts collapsed; its content appears only after a click on the disclosure
    // button.
    EXPECT_FALSE(shown(part<QWidget>(editor, "zoneContent"), editor));
    part<QToolButton>(editor, "disclosure")->click();
    EXPECT_TRUE(editor->expanded());

    // Not read yet: a stepper, and the default move times.
    EXPECT_TRUE(shown(part<QWidget>(editor, "presetStepperRow"), editor));
    EXPECT_FALSE(shown(part<QWidget>(editor, "presetPickerRow"), editor));
    EXPECT_EQ(part<QLabel>(editor, "presetStepperLabel")->text(), "Preset 5");
    // One step up from 5 stores 6 at once. The picker test further down builds on this value.
    part<QToolButton>(editor, "presetUp")->click();
    EXPECT_EQ(stored(0).preset, 6);
    EXPECT_EQ(moveDial(editor)->toolTip(),
              "How long the move to the preset takes. The camera accepts 2–99 seconds.");

    // The presets are given out of order and one has no name. The picker is expected to sort them
    // by number and to call the nameless one "Preset 4".
    CameraInfo info = presetsInfo({{2, "Wide"}, {1, "Podium medium"}, {4, ""}});
    info.presetTimeRange = {1.5, 30};
    report(*camera, info);
    // A click() works on a hidden button as long as it is enabled, so the stored preset goes from
    // 6 back to 5. The camera did not report 5, which gives the picker its "not registered" entry.
    part<QToolButton>(editor, "presetDown")->click(); // hidden now: the picker is the choice
    EXPECT_FALSE(shown(part<QWidget>(editor, "presetStepperRow"), editor));
    ASSERT_TRUE(shown(part<QWidget>(editor, "presetPickerRow"), editor));
    QComboBox* picker = part<QComboBox>(editor, "presetPicker");
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    EXPECT_EQ(items, (QStringList{"1 – Podium medium", "2 – Wide", "Preset 4", "Preset 5 (not registered)"}));
    EXPECT_EQ(picker->currentText(), "Preset 5 (not registered)");
    EXPECT_EQ(moveDial(editor)->toolTip(),
              "How long the move to the preset takes. The camera accepts 1–30 seconds.");
    // The hint shows the lower limit as a whole 1, while the dial itself keeps the exact 1.5.
    EXPECT_EQ(moveDial(editor)->range(), (ClosedRange<double>{1.5, 30}));

    // activated stands for a choice made by the user; setting the index from code would not emit
    // it.
    Q_EMIT picker->activated(picker->findText("2 – Wide"));
    EXPECT_EQ(stored(0).preset, 2);
    // The entry for preset 5 was there only because the zone used it. With the zone on preset 2,
    // the four entries shrink to the three reported ones.
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->currentText(), "2 – Wide");
}

TEST_F(ZonesTabTest, EdgeFieldsKeepHalfADegreeFromTheOppositeEdge) {
    struct Case {
        Edge edge;
        const char* typed;
        double expected; // the edited edge; the opposite one never moves
    };
    // Each case starts from pan -4 to 4 and tilt -90 to 90. Typing 10 for the left edge stops at 4
    // - 0.5 = 3.5, and -95 for the top stops at -90 + 0.5 = -89.5. Values that leave the gap, such
    // as 2 for the right edge, are taken as typed, and "inf" is refused, so -4 stays.
    const Case cases[] = {
        {Edge::left, "10", 3.5},    {Edge::left, "-20", -20},  {Edge::right, "-10", -3.5},
        {Edge::right, "2", 2},      {Edge::top, "-95", -89.5}, {Edge::bottom, "95", 89.5},
        {Edge::bottom, "-30", -30}, {Edge::left, "inf", -4},
    };
    for (const Case& c : cases) {
        setZones(*camera, {zone("Podium", 1, -4, 4, -90, 90)});
        // Fetched anew in each round, since setZones has just replaced the zone of the round
        // before.
        ZoneEditor* editor = tab->editors().front();
        typeInto(edgeField(editor, c.edge), QString::fromLatin1(c.typed));
        const Zone& z = stored(0);
        // Indexed by the numeric value of Edge, so the order must match the enum: left, right,
        // bottom, top.
        const double edges[] = {z.panMin, z.panMax, z.tiltMin, z.tiltMax};
        const double before[] = {-4, 4, -90, 90};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(edges[i], i == int(c.edge) ? c.expected : before[i]) << c.typed << " edge " << i;
    }
    // The last case was the refused "inf", so the field must have gone back to the stored value.
    EXPECT_EQ(edgeField(tab->editors().front(), Edge::left)->text(), "-4.0");
    EXPECT_EQ(edgeField(tab->editors().front(), Edge::top)->toolTip(),
              "Direction from the camera, in degrees.");
}

TEST_F(ZonesTabTest, ResumeDialStoresNothingBelowHalfASecond) {
    setZones(*camera, {zone("Podium")});
    // 0.3 lies below the smallest value kept, 0.5, so the setting becomes empty, and the dial
    // shows an empty setting as 0.
    typeInto(dialField(test::namedChild<DialRow>(tab, QStringLiteral("resume"))), "0.3");
    EXPECT_EQ(camera->config().settings.resumeWhenLostAfter, std::nullopt);
    EXPECT_EQ(dialField(test::namedChild<DialRow>(tab, QStringLiteral("resume")))->text(), "0");
    typeInto(dialField(test::namedChild<DialRow>(tab, QStringLiteral("resume"))), "0.5");
    EXPECT_EQ(camera->config().settings.resumeWhenLostAfter, 0.5);
}

TEST_F(ZonesTabTest, TheRenameSheetWarnsOnlyAboutAnotherZonesName) {
    // The trailing space is deliberate: "PODIUM" and " podium" must both clash with it, so the
    // comparison ignores case and outer spaces. "Desk" is the edited zone's own name and does not
    // count.
    setZones(*camera, {zone("Podium "), zone("Desk")});
    ZoneEditor* desk = tab->editors().at(1);
    struct Case {
        const char* name;
        bool clash;
    };
    for (const Case& c :
         {Case{"PODIUM", true}, Case{" podium", true}, Case{"Desk", false}, Case{"Stage", false}})
        EXPECT_EQ(desk->zoneNameConflict(QString::fromLatin1(c.name)).has_value(), c.clash) << c.name;
    EXPECT_EQ(desk->zoneNameConflict("PODIUM"),
              "This camera already has a zone called “PODIUM”. A Companion button using that name would only "
              "reach the first of them.");

    NameSheet* sheet = desk->rename();
    EXPECT_TRUE(desk->renaming());
    EXPECT_EQ(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->text(), "Desk");
    test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->setText("PODIUM");
    // With a clash, the first click only warns and changes the caption; the name is stored by the
    // second click.
    test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->click();
    EXPECT_EQ(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->text(), "Use Anyway");
    test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->click();
    processEvents();
    EXPECT_FALSE(desk->renaming());
    // The name is stored exactly as typed, and the other zone keeps its trailing space.
    EXPECT_EQ(zoneNames(), (std::vector<std::string>{"Podium ", "PODIUM"}));

    // The inline field writes every edit, clash or not.
    desk->setExpanded(true);
    part<QLineEdit>(desk, "zoneNameField")->setFocus();
    // With the old name selected, the first key replaces it, and the following keys append.
    part<QLineEdit>(desk, "zoneNameField")->selectAll();
    QTest::keyClicks(part<QLineEdit>(desk, "zoneNameField"), "Podium");
    EXPECT_EQ(stored(1).name, "Podium");
}

TEST_F(ZonesTabTest, EditorsKeepTheirOpenStateAcrossChangesAndDeletions) {
    setZones(*camera, {zone("A"), zone("B"), zone("C")});
    tab->editors().at(0)->setExpanded(true);
    tab->editors().at(2)->setExpanded(true);

    // Reordered elsewhere and a new zone drawn: each editor stays with its zone.
    std::vector<Zone> zones = camera->config().zones;
    // The zones are copied together with their identities, and editors are matched by zone, not by
    // position. A and C are open and trade places, so positions 0 and 2 stay open, while the new D
    // starts closed.
    std::swap(zones[0], zones[2]);
    zones.push_back(zone("D"));
    setZones(*camera, zones);
    EXPECT_EQ(editorNames(), (QStringList{"C", "B", "A", "D"}));
    EXPECT_TRUE(tab->editors().at(0)->expanded());
    EXPECT_FALSE(tab->editors().at(1)->expanded());
    EXPECT_TRUE(tab->editors().at(2)->expanded());
    EXPECT_FALSE(tab->editors().at(3)->expanded());

    // Deleted with its button: at once, without a question.
    part<QPushButton>(tab->editors().at(1), "deleteZone")->click();
    // The clicked button belongs to the editor that is going away, so pending events run before
    // the list is read.
    processEvents();
    EXPECT_EQ(zoneNames(), (std::vector<std::string>{"C", "A", "D"}));
    EXPECT_EQ(editorNames(), (QStringList{"C", "A", "D"}));
    EXPECT_TRUE(tab->editors().at(0)->expanded());
    EXPECT_TRUE(tab->editors().at(1)->expanded());
    EXPECT_FALSE(tab->editors().at(2)->expanded());
}

TEST_F(ZonesTabTest, TheLabelAndTheContextMenuEditTheSameZone) {
    Zone z = zone("Podium", 3);
    z.dwellTime = 2.5;
    setZones(*camera, {z});
    ZoneEditor* editor = tab->editors().front();
    EXPECT_EQ(part<QLabel>(editor, "zoneSummary")->text(), "Preset 3 after 2.5 s, over 4 s");
    EXPECT_TRUE(part<QCheckBox>(editor, "zoneEnabled")->isChecked());

    // Made without a parent, so the unique_ptr is the menu's sole owner.
    std::unique_ptr<QMenu> menu(editor->makeContextMenu(nullptr));
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Rename…", "Turn Off", "Delete Zone"}));
    menu->actions().at(1)->trigger();
    EXPECT_FALSE(stored(0).enabled);
    EXPECT_FALSE(part<QCheckBox>(editor, "zoneEnabled")->isChecked());

    // Built again because the caption is chosen when the menu is made: the zone is off now, so it
    // offers to turn it on.
    menu.reset(editor->makeContextMenu(nullptr));
    EXPECT_EQ(menu->actions().at(1)->text(), "Turn On");
    part<QCheckBox>(editor, "zoneEnabled")->click();
    EXPECT_TRUE(stored(0).enabled);

    // This menu was made while the zone was off; its delete action still finds the zone after the
    // checkbox has turned it on again.
    menu->actions().at(2)->trigger();
    processEvents();
    EXPECT_TRUE(camera->config().zones.empty());
    EXPECT_TRUE(tab->editors().empty());
}

TEST_F(ZonesTabTest, EdgesAndSummaryFollowTheUsersLocale) {
    // A default-constructed QLocale holds the current default, kept here to be restored. The
    // checks below are EXPECTs, so a failed one does not return before the restore.
    const QLocale before;
    // Affects QLocale objects made from here on, so it comes before setZones creates the editor.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Zone z = zone("Podium", 1, -4, 4, -90, 90);
    z.dwellTime = 2.5;
    setZones(*camera, {z});
    ZoneEditor* editor = tab->editors().front();
    EXPECT_EQ(edgeField(editor, Edge::left)->text(), "-4,0");
    EXPECT_EQ(part<QLabel>(editor, "zoneSummary")->text(), "Preset 1 after 2,5 s, over 4 s");
    // Typed with a decimal comma, stored as the number 3.5 and shown with a comma again.
    typeInto(edgeField(editor, Edge::right), "3,5");
    EXPECT_EQ(stored(0).panMax, 3.5);
    EXPECT_EQ(edgeField(editor, Edge::right)->text(), "3,5");
    QLocale::setDefault(before);
}

} // namespace
} // namespace velmora::test
