/*
 * Holds a table with one entry for each camera kind, telling how to make such a camera, how to
 * scan for it and what to show about it. all() builds the table on first use; of() and scanned()
 * search it and return references that stay valid while the program runs. CameraModel::makeSession
 * uses of() to get the transport for a session.
 */
#include "model/CameraKindFactory.h"

#include "camera/CameraScanner.h"
#include "simulator/SimulatedCamera.h"
#include "simulator/SubjectRoute.h"

#include <algorithm>

namespace velmora {

// The network kind has to stay first, because of() and scanned() fall back to the first entry.
const std::vector<CameraKindFactory>& CameraKindFactory::all() {
    static const std::vector<CameraKindFactory> kinds = {
        {CameraConfig::Kind::canon,
         [](const CameraConfig& config, const std::string& password, const SimScene&,
            const CameraServices& services) { return services.networkTransport(config, password); },
         [](std::vector<std::string> hosts, double timeout) {
             return CameraScanner::scan(std::move(hosts), timeout);
         },
         {},
         false},
        {CameraConfig::Kind::simulator,
         [](const CameraConfig&, const std::string&, const SimScene& scene, const CameraServices&) {
             // One object fills all three parts, so a scene or pause set through the simulator
             // reaches the same camera the session talks to.
             auto camera = SimulatedCamera::create(SubjectRoute::demo(), scene);
             return CameraTransport{camera, camera, camera};
         },
         {},
         "Simulated camera for trying out the dials. It starts on a medium shot; its presets frame the "
         "podium "
         "in the middle of the stage.",
         true},
    };
    return kinds;
}

const CameraKindFactory& CameraKindFactory::of(CameraConfig::Kind kind) {
    const auto& kinds = all();
    const auto found = std::find_if(kinds.begin(), kinds.end(),
                                    [kind](const CameraKindFactory& entry) { return entry.kind == kind; });
    // As CameraKind::of: a value outside the cases stands for the record's default kind.
    return found != kinds.end() ? *found : kinds.front();
}

const CameraKindFactory& CameraKindFactory::scanned() {
    const auto& kinds = all();
    // One kind answers the scan today; a second would need the found cameras to say their kind.
    const auto found = std::find_if(kinds.begin(), kinds.end(),
                                    [](const CameraKindFactory& entry) { return bool(entry.scan); });
    return found != kinds.end() ? *found : kinds.front();
}

} // namespace velmora
