#pragma once

#include "http/ChunkedDecoder.h"
#include "http/HTTPClient.h"
#include "http/MultipartParser.h"

#include <asio.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// One endless "multipart/x-mixed-replace" GET over TCP or TLS: writes the request, reads the head,
// answers one 401 on a fresh connection (after the camera's first challenge the request carries its
// answer from the start), checks status and content type, undoes chunked coding,
// cuts the body into parts and yields them. A watchdog ends a stream silent for longer than its
// idle time-out, and one that completes no part for that long however many bytes it sends.
// All of its work runs on one strand.
class RawHTTPStream : public std::enable_shared_from_this<RawHTTPStream> {
public:
    RawHTTPStream(URL url, std::shared_ptr<const HTTPClient::Config> config, double idleTimeout,
                  async::Continuation<HTTPClient::Part> continuation);

    void start();
    void cancel();

    // The request target, also the "uri" of a Digest answer.
    std::string requestTarget() const { return url_.requestTarget(); }

private:
    // `retried`: the request answers this stream's 401; another 401 then ends it.
    void start(std::optional<std::string> authorization, bool retried);
    asio::awaitable<void> run(std::shared_ptr<RawHTTPStream> self, std::shared_ptr<HTTPConnection> connection,
                              std::string request, bool retried);
    bool handleHead(bool retried);
    void handleBody(std::string_view bytes);
    void startWatchdog();
    asio::awaitable<void> watch(std::shared_ptr<RawHTTPStream> self);
    void finish(std::exception_ptr error);

    const URL url_;
    const std::shared_ptr<const HTTPClient::Config> config_;
    const double idleTimeout_;
    const async::Continuation<HTTPClient::Part> continuation_;
    const async::Strand strand_;

    std::shared_ptr<HTTPConnection> connection_;
    std::optional<asio::steady_timer> watchdog_;
    std::string head_;
    bool headParsed_ = false;
    bool carried_ = false; // the current connection's request carries credentials
    std::optional<ChunkedDecoder> chunked_;
    MultipartParser parser_{"boundary"};
    double lastActivity_;
    double lastPart_ = 0; // hostTime() of the last complete part, or of the head's acceptance
    bool finished_ = false;
};

} // namespace velmora
