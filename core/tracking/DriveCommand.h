#pragma once

namespace velmora {

// Pan and tilt speeds in degrees per second; positive turns right and up.
struct DriveCommand {
    double panVelocity = 0;
    double tiltVelocity = 0;

    static constexpr DriveCommand stop() { return {0, 0}; }
    friend bool operator==(const DriveCommand&, const DriveCommand&) = default;
};

} // namespace velmora
