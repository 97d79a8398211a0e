#pragma once

#include "async/Runtime.h"

#include <asio.hpp>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace velmora {

// An Asio executor that runs work on the Qt main thread: every function handed to it is posted
// into the application's event loop as a queued call and runs there in posting order. Coroutines
// started on it (co_spawn, async::TaskHandle::spawn) therefore resume on the main thread after
// every co_await, which is how the models await camera sessions without blocking the interface.
//
// It never runs work inline, not even when called from the main thread. Work posted while no
// QCoreApplication exists, or after it is gone, is dropped unrun.
//
// Its execution context, which I/O objects made from it (timers above all) take their services
// from, is the shared runtime's: timers wait there and their completions come back through this
// executor.
class QtExecutor {
public:
    QtExecutor() noexcept = default;

    asio::execution_context& query(asio::execution::context_t) const noexcept;
    QtExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <typename Function> void execute(Function&& function) const {
        // Asio's function objects are move-only; Qt copies the functors it queues.
        auto shared = std::make_shared<std::decay_t<Function>>(std::forward<Function>(function));
        post([shared] { std::move (*shared)(); });
    }

    friend bool operator==(const QtExecutor&, const QtExecutor&) noexcept { return true; }
    friend bool operator!=(const QtExecutor&, const QtExecutor&) noexcept { return false; }

private:
    static void post(std::function<void()> work);
};

// The main thread's executor in the form the core's tasks and streams take.
async::Executor mainExecutor();

} // namespace velmora
