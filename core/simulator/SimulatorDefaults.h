#pragma once

#include "tracking/TrackingSettings.h"
#include "tracking/Zone.h"

namespace velmora {

// Dials that suit the simulated camera: the defaults with wider hold boxes, a lower aim point, no
// tilt and less anticipation, since the presenter only walks sideways.
TrackingSettings simulatorDefaultTrackingSettings();

// The pulpit zone of the demo camera; each call makes a new identifier.
Zone simulatorDefaultZone();

} // namespace velmora
