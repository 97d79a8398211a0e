/*
 * Starts from the default tracking settings and overrides five of them for the simulator, and
 * builds a podium zone with fixed limits.
 */
#include "simulator/SimulatorDefaults.h"

namespace velmora {

TrackingSettings simulatorDefaultTrackingSettings() {
    TrackingSettings settings;
    settings.pan.deadZone = 0.073;
    settings.tilt.deadZone = 0.095;
    settings.tiltEnabled = false;
    settings.framingY = 0.213;
    settings.anticipation = 0.5;
    return settings;
}

Zone simulatorDefaultZone() {
    return Zone(UUID::random(), "Podium", true, -4, 4, -90, 90, 2, 1, 4, true);
}

} // namespace velmora
