#pragma once

// The dials that remote "set" requests may change, by key, with the range each value is clamped
// to. Every failure is an APIError with status 400, and leaves the value untouched.

#include "tracking/Rect.h"
#include "tracking/TrackingSettings.h"
#include "tracking/Zone.h"

#include <map>
#include <string>
#include <string_view>

namespace velmora {

// Each key of TrackingSettings that a remote request may set, with a short description of its values.
const std::map<std::string, std::string>& remoteKeys();

// Changes the one field of `settings` that `key` names (exact letter case).
void apply(TrackingSettings& settings, std::string_view key, std::string_view value);
// The same for a zone: "dwell", "moveTime" or "preset".
void apply(Zone& zone, std::string_view key, std::string_view value);

// A decimal number in the C form, clamped into `range`; anything else fails naming key and value.
double parseNumber(std::string_view key, std::string_view value, ClosedRange<double> range);
// A switch word, applied to `current`.
bool parseSwitch(std::string_view key, std::string_view value, bool current);

} // namespace velmora
