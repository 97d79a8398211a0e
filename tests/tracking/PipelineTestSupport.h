#pragma once

// Helpers shared by the zone engine and tracking pipeline tests: readable failure messages, and
// people placed on the stage as the camera's person detector would report them.

#include "tracking/Detection.h"
#include "tracking/Geometry.h"
#include "tracking/LostPresetStatus.h"
#include "tracking/TrackingPipeline.h"
#include "tracking/ZoneAction.h"
#include "tracking/ZonePhase.h"

#include <ostream>
#include <string>
#include <vector>

namespace velmora {

inline void PrintTo(const ZoneAction& a, std::ostream* os) {
    if (auto* r = a.get<ZoneAction::RecallPreset>())
        *os << "recallPreset(" << r->number << ", " << r->duration << ")";
    else if (auto* r = a.get<ZoneAction::ResumeTracking>())
        *os << "resumeTracking(" << (r->restoreHFOV ? std::to_string(*r->restoreHFOV) : "nil") << ")";
    else
        *os << "cancelPreset";
}

inline void PrintTo(const ZonePhase& p, std::ostream* os) {
    *os << p.name();
}

inline void PrintTo(const LostPresetStatus& s, std::ostream* os) {
    if (auto* w = s.get<LostPresetStatus::Waiting>())
        *os << "waiting(" << w->preset << ", at " << w->at << ")";
    else
        *os << (s.is(LostPresetStatus::Kind::moving) ? "moving(" : "arrived(") << s.preset() << ")";
}

inline void PrintTo(const DriveCommand& d, std::ostream* os) {
    *os << "drive(" << d.panVelocity << ", " << d.tiltVelocity << ")";
}

inline void PrintTo(const PipelineOutput& o, std::ostream* os) {
    if (o.drive)
        PrintTo(*o.drive, os);
    else
        *os << "no drive";
    for (const ZoneAction& a : o.actions) {
        *os << ", ";
        PrintTo(a, os);
    }
}

inline void PrintTo(const PTZState& s, std::ostream* os) {
    *os << "pose(pan " << s.pan << ", tilt " << s.tilt << ", hfov " << s.hfov
        << (s.presetMoving ? ", moving" : "") << ", at " << s.time << ")";
}

inline void PrintTo(const HoldBox& b, std::ostream* os) {
    *os << "box(" << b.halfWidth << ", " << b.halfHeight << ")";
}

// A person whose head is seen in the given world direction by a camera at `pose`: a body box from
// 1 degree above the head to 12 below it, 2 degrees to either side, with a face seen.
inline Detection personAt(Angle2D head, const PTZState& pose) {
    const Point aim = Geometry::screenPoint(head, pose);
    const Point topLeft = Geometry::screenPoint({head.pan - 2, head.tilt + 1}, pose);
    const Point bottomRight = Geometry::screenPoint({head.pan + 2, head.tilt - 12}, pose);
    return Detection(Rect::fromEdges(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y), aim, true);
}

// The camera's pose at `time` and then a frame showing people at the given heads, captured at
// that same time (it arrives one video delay later).
inline void show(TrackingPipeline& pipeline, PTZState pose, double time, const std::vector<Angle2D>& heads) {
    pose.time = time;
    pipeline.ingest(pose);
    std::vector<Detection> detections;
    for (const Angle2D& head : heads)
        detections.push_back(personAt(head, pose));
    pipeline.ingest(detections, time + pipeline.settings().videoDelay);
}

} // namespace velmora
