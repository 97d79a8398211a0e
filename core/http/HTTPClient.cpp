/*
 * Runs one-shot GETs as coroutines and hands endless ones to RawHTTPStream. get() puts each
 * request on a strand, where performGet makes one attempt after another: each opens its own
 * connection, sends the request and reads the head, then either goes round again (a challenge to
 * answer, a redirect to follow) or checks the status and reads the body. An IdleGuard, rearmed
 * after every read that brings bytes, closes a silent connection, and the error this causes is
 * reported as a time-out. The configuration is constant and shared; what changes between requests
 * is the credential cache it points to.
 */
#include "http/HTTPClient.h"

#include "async/Task.h"
#include "http/ChunkedDecoder.h"
#include "http/HTTPResponseHead.h"
#include "http/HTTPText.h"
#include "http/RawHTTPStream.h"
#include "http/XCError.h"
#include "text/Text.h"

#include <array>
#include <chrono>

namespace velmora {

// Without a user name `auth` stays null, and a 401 then goes straight to checkStatus. The TLS
// context is built once here and shared by the connections of all requests.
HTTPClient::HTTPClient(std::string username, std::string password, double timeout, TLSTrust trust,
                       async::Executor executor)
    : config_(std::make_shared<const Config>(
          Config{username, password, timeout, makeTLSContext(trust), std::move(executor),
                 username.empty() ? nullptr : std::make_shared<HTTPAuthCache>(username, password)})) {}

// The livescope value counts only beside a 200: 200 with 5 throws livescope(5), while 401 with 5
// is still unauthorized. A missing value passes like 0. Other success codes, such as 204, fail as
// HTTP errors.
void HTTPClient::checkStatus(int status, std::optional<std::int64_t> livescope) {
    if (status == 200) {
        if (livescope && *livescope != 0)
            throw XCError::livescope(*livescope);
        return;
    }
    if (status == 401)
        throw XCError::unauthorized();
    throw XCError::http(status);
}

namespace {

// Closes the connection when a request has made no progress for its time-out. Lives on the
// request's strand, like the request itself.
class IdleGuard {
public:
    IdleGuard(async::Executor executor, double seconds, std::shared_ptr<HTTPConnection> connection)
        : state_(std::make_shared<State>(executor, connection)),
          duration_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(std::max(seconds, 0.0)))) {
        arm();
    }
    // Cancelling ends the pending wait with an error, so its handler returns without closing
    // anything.
    ~IdleGuard() { state_->timer.cancel(); }

    // Setting a new expiry cancels the wait before it, so one live wait remains however often this
    // is called.
    void arm() {
        state_->timer.expires_after(duration_);
        state_->timer.async_wait([state = state_](std::error_code ec) {
            // A wait that ran out just before a rearm may already have its handler queued without
            // an error. The moved expiry gives it away: queued at 10 s, rearmed to 20 s, it sees
            // 20 > 10 and leaves the connection open.
            if (ec || state->timer.expiry() > std::chrono::steady_clock::now())
                return;
            // Set before closing, so that the request, woken by the aborted operation, can tell a
            // time-out from another network error.
            state->fired = true;
            if (auto connection = state->connection.lock())
                connection->close();
        });
    }
    bool fired() const { return state_->fired; }

private:
    // Owned by the guard and by the waiting handler, so a handler that runs after the guard is
    // gone still finds its state. The connection is held weakly: a pending timer must not keep it
    // open.
    struct State {
        State(async::Executor executor, std::weak_ptr<HTTPConnection> c) : timer(executor), connection(c) {}
        asio::steady_timer timer;
        std::weak_ptr<HTTPConnection> connection;
        bool fired = false;
    };
    std::shared_ptr<State> state_;
    std::chrono::steady_clock::duration duration_;
};

struct Answer {
    HTTPResponseHead head;
    std::shared_ptr<HTTPConnection> connection;
    std::string rest; // body bytes read with the head
};

std::string requestText(const URL& url, const std::optional<std::string>& authorization) {
    std::string request = "GET " + url.requestTarget() + " HTTP/1.1\r\nHost: " + url.hostForHeader();
    // An explicit port is named only when it is not the scheme's default: http with 8080 adds
    // ":8080", http with 80 adds nothing.
    if (url.port && url.effectivePort() != (url.isTLS() ? 443 : 80))
        request += ":" + text::decimal(*url.port);
    // Each attempt has its own connection, so none is kept open. The close also marks the end of a
    // body that announces no length.
    request += "\r\nAccept: */*\r\nConnection: close\r\n";
    if (authorization)
        request += "Authorization: " + *authorization + "\r\n";
    return request + "\r\n";
}

// Connects, sends the request and reads the response head.
asio::awaitable<Answer> fetchHead(const URL& url, const std::optional<std::string>& authorization,
                                  IdleGuard& guard, std::shared_ptr<HTTPConnection> connection) {
    // The caller has checked that there is a port. The guard is first rearmed after a read below,
    // so resolving, connecting, the TLS handshake, sending and the wait for the first bytes share
    // one time-out.
    co_await connection->connect(url.host, *url.effectivePort());
    co_await connection->write(requestText(url, authorization));
    std::string bytes;
    std::array<char, 16384> buffer;
    for (;;) {
        // The search covers all bytes so far, so a blank line split between two reads is still
        // found.
        if (auto end = HTTPResponseHead::findEnd(bytes)) {
            // `end` lies past the four bytes of the blank line: with 40, the parser gets the first
            // 36 bytes and the body starts at 40.
            auto head = HTTPResponseHead::parse(std::string_view(bytes).substr(0, *end - 4));
            if (!head)
                throw XCError::badResponse("not an HTTP response");
            co_return Answer{std::move(*head), connection, bytes.substr(*end)};
        }
        // Bounds a head that is still incomplete; a complete one has already left the loop, along
        // with any body bytes that came with it.
        if (bytes.size() > http::kMaxResponseHeadBytes)
            throw XCError::badResponse("oversized response header");
        const std::size_t n = co_await connection->readSome(buffer);
        if (n == 0)
            throw XCError::badResponse("not an HTTP response");
        guard.arm();
        bytes.append(buffer.data(), n);
    }
}

// Chooses the framing in order: chunked coding, then Content-Length, then everything up to the
// close. Each starts with `answer.rest`, since those bytes have already left the socket.
asio::awaitable<std::string> readBody(Answer& answer, IdleGuard& guard) {
    std::array<char, 65536> buffer;
    std::string body;
    // The view points into `buffer` and holds until the next call; nullopt means the peer closed.
    auto more = [&]() -> asio::awaitable<std::optional<std::string_view>> {
        const std::size_t n = co_await answer.connection->readSome(buffer);
        if (n == 0)
            co_return std::nullopt;
        guard.arm();
        co_return std::string_view(buffer.data(), n);
    };
    // Tested before appending, so the body never grows past the limit, even when no length was
    // announced.
    auto add = [&](std::string_view bytes) {
        if (body.size() + bytes.size() > http::kMaxBodyBytes)
            throw XCError::badResponse("oversized response body");
        body.append(bytes);
    };
    bool chunkedCoding = false;
    for (const auto& value : answer.head.values("transfer-encoding"))
        chunkedCoding = chunkedCoding || text::asciiLowercased(value).find("chunked") != std::string::npos;
    if (chunkedCoding) {
        ChunkedDecoder decoder;
        std::optional<std::string_view> bytes = answer.rest;
        while (bytes) {
            add(decoder.decode(*bytes));
            if (decoder.failure())
                throw XCError::badResponse(*decoder.failure());
            // Asked after the decoded bytes were added, so data that arrives with the end of the
            // coding is kept. A close before this point means a truncated body.
            if (decoder.finished())
                co_return body;
            bytes = co_await more();
        }
        throw XCError::badResponse("truncated response body");
    }
    std::optional<std::int64_t> length;
    if (auto value = answer.head.first("content-length")) {
        length = text::readInteger(*value);
        if (!length || *length < 0)
            throw XCError::badResponse("invalid content length");
        // An announced length over the limit fails here, before more is read.
        if (static_cast<std::uint64_t>(*length) > http::kMaxBodyBytes)
            throw XCError::badResponse("oversized response body");
    }
    std::optional<std::string_view> bytes = answer.rest;
    while (bytes) {
        add(*bytes);
        // A length of 0 returns on the first pass without touching the socket. Surplus bytes are
        // cut: 12 received for a length of 10 leave 10.
        if (length && body.size() >= static_cast<std::size_t>(*length)) {
            body.resize(static_cast<std::size_t>(*length));
            co_return body;
        }
        bytes = co_await more();
    }
    // The peer has closed: too early if a length was promised, otherwise the regular end.
    if (length)
        throw XCError::badResponse("truncated response body");
    co_return body;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Takes its arguments by value, so they live as long as the coroutine. The two lambdas refer to
// `url` itself and so follow it through redirects.
asio::awaitable<std::string> performGet(std::shared_ptr<const HTTPClient::Config> config, URL url) {
    const URL origin = url;
    // Credentials the camera refused are not tried again until the next connection attempt.
    auto refused = [&] { return config->auth && config->auth->refused(url); };
    if (refused())
        throw XCError::unauthorized();
    auto preemptive = [&] { return config->auth ? config->auth->preemptive(url) : std::nullopt; };
    std::optional<std::string> authorization = preemptive();
    // One 401 per request is answered: the first challenge, or the one that rejected the answer
    // sent unasked (a changed password or an expired nonce).
    bool challengeAnswered = false;
    // The same bound on hops as the platform's URL loading.
    for (int redirects = 0;;) {
        // Fails before any traffic, like the network would for an unknown host.
        if (url.host.empty() || !url.effectivePort())
            throw XCNetworkFailure(XCNetworkError::invalidAddress);
        // This is the strand chosen in get(), so the timer's handler never runs at the same time
        // as the request.
        auto executor = co_await asio::this_coro::executor;
        auto connection = std::make_shared<HTTPConnection>(executor, url.isTLS() ? config->tls : nullptr);
        // Made anew for each attempt, which restarts the time-out, and outside the try so that the
        // catch can ask whether it fired.
        IdleGuard guard(executor, config->timeout, connection);
        try {
            Answer answer = co_await fetchHead(url, authorization, guard, connection);
            const int status = answer.head.status;
            // With nothing cached, the first 401 is answered and the request repeated; a second
            // one records the refusal and fails below as unauthorized. If an answer sent unasked
            // is rejected, only a stale nonce earns another attempt.
            if (status == 401 && config->auth) {
                if (!challengeAnswered) {
                    challengeAnswered = true;
                    authorization = config->auth->answer(url, answer.head.values("www-authenticate"),
                                                         authorization.has_value());
                    if (authorization) {
                        connection->close();
                        continue;
                    }
                } else if (authorization) {
                    config->auth->refuse(url);
                }
            }
            // Sixteen redirects are followed; the next one reaches checkStatus and fails with its
            // own status.
            if (isRedirect(status) && redirects < 16) {
                auto location = answer.head.first("location");
                auto next = location ? url.resolve(*location) : std::nullopt;
                // Credentials are for the camera alone: a redirect elsewhere is not followed.
                if (next && next->sameOrigin(origin)) {
                    ++redirects;
                    url = *next;
                    // Asked again because another request sharing the cache may have been refused
                    // in the meantime.
                    if (refused())
                        throw XCError::unauthorized();
                    // An answer is made for one request target, so the new URL needs its own, and
                    // may have one 401 of its own answered.
                    authorization = preemptive();
                    challengeAnswered = false;
                    connection->close();
                    continue;
                }
            }
            // Comes before the body, so the body of a failed answer is never read.
            HTTPClient::checkStatus(status, answer.head.livescopeStatus());
            std::string body = co_await readBody(answer, guard);
            connection->close();
            co_return text::replacingInvalidUTF8(body);
        } catch (const std::system_error&) {
            if (guard.fired())
                throw std::system_error(asio::error::timed_out);
            throw;
        }
    }
}

} // namespace

asio::awaitable<std::string> HTTPClient::get(URL url) const {
    // A strand of its own keeps the request and its idle timer off each other's toes.
    auto strand = asio::make_strand(config_->executor);
    // Named locals: g++ 12 mishandles temporaries inside a co_await expression.
    auto body = [config = config_, url] { return performGet(config, url); };
    // The lambda carries its own reference to the configuration and a copy of the URL, so a
    // request that has started no longer needs this client object.
    auto request = async::onExecutor(strand, std::move(body));
    co_return co_await std::move(request);
}

void HTTPClient::forgetRefusals() const {
    if (config_->auth)
        config_->auth->forgetRefusals();
}

// The termination handler shares ownership of the stream and is registered before start(), so that
// an early end can still cancel it.
void HTTPClient::stream(const URL& url, double idleTimeout, async::Continuation<Part> continuation) const {
    auto stream = std::make_shared<RawHTTPStream>(url, config_, idleTimeout, continuation);
    continuation.onTermination([stream](async::Termination) { stream->cancel(); });
    stream->start();
}

} // namespace velmora
