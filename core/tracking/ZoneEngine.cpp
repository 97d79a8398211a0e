/*
 * Runs the preset-zone state machine, one step per tick. update() first refreshes the sighting
 * time, then hands the current phase to its step, which may replace phase_ and return actions for
 * the camera. The usual path is tracking, dwelling, perhaps gliding, preset moving, holding and
 * back to tracking. The timers and the saved field of view live beside the phase, so they carry
 * over from one phase to the next until backToTracking() or reset() clears them.
 */
#include "tracking/ZoneEngine.h"

#include <cmath>

namespace velmora {

namespace {
double limitMoveTime(double moveTime, ClosedRange<double> range) {
    double d = moveTime <= range.lowerBound ? range.lowerBound : moveTime;
    return d > range.upperBound ? range.upperBound : d;
}
} // namespace

std::optional<ZoneEngine::Glide> ZoneEngine::glide() const {
    if (auto* g = phase_.get<ZonePhase::Gliding>())
        return Glide{g->targetPan, g->speed};
    return std::nullopt;
}

// Looked up afresh on each tick, so a zone that was removed or disabled gives nullptr and the
// calling step abandons its phase. The pointer refers into the given list and is used only within
// the tick.
const Zone* ZoneEngine::phaseZone(const UUID& id, const std::vector<Zone>& zones) const {
    for (const Zone& zone : zones)
        if (zone.id == id && zone.enabled)
            return &zone;
    return nullptr;
}

// The first tick outside starts the timer and any tick inside clears it. With a debounce of 0.1, a
// subject outside from 10.00 has not left at 10.05 but has at 10.12. A tick without a subject
// leaves the timer as it is.
bool ZoneEngine::leftZone(const Zone& zone, const Input& input) {
    if (!input.subject)
        return false;
    const SubjectEstimate& subject = *input.subject;
    if (zone.contains(subject.position, subject.panRange, subject.tiltRange)) {
        outsideSince_.reset();
        return false;
    }
    if (!outsideSince_)
        outsideSince_ = input.now;
    return input.now - *outsideSince_ >= leaveDebounce;
}

std::vector<ZoneAction> ZoneEngine::startPresetMove(const Zone& zone, const Input& input) {
    const double duration = limitMoveTime(zone.moveTime, input.presetTimeRange);
    presetAttempts_ = 1;
    lastPresetMoveRanItsCourse_ = false;
    phase_ = ZonePhase::presetMoving(zone.id, input.now, duration, false);
    return {ZoneAction::recallPreset(zone.preset, duration)};
}

void ZoneEngine::endPresetMove(const UUID& zone, bool ranItsCourse) {
    lastPresetMoveRanItsCourse_ = ranItsCourse;
    phase_ = ZonePhase::holding(zone);
}

// restoreHFOV is a copy, so callers can pass hfovBeforePreset_ even though it is cleared here
// first. The cancel goes ahead of the resume because actions are carried out in list order.
std::vector<ZoneAction> ZoneEngine::backToTracking(bool cancel, std::optional<double> restoreHFOV) {
    hfovBeforePreset_.reset();
    outsideSince_.reset();
    phase_ = ZonePhase::tracking();
    if (cancel)
        return {ZoneAction::cancelPreset(), ZoneAction::resumeTracking(restoreHFOV)};
    return {ZoneAction::resumeTracking(restoreHFOV)};
}

std::vector<ZoneAction> ZoneEngine::update(const Input& input) {
    // Must run on every tick, whatever the phase, or the unseen time would be wrong when a later
    // phase reads it.
    const double unseen = noteSighting(input);
    switch (phase_.kind()) {
    case ZonePhase::Kind::tracking:
        return lookForZone(input);
    case ZonePhase::Kind::dwelling:
        return dwell(*phase_.get<ZonePhase::Dwelling>(), input, unseen);
    case ZonePhase::Kind::gliding:
        return followGlide(*phase_.get<ZonePhase::Gliding>(), input);
    case ZonePhase::Kind::presetMoving:
        return watchPresetMove(*phase_.get<ZonePhase::PresetMoving>(), input);
    case ZonePhase::Kind::holding:
        return hold(*phase_.get<ZonePhase::Holding>(), input, unseen);
    }
    return {};
}

double ZoneEngine::noteSighting(const Input& input) {
    // The first tick counts as a sighting even without a subject, so the unseen time starts from
    // zero.
    if (input.subjectVisible.value_or(input.subject.has_value()) || !lastSeen_)
        lastSeen_ = input.now;
    return input.now - *lastSeen_;
}

std::vector<ZoneAction> ZoneEngine::lookForZone(const Input& input) {
    outsideSince_.reset();
    if (!input.subject)
        return {};
    const SubjectEstimate& subject = *input.subject;
    // Where zones overlap, the first match in list order wins.
    for (const Zone& zone : input.zones) {
        if (zone.enabled && zone.contains(subject.position, subject.panRange, subject.tiltRange)) {
            phase_ = ZonePhase::dwelling(zone.id, input.now);
            break;
        }
    }
    return {};
}

std::vector<ZoneAction> ZoneEngine::dwell(ZonePhase::Dwelling dwelling, const Input& input, double unseen) {
    const Zone* zone = phaseZone(dwelling.zone, input.zones);
    // A present subject is judged by position and an absent one by the grace time. The dwell keeps
    // counting through a short gap, since its start is not moved.
    if (!zone || (input.subject ? leftZone(*zone, input) : unseen > dwellLostGrace)) {
        phase_ = ZonePhase::tracking();
        return {};
    }
    if (input.now - dwelling.since < zone->dwellTime)
        return {};
    return completeDwell(*zone, input);
}

std::vector<ZoneAction> ZoneEngine::completeDwell(const Zone& zone, const Input& input) {
    // Saved before any recall goes out, while the camera still has its tracking zoom.
    hfovBeforePreset_ = zone.restoreZoom ? std::optional<double>(input.ptz.hfov) : std::nullopt;
    if (auto known = input.presetPans.find(zone.preset); known != input.presetPans.end()) {
        const double target = known->second;
        const double d = target - input.ptz.pan;
        // The product is positive only when speed and distance point the same way. From pan 10 to
        // a target of 25, a velocity of 2 glides, while -2 recalls the preset at once.
        const double velocity = input.cameraPanVelocity;
        // Only when the camera already pans towards the preset: easing on from there keeps the
        // picture from jumping, whereas a glide against the motion would just delay the recall.
        if (velocity * d > 0 && std::abs(velocity) >= minimumGlideSpeed && std::abs(d) > glideTolerance) {
            phase_ = ZonePhase::gliding(zone.id, input.now, target, std::abs(velocity));
            return {};
        }
    }
    return startPresetMove(zone, input);
}

std::vector<ZoneAction> ZoneEngine::followGlide(ZonePhase::Gliding gliding, const Input& input) {
    const Zone* zone = phaseZone(gliding.zone, input.zones);
    if (!zone || leftZone(*zone, input))
        return backToTracking(false, std::nullopt); // the zoom was not changed yet
    const double remaining = std::abs(gliding.targetPan - input.ptz.pan);
    // Being close is not enough: the commanded speed must also have dropped, so a pan still
    // passing through the target does not count as arrived.
    const bool arrived = remaining <= glideTolerance && std::abs(input.cameraPanVelocity) < minimumGlideSpeed;
    if (arrived || input.now - gliding.started > glideTimeout)
        return startPresetMove(*zone, input);
    return {};
}

std::vector<ZoneAction> ZoneEngine::watchPresetMove(ZonePhase::PresetMoving moving, const Input& input) {
    const Zone* zone = phaseZone(moving.zone, input.zones);
    if (!zone || leftZone(*zone, input))
        return backToTracking(true, hfovBeforePreset_);
    const double elapsed = input.now - moving.started;
    if (input.ptz.presetMoving) {
        // A move of 4 seconds still reported after more than 6 is treated as held, so the phase
        // cannot wait forever on the camera.
        if (elapsed > moving.duration + 2)
            endPresetMove(moving.zone, false);
        else
            phase_ = ZonePhase::presetMoving(moving.zone, moving.started, moving.duration, true);
        return {};
    }
    if (!moving.sawMoving) {
        // Never reported moving, for example because the camera was already on the preset.
        if (elapsed > 1.5 || elapsed > moving.duration + 2)
            endPresetMove(moving.zone, false);
        return {};
    }
    // The camera stopped after it was seen moving.
    const bool stoppedEarly = elapsed < 0.5 * moving.duration;
    if (stoppedEarly && presetAttempts_ <= 1) {
        // For example interrupted by another command: one more try.
        presetAttempts_ += 1;
        // The retry restarts the clock and forgets the movement seen, so the standstill before the
        // camera sets off again is not taken for another stop.
        phase_ = ZonePhase::presetMoving(moving.zone, input.now, moving.duration, false);
        return {ZoneAction::recallPreset(zone->preset, moving.duration)};
    }
    endPresetMove(moving.zone, !stoppedEarly);
    return {};
}

std::vector<ZoneAction> ZoneEngine::hold(ZonePhase::Holding holding, const Input& input, double unseen) {
    const Zone* zone = phaseZone(holding.zone, input.zones);
    if (!zone || leftZone(*zone, input))
        return backToTracking(false, hfovBeforePreset_);
    const bool seen = input.subjectVisible.value_or(input.subject.has_value());
    // Without a lostTimeout an unseen subject never ends the hold by itself.
    if (!seen && lostTimeout && unseen > *lostTimeout)
        return backToTracking(false, hfovBeforePreset_);
    return {};
}

std::vector<ZoneAction> ZoneEngine::reset() {
    // Read before the phase is overwritten, since it decides whether a cancel is needed.
    const bool wasMoving = phase_.is(ZonePhase::Kind::presetMoving);
    phase_ = ZonePhase::tracking();
    outsideSince_.reset();
    lastSeen_.reset();
    hfovBeforePreset_.reset();
    if (wasMoving)
        return {ZoneAction::cancelPreset()};
    return {};
}

} // namespace velmora
