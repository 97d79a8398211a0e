#pragma once

// The values of remote "set" requests: numbers clamped into a range, switch words, and the keys of
// a zone. Every failure is an APIError with status 400, and leaves the value untouched. (The keys of
// the tracking settings are the application's dial table.)

#include "tracking/Rect.h"
#include "tracking/Zone.h"

#include <string_view>

namespace velmora {

// Changes the one field of `zone` that `key` names (exact letter case): "dwell", "moveTime" or
// "preset".
void apply(Zone& zone, std::string_view key, std::string_view value);

// A decimal number in the C form, clamped into `range`; anything else fails naming key and value.
double parseNumber(std::string_view key, std::string_view value, ClosedRange<double> range);
// A switch word, applied to `current`.
bool parseSwitch(std::string_view key, std::string_view value, bool current);

} // namespace velmora
