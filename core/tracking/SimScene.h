#pragma once

namespace velmora {

// The simulated stage as the camera sees it: where the camera starts, how the presenter walks and
// how big things look. Angles are degrees in the camera's world frame (pan right, tilt up).
struct SimScene {
    double startPan = 0; // camera pose at start and after a reset; also preset 1
    double startTilt = -1.28;
    double startHFOV = 9.5;
    double walkSpeed = 1.2;        // degrees per second, before a stop's speed factor
    double walkAcceleration = 0.8; // degrees per second squared (the walker never uses less than 0.01)
    double pauseScale = 1.0;       // multiplies every stop's pause
    double personHeight = 10.0;    // degrees of tilt
    double personWidth = 3.0;      // degrees of pan
    double podiumPan = 0;          // pulpit centre
    double podiumTop = -2.7;       // tilt of the pulpit's top edge
    double podiumWidth = 3.4;      // width of the pulpit's top, degrees of pan
    double horizon = -6.0;         // tilt where wall meets floor

    friend bool operator==(const SimScene&, const SimScene&) = default;
};

} // namespace velmora
