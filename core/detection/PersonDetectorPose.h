#pragma once

#include "detection/BodyPose.h"
#include "detection/PersonDetectorInput.h"
#include "tracking/Rect.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// Decoding of the body-pose network's raw output (MoveNet MultiPose), done here rather than in
// the network file: the engine runs only the model's convolutional part.

// The network's keypoints, in COCO order.
enum class PoseKeypointIndex {
    nose,
    leftEye,
    rightEye,
    leftEar,
    rightEar,
    leftShoulder,
    rightShoulder,
    leftElbow,
    rightElbow,
    leftWrist,
    rightWrist,
    leftHip,
    rightHip,
    leftKnee,
    rightKnee,
    leftAnkle,
    rightAnkle,
};
inline constexpr int poseKeypointCount = 17;
// Channels of the output, per cell: 17 keypoint heatmaps, the person-centre heatmap, 17 regressions
// (dy, dx) from the centre, 17 sub-cell offsets (dy, dx), box height and width, box offset (dy, dx).
inline constexpr int poseOutputChannels = 90;
inline constexpr int poseCentreChannel = 17;
// One output cell covers this many input pixels.
inline constexpr int poseOutputStride = 4;
inline constexpr int poseMaxPeople = 6;
// The network's outputs (heads), each NHWC on the same grid, in the order the decoding joins them.
inline constexpr std::array<std::uint32_t, 6> poseHeadChannels{17, 1, 34, 34, 2, 2};

struct PoseKeypoint {
    double x = 0; // input pixels
    double y = 0;
    float score = 0;
};

struct PosePerson {
    std::array<PoseKeypoint, poseKeypointCount> keypoints;
    Rect box;        // input pixels
    float score = 0; // centre score times the mean of the keypoint scores that count
};

// The strongest people of one output (NHWC floats, gridHeight × gridWidth × poseOutputChannels),
// strongest first, at most poseMaxPeople, weak ones included down to minScore: keypoint scores are
// at most 1, so a person whose centre score alone is below it is left out without decoding them.
std::vector<PosePerson> decodePoses(const float* output, int gridHeight, int gridWidth, float minScore = 0);

// The person's joints seen with at least BodyPose::minimumConfidence, in normalised frame
// coordinates: a point of the input maps to (x / contentWidth, y / contentHeight), the picture
// having been scaled to contentWidth × contentHeight at the input's top left.
BodyPose bodyPoseFrom(const PosePerson& person, double contentWidth, double contentHeight);

// A person found by one look (the whole picture or a tile), in normalised picture coordinates.
struct PoseCandidate {
    PosePerson person;
    bool cut = false; // reaches over a tile's inner edge: another look sees them whole
    int look = 0;     // which look (or mosaic cell) of the call found them
};

class NeuralNetwork;

// The people of a body-pose network's last run on `area` of a picture of pictureWidth ×
// pictureHeight, scaled in as `input` says, scoring at least minScore. When `centres` is given it
// receives the person-centre map (grid rows of grid columns), which tells where someone may be.
struct PoseLookResult {
    std::vector<PoseCandidate> people;
    std::vector<float> centres;
    int gridWidth = 0, gridHeight = 0;
};
PoseLookResult posesOfLook(const NeuralNetwork& network, const PersonDetectorInput& input,
                           const PersonDetectorInput::Area& area, int pictureWidth, int pictureHeight,
                           float minScore, bool withCentres);

// The same for a run on a mosaic of cells: each person belongs to the cell of their box's centre
// and is mapped back through it (their look is the cell's index); one reaching over their cell's
// edge counts as cut.
std::vector<PoseCandidate> posesOfMosaic(const NeuralNetwork& network,
                                         std::span<const PersonDetectorInput::Cell> cells, int pictureWidth,
                                         int pictureHeight, float minScore);

} // namespace velmora
