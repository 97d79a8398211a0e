#pragma once

#include "async/Stream.h"
#include "camera/DiscoveredCamera.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// Scan results a test hands out one by one: every scan started through scan() gets a stream whose
// producer the test holds, and the hosts and timeout it was asked with are kept.
class FakeScan {
public:
    struct State {
        std::vector<std::vector<std::string>> hostsScanned;
        std::vector<double> timeouts;
        std::vector<async::Continuation<DiscoveredCamera>> feeds;
    };

    std::function<async::Stream<DiscoveredCamera>(std::vector<std::string> hosts, double timeout)>
    scan() const;

    // The producer of the latest scan.
    async::Continuation<DiscoveredCamera>& feed() const { return state_->feeds.back(); }
    int scans() const { return static_cast<int>(state_->feeds.size()); }
    State& state() const { return *state_; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace velmora::test
