#pragma once

#include "simulator/SubjectPath.h"
#include "simulator/SubjectRoute.h"
#include "tracking/Angle2D.h"
#include "tracking/Detection.h"
#include "tracking/PTZState.h"
#include "tracking/Rect.h"
#include "tracking/SimScene.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace velmora {

// The deterministic model behind the simulated camera: a pan/tilt/zoom head whose motor slews
// towards commanded speeds, preset moves that glide to stored poses, a presenter walking a route
// (or following a keyframed path), and a video channel that samples the presenter into noisy
// person detections delivered after a fixed delay. A plain value with no clock or lock: its owner
// steps it and keeps it consistent.
class SimWorld {
public:
    struct Preset {
        double pan = 0;
        double tilt = 0;
        double hfov = 0;
        friend bool operator==(const Preset&, const Preset&) = default;
    };
    struct PresetMove {
        Preset from;
        Preset to;
        double start = 0;
        double duration = 0;
        friend bool operator==(const PresetMove&, const PresetMove&) = default;
    };
    struct PendingFrame {
        double deliverAt = 0;
        std::vector<Detection> detections;
        friend bool operator==(const PendingFrame&, const PendingFrame&) = default;
    };
    struct DeliveredFrame {
        double arrivalTime = 0;
        std::vector<Detection> detections;
        friend bool operator==(const DeliveredFrame&, const DeliveredFrame&) = default;
    };

    static constexpr std::uint64_t initialRandomState = 0x9E3779B97F4A7C15ull;

    SimWorld(SubjectPath path, double startTime);

    double time;    // world clock, seconds of hostTime()
    double pan = 0; // camera pose, degrees
    double tilt = 0;
    double hfov = 30;
    SubjectPath path;
    SimScene scene;
    bool subjectPaused = false; // holds the walker and the path clock
    double walkVelocity = 0;    // presenter's signed pan speed
    double walkPan = 0;         // presenter's pan on the route
    int nextStop = 0;           // stop the presenter walks to
    double pauseRemaining = 0;  // time left standing at the current stop
    std::map<int, Preset> presets{{1, {0, 2, 18}}, {2, {0, 0, 60}}};
    double videoDelay = 0.15;       // capture to delivery, seconds
    double frameRate = 15;          // captures per second
    double detectionNoise = 0.003;  // largest noise offset of a box, fraction of the frame
    double motorAcceleration = 300; // degrees per second squared
    double panVelocity = 0;
    double tiltVelocity = 0;
    bool presetMoving = false;
    double commandedPan = 0;
    double commandedTilt = 0;
    std::optional<PresetMove> presetMove;
    double nextFrameTime;                    // capture time of the next frame
    std::vector<PendingFrame> pendingFrames; // in capture order
    std::uint64_t randomState = initialRandomState;
    double pathTime = 0; // clock fed to the path

    // Storing a route restarts it at its first stop.
    const std::optional<SubjectRoute>& route() const { return route_; }
    void setRoute(std::optional<SubjectRoute> route);

    // The presenter's head direction: on the route at tilt 0, else where the path is now.
    Angle2D subject() const;
    PTZState state() const { return PTZState{pan, tilt, hfov, presetMoving, time}; }

    void drive(double panVelocity, double tiltVelocity);
    void recallPreset(int number, double duration); // an unknown number changes nothing
    void cancelPreset();
    void resetScene();

    void step(double dt); // dt >= 0
    void skip(double dt); // moves every clock on without simulating the gap
    std::vector<DeliveredFrame> deliverFrames();

    // The presenter's box in normalised frame coordinates, without noise; absent when the head is
    // outside the picture.
    std::optional<Rect> subjectRect() const;

    // Bounds included.
    static bool insideFrame(Point p) { return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1; }

    // SplitMix64: one draw in [0, 1).
    double nextRandom();

    friend bool operator==(const SimWorld&, const SimWorld&) = default;

private:
    void restartRoute();
    void walk(double dt);
    void moveHead(double dt);
    void captureFrames();

    std::optional<SubjectRoute> route_;
};

} // namespace velmora
