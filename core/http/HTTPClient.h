#pragma once

#include "async/Runtime.h"
#include "async/Stream.h"
#include "http/HTTPAuthCache.h"
#include "http/HTTPConnection.h"
#include "http/URL.h"

#include <asio.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// The HTTP client of one camera: one-shot GETs of the camera protocol, answering the camera's
// Basic and Digest challenges with its user name and password, and the factory of the endless
// multipart streams (RawHTTPStream). Once a camera has challenged, later requests and streams carry
// their answer from the first exchange on (HTTPAuthCache); besides that cache, which locks itself,
// the client is immutable after construction and safe to use from any thread. Copies share it.
class HTTPClient {
public:
    // One part of a streamed multipart answer.
    struct Part {
        std::optional<std::string> contentType; // absent when the part had no Content-Type
        std::string body;
        double receivedAt = 0; // hostTime() when the bytes that completed the part were parsed
    };

    // `timeout`: longest silence of a one-shot request, in seconds. Streams and requests run on
    // `executor` (each on a strand of its own).
    HTTPClient(std::string username, std::string password, double timeout, TLSTrust trust = {},
               async::Executor executor = async::Runtime::shared().executor());

    const std::string& username() const { return config_->username; }

    // One GET; returns the body as text (invalid UTF-8 replaced). Fails with XCError for what the
    // camera answered wrongly, std::system_error for the network (timed_out after `timeout`
    // seconds without progress). Redirects are followed only within the camera's own origin.
    asio::awaitable<std::string> get(URL url) const;

    // A new connection attempt to the camera: credentials it refused are tried once more (until
    // then every request fails at once as unauthorized, sending nothing).
    void forgetRefusals() const;

    // The status rule shared by one-shot requests and streams.
    static void checkStatus(int status, std::optional<std::int64_t> livescope);

    // Opens an endless multipart GET; parts and the end arrive through `continuation`. Ending the
    // consumer's stream closes the connection.
    void stream(const URL& url, double idleTimeout, async::Continuation<Part> continuation) const;

    struct Config {
        std::string username;
        std::string password;
        double timeout;
        std::shared_ptr<asio::ssl::context> tls;
        async::Executor executor;
        std::shared_ptr<HTTPAuthCache> auth; // absent without a user name: nothing is ever offered
    };

private:
    std::shared_ptr<const Config> config_;
};

} // namespace velmora
