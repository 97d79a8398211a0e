/*
 * Corrects a configuration in place and collects one line of text per correction. The public
 * function walks the cameras, replaces repeated ids, passes each camera's settings and zones to
 * the two internal overloads and finally clamps the API port. They all share one Changes object,
 * whose clamp and order methods both alter the value and record it, so neither can happen without
 * the other. Most tracking numbers are reached through a table, while optional and integer values
 * are handled one by one.
 */
#include "storage/WithinLimits.h"

#include "tracking/SettingLimits.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <utility>

namespace velmora {

namespace {

// The shortest text that reads back as the same number, whatever the locale.
std::string number(double value) {
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room and its error code is not looked at.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Changes::clamp picks between the two overloads by its value type. A plain int would fit both
// equally well and not compile, so the int presets below are passed through a double.
std::string number(std::int64_t value) {
    return std::to_string(value);
}

std::string inQuotes(const std::string& name) {
    return "\u201C" + name + "\u201D";
}

// One number of the tracking settings, by its key in the file.
struct StoredDial {
    // Used for the log line only; the value is reached through the function beside it, so the two
    // have to be kept in step by hand.
    const char* key;
    // A function and not a member pointer, since a single member pointer cannot reach a nested
    // field such as pan.maxSpeed.
    double& (*field)(TrackingSettings&);
    ClosedRange<double> range;
};

// A number added to TrackingSettings is not clamped until it has a row here. The video delay has
// none, as trackingSettingsFromJson always puts the default there, and resumeWhenLostAfter is left
// to keepWithinLimits because it may be absent.
const StoredDial dials[] = {
    {"pan.maxSpeed", [](TrackingSettings& s) -> double& { return s.pan.maxSpeed; }, SettingLimits::maxSpeed},
    {"pan.inertia", [](TrackingSettings& s) -> double& { return s.pan.inertia; }, SettingLimits::inertia},
    {"pan.responsiveness", [](TrackingSettings& s) -> double& { return s.pan.responsiveness; },
     SettingLimits::responsiveness},
    {"pan.deadZone", [](TrackingSettings& s) -> double& { return s.pan.deadZone; }, SettingLimits::deadZone},
    {"tilt.maxSpeed", [](TrackingSettings& s) -> double& { return s.tilt.maxSpeed; },
     SettingLimits::maxSpeed},
    {"tilt.inertia", [](TrackingSettings& s) -> double& { return s.tilt.inertia; }, SettingLimits::inertia},
    {"tilt.responsiveness", [](TrackingSettings& s) -> double& { return s.tilt.responsiveness; },
     SettingLimits::responsiveness},
    {"tilt.deadZone", [](TrackingSettings& s) -> double& { return s.tilt.deadZone; },
     SettingLimits::deadZone},
    {"framingX", [](TrackingSettings& s) -> double& { return s.framingX; }, SettingLimits::framing},
    {"framingY", [](TrackingSettings& s) -> double& { return s.framingY; }, SettingLimits::framing},
    {"anticipation", [](TrackingSettings& s) -> double& { return s.anticipation; },
     SettingLimits::anticipation},
    {"deadZoneSettleTime", [](TrackingSettings& s) -> double& { return s.deadZoneSettleTime; },
     SettingLimits::deadZoneSettleTime},
    {"deadZoneGrowTime", [](TrackingSettings& s) -> double& { return s.deadZoneGrowTime; },
     SettingLimits::deadZoneGrowTime},
    {"detectionSmoothing", [](TrackingSettings& s) -> double& { return s.detectionSmoothing; },
     SettingLimits::detectionSmoothing},
    {"lostPresetDelay", [](TrackingSettings& s) -> double& { return s.lostPresetDelay; },
     SettingLimits::lostPresetDelay},
    {"lostPresetMoveTime", [](TrackingSettings& s) -> double& { return s.lostPresetMoveTime; },
     SettingLimits::lostPresetMoveTime},
};

// The lines of one record's changes, each starting with where it is.
class Changes {
public:
    // Only a view is kept, so the caller's text has to outlive this object.
    explicit Changes(std::string_view file) : file_(file) {}

    std::vector<std::string> lines;

    template <typename T>
    void clamp(const std::string& where, const char* key, T& value, ClosedRange<T> range) {
        // A value already in range equals its clamped self and leaves no line. With a range of 0
        // to 1, a 1.5 is reported and becomes 1.
        const T kept = range.clamp(value);
        if (kept == value)
            return;
        add(where, std::string(key) + ": " + number(value) + " is outside " + number(range.lowerBound) +
                       " to " + number(range.upperBound) + "; " + number(kept) + " is used instead.");
        // Assigned last, because the message quotes the value as it was read.
        value = kept;
    }

    void order(const std::string& where, const char* low, double& min, const char* high, double& max) {
        // The negated test also returns when an edge is NaN, which min <= max would not do. Edges
        // of 30 and 10 go on to be reported and become 10 and 30.
        if (!(min > max))
            return;
        add(where, std::string(low) + " " + number(min) + " is above " + high + " " + number(max) +
                       "; the two are swapped.");
        std::swap(min, max);
    }

    void add(const std::string& where, const std::string& what) {
        // An empty place drops its comma too, so a change to the whole configuration reads as
        // file, colon, change.
        lines.push_back(std::string(file_) + ": " + (where.empty() ? "" : where + ", ") + what);
    }

private:
    std::string_view file_;
};

void keepWithinLimits(TrackingSettings& settings, const std::string& where, Changes& changes) {
    for (const StoredDial& dial : dials)
        changes.clamp(where, dial.key, dial.field(settings), dial.range);
    if (settings.resumeWhenLostAfter)
        changes.clamp(where, "resumeWhenLostAfter", *settings.resumeWhenLostAfter,
                      SettingLimits::resumeWhenLostAfter);
    if (settings.lostPreset) {
        // As the remote control's 0, a number below the first preset is none.
        const int preset = *settings.lostPreset;
        // The lower bound itself counts as none, so the clamp in the other branch can only bring
        // down a number that is too high.
        if (preset <= SettingLimits::lostPreset.lowerBound) {
            changes.add(where, "lostPreset: " + std::to_string(preset) +
                                   " is no camera preset; none is used instead.");
            settings.lostPreset.reset();
        } else {
            // Goes through a double because the range is one; a double holds every 32-bit int
            // exactly, so the way back loses nothing.
            double kept = preset;
            changes.clamp(where, "lostPreset", kept, SettingLimits::lostPreset);
            settings.lostPreset = static_cast<int>(kept);
        }
    }
}

void keepWithinLimits(std::vector<Zone>& zones, const std::string& camera, Changes& changes) {
    // Starts empty for each camera, so two cameras may hold zones with the same id.
    std::set<UUID> seen;
    for (Zone& zone : zones) {
        const std::string where = camera + ", zone " + inQuotes(zone.name);
        // The insertion fails when the id is already present, so the first holder keeps it. For
        // ids A, B, A only the third zone changes.
        if (!seen.insert(zone.id).second) {
            const UUID fresh = UUID::random();
            changes.add(where, "its id " + zone.id.string() +
                                   " is an earlier zone's too; it gets the new id " + fresh.string() + ".");
            zone.id = fresh;
            // The new id is remembered as well, so that a later zone holding the same one would be
            // noticed.
            seen.insert(fresh);
        }
        changes.order(where, "panMin", zone.panMin, "panMax", zone.panMax);
        changes.order(where, "tiltMin", zone.tiltMin, "tiltMax", zone.tiltMax);
        changes.clamp(where, "dwellTime", zone.dwellTime, SettingLimits::dwellTime);
        changes.clamp(where, "moveTime", zone.moveTime, SettingLimits::zoneMoveTime);
        double preset = zone.preset;
        changes.clamp(where, "preset", preset, SettingLimits::zonePreset);
        zone.preset = static_cast<int>(preset);
    }
}

} // namespace

std::vector<std::string> keepWithinLimits(AppConfig& config, std::string_view file,
                                          std::vector<std::pair<UUID, UUID>>* newCameraIds) {
    Changes changes(file);
    std::set<UUID> seen;
    for (CameraConfig& camera : config.cameras) {
        const std::string where = "camera " + inQuotes(camera.name);
        if (!seen.insert(camera.id).second) {
            const UUID fresh = UUID::random();
            changes.add(where, "its id " + camera.id.string() +
                                   " is an earlier camera's too; it gets the new id " + fresh.string() + ".");
            // Recorded before the id is overwritten. The first camera keeps the old id, so that id
            // still belongs to a camera, and with three cameras sharing it the list holds it
            // twice, each time with a different new id.
            if (newCameraIds)
                newCameraIds->emplace_back(camera.id, fresh);
            camera.id = fresh;
            seen.insert(fresh);
        }
        keepWithinLimits(camera.settings, where, changes);
        keepWithinLimits(camera.zones, where, changes);
    }
    changes.clamp("", "apiPort", config.apiPort, SettingLimits::apiPort);
    // Without the move the lines would be copied, since a member of a local object is not moved
    // from implicitly on return.
    return std::move(changes.lines);
}

} // namespace velmora
