#include "model/TransportFactory.h"

#include "camera/XCClient.h"
#include "detection/DNNPersonDetector.h"
#include "detection/NeuralEngine.h"
#include "model/SystemLog.h"

#include <mutex>

namespace velmora {

CameraTransport makeNetworkCameraTransport(const CameraConfig& config, const std::string& password) {
    // The detector on the networks of the default model folder. The first one made says in the log
    // what its networks run on: by then the engine has picked the kernels of their largest layers.
    auto client =
        XCClient::create(config.host, config.username, password, static_cast<int>(config.videoStream), [] {
            auto detector = std::make_shared<DNNPersonDetector>();
            static std::once_flag logged;
            std::call_once(logged,
                           [] { logToSystem(NeuralEngine::inUse().summary(), SystemLogPriority::info); });
            return detector;
        });
    return {client, client};
}

} // namespace velmora
