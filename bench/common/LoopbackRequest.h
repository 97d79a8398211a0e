#pragma once

// One remote-control request on a loopback connection of its own, as the benchmarks send them.

#include "support/LoopbackSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace velmora::bench {

// One request `head` on its own connection, its whole answer in `reply`; the status code, 0 without
// a complete answer.
inline int exchange(int port, const std::string& head, std::string& reply) {
    reply.clear();
    const int fd = test::connectLoopback(port, 30);
    if (fd < 0)
        return 0;
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (reply.size() < 12 || reply.compare(0, 9, "HTTP/1.1 ") != 0)
        return 0;
    return std::stoi(reply.substr(9, 3));
}

// One GET of `path` on its own connection; the status code, 0 without a complete answer.
inline int request(int port, const std::string& path) {
    std::string reply;
    return exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", reply);
}

} // namespace velmora::bench
