#include "detection/PersonDetectorTiles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace velmora {

namespace {

// A person at least this part of the picture tall is found well enough in the whole picture.
constexpr double largePerson = 0.25;
// A followed person's box grows by this part of its height on every side for their cell: their
// arms, a step's movement and enough of their surroundings for the network stay inside.
constexpr double followMargin = 0.3;
// Someone looked at closely this many calls in a row without being found has left.
constexpr int missesToForget = 3;
// At most this many small people are followed; beyond them the sweep still finds the others.
constexpr std::size_t maxFollowed = 12;
// While people are followed or hinted at, the sweep takes a call this many times less often.
constexpr int followingSweepEvery = 5;
// A hint is looked at as a person this part of the picture tall would be; at most this many.
constexpr double hintHeight = 0.2;
constexpr std::size_t maxHints = 6;

// Overlapping tiles of 1/zoom of the picture's width and height, row by row, neighbours sharing at
// least a quarter of a tile so that someone on a seam is whole in one of them.
std::vector<PersonDetectorInput::Area> tileLayout(int width, int height, double zoom) {
    auto spans = [zoom](int length) {
        const int tile = std::max(1, static_cast<int>(std::lround(length / zoom)));
        // A pixel of rounding must not add a row of tiles.
        const double maxStep = 0.75 * length / zoom + 1;
        const int count = 1 + static_cast<int>(std::ceil((length - tile) / maxStep));
        std::vector<std::pair<int, int>> result;
        for (int i = 0; i < count; ++i) {
            const int start =
                count > 1 ? static_cast<int>(std::lround(i * double(length - tile) / (count - 1))) : 0;
            result.emplace_back(start, tile);
        }
        return result;
    };
    std::vector<PersonDetectorInput::Area> tiles;
    for (const auto& [y, h] : spans(height))
        for (const auto& [x, w] : spans(width))
            tiles.push_back({x, y, w, h});
    return tiles;
}

double overlapOfSmaller(const Rect& a, const Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    const double smaller = std::min(a.absWidth() * a.absHeight(), b.absWidth() * b.absHeight());
    return w > 0 && h > 0 && smaller > 0 ? w * h / smaller : 0;
}

bool inside(const PersonDetectorInput::Area& area, const Rect& box, int width, int height) {
    return box.minX() * width >= area.x && box.maxX() * width <= area.x + area.width &&
           box.minY() * height >= area.y && box.maxY() * height <= area.y + area.height;
}

} // namespace

PersonDetectorTiles::Area PersonDetectorTiles::around(const Rect& box, int cellWidth, int cellHeight) const {
    const double aspect = static_cast<double>(cellWidth) / cellHeight;
    // The person and a margin, at least half the cell (the network gains little from a person
    // enlarged more than twice), at most the picture.
    double h = std::max({(1 + 2 * followMargin) * box.absHeight() * height_,
                         (1 + 2 * followMargin) * box.absWidth() * width_ / aspect, 0.5 * cellHeight});
    h = std::min({h, static_cast<double>(height_), width_ / aspect});
    const int areaHeight = std::max(1, static_cast<int>(std::lround(h)));
    const int areaWidth = std::clamp(static_cast<int>(std::lround(h * aspect)), 1, width_);
    const int cx = static_cast<int>(std::lround(box.midX() * width_));
    const int cy = static_cast<int>(std::lround(box.midY() * height_));
    return Area{std::clamp(cx - areaWidth / 2, 0, width_ - areaWidth),
                std::clamp(cy - areaHeight / 2, 0, height_ - areaHeight), areaWidth, areaHeight};
}

bool PersonDetectorTiles::lookedAt(const Plan& plan, const Rect& box) const {
    return std::any_of(plan.tiles.begin(), plan.tiles.end(),
                       [&](const Area& area) { return inside(area, box, width_, height_); }) ||
           std::any_of(plan.cells.begin(), plan.cells.end(),
                       [&](const Cell& cell) { return inside(cell.area, box, width_, height_); });
}

PersonDetectorTiles::Plan PersonDetectorTiles::choose(int width, int height,
                                                      const PersonDetectorInput& whole) {
    if (!zoomed())
        return {};
    ++call_;
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        layout_ = tileLayout(width, height, coverage_.tileZoom);
        // Nothing is known of a new picture yet: every tile is worth a look.
        interest_.assign(layout_.size(), std::numeric_limits<float>::infinity());
        nextTile_ = 0;
        quietCalls_ = 0;
        followed_.clear();
        hints_.clear();
    }
    Plan plan;
    auto slots = static_cast<std::size_t>(coverage_.tilesPerCall);

    // Where people are or may be: their cells in one run, every call but the sweep's.
    if (!followed_.empty() || !hints_.empty()) {
        if (++quietCalls_ >= followingSweepEvery * coverage_.sweepEvery && !layout_.empty()) {
            quietCalls_ = 0;
            plan.tiles.push_back(layout_[nextTile_]);
            nextTile_ = (nextTile_ + 1) % layout_.size();
            return plan;
        }
        const int columns = whole.contentWidth >= whole.contentHeight ? 3 : 2;
        const int rows = 5 - columns;
        const int cellWidth = whole.contentWidth / columns, cellHeight = whole.contentHeight / rows;
        const std::size_t cellCount = static_cast<std::size_t>(columns) * rows;
        auto add = [&](const Rect& box) {
            if (plan.cells.size() >= cellCount ||
                std::any_of(plan.cells.begin(), plan.cells.end(),
                            [&](const Cell& cell) { return inside(cell.area, box, width_, height_); }))
                return;
            const int i = static_cast<int>(plan.cells.size());
            plan.cells.push_back(Cell{around(box, cellWidth, cellHeight), i % columns * cellWidth,
                                      i / columns * cellHeight, cellWidth, cellHeight});
        };
        std::vector<const Followed*> order;
        for (const Followed& f : followed_)
            order.push_back(&f);
        // Those the whole picture does not find first: it finds the others by itself.
        std::stable_sort(order.begin(), order.end(), [](const Followed* a, const Followed* b) {
            return a->inWhole != b->inWhole ? !a->inWhole : a->looked < b->looked;
        });
        for (const Followed* f : order)
            add(f->box);
        for (const Point& hint : hints_)
            add(Rect{hint.x - hintHeight / 6, hint.y - hintHeight / 2, hintHeight / 3, hintHeight});
        --slots;
    }

    // Discovery: a tile where the whole picture saw a trace of someone, in turn, else one tile in
    // turn every sweepEvery calls.
    while (plan.tiles.size() < slots) {
        std::optional<Area> pick;
        for (std::size_t k = 0; k < layout_.size() && !pick; ++k) {
            const std::size_t tile = (nextTile_ + k) % layout_.size();
            if (interest_[tile] >= coverage_.minInterest &&
                std::find(plan.tiles.begin(), plan.tiles.end(), layout_[tile]) == plan.tiles.end()) {
                pick = layout_[tile];
                nextTile_ = (tile + 1) % layout_.size();
            }
        }
        if (!pick && ++quietCalls_ >= coverage_.sweepEvery && !layout_.empty() &&
            std::find(plan.tiles.begin(), plan.tiles.end(), layout_[nextTile_]) == plan.tiles.end()) {
            quietCalls_ = 0;
            pick = layout_[nextTile_];
            nextTile_ = (nextTile_ + 1) % layout_.size();
        }
        if (!pick)
            break;
        plan.tiles.push_back(*pick);
    }
    return plan;
}

void PersonDetectorTiles::learn(int width, int height, const PersonDetectorInput& whole,
                                const PoseLookResult& wholeLook, const Plan& plan,
                                const std::vector<PosePerson>& people) {
    if (!zoomed() || width != width_ || height != height_)
        return;
    // How much each tile seems to hold someone, from the whole picture's person-centre map: its
    // strongest cell, leaving out people found large (they need no closer look). The strong
    // traces away from everyone found are hints of someone still to find.
    std::fill(interest_.begin(), interest_.end(), 0.0f);
    std::vector<std::pair<float, Point>> traces;
    for (int y = 0; y < wholeLook.gridHeight; ++y) {
        for (int x = 0; x < wholeLook.gridWidth; ++x) {
            const float value = wholeLook.centres[static_cast<std::size_t>(y) * wholeLook.gridWidth + x];
            const Point p{(x + 0.5) * poseOutputStride / whole.contentWidth,
                          (y + 0.5) * poseOutputStride / whole.contentHeight};
            if (value <= 0 || p.x >= 1 || p.y >= 1)
                continue;
            const bool large = std::any_of(people.begin(), people.end(), [&](const PosePerson& person) {
                return person.box.absHeight() >= largePerson && person.box.contains(p);
            });
            if (large)
                continue;
            const int px = static_cast<int>(p.x * width), py = static_cast<int>(p.y * height);
            for (std::size_t t = 0; t < layout_.size(); ++t)
                if (layout_[t].contains(px, py))
                    interest_[t] = std::max(interest_[t], value);
            const bool explained = std::any_of(people.begin(), people.end(), [&](const PosePerson& person) {
                return person.box.contains(p);
            });
            if (value >= coverage_.minInterest && !explained)
                traces.emplace_back(value, p);
        }
    }
    std::stable_sort(traces.begin(), traces.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    hints_.clear();
    for (const auto& trace : traces) {
        const Point& p = trace.second;
        const bool near = std::any_of(hints_.begin(), hints_.end(), [&](const Point& h) {
            return std::abs(h.x - p.x) < hintHeight / 3 && std::abs(h.y - p.y) < hintHeight / 2;
        });
        if (!near && hints_.size() < maxHints)
            hints_.push_back(p);
    }

    // The small people found are followed from their new boxes; those a look at their place did
    // not find are dropped after a few misses; those nothing looked at closely keep their last box.
    std::vector<Followed> next;
    for (const PosePerson& person : people) {
        if (person.box.absHeight() >= largePerson)
            continue;
        Followed f{person.box, 0, 0, false};
        f.inWhole =
            std::any_of(wholeLook.people.begin(), wholeLook.people.end(), [&](const PoseCandidate& c) {
                return overlapOfSmaller(c.person.box, person.box) > 0.3;
            });
        for (const Followed& old : followed_)
            if (overlapOfSmaller(old.box, person.box) > 0.3)
                f.looked = std::max(f.looked, old.looked);
        if (lookedAt(plan, person.box))
            f.looked = call_;
        next.push_back(f);
    }
    for (const Followed& old : followed_) {
        const bool foundAgain = std::any_of(next.begin(), next.end(), [&](const Followed& f) {
            return overlapOfSmaller(old.box, f.box) > 0.3;
        });
        if (foundAgain)
            continue;
        Followed kept = old;
        if (lookedAt(plan, old.box)) {
            kept.looked = call_;
            if (++kept.missed >= missesToForget)
                continue;
        }
        next.push_back(kept);
    }
    if (next.size() > maxFollowed)
        next.resize(maxFollowed);
    followed_ = std::move(next);
}

} // namespace velmora
