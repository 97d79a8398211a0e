#pragma once

#include "model/QtExecutor.h"

#include <asio.hpp>

namespace velmora {

// Starts a task on the main thread and returns at once, as the views' actions that wait on a
// camera do. Hand it the awaitable of a function with its arguments bound by value, never a lambda
// coroutine with captures (they would dangle once the lambda is gone).
inline void startMainTask(asio::awaitable<void> task) {
    asio::co_spawn(mainExecutor(), std::move(task), asio::detached);
}

} // namespace velmora
