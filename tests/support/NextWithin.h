#pragma once

#include "async/Stream.h"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <optional>
#include <utility>

namespace velmora::test {

// Generous: the machine may be busy with several builds at once, and a passing test never waits
// for it.
constexpr std::chrono::seconds readLimit{20};

// The stream's next value; nullopt at its end, or when nothing came within `limit` (then `late`,
// if given, turns true).
template <typename T>
asio::awaitable<std::optional<T>> nextWithin(async::Stream<T>& stream, bool* late = nullptr,
                                             std::chrono::steady_clock::duration limit = readLimit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto read = stream.next();
    auto expire = timer.async_wait(asio::use_awaitable);
    auto either = std::move(read) || std::move(expire);
    auto result = co_await std::move(either);
    if (result.index() == 1) {
        if (late)
            *late = true;
        co_return std::nullopt;
    }
    co_return std::get<0>(std::move(result));
}

} // namespace velmora::test
