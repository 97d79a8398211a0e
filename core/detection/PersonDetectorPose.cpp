/*
 * Decodes the output of a body-pose network into people with keypoints, a box and a score, and
 * maps them to picture coordinates. posesOfLook and posesOfMosaic join the heads of the network's
 * last run in a per-thread buffer, pass it to decodePoses and drop weak people. The first maps the
 * rest back through one area, the second through the cell holding the person's centre. decodePoses
 * works in grid cells and returns input pixels; bodyPoseFrom divides by the size it is given and
 * keeps the confident joints.
 */
#include "detection/PersonDetectorPose.h"

#include "detection/NeuralNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace velmora {

namespace {

// Constants of the network's own decoding.
constexpr float localMaximumTolerance = 1.013279e-06f; // a centre equal to its 5×5 neighbourhood's maximum
constexpr int centreWindow = 5;
constexpr float distanceScale = 0.30004883f; // times the grid's shorter side
constexpr float countingKeypointScore = 0.12695312f;

// First channel of each head once joined: the running sums of poseHeadChannels, 0, 17, 18, 52, 86
// and 88. They must change together with that array and poseOutputChannels.
constexpr int heatmapChannel = 0;
constexpr int centreChannel = poseCentreChannel;
constexpr int regressionChannel = 18;
constexpr int offsetChannel = 52;
constexpr int boxSizeChannel = 86;
constexpr int boxOffsetChannel = 88;

// A view of the joined output, which it does not own. Channels of one cell lie side by side, so
// neighbouring cells are poseOutputChannels floats apart; at() does no bounds check.
struct Grid {
    const float* data;
    int height;
    int width;
    float at(int channel, int y, int x) const {
        return data[(static_cast<std::size_t>(y) * width + x) * poseOutputChannels + channel];
    }
};

// Edges are fractional cell positions, the upper ones exclusive. A box of zero height or width
// therefore contains no cell.
struct CellBox {
    float minY, minX, maxY, maxX;
    bool contains(int y, int x) const { return y >= minY && y < maxY && x >= minX && x < maxX; }
};

} // namespace

std::vector<PosePerson> decodePoses(const float* output, int gridHeight, int gridWidth, float minScore) {
    if (!output || gridHeight <= 0 || gridWidth <= 0)
        return {};
    const Grid g{output, gridHeight, gridWidth};
    const int cells = gridHeight * gridWidth;

    // Person centres: cells that are the maximum of their 5×5 neighbourhood, strongest first.
    std::vector<std::pair<float, int>> centres;
    centres.reserve(cells);
    const int half = centreWindow / 2;
    for (int y = 0; y < gridHeight; ++y) {
        for (int x = 0; x < gridWidth; ++x) {
            const float c = g.at(centreChannel, y, x);
            float peak = -std::numeric_limits<float>::infinity();
            for (int yy = std::max(0, y - half); yy <= std::min(gridHeight - 1, y + half); ++yy)
                for (int xx = std::max(0, x - half); xx <= std::min(gridWidth - 1, x + half); ++xx)
                    peak = std::max(peak, g.at(centreChannel, yy, xx));
            // A cell that is no maximum stays in the list with 0 instead of being dropped, so
            // there is one entry per cell and the partial sort below can rely on count entries.
            // Neighbours with equal values both stay centres.
            centres.emplace_back(std::abs(c - peak) < localMaximumTolerance ? c : 0.0f, y * gridWidth + x);
        }
    }
    const int count = std::min(poseMaxPeople, cells);
    // Ties keep the lower cell index first, as the network's top-k does.
    std::partial_sort(centres.begin(), centres.begin() + count, centres.end(),
                      [](const auto& a, const auto& b) {
                          return a.first > b.first || (a.first == b.first && a.second < b.second);
                      });
    centres.resize(count);

    // Each person's box and regressed keypoint positions, in cells.
    std::vector<CellBox> boxes(count);
    // Positions are (y, x) pairs, in the network's channel order, unlike the x and y of
    // PoseKeypoint.
    std::vector<std::array<std::pair<float, float>, poseKeypointCount>> regressed(count);
    for (int p = 0; p < count; ++p) {
        const int cy = centres[p].second / gridWidth, cx = centres[p].second % gridWidth;
        // A negative size becomes 0, which gives an empty box: that person then has zero weight
        // everywhere.
        const float h = std::max(g.at(boxSizeChannel, cy, cx), 0.0f);
        const float w = std::max(g.at(boxSizeChannel + 1, cy, cx), 0.0f);
        const float my = cy + g.at(boxOffsetChannel, cy, cx);
        const float mx = cx + g.at(boxOffsetChannel + 1, cy, cx);
        const float fh = static_cast<float>(gridHeight), fw = static_cast<float>(gridWidth);
        boxes[p] = CellBox{std::clamp(my - h / 2, 0.0f, fh), std::clamp(mx - w / 2, 0.0f, fw),
                           std::clamp(my + h / 2, 0.0f, fh), std::clamp(mx + w / 2, 0.0f, fw)};
        for (int k = 0; k < poseKeypointCount; ++k)
            regressed[p][k] = {cy + g.at(regressionChannel + 2 * k, cy, cx),
                               cx + g.at(regressionChannel + 2 * k + 1, cy, cx)};
    }

    // Each keypoint goes to the cell of its heatmap, inside the person's box, that is strongest once
    // weighted by its distance to the regressed position; its score is the strongest weighted value
    // any person gives that cell. Outside its box a person's weight is 0, so only box cells are
    // visited; a person without any positive cell gets cell 0, as the network's arg-max would.
    const float spread = distanceScale * static_cast<float>(std::min(gridHeight, gridWidth));
    // The squared distance is divided by spread itself, not by its square. On a 40 × 64 grid
    // spread is about 12, so a cell at squared distance 12 keeps about 0.37 of its heatmap value.
    auto weighted = [&](int p, int k, int y, int x) {
        if (!boxes[p].contains(y, x))
            return 0.0f;
        const auto [ry, rx] = regressed[p][k];
        const float d2 = (y - ry) * (y - ry) + (x - rx) * (x - rx);
        return g.at(heatmapChannel + k, y, x) * std::exp(-d2 / spread);
    };
    // Only people who can reach minScore are decoded; the others still take part in the keypoint
    // scores below, as the network's decoding has every person do.
    int decoded = 0;
    // Stopping at the first weak centre is enough because centres are sorted by falling score.
    // With a minScore of 0 the zeroed entries pass too.
    while (decoded < count && centres[decoded].first >= minScore)
        ++decoded;
    std::vector<PosePerson> people(decoded);
    for (int p = 0; p < decoded; ++p) {
        const CellBox& b = boxes[p];
        // Whole cells inside the box, matching CellBox::contains: edges 7.5 and 13.5 give rows 8
        // to 13, and an upper edge of exactly 13 gives 12 as the last row. An empty box makes the
        // range empty, so the loops below do nothing.
        const int y0 = std::max(0, static_cast<int>(std::ceil(b.minY)));
        const int y1 = std::min(gridHeight - 1, static_cast<int>(std::ceil(b.maxY)) - 1);
        const int x0 = std::max(0, static_cast<int>(std::ceil(b.minX)));
        const int x1 = std::min(gridWidth - 1, static_cast<int>(std::ceil(b.maxX)) - 1);
        for (int k = 0; k < poseKeypointCount; ++k) {
            float bestValue = 0;
            int bestCell = 0;
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    // Row by row, so the first of equal values (the lowest cell) stays.
                    const float v = weighted(p, k, y, x);
                    if (v > bestValue) {
                        bestValue = v;
                        bestCell = y * gridWidth + x;
                    }
                }
            }
            const int y = bestCell / gridWidth, x = bestCell % gridWidth;
            float score = 0;
            // This runs over count people, not just the decoded ones. Where boxes overlap, another
            // person can raise the score above this person's own value. A keypoint that fell back
            // to cell 0 scores 0 unless someone's box covers that cell with a positive value.
            for (int q = 0; q < count; ++q)
                score = std::max(score, weighted(q, k, y, x));
            // The offsets are stored dy first, so x reads the odd channel. Column 20 with dx 0.5
            // lands at 20.5 × 4 = 82 input pixels.
            people[p].keypoints[k] =
                PoseKeypoint{(x + g.at(offsetChannel + 2 * k + 1, y, x)) * poseOutputStride,
                             (y + g.at(offsetChannel + 2 * k, y, x)) * poseOutputStride, score};
        }
    }

    for (int p = 0; p < decoded; ++p) {
        float sum = 0;
        int counted = 0;
        for (const PoseKeypoint& kp : people[p].keypoints) {
            if (kp.score > countingKeypointScore) {
                sum += kp.score;
                ++counted;
            }
        }
        // With a centre of 0.5 and keypoints 0.8, 0.6 and 0.1, the last does not count, so the
        // score is 0.5 × 0.7 = 0.35. If none counts, the divisor of 1 avoids 0 / 0 and the score
        // is 0.
        people[p].score = centres[p].first * (sum / static_cast<float>(std::max(counted, 1)));
        const CellBox& b = boxes[p];
        people[p].box = Rect::fromEdges(b.minX * poseOutputStride, b.minY * poseOutputStride,
                                        b.maxX * poseOutputStride, b.maxY * poseOutputStride);
    }
    return people;
}

// Elbows and wrists are not in the table and so do not reach the pose. A joint below the threshold
// is absent from the map rather than stored with a low confidence.
BodyPose bodyPoseFrom(const PosePerson& person, double contentWidth, double contentHeight) {
    using Joint = BodyPose::Joint;
    using K = PoseKeypointIndex;
    // The network has no neck or root joint; the pose geometry falls back to shoulders and hips.
    static constexpr std::pair<K, Joint> table[] = {
        {K::nose, Joint::nose},
        {K::leftEye, Joint::leftEye},
        {K::rightEye, Joint::rightEye},
        {K::leftEar, Joint::leftEar},
        {K::rightEar, Joint::rightEar},
        {K::leftShoulder, Joint::leftShoulder},
        {K::rightShoulder, Joint::rightShoulder},
        {K::leftHip, Joint::leftHip},
        {K::rightHip, Joint::rightHip},
        {K::leftKnee, Joint::leftKnee},
        {K::rightKnee, Joint::rightKnee},
        {K::leftAnkle, Joint::leftAnkle},
        {K::rightAnkle, Joint::rightAnkle},
    };
    BodyPose pose;
    // Written as negations so that a NaN size also returns the empty pose instead of dividing by
    // it.
    if (!(contentWidth > 0) || !(contentHeight > 0))
        return pose;
    for (const auto& [index, joint] : table) {
        const PoseKeypoint& kp = person.keypoints[static_cast<int>(index)];
        if (kp.score >= BodyPose::minimumConfidence)
            pose.joints[joint] = Point{kp.x / contentWidth, kp.y / contentHeight};
    }
    return pose;
}

namespace {

// The heads of one run side by side per cell, as decodePoses reads them; kept per thread, as the
// networks are.
const std::vector<float>& joinedHeads(const NeuralNetwork& network) {
    // The returned reference points at this buffer, so the next call on the same thread overwrites
    // what it refers to. Anything needed longer has to be copied.
    thread_local std::vector<float> joined;
    const NeuralGraph::Shape grid = network.outputShape(0);
    const std::size_t cells = std::size_t{grid.height} * grid.width;
    joined.resize(cells * poseOutputChannels);
    float* out = joined.data();
    for (std::size_t cell = 0; cell < cells; ++cell) {
        for (std::size_t h = 0; h < poseHeadChannels.size(); ++h) {
            const std::size_t channels = poseHeadChannels[h];
            // The heads' channels add up to 17 + 1 + 34 + 34 + 2 + 2 = 90, exactly
            // poseOutputChannels. With any other sum, out would drift from the cell boundaries and
            // miss the buffer's end.
            std::memcpy(out, network.output(h).data() + cell * channels, channels * sizeof(float));
            out += channels;
        }
    }
    return joined;
}

} // namespace

PoseLookResult posesOfLook(const NeuralNetwork& network, const PersonDetectorInput& input,
                           const PersonDetectorInput::Area& area, int pictureWidth, int pictureHeight,
                           float minScore, bool withCentres) {
    PoseLookResult result;
    const NeuralGraph::Shape grid = network.outputShape(0);
    result.gridHeight = static_cast<int>(grid.height);
    result.gridWidth = static_cast<int>(grid.width);
    const std::vector<float>& output = joinedHeads(network);
    // Copied out because the joined buffer is reused by the thread's next run.
    if (withCentres) {
        result.centres.resize(std::size_t{grid.height} * grid.width);
        for (std::size_t cell = 0; cell < result.centres.size(); ++cell)
            result.centres[cell] = output[cell * poseOutputChannels + poseCentreChannel];
    }
    // From input pixels to normalised picture coordinates.
    const double sx = static_cast<double>(area.width) / input.contentWidth / pictureWidth;
    const double sy = static_cast<double>(area.height) / input.contentHeight / pictureHeight;
    // For a 640 pixel wide tile at x 640 of a 1280 pixel picture, scaled to 256, input x 128
    // becomes 0.5 + 128 × 640 / 256 / 1280 = 0.75.
    const double ox = static_cast<double>(area.x) / pictureWidth,
                 oy = static_cast<double>(area.y) / pictureHeight;
    for (const PosePerson& found :
         decodePoses(output.data(), result.gridHeight, result.gridWidth, minScore)) {
        // decodePoses filters by the centre score alone; multiplying by the keypoint mean can
        // bring a person below minScore afterwards.
        if (found.score < minScore)
            continue;
        // look stays 0 here. samePeopleMerged does not merge people of equal look, so results of
        // several looks need distinct numbers before they are merged.
        PoseCandidate c{found, false};
        for (PoseKeypoint& kp : c.person.keypoints) {
            kp.x = ox + kp.x * sx;
            kp.y = oy + kp.y * sy;
        }
        const Rect& b = found.box;
        // Tested in input pixels, on the unmapped box. A box within one output cell of a tile edge
        // counts as cut, unless that edge is also the picture's: with a content width of 256, from
        // 252 on at the right.
        c.cut = (area.x > 0 && b.minX() <= poseOutputStride) ||
                (area.y > 0 && b.minY() <= poseOutputStride) ||
                (area.x + area.width < pictureWidth && b.maxX() >= input.contentWidth - poseOutputStride) ||
                (area.y + area.height < pictureHeight && b.maxY() >= input.contentHeight - poseOutputStride);
        c.person.box =
            Rect::fromEdges(ox + b.minX() * sx, oy + b.minY() * sy, ox + b.maxX() * sx, oy + b.maxY() * sy);
        result.people.push_back(c);
    }
    return result;
}

std::vector<PoseCandidate> posesOfMosaic(const NeuralNetwork& network,
                                         std::span<const PersonDetectorInput::Cell> cells, int pictureWidth,
                                         int pictureHeight, float minScore) {
    std::vector<PoseCandidate> people;
    const NeuralGraph::Shape grid = network.outputShape(0);
    const std::vector<float>& output = joinedHeads(network);
    for (const PosePerson& found :
         decodePoses(output.data(), static_cast<int>(grid.height), static_cast<int>(grid.width), minScore)) {
        if (found.score < minScore)
            continue;
        const Rect& b = found.box;
        const double cx = b.midX(), cy = b.midY();
        // Cells are half-open, so a centre on the border of two adjoining cells belongs to the
        // second. A centre in the padding between cells matches none, and the person is dropped.
        const auto cell = std::find_if(cells.begin(), cells.end(), [&](const PersonDetectorInput::Cell& c) {
            return cx >= c.x && cx < c.x + c.width && cy >= c.y && cy < c.y + c.height;
        });
        if (cell == cells.end())
            continue;
        const PersonDetectorInput::Area& area = cell->area;
        const double sx = static_cast<double>(area.width) / cell->width / pictureWidth;
        const double sy = static_cast<double>(area.height) / cell->height / pictureHeight;
        const double ox = static_cast<double>(area.x) / pictureWidth,
                     oy = static_cast<double>(area.y) / pictureHeight;
        PoseCandidate c{found, false, static_cast<int>(cell - cells.begin())};
        // The cell test has to come before the mapping, as it compares input pixels. The person's
        // own score is not recomputed when joints are zeroed.
        for (PoseKeypoint& kp : c.person.keypoints) {
            // A joint found in a neighbouring cell is someone else's.
            if (kp.x < cell->x || kp.x >= cell->x + cell->width || kp.y < cell->y ||
                kp.y >= cell->y + cell->height)
                kp.score = 0;
            kp.x = ox + (kp.x - cell->x) * sx;
            kp.y = oy + (kp.y - cell->y) * sy;
        }
        // The same test as in posesOfLook, with the edges taken from the cell rather than the
        // whole content.
        c.cut =
            (area.x > 0 && b.minX() <= cell->x + poseOutputStride) ||
            (area.y > 0 && b.minY() <= cell->y + poseOutputStride) ||
            (area.x + area.width < pictureWidth && b.maxX() >= cell->x + cell->width - poseOutputStride) ||
            (area.y + area.height < pictureHeight && b.maxY() >= cell->y + cell->height - poseOutputStride);
        // The box is clipped to its cell first, because input beyond the cell's edge shows another
        // part of the picture. With a cell at x 128, 128 wide, showing 256 pixels from x 320 of a
        // 1280 pixel picture, edges 120 and 192 become 0.25 and 0.25 + 64 × 2 / 1280 = 0.35.
        c.person.box =
            Rect::fromEdges(ox + (std::max<double>(b.minX(), cell->x) - cell->x) * sx,
                            oy + (std::max<double>(b.minY(), cell->y) - cell->y) * sy,
                            ox + (std::min<double>(b.maxX(), cell->x + cell->width) - cell->x) * sx,
                            oy + (std::min<double>(b.maxY(), cell->y + cell->height) - cell->y) * sy);
        people.push_back(c);
    }
    return people;
}

} // namespace velmora
