#pragma once

#include "storage/CameraConfig.h"
#include "support/FakeTransport.h"

#include <memory>
#include <string>

namespace velmora::test {

// A network camera's record; the tests drive it through a fake transport, never over the network.
CameraConfig networkCamera(const std::string& name = "Stage", const std::string& host = "127.0.0.1");

// What the application model's network camera factory hands out in the tests: a fake transport that
// reports the model "Fake".
std::shared_ptr<FakeTransport> fakeNetworkTransport();

} // namespace velmora::test
