#include "remote/HTTPServer.h"

#include "text/Text.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <list>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace velmora {

namespace {

using asio::ip::tcp;
using Strand = asio::strand<asio::any_io_executor>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t readSize = 16384;
// A request head, its blank line included, is at most this long.
constexpr std::size_t headLimit = 65536;

// One client's connection. Everything of it but what is under the server's mutex runs on its own
// strand, so that connections are served in parallel and one that waits for a thread holds up no
// other.
struct Connection {
    using List = std::list<std::shared_ptr<Connection>>;

    Connection(tcp::socket socket, const Strand& strand) : strand(strand), socket(std::move(socket)) {}

    Strand strand;
    tcp::socket socket;
    bool closed = false;
    // Under the server's mutex: its place among the connections still waiting for their head,
    // oldest first, and the memory its unfinished head holds, as counted against the budget; or
    // its place among those whose answer is being sent, or drained after. It is closed at `due`
    // unless it has left that place by then.
    std::optional<List::iterator> awaitingHead;
    std::size_t headHeld = 0;
    List* answering = nullptr;
    List::iterator answeringAt;
    Clock::time_point due{};

    void close() {
        if (closed)
            return;
        closed = true;
        std::error_code ignored;
        socket.close(ignored);
    }
};

bool isTransientAcceptError(const std::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == std::errc::too_many_files_open_in_system;
}

// Raises the soft file-descriptor limit to the hard one, once per process: every idle client
// holds a descriptor, and the default soft limit of 1,024 is soon reached.
void raiseDescriptorLimit() {
    static std::once_flag raised;
    std::call_once(raised, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return;
        // An unlimited hard limit is refused by the kernel as a soft one.
        const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? rlim_t(1) << 20 : limit.rlim_max;
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
            limit.rlim_cur = wanted;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
}

// The io_context behind an executor of the usual kinds, or nothing.
asio::io_context* contextOf(const asio::any_io_executor& executor) {
    if (auto* plain = executor.target<asio::io_context::executor_type>())
        return &plain->context();
    if (auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>())
        return &strand->get_inner_executor().context();
    return nullptr;
}

} // namespace

// The listener runs on its own strand and each connection on one of its own; what they share (the
// live connections and those still waiting for their head) is under `mutex`.
struct HTTPServer::State : std::enable_shared_from_this<HTTPServer::State> {
    // A client that reopens every connection pushed out at the bound would have the server accept
    // and evict as fast as both can, at the cost of cores. Beyond a burst (so that a wave of clients
    // arriving together passes at once), places are made at this pace, the listener pausing between
    // rounds of `evictionRound` while further clients wait in the backlog: a client behind N
    // newcomers at the bound waits N / evictionRate.
    static constexpr double evictionRate = 4000;
    static constexpr double evictionBurst = 512;
    static constexpr double evictionRound = 16;

    State(asio::any_io_executor executor, Handler handler, Options options)
        : executor(executor), strand(asio::make_strand(executor)), acceptor(strand),
          handler(std::move(handler)), options(std::move(options)), slotFreed(strand), sweepTimer(strand) {}

    asio::any_io_executor executor;
    Strand strand;
    tcp::acceptor acceptor;
    Handler handler;
    Options options;
    StateCallback onState;
    std::size_t bound = 0;      // live connections at most
    std::size_t headBudget = 0; // bytes held for unfinished heads at most
    std::mutex mutex;
    // Under `mutex`:
    std::unordered_set<std::shared_ptr<Connection>> connections;
    // The connections without a complete head yet, in the order they were accepted.
    Connection::List awaitingHead;
    std::size_t headBytes = 0; // what their unfinished heads hold
    // The connections whose answer is being sent, and those being drained after it. Everyone in a
    // list is allowed the same time, so each list is in the order of their deadlines too.
    Connection::List sending, draining;
    bool waitingForSlot = false; // the accept loop waits on `slotFreed`
    bool sweeping = false;       // a sweep of the deadlines is on its way
    // On the listener's strand:
    asio::steady_timer slotFreed; // wakes the accept loop when it waits for a free connection
    // Deadlines are kept by one sweep for the whole server rather than by a timer per connection:
    // arming, moving and cancelling a timer three times per request was a large part of the
    // server's own work per answer, each cancel one more trip through the event loop. The sweep
    // runs while any deadline is pending, `sweepEvery` apart, so a connection closes at most that
    // much late.
    asio::steady_timer sweepTimer;
    Clock::duration sweepEvery{};
    // At the bound, a place is made for a newcomer by an eviction, which takes one of these; they
    // come back at `evictionRate` a second, up to `evictionBurst`.
    double evictions = evictionBurst;
    Clock::time_point evictionsCounted{};
    bool started = false;
    std::atomic<bool> stopped{false};

    void report(std::optional<std::string> problem) {
        if (!onState || stopped)
            return;
        try {
            onState(std::move(problem));
        } catch (...) {
            // The owner's callback must not take the server's thread down with it.
        }
    }

    // On the listener's strand; `direct` when nothing runs the executor any more, so that the
    // connections are closed here and not on their strands.
    void shutdown(bool direct) {
        stopped = true;
        std::error_code ignored;
        acceptor.close(ignored);
        std::vector<std::shared_ptr<Connection>> open;
        {
            std::lock_guard lock(mutex);
            open.assign(connections.begin(), connections.end());
        }
        for (const auto& c : open) {
            if (direct)
                c->close();
            else
                asio::post(c->strand, [c] { c->close(); });
        }
        slotFreed.cancel();
        sweepTimer.cancel();
    }

    // Under `mutex`.
    void headDoneLocked(Connection& c) {
        if (c.awaitingHead) {
            awaitingHead.erase(*c.awaitingHead);
            c.awaitingHead.reset();
        }
        headBytes -= std::exchange(c.headHeld, 0);
    }

    // Under `mutex`.
    void answerDoneLocked(Connection& c) {
        if (c.answering) {
            c.answering->erase(c.answeringAt);
            c.answering = nullptr;
        }
    }

    // On the connection's strand: from now on `c` is closed unless it leaves `phase` within
    // `allowed`.
    void enter(const std::shared_ptr<Connection>& c, Connection::List& phase,
               std::chrono::milliseconds allowed) {
        bool sweep = false;
        {
            std::lock_guard lock(mutex);
            answerDoneLocked(*c);
            c->due = Clock::now() + allowed;
            c->answeringAt = phase.insert(phase.end(), c);
            c->answering = &phase;
            sweep = sweepWantedLocked();
        }
        if (sweep)
            asio::co_spawn(strand, sweepDeadlines(), asio::detached);
    }

    // Under `mutex`, once a deadline is set: whether the sweep has to be started (after the lock).
    bool sweepWantedLocked() { return !std::exchange(sweeping, true); }

    // On the connection's strand, when its unfinished head holds `held` bytes: past the budget, the
    // connections that have waited longest for their head are closed, `c` too when it is one of them.
    void holdHead(const std::shared_ptr<Connection>& c, std::size_t held) {
        std::vector<std::shared_ptr<Connection>> closing;
        {
            std::lock_guard lock(mutex);
            if (!c->awaitingHead) // pushed out already, and closed in a moment
                return;
            headBytes += held - std::exchange(c->headHeld, held);
            while (headBytes > headBudget) {
                closing.push_back(awaitingHead.front());
                headDoneLocked(*closing.back());
            }
        }
        for (const auto& oldest : closing) {
            if (oldest == c)
                c->close();
            else
                asio::post(oldest->strand, [oldest] { oldest->close(); });
        }
    }

    void headDone(Connection& c) {
        std::lock_guard lock(mutex);
        headDoneLocked(c);
    }

    // On the connection's strand.
    void finish(const std::shared_ptr<Connection>& c) {
        c->close();
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            headDoneLocked(*c);
            answerDoneLocked(*c);
            connections.erase(c);
            wake = std::exchange(waitingForSlot, false);
        }
        if (wake)
            asio::post(strand, [self = shared_from_this()] { self->slotFreed.cancel(); });
    }

    // Makes room by closing the connection that has waited longest without a complete head, so
    // that clients that only hold connections open cannot keep others out. False when every live
    // connection has its head and is being answered. On the listener's strand: the connection
    // leaves the count at once and is closed on its own strand.
    bool evictOldestIdle() {
        std::shared_ptr<Connection> oldest;
        {
            std::lock_guard lock(mutex);
            if (awaitingHead.empty())
                return false;
            oldest = awaitingHead.front();
            headDoneLocked(*oldest);
            connections.erase(oldest);
        }
        asio::post(oldest->strand, [oldest] { oldest->close(); });
        return true;
    }

    // On the listener's strand: nothing when an eviction may be made now, else when the next round
    // of them may.
    std::optional<Clock::time_point> evictionPause() {
        const Clock::time_point now = Clock::now();
        const double earned = std::chrono::duration<double>(now - evictionsCounted).count() * evictionRate;
        evictions = std::min(evictionBurst, evictions + earned);
        evictionsCounted = now;
        if (evictions >= 1)
            return std::nullopt;
        const std::chrono::duration<double> wait((evictionRound - evictions) / evictionRate);
        return now + std::chrono::duration_cast<Clock::duration>(wait);
    }

    // Waits until the socket has bytes (or its end) and reads them into a buffer of the thread's,
    // where they stay until the caller next waits. Nothing, with `ec` set, at the end or on an error.
    asio::awaitable<std::string_view> receive(Connection& c, std::error_code& ec);
    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> sweepDeadlines();
    asio::awaitable<void> serve(std::shared_ptr<Connection> c);
    asio::awaitable<HTTPResponse> respond(const std::string& head);
};

asio::awaitable<std::string_view> HTTPServer::State::receive(Connection& c, std::error_code& ec) {
    // Every read lands here first, and the caller keeps what it needs before it waits again.
    thread_local std::array<char, readSize> scratch;
    for (;;) {
        // Waiting for readiness rather than reading: an idle connection then holds no buffer.
        co_await c.socket.async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec && c.closed)
            ec = asio::error::operation_aborted;
        if (ec)
            co_return std::string_view();
        std::size_t n = c.socket.read_some(asio::buffer(scratch), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            ec = {};
            continue;
        }
        co_return std::string_view(scratch.data(), n);
    }
}

asio::awaitable<void> HTTPServer::State::acceptLoop() {
    auto self = shared_from_this();
    // A waiting client is taken at once: under a burst, one wake-up of the listener takes in the
    // backlog instead of one client per trip through the event loop. A few dozen at a time, so
    // that a flood of clients does not keep the strand from a stop.
    constexpr int takenAtOnce = 32;
    int taken = 0;
    while (!stopped) {
        std::error_code ec;
        Strand connectionStrand = asio::make_strand(executor);
        tcp::socket socket(connectionStrand);
        if (++taken <= takenAtOnce)
            socket = acceptor.accept(asio::any_io_executor(connectionStrand), ec);
        if (taken > takenAtOnce || ec == asio::error::would_block || ec == asio::error::try_again) {
            taken = 0;
            ec = {};
            socket = co_await acceptor.async_accept(asio::any_io_executor(connectionStrand),
                                                    asio::redirect_error(asio::use_awaitable, ec));
        }
        if (stopped)
            co_return;
        if (ec) {
            if (ec == asio::error::operation_aborted)
                co_return;
            if (ec == asio::error::connection_aborted)
                continue;
            if (isTransientAcceptError(ec)) {
                // Out of descriptors below the bound (the rest of the application holds more than
                // its reserve): an idle connection gives its descriptor up, on its own strand in a
                // moment.
                const bool evicted = ec == asio::error::no_descriptors && evictOldestIdle();
                asio::steady_timer pause(strand, std::chrono::milliseconds(evicted ? 1 : 100));
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                continue;
            }
            report(ec.message());
            co_return;
        }
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (connections.size() < bound)
                    break;
                // Set before the eviction is tried, so that a place freed meanwhile wakes the loop.
                waitingForSlot = true;
            }
            // Every place is taken by a request being answered, and those end soon, or evictions
            // are ahead of their pace: the newcomer waits for a place or the next round, and further
            // clients wait in the listen backlog.
            Clock::time_point wake = Clock::time_point::max();
            if (const auto paused = evictionPause()) {
                wake = *paused;
            } else if (evictOldestIdle()) {
                evictions -= 1;
                continue;
            }
            slotFreed.expires_at(wake);
            {
                std::lock_guard lock(mutex);
                if (!waitingForSlot) // a place came free since
                    continue;
            }
            co_await slotFreed.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (stopped)
                co_return;
        }
        socket.non_blocking(true, ec);
        auto c = std::make_shared<Connection>(std::move(socket), connectionStrand);
        bool sweep = false;
        {
            std::lock_guard lock(mutex);
            waitingForSlot = false;
            connections.insert(c);
            c->due = Clock::now() + options.headDeadline;
            c->awaitingHead = awaitingHead.insert(awaitingHead.end(), c);
            sweep = sweepWantedLocked();
        }
        if (sweep)
            asio::co_spawn(strand, sweepDeadlines(), asio::detached);
        asio::co_spawn(connectionStrand, serve(c), asio::detached);
    }
}

asio::awaitable<void> HTTPServer::State::sweepDeadlines() {
    auto self = shared_from_this();
    for (bool pending = true; pending;) {
        std::error_code ec;
        sweepTimer.expires_after(sweepEvery);
        co_await sweepTimer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (stopped)
            co_return;
        std::vector<std::shared_ptr<Connection>> expired;
        {
            std::lock_guard lock(mutex);
            const Clock::time_point now = Clock::now();
            while (!awaitingHead.empty() && awaitingHead.front()->due <= now) {
                expired.push_back(awaitingHead.front());
                headDoneLocked(*expired.back());
            }
            for (Connection::List* phase : {&sending, &draining}) {
                while (!phase->empty() && phase->front()->due <= now) {
                    expired.push_back(phase->front());
                    answerDoneLocked(*expired.back());
                }
            }
            pending = !awaitingHead.empty() || !sending.empty() || !draining.empty();
            sweeping = pending;
        }
        for (const auto& c : expired)
            asio::post(c->strand, [c] { c->close(); });
    }
}

asio::awaitable<void> HTTPServer::State::serve(std::shared_ptr<Connection> c) {
    auto self = shared_from_this();
    // Grown by doubling up to the limit and never past it, so that what it holds is what the budget
    // counts; freed as soon as the head is complete.
    std::vector<char> buffer;
    std::optional<std::string> head;
    for (;;) {
        std::error_code ec;
        const std::string_view got = co_await receive(*c, ec);
        const std::size_t from = buffer.size() >= 3 ? buffer.size() - 3 : 0;
        const std::size_t kept = std::min(got.size(), headLimit - buffer.size());
        if (buffer.size() + kept > buffer.capacity())
            buffer.reserve(std::min(
                headLimit, std::max({buffer.size() + kept, 2 * buffer.capacity(), std::size_t(1024)})));
        buffer.insert(buffer.end(), got.begin(), got.begin() + kept);
        // The search comes first, so a head that arrives with the client's close is still answered.
        const std::string_view received(buffer.data(), buffer.size());
        if (std::size_t end = received.find("\r\n\r\n", from); end != std::string_view::npos) {
            head = std::string(received.substr(0, end));
            break;
        }
        // No blank line within the limit: dropped without an answer, like a client that went away.
        if (ec || c->closed || buffer.size() == headLimit) {
            finish(c);
            co_return;
        }
        holdHead(c, buffer.capacity());
        if (c->closed) {
            finish(c);
            co_return;
        }
    }
    headDone(*c);
    buffer = std::vector<char>(); // an assignment of {} would keep the memory

    HTTPResponse response = co_await respond(*head);
    if (c->closed) { // stopped while the handler ran
        finish(c);
        co_return;
    }

    enter(c, sending, options.sendDeadline);
    const std::string bytes = response.serialized();
    std::error_code ec;
    // Most answers fit the socket's buffer and leave at once, without a trip through the event loop.
    std::size_t sent = 0;
    while (sent < bytes.size() && !ec)
        sent += c->socket.write_some(asio::buffer(bytes.data() + sent, bytes.size() - sent), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again)
        ec = {};
    if (!ec && sent < bytes.size())
        co_await asio::async_write(c->socket, asio::buffer(bytes.data() + sent, bytes.size() - sent),
                                   asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && !c->closed) {
        // Closing a socket with unread bytes (a request body) makes the kernel reset the connection,
        // and a reset can discard the answer before the client has read it. So end the sending side,
        // read and drop what the client still sends until it closes, and close after a short while
        // at the latest.
        c->socket.shutdown(tcp::socket::shutdown_send, ec);
        enter(c, draining, options.drainTime);
        while (!ec && !c->closed)
            co_await receive(*c, ec);
    }
    finish(c);
}

asio::awaitable<HTTPResponse> HTTPServer::State::respond(const std::string& head) {
    auto request = HTTPRequest::parse(text::replacingInvalidUTF8(head));
    if (!request)
        co_return HTTPResponse::error(APIError(400, "Malformed request."));
    try {
        co_return co_await handler(std::move(*request));
    } catch (const APIError& error) {
        co_return HTTPResponse::error(error);
    } catch (const std::exception& error) {
        co_return HTTPResponse::error(APIError(500, error.what()));
    } catch (...) {
        co_return HTTPResponse::error(APIError(500, "The request could not be handled."));
    }
}

HTTPServer::HTTPServer(asio::any_io_executor executor, int port, Handler handler)
    : HTTPServer(std::move(executor), port, std::move(handler), Options{}) {}

HTTPServer::HTTPServer(asio::any_io_executor executor, int port, Handler handler, Options options) {
    if (port < 1 || port > 65535)
        throw APIError(400, "Invalid port.");
    const auto portNumber = static_cast<unsigned short>(port);
    raiseDescriptorLimit();
    state_ = std::make_shared<State>(std::move(executor), std::move(handler), std::move(options));
    state_->bound =
        std::max<std::size_t>(1, state_->options.maxConnections.value_or(defaultConnectionBound()));
    state_->headBudget = std::max(state_->options.headBudget, headLimit);
    const Options& o = state_->options;
    state_->sweepEvery =
        std::clamp<Clock::duration>(std::min({o.headDeadline, o.sendDeadline, o.drainTime}) / 8,
                                    std::chrono::milliseconds(1), std::chrono::milliseconds(250));
    tcp::acceptor& acceptor = state_->acceptor;

    auto bindTo = [&](const tcp::endpoint& endpoint, bool dualStack) {
        acceptor.open(endpoint.protocol());
        if (dualStack)
            acceptor.set_option(asio::ip::v6_only(false));
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
    };
    if (const auto& address = state_->options.address) {
        bindTo(tcp::endpoint(*address, portNumber), false);
        return;
    }
    // All interfaces: one IPv6 socket that also takes IPv4, or IPv4 alone where IPv6 is missing.
    try {
        bindTo(tcp::endpoint(asio::ip::address_v6::any(), portNumber), true);
    } catch (const std::system_error& error) {
        if (error.code() == asio::error::address_in_use || error.code() == asio::error::access_denied)
            throw;
        std::error_code ignored;
        acceptor.close(ignored);
        bindTo(tcp::endpoint(asio::ip::address_v4::any(), portNumber), false);
    }
}

std::size_t HTTPServer::defaultConnectionBound() {
    raiseDescriptorLimit();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 64;
    constexpr std::size_t most = 16384;
    if (limit.rlim_cur == RLIM_INFINITY)
        return most;
    const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
    // Cameras, files, the display and the keyring need descriptors too.
    const std::size_t reserve = std::clamp<std::size_t>(descriptors / 4, 16, 1024);
    return std::clamp<std::size_t>(descriptors > reserve ? descriptors - reserve : 1, 1, most);
}

HTTPServer::~HTTPServer() {
    stop();
}

void HTTPServer::start(StateCallback onState) {
    asio::post(state_->strand, [s = state_, onState = std::move(onState)]() mutable {
        if (s->started || s->stopped)
            return;
        s->started = true;
        s->onState = std::move(onState);
        std::error_code ec;
        s->acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            s->report(ec.message());
            return;
        }
        // A connection is handed over once its first bytes arrive, or after `silenceHeldBack`: a
        // client that reopens each silent connection the bound pushes out then gets a place about
        // once a second per connection rather than at every accept. Where the system refuses the
        // option, connections are taken at once.
        if (const int seconds = int(s->options.silenceHeldBack.count()); seconds > 0)
            ::setsockopt(s->acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds,
                         sizeof seconds);
        // Accepts without waiting in the listener's loop; asio still waits for readiness itself.
        s->acceptor.non_blocking(true, ec);
        s->report(std::nullopt);
        asio::co_spawn(s->strand, s->acceptLoop(), asio::detached);
    });
}

void HTTPServer::stop() {
    const std::shared_ptr<State>& s = state_;
    if (s->strand.running_in_this_thread()) {
        s->shutdown(false);
        return;
    }
    asio::io_context* io = contextOf(s->executor);
    if (io && io->stopped()) {
        // Nothing runs the executor any more, so nothing else touches the state.
        s->shutdown(true);
        return;
    }
    if (!io || io->get_executor().running_in_this_thread()) {
        // Waiting here could hold the very thread the strand needs.
        asio::post(s->strand, [s] { s->shutdown(false); });
        return;
    }
    // Wait, so that the port is free for a new server made right after.
    std::promise<void> done;
    asio::post(s->strand, [s, &done] {
        s->shutdown(false);
        done.set_value();
    });
    done.get_future().wait();
}

} // namespace velmora
