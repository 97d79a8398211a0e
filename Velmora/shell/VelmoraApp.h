#pragma once

#include "model/AppModel.h"
#include "remote/RemoteControl.h"
#include "shell/AppDelegate.h"
#include "shell/UpdateController.h"
#include "widgets/OpenWindow.h"

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class QWidget;

namespace velmora {

class MainWindow;
class Preferences;
class UpdateModel;
class WindowRegistry;

// What the application is built with. The defaults are the real ones; tests put their own folders,
// panels and alerts in.
struct VelmoraAppOptions {
    AppModelOptions model;
    std::function<void()> terminate; // empty: leave the event loop
    std::chrono::milliseconds disconnectLimit = AppDelegate::defaultDisconnectLimit;
    QString version;                           // empty: the application's version
    UpdateController::UserDriver updateDriver; // empty: message boxes
    Preferences* preferences = nullptr;        // null: the shared preferences
    // The save panel of the export (none: cancelled) and the open panel of the import, which shows
    // the import's message before the file is chosen.
    std::function<std::optional<std::filesystem::path>(QWidget* parent)> exportPanel;
    std::function<std::optional<std::filesystem::path>(QWidget* parent, const QString& message)> importPanel;
    std::function<void(QWidget* parent, const QString& message)> alert;
    // The main window's content; empty: the placeholder content.
    std::function<QWidget*(AppModel& model, OpenWindow openWindow)> makeContent;
};

// The application: its delegate, its model, its remote control and its updater, created in that
// order, the four
// windows by identifier ("main", "quick-start", "troubleshooter", "settings") and the menus of the
// main window. Everything here runs on the main thread.
class VelmoraApp : public QObject {
    Q_OBJECT
public:
    static constexpr const char* exportFileName = "Velmora Settings.json";
    static constexpr const char* importMessage = "Importing replaces every camera and setting in the app. "
                                                 "Camera passwords are not in exported files and "
                                                 "must be entered again afterwards.";

    explicit VelmoraApp(VelmoraAppOptions options = {}, QObject* parent = nullptr);
    ~VelmoraApp() override;

    AppDelegate& delegate() { return *delegate_; }
    AppModel& model() { return *model_; }
    RemoteControl& remoteControl() { return *remote_; }
    UpdateModel& updates() { return *updates_; }
    WindowRegistry& windows() { return *windows_; }
    OpenWindow openWindow();

    // The menu actions.
    void exportAllSettings();
    void importAllSettings();
    void showAbout();

    // Ctrl+Q quits and Ctrl+W closes a window, named here rather than taken from the desktop's key
    // scheme, which some platforms leave empty.
    static QKeySequence quitKeys() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }
    static QKeySequence closeKeys() { return QKeySequence(Qt::CTRL | Qt::Key_W); }

    // A path chosen for the export, with ".json" added when it has another ending or none.
    static std::filesystem::path exportPath(const std::filesystem::path& chosen);

Q_SIGNALS:
    // An import started from the menu has ended (`error` empty on success).
    void importFinished(const QString& error);

private:
    void installMenus(MainWindow* window);
    void prepareSecondaryWindow(QWidget* window);
    QWidget* mainWindow();
    Preferences& preferences();
    void restoreSelection();

    VelmoraAppOptions options_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<RemoteControl> remote_; // goes before the model it observes
    std::unique_ptr<UpdateModel> updates_;
    std::unique_ptr<WindowRegistry> windows_;
};

} // namespace velmora
