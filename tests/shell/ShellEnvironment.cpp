#include "shell/ShellEnvironment.h"

#include "views/QtEnvironment.h"

#include <QDeadlineTimer>
#include <QTest>

namespace velmora::test {

namespace {

// The shell's code finds its files under HOME and XDG_CONFIG_HOME, and talks to loopback servers.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new QtEnvironment({.program = "velmora_shell_tests", .homeInFolder = true, .noProxy = true}));

} // namespace

QString scratchFolder() {
    return settingsFolder();
}

void processEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace velmora::test
