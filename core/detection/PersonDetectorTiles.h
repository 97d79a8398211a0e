#pragma once

#include "detection/DetectorCoverage.h"
#include "detection/PersonDetectorInput.h"
#include "detection/PersonDetectorPose.h"
#include "tracking/Rect.h"

#include <cstdint>
#include <vector>

namespace velmora {

// Which parts of the picture one camera's detector looks at closely, call after call. Pixels go
// where people are: the small people already found (their last boxes, grown) and the places where
// the whole picture shows a trace of someone are cut out and looked at side by side in one run,
// a mosaic of cells at the size of the whole picture's input; a sweep of a fixed layout of
// overlapping tiles, each a run of its own, only discovers people nothing hints at. Not
// thread-safe: the detector keeps it under its lock.
class PersonDetectorTiles {
public:
    using Area = PersonDetectorInput::Area;
    using Cell = PersonDetectorInput::Cell;

    explicit PersonDetectorTiles(DetectorCoverage coverage) : coverage_(coverage) {}

    bool zoomed() const { return coverage_.tileZoom > 1 && coverage_.tilesPerCall > 0; }

    // What one call looks at besides the whole picture: tiles, each a run, and the cells of at
    // most one mosaic run (input of the whole picture's size), together at most tilesPerCall runs.
    struct Plan {
        std::vector<Area> tiles;
        std::vector<Cell> cells;
    };

    // This call's plan on a picture of width × height, whose whole look has input `whole`.
    Plan choose(int width, int height, const PersonDetectorInput& whole);

    // What a call found: the whole picture's look (scaled in as `whole`), the tiles it looked at
    // and the people of all its looks merged, in normalised picture coordinates.
    void learn(int width, int height, const PersonDetectorInput& whole, const PoseLookResult& wholeLook,
               const Plan& plan, const std::vector<PosePerson>& people);

private:
    struct Followed {
        Rect box;               // normalised, as last found
        std::uint64_t looked{}; // the call that last looked at them closely
        int missed = 0;         // calls in a row that looked closely and did not find them
        bool inWhole = false;   // the whole picture found them on the last call
    };

    // A part of the picture around `box` grown, of the shape of a cell of cellWidth × cellHeight.
    Area around(const Rect& box, int cellWidth, int cellHeight) const;
    bool lookedAt(const Plan& plan, const Rect& box) const;

    DetectorCoverage coverage_;
    int width_ = 0, height_ = 0;
    std::vector<Area> layout_;
    std::vector<float> interest_;
    std::size_t nextTile_ = 0;
    int quietCalls_ = 0;
    std::vector<Followed> followed_;
    std::vector<Point> hints_; // where the whole picture saw a trace of someone not found, strongest first
    std::uint64_t call_ = 0;
};

} // namespace velmora
