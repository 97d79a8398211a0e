#pragma once

#include "shell/UpdateController.h"

#include <QObject>

class QWidget;

namespace velmora {

// The application's one updater, made at launch. Reading `controller()` the first time creates the
// controller with its updater started, so the launch check runs without waiting for the menu.
class UpdateModel : public QObject {
    Q_OBJECT
public:
    // `userDriver` empty: results are shown in message boxes (the launch check speaks up only when a
    // newer version exists). `currentVersion` empty: the application's version.
    explicit UpdateModel(UpdateController::UserDriver userDriver = {}, QString currentVersion = QString(),
                         QObject* parent = nullptr);
    ~UpdateModel() override;

    UpdateController& controller();

    // What "Check for Updates…" does.
    void checkForUpdates() { controller().checkForUpdates(); }

    // The default user driver: a message box, with a button that opens the release's page.
    static void showResult(const UpdateCheckResult& result, bool userInitiated, QWidget* parent = nullptr);

private:
    UpdateController::UserDriver userDriver_;
    QString currentVersion_;
    UpdateController* controller_ = nullptr;
};

} // namespace velmora
