#pragma once

#include "storage/CameraConfig.h"
#include "transport/DetectionSource.h"
#include "transport/PTZTransport.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora {

class SimulatedCamera;

// A camera as a session drives it: the controllable head and the source of analysed frames,
// usually one object serving as both.
struct CameraTransport {
    std::shared_ptr<PTZTransport> transport;
    std::shared_ptr<DetectionSource> detections;
    // The same camera when it is a simulated one, which also takes the stage's options.
    std::shared_ptr<SimulatedCamera> simulator = nullptr;
};

// Makes the transport of a network camera from its record (address, user name, video stream) and
// the password in use.
using TransportFactory =
    std::function<CameraTransport(const CameraConfig& config, const std::string& password)>;

// The one place where this build decides how a network camera (the canon kind) is reached; the
// kind's entry in CameraKindFactory reaches it through CameraServices, where tests put a fake.
CameraTransport makeNetworkCameraTransport(const CameraConfig& config, const std::string& password);

} // namespace velmora
