#pragma once

#include "detection/PersonDetectorInput.h"
#include "tracking/Rect.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// Anchors and decoding of the face network (BlazeFace, back-camera variant). Each output grid has
// `anchors` boxes per cell, centred on the cell; a box regression is 16 floats (centre offset x and
// y, width, height, then six face landmarks not used here), all in input pixels.
inline constexpr int faceRegressionSize = 16;
// The network's outputs: the scores of the stride-16 and stride-32 grids, then their box
// regressions; 2 anchors per cell at stride 16, 6 at stride 32.
inline constexpr std::array<std::uint32_t, 4> faceHeadChannels{2, 6, 2 * faceRegressionSize,
                                                               6 * faceRegressionSize};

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

class NeuralNetwork;

// The faces of a face network's last run on a picture scaled in as `input` says, in normalised
// picture coordinates, strongest first.
std::vector<Rect> facesOfLook(const NeuralNetwork& network, const PersonDetectorInput& input, float minScore);

} // namespace velmora
