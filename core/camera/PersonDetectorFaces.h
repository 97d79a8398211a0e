#pragma once

#include "tracking/Rect.h"

#include <span>
#include <vector>

namespace velmora {

// Anchors and decoding of the face network (BlazeFace, back-camera variant). Each output grid has
// `anchors` boxes per cell, centred on the cell; a box regression is 16 floats (centre offset x and
// y, width, height, then six face landmarks not used here), all in input pixels.
inline constexpr int faceRegressionSize = 16;

struct FaceAnchorGrid {
    const float* scores; // NHWC: height × width × anchors logits
    const float* boxes;  // NHWC: height × width × (anchors · faceRegressionSize)
    int height = 0;
    int width = 0;
    int anchors = 0;
    int stride = 0; // input pixels per cell
};

struct FaceCandidate {
    Rect box;        // input pixels
    float score = 0; // 0...1
};

// Faces scoring at least minScore, overlapping ones merged (score-weighted mean of their boxes),
// strongest first.
std::vector<FaceCandidate> decodeFaces(std::span<const FaceAnchorGrid> grids, float minScore);

} // namespace velmora
