#include "tracking/SubjectTracker.h"

#include "tracking/Geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace velmora {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

// Share of the way an exponential low-pass with the given cut-off moves in dt.
double smoothingFactor(double dt, double cutoff) {
    return dt / (1 / (twoPi * std::max(0.001, cutoff)) + dt);
}

// Pan depends only on the picture's x and tilt only on its y, so box edges map one axis at a time.
double panAt(double x, const PTZState& ptz) {
    return Geometry::worldAngle({x, 0.5}, ptz).pan;
}
double tiltAt(double y, const PTZState& ptz) {
    return Geometry::worldAngle({0.5, y}, ptz).tilt;
}

bool isFinitePose(const PTZState& ptz) {
    return std::isfinite(ptz.pan) && std::isfinite(ptz.tilt) && std::isfinite(ptz.hfov);
}

// A detection with a non-finite coordinate would become a track that never matches again and
// spoils the ordering of the people; it is left out.
bool isUsable(const Detection& d) {
    return std::isfinite(d.aim.x) && std::isfinite(d.aim.y) && std::isfinite(d.rect.x) &&
           std::isfinite(d.rect.y) && std::isfinite(d.rect.width) && std::isfinite(d.rect.height);
}

struct Reaches {
    double left, right, top, bottom;
    std::optional<double> foot;
};

Reaches measureReaches(const Detection& d, Angle2D aim, const PTZState& ptz) {
    Reaches r{panAt(d.rect.minX(), ptz) - aim.pan, panAt(d.rect.maxX(), ptz) - aim.pan,
              tiltAt(d.rect.minY(), ptz) - aim.tilt, tiltAt(d.rect.maxY(), ptz) - aim.tilt, std::nullopt};
    if (d.feetY && std::isfinite(*d.feetY))
        r.foot = tiltAt(std::min(*d.feetY, 3.0), ptz) - aim.tilt;
    return r;
}

// Where the aim lies in the box, when the detector saw a face there.
std::optional<Point> headOffsetOf(const Detection& d) {
    const double width = d.rect.absWidth(), height = d.rect.absHeight();
    if (!d.faceVisible || !(width > 0) || !(height > 0))
        return std::nullopt;
    return Point{(d.aim.x - d.rect.midX()) / width, (d.aim.y - d.rect.minY()) / height};
}

} // namespace

void SubjectTracker::update(std::span<const Detection> detections, const PTZState& ptz, double time) {
    // A frame without a usable time or pose would leave tracks that can never age out.
    if (!std::isfinite(time) || !isFinitePose(ptz))
        return;
    const std::size_t detectionCount = detections.size();
    const std::size_t trackCount = tracks.size();

    measured_.resize(detectionCount);
    detectionUsed_.assign(detectionCount, 0);
    for (std::size_t j = 0; j < detectionCount; ++j) {
        if (isUsable(detections[j]))
            measured_[j] = Geometry::worldAngle(detections[j].aim, ptz);
        else
            detectionUsed_[j] = 1;
    }

    candidates_.clear();
    // Sized for the worst case at once, so the buffer stops growing as soon as the number of
    // people does rather than whenever people happen to stand closer together.
    candidates_.reserve(trackCount * detectionCount);
    for (std::size_t i = 0; i < trackCount; ++i) {
        const TrackedPerson& track = tracks[i];
        const double age = std::max(0.0, time - track.lastSeen);
        const double horizon = std::min(age, pursuitTime);
        const Angle2D predicted{track.position.pan + track.velocity.pan * horizon,
                                track.position.tilt + track.velocity.tilt * horizon};
        const double gate = std::min(0.6, 0.15 * age + 0.2) * ptz.hfov;
        for (std::size_t j = 0; j < detectionCount; ++j) {
            if (detectionUsed_[j])
                continue;
            const double distance =
                std::hypot(measured_[j].pan - predicted.pan, measured_[j].tilt - predicted.tilt);
            if (distance <= gate)
                candidates_.push_back({distance, static_cast<int>(i), static_cast<int>(j)});
        }
    }
    // Closest pairs first; equal distances keep the order they were found in (track, then
    // detection). Sorting on all three keys gives that order without a stable sort's buffer.
    std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.distance, a.track, a.detection) < std::tie(b.distance, b.track, b.detection);
    });

    trackUsed_.assign(trackCount, 0);
    for (const Candidate& c : candidates_) {
        if (trackUsed_[c.track] || detectionUsed_[c.detection])
            continue;
        trackUsed_[c.track] = 1;
        detectionUsed_[c.detection] = 1;
        refine(tracks[c.track], detections[c.detection], ptz, time);
    }

    for (std::size_t j = 0; j < detectionCount; ++j) {
        if (detectionUsed_[j])
            continue;
        const Detection& d = detections[j];
        const Angle2D aim = measured_[j];
        const Reaches reaches = measureReaches(d, aim, ptz);
        TrackedPerson track;
        track.id = nextID++;
        track.position = track.filtered = track.lastMeasured = aim;
        track.rect = d.rect;
        track.lastSeen = time;
        track.sightings = 1;
        track.leftReach = reaches.left;
        track.rightReach = reaches.right;
        track.topReach = reaches.top;
        track.bottomReach = reaches.bottom;
        track.footReach = reaches.foot;
        track.headOffset = headOffsetOf(d);
        tracks.push_back(track);
    }

    std::erase_if(tracks, [&](const TrackedPerson& t) {
        const double unseen = time - t.lastSeen;
        return t.id == selectedID ? unseen > reacquireTime : unseen > 1;
    });
    if (selectedID && !selectedTrack())
        selectedID.reset();

    if (!autoSelect)
        return;
    auto eligible = [time](const TrackedPerson& t) { return t.sightings >= 3 && t.lastSeen == time; };
    if (const TrackedPerson* selected = selectedTrack()) {
        if (time - selected->lastSeen > adoptionDelay && std::any_of(tracks.begin(), tracks.end(), eligible))
            selectedID.reset();
        else
            return;
    }
    const TrackedPerson* nearest = nullptr;
    double nearestDistance = 0;
    for (const TrackedPerson& t : tracks) {
        if (!eligible(t))
            continue;
        const double distance = std::hypot(t.position.pan - ptz.pan, t.position.tilt - ptz.tilt);
        if (!nearest || distance < nearestDistance) {
            nearest = &t;
            nearestDistance = distance;
        }
    }
    if (nearest)
        selectedID = nearest->id;
}

void SubjectTracker::refine(TrackedPerson& track, const Detection& d, const PTZState& ptz,
                            double time) const {
    track.rect = d.rect;
    track.sightings += 1;
    const double dt = time - track.lastSeen;
    if (!(dt > 0))
        return;

    Point aimPoint = d.aim;
    if (auto offset = headOffsetOf(d)) {
        track.headOffset = track.headOffset
                               ? Point{track.headOffset->x + 0.2 * (offset->x - track.headOffset->x),
                                       track.headOffset->y + 0.2 * (offset->y - track.headOffset->y)}
                               : *offset;
    } else if (track.headOffset) {
        // No face this time: the head is where it last was in the body box.
        aimPoint = Point{d.rect.midX() + d.rect.absWidth() * track.headOffset->x,
                         d.rect.minY() + d.rect.absHeight() * track.headOffset->y};
    }
    const Angle2D measured = Geometry::worldAngle(aimPoint, ptz);
    const Reaches reaches = measureReaches(d, measured, ptz);

    if (dt > coastTime) {
        // After a long gap the old motion says nothing about the new one: start again.
        track.filtered = track.position = measured;
        track.velocity = Angle2D::zero();
        track.leftReach = reaches.left;
        track.rightReach = reaches.right;
        track.topReach = reaches.top;
        track.bottomReach = reaches.bottom;
        if (reaches.foot)
            track.footReach = reaches.foot;
    } else {
        // A one-euro filter: the cut-off rises with the track's speed (relative to the field of
        // view), so a still person is steady and a walking one is followed without much lag; the
        // lag left is added back from the velocity once the person clearly moves.
        const double fieldOfView = std::max(0.1, ptz.hfov);
        const double velocityAlpha = smoothingFactor(dt, velocityCutoff);
        auto filterAxis = [&](double measurement, double& filtered, double& velocity, double& position) {
            const double cutoff = steadyCutoff + speedResponse * std::abs(velocity) / fieldOfView;
            const double newFiltered = filtered + smoothingFactor(dt, cutoff) * (measurement - filtered);
            const double newVelocity = velocity + velocityAlpha * ((newFiltered - filtered) / dt - velocity);
            const double lag =
                std::abs(newVelocity) >= 0.04 * fieldOfView ? newVelocity / (twoPi * cutoff) : 0;
            filtered = newFiltered;
            velocity = newVelocity;
            position = newFiltered + lag;
        };
        filterAxis(measured.pan, track.filtered.pan, track.velocity.pan, track.position.pan);
        filterAxis(measured.tilt, track.filtered.tilt, track.velocity.tilt, track.position.tilt);

        const double boxAlpha = smoothingFactor(dt, boxCutoff);
        track.leftReach += boxAlpha * (reaches.left - track.leftReach);
        track.rightReach += boxAlpha * (reaches.right - track.rightReach);
        track.topReach += boxAlpha * (reaches.top - track.topReach);
        track.bottomReach += boxAlpha * (reaches.bottom - track.bottomReach);
        if (reaches.foot)
            track.footReach = track.footReach
                                  ? *track.footReach + boxAlpha * (*reaches.foot - *track.footReach)
                                  : *reaches.foot;
    }
    track.lastMeasured = measured;
    track.lastSeen = time;
}

const TrackedPerson* SubjectTracker::selectedTrack() const {
    if (!selectedID)
        return nullptr;
    auto it = std::find_if(tracks.begin(), tracks.end(),
                           [&](const TrackedPerson& t) { return t.id == *selectedID; });
    return it == tracks.end() ? nullptr : &*it;
}

std::optional<SubjectEstimate> SubjectTracker::subject(double time) const {
    const TrackedPerson* track = selectedTrack();
    if (!track)
        return std::nullopt;
    const double age = time - track->lastSeen;
    if (age > coastTime)
        return std::nullopt;
    const double e = std::max(age, 0.0);
    const Angle2D position{track->position.pan + track->velocity.pan * e,
                           track->position.tilt + track->velocity.tilt * e};
    return SubjectEstimate{position, track->velocity, track->panRange(position.pan),
                           track->tiltRange(position.tilt)};
}

std::optional<SubjectEstimate> SubjectTracker::lastKnown(double time) const {
    const TrackedPerson* track = selectedTrack();
    if (!track)
        return std::nullopt;
    const double age = time - track->lastSeen;
    const double e = age > 0 ? std::min(age, pursuitTime) : 0;
    const Angle2D position{track->position.pan + track->velocity.pan * e,
                           track->position.tilt + track->velocity.tilt * e};
    // Past the pursuit horizon the person is taken to have stopped where the extrapolation ends.
    const Angle2D velocity = age < pursuitTime ? track->velocity : Angle2D::zero();
    return SubjectEstimate{position, velocity, track->panRange(position.pan),
                           track->tiltRange(position.tilt)};
}

bool SubjectTracker::select(Point point) {
    const TrackedPerson* hit = nullptr;
    double hitDistance = 0;
    for (const TrackedPerson& t : tracks) {
        // The last detected box, not one predicted to now, grown a little to forgive the click.
        if (!t.rect.insetBy(-0.02, -0.02).contains(point))
            continue;
        const double distance = std::hypot(point.x - t.rect.midX(), point.y - t.rect.midY());
        if (!hit || distance < hitDistance) {
            hit = &t;
            hitDistance = distance;
        }
    }
    if (!hit)
        return false;
    selectedID = hit->id;
    return true;
}

void SubjectTracker::selectNext() {
    if (tracks.empty())
        return;
    // Left to right by pan; equal pans in track order.
    auto key = [this](std::size_t k) { return std::pair(tracks[k].position.pan, k); };
    std::size_t first = 0;
    for (std::size_t k = 1; k < tracks.size(); ++k)
        if (key(k) < key(first))
            first = k;
    std::optional<std::size_t> next;
    if (const TrackedPerson* selected = selectedTrack()) {
        const auto current = key(static_cast<std::size_t>(selected - tracks.data()));
        for (std::size_t k = 0; k < tracks.size(); ++k)
            if (current < key(k) && (!next || key(k) < key(*next)))
                next = k;
    }
    selectedID = tracks[next.value_or(first)].id;
}

void SubjectTracker::reset() {
    tracks.clear();
    selectedID.reset();
}

} // namespace velmora
