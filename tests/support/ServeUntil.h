#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace velmora::test {

// Runs the main thread's event loop as the application does (sleeping until work arrives, not in
// fixed steps) until the condition holds or the time is up; the condition is looked at every
// millisecond, and its value at the end is the answer. The default time is generous: several
// builds may share the machine, and a condition that holds ends the wait at once.
template <typename Predicate>
bool serveUntil(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::minutes(1)) {
    if (predicate())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (predicate() || std::chrono::steady_clock::now() > deadline)
            loop.quit();
    });
    check.start(1);
    loop.exec();
    return predicate();
}

} // namespace velmora::test
