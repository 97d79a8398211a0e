#include "http/HTTPConnection.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace velmora {

namespace {
// OpenSSL tears its state down from an exit handler, while the shared runtime's threads may still
// be closing camera connections, freeing their TLS contexts, as the process ends (a crash on
// quit). Asked before anything else uses it, it keeps its state to the end of the process.
[[maybe_unused]] const bool openSSLOutlivesExit = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
} // namespace

std::shared_ptr<asio::ssl::context> makeTLSContext(const TLSTrust& trust) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3);
    context->set_default_verify_paths();
    if (!trust.extraCAFile.empty())
        context->load_verify_file(trust.extraCAFile);
    context->set_verify_mode(asio::ssl::verify_peer);
    return context;
}

HTTPConnection::HTTPConnection(async::Executor executor, std::shared_ptr<asio::ssl::context> tls)
    : resolver_(executor), context_(std::move(tls)) {
    if (context_)
        tls_ = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(executor, *context_);
    else
        plain_ = std::make_unique<asio::ip::tcp::socket>(executor);
}

asio::ip::tcp::socket& HTTPConnection::socket() {
    return tls_ ? tls_->next_layer() : *plain_;
}

asio::awaitable<void> HTTPConnection::connect(const std::string& host, std::uint16_t port) {
    auto endpoints = co_await resolver_.async_resolve(host, std::to_string(port), asio::use_awaitable);
    co_await asio::async_connect(socket(), endpoints, asio::use_awaitable);
    socket().set_option(asio::ip::tcp::no_delay(true));
    if (!tls_)
        co_return;
    SSL* ssl = tls_->native_handle();
    std::error_code ec;
    asio::ip::make_address(host, ec);
    const bool isAddress = !ec;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int ok;
    if (isAddress) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        // Server name indication is for names only; addresses are matched against the IP entries.
        ok = SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
             X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1;
    }
    if (ok != 1)
        throw std::system_error(asio::error::invalid_argument, "TLS peer name");
    co_await tls_->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
}

asio::awaitable<void> HTTPConnection::write(std::string_view data) {
    if (tls_)
        co_await asio::async_write(*tls_, asio::buffer(data), asio::use_awaitable);
    else
        co_await asio::async_write(*plain_, asio::buffer(data), asio::use_awaitable);
}

asio::awaitable<std::size_t> HTTPConnection::readSome(std::span<char> buffer) {
    std::error_code ec;
    const auto into = asio::buffer(buffer.data(), buffer.size());
    const std::size_t n =
        tls_ ? co_await tls_->async_read_some(into, asio::redirect_error(asio::use_awaitable, ec))
             : co_await plain_->async_read_some(into, asio::redirect_error(asio::use_awaitable, ec));
    if (n > 0)
        co_return n;
    // A peer that closes without a TLS close-notify has still ended its answer (HTTP frames it).
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        co_return 0;
    if (ec)
        throw std::system_error(ec);
    co_return 0;
}

void HTTPConnection::close() {
    resolver_.cancel();
    std::error_code ignored;
    socket().close(ignored);
}

} // namespace velmora
