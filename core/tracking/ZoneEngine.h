#pragma once

#include "tracking/Angle2D.h"
#include "tracking/PTZState.h"
#include "tracking/Rect.h"
#include "tracking/Zone.h"
#include "tracking/ZoneAction.h"
#include "tracking/ZonePhase.h"

#include <map>
#include <optional>
#include <vector>

namespace velmora {

// Decides when the camera leaves automatic tracking for a zone's preset and when it comes back:
// the subject dwells in an enabled zone, the preset is recalled (after a glide when the camera is
// already panning towards the preset's known pan), the move is watched, the preset held while the
// subject stays, and tracking resumes when the subject leaves or stays unseen for too long.
// A plain value owned by the tracking pipeline; times are seconds of hostTime().
class ZoneEngine {
public:
    // Tuning. The pipeline keeps lostTimeout equal to the settings' resumeWhenLostAfter.
    std::optional<double> lostTimeout; // holding: resume after the subject was unseen for longer
    double leaveDebounce = 0.1;        // seconds outside before the subject counts as having left
    double dwellLostGrace = 1.0;       // seconds unseen while dwelling before the dwell is dropped
    double minimumGlideSpeed = 0.15;   // degrees per second
    double glideTolerance = 0.08;      // degrees
    double glideTimeout = 20;          // seconds before a glide gives way to the recall

    ZoneEngine() = default;

    // One control tick. subjectVisible absent means "whether subject is present". presetPans empty
    // forbids glides. The actions are for the session, in order.
    std::vector<ZoneAction> update(double now, const std::optional<Angle2D>& subject,
                                   const std::optional<ClosedRange<double>>& subjectPanRange,
                                   const std::optional<ClosedRange<double>>& subjectTiltRange,
                                   std::optional<bool> subjectVisible, const PTZState& ptz,
                                   const std::vector<Zone>& zones, ClosedRange<double> presetTimeRange,
                                   double cameraPanVelocity, const std::map<int, double>& presetPans);

    // Back to tracking; [cancelPreset] when a preset move was running. presetAttempts and
    // lastPresetMoveRanItsCourse keep their values.
    std::vector<ZoneAction> reset();

    const ZonePhase& phase() const { return phase_; }
    std::optional<double> outsideSince() const { return outsideSince_; }
    std::optional<double> lastSeen() const { return lastSeen_; }
    std::optional<double> hfovBeforePreset() const { return hfovBeforePreset_; }
    int presetAttempts() const { return presetAttempts_; }
    bool lastPresetMoveRanItsCourse() const { return lastPresetMoveRanItsCourse_; }

    // A preset move runs or is held: the pipeline keeps the axes still.
    bool steeringPaused() const {
        return phase_.is(ZonePhase::Kind::presetMoving) || phase_.is(ZonePhase::Kind::holding);
    }
    struct Glide {
        double targetPan;
        double speed;
    };
    std::optional<Glide> glide() const;

private:
    struct Estimate {
        Angle2D position;
        const std::optional<ClosedRange<double>>& panRange;
        const std::optional<ClosedRange<double>>& tiltRange;
    };

    const Zone* phaseZone(const UUID& id, const std::vector<Zone>& zones) const;
    bool leftZone(const Zone& zone, const Estimate& estimate, double now);
    std::vector<ZoneAction> startPresetMove(const Zone& zone, double now,
                                            ClosedRange<double> presetTimeRange);
    std::vector<ZoneAction> backToTracking(bool cancel, std::optional<double> restoreHFOV);

    ZonePhase phase_;
    std::optional<double> outsideSince_;
    std::optional<double> lastSeen_;
    std::optional<double> hfovBeforePreset_;
    int presetAttempts_ = 0;
    bool lastPresetMoveRanItsCourse_ = false;
};

} // namespace velmora
