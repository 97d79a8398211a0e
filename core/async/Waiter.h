#pragma once

#include <asio.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

namespace velmora::async {

// One suspended coroutine waiting for a wake-up from any thread. The owner keeps a Waiter under
// its own mutex; wake() may be called from any thread and resumes the coroutine on its own
// executor. A cancellation of the waiting coroutine resumes it with operation_aborted.
class Waiter {
public:
    Waiter() = default;
    Waiter(Waiter&&) = default;
    Waiter& operator=(Waiter&&) = default;

    explicit operator bool() const { return static_cast<bool>(resume_); }

    // Resumes the waiter (at most once). Call without holding a lock the resumed code might take.
    void wake(std::error_code ec = {}) {
        if (auto resume = std::exchange(resume_, nullptr))
            resume(ec);
    }

    // Awaits a wake-up; throws std::system_error(operation_aborted) when the waiting coroutine is
    // cancelled. `registerWaiter` receives the Waiter to store under the owner's lock (or, when
    // the awaited condition already holds, to wake at once). `onCancel` runs on the waiting
    // coroutine's executor when that coroutine is cancelled; it should take the stored Waiter
    // back and wake it with operation_aborted.
    // Not a coroutine itself, and callers should pass named values: g++ 12 mishandles
    // temporaries with destructors inside co_await expressions.
    template <typename Register>
    static asio::awaitable<void> wait(Register registerWaiter, std::function<void()> onCancel) {
        auto initiation = [registerWaiter = std::move(registerWaiter),
                           onCancel = std::move(onCancel)](auto handler) mutable {
            using Handler = decltype(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto executor = asio::get_associated_executor(handler);
            auto shared = std::make_shared<Handler>(std::move(handler));
            Waiter waiter;
            waiter.resume_ = [shared, executor, slot](std::error_code ec) mutable {
                asio::post(executor, [shared, slot, ec]() mutable {
                    if (slot.is_connected())
                        slot.clear();
                    std::move (*shared)(ec);
                });
            };
            if (slot.is_connected() && onCancel) {
                slot.assign([onCancel](asio::cancellation_type type) {
                    if (type != asio::cancellation_type::none)
                        onCancel();
                });
            }
            registerWaiter(std::move(waiter));
        };
        return asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
            std::move(initiation), asio::use_awaitable);
    }

private:
    std::function<void(std::error_code)> resume_;
};

} // namespace velmora::async
