/*
 * Opens an IPv4 stream socket to the loopback address; the caller owns the returned descriptor and
 * must close it.
 */
#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

namespace velmora::test {

int connectLoopback(int port, int timeoutSeconds) {
    // Close-on-exec keeps programs started by the test from inheriting the connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Set before connecting, since on Linux the send timeout limits connect too.
    if (timeoutSeconds > 0) {
        timeval limit{timeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // The descriptor is closed first, so a refused connection leaks nothing.
        return -1;
    }
    return fd;
}

} // namespace velmora::test
