#pragma once

#include "model/AppModelTestSupport.h"
#include "support/LoopbackSocket.h"
#include "support/ServeUntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>

namespace velmora::test {

// One answer of the remote-control server as a client on 127.0.0.1 saw it.
struct Answer {
    int status = 0; // 0: no answer (refused, or closed without one)
    nlohmann::json body;
    std::string raw;
};

// Sends one request head to 127.0.0.1:port on the calling thread and reads until the server
// closes. Blocking; safe on any thread.
inline Answer exchangeBlocking(int port, const std::string& head) {
    Answer answer;
    const int fd = connectLoopback(port, 60);
    if (fd < 0)
        return answer;
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    char buffer[16384];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.raw.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (answer.raw.size() < 12 || answer.raw.compare(0, 9, "HTTP/1.1 ") != 0)
        return answer;
    answer.status = std::stoi(answer.raw.substr(9, 3));
    auto start = answer.raw.find("\r\n\r\n");
    if (start != std::string::npos)
        answer.body = nlohmann::json::parse(answer.raw.substr(start + 4), nullptr, false);
    return answer;
}

// An application model with its demo camera and remote control switched on at a free port on
// this machine; requests go to 127.0.0.1 from a thread of their own while the main thread's event
// loop turns.
class RemoteFixture : public AppModelFixture {
protected:
    AppModel* app = nullptr;
    int port = 0;

    void SetUp() override {
        AppModelFixture::SetUp();
        app = &start();
    }

    static int freePort() {
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        return acceptor.local_endpoint().port();
    }

    void enableRemote(const std::string& token = "") {
        app->setApiToken(token);
        port = freePort();
        app->setApiPort(port);
        app->setApiEnabled(true);
        RemoteControl& control = remote(*app);
        ASSERT_TRUE(waitUntil([&] { return !control.apiProblem(); })) << control.apiProblem().value_or("");
    }

    // GET `target` with any extra header lines (each ending in CR LF).
    Answer get(const std::string& target, const std::string& headers = "") {
        const std::string head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
        auto reply = std::async(std::launch::async, [p = port, head] { return exchangeBlocking(p, head); });
        serveUntil([&] { return reply.wait_for(0s) == std::future_status::ready; });
        return reply.get();
    }

    std::shared_ptr<CameraModel> camera(std::size_t index) const { return app->cameras().at(index); }

    bool waitConnected(std::size_t index) {
        auto model = camera(index);
        return waitUntil([&] { return model->connection() == ConnectionStatus::connected; });
    }

    static nlohmann::json error(const std::string& message) { return {{"error", message}, {"ok", false}}; }
};

} // namespace velmora::test
