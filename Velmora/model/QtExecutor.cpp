/*
 * Posts work to the Qt application object as queued calls, so post() returns before the work runs,
 * and lends Asio the shared runtime's context for its services.
 */
#include "model/QtExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velmora {

asio::execution_context& QtExecutor::query(asio::execution::context_t) const noexcept {
    return async::Runtime::shared().context();
}

void QtExecutor::post(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

async::Executor mainExecutor() {
    return async::Executor(QtExecutor());
}

} // namespace velmora
