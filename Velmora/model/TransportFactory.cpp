#include "model/TransportFactory.h"

#include "camera/XCClient.h"

namespace velmora {

CameraTransport makeNetworkCameraTransport(const CameraConfig& config, const std::string& password) {
    auto client = XCClient::create(config.host, config.username, password,
                                   static_cast<int>(config.videoStream), XCClient::defaultDetector());
    return {client, client};
}

} // namespace velmora
