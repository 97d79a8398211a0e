/*
 * Starts the update controller on first use and turns the outcome of a check into a message box.
 * The constructor settles the driver and version, controller() hands both on, and showResult
 * serves as the driver when the caller gives none. The box is shown without waiting for an answer.
 */
#include "shell/UpdateModel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace velmora {

UpdateModel::UpdateModel(UpdateController::UserDriver userDriver, QString currentVersion, QObject* parent)
    : QObject(parent), userDriver_(std::move(userDriver)), currentVersion_(std::move(currentVersion)) {
    // Filled in here, before controller() passes it on, so the controller never starts with an
    // empty driver.
    if (!userDriver_)
        userDriver_ = [](const UpdateCheckResult& result, bool userInitiated) {
            showResult(result, userInitiated);
        };
}

UpdateModel::~UpdateModel() = default;

UpdateController& UpdateModel::controller() {
    if (!controller_)
        controller_ = new UpdateController(true, userDriver_, currentVersion_, this);
    return *controller_;
}

void UpdateModel::showResult(const UpdateCheckResult& result, bool userInitiated, QWidget* parent) {
    using Outcome = UpdateCheckResult::Outcome;
    // A check nobody asked for stays silent on failure or when nothing is newer; a requested one
    // always gets an answer.
    if (!userInitiated && result.outcome != Outcome::updateAvailable)
        return;
    // Over the window the check was asked from, not wherever the window system puts a new window.
    auto* box = new QMessageBox(parent ? parent : QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Software Update"));
    // The feed is outside input: never let it format the text.
    box->setTextFormat(Qt::PlainText);
    box->setText(result.message);
    box->setIcon(result.outcome == Outcome::failed ? QMessageBox::Warning : QMessageBox::Information);
    if (result.outcome == Outcome::updateAvailable && !result.release.link.isEmpty()) {
        box->setInformativeText(result.release.link.toString(QUrl::FullyEncoded));
        QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        // Copied because the click comes after this function has returned, when `result` may be
        // gone.
        const QUrl link = result.release.link;
        QObject::connect(open, &QPushButton::clicked, box, [link] { QDesktopServices::openUrl(link); });
    } else {
        box->addButton(QMessageBox::Ok);
    }
    box->show();
}

} // namespace velmora
