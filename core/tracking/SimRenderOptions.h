#pragma once

namespace velmora {

// Which elements the simulated picture draws.
struct SimRenderOptions {
    bool wallMarkers = true; // vertical degree marks on the wall
    bool floor = true;       // the floor below the horizon
    bool presenter = true;
    bool pulpit = true;

    friend bool operator==(const SimRenderOptions&, const SimRenderOptions&) = default;
};

} // namespace velmora
