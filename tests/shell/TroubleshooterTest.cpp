/*
 * Checks the symptom table and the troubleshooter view built on it. Both the table and the tree
 * widget are flattened into the same Listing shape, so one comparison covers group order, symptom
 * order and titles. Tests drive the view through its setters or its real widgets, which they find
 * by object name, then read back the detail labels and the Show buttons. A click on Show is
 * followed from the chosen fix to the preferences and to the callback that records which window
 * was asked for. The fixture gives the view its own preferences file, while the inspector test
 * works through Preferences::shared().
 */
#include "shell/ShellEnvironment.h"
#include "shell/ShellModel.h"
#include "support/FindChild.h"

#include "inspector/ControlsView.h"
#include "viewstate/DetailState.h"
#include "widgets/FormSection.h"

#include "shell/SymptomTable.h"
#include "shell/TroubleshooterView.h"
#include "viewstate/Preferences.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

using Listing = std::vector<std::pair<QString, QStringList>>; // group → symptom titles

// Takes the group's id as the heading. Comparing this with the tree overload therefore also checks
// that the tree shows the id itself in its first column.
Listing listing(const std::vector<SymptomGroup>& groups) {
    Listing result;
    for (const auto& group : groups) {
        QStringList titles;
        for (const auto& symptom : group.symptoms)
            titles << symptom.title;
        result.emplace_back(group.id, titles);
    }
    return result;
}

// Walks exactly two levels, groups and then symptoms. Items that are merely hidden would still be
// counted, so a filtered tree matches its expected listing only if the other rows are really gone.
Listing listing(const QTreeWidget* list) {
    Listing result;
    for (int g = 0; g < list->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = list->topLevelItem(g);
        QStringList titles;
        for (int s = 0; s < group->childCount(); ++s)
            titles << group->child(s)->text(0);
        result.emplace_back(group->text(0), titles);
    }
    return result;
}

// The texts come in the order findChildren walks the object tree, and callers compare them with
// ordered lists, so the view has to create its rows from top to bottom. Labels of an earlier
// symptom that were still parented to the view would show up here too.
QStringList labelTexts(QWidget* root, const char* name) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(name)))
        texts << label->text();
    return texts;
}

TEST(SymptomTable, HoldsEveryGroupSymptomAndFixInOrder) {
    const auto& groups = symptomGroups();
    std::vector<std::pair<QString, int>> shape;
    QSet<QString> ids;
    // The sets drop duplicates, so a set size equal to the running count below proves that the ids
    // are unique.
    QSet<QUuid> fixIDs;
    std::map<QString, int> tabs;
    int symptoms = 0;
    int fixes = 0;
    const QSet<QString> verbs{"Lower", "Raise", "Turn on", "Turn off", "Set", "Check"};
    for (const auto& group : groups) {
        shape.emplace_back(group.id, int(group.symptoms.size()));
        for (const auto& symptom : group.symptoms) {
            ++symptoms;
            ids.insert(symptom.id);
            EXPECT_EQ(symptom.id, symptom.id.toLower());
            EXPECT_FALSE(symptom.fixes.empty()) << symptom.id.toStdString();
            for (const auto& fix : symptom.fixes) {
                ++fixes;
                fixIDs.insert(fix.id);
                EXPECT_TRUE(verbs.contains(fix.verb)) << fix.verb.toStdString();
                EXPECT_FALSE(fix.place.isEmpty());
                EXPECT_FALSE(fix.note.isEmpty());
                // The tab is optional. The tallies at the end add up to 20 + 12 + 6 + 3 = 41 of
                // the 51 fixes, so ten fixes point at no inspector tab.
                if (fix.tab) {
                    ++tabs[rawValue(*fix.tab)];
                }
                for (const QString& text : {fix.place, fix.note, fix.setting}) {
                    // The match is case-sensitive, and the space after "Mac" keeps longer words
                    // such as "Machine" from tripping it.
                    for (const char* mac : {"Option", "Finder", "macOS", "Mac "})
                        EXPECT_FALSE(text.contains(QString::fromLatin1(mac))) << text.toStdString();
                    if (text.contains(QStringLiteral("→"))) {
                        EXPECT_TRUE(text.contains(QStringLiteral(" → "))) << text.toStdString();
                    }
                }
            }
        }
    }
    // Order counts here because shape is a vector. The sizes add up to the 24 symptoms expected
    // below, so adding a symptom means changing both places.
    EXPECT_EQ(shape, (std::vector<std::pair<QString, int>>{{"Movement", 8},
                                                           {"Framing", 5},
                                                           {"Subject", 2},
                                                           {"Picture and overlays", 3},
                                                           {"Preset zones", 4},
                                                           {"Connection", 2}}));
    EXPECT_EQ(symptoms, 24);
    EXPECT_EQ(ids.size(), 24);
    EXPECT_EQ(fixes, 51);
    EXPECT_EQ(fixIDs.size(), 51);
    EXPECT_EQ(tabs, (std::map<QString, int>{{"motion", 20}, {"framing", 12}, {"zones", 6}, {"camera", 3}}));
    // A second call has to return the very same object, not an equal copy.
    EXPECT_EQ(&symptomGroups(), &groups);
}

class TroubleshooterTest : public ::testing::Test {
protected:
    TroubleshooterTest()
        : preferences(test::scratchFolder() + QStringLiteral("/troubleshooter.ini")),
          view([this](const QString& id) { opened << id; }, &preferences) {}

    // The view receives a pointer to preferences, and its callback appends to opened. Both are
    // declared before it so that they are built first and destroyed after it.
    Preferences preferences;
    QStringList opened;
    TroubleshooterView view;
};

TEST_F(TroubleshooterTest, OpensOnOvershootWithTheWholeTableListed) {
    EXPECT_EQ(listing(test::namedChild<QTreeWidget>(&view, QStringLiteral("symptoms"))),
              listing(symptomGroups()));
    // The asserts from here on stop the test before front() could be called on an empty selection.
    ASSERT_EQ(test::namedChild<QTreeWidget>(&view, QStringLiteral("symptoms"))->topLevelItemCount(), 6);
    ASSERT_EQ(view.selection(), QStringLiteral("overshoot"));
    ASSERT_EQ(test::namedChild<QTreeWidget>(&view, QStringLiteral("symptoms"))->selectedItems().size(), 1);
    EXPECT_EQ(
        test::namedChild<QTreeWidget>(&view, QStringLiteral("symptoms"))->selectedItems().front()->text(0),
        QStringLiteral("It overshoots, then comes back"));
    // Page 1 of the stack is the symptom detail. Page 0 is the prompt shown when nothing is
    // selected.
    EXPECT_EQ(test::namedChild<QStackedWidget>(&view, QStringLiteral("symptomDetail"))->currentIndex(), 1);
    EXPECT_EQ(test::namedChild<QLabel>(&view, QStringLiteral("detailTitle"))->text(),
              QStringLiteral("It overshoots, then comes back"));
    EXPECT_EQ(labelTexts(&view, "why"), QStringList{"The camera is correcting harder than it can settle."});
    EXPECT_EQ(labelTexts(&view, "fixNumber"), (QStringList{"1", "2"}));
    // The action labels hold rich text with the verb in bold, so the markup is part of the
    // expected string.
    EXPECT_EQ(labelTexts(&view, "fixAction"),
              (QStringList{"<b>Raise</b> Inertia", "<b>Lower</b> Responsiveness"}));
    EXPECT_EQ(test::namedChild<QLineEdit>(&view, QStringLiteral("search"))->placeholderText(),
              QStringLiteral("Search: overshoots, jitter, zone"));
}

TEST_F(TroubleshooterTest, SearchesTitlesAndCausesOnly) {
    const Listing zone{{"Picture and overlays", {"I cannot drag a zone, the aim point or the hold box"}},
                       {"Preset zones", {"A zone never triggers"}}};
    // Neither title contains "Max speed", so these two rows can only be found through the text of
    // their causes.
    const Listing maxSpeed{{"Movement", {"The camera moves too fast"}},
                           {"Subject", {"The person walks out of the picture"}}};
    struct Case {
        QString search;
        Listing expected;
    };
    // "Inertia" is named by a fix and "Preset zones" is a group heading, so neither finds
    // anything. Spaces and tabs around the text are ignored, but a line break is kept and makes
    // "zone" fail to match. Text that is blank after trimming lists the whole table.
    const Case cases[] = {
        {"zone", zone},
        {"ZONE", zone},
        {" \tzone\t ", zone},
        {"Max speed", maxSpeed},
        {"Inertia", {}},
        {"Preset zones", {}},
        {"zone\n", {}},
        {"  \t ", listing(symptomGroups())},
        {"", listing(symptomGroups())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        test::namedChild<QLineEdit>(&view, QStringLiteral("search"))->setText(c.search);
        // The search text is kept as typed. Trimming and case folding affect the matching, not the
        // stored value.
        EXPECT_EQ(view.search(), c.search);
        EXPECT_EQ(listing(view.shownGroups()), c.expected);
        EXPECT_EQ(listing(test::namedChild<QTreeWidget>(&view, QStringLiteral("symptoms"))), c.expected);
        // The search never changes the selection: a hidden symptom stays in the detail.
        EXPECT_EQ(view.selection(), QStringLiteral("overshoot"));
        EXPECT_EQ(test::namedChild<QLabel>(&view, QStringLiteral("detailTitle"))->text(),
                  QStringLiteral("It overshoots, then comes back"));
    }
}

TEST_F(TroubleshooterTest, ChoosingARowShowsItsFixesAndShowButtons) {
    struct Case {
        const char* id;
        QStringList numbers;
        QStringList toolTips;
    };
    const QString camera = QStringLiteral("Brings the main window forward on the Camera dials.");
    // The two fixes of "side" have no tab, so they are numbered but get no Show button. In the
    // other cases each fix has one, and its tooltip names the tab it leads to.
    const Case cases[] = {
        {"side", {"1", "2"}, {}},
        {"novideo", {"1", "2", "3"}, {camera, camera, camera}},
        {"fast",
         {"1", "2"},
         {"Brings the main window forward on the Motion dials.",
          "Brings the main window forward on the Motion dials."}},
        {"nozone", {"1", "2", "3"}, QStringList(3, "Brings the main window forward on the Zones dials.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QTreeWidgetItem* row = nullptr;
        // The recursive wildcard is needed to reach the symptom rows, which are children of the
        // group rows. The symptom id sits in the user role of column 0, apart from the visible
        // title.
        for (QTreeWidgetItem* item :
             test::namedChild<QTreeWidget>(&view, QStringLiteral("symptoms"))
                 ->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
            if (item->data(0, Qt::UserRole).toString() == QString::fromLatin1(c.id))
                row = item;
        ASSERT_NE(row, nullptr);
        // Goes through the widget instead of setSelection, so this covers the path from a chosen
        // row to the view's selection and detail.
        test::namedChild<QTreeWidget>(&view, QStringLiteral("symptoms"))->setCurrentItem(row);
        EXPECT_EQ(view.selection(), QString::fromLatin1(c.id));
        EXPECT_EQ(test::namedChild<QLabel>(&view, QStringLiteral("detailTitle"))->text(),
                  view.selectedSymptom()->title);
        EXPECT_EQ(labelTexts(&view, "fixNumber"), c.numbers);
        QStringList tips;
        for (QPushButton* button : view.findChildren<QPushButton*>(QStringLiteral("showButton"))) {
            EXPECT_EQ(button->text(), QStringLiteral("Show"));
            tips << button->toolTip();
        }
        EXPECT_EQ(tips, c.toolTips);
    }
    // The loop leaves its last case, "nozone", selected, so this is the place text of that
    // symptom's first fix.
    EXPECT_EQ(labelTexts(&view, "fixPlace").front(),
              QStringLiteral("Zones → the zone → Bottom edge and Top edge."));

    // An empty tree selection has to clear the view's selection as well, not keep the last
    // symptom.
    test::namedChild<QTreeWidget>(&view, QStringLiteral("symptoms"))->clearSelection();
    EXPECT_EQ(view.selection(), std::nullopt);
    EXPECT_EQ(view.selectedSymptom(), nullptr);
    EXPECT_EQ(test::namedChild<QStackedWidget>(&view, QStringLiteral("symptomDetail"))->currentIndex(), 0);
    EXPECT_EQ(labelTexts(&view, "unavailableTitle"), QStringList{"Pick what the camera is doing"});
}

TEST_F(TroubleshooterTest, ShowOpensTheMainWindowOnTheFixesTab) {
    // Both settings start away from the values expected after the click, so leaving them untouched
    // could not pass.
    preferences.setShowInspector(false);
    preferences.setInspectorTab(QStringLiteral("camera"));
    QString seenTab;
    QObject::connect(&preferences, &Preferences::inspectorTabChanged, &view,
                     [&](const QString& tab) { seenTab = tab; });
    view.setSelection(QStringLiteral("fast"));
    // The search is set as well, to show that a click on Show disturbs neither the selection nor
    // the filter.
    view.setSearch(QStringLiteral("fast"));
    const auto buttons = view.findChildren<QPushButton*>(QStringLiteral("showButton"));
    ASSERT_EQ(buttons.size(), 2);
    buttons.front()->click();
    EXPECT_EQ(preferences.inspectorTab(), QStringLiteral("motion"));
    EXPECT_EQ(seenTab, QStringLiteral("motion"));
    EXPECT_TRUE(preferences.showInspector());
    EXPECT_EQ(opened, QStringList{"main"});
    EXPECT_EQ(view.selection(), QStringLiteral("fast"));
    EXPECT_EQ(view.search(), QStringLiteral("fast"));

    // The buttons belong to the symptom on show, so they are looked up again after the selection
    // changes instead of reusing the earlier list.
    view.setSelection(QStringLiteral("stuck"));
    view.findChildren<QPushButton*>(QStringLiteral("showButton")).front()->click();
    EXPECT_EQ(preferences.inspectorTab(), QStringLiteral("zones"));
    // Each click asks for the main window again, even though it was already asked for.
    EXPECT_EQ(opened, (QStringList{"main", "main"}));
}

TEST(TroubleshooterWithInspector, ShowSwitchesTheOpenInspectorToTheFixesTab) {
    // The shell owns the model that the inspector is built on, so it is declared first and
    // outlives it.
    test::ShellModel shell;
    DetailState state;
    Preferences::shared().setInspectorTab(QStringLiteral("motion"));
    Preferences::shared().setShowInspector(false);
    ControlsView inspector(shell.model(), shell.model().cameras().front(), &state);
    inspector.show();
    QStringList opened;
    // Without a preferences argument the view works on the shared preferences, the same ones the
    // inspector follows.
    TroubleshooterView troubleshooter([&](const QString& id) { opened << id; });
    struct Case {
        const char* symptom;
        InspectorTab tab;
        const char* section;
    };
    // Each case wants a tab other than the one left by the step before: motion, then zones, camera
    // and framing. Every click must therefore cause a real switch.
    for (const Case& c :
         {Case{"stuck", InspectorTab::zones, "Preset zones"}, Case{"novideo", InspectorTab::camera, "Camera"},
          Case{"offcentre", InspectorTab::framing, "Hold box"}}) {
        SCOPED_TRACE(c.symptom);
        troubleshooter.setSelection(QString::fromLatin1(c.symptom));
        troubleshooter.findChildren<QPushButton*>(QStringLiteral("showButton")).front()->click();
        // Lets pending events run before the inspector is searched for the section of its new tab.
        test::processEvents();
        EXPECT_EQ(ControlsView::tab(), c.tab);
        EXPECT_NE(inspector.findChild<FormSection*>(QString::fromLatin1(c.section)), nullptr);
        EXPECT_TRUE(Preferences::shared().showInspector());
    }
    EXPECT_EQ(opened, (QStringList{"main", "main", "main"}));
}

} // namespace
} // namespace velmora
