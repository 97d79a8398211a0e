#pragma once

namespace velmora {

// A camera's pose at one moment.
struct PTZState {
    double pan = 0;            // degrees
    double tilt = 0;           // degrees
    double hfov = 0;           // horizontal field of view of the picture, degrees
    bool presetMoving = false; // the camera reports a running preset move
    double time = 0;           // hostTime() of the reading

    friend bool operator==(const PTZState&, const PTZState&) = default;
};

} // namespace velmora
