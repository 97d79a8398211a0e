#include "shell/VelmoraApp.h"

#include "model/QtExecutor.h"
#include "shell/HelpCommands.h"
#include "shell/MainWindow.h"
#include "shell/QuickStartView.h"
#include "shell/SettingsView.h"
#include "shell/TroubleshooterView.h"
#include "shell/UpdateModel.h"
#include "shell/WindowRegistry.h"
#include "storage/Json.h"
#include "views/ContentView.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

namespace velmora {

namespace {

std::optional<std::filesystem::path> chooseExportFile(QWidget* parent) {
    const QString proposed = QDir::home().filePath(QString::fromUtf8(VelmoraApp::exportFileName));
    const QString chosen = QFileDialog::getSaveFileName(parent, QStringLiteral("Export All Settings"),
                                                        proposed, QStringLiteral("JSON (*.json)"));
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

std::optional<std::filesystem::path> chooseImportFile(QWidget* parent, const QString& message) {
    QMessageBox notice(QMessageBox::Information, QStringLiteral("Import All Settings"), message,
                       QMessageBox::Cancel, parent);
    notice.setTextFormat(Qt::PlainText);
    QPushButton* choose = notice.addButton(QStringLiteral("Choose File…"), QMessageBox::AcceptRole);
    notice.setDefaultButton(choose);
    notice.exec();
    if (notice.clickedButton() != choose)
        return std::nullopt;
    const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Import All Settings"),
                                                        QDir::homePath(), QStringLiteral("JSON (*.json)"));
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

// The words an alert shows for a failure. Our own errors, and the system's through
// std::system_error, are written for the user; any other exception (a library's internals) shows
// the fallback rather than its text.
QString userMessage(std::exception_ptr failure, const std::filesystem::path& file, const QString& fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const JSONError& error) {
        return QStringLiteral("\u201C") + QString::fromStdString(file.filename().string()) +
               QStringLiteral("\u201D is not a Velmora settings file: ") + QString::fromUtf8(error.what()) +
               QStringLiteral(".");
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return fallback;
    }
}

void showAlert(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"), message, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

VelmoraApp::VelmoraApp(VelmoraAppOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    if (!options_.exportPanel)
        options_.exportPanel = chooseExportFile;
    if (!options_.importPanel)
        options_.importPanel = chooseImportFile;
    if (!options_.alert)
        options_.alert = showAlert;
    if (!options_.makeContent) {
        options_.makeContent = [](AppModel& model, OpenWindow openWindow) -> QWidget* {
            return new ContentView(model, std::move(openWindow));
        };
    }

    // The delegate first, then the model (which loads the settings and connects the cameras) and the
    // remote control, before any window exists, then the updater, started at once.
    delegate_ = std::make_unique<AppDelegate>(options_.terminate, options_.disconnectLimit);
    model_ = std::make_unique<AppModel>(options_.model);
    remote_ = std::make_unique<RemoteControl>(*model_);
    delegate_->setRemoteControl(remote_.get());
    updates_ = std::make_unique<UpdateModel>(options_.updateDriver, options_.version);
    updates_->controller();

    windows_ = std::make_unique<WindowRegistry>();
    windows_->addScene(QStringLiteral("main"),
                       {QStringLiteral("Velmora"), QSize(), [this]() -> QWidget* {
                            QWidget* content = options_.makeContent(*model_, openWindow());
                            auto* window =
                                new MainWindow(content, [this] { delegate_->setModel(model_.get()); });
                            installMenus(window);
                            return window;
                        }});
    windows_->addScene(QStringLiteral("quick-start"), {QStringLiteral("Quick Start"), QSize(620, 640),
                                                       [this] { return new QuickStartView(openWindow()); }});
    windows_->addScene(QStringLiteral("troubleshooter"),
                       {QStringLiteral("Fix a Problem"), QSize(820, 560),
                        [this] { return new TroubleshooterView(openWindow(), options_.preferences); }});
    windows_->addScene(QStringLiteral("settings"),
                       {QStringLiteral("Settings"), QSize(),
                        [this] { return new SettingsView(*model_, *remote_, openWindow(), options_.preferences); }});

    // Closing the last window quits through the orderly stop, not by leaving the event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
        if (AppDelegate::applicationShouldTerminateAfterLastWindowClosed())
            delegate_->requestQuit();
    });
}

VelmoraApp::~VelmoraApp() {
    for (QWidget* window : windows_->windows())
        delete window;
}

OpenWindow VelmoraApp::openWindow() {
    return windows_->opener();
}

QWidget* VelmoraApp::mainWindow() {
    return windows_->window(QStringLiteral("main"));
}

void VelmoraApp::installMenus(QMainWindow* window) {
    QMenuBar* bar = window->menuBar();

    // Linux has no application menu: its items lead the menu bar under the application's name.
    QMenu* app = bar->addMenu(QStringLiteral("Velmora"));
    connect(app->addAction(QStringLiteral("About Velmora")), &QAction::triggered, this,
            &VelmoraApp::showAbout);
    connect(app->addAction(QStringLiteral("Check for Updates…")), &QAction::triggered, this,
            [this] { updates_->checkForUpdates(); });
    connect(app->addAction(QStringLiteral("Settings…")), &QAction::triggered, this,
            [this] { windows_->open(QStringLiteral("settings")); });
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] { delegate_->requestQuit(); });

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    connect(file->addAction(QStringLiteral("Export All Settings…")), &QAction::triggered, this,
            &VelmoraApp::exportAllSettings);
    connect(file->addAction(QStringLiteral("Import All Settings…")), &QAction::triggered, this,
            &VelmoraApp::importAllSettings);

    QMenu* view = bar->addMenu(QStringLiteral("View"));
    QPointer<QMainWindow> target(window);
    connect(view->addAction(QStringLiteral("Toggle Sidebar")), &QAction::triggered, this, [target] {
        if (target && target->centralWidget())
            QMetaObject::invokeMethod(target->centralWidget(), "toggleSidebar");
    });

    HelpCommands{openWindow()}.install(bar);
}

void VelmoraApp::showAbout() {
    const QString version =
        options_.version.isEmpty() ? QCoreApplication::applicationVersion() : options_.version;
    QMessageBox box(QMessageBox::Information, QStringLiteral("About Velmora"),
                    QStringLiteral("Velmora %1").arg(version), QMessageBox::Ok, mainWindow());
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QStringLiteral(
        "Turns a network PTZ camera into an automatic camera operator that follows one person."));
    box.exec();
}

std::filesystem::path VelmoraApp::exportPath(const std::filesystem::path& chosen) {
    std::string extension = chosen.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".json")
        return chosen;
    std::filesystem::path path = chosen;
    path += ".json";
    return path;
}

void VelmoraApp::exportAllSettings() {
    const auto chosen = options_.exportPanel(mainWindow());
    if (!chosen)
        return;
    const std::filesystem::path file = exportPath(*chosen);
    try {
        model_->exportSettings(file);
    } catch (...) {
        options_.alert(mainWindow(), userMessage(std::current_exception(), file,
                                                 QStringLiteral("The settings could not be exported.")));
    }
}

void VelmoraApp::importAllSettings() {
    const auto chosen = options_.importPanel(mainWindow(), QString::fromUtf8(importMessage));
    if (!chosen)
        return;
    QPointer<VelmoraApp> self(this);
    const std::filesystem::path file = *chosen;
    asio::co_spawn(mainExecutor(), model_->importSettings(file), [self, file](std::exception_ptr failure) {
        if (!self)
            return;
        QString message;
        if (failure) {
            message = userMessage(failure, file, QStringLiteral("The settings could not be imported."));
            self->options_.alert(self->mainWindow(), message);
        }
        Q_EMIT self->importFinished(message);
    });
}

} // namespace velmora
