/*
 * Turns the raw score and box outputs of a face network into face rectangles in normalised picture
 * coordinates. facesOfLook describes the network's four outputs as two grids; decodeFaces then
 * drops weak anchors, builds boxes in input pixels, sorts them by score and merges those that
 * overlap. The grids hold bare pointers, not copies, so the outputs must stay unchanged until
 * decodeFaces returns. Merging relies on the sort, since the first unused candidate has to be the
 * strongest one left.
 */
#include "detection/PersonDetectorFaces.h"

#include "detection/NeuralNetwork.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Boxes overlapping the strongest remaining one by more than this (intersection over union) are
// the same face and get merged into it.
constexpr double sameFaceOverlap = 0.3;

double overlap(const Rect& a, const Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    // Boxes that merely touch count as apart. Two 10 × 10 boxes shifted by 5 share 50, giving 50 /
    // 150 = 0.33, enough to merge; shifted by 6 they give 40 / 160 = 0.25 and stay two faces.
    if (w <= 0 || h <= 0)
        return 0;
    const double both = w * h;
    return both / (a.absWidth() * a.absHeight() + b.absWidth() * b.absHeight() - both);
}

} // namespace

std::vector<FaceCandidate> decodeFaces(std::span<const FaceAnchorGrid> grids, float minScore) {
    // Logit threshold instead of a sigmoid per anchor; scores are clamped as the network's own
    // decoding does, so a huge logit gives a score of 1 rather than overflowing.
    const float clampedMin = std::clamp(minScore, 1e-6f, 1.0f - 1e-6f);
    // The clamp keeps this finite for a minScore of 0 or 1. A minScore of 0.5 gives 0, and 0.75
    // gives ln 3, about 1.10.
    const float minLogit = std::log(clampedMin / (1.0f - clampedMin));
    std::vector<FaceCandidate> found;
    for (const FaceAnchorGrid& grid : grids) {
        if (!grid.scores || !grid.boxes)
            continue;
        for (int y = 0; y < grid.height; ++y) {
            for (int x = 0; x < grid.width; ++x) {
                const std::size_t cell = static_cast<std::size_t>(y) * grid.width + x;
                for (int a = 0; a < grid.anchors; ++a) {
                    const std::size_t anchor = cell * grid.anchors + a;
                    const float logit = std::clamp(grid.scores[anchor], -100.0f, 100.0f);
                    if (logit < minLogit)
                        continue;
                    const float* box = grid.boxes + anchor * faceRegressionSize;
                    const double cx = (x + 0.5) * grid.stride + box[0];
                    const double cy = (y + 0.5) * grid.stride + box[1];
                    const double w = box[2], h = box[3];
                    // The negated comparisons also reject a NaN size, which would otherwise spoil
                    // the weighted means below.
                    if (!(w > 0) || !(h > 0) || !std::isfinite(cx) || !std::isfinite(cy))
                        continue;
                    found.push_back({Rect{cx - w / 2, cy - h / 2, w, h}, 1.0f / (1.0f + std::exp(-logit))});
                }
            }
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });

    // Weighted suppression: each face is the score-weighted mean of the boxes that overlap its
    // strongest one, which steadies the box from frame to frame.
    std::vector<FaceCandidate> faces;
    std::vector<bool> used(found.size(), false);
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (used[i])
            continue;
        double sx = 0, sy = 0, sw = 0, sh = 0, total = 0;
        for (std::size_t j = i; j < found.size(); ++j) {
            // Candidates are compared with the strongest box, not with the running mean, so a
            // chain of overlapping boxes cannot drift into one face.
            if (used[j] || (j != i && overlap(found[i].box, found[j].box) <= sameFaceOverlap))
                continue;
            used[j] = true;
            const Rect& b = found[j].box;
            const double s = found[j].score;
            sx += s * b.x;
            sy += s * b.y;
            sw += s * b.width;
            sh += s * b.height;
            total += s;
        }
        // Scores 0.9 and 0.6 at x 10 and 20 give (9 + 12) / 1.5 = 14. Keeping the strongest score
        // leaves the faces in sorted order.
        faces.push_back({Rect{sx / total, sy / total, sw / total, sh / total}, found[i].score});
    }
    return faces;
}

std::vector<Rect> facesOfLook(const NeuralNetwork& network, const PersonDetectorInput& input,
                              float minScore) {
    constexpr int strides[2] = {16, 32};
    std::array<FaceAnchorGrid, 2> grids;
    for (std::size_t i = 0; i < 2; ++i) {
        const NeuralGraph::Shape scores = network.outputShape(i);
        grids[i] = FaceAnchorGrid{network.output(i).data(),
                                  network.output(i + 2).data(),
                                  static_cast<int>(scores.height),
                                  static_cast<int>(scores.width),
                                  static_cast<int>(faceHeadChannels[i]),
                                  strides[i]};
    }
    std::vector<Rect> faces;
    for (const FaceCandidate& face : decodeFaces(grids, minScore)) {
        // Dividing by the content size, not the padded input size, makes 1 the picture's edge.
        // Nothing clamps the box, so a face at the border may reach outside 0...1.
        const Rect& b = face.box;
        faces.push_back(Rect{b.x / input.contentWidth, b.y / input.contentHeight,
                             b.width / input.contentWidth, b.height / input.contentHeight});
    }
    return faces;
}

} // namespace velmora
