#include "InspectorFixture.h"

#include "inspector/ZoneEditor.h"
#include "inspector/ZonesTab.h"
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

namespace velmora::test {
namespace {

using Edge = ZoneEditor::Edge;

class ZonesTabTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        Preferences::shared().setInspectorTab(QStringLiteral("zones"));
        camera = makeCamera();
        view = inspect(camera);
        tab = view->findChild<ZonesTab*>();
        ASSERT_TRUE(tab);
    }
    void TearDown() override {
        view.reset();
        InspectorTest::TearDown();
    }
    std::vector<std::string> zoneNames() const {
        std::vector<std::string> names;
        for (const Zone& z : camera->config().zones)
            names.push_back(z.name);
        return names;
    }
    QStringList editorNames() const {
        QStringList names;
        for (const ZoneEditor* editor : tab->editors())
            names << editor->nameLabel()->text();
        return names;
    }
    const Zone& stored(std::size_t index) const { return camera->config().zones.at(index); }

    std::shared_ptr<CameraModel> camera;
    std::unique_ptr<ControlsView> view;
    ZonesTab* tab = nullptr;
};

TEST_F(ZonesTabTest, TheOptionsForAllZonesAppearWithTheFirstZone) {
    EXPECT_TRUE(tab->editors().empty());
    EXPECT_FALSE(shown(tab->glideToggle(), view.get()));
    EXPECT_FALSE(shown(tab->resumeDial(), view.get()));
    EXPECT_TRUE(shown(tab->drawButton(), view.get()));

    // A zone drawn on the picture, or set remotely.
    setZones(*camera, {zone("Podium")});
    ASSERT_EQ(tab->editors().size(), 1u);
    EXPECT_TRUE(shown(tab->glideToggle(), view.get()));
    EXPECT_TRUE(shown(tab->resumeDial(), view.get()));
    EXPECT_TRUE(tab->glideToggle()->isChecked());
    EXPECT_EQ(tab->resumeDial()->field()->text(), "4");

    tab->glideToggle()->click();
    EXPECT_FALSE(camera->config().settings.glideIntoPresets);
    EXPECT_FALSE(tab->glideToggle()->isChecked());
}

TEST_F(ZonesTabTest, PictureButtonsWaitForAPositionAndFlipTheSharedFlags) {
    setZones(*camera, {zone("Podium")});
    ZoneEditor* editor = tab->editors().front();
    EXPECT_FALSE(tab->drawButton()->isEnabled());
    EXPECT_FALSE(editor->adjustButton()->isEnabled());

    report(*camera, CameraInfo(), true);
    ASSERT_TRUE(tab->drawButton()->isEnabled());
    EXPECT_EQ(tab->drawButton()->text(), "Draw New Zone on Picture");
    tab->drawButton()->click();
    EXPECT_TRUE(state.drawingZone());
    EXPECT_EQ(tab->drawButton()->text(), "Cancel Drawing");
    tab->drawButton()->click();
    EXPECT_FALSE(state.drawingZone());

    ASSERT_TRUE(editor->adjustButton()->isEnabled());
    EXPECT_EQ(editor->adjustButton()->text(), "Adjust on Picture");
    editor->adjustButton()->click();
    EXPECT_TRUE(state.editOverlays());
    EXPECT_EQ(editor->adjustButton()->text(), "Done Adjusting");
    // The status bar's switch turns it off again: the button follows.
    state.setEditOverlays(false);
    EXPECT_EQ(editor->adjustButton()->text(), "Adjust on Picture");
}

TEST_F(ZonesTabTest, ThePresetChoiceListsTheCamerasPresetsAndAnUnregisteredOne) {
    setZones(*camera, {zone("Desk", 5)});
    ZoneEditor* editor = tab->editors().front();
    EXPECT_FALSE(shown(editor->content(), editor));
    editor->disclosureButton()->click();
    EXPECT_TRUE(editor->expanded());

    // Not read yet: a stepper, and the default move times.
    EXPECT_TRUE(shown(editor->stepperRow(), editor));
    EXPECT_FALSE(shown(editor->pickerRow(), editor));
    EXPECT_EQ(editor->stepperLabel()->text(), "Preset 5");
    editor->stepUp()->click();
    EXPECT_EQ(stored(0).preset, 6);
    EXPECT_EQ(editor->moveDial()->toolTip(),
              "How long the move to the preset takes. The camera accepts 2–99 seconds.");

    CameraInfo info = presetsInfo({{2, "Wide"}, {1, "Podium medium"}, {4, ""}});
    info.presetTimeRange = {1.5, 30};
    report(*camera, info);
    editor->stepDown()->click(); // hidden now: the picker is the choice
    EXPECT_FALSE(shown(editor->stepperRow(), editor));
    ASSERT_TRUE(shown(editor->pickerRow(), editor));
    QComboBox* picker = editor->presetPicker();
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    EXPECT_EQ(items, (QStringList{"1 – Podium medium", "2 – Wide", "Preset 4", "Preset 5 (not registered)"}));
    EXPECT_EQ(picker->currentText(), "Preset 5 (not registered)");
    EXPECT_EQ(editor->moveDial()->toolTip(),
              "How long the move to the preset takes. The camera accepts 1–30 seconds.");
    EXPECT_EQ(editor->moveDial()->range(), (ClosedRange<double>{1.5, 30}));

    Q_EMIT picker->activated(picker->findText("2 – Wide"));
    EXPECT_EQ(stored(0).preset, 2);
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->currentText(), "2 – Wide");
}

TEST_F(ZonesTabTest, EdgeFieldsKeepHalfADegreeFromTheOppositeEdge) {
    struct Case {
        Edge edge;
        const char* typed;
        double expected; // the edited edge; the opposite one never moves
    };
    const Case cases[] = {
        {Edge::left, "10", 3.5},    {Edge::left, "-20", -20},  {Edge::right, "-10", -3.5},
        {Edge::right, "2", 2},      {Edge::top, "-95", -89.5}, {Edge::bottom, "95", 89.5},
        {Edge::bottom, "-30", -30}, {Edge::left, "inf", -4},
    };
    for (const Case& c : cases) {
        setZones(*camera, {zone("Podium", 1, -4, 4, -90, 90)});
        ZoneEditor* editor = tab->editors().front();
        typeInto(editor->edgeField(c.edge), QString::fromLatin1(c.typed));
        const Zone& z = stored(0);
        const double edges[] = {z.panMin, z.panMax, z.tiltMin, z.tiltMax};
        const double before[] = {-4, 4, -90, 90};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(edges[i], i == int(c.edge) ? c.expected : before[i]) << c.typed << " edge " << i;
    }
    EXPECT_EQ(tab->editors().front()->edgeField(Edge::left)->text(), "-4.0");
    EXPECT_EQ(tab->editors().front()->edgeField(Edge::top)->toolTip(),
              "Direction from the camera, in degrees.");
}

TEST_F(ZonesTabTest, ResumeDialStoresNothingBelowHalfASecond) {
    setZones(*camera, {zone("Podium")});
    typeInto(tab->resumeDial()->field(), "0.3");
    EXPECT_EQ(camera->config().settings.resumeWhenLostAfter, std::nullopt);
    EXPECT_EQ(tab->resumeDial()->field()->text(), "0");
    typeInto(tab->resumeDial()->field(), "0.5");
    EXPECT_EQ(camera->config().settings.resumeWhenLostAfter, 0.5);
}

TEST_F(ZonesTabTest, TheRenameSheetWarnsOnlyAboutAnotherZonesName) {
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
    EXPECT_EQ(sheet->nameField()->text(), "Desk");
    sheet->nameField()->setText("PODIUM");
    sheet->actionButton()->click();
    EXPECT_EQ(sheet->actionButton()->text(), "Use Anyway");
    sheet->actionButton()->click();
    processEvents();
    EXPECT_FALSE(desk->renaming());
    EXPECT_EQ(zoneNames(), (std::vector<std::string>{"Podium ", "PODIUM"}));

    // The inline field writes every edit, clash or not.
    desk->setExpanded(true);
    desk->nameField()->setFocus();
    desk->nameField()->selectAll();
    QTest::keyClicks(desk->nameField(), "Podium");
    EXPECT_EQ(stored(1).name, "Podium");
}

TEST_F(ZonesTabTest, EditorsKeepTheirOpenStateAcrossChangesAndDeletions) {
    setZones(*camera, {zone("A"), zone("B"), zone("C")});
    tab->editors().at(0)->setExpanded(true);
    tab->editors().at(2)->setExpanded(true);

    // Reordered elsewhere and a new zone drawn: each editor stays with its zone.
    std::vector<Zone> zones = camera->config().zones;
    std::swap(zones[0], zones[2]);
    zones.push_back(zone("D"));
    setZones(*camera, zones);
    EXPECT_EQ(editorNames(), (QStringList{"C", "B", "A", "D"}));
    EXPECT_TRUE(tab->editors().at(0)->expanded());
    EXPECT_FALSE(tab->editors().at(1)->expanded());
    EXPECT_TRUE(tab->editors().at(2)->expanded());
    EXPECT_FALSE(tab->editors().at(3)->expanded());

    // Deleted with its button: at once, without a question.
    tab->editors().at(1)->deleteButton()->click();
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
    EXPECT_EQ(editor->summaryLabel()->text(), "Preset 3 after 2.5 s, over 4 s");
    EXPECT_TRUE(editor->enabledToggle()->isChecked());

    std::unique_ptr<QMenu> menu(editor->makeContextMenu(nullptr));
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Rename…", "Turn Off", "Delete Zone"}));
    menu->actions().at(1)->trigger();
    EXPECT_FALSE(stored(0).enabled);
    EXPECT_FALSE(editor->enabledToggle()->isChecked());

    menu.reset(editor->makeContextMenu(nullptr));
    EXPECT_EQ(menu->actions().at(1)->text(), "Turn On");
    editor->enabledToggle()->click();
    EXPECT_TRUE(stored(0).enabled);

    menu->actions().at(2)->trigger();
    processEvents();
    EXPECT_TRUE(camera->config().zones.empty());
    EXPECT_TRUE(tab->editors().empty());
}

TEST_F(ZonesTabTest, EdgesAndSummaryFollowTheUsersLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Zone z = zone("Podium", 1, -4, 4, -90, 90);
    z.dwellTime = 2.5;
    setZones(*camera, {z});
    ZoneEditor* editor = tab->editors().front();
    EXPECT_EQ(editor->edgeField(Edge::left)->text(), "-4,0");
    EXPECT_EQ(editor->summaryLabel()->text(), "Preset 1 after 2,5 s, over 4 s");
    typeInto(editor->edgeField(Edge::right), "3,5");
    EXPECT_EQ(stored(0).panMax, 3.5);
    EXPECT_EQ(editor->edgeField(Edge::right)->text(), "3,5");
    QLocale::setDefault(before);
}

} // namespace
} // namespace velmora::test
