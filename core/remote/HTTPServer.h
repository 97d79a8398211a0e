#pragma once

#include "remote/HTTPRequest.h"
#include "remote/HTTPResponse.h"

#include <asio.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// The remote-control HTTP/1.1 listener: one request head per connection, handed to the owner's
// handler, its answer written, then the connection closed. Request bodies are never read.
//
// The listener runs on a strand of the given executor and every connection on a strand of its own,
// so that connections are served in parallel. The handler is called on its connection's strand
// (handlers of different connections may run at once), the state callback on the listener's;
// never on the caller's thread. A stopped server is not started again: the owner makes a new one.
class HTTPServer {
public:
    // Must not throw: failures are already answers (one that escapes is answered with status 500).
    using Handler = std::function<asio::awaitable<HTTPResponse>(HTTPRequest)>;
    // Nothing once listening, else the reason listening failed.
    using StateCallback = std::function<void(std::optional<std::string>)>;

    // What one client may hold of the server.
    struct Options {
        std::optional<asio::ip::address> address;       // all interfaces when absent
        std::chrono::milliseconds headDeadline{10'000}; // from accept to the end of the head
        std::chrono::milliseconds sendDeadline{10'000}; // for writing the answer
        std::chrono::milliseconds drainTime{2'000};     // to let the client read the answer and close
        // Live connections at most; defaultConnectionBound() when absent. The server keeps
        // accepting beyond it: a newcomer takes the place of the connection that has waited
        // longest without sending a complete head, at a bounded pace (a client that reopens every
        // connection pushed out must not keep the server evicting as fast as it can).
        std::optional<std::size_t> maxConnections;
        // Memory held for request heads not yet complete, across all connections; never less than
        // one head of the largest size (64 KiB). Past it, the connections that have waited longest
        // without a complete head are closed, so that heads that never end cannot take the memory.
        std::size_t headBudget = std::size_t(8) << 20;
        // How long the system holds a new connection back until its first bytes arrive, so that a
        // client that connects and says nothing costs the server nothing meanwhile; the kernel
        // rounds it up to its retransmission steps (1, 3, 7, 15... s). 0: every connection is taken
        // at once.
        std::chrono::seconds silenceHeldBack{1};
    };

    // The live connections the process can hold: its file-descriptor limit (raised to the hard
    // limit when the first server is made) less a reserve for the rest of the application, and
    // at most 16,384 so that a flood of idle connections costs bounded memory.
    static std::size_t defaultConnectionBound();

    // Binds the port (1...65535, else APIError 400 "Invalid port.") with reuse of the local address;
    // an error of the socket layer is thrown unchanged. Does not listen yet.
    HTTPServer(asio::any_io_executor executor, int port, Handler handler);
    HTTPServer(asio::any_io_executor executor, int port, Handler handler, Options options);
    // Stops the server.
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Starts listening and reports the outcome through `onState`. Only the first call counts.
    void start(StateCallback onState);

    // Closes the port and every open connection (each on its strand, so perhaps just after it
    // returns); no state report follows. When called off the executor's threads, the port is free
    // again once it returns.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velmora
