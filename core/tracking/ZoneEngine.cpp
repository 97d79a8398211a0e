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

const Zone* ZoneEngine::phaseZone(const UUID& id, const std::vector<Zone>& zones) const {
    for (const Zone& zone : zones)
        if (zone.id == id && zone.enabled)
            return &zone;
    return nullptr;
}

bool ZoneEngine::leftZone(const Zone& zone, const Estimate& estimate, double now) {
    if (zone.contains(estimate.position, estimate.panRange, estimate.tiltRange)) {
        outsideSince_.reset();
        return false;
    }
    if (!outsideSince_)
        outsideSince_ = now;
    return now - *outsideSince_ >= leaveDebounce;
}

std::vector<ZoneAction> ZoneEngine::startPresetMove(const Zone& zone, double now,
                                                    ClosedRange<double> presetTimeRange) {
    const double duration = limitMoveTime(zone.moveTime, presetTimeRange);
    presetAttempts_ = 1;
    lastPresetMoveRanItsCourse_ = false;
    phase_ = ZonePhase::presetMoving(zone.id, now, duration, false);
    return {ZoneAction::recallPreset(zone.preset, duration)};
}

std::vector<ZoneAction> ZoneEngine::backToTracking(bool cancel, std::optional<double> restoreHFOV) {
    hfovBeforePreset_.reset();
    outsideSince_.reset();
    phase_ = ZonePhase::tracking();
    if (cancel)
        return {ZoneAction::cancelPreset(), ZoneAction::resumeTracking(restoreHFOV)};
    return {ZoneAction::resumeTracking(restoreHFOV)};
}

std::vector<ZoneAction> ZoneEngine::update(double now, const std::optional<Angle2D>& subject,
                                           const std::optional<ClosedRange<double>>& subjectPanRange,
                                           const std::optional<ClosedRange<double>>& subjectTiltRange,
                                           std::optional<bool> subjectVisible, const PTZState& ptz,
                                           const std::vector<Zone>& zones,
                                           ClosedRange<double> presetTimeRange, double cameraPanVelocity,
                                           const std::map<int, double>& presetPans) {
    const bool seen = subjectVisible.value_or(subject.has_value());
    if (seen || !lastSeen_)
        lastSeen_ = now;
    const double unseen = now - *lastSeen_;

    std::optional<Estimate> estimate;
    if (subject)
        estimate.emplace(Estimate{*subject, subjectPanRange, subjectTiltRange});

    switch (phase_.kind()) {
    case ZonePhase::Kind::tracking: {
        outsideSince_.reset();
        if (!estimate)
            return {};
        for (const Zone& zone : zones) {
            if (zone.enabled && zone.contains(estimate->position, estimate->panRange, estimate->tiltRange)) {
                phase_ = ZonePhase::dwelling(zone.id, now);
                break;
            }
        }
        return {};
    }

    case ZonePhase::Kind::dwelling: {
        const auto dwelling = *phase_.get<ZonePhase::Dwelling>();
        const Zone* zone = phaseZone(dwelling.zone, zones);
        if (!zone) {
            phase_ = ZonePhase::tracking();
            return {};
        }
        if (!estimate) {
            if (unseen > dwellLostGrace) {
                phase_ = ZonePhase::tracking();
                return {};
            }
        } else if (leftZone(*zone, *estimate, now)) {
            phase_ = ZonePhase::tracking();
            return {};
        }
        if (now - dwelling.since < zone->dwellTime)
            return {};

        hfovBeforePreset_ = zone->restoreZoom ? std::optional<double>(ptz.hfov) : std::nullopt;
        if (auto known = presetPans.find(zone->preset); known != presetPans.end()) {
            const double target = known->second;
            const double d = target - ptz.pan;
            // Only when the camera already pans towards the preset: easing on from there keeps the
            // picture from jumping, whereas a glide against the motion would just delay the recall.
            if (cameraPanVelocity * d > 0 && std::abs(cameraPanVelocity) >= minimumGlideSpeed &&
                std::abs(d) > glideTolerance) {
                phase_ = ZonePhase::gliding(zone->id, now, target, std::abs(cameraPanVelocity));
                return {};
            }
        }
        return startPresetMove(*zone, now, presetTimeRange);
    }

    case ZonePhase::Kind::gliding: {
        const auto gliding = *phase_.get<ZonePhase::Gliding>();
        const Zone* zone = phaseZone(gliding.zone, zones);
        if (!zone || (estimate && leftZone(*zone, *estimate, now)))
            return backToTracking(false, std::nullopt); // the zoom was not changed yet
        const double remaining = std::abs(gliding.targetPan - ptz.pan);
        const bool arrived = remaining <= glideTolerance && std::abs(cameraPanVelocity) < minimumGlideSpeed;
        if (arrived || now - gliding.started > glideTimeout)
            return startPresetMove(*zone, now, presetTimeRange);
        return {};
    }

    case ZonePhase::Kind::presetMoving: {
        const auto moving = *phase_.get<ZonePhase::PresetMoving>();
        const Zone* zone = phaseZone(moving.zone, zones);
        if (!zone || (estimate && leftZone(*zone, *estimate, now)))
            return backToTracking(true, hfovBeforePreset_);
        const double elapsed = now - moving.started;
        const auto endMove = [&](bool ranItsCourse) {
            lastPresetMoveRanItsCourse_ = ranItsCourse;
            phase_ = ZonePhase::holding(moving.zone);
        };
        if (moving.sawMoving || ptz.presetMoving) {
            if (ptz.presetMoving) {
                if (elapsed > moving.duration + 2)
                    endMove(false);
                else
                    phase_ = ZonePhase::presetMoving(moving.zone, moving.started, moving.duration, true);
                return {};
            }
            // The camera stopped after it was seen moving.
            if (elapsed < 0.5 * moving.duration) {
                if (presetAttempts_ <= 1) {
                    // Stopped too early, e.g. interrupted by another command: one more try.
                    presetAttempts_ += 1;
                    phase_ = ZonePhase::presetMoving(moving.zone, now, moving.duration, false);
                    return {ZoneAction::recallPreset(zone->preset, moving.duration)};
                }
                endMove(false);
            } else {
                endMove(true);
            }
            return {};
        }
        // Never reported moving, for example because the camera was already on the preset.
        if (elapsed > 1.5 || elapsed > moving.duration + 2)
            endMove(false);
        return {};
    }

    case ZonePhase::Kind::holding: {
        const auto holding = *phase_.get<ZonePhase::Holding>();
        const Zone* zone = phaseZone(holding.zone, zones);
        if (!zone || (estimate && leftZone(*zone, *estimate, now)))
            return backToTracking(false, hfovBeforePreset_);
        if (!seen && lostTimeout && unseen > *lostTimeout)
            return backToTracking(false, hfovBeforePreset_);
        return {};
    }
    }
    return {};
}

std::vector<ZoneAction> ZoneEngine::reset() {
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
