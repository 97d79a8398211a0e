#include "async/Runtime.h"

#include <algorithm>

namespace velmora::async {

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(context_)) {
    if (threads == 0)
        threads = std::max(2u, std::thread::hardware_concurrency());
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() {
    shutdown();
}

void Runtime::shutdown() {
    work_.reset();
    context_.stop();
    for (auto& t : threads_)
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach();
    threads_.clear();
}

Runtime& Runtime::shared() {
    // Never destroyed, only stopped at exit: threads outside this runtime (the detection workers)
    // may still post to its context while the process ends, whichever shared pool stops first.
    static Runtime* const runtime = new Runtime;
    static const struct StopAtExit {
        ~StopAtExit() { runtime->shutdown(); }
    } stopAtExit;
    return *runtime;
}

} // namespace velmora::async
