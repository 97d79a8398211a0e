/*
 * Tests the search for cameras on the local network in three stages: which addresses the network
 * interfaces yield, whether a given answer comes from a camera, and the probing itself. The first
 * two stages call plain functions with made-up input. The scans run against devices on loopback
 * addresses, each serving connections on a thread of its own and counting them, so a test can see
 * how many probes were open at once and whether they were closed. collect() turns a scan's stream
 * into a list and records whether it ended by itself.
 */
#include "camera/CameraScanner.h"
#include "async/Task.h"
#include "support/FakeCamera.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;
using Interface = CameraScanner::Interface;
using asio::ip::tcp;

namespace {

// Packs the octets with the first one highest: ip(10, 1, 2, 3) is 0x0A010203. The casts come
// before the shifts because an int shifted by 24 would overflow for octets from 128 up.
constexpr std::uint32_t ip(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}

Interface up(std::uint32_t address, std::uint32_t netmask) {
    return Interface{.up = true, .loopback = false, .ipv4Address = address, .netmask = netmask};
}

// A device on a loopback address that is not our fake camera: it answers every request the
// same way, or misbehaves. Runs its own thread.
class LoopbackDevice {
public:
    enum class Behaviour {
        answer,  // sends `answer` and closes
        silent,  // reads the request and never answers
        trickle, // starts an answer and then sends one header byte every 50 ms, forever
        flood,   // answers 200 and sends body bytes as fast as they are taken, forever
    };

    // Binding to port 0 lets the system choose a free port, so host() is known only after the
    // bind.
    LoopbackDevice(const std::string& address, Behaviour behaviour, std::string answer = {})
        : behaviour_(behaviour), answer_(std::move(answer)) {
        tcp::endpoint endpoint(asio::ip::make_address(address), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        host_ = address + ":" + std::to_string(acceptor_.local_endpoint().port());
        // Spawned before the thread starts: run() returns as soon as the context has no work, and
        // the device would then never answer.
        asio::co_spawn(context_, accept(), asio::detached);
        thread_ = std::thread([this] { context_.run(); });
    }
    // stop() makes run() return even with connections open. The join must come before the members
    // go, since the thread uses them.
    ~LoopbackDevice() {
        context_.stop();
        thread_.join();
    }

    const std::string& host() const { return host_; }
    int accepted() const { return accepted_; }
    int open() const { return open_; }
    int mostOpen() const { return mostOpen_; }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Hands each connection to a coroutine of its own and goes straight back to accepting, so a
    // stalled connection doesn't hold up the next. The shared pointer keeps the socket alive for
    // as long as serve() needs it.
    asio::awaitable<void> accept() {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(co_await acceptor_.async_accept(asio::use_awaitable));
            asio::co_spawn(context_, serve(socket), asio::detached);
        }
    }

    // Counts the connection, records the request head, then behaves as configured. The endless
    // behaviours leave their loops only by the exception that a read or write throws once the
    // prober has closed; that leads to the common clean-up below.
    asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket) {
        ++accepted_;
        // Reading and storing the maximum are separate steps, which is enough because only the
        // context's thread changes these counters.
        mostOpen_ = std::max(mostOpen_.load(), ++open_);
        try {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos)
                request.append(buffer,
                               co_await socket->async_read_some(asio::buffer(buffer), asio::use_awaitable));
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            asio::steady_timer timer(context_);
            switch (behaviour_) {
            case Behaviour::answer:
                co_await asio::async_write(*socket, asio::buffer(answer_), asio::use_awaitable);
                break;
            case Behaviour::silent:
                // Reading on is how the device notices that the prober has closed; a mere wait
                // would leave the connection counted as open.
                for (;;)
                    co_await socket->async_read_some(asio::buffer(buffer), asio::use_awaitable);
            case Behaviour::trickle:
                co_await asio::async_write(*socket, asio::buffer(std::string("HTTP/1.1 200 OK\r\nX-Slow: ")),
                                           asio::use_awaitable);
                for (;;) {
                    timer.expires_after(50ms);
                    co_await timer.async_wait(asio::use_awaitable);
                    // The temporary string lives until the whole co_await expression is done, so
                    // the buffer stays valid during the write.
                    co_await asio::async_write(*socket, asio::buffer(std::string("s")), asio::use_awaitable);
                }
            case Behaviour::flood: {
                co_await asio::async_write(*socket,
                                           asio::buffer(std::string("HTTP/1.1 200 OK\r\nServer: VB\r\n\r\n")),
                                           asio::use_awaitable);
                const std::string lines(65536, '\n');
                for (;;)
                    co_await asio::async_write(*socket, asio::buffer(lines), asio::use_awaitable);
            }
            }
        } catch (const std::exception&) {
            // The prober went away.
        }
        // The overload with an error code doesn't throw, so the count below is lowered in any
        // case. Lowering it after the close means that open() == 0 implies closed sockets.
        std::error_code ignored;
        socket->close(ignored);
        --open_;
    }

    const Behaviour behaviour_;
    const std::string answer_;
    asio::io_context context_;
    // Must be declared after context_, which its initializer uses.
    tcp::acceptor acceptor_{context_};
    std::string host_;
    std::thread thread_;
    // Changed on the device's thread and read from the test's, hence atomic.
    std::atomic<int> accepted_ = 0, open_ = 0, mostOpen_ = 0;
    // Guards requests_, which the device's thread appends to while a test may be copying it.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// An address on which nobody listens: connecting is refused at once.
std::string refusingHost(const std::string& address) {
    // Takes a free port and gives it up again, so the address is valid but has no listener.
    asio::io_context context;
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address(address), 0));
    const auto port = acceptor.local_endpoint().port();
    acceptor.close();
    return address + ":" + std::to_string(port);
}

struct ScanOutcome {
    std::vector<DiscoveredCamera> cameras;
    bool ended = false; // the stream finished before the time was up
};

// Reads a scan until it ends or `limit` passes (then the reader is cancelled, which a scan
// that ignored its deadlines would not survive unnoticed).
ScanOutcome collect(async::Stream<DiscoveredCamera> stream, std::chrono::seconds limit = 60s) {
    // Held by shared pointers, so that the reader's coroutine and this function own the result
    // together.
    auto outcome = std::make_shared<ScanOutcome>();
    auto mutex = std::make_shared<std::mutex>();
    auto reader = async::TaskHandle::spawn(
        async::Runtime::shared().executor(),
        [stream = std::move(stream), outcome, mutex]() mutable -> asio::awaitable<void> {
            for (;;) {
                auto next = stream.next();
                auto camera = co_await std::move(next);
                const bool cancelled = co_await async::isCancelled();
                // Taken only after the last co_await of the round: a coroutine may resume on
                // another thread, and a mutex must be unlocked by the thread that locked it.
                std::lock_guard lock(*mutex);
                if (!camera) {
                    // An empty value also arrives when the reader is cancelled, so only an end
                    // without cancellation counts as the scan's own.
                    outcome->ended = !cancelled;
                    co_return;
                }
                outcome->cameras.push_back(std::move(*camera));
            }
        });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reader.isFinished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // Matters when the limit has passed. The loop after it waits for the reader to stop, so
    // nothing is added to the outcome once it is returned.
    reader.cancel();
    while (!reader.isFinished())
        std::this_thread::sleep_for(10ms);
    std::lock_guard lock(*mutex);
    return *outcome;
}

} // namespace

// Which addresses

TEST(CameraScannerHosts, EveryOtherHostOfEachNetworkCutToA22) {
    const auto wide = CameraScanner::hosts({up(ip(10, 1, 2, 3), ip(255, 0, 0, 0))});
    ASSERT_EQ(wide.size(), 1021u);
    EXPECT_EQ(wide.front(), "10.1.0.1");
    EXPECT_EQ(wide.back(), "10.1.3.254");
    EXPECT_EQ(std::count(wide.begin(), wide.end(), "10.1.2.3"), 0);
    EXPECT_EQ(std::count(wide.begin(), wide.end(), "10.1.2.0"), 1)
        << "inside a /22, only its ends are left out";

    // 256 addresses less both ends and .20 make 253. Index 18 is still .19, and the gap at .20
    // moves .21 to index 19.
    const auto home = CameraScanner::hosts({up(ip(192, 168, 1, 20), ip(255, 255, 255, 0))});
    ASSERT_EQ(home.size(), 253u);
    EXPECT_EQ(home.front(), "192.168.1.1");
    EXPECT_EQ(home[18], "192.168.1.19");
    EXPECT_EQ(home[19], "192.168.1.21");
    EXPECT_EQ(home.back(), "192.168.1.254");

    // A /30 covers .4 to .7. Without its ends and the interface itself, only .6 remains.
    EXPECT_EQ(CameraScanner::hosts({up(ip(172, 16, 0, 5), ip(255, 255, 255, 252))}),
              std::vector<std::string>{"172.16.0.6"});
}

TEST(CameraScannerHosts, InterfacesThatContributeNothing) {
    // Each entry fails for its own reason: down, loopback, no address, no mask, or a mask too
    // narrow. A /32 holds only the interface, and a /31 has just two addresses, both of them ends.
    const std::vector<Interface> none{
        {.up = false, .loopback = false, .ipv4Address = ip(10, 0, 0, 2), .netmask = ip(255, 255, 255, 0)},
        {.up = true, .loopback = true, .ipv4Address = ip(127, 0, 0, 1), .netmask = ip(255, 0, 0, 0)},
        {.up = true, .loopback = false, .ipv4Address = std::nullopt, .netmask = std::nullopt}, // IPv6 only
        {.up = true, .loopback = false, .ipv4Address = ip(10, 0, 0, 2), .netmask = std::nullopt},
        up(ip(10, 8, 0, 1), ip(255, 255, 255, 255)), // point to point
        up(ip(10, 9, 0, 1), ip(255, 255, 255, 254)),
    };
    EXPECT_TRUE(CameraScanner::hosts(none).empty());
    EXPECT_TRUE(CameraScanner::hosts({}).empty());
}

TEST(CameraScannerHosts, TwoInterfacesOnOneNetworkListEachAddressOnce) {
    // The first pass lists .1 to .254 without .10, 253 addresses. The second would leave out .11,
    // but that is already listed, so it adds only .10 at the end and makes 254.
    const auto hosts = CameraScanner::hosts(
        {up(ip(192, 168, 7, 10), ip(255, 255, 255, 0)), up(ip(192, 168, 7, 11), ip(255, 255, 255, 0))});
    ASSERT_EQ(hosts.size(), 254u);
    EXPECT_EQ(hosts[8], "192.168.7.9");
    EXPECT_EQ(hosts[9], "192.168.7.11");
    EXPECT_EQ(hosts.back(), "192.168.7.10") << "the first interface's own address, from the second's pass";
    EXPECT_EQ(std::set<std::string>(hosts.begin(), hosts.end()).size(), hosts.size());
}

TEST(CameraScannerHosts, DottedQuads) {
    EXPECT_EQ(CameraScanner::dottedQuad(0), "0.0.0.0");
    EXPECT_EQ(CameraScanner::dottedQuad(ip(10, 0, 7, 255)), "10.0.7.255");
    EXPECT_EQ(CameraScanner::dottedQuad(0xFFFFFFFFu), "255.255.255.255");
}

// What answers like a camera

TEST(CameraScannerIdentify, TheAnswerOrItsHeadersDecide) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        int status;
        Headers headers;
        std::string body;
        // Empty means not a camera. Within a found camera, an empty model string differs from no
        // model: the first was reported as blank, the second not reported at all.
        std::optional<DiscoveredCamera> found;
    };
    const std::string host = "192.0.2.7";
    // With status 200, a body holding `s.hardware=` gives the model up to the line end. Otherwise
    // a Server header equal to VB, or the mere presence of livescope-status, marks a camera of
    // unknown model. Case doesn't matter there, but the whole value must match, so "VB-Web" fails.
    const std::vector<Case> cases{
        {"model", 200, {}, "s.hardware=VB-H47\r\n", DiscoveredCamera{host, "VB-H47"}},
        {"empty model", 200, {}, "s.hardware=\n", DiscoveredCamera{host, ""}},
        {"login wanted", 401, {{"Server", "VB"}}, "", DiscoveredCamera{host, std::nullopt}},
        {"server in other case", 401, {{"SERVER", "vb"}}, "", DiscoveredCamera{host, std::nullopt}},
        {"protocol status", 503, {{"livescope-status", ""}}, "", DiscoveredCamera{host, std::nullopt}},
        {"other server", 401, {{"server", "VB-Web"}}, "", std::nullopt},
        {"web page", 200, {{"content-type", "text/html"}}, "<html>s.hardware</html>", std::nullopt},
        {"model only with 200", 404, {}, "s.hardware=VB-H47", std::nullopt},
        {"model over headers",
         200,
         {{"server", "VB"}},
         "s.hardware=VB-M44",
         DiscoveredCamera{host, "VB-M44"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraScanner::identify(host, c.status, c.headers, c.body), c.found) << c.name;
}

// Probing, on loopback only

TEST(CameraScannerScan, FindsTheCamerasAmongOtherDevices) {
    FakeCamera camera;
    camera.setHardware("VB-H47");
    LoopbackDevice locked("127.0.0.2", LoopbackDevice::Behaviour::answer,
                          "HTTP/1.1 401 Unauthorized\r\nServer: VB\r\nContent-Length: 0\r\n\r\n");
    LoopbackDevice web("127.0.0.3", LoopbackDevice::Behaviour::answer,
                       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "5\r\n<html\r\n1\r\n>\r\n0\r\n\r\n");
    // The chunk sizes are hexadecimal: b is the 11 bytes of `s.hardware=`, 6 the bytes of the
    // model. Key and value sit in different chunks, so the model is found only if the body is
    // joined first.
    LoopbackDevice chunkedCamera("127.0.0.4", LoopbackDevice::Behaviour::answer,
                                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "b\r\ns.hardware=\r\n6\r\nVB-M44\r\n0\r\n\r\n");
    const std::vector<std::string> hosts{refusingHost("127.0.0.5"), camera.host(), locked.host(), web.host(),
                                         chunkedCamera.host()};
    auto outcome = collect(CameraScanner::scan(hosts, 5));
    ASSERT_TRUE(outcome.ended);
    // A set, because the order in which probes finish isn't fixed.
    std::set<std::pair<std::string, std::optional<std::string>>> found;
    for (const auto& c : outcome.cameras)
        found.insert({c.host, c.model});
    EXPECT_EQ(
        found,
        (std::set<std::pair<std::string, std::optional<std::string>>>{
            {camera.host(), "VB-H47"}, {locked.host(), std::nullopt}, {chunkedCamera.host(), "VB-M44"}}));
    // The set would hide a camera reported twice, so the list is counted as well.
    EXPECT_EQ(outcome.cameras.size(), 3u);

    // One plain question, without credentials.
    auto requests = camera.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/-wvhttp-01-/info.cgi?item=s.hardware");
    EXPECT_FALSE(requests[0].header("authorization"));
    // rfind() with position 0 matches only at the start, so this checks the raw request line.
    EXPECT_EQ(locked.requests().at(0).rfind("GET /-wvhttp-01-/info.cgi?item=s.hardware HTTP/1.1\r\n", 0), 0u);
}

TEST(CameraScannerScan, AnEmptyListEndsAtOnce) {
    auto outcome = collect(CameraScanner::scan({}, 1.2));
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.cameras.empty());
}

// A device that never stops sending must not keep its probe, whether it trickles (no idle
// time-out would ever fire) or floods.
TEST(CameraScannerScan, AProbeHasAHardDeadlineAndABoundedAnswer) {
    FakeCamera camera;
    LoopbackDevice trickle("127.0.0.6", LoopbackDevice::Behaviour::trickle);
    auto slow = collect(CameraScanner::scan({trickle.host(), camera.host()}, 0.5));
    EXPECT_TRUE(slow.ended) << "the trickling device held its probe";
    ASSERT_EQ(slow.cameras.size(), 1u);
    EXPECT_EQ(slow.cameras[0].host, camera.host());
    // The device notices the closed connection only when a later write fails, and it pauses 50 ms
    // between writes, so the count may lag behind the scan.
    EXPECT_TRUE(eventually([&] { return trickle.open() == 0; }));

    // The time-out is far away: only the bound on the answer ends this probe.
    LoopbackDevice flood("127.0.0.7", LoopbackDevice::Behaviour::flood);
    // With a 600 s time-out and a 60 s limit in collect(), a probe that ran on would be cancelled
    // by the reader, and `ended` would be false.
    auto big = collect(CameraScanner::scan({flood.host(), camera.host()}, 600), 60s);
    EXPECT_TRUE(big.ended) << "the flooding device held its probe";
    // The flood's headers say `Server: VB`, yet one camera is all that may come out: an answer
    // that runs over the bound doesn't count as one.
    EXPECT_EQ(big.cameras.size(), 1u);
    EXPECT_TRUE(eventually([&] { return flood.open() == 0; }));
}

TEST(CameraScannerScan, AtMost64ProbesAtOnceAndEveryHostTried) {
    LoopbackDevice silent("127.0.0.8", LoopbackDevice::Behaviour::silent);
    // The same address 70 times: scan() doesn't remove duplicates, so a single device can count
    // all the probes.
    const std::vector<std::string> hosts(70, silent.host());
    auto outcome = collect(CameraScanner::scan(hosts, 3));
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.cameras.empty());
    EXPECT_EQ(silent.accepted(), 70);
    // The silent device keeps each connection until its time-out, so the first 64 fill every slot
    // and the other 6 start only as slots come free, after about 3 s.
    EXPECT_EQ(silent.mostOpen(), 64);
    EXPECT_TRUE(eventually([&] { return silent.open() == 0; }));
}

TEST(CameraScannerScan, DroppingTheStreamStopsTheScan) {
    LoopbackDevice silent("127.0.0.9", LoopbackDevice::Behaviour::silent);
    {
        // Nobody calls next() here; the scan probes by itself as long as the stream exists.
        // Leaving the block destroys the stream.
        auto stream = CameraScanner::scan(std::vector<std::string>(200, silent.host()), 600);
        ASSERT_TRUE(eventually([&] { return silent.open() == 64; }));
    }
    // The probes in flight are cut short, long before their time-out, and no new ones start.
    EXPECT_TRUE(eventually([&] { return silent.open() == 0; }));
    // Leaves time for a late probe to show up; 136 of the 200 hosts are still untried at this
    // point.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(silent.accepted(), 64);
}
