#pragma once

#include "tracking/UUID.h"

#include <optional>
#include <string_view>
#include <variant>

namespace velmora {

// Where the preset-zone engine stands. Equality compares the case and its values.
class ZonePhase {
public:
    // The subject has been in the zone since `since`; the dwell time is running.
    struct Dwelling {
        UUID zone;
        double since = 0;
        friend bool operator==(const Dwelling&, const Dwelling&) = default;
    };
    // The pipeline pans towards the preset's known pan before the preset is recalled.
    struct Gliding {
        UUID zone;
        double started = 0;
        double targetPan = 0; // degrees
        double speed = 0;     // degrees per second
        friend bool operator==(const Gliding&, const Gliding&) = default;
    };
    // The preset was recalled at `started`; `sawMoving`: the camera has reported the move since.
    struct PresetMoving {
        UUID zone;
        double started = 0;
        double duration = 0;
        bool sawMoving = false;
        friend bool operator==(const PresetMoving&, const PresetMoving&) = default;
    };
    // The camera stays on the zone's preset.
    struct Holding {
        UUID zone;
        friend bool operator==(const Holding&, const Holding&) = default;
    };
    // No zone is involved.
    struct Tracking {
        friend bool operator==(const Tracking&, const Tracking&) = default;
    };

    enum class Kind { dwelling, gliding, presetMoving, holding, tracking };

    ZonePhase() = default;
    ZonePhase(Dwelling v) : value_(v) {}
    ZonePhase(Gliding v) : value_(v) {}
    ZonePhase(PresetMoving v) : value_(v) {}
    ZonePhase(Holding v) : value_(v) {}
    ZonePhase(Tracking v) : value_(v) {}

    static ZonePhase dwelling(UUID zone, double since) { return Dwelling{zone, since}; }
    static ZonePhase gliding(UUID zone, double started, double targetPan, double speed) {
        return Gliding{zone, started, targetPan, speed};
    }
    static ZonePhase presetMoving(UUID zone, double started, double duration, bool sawMoving) {
        return PresetMoving{zone, started, duration, sawMoving};
    }
    static ZonePhase holding(UUID zone) { return Holding{zone}; }
    static ZonePhase tracking() { return Tracking{}; }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool is(Kind k) const { return kind() == k; }
    // The values of one case, or nullptr when the phase is another case.
    template <typename Case> const Case* get() const { return std::get_if<Case>(&value_); }

    // The zone of every case but tracking.
    std::optional<UUID> zoneID() const;
    // "dwelling", "gliding", "presetMoving", "holding" or "tracking", as written in tick traces.
    std::string_view name() const;

    friend bool operator==(const ZonePhase&, const ZonePhase&) = default;

private:
    std::variant<Dwelling, Gliding, PresetMoving, Holding, Tracking> value_{Tracking{}};
};

} // namespace velmora
