#pragma once

#include "async/Stream.h"
#include "camera/DiscoveredCamera.h"
#include "model/CameraServices.h"
#include "model/TransportFactory.h"
#include "storage/CameraConfig.h"
#include "tracking/SimScene.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A search of addresses for cameras: each address has `timeout` seconds to answer; the cameras
// come as they answer, and the stream ends when every address has been tried.
using CameraScan =
    std::function<async::Stream<DiscoveredCamera>(std::vector<std::string> hosts, double timeout)>;

// The application's half of a camera kind (the stored half is CameraKind): how a camera of the
// kind is made, whether the network scan finds it, and what the inspector shows in place of the
// connection fields the kind does without. One entry per kind.
struct CameraKindFactory {
    CameraConfig::Kind kind;
    // Makes the camera from its record and the password in use. `scene` is the stage of a simulated
    // camera; `services` reach whatever lies outside the application (a device on the network).
    std::function<CameraTransport(const CameraConfig& config, const std::string& password,
                                  const SimScene& scene, const CameraServices& services)>
        make;
    // Probes addresses for cameras of this kind; empty when the scan cannot find the kind.
    CameraScan scan;
    // The Camera tab's note under the name (empty: none).
    std::string_view note;
    // The inspector offers the manual control pad.
    bool manualControl = false;

    // Every kind, in the order of CameraConfig::Kind.
    static const std::vector<CameraKindFactory>& all();
    static const CameraKindFactory& of(CameraConfig::Kind kind);
    // The kind the network scan finds, and so the kind of a camera added by its address.
    static const CameraKindFactory& scanned();
};

} // namespace velmora
