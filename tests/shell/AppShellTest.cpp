/*
 * Runs a whole VelmoraApp on a temporary settings folder and checks from outside what its menus,
 * quit, remote control, export and import do. The fixture replaces the panels, the alerts and the
 * ending of the process with lambdas on its own fields, so a test sets a choice, calls the
 * application and reads back what was recorded. The quit tests call requestQuit() on the delegate,
 * which reports no model until the main window has been opened, and then look at terminatedAfter.
 * A save shows as a changed inode of the settings file, and its content is checked by loading the
 * file again through ConfigStore.
 */
#include "shell/ShellEnvironment.h"
#include "shell/ShellModel.h"
#include "support/FindChild.h"

#include "shell/MainWindow.h"
#include "shell/RemoteControlSettings.h"
#include "shell/SettingsView.h"
#include "shell/VelmoraApp.h"
#include "shell/WindowRegistry.h"
#include "storage/ConfigStore.h"
#include "viewstate/Preferences.h"
#include "widgets/Switch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Compared before and after a step to see whether the file was replaced: a new file renamed over
// the old one has another inode, while a rewrite in place would keep it. A missing file gives
// nullopt, and two such results compare equal.
std::optional<ino_t> inode(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_ino;
}

// The mask leaves the nine permission bits, so a regular file's mode 0100600 becomes 0600. If stat
// fails, the zeroed struct gives 0, which does not match the 0600 the tests ask for.
mode_t permissions(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The application on a temporary folder, with recorded panels, alerts and termination.
class AppShellTest : public ::testing::Test {
protected:
    // The limit is handed on as disconnectLimit, and a derived fixture can shorten it. The folder
    // and the preferences are members built before the body runs, because the options take the
    // folder's model options and a pointer to the preferences.
    explicit AppShellTest(AppConfig config = threeCameras(), std::chrono::milliseconds limit = 10s)
        : folder(config), preferences(test::scratchFolder() + QStringLiteral("/app-shell.ini")) {
        VelmoraAppOptions options;
        options.model = folder.options();
        // Takes the place of ending the process. It copies the shutdown counts at that very
        // moment, so shutdowns that follow cannot change them. The counts are appended, so a
        // second termination would leave six entries for three cameras and fail the comparisons
        // with three.
        options.terminate = [this] {
            terminatedAfter = clock.elapsed();
            for (const auto& transport : folder.transports())
                shutdownsAtEnd.push_back(transport->count("shutdown"));
        };
        options.disconnectLimit = limit;
        options.version = QStringLiteral("1.0");
        options.updateDriver = [](const UpdateCheckResult&, bool) {};
        options.preferences = &preferences;
        // Both panels return the choice field as it stands when they are called, so a test may
        // change it between calls. An empty optional plays the part of a cancelled panel.
        options.exportPanel = [this](QWidget*) { return exportChoice; };
        options.importPanel = [this](QWidget*, const QString& message) {
            importMessages << message;
            return importChoice;
        };
        options.alert = [this](QWidget*, const QString& message) { alerts << message; };
        app = std::make_unique<VelmoraApp>(std::move(options));
        // Time counts from here and not from requestQuit(), so terminatedAfter includes whatever
        // the test does before it quits.
        clock.start();
    }
    // shutDown() takes parts of the application, so it has to come before the reset. The reset is
    // explicit because alerts, importMessages and shutdownsAtEnd are declared after app and would
    // otherwise be destroyed before it, while its lambdas still refer to them.
    ~AppShellTest() override {
        test::shutDown(app->model(), app->remoteControl());
        app.reset();
    }

    // Static because it serves as a default argument of the constructor, before there is an
    // object. The token is the one the remote control test sends and the export test expects to
    // find again.
    static AppConfig threeCameras() {
        AppConfig config;
        config.cameras = {test::networkCamera("One", "127.0.0.2"), test::networkCamera("Two", "127.0.0.3"),
                          test::networkCamera("Three", "127.0.0.4")};
        config.apiToken = "secret";
        return config;
    }
    QWidget* openMain() { return app->windows().open(QStringLiteral("main")); }
    // Zero counts as ended, since elapsed() can be 0 within the first millisecond; only the
    // initial -1 means that terminate has not been called.
    bool terminated() const { return terminatedAfter >= 0; }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& camera : app->model().cameras())
            result.push_back(camera->config().name);
        return result;
    }

    // Declared ahead of app, like the preferences, so that both exist before the application and
    // outlive it.
    test::ShellFolder folder;
    Preferences preferences;
    std::unique_ptr<VelmoraApp> app;
    QElapsedTimer clock;
    qint64 terminatedAfter = -1;
    std::vector<int> shutdownsAtEnd; // each camera's shutdowns when the application was ended
    std::optional<std::filesystem::path> exportChoice;
    std::optional<std::filesystem::path> importChoice;
    QStringList importMessages;
    QStringList alerts;
};

// Separators become "---", so a comparison also checks where they stand and how many there are.
QStringList actionTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

TEST_F(AppShellTest, MainWindowCarriesTheMenus) {
    auto* window = qobject_cast<MainWindow*>(openMain());
    ASSERT_NE(window, nullptr);
    // The content names the selected camera in the title, and nothing else.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("One"));
    EXPECT_GE(window->minimumWidth(), 980);
    EXPECT_GE(window->minimumHeight(), 620);
    std::vector<std::pair<QString, QStringList>> menus;
    for (QAction* action : window->menuBar()->actions())
        menus.emplace_back(action->text(), actionTexts(action->menu()));
    // Vectors of pairs keep the order, so a moved menu or item fails as well as a renamed one. The
    // ampersands are part of the texts: Qt marks the mnemonic letter with them.
    EXPECT_EQ(menus,
              (std::vector<std::pair<QString, QStringList>>{
                  {"&Velmora", {"&About Velmora", "Check for &Updates…", "&Settings…", "---", "&Quit"}},
                  {"&File", {"&Export All Settings…", "&Import All Settings…"}},
                  {"V&iew", {"Toggle &Sidebar"}},
                  {"&Help", {"&Quick Start", "&Fix a Problem"}},
              }));
    // Only Quit and Quick Start may carry a shortcut. A key given to another item must be entered
    // here too.
    for (QAction* menu : window->menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == QLatin1String("&Quit"))
                EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
            else if (item->text() == QLatin1String("&Quick Start"))
                EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F1));
            else
                EXPECT_TRUE(item->shortcut().isEmpty()) << item->text().toStdString();
        }
    }

    // The menus open the other windows, each once.
    QMenu* help = window->menuBar()->actions().back()->menu();
    help->actions()[0]->trigger();
    help->actions()[1]->trigger();
    QWidget* quickStart = app->windows().window(QStringLiteral("quick-start"));
    QWidget* troubleshooter = app->windows().window(QStringLiteral("troubleshooter"));
    ASSERT_NE(quickStart, nullptr);
    ASSERT_NE(troubleshooter, nullptr);
    EXPECT_EQ(quickStart->size(), QSize(620, 640));
    EXPECT_EQ(troubleshooter->size(), QSize(820, 560));
    EXPECT_EQ(troubleshooter->windowTitle(), QStringLiteral("Fix a Problem"));
    // Choosing the item again must lead to the same widget, not to a second window.
    help->actions()[0]->trigger();
    EXPECT_EQ(app->windows().window(QStringLiteral("quick-start")), quickStart);
    // Items are picked by position: in the first menu About is 0, Check for Updates 1 and Settings
    // 2. Reordering that menu breaks this line and the same lookup in the remote control test.
    window->menuBar()->actions().front()->menu()->actions()[2]->trigger();
    EXPECT_NE(qobject_cast<SettingsView*>(app->windows().window(QStringLiteral("settings"))), nullptr);
}

// Without a main window the delegate has no model, so requestQuit() must call terminate before it
// returns, leave stopped() false and not touch the settings file.
TEST_F(AppShellTest, QuitBeforeTheMainWindowAppearedEndsAtOnceWithoutSaving) {
    const auto before = inode(folder.settingsFile());
    EXPECT_EQ(app->delegate().model(), nullptr);
    app->delegate().requestQuit();
    EXPECT_TRUE(terminated());
    EXPECT_FALSE(app->delegate().stopped());
    EXPECT_EQ(inode(folder.settingsFile()), before);
}

// Fixes the order of an orderly quit: the save happens inside requestQuit(), the cameras are
// disconnected while the event loop runs, and terminate comes last.
TEST_F(AppShellTest, QuitSavesOnceThenDisconnectsEveryCameraInTurn) {
    openMain();
    ASSERT_EQ(app->delegate().model(), &app->model());
    for (const auto& transport : folder.transports())
        transport->setShutdownDelay(400ms);
    // A change whose delayed save is still waiting.
    auto camera = app->model().cameras().front();
    CameraConfig changed = camera->config();
    changed.settings.pan.maxSpeed = 3;
    camera->setConfig(changed);
    // Read after the change, so that a save made by setConfig() itself could not pass for the one
    // the quit has to make.
    const auto before = inode(folder.settingsFile());

    app->delegate().requestQuit();
    EXPECT_TRUE(app->delegate().stopped());
    EXPECT_FALSE(terminated());
    // No event loop has run since the request, so the new file proves that the save does not wait
    // for the disconnects, which take 400 ms each.
    const auto saved = inode(folder.settingsFile());
    EXPECT_NE(saved, before);
    EXPECT_EQ(ConfigStore(folder.settingsFile()).load().cameras.front().settings.pan.maxSpeed, 3);

    ASSERT_TRUE(test::waitUntil([&] { return terminated(); }, 60s));
    // One after the other: three disconnects of 0.4 s each take 1.2 s at least.
    EXPECT_GE(terminatedAfter, 1200);
    ASSERT_EQ(folder.transports().size(), 3u);
    EXPECT_EQ(shutdownsAtEnd, (std::vector<int>{1, 1, 1}));
    // The cancelled delayed save does not write the file again.
    test::waitUntil([] { return false; }, 1s);
    // The condition of the wait above never holds; it only lets events run for a second, in which
    // a delayed save still waiting could fire.
    EXPECT_EQ(inode(folder.settingsFile()), saved);
}

// One camera slowed to 2 s keeps the first quit unfinished. No events are processed between the
// two requests, so the termination has to come from within the second call.
TEST_F(AppShellTest, ASecondQuitWhileStoppingEndsAtOnce) {
    openMain();
    folder.transports().front()->setShutdownDelay(2s);
    app->delegate().requestQuit();
    EXPECT_FALSE(terminated());
    app->delegate().requestQuit();
    EXPECT_TRUE(terminated());
}

// The same three cameras with the limit cut from 10 s to 1 s, so that a slow disconnect outlasts
// it in a short test.
class StuckCameraTest : public AppShellTest {
protected:
    StuckCameraTest() : AppShellTest(threeCameras(), 1s) {}
};

// The second camera needs 4 s against a limit of 1 s. When the limit runs out the application ends
// instead of going on to the third camera, hence the counts 1, 1, 0: finished, begun, not asked.
// The settings are saved all the same.
TEST_F(StuckCameraTest, ACameraThatNeverFinishesDisconnectingDoesNotKeepTheApplicationOpen) {
    openMain();
    folder.transports()[1]->setShutdownDelay(4s);
    app->delegate().requestQuit();
    ASSERT_TRUE(test::waitUntil([&] { return terminated(); }, 30s));
    EXPECT_GE(terminatedAfter, 1000);
    // Ended by the limit while the second camera was still disconnecting.
    EXPECT_EQ(shutdownsAtEnd, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(ConfigStore(folder.settingsFile()).load().cameras.size(), 3u);
}

TEST_F(AppShellTest, ClosingTheLastWindowQuitsThroughTheOrderlyStop) {
    QWidget* window = openMain();
    // Posted with a zero delay so that the window closes inside exec(), with the event loop
    // already running.
    QTimer::singleShot(0, window, [window] { window->close(); });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    // If the quit hangs, the loop ends after 60 s with code 1 and the check on exec() fails
    // instead of the test waiting forever.
    safety.start(60'000);
    // Leave the event loop once the orderly stop has ended the application.
    bool stopped = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (terminated()) {
            stopped = app->delegate().stopped();
            QCoreApplication::exit(0);
        }
    });
    poll.start(20);
    // Code 0 alone is not enough, because Qt can also quit with 0 by itself once the last window
    // closes. The flag set by the poll tells the two apart.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(stopped);
    for (const auto& transport : folder.transports())
        EXPECT_EQ(transport->count("shutdown"), 1);
}

TEST_F(AppShellTest, RemoteControlSwitchedOnInSettingsAnswersOnLoopbackUntilQuit) {
    auto* window = qobject_cast<MainWindow*>(openMain());
    ASSERT_NE(window, nullptr);
    int port = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe closes at the end of its block, which
        // frees the port for the application.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    window->menuBar()->actions().front()->menu()->actions()[2]->trigger(); // Settings…
    auto* settings = qobject_cast<SettingsView*>(app->windows().window(QStringLiteral("settings")));
    ASSERT_NE(settings, nullptr);
    settings->setTab(SettingsTab::remoteControl);
    RemoteControlSettings* remote =
        test::namedChild<RemoteControlSettings>(settings, QStringLiteral("remoteControl"));
    // The port is applied before the switch is clicked, so the server starts on the probed port
    // and not on the configured one.
    remote->setPortText(QString::number(port));
    remote->applyPort();
    test::namedChild<Switch>(remote, QStringLiteral("remoteEnabled"))->click();
    const QString listening = QStringLiteral("Listening on port %1").arg(port);
    ASSERT_TRUE(test::waitUntil([&] { return remote->statusText() == listening; }))
        << remote->statusText().toStdString();

    QNetworkAccessManager network;
    // Keeps a proxy set for the system or the application from taking the requests to 127.0.0.1.
    network.setProxy(QNetworkProxy::NoProxy);
    // An empty token sends no Authorization header at all. Without an HTTP answer the status
    // attribute is missing and reads as 0.
    auto get = [&](const QByteArray& token) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/status").arg(port)));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply* reply = network.get(request);
        EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
        const auto answer = std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                           QString::fromUtf8(reply->readAll()));
        reply->deleteLater();
        return answer;
    };
    const auto refused = get({});
    EXPECT_EQ(refused.first, 401);
    EXPECT_TRUE(refused.second.contains(QStringLiteral("Missing or wrong token.")))
        << refused.second.toStdString();
    const auto answered = get("secret");
    // A failed connection, with status 0, would pass this check, so the body has to contain "ok"
    // as well.
    EXPECT_NE(answered.first, 401);
    EXPECT_TRUE(answered.second.contains(QStringLiteral("\"ok\""))) << answered.second.toStdString();

    app->delegate().requestQuit();
    ASSERT_TRUE(test::waitUntil([&] { return terminated(); }, 60s));
    const AppConfig saved = ConfigStore(folder.settingsFile()).load();
    EXPECT_TRUE(saved.apiEnabled);
    EXPECT_EQ(saved.apiPort, port);
    EXPECT_EQ(permissions(folder.settingsFile()), 0600u);
    // The server was stopped first: nothing answers any more.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(late.waitForConnected(2000));
}

TEST_F(AppShellTest, ExportsEverySettingWithoutPasswordsOwnerOnly) {
    openMain();
    const std::filesystem::path target = folder.folder() / "exported";
    // A cancelled panel must leave no file behind.
    exportChoice = std::nullopt;
    app->exportAllSettings();
    EXPECT_FALSE(std::filesystem::exists(folder.folder() / "exported.json"));

    exportChoice = target;
    app->exportAllSettings();
    const std::filesystem::path written = folder.folder() / "exported.json";
    ASSERT_TRUE(std::filesystem::exists(written));
    // The export contains the API token, so the group and others get no access.
    EXPECT_EQ(permissions(written), 0600u);
    const AppConfig exported = ConfigStore(written).load();
    EXPECT_EQ(exported.cameras.size(), 3u);
    EXPECT_EQ(exported.apiToken, "secret");
    EXPECT_EQ(exported.apiPort, 8765);
    for (const auto& camera : exported.cameras)
        EXPECT_TRUE(!camera.password || camera.password->empty());
    EXPECT_TRUE(alerts.isEmpty());

    // The extension is compared without regard to case, so .JSON stays. Another extension is kept
    // and .json is added after it: b.txt becomes b.txt.json.
    EXPECT_EQ(VelmoraApp::exportPath("/a/b.JSON"), std::filesystem::path("/a/b.JSON"));
    EXPECT_EQ(VelmoraApp::exportPath("/a/b.txt"), std::filesystem::path("/a/b.txt.json"));

    // A place that cannot be written: the error is shown, nothing else changes.
    std::ofstream(folder.folder() / "plain-file") << "x";
    // The parent of this path is a regular file, so opening it fails whatever rights the user
    // running the test has.
    exportChoice = folder.folder() / "plain-file" / "inside.json";
    app->exportAllSettings();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_FALSE(alerts.front().isEmpty());
}

TEST_F(AppShellTest, ImportReplacesTheCamerasOrShowsWhyNot) {
    openMain();
    AppConfig other;
    other.cameras = {test::networkCamera("Stage left", "127.0.0.5")};
    const std::filesystem::path good = folder.folder() / "other.json";
    ConfigStore(good).save(other);
    const std::filesystem::path bad = folder.folder() / "bad.json";
    // The n in column 3 could still begin null, but the o in column 4 cannot, which is the
    // position the alert has to name.
    std::ofstream(bad) << "{ not json";
    const std::filesystem::path incomplete = folder.folder() / "incomplete.json";
    // Valid JSON with a key missing, so it gets past the parser and fails on the content.
    std::ofstream(incomplete) << R"({"cameras": []})";

    importChoice = std::nullopt;
    app->importAllSettings();
    EXPECT_EQ(importMessages, QStringList{QString::fromUtf8(VelmoraApp::importMessage)});

    // The alert says in plain words why the file is no settings file, never in the JSON library's.
    const std::pair<std::filesystem::path, QString> failing[] = {
        {bad, QStringLiteral("\u201C"
                             "bad.json\u201D is not a Velmora settings file: it is not JSON (the text "
                             "goes wrong at line 1, column 4).")},
        {incomplete, QStringLiteral("\u201Cincomplete.json\u201D is not a Velmora settings file: "
                                    "\u201C"
                                    "apiEnabled\u201D is missing.")},
    };
    for (const auto& [path, why] : failing) {
        SCOPED_TRACE(path.string());
        alerts.clear();
        importChoice = path;
        // Starts as "pending" so that the wait ends with whatever text the signal carries, even an
        // empty one.
        QString finished = QStringLiteral("pending");
        auto connection = QObject::connect(app.get(), &VelmoraApp::importFinished,
                                           [&](const QString& error) { finished = error; });
        app->importAllSettings();
        ASSERT_TRUE(test::waitUntil([&] { return finished != QLatin1String("pending"); }));
        // The lambda refers to a variable of this round, so the connection must not outlive it.
        QObject::disconnect(connection);
        // Joining all alerts makes a second one show up as an extra line, so exactly one is
        // allowed.
        EXPECT_EQ(alerts.join(QLatin1Char('\n')).toStdString(), why.toStdString());
        EXPECT_EQ(names(), (std::vector<std::string>{"One", "Two", "Three"}));
    }

    alerts.clear();
    importChoice = good;
    bool finished = false;
    QObject::connect(app.get(), &VelmoraApp::importFinished, [&](const QString&) { finished = true; });
    app->importAllSettings();
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(names(), std::vector<std::string>{"Stage left"});
}

} // namespace
} // namespace velmora
