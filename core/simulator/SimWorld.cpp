/*
 * Advances the simulated world in steps: the clock first, then the presenter, then the camera
 * head, then the frames that have fallen due. Commands such as drive and recallPreset only set
 * targets, which moveHead works towards on later steps. Captured frames wait in pendingFrames
 * until deliverFrames is called after their delay has passed. Randomness comes from a stored
 * state, so equal worlds given equal calls stay equal.
 */
#include "simulator/SimWorld.h"

#include "tracking/Geometry.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
// The part of a box inside the picture; null when nothing of it is.
Rect intersectUnit(const Rect& r) {
    const double minX = std::max(r.minX(), 0.0), maxX = std::min(r.maxX(), 1.0);
    const double minY = std::max(r.minY(), 0.0), maxY = std::min(r.maxY(), 1.0);
    // A box that only touches the picture's edge passes and gives a rectangle of zero width or
    // height, not null.
    if (minX > maxX || minY > maxY)
        return Rect::null();
    return Rect::fromEdges(minX, minY, maxX, maxY);
}
} // namespace

SimWorld::SimWorld(SubjectPath path, double startTime)
    : time(startTime), path(std::move(path)), nextFrameTime(startTime) {}

double SimWorld::nextRandom() {
    randomState += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = randomState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    // The top 53 bits fill a double's precision exactly, so the largest draw is 1 - 2^-53 and
    // never rounds up to 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

void SimWorld::setRoute(std::optional<SubjectRoute> route) {
    route_ = std::move(route);
    restartRoute();
}

void SimWorld::restartRoute() {
    if (!route_ || route_->stops.empty())
        return;
    const auto& stops = route_->stops;
    walkVelocity = 0;
    walkPan = stops.front().pan;
    pauseRemaining = stops.front().pause * scene.pauseScale;
    // The walk begins standing at stop 0, so the first target is stop 1; a single stop is its own
    // target.
    nextStop = stops.size() >= 2 ? 1 : 0;
}

Angle2D SimWorld::subject() const {
    if (route_)
        return Angle2D{walkPan, 0};
    return path.position(pathTime);
}

void SimWorld::drive(double p, double t) {
    // NaN compares unequal to zero, so it ends a preset move like any real command; it is then
    // taken as 0 so that it cannot poison the pose for good.
    if (p != 0 || t != 0) {
        // Reached only by a nonzero command: driving with 0, 0 leaves a running glide alone.
        presetMove.reset();
        presetMoving = false;
    }
    commandedPan = std::isnan(p) ? 0 : p;
    commandedTilt = std::isnan(t) ? 0 : t;
}

void SimWorld::recallPreset(int number, double duration) {
    auto it = presets.find(number);
    if (it == presets.end())
        return;
    // Without this the head would take up the old drive command again once the glide ends.
    commandedPan = 0;
    commandedTilt = 0;
    // Written so that a duration that is not a number also becomes the shortest glide.
    const double length = duration >= 0.01 ? duration : 0.01;
    presetMove = PresetMove{Preset{pan, tilt, hfov}, it->second, time, length};
    presetMoving = true;
}

void SimWorld::cancelPreset() {
    presetMove.reset();
    presetMoving = false;
}

// The clock, the random state and the presets are kept, so the noise goes on from where it was.
// Undelivered frames are dropped, and the next step captures one at once.
void SimWorld::resetScene() {
    presetMove.reset();
    panVelocity = tiltVelocity = 0;
    commandedPan = commandedTilt = 0;
    presetMoving = false;
    pan = scene.startPan;
    tilt = scene.startTilt;
    hfov = scene.startHFOV;
    pathTime = 0;
    pendingFrames.clear();
    nextFrameTime = time;
    restartRoute();
}

void SimWorld::step(double dt) {
    time += dt;
    if (!subjectPaused)
        pathTime += dt;
    walk(dt);
    moveHead(dt);
    captureFrames();
}

void SimWorld::walk(double dt) {
    if (!route_ || route_->stops.empty() || subjectPaused)
        return;
    if (pauseRemaining > 0) {
        // Time left over is not walked: with 0.05 s remaining, a step of 0.1 s is spent standing
        // and walking starts on the next one.
        pauseRemaining -= dt;
        return;
    }
    const auto& stops = route_->stops;
    // Only setRoute changes the stops, and it restarts the walk; the check keeps a hand-set index safe.
    if (nextStop < 0 || static_cast<std::size_t>(nextStop) >= stops.size())
        nextStop = 0;
    const SubjectRoute::Stop& stop = stops[static_cast<std::size_t>(nextStop)];
    const double a = std::max(scene.walkAcceleration, 0.01);
    const double d = stop.pan - walkPan;
    // sqrt(2ad) is the highest speed from which braking at a still stops within d: with a = 2 and
    // d = 1 it is 2. Far from the stop the walking speed is the lower limit; near it this one
    // takes over and slows the presenter down.
    double target = std::min(std::sqrt(2 * a * std::abs(d)), std::max(scene.walkSpeed * stop.speed, 0.0));
    if (d < 0)
        target = -target;
    walkVelocity += std::clamp(target - walkVelocity, -a * dt, a * dt);
    walkPan += dt * walkVelocity;
    // Both conditions are needed: a presenter crossing the stop at speed has not arrived and must
    // turn back.
    if (std::abs(stop.pan - walkPan) < 0.005 && std::abs(walkVelocity) < 0.15) {
        walkVelocity = 0;
        walkPan = stop.pan;
        pauseRemaining = stop.pause * scene.pauseScale;
        nextStop = static_cast<int>((static_cast<std::size_t>(nextStop) + 1) % stops.size());
    }
}

void SimWorld::moveHead(double dt) {
    if (!presetMove) {
        // The largest speed change in this step: at 300 degrees per second squared and 0.1 s, 30
        // degrees per second.
        const double m = motorAcceleration * dt;
        panVelocity += std::clamp(commandedPan - panVelocity, -m, m);
        tiltVelocity += std::clamp(commandedTilt - tiltVelocity, -m, m);
        pan = std::clamp(pan + dt * panVelocity, -170.0, 170.0);
        tilt = std::clamp(tilt + dt * tiltVelocity, -30.0, 90.0);
        return;
    }
    const PresetMove& move = *presetMove;
    const double e = std::clamp((time - move.start) / move.duration, 0.0, 1.0);
    // Eases in and out, with zero slope at both ends: a quarter of the time gives 0.0625 * 2.5,
    // about 0.16 of the way.
    const double f = e * e * (3 - 2 * e);
    pan = move.from.pan + f * (move.to.pan - move.from.pan);
    tilt = move.from.tilt + f * (move.to.tilt - move.from.tilt);
    hfov = move.from.hfov + f * (move.to.hfov - move.from.hfov);
    // The glide sets the pose directly, so driving afterwards starts from rest.
    panVelocity = tiltVelocity = 0;
    if (e >= 1) {
        // This ends the life of the object that move refers to; nothing may read move after it.
        presetMove.reset();
        presetMoving = false;
    }
}

void SimWorld::captureFrames() {
    if (!(time >= nextFrameTime))
        return;
    // Every frame captured within one step sees the same presenter and pose; only the noise differs.
    const Angle2D head = subject();
    const Point p = Geometry::screenPoint(head, state());
    const double w = scene.personWidth / hfov;
    const double h = scene.personHeight / Geometry::vfov(hfov);
    const bool inside = insideFrame(p);
    double c = nextFrameTime;
    for (; time >= c; c += 1 / frameRate) {
        // A long step yields several frames, each stamped with its own capture time: at 10 frames
        // per second, going from 0 to 0.25 captures at 0, 0.1 and 0.2 and leaves 0.3 as next.
        PendingFrame frame{c + videoDelay, {}};
        if (inside) {
            const double u1 = nextRandom();
            const double u2 = nextRandom();
            // The head point lies 12% of the height below the box's top. Each offset ranges from
            // -detectionNoise up to, but not including, +detectionNoise.
            const Rect box{p.x - 0.5 * w + (2 * u1 - 1) * detectionNoise,
                           p.y - 0.12 * h + (2 * u2 - 1) * detectionNoise, w, h};
            // Only the box is cut to the picture; the head point and the bottom edge come from the
            // uncut box, so cutting does not shift them.
            frame.detections.emplace_back(intersectUnit(box),
                                          Point{box.midX(), box.minY() + 0.12 * box.absHeight()}, false,
                                          box.maxY());
        }
        pendingFrames.push_back(std::move(frame));
    }
    nextFrameTime = c;
}

// Frame delays and glide progress measured against the clock stay as they were, since their times
// move along with it. The path clock and the route's pause do not advance.
void SimWorld::skip(double dt) {
    if (!(dt > 0))
        return;
    time += dt;
    nextFrameTime += dt;
    if (presetMove)
        presetMove->start += dt;
    for (PendingFrame& frame : pendingFrames)
        frame.deliverAt += dt;
}

std::vector<SimWorld::DeliveredFrame> SimWorld::deliverFrames() {
    std::vector<DeliveredFrame> due;
    std::vector<PendingFrame> waiting;
    for (PendingFrame& frame : pendingFrames) {
        // The arrival time is the moment the frame fell due, even if this call comes later.
        if (frame.deliverAt <= time)
            due.push_back(DeliveredFrame{frame.deliverAt, std::move(frame.detections)});
        else
            waiting.push_back(std::move(frame));
    }
    pendingFrames = std::move(waiting);
    return due;
}

std::optional<Rect> SimWorld::subjectRect() const {
    const Point p = Geometry::screenPoint(subject(), state());
    if (!insideFrame(p))
        return std::nullopt;
    const double w = scene.personWidth / hfov;
    const double h = scene.personHeight / Geometry::vfov(hfov);
    // Same geometry as in captureFrames but not cut to the picture, so the box may reach beyond
    // 0...1.
    return Rect{p.x - 0.5 * w, p.y - 0.12 * h, w, h};
}

} // namespace velmora
