#include "remote/HTTPServer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Generous: several builds may share the machine.
constexpr auto patience = 20s;

// A plain blocking client on 127.0.0.1, so the server is checked against bytes on a real socket.
class Client {
public:
    // `receiveBuffer` (bytes): fixed, so that the kernel cannot grow it to take a large answer whole.
    explicit Client(unsigned short port, bool noDelay = false, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (noDelay) {
            int one = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    int descriptor() const { return fd_; }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void shutdownSending() { ::shutdown(fd_, SHUT_WR); }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Whether bytes (or the close) arrive within `wait`.
    bool readable(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
    }

    struct Reply {
        std::string data;
        bool closed = false; // the server closed the connection (end of data)
        bool reset = false;  // ... or reset it
    };
    // Everything until the server closes, or what came until `wait` ran out.
    Reply readToEnd(std::chrono::milliseconds wait = patience) {
        Reply reply;
        auto deadline = std::chrono::steady_clock::now() + wait;
        char chunk[65536];
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !readable(left))
                return reply;
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                reply.data.append(chunk, static_cast<std::size_t>(n));
            } else {
                reply.closed = true;
                reply.reset = n < 0 && errno == ECONNRESET;
                return reply;
            }
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

struct Answer {
    int status = 0;
    std::vector<std::string> headerLines;
    std::string body;
};

std::optional<Answer> parseAnswer(const std::string& data) {
    std::size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos)
        return std::nullopt;
    Answer answer;
    std::string head = data.substr(0, end);
    answer.body = data.substr(end + 4);
    std::size_t start = 0;
    std::vector<std::string> lines;
    while (start <= head.size()) {
        std::size_t stop = head.find("\r\n", start);
        if (stop == std::string::npos)
            stop = head.size();
        lines.push_back(head.substr(start, stop - start));
        start = stop + 2;
    }
    if (lines[0].rfind("HTTP/1.1 ", 0) != 0)
        return std::nullopt;
    answer.status = std::stoi(lines[0].substr(9, 3));
    answer.headerLines.assign(lines.begin() + 1, lines.end());
    return answer;
}

// The body of a whole 200 answer read after `pause` (the server has answered, and maybe closed,
// before the client reads), which must end in a close and not a reset; null otherwise.
nlohmann::json readWholeAnswer(Client& client, std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
    Client::Reply reply = client.readToEnd();
    EXPECT_FALSE(reply.reset);
    EXPECT_TRUE(reply.closed);
    auto answer = parseAnswer(reply.data);
    EXPECT_TRUE(answer);
    if (!answer)
        return nullptr;
    EXPECT_EQ(answer->status, 200);
    return nlohmann::json::parse(answer->body, nullptr, false);
}

// Echoes what the server parsed, so tests see the request as the handler got it.
asio::awaitable<HTTPResponse> echo(HTTPRequest request) {
    if (request.path == "/throw")
        throw APIError(403, "Not here.");
    co_return HTTPResponse::json(200, {{"ok", true},
                                       {"method", request.method},
                                       {"path", request.path},
                                       {"query", request.query},
                                       {"headers", request.headers}});
}

// An io_context run by a few threads, as the shared runtime does. At the end it must run dry by
// itself: nothing of the server may be left waiting.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i)
            runners_.emplace_back([this] { context_.run(); });
    }

    void TearDown() override {
        server_.reset();
        work_.reset();
        auto ran = std::async(std::launch::async, [this] {
            for (auto& runner : runners_)
                runner.join();
        });
        if (ran.wait_for(patience) != std::future_status::ready) {
            ADD_FAILURE() << "the server left work behind after it was stopped and destroyed";
            context_.stop();
        }
        ran.get();
    }

    // A server on a free loopback port, listening.
    HTTPServer& startServer(HTTPServer::Handler handler = echo, HTTPServer::Options options = {}) {
        options.address = asio::ip::make_address("127.0.0.1");
        for (int attempt = 0; !server_; ++attempt) {
            port_ = freePort();
            try {
                server_ = std::make_unique<HTTPServer>(context_.get_executor(), port_, handler, options);
            } catch (const std::system_error& error) {
                // Another process took the port between the probe and the bind.
                if (error.code() != asio::error::address_in_use || attempt > 20)
                    throw;
            }
        }
        std::promise<std::optional<std::string>> state;
        server_->start([&state](std::optional<std::string> problem) { state.set_value(problem); });
        auto reported = state.get_future();
        EXPECT_EQ(reported.wait_for(patience), std::future_status::ready);
        EXPECT_EQ(reported.get(), std::nullopt);
        return *server_;
    }

    static unsigned short freePort() {
        asio::io_context probeContext;
        asio::ip::tcp::acceptor probe(probeContext,
                                      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        return probe.local_endpoint().port();
    }

    // One request on a new connection, read to the server's close.
    Client::Reply exchange(std::string_view request) {
        Client client(port_);
        EXPECT_TRUE(client.connected());
        client.send(request);
        return client.readToEnd();
    }

    // Whether a status request on a new connection is answered with 200.
    bool statusAnswered() {
        auto answer = parseAnswer(exchange("GET /api/status HTTP/1.1\r\n\r\n").data);
        return answer && answer->status == 200;
    }

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(context_);
    std::vector<std::thread> runners_;
    std::unique_ptr<HTTPServer> server_;
    unsigned short port_ = 0;
};

TEST_F(ServerTest, AnswersOneRequestPerConnectionAndCloses) {
    startServer();
    struct Case {
        std::string request;
        int status;
        nlohmann::json expected; // members of the body
    };
    const std::vector<Case> cases = {
        {"GET /api/status?x=1&x=2&y HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Test:  a \r\n\r\n",
         200,
         {{"ok", true},
          {"method", "GET"},
          {"path", "/api/status"},
          {"query", {{"x", "2"}, {"y", ""}}},
          {"headers", {{"host", "127.0.0.1"}, {"x-test", "a"}}}}},
        {"post /api/cameras/Stage%20left HTTP/1.0\r\n\r\n",
         200,
         {{"method", "POST"}, {"path", "/api/cameras/Stage%20left"}}},
        // A second request pipelined behind the first gets no answer.
        {"GET /first HTTP/1.1\r\n\r\nGET /second HTTP/1.1\r\n\r\n", 200, {{"path", "/first"}}},
        {"GET /throw HTTP/1.1\r\n\r\n", 403, {{"error", "Not here."}, {"ok", false}}},
        {"HELLO\r\n\r\n", 400, {{"error", "Malformed request."}, {"ok", false}}},
        {std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1 \x03\x03\x12\r\n\r\n", 17),
         400,
         {{"error", "Malformed request."}, {"ok", false}}},
        {"GET /a%zz HTTP/1.1\r\n\r\n", 400, {{"error", "Malformed request."}, {"ok", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        Client::Reply reply = exchange(c.request);
        EXPECT_TRUE(reply.closed);
        EXPECT_FALSE(reply.reset);
        auto answer = parseAnswer(reply.data);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        ASSERT_EQ(answer->headerLines.size(), 5u);
        EXPECT_EQ(answer->headerLines[0], "Content-Type: application/json; charset=utf-8");
        EXPECT_EQ(answer->headerLines[1], "Content-Length: " + std::to_string(answer->body.size()));
        EXPECT_EQ(answer->headerLines[2], "Access-Control-Allow-Origin: *");
        EXPECT_EQ(answer->headerLines[3], "Cache-Control: no-store");
        EXPECT_EQ(answer->headerLines[4], "Connection: close");
        auto body = nlohmann::json::parse(answer->body);
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(body[key], value) << key;
    }
}

TEST_F(ServerTest, AnswersAHeadSplitOverManySmallWritesOnceItIsComplete) {
    startServer();
    const std::string request = "GET /api/split?token=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    Client client(port_, /*noDelay=*/true);
    ASSERT_TRUE(client.connected());
    for (std::size_t i = 0; i + 1 < request.size(); ++i) {
        client.send(request.substr(i, 1));
        std::this_thread::sleep_for(1ms); // one segment per byte
    }
    EXPECT_FALSE(client.readable(200ms)) << "answered before the head was complete";
    client.send(request.substr(request.size() - 1));
    auto answer = parseAnswer(client.readToEnd().data);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(nlohmann::json::parse(answer->body)["path"], "/api/split");
}

TEST_F(ServerTest, DropsAnOversizedHeadWithoutAnswerButAnswersALargeOne) {
    startServer();
    auto padding = [](std::size_t bytes) { return "X-Pad: " + std::string(bytes, 'a') + "\r\n"; };

    auto large = parseAnswer(exchange("GET /large HTTP/1.1\r\n" + padding(60000) + "\r\n").data);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 200);

    // No blank line within the limit; the client goes on sending.
    Client client(port_);
    ASSERT_TRUE(client.connected());
    client.send("GET /huge HTTP/1.1\r\n" + padding(70000));
    Client::Reply reply = client.readToEnd();
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(reply.data, "");
}

TEST_F(ServerTest, ClosesWithoutAnswerWhenTheHeadNeverCompletes) {
    HTTPServer::Options options;
    options.headDeadline = 300ms;
    options.silenceHeldBack = 0s; // the silent client counts from its connect, as the others do
    startServer(echo, options);

    Client silent(port_);
    Client partial(port_);
    partial.send("GET /api/status HTTP/1.1\r\nHost: x\r\n");
    Client bareLineFeeds(port_);
    bareLineFeeds.send("GET /api/status HTTP/1.1\n\n");
    bareLineFeeds.shutdownSending();

    for (Client* client : {&silent, &partial, &bareLineFeeds}) {
        Client::Reply reply = client->readToEnd();
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ(reply.data, "");
    }
}

TEST_F(ServerTest, ClosesWhenTheClientTakesTooLongToReadTheAnswerOrToClose) {
    const std::string big(16 << 20, 'x');
    HTTPServer::Options options;
    options.sendDeadline = 300ms;
    options.drainTime = 300ms;
    startServer(
        [&big](HTTPRequest request) -> asio::awaitable<HTTPResponse> {
            if (request.path == "/big")
                co_return HTTPResponse::json(200, {{"ok", true}, {"big", big}});
            co_return co_await echo(std::move(request));
        },
        options);

    // Reads nothing of an answer far larger than the socket buffers hold.
    Client stalled(port_, false, 65536);
    stalled.send("GET /big HTTP/1.1\r\n\r\n");
    // Reads its answer and then neither sends nor closes.
    Client lingering(port_);
    lingering.send("GET /small HTTP/1.1\r\n\r\n");
    Client::Reply small = lingering.readToEnd();
    EXPECT_TRUE(small.closed); // the answer ends, the connection stays open for the client's close
    ASSERT_TRUE(parseAnswer(small.data));

    // Once the answer has begun to arrive, the rest waits for room that never comes.
    ASSERT_TRUE(stalled.readable(patience));
    std::this_thread::sleep_for(600ms);
    Client::Reply cut = stalled.readToEnd();
    EXPECT_TRUE(cut.closed);
    EXPECT_LT(cut.data.size(), big.size());
    // Bytes sent to a connection the server has closed are refused: the second send sees it.
    bool refused = false;
    for (auto deadline = std::chrono::steady_clock::now() + patience;
         !refused && std::chrono::steady_clock::now() < deadline;) {
        refused = ::send(lingering.descriptor(), "x", 1, MSG_NOSIGNAL) < 0;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(refused) << "the server never closed a connection its client left open";
}

TEST_F(ServerTest, ServesManyClientsAtOnce) {
    // A handler that takes a while, so that the requests overlap.
    auto slow = [this](HTTPRequest request) -> asio::awaitable<HTTPResponse> {
        asio::steady_timer timer(context_, 50ms);
        co_await timer.async_wait(asio::use_awaitable);
        co_return co_await echo(std::move(request));
    };
    startServer(slow);
    constexpr int count = 48;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<Client>(port_));
        ASSERT_TRUE(clients.back()->connected());
    }
    for (int i = 0; i < count; ++i)
        clients[i]->send("GET /client/" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    for (int i = 0; i < count; ++i) {
        auto answer = parseAnswer(clients[i]->readToEnd().data);
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(nlohmann::json::parse(answer->body)["path"], "/client/" + std::to_string(i));
    }
}

// Opens `count` connections that send nothing, as a client that only wants to block the server.
std::vector<std::unique_ptr<Client>> idleClients(unsigned short port, int count) {
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < count; ++i) {
        idle.push_back(std::make_unique<Client>(port));
        EXPECT_TRUE(idle.back()->connected()) << i;
    }
    return idle;
}

TEST_F(ServerTest, IdleConnectionsDoNotKeepARequestWaiting) {
    // Far more idle clients than the old fixed limit of 64; the head deadline never helps here.
    HTTPServer::Options options;
    options.headDeadline = 10min;
    options.silenceHeldBack = 0s; // the idle clients are taken in at once, as if each had sent a byte
    startServer(echo, options);
    ASSERT_GT(HTTPServer::defaultConnectionBound(), 300u);
    auto idle = idleClients(port_, 300);

    EXPECT_TRUE(statusAnswered());
    // Below the bound, nobody was pushed out.
    for (const auto& client : idle)
        EXPECT_FALSE(client->readable(0ms));
}

TEST_F(ServerTest, AtTheBoundTheLongestIdleConnectionMakesRoom) {
    HTTPServer::Options options;
    options.headDeadline = 10min;
    options.maxConnections = 16;
    options.silenceHeldBack = 0s; // the idle clients are taken in at once, as if each had sent a byte
    startServer(echo, options);
    auto idle = idleClients(port_, 16);
    // Partly sent heads count as idle too; the newest of them keeps its place.
    Client partial(port_);
    ASSERT_TRUE(partial.connected());
    partial.send("GET /partial HTTP/1.1\r\n");

    EXPECT_TRUE(statusAnswered());

    // The oldest were closed without an answer, one per newcomer.
    for (int i = 0; i < 2; ++i) {
        Client::Reply reply = idle[i]->readToEnd();
        EXPECT_TRUE(reply.closed) << i;
        EXPECT_EQ(reply.data, "") << i;
    }
    EXPECT_FALSE(idle[2]->readable(100ms));
    partial.send("\r\n");
    auto finished = parseAnswer(partial.readToEnd().data);
    ASSERT_TRUE(finished);
    EXPECT_EQ(nlohmann::json::parse(finished->body)["path"], "/partial");
}

TEST_F(ServerTest, AtTheBoundNewcomersBeyondABurstAreStillTakenIn) {
    // Far more newcomers than make room at once: places are then made at a pace, but made.
    HTTPServer::Options options;
    options.headDeadline = 10min;
    options.maxConnections = 2;
    startServer(echo, options);
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 1200; ++i) {
        idle.push_back(std::make_unique<Client>(port_));
        ASSERT_TRUE(idle.back()->connected()) << i;
        idle.back()->send("GET /idle HTTP/1.1\r\n");
    }
    EXPECT_TRUE(statusAnswered());
    // Each newcomer took the place of the one before it; only the newest is left.
    for (std::size_t i = 0; i + 1 < idle.size(); ++i)
        ASSERT_TRUE(idle[i]->readToEnd().closed) << i;
    EXPECT_FALSE(idle.back()->readable(0ms));
}

TEST_F(ServerTest, ASilentConnectionIsHeldBackUntilItSends) {
    HTTPServer::Options options;
    options.maxConnections = 1;
    options.silenceHeldBack = 30s; // far longer than the test
    startServer(echo, options);
    auto silent = idleClients(port_, 8);

    // None of them took the only place, so none had to make room for the request.
    EXPECT_TRUE(statusAnswered());
    for (const auto& client : silent)
        EXPECT_FALSE(client->readable(100ms));
    // One that speaks is taken in at once.
    silent[3]->send("GET /spoke HTTP/1.1\r\n\r\n");
    auto spoke = parseAnswer(silent[3]->readToEnd().data);
    ASSERT_TRUE(spoke);
    EXPECT_EQ(nlohmann::json::parse(spoke->body)["path"], "/spoke");
}

TEST_F(ServerTest, PastTheHeadBudgetTheOldestUnfinishedHeadsAreClosed) {
    HTTPServer::Options options;
    options.headDeadline = 10min;
    options.headBudget = 256 << 10; // four heads of 60,000 bytes
    startServer(echo, options);
    // Heads that never end, each well within the limit of one head, together four times the budget.
    const std::string unfinished = "GET /unfinished HTTP/1.1\r\nX-Pad: " + std::string(60000, 'a');
    constexpr int count = 16;
    std::vector<std::unique_ptr<Client>> heads;
    for (int i = 0; i < count; ++i) {
        heads.push_back(std::make_unique<Client>(port_));
        ASSERT_TRUE(heads.back()->connected()) << i;
        heads.back()->send(unfinished);
    }

    EXPECT_TRUE(statusAnswered());
    // Only the newest four fit: the others were closed without an answer, the oldest first.
    for (int i = 0; i < count - 4; ++i) {
        Client::Reply reply = heads[i]->readToEnd();
        EXPECT_TRUE(reply.closed) << i;
        EXPECT_EQ(reply.data, "") << i;
    }
    heads.back()->send("\r\n\r\n");
    auto finished = parseAnswer(heads.back()->readToEnd().data);
    ASSERT_TRUE(finished);
    EXPECT_EQ(nlohmann::json::parse(finished->body)["path"], "/unfinished");
}

TEST_F(ServerTest, AtTheBoundWithEveryRequestBeingAnsweredTheNextWaitsForOneToEnd) {
    // Handlers of different connections run at once: the timer they share is used on one strand.
    auto gateStrand = asio::make_strand(context_);
    auto gate = std::make_shared<asio::steady_timer>(gateStrand, asio::steady_timer::time_point::max());
    auto entered = std::make_shared<std::atomic<int>>(0);
    auto held = [gate, gateStrand, entered](HTTPRequest request) -> asio::awaitable<HTTPResponse> {
        ++*entered;
        entered->notify_all();
        if (request.path == "/held") {
            auto waitOnGate = [gate]() -> asio::awaitable<void> {
                std::error_code ignored;
                co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            };
            auto waiting = asio::co_spawn(gateStrand, waitOnGate(), asio::use_awaitable);
            co_await std::move(waiting);
        }
        co_return co_await echo(std::move(request));
    };
    HTTPServer::Options options;
    options.maxConnections = 2;
    startServer(held, options);
    Client first(port_);
    first.send("GET /held HTTP/1.1\r\n\r\n");
    Client second(port_);
    second.send("GET /held HTTP/1.1\r\n\r\n");
    for (int seen = entered->load(); seen < 2; seen = entered->load())
        entered->wait(seen);
    // A request being answered is never pushed out: the third waits in the backlog.
    Client third(port_);
    ASSERT_TRUE(third.connected());
    third.send("GET /third HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(third.readable(300ms)) << "served beyond the bound";

    asio::post(gateStrand, [gate] { gate->cancel(); });
    for (Client* client : {&first, &second, &third}) {
        auto answer = parseAnswer(client->readToEnd().data);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        client->close(); // so that its place is free without the server's drain time
    }
}

TEST_F(ServerTest, ClientSendingABodyReadsTheWholeAnswerBeforeTheClose) {
    startServer();
    // The body is never read by the server; closing over it must not reset the answer away.
    const std::string body(100'000, 'b');
    for (int round = 0; round < 3; ++round) {
        Client client(port_);
        ASSERT_TRUE(client.connected());
        client.send("POST /api/body HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body);
        // The server answers and closes before the client reads.
        EXPECT_EQ(readWholeAnswer(client, 50ms)["path"], "/api/body");
    }
}

TEST_F(ServerTest, AnAnswerLargerThanTheSocketBufferReachesASlowReaderWhole) {
    // Far more than the kernel buffers hold: the first write sends part, and the rest must follow as
    // the client reads.
    const std::string big(16 << 20, 'x');
    startServer([&big](HTTPRequest) -> asio::awaitable<HTTPResponse> {
        co_return HTTPResponse::json(200, {{"ok", true}, {"big", big}});
    });
    Client client(port_);
    ASSERT_TRUE(client.connected());
    client.send("GET /api/diagnostics HTTP/1.1\r\n\r\n");
    // Meanwhile the server fills the buffers and waits to write more.
    EXPECT_EQ(readWholeAnswer(client, 200ms)["big"], big);
}

TEST_F(ServerTest, StopClosesOpenConnectionsAndFreesThePort) {
    // Shared with the handler, which outlives this test body.
    auto entered = std::make_shared<std::promise<void>>();
    auto gate = std::make_shared<asio::steady_timer>(context_, asio::steady_timer::time_point::max());
    auto held = [entered, gate](HTTPRequest request) -> asio::awaitable<HTTPResponse> {
        entered->set_value();
        std::error_code ignored;
        co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_return co_await echo(std::move(request));
    };
    startServer(held);

    Client silent(port_);
    silent.send("GET /never-finished");
    Client handled(port_);
    handled.send("GET /held HTTP/1.1\r\n\r\n");
    ASSERT_EQ(entered->get_future().wait_for(patience), std::future_status::ready);

    server_->stop();
    for (Client* client : {&silent, &handled}) {
        Client::Reply reply = client->readToEnd();
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ(reply.data, "");
    }
    EXPECT_FALSE(Client(port_).connected());
    // The port is free at once, for the server that replaces this one.
    HTTPServer::Options options;
    options.address = asio::ip::make_address("127.0.0.1");
    EXPECT_NO_THROW(HTTPServer(context_.get_executor(), port_, echo, options));

    // The handler finishes later; its answer has nowhere to go and nothing is left behind.
    asio::post(context_, [gate] { gate->cancel(); });
}

// The listener takes waiting clients without going back to its event loop each time; a client
// that reconnects as fast as it can must not keep a stop from getting through.
TEST_F(ServerTest, StopReturnsWhileClientsFloodTheListener) {
    startServer();
    std::atomic<bool> flooding{true};
    std::atomic<long> connected{0};
    std::vector<std::thread> flooders;
    for (int i = 0; i < 8; ++i)
        flooders.emplace_back([&] {
            while (flooding)
                if (Client(port_).connected())
                    ++connected;
        });
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (connected < 2000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(connected, 2000) << "the flood did not get going";

    auto stopped = std::async(std::launch::async, [this] { server_->stop(); });
    EXPECT_EQ(stopped.wait_for(patience), std::future_status::ready);
    flooding = false;
    for (auto& flooder : flooders)
        flooder.join();
    stopped.get();
    EXPECT_FALSE(Client(port_).connected());
}

TEST_F(ServerTest, DestroyingARunningServerClosesItsConnections) {
    HTTPServer::Options options;
    options.headDeadline = 10min; // only the destruction may close the connection
    startServer(echo, options);
    Client silent(port_);
    silent.send("GET /");
    server_.reset();
    EXPECT_TRUE(silent.readToEnd().closed);
    EXPECT_FALSE(Client(port_).connected());
}

TEST_F(ServerTest, RefusesPortsOutsideTheValidRangeAndReportsAPortInUse) {
    for (int port : {-1, 0, 65536, 100000}) {
        try {
            HTTPServer server(context_.get_executor(), port, echo);
            ADD_FAILURE() << "port " << port << " was accepted";
        } catch (const APIError& error) {
            EXPECT_EQ(error, APIError(400, "Invalid port.")) << port;
        }
    }
    startServer();
    HTTPServer::Options options;
    options.address = asio::ip::make_address("127.0.0.1");
    try {
        HTTPServer second(context_.get_executor(), port_, echo, options);
        ADD_FAILURE() << "a second server bound a port in use";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::address_in_use);
    }
}

} // namespace
} // namespace velmora
