/*
 * Checks the help at three levels: the content of the Quick Start page, the Help menu, and the
 * registry that opens windows by identifier. Page and menu open nothing themselves; they call a
 * function with an identifier such as "troubleshooter", which the tests replace with a recording
 * lambda and which the registry supplies through opener(). The page is read through labels found
 * by object name, so those names and the order of the labels matter to the tests.
 */
#include "shell/ShellEnvironment.h"
#include "support/FindChild.h"

#include "model/Dial.h"
#include "remote/TrackingSettingKeys.h"
#include "shell/HelpCommands.h"
#include "shell/QuickStartView.h"
#include "shell/WindowRegistry.h"
#include "widgets/FormSection.h"
#include "widgets/GroupedForm.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Searches the whole tree below root, and the result follows the order of the children, so
// comparing lists also checks the sequence on the page. An unknown object name gives an empty
// list.
QStringList texts(QWidget* root, const char* objectName) {
    QStringList result;
    for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(objectName)))
        result << label->text();
    return result;
}

TEST(QuickStart, ListsTheSixStepsThenTheOptionalOnesThenTheWayToTheTroubleshooter) {
    QStringList opened;
    QuickStartView view([&](const QString& id) { opened << id; });
    EXPECT_GE(view.minimumWidth(), 480);
    EXPECT_GE(view.minimumHeight(), 400);

    // The sections sit below the form's inner widget and are used by position: 0 holds the steps,
    // 1 the optional ones and 3 the remote dials.
    const auto sections = test::namedChild<GroupedForm>(&view, QStringLiteral("quickStartForm"))
                              ->widget()
                              ->findChildren<FormSection*>();
    ASSERT_EQ(sections.size(), 4);
    // The first section has a header label too, but with no text.
    EXPECT_EQ(test::namedChild<QLabel>(sections[0], QStringLiteral("sectionHeader"))->text(), QString());
    EXPECT_EQ(sections[0]->rowCount(), 6);
    EXPECT_EQ(
        sections[0]->footerLabel()->text(),
        QStringLiteral("No camera to hand? The simulated camera shows a presenter walking a stage, so every "
                       "dial can be tried without hardware."));
    EXPECT_EQ(test::namedChild<QLabel>(sections[1], QStringLiteral("sectionHeader"))->text(),
              QStringLiteral("Optional"));
    EXPECT_EQ(sections[1]->rowCount(), 2);

    // The labels of both sections come in one list: six numbers for the six rows of the first and
    // two plus signs for the two rows of the second.
    EXPECT_EQ(texts(&view, "stepNumber"), (QStringList{"1", "2", "3", "4", "5", "6", "+", "+"}));
    EXPECT_EQ(
        texts(&view, "stepTitle"),
        (QStringList{"Add your camera", "Set a video stream to JPEG", "Switch off the camera's own tracker",
                     "Place the person in the picture", "Turn tracking on", "Tune the feel, then save it",
                     "Add a preset zone", "Jump to a shot size"}));
    EXPECT_EQ(
        texts(&view, "stepPlace"),
        (QStringList{"Sidebar → Add Camera", "Camera → Video stream", "On the camera itself",
                     "Under the picture → Position", "Under the picture → Tracking", "Motion → Pan and Tilt",
                     "Zones → Draw New Zone on Picture", "Under the picture → Shot"}));
    const QStringList bodies = texts(&view, "stepText");
    // Stops here on a wrong count, because the next check reads index 1, the text of the step
    // about the JPEG stream.
    ASSERT_EQ(bodies.size(), 8);
    EXPECT_TRUE(bodies[1].endsWith(QStringLiteral("In Velmora, leave Video stream on Automatic (JPEG).")));
    for (const QString& body : bodies)
        EXPECT_FALSE(body.contains(QStringLiteral("macOS"))) << body.toStdString();

    ASSERT_EQ(test::namedChild<QPushButton>(&view, QStringLiteral("openTroubleshooter"))->text(),
              QStringLiteral("Camera not behaving? Fix a Problem…"));
    test::namedChild<QPushButton>(&view, QStringLiteral("openTroubleshooter"))->click();
    // One entry exactly: building the page must not have called the opener, and the click calls it
    // once.
    EXPECT_EQ(opened, QStringList{"troubleshooter"});
}

// The Settings window's paths point here for the dials: every key a remote /set request accepts is
// listed with its values, as the request handler knows them.
TEST(QuickStart, ListsEveryDialThatSetAccepts) {
    QuickStartView view([](const QString&) {});
    const auto sections = test::namedChild<GroupedForm>(&view, QStringLiteral("quickStartForm"))
                              ->widget()
                              ->findChildren<FormSection*>();
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(test::namedChild<QLabel>(sections[3], QStringLiteral("sectionHeader"))->text(),
              QStringLiteral("Remote control: what /set accepts"));
    // The expected keys come from the view's own table, so the page has to show all of its rows in
    // the same order.
    QStringList keys;
    for (const auto& [key, values] : QuickStartView::remoteDials())
        keys << key;
    // The loop at the end only shows that listed keys are accepted. This fixed count is what
    // notices a key dropped from the table, and it has to change when a dial is added.
    EXPECT_EQ(keys.size(), 23);
    EXPECT_EQ(texts(&view, "dialKey"), keys);
    const QStringList values = texts(&view, "dialValues");
    // The two lists run in parallel: the position of a key among the keys is also the position of
    // its values.
    ASSERT_EQ(values.size(), keys.size());
    EXPECT_EQ(values[keys.indexOf(QStringLiteral("panMaxSpeed"))],
              QStringLiteral("degrees per second, 0.1–100"));
    EXPECT_EQ(values[keys.indexOf(QStringLiteral("holdBox"))], QStringLiteral("on, off or toggle"));
    // Every key listed is one the request handler takes.
    for (const QString& key : keys) {
        // Fresh settings in each round, so no key depends on what an earlier one set. The text "1"
        // has to suit number dials and on/off dials alike.
        TrackingSettings settings;
        EXPECT_NO_THROW(apply(settings, key.toStdString(), "1")) << key.toStdString();
    }
}

TEST(HelpCommands, HelpMenuHoldsExactlyTheTwoHelpWindows) {
    QStringList opened;
    QMenuBar bar;
    // The HelpCommands object is a temporary that is gone after this statement, while the actions
    // are triggered later. What install() connects must therefore not refer back to it.
    QMenu* menu = HelpCommands{[&](const QString& id) { opened << id; }}.install(&bar);
    ASSERT_EQ(menu->title(), QStringLiteral("&Help"));
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&Quick Start"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("&Fix a Problem"));
    // F1 opens the help, as in other programs of the desktop.
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(actions[1]->shortcut().isEmpty());
    actions[0]->trigger();
    actions[1]->trigger();
    EXPECT_EQ(opened, (QStringList{"quick-start", "troubleshooter"}));
}

TEST(WindowRegistry, OpensOneWindowPerIdentifierAndRaisesAnOpenOne) {
    WindowRegistry registry;
    int made = 0;
    // Registering a scene does not build its window. The maker runs when a window is needed, and
    // the counter shows how often that was.
    registry.addScene(QStringLiteral("quick-start"), {QStringLiteral("Quick Start"), QSize(620, 640), [&] {
                                                          ++made;
                                                          return new QuickStartView(registry.opener());
                                                      }});
    // An identifier that was never registered gives null instead of a window.
    EXPECT_EQ(registry.open(QStringLiteral("nothing")), nullptr);

    QWidget* first = registry.open(QStringLiteral("quick-start"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Quick Start"));
    EXPECT_EQ(first->size(), QSize(620, 640));
    // While the window is open, the same widget comes back and the maker is not called again.
    EXPECT_EQ(registry.open(QStringLiteral("quick-start")), first);
    EXPECT_EQ(made, 1);

    first->resize(700, 500);
    first->close();
    // Lets a deletion posted by close() take place before the registry is asked about the window.
    test::processEvents();
    EXPECT_EQ(registry.window(QStringLiteral("quick-start")), nullptr);

    QWidget* again = registry.open(QStringLiteral("quick-start"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(made, 2);
    // The second window takes the 700 by 500 the first had when it closed, not the registered 620
    // by 640.
    EXPECT_EQ(again->size(), QSize(700, 500));
    // Closed, with its events processed, while the registry and the counter used by the maker
    // still exist.
    again->close();
    test::processEvents();
}

} // namespace
} // namespace velmora
