#pragma once

#include <asio.hpp>

#include <thread>
#include <vector>

namespace velmora::async {

using Executor = asio::any_io_executor;
using Strand = asio::strand<Executor>;

// A pool of threads running one io_context. Actors (sessions, cameras, servers) each take a
// strand of it, so their state is touched by one thread at a time while different actors run in
// parallel. Destroying the runtime stops the context and joins its threads.
class Runtime {
public:
    explicit Runtime(unsigned threads = 0); // 0: one per core, at least two
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& context() { return context_; }
    Executor executor() { return context_.get_executor(); }
    Strand makeStrand() { return asio::make_strand(executor()); }
    // Stops the context and joins the threads; pending work is dropped.
    void shutdown();

    // The process-wide runtime, made on first use. At exit its threads are joined but the context
    // stays: work may still be posted to it, and is never run.
    static Runtime& shared();

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

} // namespace velmora::async
