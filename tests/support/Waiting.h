#pragma once

#include "async/Runtime.h"
#include "async/Task.h"

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace velmora::test {

// Runs a coroutine (or a callable that makes one) on the shared runtime and waits for its result.
template <typename Body> auto run(Body body) {
    return async::blockOn(async::Runtime::shared().executor(), std::move(body));
}

// Polls a condition that another thread brings about. The deadline is generous because the
// sanitizer stages run many times slower; a passing test never waits for it.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace velmora::test
