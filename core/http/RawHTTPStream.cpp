#include "http/RawHTTPStream.h"

#include "http/HTTPResponseHead.h"
#include "http/HTTPText.h"
#include "http/XCError.h"
#include "text/Text.h"
#include "tracking/HostTime.h"

#include <array>

namespace velmora {

RawHTTPStream::RawHTTPStream(URL url, std::shared_ptr<const HTTPClient::Config> config, double idleTimeout,
                             async::Continuation<HTTPClient::Part> continuation)
    : url_(std::move(url)), config_(std::move(config)), idleTimeout_(idleTimeout),
      continuation_(std::move(continuation)), strand_(asio::make_strand(config_->executor)),
      lastActivity_(hostTime()) {}

void RawHTTPStream::start() {
    asio::post(strand_, [self = shared_from_this()] {
        self->start(self->config_->auth ? self->config_->auth->preemptive(self->url_) : std::nullopt, false);
    });
}

void RawHTTPStream::cancel() {
    asio::post(strand_, [self = shared_from_this()] { self->finish(nullptr); });
}

void RawHTTPStream::start(std::optional<std::string> authorization, bool retried) {
    if (finished_)
        return;
    // Fails before any traffic, like the network would for an unknown host. A port that cannot be
    // connected to is refused rather than replaced by another one.
    if (url_.host.empty() || !url_.effectivePort()) {
        // A statement of its own: the system_error's message is a shared copy-on-write string,
        // and the temporary must let go of it before the error reaches the consumer.
        auto error = std::make_exception_ptr(XCNetworkFailure(XCNetworkError::invalidAddress));
        finish(std::move(error));
        return;
    }
    // Credentials the camera refused are not tried again until the next connection attempt.
    if (config_->auth && config_->auth->refused(url_)) {
        finish(std::make_exception_ptr(XCError::unauthorized()));
        return;
    }
    carried_ = authorization.has_value();
    if (connection_)
        connection_->close();
    connection_ = std::make_shared<HTTPConnection>(strand_, url_.isTLS() ? config_->tls : nullptr);
    head_.clear();
    headParsed_ = false;
    lastActivity_ = hostTime();

    std::string request = "GET " + requestTarget() + " HTTP/1.1\r\nHost: " + url_.hostForHeader() +
                          "\r\nAccept: */*\r\nConnection: close\r\n";
    if (authorization)
        request += "Authorization: " + *authorization + "\r\n";
    request += "\r\n";
    asio::co_spawn(strand_, run(shared_from_this(), connection_, std::move(request), retried),
                   asio::detached);
    startWatchdog();
}

asio::awaitable<void> RawHTTPStream::run([[maybe_unused]] std::shared_ptr<RawHTTPStream> self,
                                         std::shared_ptr<HTTPConnection> connection, std::string request,
                                         bool retried) {
    // `self` keeps the stream alive for as long as this connection's work runs.
    auto current = [&] { return !finished_ && connection == connection_; };
    // Errors are handed over after their catch block has closed: closing it drops the runtime's
    // own reference, and the consumer on another thread must hold the last one.
    std::exception_ptr failure;
    try {
        co_await connection->connect(url_.host, *url_.effectivePort());
    } catch (const std::system_error&) {
        failure = std::current_exception();
    }
    if (failure) {
        if (current())
            finish(std::move(failure));
        co_return;
    }
    if (!current())
        co_return;
    try {
        co_await connection->write(request);
    } catch (const std::system_error&) {
        // A failed send shows on the receive side.
    }
    std::array<char, 262144> buffer;
    for (;;) {
        if (!current())
            co_return;
        std::size_t n = 0;
        try {
            n = co_await connection->readSome(buffer);
        } catch (const std::system_error&) {
            failure = std::current_exception();
        }
        if (failure) {
            if (current())
                finish(std::move(failure));
            co_return;
        }
        if (!current())
            co_return;
        lastActivity_ = hostTime();
        if (n == 0) {
            // The camera closed the connection: a normal end, even before the head was complete.
            finish(nullptr);
            co_return;
        }
        if (headParsed_) {
            handleBody(std::string_view(buffer.data(), n));
        } else {
            head_.append(buffer.data(), n);
            if (!handleHead(retried))
                co_return;
        }
    }
}

bool RawHTTPStream::handleHead(bool retried) {
    auto end = HTTPResponseHead::findEnd(head_);
    if (!end) {
        if (head_.size() > http::kMaxResponseHeadBytes) {
            finish(std::make_exception_ptr(XCError::badResponse("oversized response header")));
            return false;
        }
        return true;
    }
    auto head = HTTPResponseHead::parse(std::string_view(head_).substr(0, *end - 4));
    if (!head) {
        finish(std::make_exception_ptr(XCError::badResponse("not an HTTP response")));
        return false;
    }
    if (head->status == 401 && config_->auth) {
        if (!retried) {
            if (auto authorization =
                    config_->auth->answer(url_, head->values("www-authenticate"), carried_)) {
                connection_->close();
                start(std::move(authorization), true);
                return false;
            }
        } else {
            config_->auth->refuse(url_);
        }
    }
    std::exception_ptr refusal;
    try {
        HTTPClient::checkStatus(head->status, head->livescopeStatus());
    } catch (const XCError&) {
        refusal = std::current_exception();
    }
    if (refusal) {
        finish(std::move(refusal));
        return false;
    }
    const std::string contentType = head->first("content-type").value_or("");
    if (!text::asciiLowercased(contentType).starts_with("multipart/x-mixed-replace")) {
        finish(std::make_exception_ptr(XCError::notMultipart(contentType)));
        return false;
    }
    std::string boundary = "boundary";
    std::string_view rest(contentType);
    bool first = true;
    while (!rest.empty()) {
        auto semi = rest.find(';');
        std::string_view piece = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        if (piece.empty())
            continue;
        if (first) {
            first = false; // the media type
            continue;
        }
        piece = http::trimBlanks(piece);
        if (http::startsWithIgnoringCase(piece, "boundary=")) {
            piece.remove_prefix(9);
            while (piece.starts_with('"'))
                piece.remove_prefix(1);
            while (piece.ends_with('"'))
                piece.remove_suffix(1);
            boundary = std::string(piece);
            break;
        }
    }
    parser_ = MultipartParser(boundary);
    chunked_.reset();
    for (const auto& value : head->values("transfer-encoding")) {
        if (text::asciiLowercased(value).find("chunked") != std::string::npos)
            chunked_.emplace();
    }
    headParsed_ = true;
    lastPart_ = hostTime();
    std::string body = head_.substr(*end);
    head_.clear();
    if (!body.empty())
        handleBody(body);
    return !finished_;
}

void RawHTTPStream::handleBody(std::string_view bytes) {
    std::string decoded;
    if (chunked_) {
        decoded = chunked_->decode(bytes);
        bytes = decoded;
    }
    // The chunks before a broken one still count, so what arrives does not depend on how the
    // network split the bytes into reads; whatever broke first in the stream is the error.
    const double now = hostTime();
    for (auto& part : parser_.append(bytes)) {
        lastPart_ = now;
        continuation_.yield(HTTPClient::Part{std::move(part.contentType), std::move(part.body), now});
    }
    if (parser_.lacksDelimiter()) {
        finish(std::make_exception_ptr(XCError::noPictures()));
        return;
    }
    std::optional<std::string> failure = parser_.failure();
    if (!failure && chunked_)
        failure = chunked_->failure();
    if (failure)
        finish(std::make_exception_ptr(XCError::badResponse(*failure)));
}

void RawHTTPStream::startWatchdog() {
    if (watchdog_)
        return;
    watchdog_.emplace(strand_);
    asio::co_spawn(strand_, watch(shared_from_this()), asio::detached);
}

asio::awaitable<void> RawHTTPStream::watch([[maybe_unused]] std::shared_ptr<RawHTTPStream> self) {
    while (!finished_ && watchdog_) {
        watchdog_->expires_after(std::chrono::seconds(1));
        std::error_code ignored;
        co_await watchdog_->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (finished_)
            co_return;
        const double now = hostTime();
        if (now - lastActivity_ > idleTimeout_) {
            auto error = std::make_exception_ptr(std::system_error(asio::error::timed_out)); // see start()
            finish(std::move(error));
        } else if (headParsed_ && now - lastPart_ > idleTimeout_) {
            // Bytes keep coming, but no part: a trickle, or a body with no delimiter in it.
            finish(std::make_exception_ptr(XCError::noPictures()));
        }
    }
}

void RawHTTPStream::finish(std::exception_ptr error) {
    if (finished_)
        return;
    finished_ = true;
    if (watchdog_)
        watchdog_->cancel();
    if (connection_)
        connection_->close();
    connection_.reset();
    continuation_.finish(std::move(error));
}

} // namespace velmora
