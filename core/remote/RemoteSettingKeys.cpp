/*
 * Turns the text of a remote request into a typed value: numbers are read and clamped into their
 * range, switch words are resolved against the present state, and a zone key picks the field to
 * write. The parsers throw before the assignment in apply() happens, so a refused request leaves
 * the zone as it was.
 */
#include "remote/RemoteSettingKeys.h"

#include "remote/APIError.h"
#include "remote/Switch.h"
#include "text/Text.h"
#include "tracking/SettingLimits.h"

#include <cmath>
#include <string>

namespace velmora {

namespace {

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The number clamped, then cut toward zero; the clamp keeps it within int.
int wholeNumber(double number) {
    return static_cast<int>(std::trunc(number));
}

} // namespace

double parseNumber(std::string_view key, std::string_view value, ClosedRange<double> range) {
    auto number = text::readDecimal(value);
    if (!number)
        throw APIError(400, std::string(key) + " needs a number, got " + quoted(value) + ".");
    // A number outside the range is no error: it becomes the nearest end of the range. Only text
    // that does not read as a number is refused.
    return range.clamp(*number);
}

bool parseSwitch(std::string_view key, std::string_view value, bool current) {
    auto word = Switch::parse(value);
    if (!word)
        throw APIError(400, std::string(key) + " needs on, off or toggle, got " + quoted(value) + ".");
    return word->applied(current);
}

void apply(Zone& zone, std::string_view key, std::string_view value) {
    if (key == "dwell")
        zone.dwellTime = parseNumber(key, value, SettingLimits::dwellTime);
    else if (key == "moveTime")
        zone.moveTime = parseNumber(key, value, SettingLimits::zoneMoveTime);
    else if (key == "preset")
        zone.preset = wholeNumber(parseNumber(key, value, SettingLimits::zonePreset));
    else
        throw APIError(400, "Unknown zone setting " + quoted(key) + ". Known: dwell, moveTime, preset.");
}

} // namespace velmora
