#pragma once

#include "tracking/TrackingSettings.h"

#include <string_view>

namespace velmora {

// Changes the one setting that the remote key names (exact letter case) to the value, clamped
// into its dial's remote range. Every failure is an APIError with status 400 naming key and value,
// and leaves the settings untouched. (The keys of a zone are core's RemoteSettingKeys.)
void apply(TrackingSettings& settings, std::string_view key, std::string_view value);

} // namespace velmora
