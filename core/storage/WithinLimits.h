#pragma once

#include "storage/AppConfig.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Brings a settings record read from a file within what the program stores itself: every number
// clamped into its range of SettingLimits (a lost-subject preset below 1 is none), each zone's
// edges put in order, and an identity that an earlier camera, or an earlier zone of the same
// camera, already holds replaced by a new one. Nothing is refused. Returns one line for the system
// log per change, naming the camera, the zone and the key, the value read and the value kept;
// `file` says where the record came from ("The settings file"). Each camera given a new identity
// is added to `newCameraIds` when given, as its old identity and its new one.
std::vector<std::string> keepWithinLimits(AppConfig& config, std::string_view file,
                                          std::vector<std::pair<UUID, UUID>>* newCameraIds = nullptr);

} // namespace velmora
