/*
 * Lists the addresses of the local IPv4 networks, asks each over HTTP for its hardware name and
 * streams out those that answer like a camera. scan spawns runScan, which keeps a limited number
 * of probeInto tasks going; each reports its probe's result, found or empty, on an internal
 * stream, and runScan forwards the cameras and starts the next host as results come in. Inside a
 * probe, failures end as an empty result, so one bad device does not stop the scan. Cancellation
 * travels from the consumer's stream to the scan task and from there to the probes.
 */
#include "camera/CameraScanner.h"

#include "async/Task.h"
#include "camera/XCResponse.h"
#include "http/ChunkedDecoder.h"
#include "http/HTTPConnection.h"
#include "http/HTTPResponseHead.h"
#include "http/HTTPText.h"
#include "http/URL.h"
#include "text/Text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <set>

namespace velmora {

namespace {

// getifaddrs gives one entry per address, so an interface with several addresses appears several
// times. Entries without IPv4 stay in the result with no address, and hosts() passes over them.
std::vector<CameraScanner::Interface> readInterfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::vector<CameraScanner::Interface> interfaces;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        CameraScanner::Interface interface;
        interface.up = (entry->ifa_flags & IFF_UP) != 0;
        interface.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // ifa_addr may be null for an interface without an address, so it is tested before its
        // family is read.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            interface.ipv4Address =
                ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
            if (entry->ifa_netmask)
                interface.netmask =
                    ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        }
        interfaces.push_back(interface);
    }
    freeifaddrs(list);
    return interfaces;
}

// Why a probe gave up before the answer was complete; it counts as no camera.
struct ProbeAbandoned {};

// A cancellation that arrives between two socket operations (or during the name lookup, which
// cannot be cancelled) would otherwise go unnoticed until the deadline: it is checked before
// every step. The check and the step that follows run in one go on the probe's strand.
asio::awaitable<void> stopWhenCancelled() {
    const bool cancelled = co_await async::isCancelled();
    if (cancelled)
        throw ProbeAbandoned{};
    co_return;
}

// Reads the answer's body, refusing more than the cap.
asio::awaitable<std::string> readBody(HTTPConnection& connection, const HTTPResponseHead& head,
                                      std::string rest) {
    bool chunkedCoding = false;
    for (const auto& value : head.values("transfer-encoding"))
        chunkedCoding = chunkedCoding || text::asciiLowercased(value).find("chunked") != std::string::npos;
    std::optional<std::int64_t> length;
    // Chunked coding overrides Content-Length, as HTTP requires; length then stays empty and the
    // decoder alone decides where the body ends.
    if (auto value = head.first("content-length"); value && !chunkedCoding) {
        length = text::readInteger(*value);
        if (!length || *length < 0)
            throw ProbeAbandoned{};
    }
    std::optional<ChunkedDecoder> decoder;
    if (chunkedCoding)
        decoder.emplace();
    std::string body;
    std::array<char, 16384> buffer;
    // Starts with the body bytes that arrived together with the head. They are handled before the
    // first read, so a body that is already complete needs no further read.
    std::string_view bytes = rest;
    for (;;) {
        if (decoder) {
            body += decoder->decode(bytes);
            if (decoder->failure())
                throw ProbeAbandoned{};
            if (decoder->finished())
                break;
        } else {
            body += bytes;
        }
        if (body.size() > CameraScanner::maxAnswerBytes)
            throw ProbeAbandoned{};
        // Surplus bytes are dropped: with a length of 20 and 25 bytes received, the body is cut to
        // 20. A length of 0 ends here on the first pass.
        if (length && body.size() >= static_cast<std::size_t>(*length)) {
            body.resize(static_cast<std::size_t>(*length));
            break;
        }
        co_await stopWhenCancelled();
        const std::size_t n = co_await connection.readSome(buffer);
        if (n == 0) {
            // With neither a length nor chunks, the closing of the connection is the regular end
            // of the body.
            if (length || decoder)
                throw ProbeAbandoned{}; // cut off before its announced end
            break;
        }
        bytes = std::string_view(buffer.data(), n);
    }
    co_return body;
}

// One hardware question to one address. Runs on a strand of its own. The whole exchange has a
// hard deadline: a device that trickles bytes forever must not keep its slot.
asio::awaitable<std::optional<DiscoveredCamera>> probe(std::string host, double timeout) {
    auto url = URL::parse("http://" + host + "/-wvhttp-01-/info.cgi?item=s.hardware");
    if (!url || url->host.empty() || !url->effectivePort())
        co_return std::nullopt;
    auto executor = co_await asio::this_coro::executor;
    // Shared with the timer's handler, which may already be queued when the probe ends and must
    // still find a live object.
    auto connection = std::make_shared<HTTPConnection>(executor, nullptr);
    asio::steady_timer deadline(executor);
    // The clamp keeps the conversion to the clock's integer ticks in range; a negative timeout
    // expires at once.
    deadline.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::clamp(timeout, 0.0, 86400.0))));
    // Cancelling the timer calls this handler with an error, so only a real expiry closes the
    // connection. The exchange then fails and lands in the catch blocks below.
    deadline.async_wait([connection](std::error_code ec) {
        if (!ec)
            connection->close();
    });
    std::string request = "GET " + url->requestTarget() + " HTTP/1.1\r\nHost: " + url->hostForHeader();
    if (url->port)
        request += ":" + text::decimal(*url->port);
    request += "\r\nAccept: */*\r\nConnection: close\r\n\r\n";

    std::optional<DiscoveredCamera> found;
    try {
        co_await stopWhenCancelled();
        co_await connection->connect(url->host, *url->effectivePort());
        co_await stopWhenCancelled();
        co_await connection->write(request);
        std::string bytes;
        std::array<char, 16384> buffer;
        std::optional<std::size_t> end;
        while (!(end = HTTPResponseHead::findEnd(bytes))) {
            if (bytes.size() > http::kMaxResponseHeadBytes)
                throw ProbeAbandoned{};
            co_await stopWhenCancelled();
            const std::size_t n = co_await connection->readSome(buffer);
            if (n == 0)
                throw ProbeAbandoned{};
            bytes.append(buffer.data(), n);
        }
        // The end offset lies just past the blank line. For a 200-byte head, the first 196 bytes
        // are parsed and the body starts at byte 200.
        auto head = HTTPResponseHead::parse(std::string_view(bytes).substr(0, *end - 4));
        if (!head)
            throw ProbeAbandoned{};
        // connection and head are passed by reference and must outlive the read; the leftover
        // bytes are handed over by value.
        auto read = readBody(*connection, *head, bytes.substr(*end));
        const std::string body = co_await std::move(read);
        found = CameraScanner::identify(host, head->status, head->headers, text::replacingInvalidUTF8(body));
    } catch (const ProbeAbandoned&) {
    } catch (const std::exception&) {
        // Refused, timed out, cut short, cancelled: not a camera.
    }
    deadline.cancel();
    connection->close();
    co_return found;
}

// An empty result is yielded too, because runScan counts results to know when a slot is free.
asio::awaitable<void> probeInto(std::string host, double timeout,
                                async::Continuation<std::optional<DiscoveredCamera>> done) {
    auto answer = probe(std::move(host), timeout);
    done.yield(co_await std::move(answer));
}

asio::awaitable<void> runScan(std::vector<std::string> hosts, double timeout,
                              async::Continuation<DiscoveredCamera> cameras, async::Executor executor) {
    // Unbounded so that no result is dropped: a lost one would leave running too high and the loop
    // waiting for it.
    auto results = async::makeStream<std::optional<DiscoveredCamera>>(async::Buffering::unbounded());
    std::vector<async::TaskHandle> probes;
    std::size_t next = 0;
    std::size_t running = 0;
    auto startProbe = [&] {
        // Drops finished handles so that the list does not grow with the number of hosts.
        std::erase_if(probes, [](const async::TaskHandle& p) { return p.isFinished(); });
        probes.push_back(
            async::TaskHandle::spawn(executor, [host = hosts[next], timeout, done = results.second] {
                return probeInto(host, timeout, done);
            }));
        ++next;
        ++running;
    };
    // Fills the slots first: of 1021 hosts, 64 start here and the rest follow one for each result
    // taken.
    while (next < hosts.size() && running < CameraScanner::maxProbes)
        startProbe();
    while (running > 0) {
        auto wait = results.first.next();
        auto result = co_await std::move(wait);
        if (!result)
            break; // the scan was cancelled
        --running;
        // The outer optional is empty at the stream's end, the inner one when the probe found no
        // camera.
        if (*result)
            cameras.yield(std::move(**result));
        const bool cancelled = co_await async::isCancelled();
        if (next < hosts.size() && !cancelled)
            startProbe();
    }
    // Every probe started is waited for; after a cancellation they end at once with nothing.
    for (auto& p : probes)
        p.cancel();
    for (auto& p : probes) {
        auto ended = p.wait();
        co_await std::move(ended);
    }
    // Comes after the waits, so the consumer sees the end only once the probes have ended.
    cameras.finish();
}

} // namespace

std::string CameraScanner::dottedQuad(std::uint32_t address) {
    return text::decimal(address >> 24) + "." + text::decimal((address >> 16) & 0xFF) + "." +
           text::decimal((address >> 8) & 0xFF) + "." + text::decimal(address & 0xFF);
}

std::vector<std::string> CameraScanner::hosts(const std::vector<Interface>& interfaces) {
    std::vector<std::string> list;
    std::set<std::uint32_t> listed;
    for (const Interface& interface : interfaces) {
        if (!interface.up || interface.loopback || !interface.ipv4Address || !interface.netmask)
            continue;
        // A wide network is cut to the /22 block around this machine's address.
        const std::uint32_t mask = *interface.netmask | 0xFFFFFC00u;
        if (mask == 0xFFFFFFFEu || mask == 0xFFFFFFFFu)
            continue;
        const std::uint32_t own = *interface.ipv4Address;
        const std::uint32_t network = own & mask;
        for (std::uint32_t n = 1; n < ~mask; ++n) {
            const std::uint32_t candidate = network | n;
            if (candidate != own && listed.insert(candidate).second)
                list.push_back(dottedQuad(candidate));
        }
    }
    return list;
}

std::vector<std::string> CameraScanner::localHosts() {
    return hosts(readInterfaces());
}

// Returns at once; the probing runs in the spawned task.
async::Stream<DiscoveredCamera> CameraScanner::scan(std::vector<std::string> hosts, double timeout,
                                                    async::Executor executor) {
    auto cameras = async::makeStream<DiscoveredCamera>(async::Buffering::unbounded());
    auto task = async::TaskHandle::spawn(
        executor, [hosts = std::move(hosts), timeout, out = cameras.second, executor]() mutable {
            return runScan(std::move(hosts), timeout, out, executor);
        });
    cameras.second.onTermination([task](async::Termination) { task.cancel(); });
    return std::move(cameras.first);
}

std::optional<DiscoveredCamera>
CameraScanner::identify(const std::string& host, int status,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body) {
    // Only the received name is lowercased, so callers must pass name in lower case. The first
    // match wins.
    auto header = [&](std::string_view name) -> std::optional<std::string> {
        for (const auto& [n, v] : headers) {
            if (text::asciiLowercased(n) == name)
                return v;
        }
        return std::nullopt;
    };
    // A 200 answer without the key is not rejected here; it still goes through the header checks.
    if (status == 200) {
        const auto values = XCResponse::parse(body);
        if (auto model = values.find("s.hardware"); model != values.end())
            return DiscoveredCamera{host, model->second};
    }
    // Cameras that want a login still tell their kind in their headers.
    if (auto server = header("server"); server && text::asciiLowercased(*server) == "vb")
        return DiscoveredCamera{host, std::nullopt};
    // The header's presence is enough; its value is not looked at.
    if (header("livescope-status"))
        return DiscoveredCamera{host, std::nullopt};
    return std::nullopt;
}

} // namespace velmora
