/*
 * Answers which zone a phase concerns and what the phase is called, both from the case held in the
 * variant.
 */
#include "tracking/ZonePhase.h"

namespace velmora {

std::optional<UUID> ZonePhase::zoneID() const {
    return std::visit(
        [](const auto& v) -> std::optional<UUID> {
            // Decided at compile time, because Tracking has no zone member and v.zone would not
            // compile for it.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Tracking>)
                return std::nullopt;
            else
                return v.zone;
        },
        value_);
}

std::string_view ZonePhase::name() const {
    switch (kind()) {
    case Kind::dwelling:
        return "dwelling";
    case Kind::gliding:
        return "gliding";
    case Kind::presetMoving:
        return "presetMoving";
    case Kind::holding:
        return "holding";
    case Kind::tracking:
        break;
    }
    return "tracking";
}

} // namespace velmora
