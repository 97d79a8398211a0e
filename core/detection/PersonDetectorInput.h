#pragma once

#include "tracking/Image.h"

#include <span>

namespace velmora {

// The networks' input for a picture or a part of it: scaled so that its long side is the
// networks' native 256 pixels, at the input's top left, the input padded up to a multiple of the
// networks' total stride with black. Both networks take RGB scaled to -1...1, NHWC.
struct PersonDetectorInput {
    // A part of the picture, in picture pixels.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Area&) const = default;
        bool contains(int px, int py) const {
            return px >= x && px < x + width && py >= y && py < y + height;
        }
    };

    int contentWidth = 0, contentHeight = 0; // the scaled picture
    int width = 0, height = 0;               // the whole input

    // A part of the picture shrunk or enlarged into a rectangle of the input (input pixels), one
    // of several side by side: a mosaic of the places where people are.
    struct Cell {
        Area area;
        int x = 0, y = 0, width = 0, height = 0;
    };

    static PersonDetectorInput forArea(int width, int height);
    // The input for an area of about the picture's shape (a tile of it) at the size of `whole`,
    // the whole picture's input: scaled as forArea() scales it, or a pixel less where rounding
    // would make it outgrow that size. Every look of a call then runs on networks of one input
    // size, which are ready from a camera's first picture on: the engine takes tens of
    // milliseconds to prepare the networks for a new size, which a camera's video would wait for.
    static PersonDetectorInput forAreaWithin(int width, int height, const PersonDetectorInput& whole);

    // Scales `area` of `image` into `input` (height × width × 3 floats). The picture is BGRA as
    // decoded; the area lies inside it.
    void fill(const Image& image, const Area& area, std::span<float> input) const;

    // Scales each cell's area of `image` into its rectangle of `input`; the rest is black.
    void fillMosaic(const Image& image, std::span<const Cell> cells, std::span<float> input) const;
};

} // namespace velmora
