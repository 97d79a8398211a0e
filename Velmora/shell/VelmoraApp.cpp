/*
 * Builds the program's long-lived objects in dependency order, registers a factory for each
 * window, and connects menus and shortcuts to them. Quitting goes through the delegate's
 * requestQuit(), whether it starts from a menu, a shortcut, a modal window or the last window
 * closing. Windows are made only when the registry opens them, so their factories read the objects
 * built earlier. Export and import ask for a file through replaceable panels and report failures
 * through one replaceable alert; export finishes before returning, while import ends later in a
 * completion handler.
 */
#include "shell/VelmoraApp.h"

#include "model/CameraModel.h"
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
#include "viewstate/Preferences.h"
#include "widgets/Symbols.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace velmora {

namespace {

std::optional<std::filesystem::path> chooseExportFile(QWidget* parent) {
    const QString proposed = QDir::home().filePath(QString::fromUtf8(VelmoraApp::exportFileName));
    const QString chosen = QFileDialog::getSaveFileName(parent, QStringLiteral("Export All Settings"),
                                                        proposed, QStringLiteral("JSON (*.json)"));
    // A cancelled dialog returns an empty string, which becomes "no file" for the caller.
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
    // The clicked button is compared because exec() gives no standard result for a custom button.
    // Cancel, Escape or closing the notice all end here, before a file dialog appears.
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
    // The exception is thrown again so that the handlers can sort it by type. The JSONError
    // handler stands first because it adds the file's name: for /tmp/a.json the text begins with
    // “a.json”. A std::bad_alloc, which is no runtime_error, reaches the last handler and gives
    // the fallback.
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

// Ctrl+Q and Ctrl+W while a modal window is up (About, an alert, a panel, a sheet): the menu's
// shortcuts belong to the main window, which the modal window shuts off from the keyboard. Ctrl+Q
// quits all the same; Ctrl+W closes the modal window, as it closes any other window.
class ModalKeys : public QObject {
public:
    ModalKeys(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
        // Installed on the application, the filter sees events before the widgets they are meant
        // for, including those of dialogs running their own exec() loop.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        QWidget* modal = QApplication::activeModalWidget();
        // With no modal window the event goes on untouched, and the menu's and windows' own
        // shortcuts handle the keys.
        if (!modal)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The combination includes the modifiers and must match exactly, so Ctrl+Shift+Q is not
        // taken for Ctrl+Q.
        const QKeySequence pressed(key->keyCombination());
        const bool quit = pressed == VelmoraApp::quitKeys();
        const bool close = pressed == VelmoraApp::closeKeys();
        if (!quit && !close)
            return false;
        // The override is claimed so that the key press follows, and acted on once, at the press.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // A dialog is rejected rather than just closed, so a waiting exec() returns as cancelled.
        // In chooseImportFile the clicked button is then not `choose`, and no file is asked for.
        if (quit)
            quit_();
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        // Consumes the press, so the focused widget does not handle it as well.
        return true;
    }

private:
    std::function<void()> quit_;
};

// Blocks until the user dismisses it. Plain text matters because the message can contain file
// names and error details, which could otherwise be read as markup.
void showAlert(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"), message, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

VelmoraApp::VelmoraApp(VelmoraAppOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // Each empty hook gets its default here, so the rest of the class calls these four without
    // testing them. An empty `updateDriver` or `version` and a null `preferences` are resolved
    // where they are used.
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
    // Takes a reference to the model, so the model must be built first and destroyed later; the
    // order of the members in the class takes care of the second.
    remote_ = std::make_unique<RemoteControl>(*model_);
    delegate_->setRemoteControl(remote_.get());
    updates_ = std::make_unique<UpdateModel>(options_.updateDriver, options_.version);
    // Called for its effect: this first call creates the controller. Without it the updater would
    // not start until the user chose the menu item.
    updates_->controller();
    restoreSelection();
    // Owned by this object as its parent, so no pointer is kept.
    new ModalKeys([this] { delegate_->requestQuit(); }, this);

    windows_ = std::make_unique<WindowRegistry>();
    // The factory runs when the window is opened, and again after it has been closed and reopened,
    // so each new main window gets its own content and menus. The empty QSize() is invalid, which
    // makes WindowRegistry::open leave the window at its own size.
    windows_->addScene(QStringLiteral("main"),
                       {QStringLiteral("Velmora"), QSize(), [this]() -> QWidget* {
                            QWidget* content = options_.makeContent(*model_, openWindow());
                            auto* window = new MainWindow(
                                content, [this] { delegate_->setModel(model_.get()); }, &preferences());
                            installMenus(window);
                            return window;
                        }});
    windows_->addScene(QStringLiteral("quick-start"), {QStringLiteral("Quick Start"), QSize(620, 640),
                                                       [this] { return new QuickStartView(openWindow()); }});
    windows_->addScene(QStringLiteral("troubleshooter"),
                       {QStringLiteral("Fix a Problem"), QSize(820, 560),
                        [this] { return new TroubleshooterView(openWindow(), options_.preferences); }});
    windows_->addScene(QStringLiteral("settings"),
                       {QStringLiteral("Settings"), QSize(), [this] {
                            return new SettingsView(*model_, *remote_, openWindow(), options_.preferences);
                        }});

    QApplication::setWindowIcon(applicationIcon());
    // The registry emits this before it shows the window, so shortcuts and position are in place
    // when the window first appears. The main window is left out because its menus carry its
    // shortcuts and the others are placed relative to it.
    connect(windows_.get(), &WindowRegistry::windowCreated, this,
            [this](const QString& identifier, QWidget* window) {
                if (identifier != QLatin1String("main"))
                    prepareSecondaryWindow(window);
            });

    // Closing the last window quits through the orderly stop, not by leaving the event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
        if (AppDelegate::applicationShouldTerminateAfterLastWindowClosed())
            delegate_->requestQuit();
    });
}

VelmoraApp::~VelmoraApp() {
    // Open windows go first, while the model and remote control their contents refer to still
    // exist; the members are destroyed only after this body. windows() returns a separate list, so
    // deleting a window does not disturb the loop.
    for (QWidget* window : windows_->windows())
        delete window;
}

OpenWindow VelmoraApp::openWindow() {
    return windows_->opener();
}

QWidget* VelmoraApp::mainWindow() {
    // Null while the main window is closed or not yet opened; dialogs given that result simply
    // have no parent.
    return windows_->window(QStringLiteral("main"));
}

Preferences& VelmoraApp::preferences() {
    return options_.preferences ? *options_.preferences : Preferences::shared();
}

// The camera shown when the application was left is shown again, while it is still in the list;
// from then on each change of the selection is kept.
void VelmoraApp::restoreSelection() {
    const auto saved = UUID::parse(preferences().selectedCamera().toStdString());
    if (saved) {
        for (const auto& camera : model_->cameras()) {
            if (camera->id() == *saved) {
                model_->setSelection(*saved);
                break;
            }
        }
    }
    // Connected after the restore, so restoring does not write the same value back. If the saved
    // camera is not in the list, the stored identifier stays until the selection next changes.
    // Clearing the selection stores an empty string.
    connect(model_.get(), &AppModel::selectionChanged, this, [this] {
        const auto& selection = model_->selection();
        preferences().setSelectedCamera(selection ? QString::fromStdString(selection->string()) : QString());
    });
}

void VelmoraApp::installMenus(MainWindow* window) {
    QMenuBar* bar = window->menuBar();

    // Linux has no application menu: its items lead the menu bar under the application's name.
    QMenu* app = bar->addMenu(QStringLiteral("&Velmora"));
    connect(app->addAction(QStringLiteral("&About Velmora")), &QAction::triggered, this,
            &VelmoraApp::showAbout);
    connect(app->addAction(QStringLiteral("Check for &Updates…")), &QAction::triggered, this,
            [this] { updates_->checkForUpdates(); });
    connect(app->addAction(QStringLiteral("&Settings…")), &QAction::triggered, this,
            [this] { windows_->open(QStringLiteral("settings")); });
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(quitKeys());
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] { delegate_->requestQuit(); });

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    connect(file->addAction(QStringLiteral("&Export All Settings…")), &QAction::triggered, this,
            &VelmoraApp::exportAllSettings);
    connect(file->addAction(QStringLiteral("&Import All Settings…")), &QAction::triggered, this,
            &VelmoraApp::importAllSettings);

    QMenu* view = bar->addMenu(QStringLiteral("V&iew"));
    // The actions are connected with this object as context, not the window, so the window is held
    // by a pointer that turns null when it is deleted.
    QPointer<MainWindow> target(window);
    connect(view->addAction(QStringLiteral("Toggle &Sidebar")), &QAction::triggered, this, [target] {
        if (!target)
            return;
        // `makeContent` may supply another kind of widget; the action then does nothing.
        if (auto* content = qobject_cast<ContentView*>(target->content()))
            content->toggleSidebar();
    });

    HelpCommands{openWindow()}.install(bar);
}

// The Settings and help windows close with Escape and Ctrl+W, quit with Ctrl+Q and open the help
// with F1 like the main window, and come up over the main window rather than wherever the window
// system puts a new window.
void VelmoraApp::prepareSecondaryWindow(QWidget* window) {
    // Closing this way sends an ordinary close event, so the registry records the window's size as
    // it does for the title bar's button.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), closeKeys()})
        connect(new QShortcut(keys, window), &QShortcut::activated, window, &QWidget::close);
    connect(new QShortcut(quitKeys(), window), &QShortcut::activated, this,
            [this] { delegate_->requestQuit(); });
    connect(new QShortcut(HelpCommands::helpKeys(), window), &QShortcut::activated, this,
            [this] { windows_->open(QStringLiteral("quick-start")); });

    // With no visible main window there is nothing to centre on, and the window system chooses the
    // place.
    const QWidget* over = mainWindow();
    if (!over || !over->isVisible())
        return;
    // The window has not been shown, so its size may still be below what its layout needs. The
    // larger value is taken in each direction: 620×640 with a hint of 700×500 gives 700×640.
    QRect placed(QPoint(), window->size().expandedTo(window->minimumSizeHint()));
    placed.moveCenter(over->frameGeometry().center());
    if (const QScreen* screen = over->screen()) {
        const QRect room = screen->availableGeometry();
        // Right and bottom are limited first, left and top last, so a window larger than the
        // screen keeps its top-left corner visible. On a screen spanning 0 to 999, a window 1200
        // wide at -100 moves to -200 by the right edge, then to 0 by the left.
        placed.moveRight(std::min(placed.right(), room.right()));
        placed.moveBottom(std::min(placed.bottom(), room.bottom()));
        placed.moveLeft(std::max(placed.left(), room.left()));
        placed.moveTop(std::max(placed.top(), room.top()));
    }
    window->move(placed.topLeft());
}

void VelmoraApp::showAbout() {
    // The same override the updater is given, so both go by one version.
    const QString version =
        options_.version.isEmpty() ? QCoreApplication::applicationVersion() : options_.version;
    QMessageBox box(QMessageBox::Information, QStringLiteral("About Velmora"),
                    QStringLiteral("Velmora %1").arg(version), QMessageBox::Ok, mainWindow());
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(applicationIcon().pixmap(64, 64));
    box.setInformativeText(QStringLiteral(
        "Turns a network PTZ camera into an automatic camera operator that follows one person."));
    box.exec();
}

std::filesystem::path VelmoraApp::exportPath(const std::filesystem::path& chosen) {
    std::string extension = chosen.extension().string();
    // The cast keeps bytes above 127, as in UTF-8 names, from reaching tolower as negative values,
    // which is undefined behaviour.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".json")
        return chosen;
    std::filesystem::path path = chosen;
    // Appends to the whole name instead of replacing the ending: "backup.txt" becomes
    // "backup.txt.json" and "backup" becomes "backup.json", while "backup.JSON" has already been
    // returned unchanged.
    path += ".json";
    return path;
}

void VelmoraApp::exportAllSettings() {
    const auto chosen = options_.exportPanel(mainWindow());
    if (!chosen)
        return;
    const std::filesystem::path file = exportPath(*chosen);
    // Failures are caught here because this runs as a menu action's slot, and an exception must
    // not escape into Qt's event loop.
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
    // The import can finish after this object is gone, so the handler holds a guarded pointer and
    // does nothing once it is null.
    QPointer<VelmoraApp> self(this);
    const std::filesystem::path file = *chosen;
    // Returns without waiting for the import. A failure arrives as the handler's exception
    // pointer, which is null on success, so a try block here would not catch it.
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
