#include "views/CameraDetailView.h"
#include "inspector/ControlsView.h"
#include "support/FindChild.h"
#include "views/CameraFixture.h"
#include "views/ContentViewFixture.h"
#include "views/FakeNetworkCamera.h"
#include "views/PositionPresets.h"
#include "views/PreviewView.h"
#include "views/QtEnvironment.h"
#include "views/StatusBar.h"
#include "views/WindowBackdrop.h"
#include "viewstate/DetailState.h"
#include "viewstate/Preferences.h"
#include "widgets/ResizeHandle.h"
#include "widgets/Switch.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace velmora {
namespace {

TEST(CameraDetailRulesTest, FittingListHeight) {
    struct Case {
        double columnWidth, pictureHeight, listHeight;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {640, 400, 100, 132},                                  // 640 × 9/16 + 8 = 368 needed
        {640, 368, 100, 100},                                  // the picture already fits: the list as it is
        {640, 300, 68, std::nullopt},                          // exactly nothing left
        {640, 300, 50, std::nullopt}, {0, 0, 0, std::nullopt}, // nothing measured yet: no snapping
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CameraDetailView::fittingListHeight(c.columnWidth, c.pictureHeight, c.listHeight),
                  c.expected)
            << c.columnWidth << " " << c.pictureHeight << " " << c.listHeight;
    }
}

TEST(CameraDetailRulesTest, DraggedListHeight) {
    struct Case {
        double proposed;
        bool ended, option;
        std::optional<double> fitting;
        double expected;
    };
    const Case cases[] = {
        {205, false, false, 200, 200}, // near the fit: snaps while dragging
        {189, false, false, 200, 200},
        {205, true, false, 200, -1}, // released near it: fit mode
        {205, true, true, 200, 205}, // Option turns snapping off
        {205, false, true, 200, 205},
        {187, true, false, 200, 187}, // 13 away: no snap
        {-40, false, false, std::nullopt, 0},
        {700, false, false, std::nullopt, 600},
        {700, true, false, std::nullopt, 600},
        {11, false, false, std::nullopt, 11},
        {11, true, false, std::nullopt, 0}, // released below 12 closes the list
        {11, true, true, 300, 0},
        {12, true, false, std::nullopt, 12},
        {5, true, false, 3, -1}, // the fit wins over closing
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CameraDetailView::draggedListHeight(c.proposed, c.ended, c.option, c.fitting),
                         c.expected)
            << "proposed " << c.proposed << (c.ended ? " ended" : "") << (c.option ? " option" : "");
    }
}

// A detail of a simulated camera in a window, with the default view preferences.
class CameraDetailViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences& prefs = Preferences::shared();
        prefs.setShowInspector(true);
        prefs.setShowPeopleBoxes(false);
        prefs.setPresetListHeight(-1);
        prefs.setCameraPresetsExpanded(true);
        camera = test::makeCamera();
        detail = new CameraDetailView(app.model(), camera);
        detail->resize(1300, 900);
        detail->show();
        test::processEvents();
    }
    void TearDown() override {
        delete detail;
        test::processEvents();
        test::retire(camera);
        Preferences::shared().setCameraPresetsExpanded(false);
    }

    void settle() {
        for (int i = 0; i < 3; ++i)
            test::processEvents();
    }
    // Drags the handle vertically by `dy` points on the screen.
    void dragHandle(double dy, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ResizeHandle* handle = test::namedChild<ResizeHandle>(detail, QStringLiteral("listHeightHandle"));
        const QPointF from = handle->mapToGlobal(QPointF(handle->rect().center()));
        auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, handle->mapFromGlobal(global), global, button, buttons, modifiers);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step) {
            send(QEvent::MouseMove, from + QPointF(0, dy * step / 4), Qt::NoButton, Qt::LeftButton);
            settle();
        }
        send(QEvent::MouseButtonRelease, from + QPointF(0, dy), Qt::LeftButton, Qt::NoButton);
        settle();
    }

    test::AppFixture app;
    std::shared_ptr<CameraModel> camera;
    CameraDetailView* detail = nullptr;
};

// Fit mode: the picture area is the 16:9 picture of the column's width plus its padding, and the
// list takes the rest, so the fitting height is the list's own.
TEST_F(CameraDetailViewTest, FitModeGivesThePictureItsShape) {
    settle();
    const double width = detail->measuredColumnWidth();
    ASSERT_GT(width, 400);
    EXPECT_NEAR(detail->measuredPictureHeight(), width * 9 / 16 + 8, 1.0);
    EXPECT_NEAR(test::namedChild<PreviewView>(detail, QStringLiteral("preview"))->pictureRect().width(),
                width, 1.0);
    ASSERT_GT(detail->measuredListHeight(), 20);
    ASSERT_TRUE(detail->fittingListHeight().has_value());
    EXPECT_NEAR(*detail->fittingListHeight(), detail->measuredListHeight(), 1.5);
    EXPECT_DOUBLE_EQ(detail->currentListHeight(), detail->measuredListHeight());
    EXPECT_TRUE(test::namedChild<PreviewView>(detail, QStringLiteral("preview"))->hugsPicture());
}

TEST_F(CameraDetailViewTest, HandleSetsSnapsAndResetsTheListHeight) {
    settle();
    Preferences& prefs = Preferences::shared();
    const double fit = detail->measuredListHeight();

    // Up by 60 from the fit: a fixed height, and the picture gives way.
    dragHandle(-60);
    EXPECT_NEAR(prefs.presetListHeight(), fit + 60, 0.01);
    settle();
    EXPECT_NEAR(detail->measuredListHeight(), fit + 60, 1.0);
    EXPECT_FALSE(test::namedChild<PreviewView>(detail, QStringLiteral("preview"))->hugsPicture());
    ASSERT_TRUE(detail->fittingListHeight().has_value());
    EXPECT_NEAR(*detail->fittingListHeight(), fit, 1.5);

    // Back down to within 12 points of the fit: fit mode again.
    dragHandle(55);
    EXPECT_DOUBLE_EQ(prefs.presetListHeight(), -1);
    settle();
    EXPECT_TRUE(test::namedChild<PreviewView>(detail, QStringLiteral("preview"))->hugsPicture());

    // The same with Alt held keeps the dragged height; Shift does the same, for desktops that
    // take Alt-drag to move the window.
    for (Qt::KeyboardModifier modifier : {Qt::AltModifier, Qt::ShiftModifier}) {
        prefs.setPresetListHeight(-1);
        settle();
        dragHandle(-5, modifier);
        EXPECT_NEAR(prefs.presetListHeight(), fit + 5, 1.0) << modifier;
    }

    // Far down: never below 0, and a release below 12 closes the list.
    dragHandle(2000);
    EXPECT_DOUBLE_EQ(prefs.presetListHeight(), 0);
    settle();
    EXPECT_NEAR(detail->measuredListHeight(), 0, 0.5);

    // Far up: never above 600.
    dragHandle(-2000);
    EXPECT_DOUBLE_EQ(prefs.presetListHeight(), 600);

    // A double-click fits it again, whatever the height was.
    ResizeHandle* handle = test::namedChild<ResizeHandle>(detail, QStringLiteral("listHeightHandle"));
    QTest::mouseDClick(handle, Qt::LeftButton, {}, handle->rect().center());
    EXPECT_DOUBLE_EQ(prefs.presetListHeight(), -1);
    prefs.setPresetListHeight(-1);
}

// With the list collapsed in fit mode the panel still shows the room under the picture: a drag
// grows the panel from that height instead of collapsing it to the drag's distance.
TEST_F(CameraDetailViewTest, CollapsedListGrowsFromTheHeightItShows) {
    Preferences& prefs = Preferences::shared();
    prefs.setCameraPresetsExpanded(false);
    settle();
    const double shown = detail->measuredListHeight();
    ASSERT_GT(shown, 40);
    EXPECT_DOUBLE_EQ(detail->currentListHeight(), shown);
    dragHandle(-20);
    EXPECT_NEAR(prefs.presetListHeight(), shown + 20, 1.0);
    settle();
    EXPECT_NEAR(detail->measuredListHeight(), shown + 20, 1.0);
    prefs.setPresetListHeight(-1);
}

// A window too short for a 16:9 picture of the column's width has no fitting height: dragging
// never snaps.
TEST_F(CameraDetailViewTest, NoSnapWithoutAFittingHeight) {
    Preferences::shared().setPresetListHeight(40);
    detail->resize(1600, 620);
    settle();
    ASSERT_FALSE(detail->fittingListHeight().has_value());
    dragHandle(-6);
    EXPECT_NEAR(Preferences::shared().presetListHeight(), 46, 0.01);
    Preferences::shared().setPresetListHeight(-1);
}

TEST_F(CameraDetailViewTest, ErrorBannerFollowsTheCamera) {
    EXPECT_FALSE(test::namedChild<QWidget>(detail, QStringLiteral("errorBanner"))->isVisibleTo(detail));
    EXPECT_EQ(
        test::namedChild<ResizeHandle>(detail, QStringLiteral("listHeightHandle"))->toolTip(),
        QStringLiteral("Drag to resize the panel under the picture. Double-click to fit it to the picture "
                       "again."));

    // A network camera's detail, its camera played by a fake.
    const test::DrivenCamera driven = test::makeDrivenCamera();
    auto* shown = new CameraDetailView(app.model(), driven.model);
    shown->resize(1300, 900);
    shown->show();
    auto* banner = test::namedChild<QWidget>(shown, QStringLiteral("errorBanner"));
    auto* errorText = test::namedChild<QLabel>(shown, QStringLiteral("errorText"));
    auto* tryAgain = test::namedChild<QPushButton>(shown, QStringLiteral("tryAgain"));
    driven.connect();

    // A trouble the camera reports while the session goes on: no "Try Again".
    const std::string text = "The camera did not answer. <b>Check</b> its address & network.";
    driven.reportError(text);
    EXPECT_TRUE(banner->isVisibleTo(shown));
    EXPECT_EQ(errorText->text(), QString::fromStdString(text));
    EXPECT_EQ(errorText->textFormat(), Qt::PlainText);
    EXPECT_FALSE(tryAgain->isVisibleTo(shown));

    // Given up: "Try Again" starts a fresh round of connection attempts, and the banner goes once
    // the camera connects.
    driven.refuse("The camera rejected the user name or password.");
    EXPECT_EQ(errorText->text(), QStringLiteral("The camera rejected the user name or password."));
    EXPECT_TRUE(tryAgain->isVisibleTo(shown));
    EXPECT_EQ(tryAgain->text(), QStringLiteral("Try Again"));
    driven.camera->failConnects(0, {}); // the password is mended
    tryAgain->click();
    EXPECT_TRUE(test::waitUntil([&] { return driven.model->connection() == ConnectionStatus::connected; }));
    EXPECT_FALSE(banner->isVisibleTo(shown));
    delete shown;
    test::retire(driven.model);
}

// The inspector follows the shared preference both ways: hidden, the picture and panel take the
// whole width and the status bar offers to show it again.
TEST_F(CameraDetailViewTest, InspectorShowsAndHides) {
    settle();
    ASSERT_TRUE(test::namedChild<QWidget>(detail, QStringLiteral("inspectorColumn"))->isVisible());
    EXPECT_EQ(test::namedChild<ControlsView>(detail, QStringLiteral("inspector"))->camera(), camera);
    EXPECT_EQ(test::namedChild<ControlsView>(detail, QStringLiteral("inspector"))->state(), detail->state());
    const int widthWithInspector =
        test::namedChild<WindowBackdrop>(detail, QStringLiteral("pictureColumn"))->width();
    EXPECT_GE(test::namedChild<QWidget>(detail, QStringLiteral("inspectorColumn"))->width(), 300);
    EXPECT_LE(test::namedChild<QWidget>(detail, QStringLiteral("inspectorColumn"))->width(), 520);

    Preferences::shared().setShowInspector(false);
    settle();
    EXPECT_FALSE(test::namedChild<QWidget>(detail, QStringLiteral("inspectorColumn"))->isVisible());
    EXPECT_GT(test::namedChild<WindowBackdrop>(detail, QStringLiteral("pictureColumn"))->width(),
              widthWithInspector + 290);
    QToolButton* show = test::namedChild<QToolButton>(
        test::namedChild<StatusBar>(detail, QStringLiteral("statusBar")), QStringLiteral("showSettings"));
    ASSERT_TRUE(show->isVisible());
    show->click();
    settle();
    EXPECT_TRUE(Preferences::shared().showInspector());
    EXPECT_TRUE(test::namedChild<QWidget>(detail, QStringLiteral("inspectorColumn"))->isVisible());
}

// Every switch, the picture and the inspector share the one view state of this detail.
TEST_F(CameraDetailViewTest, ViewStateStartsFalseAndIsShared) {
    EXPECT_FALSE(detail->state()->drawingZone());
    EXPECT_FALSE(detail->state()->editOverlays());
    detail->state()->setEditOverlays(true);
    EXPECT_TRUE(test::namedChild<Switch>(test::namedChild<StatusBar>(detail, QStringLiteral("statusBar")),
                                         QStringLiteral("editOverlays"))
                    ->isChecked());
    EXPECT_FALSE(test::namedChild<PreviewView>(detail, QStringLiteral("preview"))->hint().isEmpty());
}

TEST(WindowBackdropTest, FilledPaintsTheWindowColourAndClearPaintsNothing) {
    for (bool filled : {true, false}) {
        QWidget parent;
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, QColor(10, 200, 30));
        parent.setPalette(palette);
        parent.setAutoFillBackground(false);
        auto* backdrop = new WindowBackdrop(filled, &parent);
        backdrop->resize(40, 40);
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        backdrop->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(image.pixelColor(20, 20) == QColor(10, 200, 30), filled);
        EXPECT_EQ(image.pixelColor(20, 20).alpha() == 0, !filled);
    }
}

TEST(WindowBackdropTest, DoubleClickMaximisesAndRestoresTheActiveWindow) {
    WindowBackdrop::titleBarDoubleClick(); // no active window: nothing happens
    QWidget window;
    auto* backdrop = new WindowBackdrop(true, &window);
    window.resize(300, 200);
    backdrop->resize(300, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }));
    QTest::mouseDClick(backdrop, Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_TRUE(test::waitUntil([&] { return window.isMaximized(); }));
    QTest::mouseDClick(backdrop, Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_TRUE(test::waitUntil([&] { return !window.isMaximized(); }));
}

} // namespace
} // namespace velmora
