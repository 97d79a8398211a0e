#include "model/AppModelTestSupport.h"
#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <system_error>

using namespace velmora;
using namespace velmora::test;

namespace {

// A port that was free a moment ago.
int freePort() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// What a client on 127.0.0.1 gets back for one request head; nothing when the connection is
// refused. Runs on its own thread, since the answer needs the main thread's event loop.
std::optional<std::string> exchange(int port, const std::string& head) {
    auto reply = std::async(std::launch::async, [port, head]() -> std::optional<std::string> {
        const int fd = test::connectLoopback(port, 30);
        if (fd < 0)
            return std::nullopt;
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return answer;
    });
    waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; });
    return reply.get();
}

// The status code of an answer, 0 for none.
int status(const std::optional<std::string>& answer) {
    if (!answer || answer->size() < 12)
        return 0;
    return std::stoi(answer->substr(9, 3));
}

nlohmann::json body(const std::optional<std::string>& answer) {
    auto start = answer->find("\r\n\r\n");
    return nlohmann::json::parse(answer->substr(start + 4));
}

class RemoteControlTest : public AppModelFixture {
protected:
    // Switches remote control on with a token on a free port; the port once it listens, else 0.
    int listenWithToken(AppModel& model, const char* token) {
        const int port = freePort();
        model.setApiToken(token);
        model.setApiPort(port);
        model.setApiEnabled(true);
        RemoteControl& control = remote(model);
        return waitUntil([&] { return !control.apiProblem(); }) ? port : 0;
    }
};

TEST_F(RemoteControlTest, SwitchingRemoteControlOnAndOffOpensAndClosesThePort) {
    AppModel& model = start();
    RemoteControl& control = remote(model);
    const int port = freePort();
    model.setApiPort(port);
    EXPECT_EQ(control.apiProblem(), "Remote control is switched off.") << "a new port alone starts nothing";
    EXPECT_EQ(control.server(), nullptr);

    model.setApiEnabled(true);
    EXPECT_EQ(control.apiProblem(), "Starting…");
    ASSERT_TRUE(waitUntil([&] { return !control.apiProblem(); })) << "listening";
    auto answer = exchange(port, "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status(answer), 200);
    EXPECT_EQ(body(answer)["ok"], true);

    model.setApiEnabled(false);
    EXPECT_EQ(control.apiProblem(), "Remote control is switched off.");
    EXPECT_EQ(control.server(), nullptr);
    EXPECT_FALSE(exchange(port, "GET / HTTP/1.1\r\n\r\n").has_value()) << "the port is closed";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(settingsFile()); }));
    EXPECT_EQ(readSettings()["apiPort"], port);
}

TEST_F(RemoteControlTest, TheTokenIsCheckedForEveryRequest) {
    AppModel& model = start();
    const int port = listenWithToken(model, "Secret");
    ASSERT_NE(port, 0);

    const std::pair<const char*, int> cases[] = {
        {"GET /api/nowhere HTTP/1.1\r\n\r\n", 401},
        {"GET /api/nowhere?token=secret HTTP/1.1\r\n\r\n", 401},
        {"GET /api/nowhere HTTP/1.1\r\nAuthorization: Basic U2VjcmV0\r\n\r\n", 401},
        {"GET /api/nowhere?token=Secret HTTP/1.1\r\n\r\n", 404},
        {"GET /api/nowhere HTTP/1.1\r\nAuthorization: Bearer Secret\r\n\r\n", 404},
    };
    for (const auto& [head, expected] : cases) {
        auto answer = exchange(port, head);
        EXPECT_EQ(status(answer), expected) << head;
        if (expected == 401) {
            EXPECT_EQ(body(answer)["error"], "Missing or wrong token.");
        }
    }

    RemoteControl& control = remote(model);
    HTTPServer* running = control.server();
    model.setApiToken("Other");
    EXPECT_EQ(control.server(), running) << "a new token needs no restart";
    EXPECT_EQ(status(exchange(port, "GET /x?token=Secret HTTP/1.1\r\n\r\n")), 401);
    EXPECT_EQ(status(exchange(port, "GET /x?token=Other HTTP/1.1\r\n\r\n")), 404);
}

TEST_F(RemoteControlTest, PortsOutsideTheRangeAreRefusedAsInvalid) {
    AppModel& model = start();
    RemoteControl& control = remote(model);
    model.setApiEnabled(true);
    for (std::int64_t port : {0LL, -1LL, 65536LL, 70000LL, 4294975061LL /* 2^32 + 8765 */}) {
        model.setApiPort(port);
        EXPECT_EQ(control.apiProblem(), "Port " + std::to_string(port) + " cannot be used: Invalid port.");
        EXPECT_EQ(control.server(), nullptr);
    }
}

TEST_F(RemoteControlTest, APortInUseIsReportedUntilThePortChanges) {
    asio::io_context io;
    asio::ip::tcp::acceptor taken(io, {asio::ip::make_address("0.0.0.0"), 0});
    taken.listen();
    const int port = taken.local_endpoint().port();

    AppModel& model = start();
    RemoteControl& control = remote(model);
    model.setApiPort(port);
    model.setApiEnabled(true);
    // The system's plain description, without the name of the call that failed.
    EXPECT_EQ(control.apiProblem(), "Port " + std::to_string(port) + " cannot be used: " +
                                        std::make_error_code(std::errc::address_in_use).message());
    EXPECT_EQ(control.server(), nullptr);

    const int free = freePort();
    model.setApiPort(free);
    EXPECT_TRUE(waitUntil([&] { return !control.apiProblem(); }));
    EXPECT_EQ(status(exchange(free, "GET / HTTP/1.1\r\n\r\n")), 404);
}

// The first server's "listening" is on its way to the main thread when the port changes to one
// that cannot be used: it must not hide that problem.
TEST_F(RemoteControlTest, AReplacedServersReportDoesNotCount) {
    AppModel& model = start();
    RemoteControl& control = remote(model);
    model.setApiPort(freePort());
    model.setApiEnabled(true);
    model.setApiPort(0);
    EXPECT_EQ(control.apiProblem(), "Port 0 cannot be used: Invalid port.");
    spinFor(300ms);
    EXPECT_EQ(control.apiProblem(), "Port 0 cannot be used: Invalid port.");
}

// The remote control and the model it observes can go separately: a request that comes after the
// model has gone is answered as closing, and once the remote control goes its port is closed.
TEST_F(RemoteControlTest, EitherSideGoingEndsRequestsCleanly) {
    AppModel& model = start();
    const int port = listenWithToken(model, "Secret");
    ASSERT_NE(port, 0);

    StartedApp quitting = std::move(apps.back());
    apps.pop_back();
    const AppModel::CameraList cameras = quitting.model->cameras();
    quitting.model.reset();
    auto answer = exchange(port, "GET /api/status HTTP/1.1\r\n\r\n");
    EXPECT_EQ(status(answer), 500);
    EXPECT_EQ(body(answer)["error"], "The app is closing.");

    quitting.remote.reset();
    EXPECT_FALSE(exchange(port, "GET /api/status HTTP/1.1\r\n\r\n").has_value()) << "the port is closed";
    for (const auto& camera : cameras)
        runOnMain([camera] { return camera->retire(); });
}

} // namespace
