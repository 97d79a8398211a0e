#include "views/FakeNetworkCamera.h"

namespace velmora::test {

CameraConfig networkCamera(const std::string& name, const std::string& host) {
    CameraConfig config;
    config.id = UUID::random();
    config.name = name;
    config.kind = CameraConfig::Kind::canon;
    config.host = host;
    config.username = "operator";
    return config;
}

std::shared_ptr<FakeTransport> fakeNetworkTransport() {
    auto transport = std::make_shared<FakeTransport>();
    CameraInfo info;
    info.model = "Fake";
    transport->setInfo(info);
    return transport;
}

} // namespace velmora::test
