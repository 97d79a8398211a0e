#pragma once

// The remote-control server alone, run by threads of its own, as the server benchmarks drive it.

#include "remote/HTTPServer.h"

#include <asio.hpp>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::bench {

// A loopback port free at the time of the call.
inline unsigned short freeLoopbackPort() {
    asio::io_context probeContext;
    asio::ip::tcp::acceptor probe(probeContext, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

// The server on 127.0.0.1:port answering with `handler`, run by `threads` threads and listening once
// made, until the object goes.
class ServerRun {
public:
    ServerRun(unsigned short port, HTTPServer::Options options, HTTPServer::Handler handler, int threads) {
        for (int i = 0; i < threads; ++i)
            runners_.emplace_back([this] { context_.run(); });
        options.address = asio::ip::make_address("127.0.0.1");
        server_ = std::make_unique<HTTPServer>(context_.get_executor(), port, std::move(handler), options);
        std::promise<void> ready;
        server_->start([&](std::optional<std::string>) { ready.set_value(); });
        ready.get_future().wait();
    }
    ~ServerRun() {
        server_.reset();
        work_.reset();
        for (auto& runner : runners_)
            runner.join();
    }
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(context_);
    std::vector<std::thread> runners_;
    std::unique_ptr<HTTPServer> server_;
};

} // namespace velmora::bench
