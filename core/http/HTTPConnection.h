#pragma once

#include "async/Runtime.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// Which certificates a TLS connection trusts: always the system's default trust store, plus
// optionally the authorities in one more PEM file (a private camera CA, or a test CA). There is
// deliberately no way to accept an unverified peer.
struct TLSTrust {
    std::string extraCAFile;
};

// A client context that verifies its peers against `trust`.
std::shared_ptr<asio::ssl::context> makeTLSContext(const TLSTrust& trust);

// One TCP or TLS connection to a camera, shared by the one-shot client and the raw stream. Not
// thread-safe: use it from one strand. Socket and TLS failures are thrown as std::system_error.
class HTTPConnection {
public:
    // A null `tls` makes a plain TCP connection.
    HTTPConnection(async::Executor executor, std::shared_ptr<asio::ssl::context> tls);
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    // Resolves and connects; with TLS also sends the server name and checks that the certificate
    // is trusted and names `host` (a DNS name or an IP address).
    asio::awaitable<void> connect(const std::string& host, std::uint16_t port);
    asio::awaitable<void> write(std::string_view data);
    // Bytes read into `buffer`; 0 when the peer closed the connection.
    asio::awaitable<std::size_t> readSome(std::span<char> buffer);
    // Ends every pending operation with operation_aborted and closes the socket.
    void close();

private:
    asio::ip::tcp::socket& socket();

    asio::ip::tcp::resolver resolver_;
    std::shared_ptr<asio::ssl::context> context_;
    std::unique_ptr<asio::ip::tcp::socket> plain_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> tls_;
};

} // namespace velmora
