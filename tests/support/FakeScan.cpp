/*
 * Each call of the returned function opens a new unbounded stream and files its hosts, timeout and
 * producer under the same index.
 */
#include "support/FakeScan.h"

namespace velmora::test {

std::function<async::Stream<DiscoveredCamera>(std::vector<std::string>, double)> FakeScan::scan() const {
    // Captures the shared state, not this, so the function may outlive the FakeScan.
    return [state = state_](std::vector<std::string> hosts, double timeout) {
        auto [stream, feed] = async::makeStream<DiscoveredCamera>(async::Buffering::unbounded());
        state->hostsScanned.push_back(std::move(hosts));
        state->timeouts.push_back(timeout);
        state->feeds.push_back(std::move(feed));
        return std::move(stream);
    };
}

} // namespace velmora::test
