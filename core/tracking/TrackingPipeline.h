#pragma once

#include "tracking/CameraInfo.h"
#include "tracking/Detection.h"
#include "tracking/HoldBox.h"
#include "tracking/LostPresetStatus.h"
#include "tracking/MotionLimiter.h"
#include "tracking/PTZState.h"
#include "tracking/PipelineOutput.h"
#include "tracking/Rect.h"
#include "tracking/SubjectTracker.h"
#include "tracking/TickTrace.h"
#include "tracking/TrackingSettings.h"
#include "tracking/Zone.h"
#include "tracking/ZoneAction.h"
#include "tracking/ZoneEngine.h"

#include <map>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

// The tracking model of one camera: it collects the camera's poses and the people found in its
// video, and once per control tick turns them into a speed command and preset-zone actions.
// A plain value without a lock, owned and used by one camera session on its executor.
//
// tick() runs 30 times a second for every camera: once its buffers are warm it allocates nothing
// unless it has zone or lost-subject actions to hand out.
class TrackingPipeline {
public:
    TrackingPipeline(TrackingSettings settings, std::vector<Zone> zones);

    // Settings. Storing them also passes the tracker's and the zone engine's share on.
    const TrackingSettings& settings() const { return settings_; }
    void setSettings(const TrackingSettings& settings);
    const std::vector<Zone>& zones() const { return zones_; }
    // A zone phase naming a zone no longer in the list ends at the next tick.
    void setZones(std::vector<Zone> zones) { zones_ = std::move(zones); }
    const CameraInfo& info() const { return info_; }
    // Preset pans the camera reports replace learned ones; learned pans it does not report stay.
    void setInfo(const CameraInfo& info);

    const std::map<int, double>& presetPans() const { return presetPans_; }
    const SubjectTracker& tracker() const { return tracker_; }
    const ZoneEngine& zoneEngine() const { return zoneEngine_; }
    bool isTracking() const { return isTracking_; }
    const std::optional<PTZState>& latestState() const { return latestState_; }
    const std::optional<TickTrace>& trace() const { return trace_; }
    double deadZoneScale() const { return holdBoxScale_; }

    // Inputs.
    // A pose whose pan, tilt or field of view is unusable (not finite, or a field of view outside
    // 0...180 degrees exclusive) is dropped: it would poison the geometry and the motion state.
    void ingest(const PTZState& state);
    // The pose at a moment, interpolated from the last few seconds of poses.
    std::optional<PTZState> state(double at) const;
    // One analysed frame; its people are placed at the capture time, arrival minus the video delay.
    void ingest(std::span<const Detection> detections, double arrivalTime);

    // Tracking control.
    void start();
    std::vector<ZoneAction> stop();
    void forgetMotion(); // the next tick starts from rest
    // After a preset recall the session was asked for failed: zone state back to tracking, and a
    // failed lost-subject recall back to waiting so that it is tried again.
    void abandonZone();
    std::vector<ZoneAction> reset();
    bool select(Point point) { return tracker_.select(point); }
    void selectNext() { tracker_.selectNext(); }
    void clearSelection() { tracker_.clearSelection(); }

    // One control tick at `now` (seconds of hostTime()); also records trace().
    PipelineOutput tick(double now);

    // For the interface.
    std::optional<LostPresetStatus> lostPresetStatus() const;
    std::optional<HoldBox> holdBox() const; // the box drawn over the picture
    // Where to draw a person's box in the newest picture.
    Rect displayRect(const TrackedPerson& person, double now) const;

    static constexpr double collapsedDeadZone = 0.01;

private:
    // What following a subject asks of the axes: the aim error and the subject's own motion to
    // feed forward, per axis, in degrees and degrees per second.
    struct Steering {
        double panError = 0, tiltError = 0;
        double panFeed = 0, tiltFeed = 0;
    };

    // The control step and its parts, in the order a tick runs them.
    PipelineOutput controlStep(double now);
    double timeStep(double now);
    std::vector<ZoneAction> advanceZones(double now, const PTZState& state,
                                         const std::optional<SubjectEstimate>& subject);
    void learnPresetPan(const ZonePhase& before, const PTZState& state);
    DriveCommand glideDrive(const ZonePhase::Gliding& glide, const PTZState& state, double dt);
    bool updateLostPreset(bool subjectVisible, std::vector<ZoneAction>& actions, double now);
    Steering steeringTowards(const SubjectEstimate& estimate, const PTZState& state) const;
    void adjustHoldBox(const Steering& steering, const PTZState& state, double now, double dt);
    DriveCommand stepAxes(const Steering& steering, const PTZState& state, double dt);
    void restAxes();
    void collapseHoldBox();
    void forgetLostSubject();

    // The hold box's half size on one axis as drawn, and as used for control.
    double shownHoldBoxHalf(double holdBoxSetting) const;
    double holdBoxHalf(double holdBoxSetting) const;

    TrackingSettings settings_;
    std::vector<Zone> zones_;
    CameraInfo info_ = CameraInfo::placeholder();
    std::map<int, double> presetPans_;
    SubjectTracker tracker_;
    ZoneEngine zoneEngine_;
    bool isTracking_ = false;
    std::optional<PTZState> latestState_;
    std::optional<TickTrace> trace_;
    double holdBoxScale_ = 0;
    std::optional<double> centredSince_;
    std::optional<double> lostSince_;
    bool lostPresetCalled_ = false;
    std::optional<double> lostPresetArrival_;
    int lostPresetNumber_ = 0;
    std::vector<PTZState> history_; // oldest first
    MotionLimiter panLimiter_;
    MotionLimiter tiltLimiter_;
    std::optional<double> lastTick_;
};

} // namespace velmora
