#pragma once

#include <optional>
#include <variant>

namespace velmora {

// A request from the tracking pipeline to its camera session, carried out in list order.
// Equality compares the case and its values.
class ZoneAction {
public:
    // Recall the camera preset with this move time (seconds).
    struct RecallPreset {
        int number = 0;
        double duration = 0;
        friend bool operator==(const RecallPreset&, const RecallPreset&) = default;
    };
    // Tracking takes over again; set the camera's field of view to `restoreHFOV` when present.
    struct ResumeTracking {
        std::optional<double> restoreHFOV;
        friend bool operator==(const ResumeTracking&, const ResumeTracking&) = default;
    };
    // Stop a running preset move.
    struct CancelPreset {
        friend bool operator==(const CancelPreset&, const CancelPreset&) = default;
    };

    enum class Kind { recallPreset, resumeTracking, cancelPreset };

    ZoneAction(RecallPreset v) : value_(v) {}
    ZoneAction(ResumeTracking v) : value_(v) {}
    ZoneAction(CancelPreset v) : value_(v) {}

    static ZoneAction recallPreset(int number, double duration) { return RecallPreset{number, duration}; }
    static ZoneAction resumeTracking(std::optional<double> restoreHFOV) {
        return ResumeTracking{restoreHFOV};
    }
    static ZoneAction cancelPreset() { return CancelPreset{}; }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool is(Kind k) const { return kind() == k; }
    template <typename Case> const Case* get() const { return std::get_if<Case>(&value_); }

    friend bool operator==(const ZoneAction&, const ZoneAction&) = default;

private:
    std::variant<RecallPreset, ResumeTracking, CancelPreset> value_;
};

} // namespace velmora
