#include "model/TransportFactory.h"

#include "camera/XCClient.h"
#include "detection/DNNPersonDetector.h"

namespace velmora {

CameraTransport makeNetworkCameraTransport(const CameraConfig& config, const std::string& password) {
    // The detector on the networks of the default model folder.
    auto client =
        XCClient::create(config.host, config.username, password, static_cast<int>(config.videoStream),
                         [] { return std::make_shared<DNNPersonDetector>(); });
    return {client, client};
}

} // namespace velmora
