#include "shell/AppDelegate.h"

#include "model/AppModel.h"
#include "model/QtExecutor.h"
#include "remote/RemoteControl.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>
#include <vector>

namespace velmora {

namespace {

// Disconnects the cameras one after the other, in list order, each only after the previous one has
// finished; the list is read once, when the stop begins.
asio::awaitable<void> disconnectInOrder(std::vector<std::shared_ptr<CameraModel>> cameras) {
    for (const auto& camera : cameras)
        co_await camera->retire();
}

} // namespace

AppDelegate::AppDelegate(std::function<void()> terminate, std::chrono::milliseconds disconnectLimit,
                         QObject* parent)
    : QObject(parent), terminate_(std::move(terminate)), disconnectLimit_(disconnectLimit) {
    if (!terminate_)
        terminate_ = [] { QCoreApplication::exit(0); };
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (!model_ || stopped_)
        return TerminateReply::now;
    stopped_ = true;
    AppModel& model = *model_;
    if (HTTPServer* server = remote_ ? remote_->server() : nullptr)
        server->stop(); // no new remote request while the cameras go
    model.cancelSave();
    model.save();
    Q_EMIT saved();

    QTimer::singleShot(disconnectLimit_, this, &AppDelegate::finish);
    QPointer<AppDelegate> self(this);
    asio::co_spawn(mainExecutor(), disconnectInOrder(model.cameras()), [self](std::exception_ptr) {
        if (self)
            self->finish();
    });
    return TerminateReply::later;
}

void AppDelegate::requestQuit() {
    if (applicationShouldTerminate() == TerminateReply::now)
        finish();
}

void AppDelegate::finish() {
    if (finished_)
        return;
    finished_ = true;
    terminate_();
}

} // namespace velmora
