/*
 * Fuses pose samples with detections and steers the camera from the result. Poses go into a short
 * history, so that a detection frame can be placed with the pose the camera had when the frame was
 * captured, and the tracker holds the people in world directions. A tick asks the zone engine
 * first, then the lost-subject preset, and follows the subject only when neither has taken over.
 * The hold box scale, the limiter velocities and the last tick's time carry over from tick to
 * tick. Without start() and at least one usable pose a tick produces neither drive nor actions.
 */
#include "tracking/TrackingPipeline.h"

#include "tracking/Geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora {

namespace {
// Limited to 0...1, with a value that is not a number counting as 0.
double unitClamp(double v) {
    return v >= 0 ? std::min(v, 1.0) : 0.0;
}

// Applies the upper bound last. With a range of 1 to 10 seconds, 0.5 becomes 1 and 12 becomes 10.
double limitMoveTime(double moveTime, ClosedRange<double> range) {
    double d = moveTime <= range.lowerBound ? range.lowerBound : moveTime;
    return d > range.upperBound ? range.upperBound : d;
}

bool isUsable(const PTZState& s) {
    return std::isfinite(s.pan) && std::isfinite(s.tilt) && std::isfinite(s.hfov) && s.hfov > 0 &&
           s.hfov < 180;
}

// A named empty map, so that choosing between it and the learned pans in advanceZones() creates no
// temporary map.
const std::map<int, double> noPresetPans;
} // namespace

TrackingPipeline::TrackingPipeline(TrackingSettings settings, std::vector<Zone> zones)
    : zones_(std::move(zones)) {
    setSettings(settings);
}

void TrackingPipeline::setSettings(const TrackingSettings& settings) {
    settings_ = settings;
    tracker_.autoSelect = settings_.autoSelect;
    // More smoothing lowers the cutoff exponentially: a setting of 0 gives about 0.45 Hz, 0.5
    // gives 0.1 Hz and 1 gives about 0.022 Hz.
    tracker_.steadyCutoff = 2 * std::pow(0.05, unitClamp(settings_.detectionSmoothing) + 0.5);
    zoneEngine_.lostTimeout = settings_.resumeWhenLostAfter;
}

void TrackingPipeline::setInfo(const CameraInfo& info) {
    info_ = info;
    for (const auto& [number, pan] : info_.presetPans)
        presetPans_[number] = pan;
}

// Poses must arrive in time order, because they are appended unsorted and state() searches the
// history from the oldest on.
void TrackingPipeline::ingest(const PTZState& state) {
    if (!isUsable(state))
        return;
    latestState_ = state;
    history_.push_back(state);
    // Two poses are kept however far apart they are, so there is still a pair to interpolate
    // between after a gap. The new pose has age 0 and survives the trimming, so the history is not
    // empty afterwards.
    if (history_.size() > 2 && state.time - history_.front().time > 3) {
        std::erase_if(history_, [&](const PTZState& old) { return state.time - old.time > 3; });
    }
}

std::optional<PTZState> TrackingPipeline::state(double at) const {
    if (history_.empty())
        return std::nullopt;
    // Outside the recorded span the nearest end pose is returned unchanged, with its own time
    // instead of the requested one. This also settles a history of one pose.
    if (at <= history_.front().time)
        return history_.front();
    if (at >= history_.back().time)
        return history_.back();
    // The two checks above put the moment strictly between the first and last pose, so the search
    // finds an element and that element has a predecessor.
    auto b = std::find_if(history_.begin(), history_.end(), [&](const PTZState& s) { return s.time >= at; });
    const PTZState& after = *b;
    const PTZState& before = *std::prev(b);
    const double span = after.time - before.time;
    // Poses with pan 10 at 1.0 s and pan 14 at 1.2 s give f = 0.25 and pan 11 at 1.05 s.
    const double f = span <= 0 ? 0 : (at - before.time) / span;
    return PTZState{before.pan + f * (after.pan - before.pan), before.tilt + f * (after.tilt - before.tilt),
                    before.hfov + f * (after.hfov - before.hfov), after.presetMoving, at};
}

void TrackingPipeline::ingest(std::span<const Detection> detections, double arrivalTime) {
    const double captured = arrivalTime - settings_.videoDelay;
    // Frames that arrive before the first usable pose are dropped, since their people could not be
    // given a world direction.
    if (auto pose = state(captured))
        tracker_.update(detections, *pose, captured);
}

// Clears what steering remembers but keeps the tracks, the selection and the pose history, so a
// person already being tracked can be followed from the first tick.
void TrackingPipeline::start() {
    isTracking_ = true;
    holdBoxScale_ = 0;
    centredSince_.reset();
    lostSince_.reset();
    lostPresetArrival_.reset();
    lostPresetCalled_ = false;
    panLimiter_.reset();
    tiltLimiter_.reset();
    lastTick_.reset();
}

std::vector<ZoneAction> TrackingPipeline::stop() {
    isTracking_ = false;
    panLimiter_.reset();
    tiltLimiter_.reset();
    return zoneEngine_.reset();
}

// Dropping the last tick's time as well makes the next time step 0, so the pause before it does
// not count as motion time.
void TrackingPipeline::forgetMotion() {
    panLimiter_.reset();
    tiltLimiter_.reset();
    lastTick_.reset();
}

void TrackingPipeline::abandonZone() {
    // Nothing was started that needs cancelling, so the reset's actions are not wanted.
    (void)zoneEngine_.reset();
    holdBoxScale_ = 0;
    centredSince_.reset();
    if (lostPresetArrival_) {
        // The failed recall was the lost-subject preset. Left as "called", it would read as arrived
        // and never be tried again while the subject stays away; wait the delay again instead,
        // counted from the tick that asked for it.
        lostPresetCalled_ = false;
        lostSince_ = lastTick_;
    }
    // Cleared only after the test above, which uses it to tell a lost-subject recall from a
    // zone's.
    lostPresetArrival_.reset();
}

std::vector<ZoneAction> TrackingPipeline::reset() {
    tracker_.reset();
    panLimiter_.reset();
    tiltLimiter_.reset();
    history_.clear();
    // The newest pose is put back so that the next detections can be placed without waiting for
    // another one.
    if (latestState_)
        history_.push_back(*latestState_);
    holdBoxScale_ = 0;
    centredSince_.reset();
    lostSince_.reset();
    lostPresetArrival_.reset();
    lastTick_.reset();
    lostPresetCalled_ = false;
    return zoneEngine_.reset();
}

PipelineOutput TrackingPipeline::tick(double now) {
    // The control step runs first, so the trace shows the hold box, the phase and the drive as
    // this tick left them.
    PipelineOutput output = controlStep(now);
    if (!isTracking_ || !latestState_) {
        trace_.reset();
        return output;
    }
    const PTZState& s = *latestState_;
    const auto subject = tracker_.subject(now);
    TickTrace t;
    t.time = now;
    t.pan = s.pan;
    t.tilt = s.tilt;
    t.hfov = s.hfov;
    t.stateAge = now - s.time;
    t.subjectVisible = subject.has_value();
    // Only a subject still counted as seen fills these fields. While a lost one is pursued they
    // stay empty although a drive may be recorded.
    if (subject) {
        const Angle2D aim = Geometry::worldAngle(Point{settings_.framingX, settings_.framingY}, s);
        // A subject 3 degrees of pan from the aim point gives 0.05 at a field of view of 60
        // degrees.
        t.offsetX = (subject->position.pan - aim.pan) / s.hfov;
        t.offsetY = (subject->position.tilt - aim.tilt) / Geometry::vfov(s.hfov);
        t.subjectPanVelocity = subject->velocity.pan;
    }
    if (output.drive) {
        t.commandPan = output.drive->panVelocity;
        t.commandTilt = output.drive->tiltVelocity;
    }
    t.holdBoxScale = holdBoxScale_;
    t.phase = zoneEngine_.phase().name();
    t.people = static_cast<int>(tracker_.tracks.size());
    if (trace_)
        *trace_ = std::move(t); // reuses the phase text's storage
    else
        trace_ = std::move(t);
    return output;
}

PipelineOutput TrackingPipeline::controlStep(double now) {
    // Taken before the early return, so the clock advances on idle ticks too.
    const double dt = timeStep(now);
    if (!isTracking_ || !latestState_)
        return {};
    const PTZState state = *latestState_;
    const std::optional<SubjectEstimate> subject = tracker_.subject(now);

    // Copied before the zones advance, because learnPresetPan() recognises a finished move by
    // comparing the phases on either side of the update.
    const ZonePhase before = zoneEngine_.phase();
    std::vector<ZoneAction> actions = advanceZones(now, state, subject);
    learnPresetPan(before, state);

    // A glide owns the drive: lost-subject timing and hold box growth stand still until it ends.
    if (auto* glide = zoneEngine_.phase().get<ZonePhase::Gliding>())
        return {glideDrive(*glide, state, dt), std::move(actions)};
    if (zoneEngine_.steeringPaused()) {
        // The camera runs its preset move or stays on the preset; no lost-subject preset meanwhile.
        restAxes();
        // The wait for the lost-subject preset begins anew once steering resumes.
        forgetLostSubject();
        return {std::nullopt, std::move(actions)};
    }
    // Must come before the actions are returned, as it may append a recall to them. While that
    // move runs no drive is produced, so following cannot fight the preset.
    if (updateLostPreset(subject.has_value(), actions, now)) {
        restAxes();
        collapseHoldBox();
        return {std::nullopt, std::move(actions)};
    }
    // With the box collapsed, the camera first brings the subject back to the aim point after a
    // zone before it allows any slack.
    if (std::any_of(actions.begin(), actions.end(),
                    [](const ZoneAction& a) { return a.is(ZoneAction::Kind::resumeTracking); }))
        collapseHoldBox();

    // Left at zero when there is nobody to follow, which asks both axes to come to rest. Pursuit
    // ends once the lost-subject preset has been called, or it would pull the camera off that
    // preset again.
    Steering steering;
    if (subject) {
        steering = steeringTowards(*subject, state);
        adjustHoldBox(steering, state, now, dt);
    } else if (settings_.pursueWhenLost && !lostPresetCalled_) {
        if (auto known = tracker_.lastKnown(now))
            steering = steeringTowards(*known, state);
    }
    return {stepAxes(steering, state, dt), std::move(actions)};
}

// Returns 0 on the first tick and when the clock has not advanced, which the callers treat as
// "repeat the last speed". The cap keeps a stall from becoming one big step: after 1.5 seconds the
// limiters still see 0.2.
double TrackingPipeline::timeStep(double now) {
    double dt = 0;
    if (lastTick_ && now - *lastTick_ > 0)
        dt = std::min(0.2, now - *lastTick_);
    lastTick_ = now;
    return dt;
}

std::vector<ZoneAction> TrackingPipeline::advanceZones(double now, const PTZState& state,
                                                       const std::optional<SubjectEstimate>& subject) {
    // While a preset move runs or is held the subject may be out of the picture; the zone engine
    // then judges leaving the zone by the last known position.
    std::optional<SubjectEstimate> estimate = subject;
    if (!estimate && zoneEngine_.steeringPaused())
        estimate = tracker_.lastKnown(now);
    // Visibility is passed separately from the estimate, so a last known position is not mistaken
    // for a sighting. The pan velocity is the previous tick's, as the limiters have not stepped
    // yet.
    return zoneEngine_.update({.now = now,
                               .subject = estimate,
                               .subjectVisible = subject.has_value(),
                               .ptz = state,
                               .zones = zones_,
                               .presetTimeRange = info_.presetTimeRange,
                               .cameraPanVelocity = panLimiter_.velocity,
                               .presetPans = settings_.glideIntoPresets ? presetPans_ : noPresetPans});
}

// A zone preset move that ran its course shows where that preset points, which later lets the
// camera glide onto it.
void TrackingPipeline::learnPresetPan(const ZonePhase& before, const PTZState& state) {
    // Only a move that went straight from moving to holding and ran its full course counts; after
    // any other ending the camera may be pointing elsewhere.
    auto* moving = before.get<ZonePhase::PresetMoving>();
    if (!moving || !zoneEngine_.phase().is(ZonePhase::Kind::holding) ||
        !zoneEngine_.lastPresetMoveRanItsCourse())
        return;
    auto zone =
        std::find_if(zones_.begin(), zones_.end(), [&](const Zone& z) { return z.id == moving->zone; });
    // Stored by preset number, so zones sharing a preset share the learned pan.
    if (zone != zones_.end())
        presetPans_[zone->preset] = state.pan;
}

DriveCommand TrackingPipeline::glideDrive(const ZonePhase::Gliding& glide, const PTZState& state, double dt) {
    if (dt <= 0)
        return {panLimiter_.velocity, settings_.tiltEnabled ? tiltLimiter_.velocity : 0};
    AxisMotionSettings panSettings = settings_.pan;
    // The glide's speed is raised to at least 0.3, but the user's maximum wins: with a maximum of
    // 30, a request for 0.1 becomes 0.3 and one for 40 becomes 30.
    panSettings.maxSpeed = std::min(std::max(0.3, glide.speed), settings_.pan.maxSpeed);
    // No feed-forward and no hold box here, so the error is measured right up to the preset's pan.
    // Tilt gets a zero error and so is only brought to rest.
    const double panVelocity = panLimiter_.step(glide.targetPan - state.pan, 0, 0, panSettings, dt);
    const double tiltVelocity = settings_.tiltEnabled ? tiltLimiter_.step(0, 0, 0, settings_.tilt, dt) : 0;
    return {panVelocity, tiltVelocity};
}

TrackingPipeline::Steering TrackingPipeline::steeringTowards(const SubjectEstimate& estimate,
                                                             const PTZState& state) const {
    const double hfov = state.hfov;
    const double vfov = Geometry::vfov(hfov);
    const Angle2D aim = Geometry::worldAngle(Point{settings_.framingX, settings_.framingY}, state);
    const double a = unitClamp(settings_.anticipation);
    // Slow drift is measurement noise more than motion: feeding it forward would make the camera
    // creep.
    return {estimate.position.pan - aim.pan, estimate.position.tilt - aim.tilt,
            std::abs(estimate.velocity.pan) < 0.03 * hfov ? 0 : estimate.velocity.pan * a,
            std::abs(estimate.velocity.tilt) < 0.03 * vfov ? 0 : estimate.velocity.tilt * a};
}

void TrackingPipeline::adjustHoldBox(const Steering& steering, const PTZState& state, double now, double dt) {
    if (!settings_.deadZoneEnabled || !settings_.smartDeadZone) {
        holdBoxScale_ = 1;
        centredSince_.reset();
        return;
    }
    const double hfov = state.hfov;
    const double vfov = Geometry::vfov(hfov);
    // Judged against the drawn box, in fractions of the picture, so the result does not depend on
    // zoom. Tilt cannot collapse the box while it is switched off.
    const bool inside = std::abs(steering.panError) / hfov <= shownHoldBoxHalf(settings_.pan.deadZone) &&
                        (!settings_.tiltEnabled ||
                         std::abs(steering.tiltError) / vfov <= shownHoldBoxHalf(settings_.tilt.deadZone));
    if (!inside) {
        collapseHoldBox();
        return;
    }
    if (!centredSince_)
        centredSince_ = now;
    // Growth starts after the subject has stayed inside for the settle time. With a grow time of 1
    // second, ticks of 1/30 second open the box fully in 30 ticks; the lower limit of 0.05
    // prevents a division by zero.
    if (now - *centredSince_ >= settings_.deadZoneSettleTime)
        holdBoxScale_ = std::min(1.0, holdBoxScale_ + dt / std::max(0.05, settings_.deadZoneGrowTime));
}

DriveCommand TrackingPipeline::stepAxes(const Steering& steering, const PTZState& state, double dt) {
    const double hfov = state.hfov;
    // Box sizes are fractions of the picture and the errors are degrees: 0.1 at a field of view of
    // 60 becomes 6 degrees.
    const double holdBoxPan = hfov * holdBoxHalf(settings_.pan.deadZone);
    const double holdBoxTilt = Geometry::vfov(hfov) * holdBoxHalf(settings_.tilt.deadZone);
    // Within the hold box the subject's own motion is not fed forward: the axis eases to a stop.
    const auto feed = [](double error, double feedForward, double box) {
        return std::abs(error) <= box ? 0 : feedForward;
    };
    double panVelocity = panLimiter_.velocity, tiltVelocity = 0;
    if (dt > 0)
        panVelocity =
            panLimiter_.step(steering.panError, feed(steering.panError, steering.panFeed, holdBoxPan),
                             holdBoxPan, settings_.pan, dt);
    // Resetting while tilt is off discards its old speed, so tilt starts from rest when it is
    // switched on again.
    if (!settings_.tiltEnabled)
        tiltLimiter_.reset();
    else if (dt > 0)
        tiltVelocity =
            tiltLimiter_.step(steering.tiltError, feed(steering.tiltError, steering.tiltFeed, holdBoxTilt),
                              holdBoxTilt, settings_.tilt, dt);
    else
        tiltVelocity = tiltLimiter_.velocity;
    return {panVelocity, tiltVelocity};
}

// Forgets the speeds without commanding a stop; callers use it when they hand out no drive, so
// that the next steering does not start from an outdated speed.
void TrackingPipeline::restAxes() {
    panLimiter_.reset();
    tiltLimiter_.reset();
}

void TrackingPipeline::collapseHoldBox() {
    holdBoxScale_ = 0;
    centredSince_.reset();
}

void TrackingPipeline::forgetLostSubject() {
    lostSince_.reset();
    lostPresetArrival_.reset();
    lostPresetCalled_ = false;
}

// Returns true while the recalled move is assumed to be running. For a subject lost at 100 s, a
// delay of 5 and a move time of 3, the recall goes out on the first tick from 105 s on, and
// steering stays off for 3 seconds after that.
bool TrackingPipeline::updateLostPreset(bool subjectVisible, std::vector<ZoneAction>& actions, double now) {
    // A move already under way is not cut short when the subject reappears, because the arrival
    // time is left alone.
    if (subjectVisible) {
        lostSince_.reset();
        lostPresetCalled_ = false;
    } else if (!settings_.lostPreset) {
        lostSince_.reset();
    } else {
        if (!lostSince_)
            lostSince_ = now;
        if (!lostPresetCalled_ && now - *lostSince_ >= settings_.lostPresetDelay) {
            // Set once per absence, so the preset is not recalled again on every later tick.
            lostPresetCalled_ = true;
            // Remembered separately so that the status keeps naming the preset that was called,
            // even if the setting changes.
            lostPresetNumber_ = *settings_.lostPreset;
            const double d = limitMoveTime(settings_.lostPresetMoveTime, info_.presetTimeRange);
            lostPresetArrival_ = now + d;
            actions.push_back(ZoneAction::recallPreset(lostPresetNumber_, d));
        }
    }
    if (lostPresetArrival_) {
        if (now < *lostPresetArrival_)
            return true;
        lostPresetArrival_.reset();
    }
    return false;
}

double TrackingPipeline::shownHoldBoxHalf(double holdBoxSetting) const {
    // For a setting of 0.1 the half size runs from 0.01 at scale 0 through 0.055 at 0.5 to 0.1 at
    // 1. A setting below the collapsed size keeps its own size at every scale.
    const double m = std::min(collapsedDeadZone, holdBoxSetting);
    return m + (holdBoxSetting - m) * holdBoxScale_;
}

double TrackingPipeline::holdBoxHalf(double holdBoxSetting) const {
    if (!settings_.deadZoneEnabled)
        return 0;
    if (!settings_.smartDeadZone)
        return holdBoxSetting;
    const double h = shownHoldBoxHalf(holdBoxSetting);
    // Right after the subject left the box, hold them tighter than the drawn collapsed box so that
    // the camera brings them properly back to the aim point before the box grows again.
    return holdBoxScale_ == 0 ? 0.4 * h : h;
}

std::optional<LostPresetStatus> TrackingPipeline::lostPresetStatus() const {
    if (!isTracking_)
        return std::nullopt;
    // Tested before the "called" flag, which is already set during the move and would report an
    // arrival too early.
    if (lostPresetArrival_)
        return LostPresetStatus::moving(lostPresetNumber_);
    if (lostPresetCalled_)
        return LostPresetStatus::arrived(lostPresetNumber_);
    if (settings_.lostPreset && lostSince_)
        return LostPresetStatus::waiting(*settings_.lostPreset, *lostSince_ + settings_.lostPresetDelay);
    return std::nullopt;
}

std::optional<HoldBox> TrackingPipeline::holdBox() const {
    if (!settings_.deadZoneEnabled)
        return std::nullopt;
    if (!settings_.smartDeadZone)
        return HoldBox{settings_.pan.deadZone, settings_.tilt.deadZone};
    return HoldBox{shownHoldBoxHalf(settings_.pan.deadZone), shownHoldBoxHalf(settings_.tilt.deadZone)};
}

Rect TrackingPipeline::displayRect(const TrackedPerson& person, double now) const {
    if (!latestState_)
        return person.rect;
    double e = now - person.lastSeen;
    // Extrapolation stops at the coast time: at 5 degrees per second, a person last seen 2 seconds
    // ago is moved by 4 degrees with the default 0.8. A time before the last sighting moves
    // nothing.
    e = e > 0 ? std::min(e, tracker_.coastTime) : 0;
    const Angle2D p{person.position.pan + person.velocity.pan * e,
                    person.position.tilt + person.velocity.tilt * e};
    // Projecting through the newest pose keeps the box on the person while the camera turns
    // between detections.
    const Point topLeft =
        Geometry::screenPoint(Angle2D{p.pan + person.leftReach, p.tilt + person.topReach}, *latestState_);
    const Point bottomRight =
        Geometry::screenPoint(Angle2D{p.pan + person.rightReach, p.tilt + person.bottomReach}, *latestState_);
    const Rect r{topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y};
    // An empty projected box, as from a track whose reaches are all zero, is replaced by the last
    // detected one.
    if (r.width != 0 && r.height != 0)
        return r;
    return person.rect;
}

} // namespace velmora
