#pragma once

#include "camera/DetectorCoverage.h"
#include "camera/PersonDetectorInput.h"
#include "camera/PersonDetectorPose.h"
#include "tracking/Rect.h"

#include <cstdint>
#include <vector>

namespace velmora {

// Which parts of the picture one camera's detector looks at closely, call after call: tiles that
// follow the small people already found (their last boxes, grown), and the sweep of a fixed
// layout of overlapping tiles for discovering people. Not thread-safe: the detector keeps it under
// its lock.
class PersonDetectorTiles {
public:
    using Area = PersonDetectorInput::Area;

    explicit PersonDetectorTiles(DetectorCoverage coverage) : coverage_(coverage) {}

    bool zoomed() const { return coverage_.tileZoom > 1 && coverage_.tilesPerCall > 0; }

    // The tiles to look at in this call on a picture of width × height.
    std::vector<Area> choose(int width, int height);

    // What a call found: the whole picture's look (scaled in as `whole`), the tiles it looked at
    // and the people of all its looks merged, in normalised picture coordinates.
    void learn(int width, int height, const PersonDetectorInput& whole, const PoseLookResult& wholeLook,
               const std::vector<Area>& tiles, const std::vector<PosePerson>& people);

private:
    struct Followed {
        Rect box;               // normalised, as last found
        std::uint64_t looked{}; // the call that last looked at them closely
        int missed = 0;         // calls in a row that looked closely and did not find them
    };

    Area around(const Rect& box) const;

    DetectorCoverage coverage_;
    int width_ = 0, height_ = 0;
    std::vector<Area> layout_;
    std::vector<float> interest_;
    std::size_t nextTile_ = 0;
    int quietCalls_ = 0;
    std::vector<Followed> followed_;
    std::uint64_t call_ = 0;
};

} // namespace velmora
