#include "views/Waiting.h"

#include "model/QtExecutor.h"

#include <QCoreApplication>
#include <QThread>

#include <asio.hpp>

namespace velmora::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void retire(const std::shared_ptr<CameraModel>& camera) {
    if (!camera)
        return;
    // Shared with the completion: a retirement that outlasts the wait must not write into a gone frame.
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(mainExecutor(), camera->retire(), [done](std::exception_ptr) { *done = true; });
    // Generous: several builds may share the machine.
    waitUntil([&] { return *done; }, std::chrono::seconds(60));
}

} // namespace velmora::test
