/*
 * Drives the main window's content with mouse clicks, drops, menu actions and model calls, and
 * compares the application model, the list and the detail with each other. The fixture builds a
 * new model and view for each test; its helpers look widgets up again at each call, because rows,
 * details and sheets come and go. A camera's index is its place in the model, while the fake
 * transports are counted without the demo camera: camera(1), "Stage left", is played by
 * transports()[0]. Connections and pictures arrive through the event loop, so tests wait for the
 * model or the row to show them before they check the rest.
 */
#include "views/ContentView.h"
#include "support/FindChild.h"
#include "tracking/HostTime.h"
#include "views/AddCameraSheet.h"
#include "views/CameraDetailView.h"
#include "views/CameraFixture.h"
#include "views/CameraRow.h"
#include "views/ContentViewFixture.h"
#include "views/FakeNetworkCamera.h"
#include "views/QtEnvironment.h"
#include "viewstate/DetailState.h"
#include "widgets/ElidedLabel.h"
#include "widgets/NameSheet.h"

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

// The main window's content on an application model with three cameras: the demo camera, then
// "Stage left" and "Balcony" on fake network transports. "Balcony", added last, is selected.
class ContentViewTest : public ::testing::Test {
protected:
    // The cameras are in the model before the view is built, so each test also starts from a view
    // that had to read an existing list rather than watch it grow.
    void SetUp() override {
        app.model().addCamera(test::networkCamera("Stage left", "10.0.0.5"), std::nullopt);
        app.model().addCamera(test::networkCamera("Balcony", "10.0.0.6"), std::nullopt);
        // The callback stands in for opening a help page: it only notes the id it is given, for a
        // test to compare.
        view = std::make_unique<ContentView>(app.model(), [this](const QString& id) { opened << id; });
        view->resize(1400, 860);
        view->show();
        // Lets the showing and the layout take place; the drop and click positions are computed
        // from the laid-out rows.
        test::processEvents();
    }
    // The view goes first, while the model it was built on still lives, and the events it leaves
    // behind run before the model goes too.
    void TearDown() override {
        view.reset();
        test::processEvents();
    }

    // The parts of the view, found by name.
    QListWidget* list() const {
        return test::namedChild<QListWidget>(view.get(), QStringLiteral("cameraList"));
    }
    // Null when the item carries no CameraRow. Ask again after the list changed instead of keeping
    // the pointer.
    CameraRow* row(int index) const {
        return qobject_cast<CameraRow*>(list()->itemWidget(list()->item(index)));
    }
    // The detail on show, or null while the empty state shows.
    CameraDetailView* detail() const {
        return qobject_cast<CameraDetailView*>(
            test::namedChild<QStackedWidget>(view.get(), QStringLiteral("detailStack"))->currentWidget());
    }
    QWidget* part(const char* name) const {
        return test::namedChild<QWidget>(view.get(), QString::fromLatin1(name));
    }
    // The sheet on show, or null.
    template <typename T> T* shownSheet(const char* name) const {
        // Uses findChild directly, as a missing sheet is an ordinary answer here: the tests also
        // check that a closed sheet is gone.
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* button(const char* name) const {
        return test::namedChild<QPushButton>(view.get(), QString::fromLatin1(name));
    }

    // The index must be below the number of cameras. The reference points into the model's own
    // collection, so a test that removes or reorders cameras first copies the pointer, as in
    // "const auto stageLeft = camera(1)".
    const std::shared_ptr<CameraModel>& camera(int index) const {
        return app.model().cameras()[static_cast<std::size_t>(index)];
    }
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& camera : app.model().cameras())
            names.push_back(camera->config().name);
        return names;
    }
    // The list shows the model's cameras in the model's order.
    void expectRowsFollowTheModel() const {
        // A failed ASSERT leaves only this helper, not the calling test; it keeps the loop from
        // asking for rows or cameras that do not exist.
        ASSERT_EQ(list()->count(), int(app.model().cameras().size()));
        for (int i = 0; i < list()->count(); ++i) {
            ASSERT_NE(row(i), nullptr);
            EXPECT_EQ(row(i)->camera(), camera(i)) << "row " << i;
        }
    }
    // In the coordinates of the list's viewport, the ones drop() takes.
    QPoint rowCentre(int index) const { return list()->visualItemRect(list()->item(index)).center(); }
    // Drops the rows of a drag of this list at a point of its viewport.
    void drop(const std::vector<int>& rows, QPoint at) {
        // The local name hides the method of the same name, hence the "this->".
        QListWidget* list = this->list();
        QModelIndexList indexes;
        for (int row : rows)
            indexes << list->model()->index(row, 0);
        // The caller owns what mimeData() returns and the events only point to it, so it has to
        // live until both have been handled.
        std::unique_ptr<QMimeData> data(list->model()->mimeData(indexes));
        // Qt hands a drop to the widget that accepted the drag when it entered. Without this event
        // first, the drop would reach nobody.
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent event(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
        test::processEvents();
    }
    // The items as written, "&" before each one's letter for the keyboard.
    QStringList menuItems(const std::shared_ptr<CameraModel>& camera) {
        // The menu is never shown: its actions are read, and it is deleted on return.
        std::unique_ptr<QMenu> menu(view->makeContextMenu(camera));
        QStringList items;
        for (QAction* action : menu->actions())
            items << action->text();
        return items;
    }
    // Items are named as a user reads them, without the "&". A name that matches no item triggers
    // nothing, so the test has to check the effect afterwards.
    void trigger(const std::shared_ptr<CameraModel>& camera, const QString& item) {
        std::unique_ptr<QMenu> menu(view->makeContextMenu(camera));
        for (QAction* action : menu->actions()) {
            // remove() changes the string in place, so it works on a copy of the action's text.
            if (QString(action->text()).remove(QLatin1Char('&')) == item)
                action->trigger();
        }
        test::processEvents();
    }

    // Declared before the view on purpose: members are destroyed in reverse order, so the model
    // and the list of opened pages outlive a view that uses both.
    test::AppFixture app;
    QStringList opened;
    std::unique_ptr<ContentView> view;
};

// Goes from the list to the model and back: first a click has to reach the model, then selections
// made in the model have to reach the list, the detail and the title.
TEST_F(ContentViewTest, SelectionFollowsTheListBothWays) {
    expectRowsFollowTheModel();
    // Adding a camera selects it, so the last one added, in row 2, is current at the start.
    EXPECT_EQ(list()->currentRow(), 2);
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(detail()->camera(), camera(2));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Balcony"));

    // A click on a row, also on its name, selects that camera and builds a fresh detail for it.
    CameraDetailView* before = detail();
    // Leaves a mark on the old detail's state. The new detail has to come up with overlay editing
    // off, which shows that the state was not carried over.
    before->state()->setEditOverlays(true);
    // Aims at the label inside the row, not at the row itself, so a label that swallowed the click
    // would fail the test.
    auto* name = test::namedChild<ElidedLabel>(row(0), QStringLiteral("name"));
    QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
    test::processEvents();
    EXPECT_EQ(app.model().selection(), std::optional<UUID>(camera(0)->id()));
    ASSERT_NE(detail(), nullptr);
    // The old pointer is only compared here, never followed: the view may have deleted that detail
    // by now.
    EXPECT_NE(detail(), before);
    EXPECT_EQ(detail()->camera(), camera(0));
    EXPECT_FALSE(detail()->state()->editOverlays());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Demo (simulated)"));

    // A selection made elsewhere moves the highlight; one that names no camera shows the empty
    // state, as does none.
    app.model().setSelection(camera(1)->id());
    // No events are processed between the selection and the checks, so the view has to follow
    // within the setSelection call itself.
    EXPECT_EQ(list()->currentRow(), 1);
    EXPECT_EQ(detail()->camera(), camera(1));
    for (const std::optional<UUID>& selection :
         {std::optional<UUID>(UUID::random()), std::optional<UUID>()}) {
        app.model().setSelection(selection);
        EXPECT_EQ(detail(), nullptr);
        EXPECT_TRUE(part("emptyState")->isVisible());
        // The highlight has to go as well; a row left selected would name a camera that the detail
        // does not show.
        EXPECT_TRUE(list()->selectedItems().isEmpty());
        EXPECT_EQ(view->windowTitle(), QStringLiteral("Velmora"));
    }

    // The title follows the selected camera's name.
    app.model().setSelection(camera(1)->id());
    // The blanks around the name must not reach the title: " Pulpit " shows as "Pulpit".
    camera(1)->rename(" Pulpit ");
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Pulpit"));
}

TEST_F(ContentViewTest, NoCamerasShowsTheEmptyStateAndAddCamera) {
    test::removeAllCameras(app.model());
    test::processEvents();
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(detail(), nullptr);
    ASSERT_TRUE(part("emptyState")->isVisible());
    // Collects the text of each label in the empty state, so the test depends on the wording but
    // not on the labels' order or names.
    QStringList texts;
    for (QLabel* label : part("emptyState")->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("No Camera Selected")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Add a camera to start tracking.")));
    EXPECT_TRUE(button("addCamera")->isVisible());
    EXPECT_EQ(button("addCamera")->text(), QStringLiteral("Add Camera"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Velmora"));
}

TEST_F(ContentViewTest, DroppingRowsReordersTheCameras) {
    // Keeps the cameras themselves, because an index stands for another camera after a drop.
    const auto demo = camera(0);
    const auto stageLeft = camera(1);
    const auto balcony = camera(2);
    // The first row dropped on the lower half of the last goes to the end.
    drop({0}, rowCentre(2) + QPoint(0, 3));
    // Row 0 left its place, so the two below it moved up by one and it landed in row 2.
    EXPECT_EQ(names(), (std::vector<std::string>{"Stage left", "Balcony", "Demo (simulated)"}));
    expectRowsFollowTheModel();
    // The last row dropped on the upper half of the first goes to the top.
    drop({2}, rowCentre(0) - QPoint(0, 3));
    EXPECT_EQ(names(), (std::vector<std::string>{"Demo (simulated)", "Stage left", "Balcony"}));
    // Below every row is the end of the list.
    drop({1}, QPoint(10, list()->viewport()->height() - 1));
    EXPECT_EQ(names(), (std::vector<std::string>{"Demo (simulated)", "Balcony", "Stage left"}));
    expectRowsFollowTheModel();
    // The selection stays with its camera.
    EXPECT_EQ(app.model().selection(), std::optional<UUID>(balcony->id()));
    // "Balcony" went from row 2 to 1, back to 2 and then to 1 again, and the highlight has to end
    // up there with it.
    EXPECT_EQ(list()->currentRow(), 1);
    EXPECT_EQ(detail()->camera(), balcony);
}

TEST_F(ContentViewTest, ContextMenuOffersTryAgainOnlyAfterGivingUpEachItemWithALetterOfItsOwn) {
    // A copy of the pointer, used throughout for the menu and the connection.
    const auto stageLeft = camera(1);
    EXPECT_EQ(menuItems(stageLeft),
              (QStringList{QStringLiteral("&Rename…"), QStringLiteral("Re&move Camera")}));

    // refuse() returns once the model has given up, so the next menu is built from that state and
    // needs no further wait.
    test::DrivenCamera{stageLeft, app.transports().at(0)}.refuse("The camera did not answer.");
    const QStringList items = menuItems(stageLeft);
    EXPECT_EQ(items, (QStringList{QStringLiteral("&Try Again"), QStringLiteral("&Rename…"),
                                  QStringLiteral("Re&move Camera")}));
    QSet<QChar> letters;
    for (const QString& item : items) {
        // indexOf() gives -1 for an item without "&". The assertion stops the test there, before
        // the character after it is read.
        const qsizetype at = item.indexOf(QLatin1Char('&'));
        ASSERT_GE(at, 0) << item.toStdString();
        // Case does not tell two keyboard letters apart, so they are compared in lower case.
        // "Re&move Camera" gives "m", which leaves "r" to "&Rename…" and "t" to "&Try Again":
        // three letters for three items.
        letters.insert(item.at(at + 1).toLower());
    }
    EXPECT_EQ(letters.size(), items.size()) << "two items share a letter";

    // Lifts the lasting refusal set above; with it in place the new attempt would be refused
    // again.
    app.transports().at(0)->failConnects(0, {}); // the camera is back
    trigger(stageLeft, QStringLiteral("Try Again"));
    // The menu action only starts the attempt; the connection is made while the event loop runs.
    EXPECT_TRUE(test::waitUntil([&] { return stageLeft->connection() == ConnectionStatus::connected; }));
    EXPECT_FALSE(stageLeft->gaveUp());
    EXPECT_EQ(menuItems(stageLeft),
              (QStringList{QStringLiteral("&Rename…"), QStringLiteral("Re&move Camera")}));
}

// Whether any pixel of the widget as drawn on screen is plainly red.
bool drawsRed(QWidget* widget) {
    // grab() draws the widget with the style and palette it has inside its parents, so colours set
    // by the list count too. The pixmap is turned into an image because only an image gives access
    // to its pixels.
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Red must be strong and both other channels weak: (220, 40, 40) counts, while a light
            // grey such as (200, 200, 200) does not, though its red is above 180. The margins
            // leave room for the blended edges of letters.
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 180 && pixel.green() < 90 && pixel.blue() < 90)
                return true;
        }
    return false;
}

// The status line of a row, as drawn inside the list: red once the camera gave up, dimmed while it
// only reports an error, and again once it connects.
TEST_F(ContentViewTest, StatusLineTurnsRedOnceTheCameraGaveUp) {
    const auto stageLeft = camera(1);
    const test::DrivenCamera driven{stageLeft, app.transports().at(0)};
    auto* status = test::namedChild<ElidedLabel>(row(1), QStringLiteral("status"));
    // The application connects the camera by itself. Waiting for that makes sure a session is
    // there to pass on the error reported next.
    ASSERT_TRUE(test::waitUntil([&] { return stageLeft->connection() == ConnectionStatus::connected; }));
    driven.reportError("The camera did not answer.");
    test::processEvents();
    // The session has not given up, so an error alone must not be drawn in red.
    EXPECT_FALSE(drawsRed(status));
    driven.refuse("The camera rejected the user name or password.");
    // refuse() waits for the model only; this gives the row the chance to be updated and restyled
    // before it is drawn.
    test::processEvents();
    EXPECT_TRUE(drawsRed(status));
    // Clears the refusal and connects anew, so this also shows that red does not stick to the row.
    driven.connect();
    test::processEvents();
    EXPECT_FALSE(drawsRed(status));
}

// A network camera's row while its pictures are awaited, while they come, and while nobody can be
// looked for in them: a failed person detector turns the dot and the status line red.
TEST_F(ContentViewTest, TheRowTellsAwaitedPicturesAndAFailedDetector) {
    const auto stageLeft = camera(1);
    CameraRow* stageRow = row(1);
    auto* status = test::namedChild<ElidedLabel>(stageRow, QStringLiteral("status"));
    auto* dot = test::namedChild<QWidget>(stageRow, QStringLiteral("dot"));
    ASSERT_TRUE(test::waitUntil([&] { return stageLeft->connection() == ConnectionStatus::connected; }));
    // Connected, but no picture has been sent yet: the row has to say so instead of showing a
    // tracking state.
    EXPECT_EQ(status->fullText(), QStringLiteral("Waiting for pictures"));
    EXPECT_EQ(stageRow->dot(), CameraRow::Dot::ring);

    // One picture to send and what the row shows after it. The cases run in order on the same row,
    // so the second has to replace the first, and the third has to clear the trouble of the
    // second.
    struct Case {
        const char* name;
        std::optional<std::string> problem;
        QString status;
        CameraRow::Dot dot;
        bool red;
    };
    const Case cases[] = {
        {"pictures with people looked for", std::nullopt, QStringLiteral("Tracking off"),
         CameraRow::Dot::ring, false},
        {"pictures nobody can be looked for in", "The person detector failed on this picture.",
         QStringLiteral("Person detector failed"), CameraRow::Dot::problem, true},
        {"the detector back", std::nullopt, QStringLiteral("Tracking off"), CameraRow::Dot::ring, false},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure message, which would otherwise only show the shared
        // line.
        SCOPED_TRACE(c.name);
        DetectionFrame frame;
        // Arrival times are on the clock of hostTime(), so the picture counts as having arrived
        // just now.
        frame.arrivalTime = hostTime();
        frame.detectorProblem = c.problem;
        // False would mean that no session is reading pictures, and the wait below could then only
        // time out.
        ASSERT_TRUE(app.transports()[0]->pushFrame(frame));
        // The text is waited for because the picture passes through the session first. In the
        // second case it is the row's own short wording, not the detector's full message.
        ASSERT_TRUE(test::waitUntil([&] { return status->fullText() == c.status; }));
        EXPECT_EQ(stageRow->dot(), c.dot);
        EXPECT_EQ(drawsRed(status), c.red);
        EXPECT_EQ(drawsRed(dot), c.red);
    }
}

// "Remove Camera" removes at once, without asking; removing the selected camera selects the first.
TEST_F(ContentViewTest, RemoveCameraRemovesAtOnce) {
    // Copies that keep both models alive after the application model has let go of them.
    const auto stageLeft = camera(1);
    const auto balcony = camera(2);
    trigger(stageLeft, QStringLiteral("Remove Camera"));
    // A confirmation would show up as a modal widget.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"Demo (simulated)", "Balcony"}));
    expectRowsFollowTheModel();
    // "Balcony" was selected and was not the one removed, so it stays on show although its row
    // moved from 2 to 1.
    EXPECT_EQ(detail()->camera(), balcony);

    trigger(balcony, QStringLiteral("Remove Camera"));
    EXPECT_EQ(app.model().selection(), std::optional<UUID>(camera(0)->id()));
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(detail()->camera(), camera(0));
    // Removed cameras are no longer in the application model, so the test itself hands the two it
    // still holds to retire().
    test::retire(stageLeft);
    test::retire(balcony);
}

// Calls the check directly, without a sheet. A clash ignores case and the blanks around a stored
// name, never counts the camera being renamed, and the warning quotes the name as proposed, not as
// stored.
TEST_F(ContentViewTest, RenameConflict) {
    // Puts blanks into the stored name through the whole configuration, so that "balcony" has to
    // match " Balcony" followed by a tab.
    CameraConfig config = camera(2)->config();
    config.name = " Balcony\t";
    camera(2)->setConfig(config);
    const auto& stageLeft = *camera(1);
    // Starts with the closing quotation mark, so each case below adds only the start of the
    // sentence and its own spelling of the name.
    const QString tail =
        QStringLiteral("”. A Companion button using that name would only reach the one higher in the list.");
    struct Case {
        QString proposed;
        // Empty when the name can be taken without a warning.
        std::optional<QString> warning;
    };
    const Case cases[] = {
        {QStringLiteral("Stage left"), std::nullopt}, // itself
        {QStringLiteral("STAGE LEFT"), std::nullopt},
        {QStringLiteral("Pulpit"), std::nullopt},
        {QStringLiteral("balcony"), QStringLiteral("Another camera is already called “balcony") + tail},
        {QStringLiteral("BALCONY"), QStringLiteral("Another camera is already called “BALCONY") + tail},
        {QStringLiteral("demo (Simulated)"),
         QStringLiteral("Another camera is already called “demo (Simulated)") + tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view->renameConflict(stageLeft, c.proposed), c.warning) << c.proposed.toStdString();
}

// A double-click on a row selects it and opens its rename sheet; a clashing name warns first and
// is taken on the second press; the row and the title show the new name.
TEST_F(ContentViewTest, DoubleClickRenamesWithTheConflictWarning) {
    const auto stageLeft = camera(1);
    // As a real double-click arrives: press, release, double-click, release.
    auto* name = test::namedChild<ElidedLabel>(row(1), QStringLiteral("name"));
    // In the label's own coordinates, as the mouse events are sent to the label.
    const QPoint at = name->rect().center();
    QTest::mousePress(name, Qt::LeftButton, {}, at);
    QTest::mouseRelease(name, Qt::LeftButton, {}, at);
    QTest::mouseDClick(name, Qt::LeftButton, {}, at);
    QTest::mouseRelease(name, Qt::LeftButton, {}, at);
    test::processEvents();
    EXPECT_EQ(app.model().selection(), std::optional<UUID>(stageLeft->id()));
    EXPECT_EQ(view->renaming(), stageLeft);
    // The same sheet stays open through the warning, so this pointer serves until the second
    // press. After that the sheet is gone and must be looked up anew.
    NameSheet* sheet = shownSheet<NameSheet>("renameSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Rename Camera"));
    EXPECT_EQ(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->text(),
              QStringLiteral("Stage left"));
    EXPECT_EQ(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->text(),
              QStringLiteral("Rename"));
    QStringList texts;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(
        QStringLiteral("The name is shown in the list and used to address the camera from Companion.")));

    // Clashes with "Balcony" in spite of the case and the blanks. The warning quotes the name
    // without the blanks, and it is stored that way too.
    test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->setText(QStringLiteral("  balcony  "));
    test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->click();
    // An ASSERT, because the next line reads the warning's text.
    ASSERT_TRUE(sheet->warning().has_value());
    EXPECT_TRUE(sheet->warning()->startsWith(QStringLiteral("Another camera is already called “balcony”.")));
    EXPECT_EQ(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->text(),
              QStringLiteral("Use Anyway"));
    test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->click();
    test::processEvents();
    // The second press accepts the clash: the list now holds "balcony" and "Balcony".
    EXPECT_EQ(stageLeft->config().name, "balcony");
    EXPECT_EQ(view->renaming(), nullptr);
    EXPECT_EQ(shownSheet<NameSheet>("renameSheet"), nullptr);
    EXPECT_EQ(test::namedChild<ElidedLabel>(row(1), QStringLiteral("name"))->fullText(),
              QStringLiteral("balcony"));
    // The double-click selected this camera, which is why its new name is also the title.
    EXPECT_EQ(view->windowTitle(), QStringLiteral("balcony"));

    // "Rename…" opens it too; cancelling changes nothing.
    trigger(stageLeft, QStringLiteral("Rename…"));
    ASSERT_NE(shownSheet<NameSheet>("renameSheet"), nullptr);
    EXPECT_EQ(view->renaming(), stageLeft);
    test::namedChild<QPushButton>(shownSheet<NameSheet>("renameSheet"), QStringLiteral("cancel"))->click();
    test::processEvents();
    EXPECT_EQ(view->renaming(), nullptr);
    EXPECT_EQ(stageLeft->config().name, "balcony");
}

// Covers the controls around the list: the help buttons, the width and hiding of the sidebar, and
// the add sheet both cancelled and used.
TEST_F(ContentViewTest, SidebarButtonsAndSheets) {
    EXPECT_EQ(button("quickStart")->text(), QStringLiteral("Quick Start"));
    EXPECT_EQ(button("fixProblem")->text(), QStringLiteral("Fix a Problem"));
    button("quickStart")->click();
    button("fixProblem")->click();
    // The ids of the pages, in the order of the clicks.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("quick-start"), QStringLiteral("troubleshooter")}));

    EXPECT_GE(part("sidebar")->width(), ContentView::sidebarMinimumWidth);
    EXPECT_LE(part("sidebar")->width(), ContentView::sidebarMaximumWidth);
    view->toggleSidebar();
    EXPECT_FALSE(part("sidebar")->isVisible());
    view->toggleSidebar();
    EXPECT_TRUE(part("sidebar")->isVisible());

    EXPECT_FALSE(view->addingCamera());
    button("addCamera")->click();
    EXPECT_TRUE(view->addingCamera());
    AddCameraSheet* sheet = shownSheet<AddCameraSheet>("addCameraSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    test::namedChild<QPushButton>(sheet, QStringLiteral("cancel"))->click();
    test::processEvents();
    EXPECT_FALSE(view->addingCamera());
    EXPECT_EQ(shownSheet<AddCameraSheet>("addCameraSheet"), nullptr);
    // Cancelling adds nothing: still the three cameras from the set-up.
    EXPECT_EQ(app.model().cameras().size(), 3u);

    // Adding through the sheet selects the new camera.
    button("addCamera")->click();
    test::namedChild<QPushButton>(shownSheet<AddCameraSheet>("addCameraSheet"),
                                  QStringLiteral("addSimulated"))
        ->click();
    test::processEvents();
    EXPECT_FALSE(view->addingCamera());
    ASSERT_EQ(app.model().cameras().size(), 4u);
    // The fourth camera is appended, in row 3, and selected. As "Demo (simulated)" is taken, the
    // new one gets the number 2.
    EXPECT_EQ(list()->currentRow(), 3);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Demo (simulated) 2"));
}

} // namespace
} // namespace velmora
