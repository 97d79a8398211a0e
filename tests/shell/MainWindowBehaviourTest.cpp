#include "shell/ShellEnvironment.h"
#include "shell/ShellModel.h"

#include "inspector/InspectorTab.h"
#include "model/CameraModel.h"
#include "shell/MainWindow.h"
#include "shell/VelmoraApp.h"
#include "shell/WindowRegistry.h"
#include "support/FindChild.h"
#include "views/CameraDetailView.h"
#include "views/CameraRow.h"
#include "views/ContentView.h"
#include "viewstate/Preferences.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Every warning Qt prints while a test runs: a menu item that calls a method that is not there, a
// connection that fails, a layout that cannot be made. The offscreen platform's notes on what it
// cannot do (raise a window) are about the platform, not the program.
// A camera's row in the main window's list.
CameraRow* cameraRow(const ContentView* view, int index) {
    auto* list = test::namedChild<QListWidget>(view, QStringLiteral("cameraList"));
    return qobject_cast<CameraRow*>(list->itemWidget(list->item(index)));
}

// The detail on show, or null while the empty state shows.
CameraDetailView* shownDetail(const ContentView* view) {
    return qobject_cast<CameraDetailView*>(
        test::namedChild<QStackedWidget>(view, QStringLiteral("detailStack"))->currentWidget());
}

class QtWarnings {
public:
    QtWarnings() {
        current_ = this;
        previous_ = qInstallMessageHandler(&QtWarnings::handle);
    }
    ~QtWarnings() {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    const QStringList& messages() const { return messages_; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (current_ && type != QtDebugMsg && type != QtInfoMsg &&
            !message.startsWith(QLatin1String("This plugin does not support")))
            current_->messages_ << message;
        if (current_ && current_->previous_)
            current_->previous_(type, context, message);
    }

    static inline QtWarnings* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    QStringList messages_;
};

// The application on a temporary folder with its own preferences file, recording what its panels,
// alerts, updater and quit were asked.
class MainWindowBehaviourTest : public ::testing::Test {
protected:
    explicit MainWindowBehaviourTest(AppConfig config = {}) : folder(config), preferences(preferencesFile) {
        makeApp();
    }
    ~MainWindowBehaviourTest() override { endApp(); }

    void makeApp() {
        VelmoraAppOptions options;
        options.model = folder.options();
        options.terminate = [this] { ++terminations; };
        options.version = QStringLiteral("1.0");
        options.updateDriver = [this](const UpdateCheckResult&, bool user) { updateChecks += user ? 1 : 0; };
        options.preferences = &preferences;
        options.exportPanel = [this](QWidget*) {
            ++exportPanels;
            return std::optional<std::filesystem::path>();
        };
        options.importPanel = [this](QWidget*, const QString&) {
            ++importPanels;
            return std::optional<std::filesystem::path>();
        };
        options.alert = [](QWidget*, const QString&) {};
        app = std::make_unique<VelmoraApp>(std::move(options));
    }
    void endApp() {
        if (!app)
            return;
        test::shutDown(app->model(), app->remoteControl());
        app.reset();
        test::processEvents();
    }
    MainWindow* openMain() {
        auto* window = qobject_cast<MainWindow*>(app->windows().open(QStringLiteral("main")));
        test::processEvents();
        return window;
    }
    ContentView* content(MainWindow* window) { return qobject_cast<ContentView*>(window->content()); }

    inline static const QString preferencesFile = test::scratchFolder() + QStringLiteral("/main-window.ini");
    test::ShellFolder folder;
    Preferences preferences;
    std::unique_ptr<VelmoraApp> app;
    int terminations = 0;
    int updateChecks = 0;
    int exportPanels = 0;
    int importPanels = 0;
};

std::vector<QAction*> menuItems(QMenuBar* bar) {
    std::vector<QAction*> items;
    for (QAction* menu : bar->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (!item->isSeparator())
                items.push_back(item);
        }
    }
    return items;
}

TEST_F(MainWindowBehaviourTest, EveryMenuItemDoesWhatItSaysWithoutAQtWarning) {
    QtWarnings warnings;
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    ContentView* view = content(window);
    ASSERT_NE(view, nullptr);

    // Modal boxes are answered as they come; the About box must show the program's own icon.
    QStringList boxes;
    bool aboutShowsTheIcon = false;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxes << box->windowTitle();
        if (box->windowTitle() == QLatin1String("About Velmora"))
            aboutShowsTheIcon = box->iconPixmap().toImage() == applicationIcon().pixmap(64, 64).toImage();
        box->reject();
    });
    answer.start();

    std::map<QString, std::function<void()>> effects{
        {QStringLiteral("&About Velmora"), [&] { EXPECT_EQ(boxes, QStringList{"About Velmora"}); }},
        {QStringLiteral("Check for &Updates…"),
         [&] { EXPECT_TRUE(test::waitUntil([&] { return updateChecks == 1; })); }},
        {QStringLiteral("&Settings…"),
         [&] {
             QWidget* settings = app->windows().window(QStringLiteral("settings"));
             ASSERT_NE(settings, nullptr);
             EXPECT_TRUE(settings->isVisible());
         }},
        {QStringLiteral("&Export All Settings…"), [&] { EXPECT_EQ(exportPanels, 1); }},
        {QStringLiteral("&Import All Settings…"), [&] { EXPECT_EQ(importPanels, 1); }},
        {QStringLiteral("Toggle &Sidebar"),
         [&] { EXPECT_FALSE(test::namedChild<QWidget>(view, QStringLiteral("sidebar"))->isVisible()); }},
        {QStringLiteral("&Quick Start"),
         [&] {
             QWidget* help = app->windows().window(QStringLiteral("quick-start"));
             ASSERT_NE(help, nullptr);
             EXPECT_TRUE(help->isVisible());
         }},
        {QStringLiteral("&Fix a Problem"),
         [&] {
             QWidget* help = app->windows().window(QStringLiteral("troubleshooter"));
             ASSERT_NE(help, nullptr);
             EXPECT_TRUE(help->isVisible());
         }},
        {QStringLiteral("&Quit"), [&] { EXPECT_TRUE(test::waitUntil([&] { return terminations == 1; })); }},
    };
    ASSERT_TRUE(test::namedChild<QWidget>(view, QStringLiteral("sidebar"))->isVisible());
    QAction* quit = nullptr;
    for (QAction* item : menuItems(window->menuBar())) {
        SCOPED_TRACE(item->text().toStdString());
        const auto effect = effects.find(item->text());
        ASSERT_NE(effect, effects.end()) << "a menu item this test does not know";
        if (item->text() == QLatin1String("&Quit")) {
            quit = item; // last: it ends the application
            continue;
        }
        item->trigger();
        test::processEvents();
        effect->second();
        effects.erase(effect);
    }
    // The sidebar comes back as the item is chosen again.
    for (QAction* item : menuItems(window->menuBar())) {
        if (item->text() == QLatin1String("Toggle &Sidebar"))
            item->trigger();
    }
    test::processEvents();
    EXPECT_TRUE(test::namedChild<QWidget>(view, QStringLiteral("sidebar"))->isVisible());
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    effects.at(QStringLiteral("&Quit"))();
    answer.stop();
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QApplication::windowIcon().pixmap(64, 64).toImage(),
              applicationIcon().pixmap(64, 64).toImage());
}

// A modal window (About, an alert, a sheet) shuts the main window and its menu off from the
// keyboard; Ctrl+Q quits from it all the same, and Ctrl+W closes it as it closes any window.
TEST_F(MainWindowBehaviourTest, CtrlQQuitsAndCtrlWClosesFromAModalWindow) {
    struct Case {
        const char* name;
        // Opens the window: the sheets at once, the boxes in a loop of their own until they close.
        std::function<void(ContentView* view)> open;
    };
    const Case cases[] = {
        {"About", [this](ContentView*) { app->showAbout(); }},
        {"an alert",
         [](ContentView* view) {
             QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"),
                             QStringLiteral("The settings could not be exported."), QMessageBox::Ok,
                             view->window());
             box.exec();
         }},
        {"the Add Camera sheet", [](ContentView* view) { view->showAddCamera(); }},
        {"the rename sheet", [this](ContentView* view) { view->showRename(app->model().cameras().front()); }},
    };
    for (const QKeySequence& keys : {VelmoraApp::quitKeys(), VelmoraApp::closeKeys()}) {
        const bool quitting = keys == VelmoraApp::quitKeys();
        for (const Case& c : cases) {
            SCOPED_TRACE(keys.toString().toStdString() + " in " + c.name);
            endApp();
            terminations = 0;
            makeApp();
            MainWindow* window = openMain();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            // The keys go to the modal window once it is up; after a quit, which the test only
            // counts, the window is closed for the test to go on.
            QPointer<QWidget> modal;
            bool cameUp = false;
            QTimer press;
            press.setInterval(20);
            QObject::connect(&press, &QTimer::timeout, [&] {
                QWidget* active = QApplication::activeModalWidget();
                if (!active)
                    return;
                if (!cameUp) {
                    cameUp = true;
                    modal = active;
                    QTest::keySequence(active, keys);
                } else if (active == modal && terminations > 0) {
                    if (auto* dialog = qobject_cast<QDialog*>(active))
                        dialog->reject();
                }
            });
            press.start();
            c.open(content(window));
            EXPECT_TRUE(test::waitUntil([&] { return cameUp; })) << "no modal window came up";
            if (quitting)
                EXPECT_TRUE(test::waitUntil([&] { return terminations == 1; }));
            // Closed: by Ctrl+W, or by the test after the quit.
            EXPECT_TRUE(test::waitUntil([&] { return !modal || !modal->isVisible(); }));
            test::processEvents();
            EXPECT_EQ(terminations, quitting ? 1 : 0);
            press.stop();
        }
    }
}

TEST_F(MainWindowBehaviourTest, SettingsAndHelpWindowsAnswerTheKeyboardLikeTheMainWindow) {
    QtWarnings warnings;
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* identifier;
        QKeySequence keys;
    };
    const Case closing[] = {
        {"settings", QKeySequence(Qt::Key_Escape)},
        {"settings", QKeySequence(Qt::CTRL | Qt::Key_W)},
        {"quick-start", QKeySequence(Qt::Key_Escape)},
        {"quick-start", QKeySequence(Qt::CTRL | Qt::Key_W)},
        {"troubleshooter", QKeySequence(Qt::Key_Escape)},
        {"troubleshooter", QKeySequence(Qt::CTRL | Qt::Key_W)},
    };
    for (const Case& c : closing) {
        const QString identifier = QString::fromLatin1(c.identifier);
        SCOPED_TRACE(c.identifier + std::string(" ") + c.keys.toString().toStdString());
        QWidget* opened = app->windows().open(identifier);
        ASSERT_TRUE(QTest::qWaitForWindowActive(opened));
        // Over the main window, not at the screen's corner.
        EXPECT_TRUE(window->frameGeometry().contains(opened->frameGeometry().center()));
        QTest::keySequence(opened, c.keys);
        EXPECT_TRUE(test::waitUntil([&] { return app->windows().window(identifier) == nullptr; }));
    }

    // F1 opens the help from any window, and Ctrl+Q quits from it.
    QWidget* settings = app->windows().open(QStringLiteral("settings"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keySequence(settings, QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(
        test::waitUntil([&] { return app->windows().window(QStringLiteral("quick-start")) != nullptr; }));
    QWidget* help = app->windows().window(QStringLiteral("quick-start"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    QTest::keySequence(help, QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(test::waitUntil([&] { return terminations == 1; }));
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join(QLatin1Char('\n')).toStdString();
}

// The most common colour of a widget's area on the window's picture: what its text stands on.
QColor backgroundBehind(const QImage& picture, QRect area) {
    area &= picture.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb most = 0;
    int seen = -1;
    for (const auto& [rgb, count] : counts) {
        if (count > seen) {
            most = rgb;
            seen = count;
        }
    }
    return QColor::fromRgb(most);
}

// A text colour, perhaps translucent, as it lands on an opaque background.
QColor over(const QColor& text, const QColor& background) {
    const double a = text.alphaF();
    return QColor::fromRgbF(float(text.redF() * a + background.redF() * (1 - a)),
                            float(text.greenF() * a + background.greenF() * (1 - a)),
                            float(text.blueF() * a + background.blueF() * (1 - a)));
}

// Every enabled label of a window whose text reads at less than 4.5:1 against the pixels behind it.
QStringList lowContrastTexts(QWidget* window) {
    const QImage picture = window->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    QStringList problems;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || !label->isEnabled() || label->text().isEmpty() ||
            !label->pixmap().isNull() || label->size().isEmpty())
            continue;
        const QRect placed(label->mapTo(window, QPoint(0, 0)), label->size());
        const QRect pixels(QPointF(placed.topLeft()).toPoint() * ratio, placed.size() * ratio);
        if (!window->rect().intersects(placed))
            continue;
        const QColor background = backgroundBehind(picture, pixels);
        QColor text = label->palette().color(QPalette::Active, label->foregroundRole());
        if (auto* elided = qobject_cast<ElidedLabel*>(label); elided && elided->textColor().isValid())
            text = elided->textColor();
        const double contrast = contrastRatio(over(text, background), background);
        if (contrast < 4.5)
            problems << QStringLiteral("\"%1\" reads at %2:1 (%3 on %4)")
                            .arg(label->text())
                            .arg(contrast, 0, 'f', 2)
                            .arg(over(text, background).name(), background.name());
    }
    return problems;
}

class TwoCamerasTest : public MainWindowBehaviourTest {
protected:
    TwoCamerasTest() : MainWindowBehaviourTest(twoCameras()) {}
    static AppConfig twoCameras() {
        AppConfig config;
        config.cameras = {test::networkCamera("One", "127.0.0.2"), test::networkCamera("Two", "127.0.0.3")};
        return config;
    }
};

TEST_F(TwoCamerasTest, EveryTextReadsAtLeastFourAndAHalfToOneAlsoOnTheSelectedRow) {
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    window->resize(window->minimumSize());
    ContentView* view = content(window);
    // Both cameras have given up, so that both rows show the alert colour and the red dot, one of
    // them selected.
    for (std::size_t i = 0; i < 2; ++i)
        test::DrivenCamera{app->model().cameras()[i], folder.transports().at(i)}.refuse(
            "The camera rejected the user name or password.");
    test::processEvents();
    ASSERT_TRUE(cameraRow(view, 0)->camera()->gaveUp());
    ASSERT_TRUE(cameraRow(view, 0)->isSelected());
    ASSERT_FALSE(cameraRow(view, 1)->isSelected());
    for (InspectorTab tab : allInspectorTabs) {
        SCOPED_TRACE(rawValue(tab).toStdString());
        preferences.setInspectorTab(rawValue(tab));
        Preferences::shared().setInspectorTab(rawValue(tab));
        test::processEvents();
        const QStringList problems = lowContrastTexts(window);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
    Preferences::shared().setInspectorTab(rawValue(InspectorTab::motion));
    // The row's own colours on the highlight and off it, by the palette as well.
    for (bool selected : {true, false}) {
        const QColor background = selected ? selectedRowColor() : window->palette().color(QPalette::Window);
        CameraRow* row = cameraRow(view, selected ? 0 : 1);
        EXPECT_GE(contrastRatio(over(row->statusColor(), background), background), 4.5);
        EXPECT_GE(contrastRatio(over(row->textColor(), background), background), 4.5);
    }
    // The red dot, as painted, stands apart from the row by 3:1, on the highlight and off it.
    const QImage shot = window->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    for (int index : {0, 1}) {
        CameraRow* row = cameraRow(view, index);
        ASSERT_EQ(row->dot(), CameraRow::Dot::disconnected);
        auto* dot = test::namedChild<QWidget>(row, QStringLiteral("dot"));
        const QPoint centre = dot->mapTo(window, dot->rect().center());
        const QPoint beside = dot->mapTo(window, QPoint(-4, dot->height() / 2));
        const QColor painted = shot.pixelColor((QPointF(centre) * ratio).toPoint());
        const QColor background = shot.pixelColor((QPointF(beside) * ratio).toPoint());
        EXPECT_GT(painted.red(), painted.green() + 60) << "the dot is red";
        EXPECT_GE(contrastRatio(painted, background), 3.0)
            << (row->isSelected() ? "selected: " : "") << painted.name().toStdString() << " on "
            << background.name().toStdString();
    }
}

TEST_F(TwoCamerasTest, TheWindowComesBackAsItWasLeft) {
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    ContentView* view = content(window);
    // The user moves the window and makes it larger, widens both columns by their handles, hides
    // the sidebar and picks the second camera.
    const QRect placed(QPoint(10, 20), window->minimumSize() + QSize(300, 30));
    window->setGeometry(placed);
    test::processEvents();
    QSplitter* columns = test::namedChild<QSplitter>(view, QStringLiteral("sidebarSplitter"));
    columns->setSizes({300, columns->width() - 300 - columns->handleWidth()});
    Q_EMIT columns->splitterMoved(300, 1);
    app->model().setSelection(app->model().cameras()[1]->id());
    test::processEvents();
    ASSERT_NE(shownDetail(view), nullptr);
    QSplitter* detail = test::namedChild<QSplitter>(shownDetail(view), QStringLiteral("inspectorSplitter"));
    const int inspector = 420;
    detail->setSizes({detail->width() - inspector - detail->handleWidth(), inspector});
    Q_EMIT detail->splitterMoved(detail->width() - inspector, 1);
    test::processEvents();
    view->toggleSidebar();
    ASSERT_TRUE(test::namedChild<QWidget>(view, QStringLiteral("sidebar"))->isHidden());
    const QRect left = window->geometry();
    ASSERT_EQ(Preferences::shared().sidebarWidth(), 300);
    ASSERT_EQ(Preferences::shared().inspectorWidth(), inspector);
    const UUID second = app->model().cameras()[1]->id();
    endApp();

    makeApp();
    window = openMain();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(app->model().selection(), second);
    // The offscreen screen (800 x 600) is smaller than the window's least size, so the window
    // comes back at the screen's top-left corner with room for its frame, at its least size; the
    // whole rule is checked below on screens of every size, and the real program under Xvfb
    // comes back exactly as it was left.
    EXPECT_EQ(window->geometry().top(), MainWindow::frameAllowance.top());
    EXPECT_LT(window->geometry().left(), left.left());
    EXPECT_LT(window->width(), left.width());
    // The sidebar stays hidden until the View menu brings it back.
    view = content(window);
    EXPECT_TRUE(test::namedChild<QWidget>(view, QStringLiteral("sidebar"))->isHidden());
    view->toggleSidebar();
    EXPECT_FALSE(test::namedChild<QWidget>(view, QStringLiteral("sidebar"))->isHidden());
    EXPECT_TRUE(Preferences::shared().showSidebar());
    // The kept widths are there for the next window that has room for them.
    EXPECT_EQ(Preferences::shared().sidebarWidth(), 300);
    EXPECT_EQ(Preferences::shared().inspectorWidth(), inspector);
    // Back to the columns' own widths for the tests that share the preferences.
    Preferences::shared().setSidebarWidth(0);
    Preferences::shared().setInspectorWidth(0);
}

TEST(MainWindowRestoredGeometry, KeepsThePlaceAndSizeButNeverPutsTheFrameOffTheScreenAtHand) {
    const QSize least(1100, 640);
    const QRect screen(0, 0, 1920, 1080);
    const QRect laptop(0, 0, 1366, 768);
    // The frame's room: the title bar above, borders at the other sides.
    const QMargins frame = MainWindow::frameAllowance;
    ASSERT_GE(frame.top(), 20) << "room for a title bar";
    const int frameWidth = frame.left() + frame.right(), frameHeight = frame.top() + frame.bottom();
    struct Case {
        const char* name;
        QRect saved; // the client area as it was left
        QRect available;
        QRect expected;
    };
    const Case cases[] = {
        {"on the screen", QRect(100, 80, 1300, 760), screen, QRect(100, 80, 1300, 760)},
        {"on a screen under a panel", QRect(100, 80, 1300, 760), QRect(0, 32, 1920, 1048),
         QRect(100, 80, 1300, 760)},
        {"past the right edge", QRect(1500, 80, 1300, 760), screen,
         QRect(1920 - frame.right() - 1300, 80, 1300, 760)},
        {"above and left of it", QRect(-400, -300, 1300, 760), screen,
         QRect(frame.left(), frame.top(), 1300, 760)},
        {"just under the top edge, the title bar above it", QRect(100, 10, 1300, 760), screen,
         QRect(100, frame.top(), 1300, 760)},
        {"under a panel, the title bar over it", QRect(100, 40, 1300, 760), QRect(0, 32, 1920, 1048),
         QRect(100, 32 + frame.top(), 1300, 760)},
        {"on a screen that is gone", QRect(2500, 1200, 1300, 760), screen,
         QRect(1920 - frame.right() - 1300, 1080 - frame.bottom() - 760, 1300, 760)},
        {"larger than a laptop screen", QRect(0, 0, 1800, 1000), laptop,
         QRect(frame.left(), frame.top(), 1366 - frameWidth, 768 - frameHeight)},
        // As the first start leaves it on a laptop: as tall as the room, its title bar at the top.
        {"filling a laptop screen's height", QRect(0, 22, 1366 - frameWidth, 768 - frameHeight), laptop,
         QRect(frame.left(), frame.top(), 1366 - frameWidth, 768 - frameHeight)},
        {"left where it came back on a laptop", QRect(frame.left(), frame.top(), 1300, 700), laptop,
         QRect(frame.left(), frame.top(), 1300, 700)},
        {"smaller than its least size", QRect(50, 50, 600, 400), screen, QRect(50, 50, 1100, 640)},
        {"on a screen too small for it", QRect(0, 0, 1300, 760), QRect(0, 0, 800, 600),
         QRect(frame.left(), frame.top(), 1100, 640)},
    };
    for (const Case& c : cases) {
        const QRect placed = MainWindow::restoredGeometry(c.saved, least, c.available);
        EXPECT_EQ(placed, c.expected) << c.name;
        // The title bar is on the screen whenever the window fits it at all.
        EXPECT_GE(placed.top() - frame.top(), c.available.top()) << c.name;
        EXPECT_GE(placed.left() - frame.left(), c.available.left()) << c.name;
    }
}

} // namespace
} // namespace velmora
