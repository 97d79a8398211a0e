#pragma once

#include "tracking/Angle2D.h"
#include "tracking/PTZState.h"
#include "tracking/Rect.h"
#include "tracking/SubjectEstimate.h"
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

    // What one control tick shows the engine. Held by reference: nothing is copied per tick.
    struct Input {
        double now;
        // The subject, or while a preset move runs or is held their last known position.
        const std::optional<SubjectEstimate>& subject;
        // Whether the subject is actually seen now; absent: whether `subject` is present.
        std::optional<bool> subjectVisible;
        const PTZState& ptz;
        const std::vector<Zone>& zones;
        ClosedRange<double> presetTimeRange;     // the move times the camera allows
        double cameraPanVelocity;                // the pan speed currently commanded
        const std::map<int, double>& presetPans; // known preset pans; empty forbids glides
    };

    // One control tick. The actions are for the session, in order.
    std::vector<ZoneAction> update(const Input& input);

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
    // Step 0 of every tick: the time the subject has been unseen.
    double noteSighting(const Input& input);
    std::vector<ZoneAction> lookForZone(const Input& input);
    // One step per phase. Each gets its phase's values by copy, since it may replace the phase.
    std::vector<ZoneAction> dwell(ZonePhase::Dwelling dwelling, const Input& input, double unseen);
    std::vector<ZoneAction> completeDwell(const Zone& zone, const Input& input);
    std::vector<ZoneAction> followGlide(ZonePhase::Gliding gliding, const Input& input);
    std::vector<ZoneAction> watchPresetMove(ZonePhase::PresetMoving moving, const Input& input);
    std::vector<ZoneAction> hold(ZonePhase::Holding holding, const Input& input, double unseen);

    const Zone* phaseZone(const UUID& id, const std::vector<Zone>& zones) const;
    // Whether the subject has been outside the zone for the debounce; absent subject: not left.
    bool leftZone(const Zone& zone, const Input& input);
    std::vector<ZoneAction> startPresetMove(const Zone& zone, const Input& input);
    void endPresetMove(const UUID& zone, bool ranItsCourse);
    std::vector<ZoneAction> backToTracking(bool cancel, std::optional<double> restoreHFOV);

    ZonePhase phase_;
    std::optional<double> outsideSince_;
    std::optional<double> lastSeen_;
    std::optional<double> hfovBeforePreset_;
    int presetAttempts_ = 0;
    bool lastPresetMoveRanItsCourse_ = false;
};

} // namespace velmora
