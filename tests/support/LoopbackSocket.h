#pragma once

namespace velmora::test {

// A blocking TCP connection to 127.0.0.1:port, or -1. With timeoutSeconds above 0 each read and
// send gives up after that long, so a server that falls silent fails a test instead of hanging it.
int connectLoopback(int port, int timeoutSeconds = 0);

} // namespace velmora::test
