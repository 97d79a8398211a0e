#include "remote/RemoteSettingKeys.h"

#include "remote/APIError.h"
#include "remote/Switch.h"
#include "text/Text.h"

#include <cmath>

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

const std::map<std::string, std::string>& remoteKeys() {
    static const std::map<std::string, std::string> keys = {
        {"panMaxSpeed", "degrees per second, 0.1\u2013100"},
        {"panInertia", "0\u20131"},
        {"panResponsiveness", "0.1\u20135"},
        {"panDeadZone", "fraction of frame, 0\u20130.4"},
        {"tiltMaxSpeed", "degrees per second, 0.1\u2013100"},
        {"tiltInertia", "0\u20131"},
        {"tiltResponsiveness", "0.1\u20135"},
        {"tiltDeadZone", "fraction of frame, 0\u20130.4"},
        {"tiltFreeze", "on, off or toggle"},
        {"zoomFreeze", "on, off or toggle"},
        {"holdBox", "on, off or toggle"},
        {"smartHoldBox", "on, off or toggle"},
        {"holdBoxWidth", "fraction of frame, 0\u20130.8"},
        {"holdBoxHeight", "fraction of frame, 0\u20130.8"},
        {"framingX", "0\u20131 from the left"},
        {"framingY", "0\u20131 from the top"},
        {"anticipation", "0\u20131"},
        {"autoSelect", "on, off or toggle"},
        {"glideIntoPresets", "on, off or toggle"},
        {"pursueWhenLost", "on, off or toggle"},
        {"lostPreset", "0\u2013100 (0 is none)"},
        {"lostPresetDelay", "0\u201360"},
        {"detectionSmoothing", "0\u20131"},
    };
    return keys;
}

double parseNumber(std::string_view key, std::string_view value, ClosedRange<double> range) {
    auto number = text::readDecimal(value);
    if (!number)
        throw APIError(400, std::string(key) + " needs a number, got " + quoted(value) + ".");
    return range.clamp(*number);
}

bool parseSwitch(std::string_view key, std::string_view value, bool current) {
    auto word = Switch::parse(value);
    if (!word)
        throw APIError(400, std::string(key) + " needs on, off or toggle, got " + quoted(value) + ".");
    return word->applied(current);
}

void apply(TrackingSettings& s, std::string_view key, std::string_view value) {
    auto number = [&](double lower, double upper) { return parseNumber(key, value, {lower, upper}); };
    auto toggle = [&](bool& field) { field = parseSwitch(key, value, field); };
    // The freeze switches are the inverse of the stored "follow" fields.
    auto freeze = [&](bool& enabled) { enabled = !parseSwitch(key, value, !enabled); };

    if (key == "panMaxSpeed")
        s.pan.maxSpeed = number(0.1, 100);
    else if (key == "tiltMaxSpeed")
        s.tilt.maxSpeed = number(0.1, 100);
    else if (key == "panInertia")
        s.pan.inertia = number(0, 1);
    else if (key == "tiltInertia")
        s.tilt.inertia = number(0, 1);
    else if (key == "panResponsiveness")
        s.pan.responsiveness = number(0.1, 5);
    else if (key == "tiltResponsiveness")
        s.tilt.responsiveness = number(0.1, 5);
    else if (key == "panDeadZone")
        s.pan.deadZone = number(0, 0.4);
    else if (key == "tiltDeadZone")
        s.tilt.deadZone = number(0, 0.4);
    // The hold box is given as a full size, the dead zone is stored as a half size.
    else if (key == "holdBoxWidth")
        s.pan.deadZone = number(0, 0.8) * 0.5;
    else if (key == "holdBoxHeight")
        s.tilt.deadZone = number(0, 0.8) * 0.5;
    else if (key == "framingX")
        s.framingX = number(0, 1);
    else if (key == "framingY")
        s.framingY = number(0, 1);
    else if (key == "anticipation")
        s.anticipation = number(0, 1);
    else if (key == "detectionSmoothing")
        s.detectionSmoothing = number(0, 1);
    else if (key == "lostPresetDelay")
        s.lostPresetDelay = number(0, 60);
    else if (key == "lostPreset") {
        int preset = wholeNumber(number(0, 100));
        s.lostPreset = preset == 0 ? std::nullopt : std::optional<int>(preset);
    } else if (key == "holdBox")
        toggle(s.deadZoneEnabled);
    else if (key == "smartHoldBox")
        toggle(s.smartDeadZone);
    else if (key == "autoSelect")
        toggle(s.autoSelect);
    else if (key == "glideIntoPresets")
        toggle(s.glideIntoPresets);
    else if (key == "pursueWhenLost")
        toggle(s.pursueWhenLost);
    else if (key == "tiltFreeze")
        freeze(s.tiltEnabled);
    else if (key == "zoomFreeze")
        freeze(s.zoomEnabled);
    else {
        std::string known;
        for (const auto& [name, description] : remoteKeys())
            known += (known.empty() ? "" : ", ") + name;
        throw APIError(400, "Unknown setting " + quoted(key) + ". Known: " + known + ".");
    }
}

void apply(Zone& zone, std::string_view key, std::string_view value) {
    if (key == "dwell")
        zone.dwellTime = parseNumber(key, value, {0, 3600});
    else if (key == "moveTime")
        zone.moveTime = parseNumber(key, value, {2, 99});
    else if (key == "preset")
        zone.preset = wholeNumber(parseNumber(key, value, {1, 100}));
    else
        throw APIError(400, "Unknown zone setting " + quoted(key) + ". Known: dwell, moveTime, preset.");
}

} // namespace velmora
