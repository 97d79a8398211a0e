#include "camera/PersonDetectorTiles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace velmora {

namespace {

// A person at least this part of the picture tall is found well enough in the whole picture.
constexpr double largePerson = 0.25;
// A followed person's box grows by this part of its height on every side before a tile is
// centred on it: their arms and a step's movement stay inside.
constexpr double followMargin = 0.5;
// Someone looked at closely this many calls in a row without being found has left.
constexpr int missesToForget = 2;
// At most this many small people are followed; beyond them the sweep still finds the others.
constexpr std::size_t maxFollowed = 12;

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

PersonDetectorTiles::Area PersonDetectorTiles::around(const Rect& box) const {
    const int w = layout_.empty() ? width_ : layout_.front().width;
    const int h = layout_.empty() ? height_ : layout_.front().height;
    const Rect grown = box.insetBy(-followMargin * box.absHeight(), -followMargin * box.absHeight());
    const int cx = static_cast<int>(std::lround(grown.midX() * width_));
    const int cy = static_cast<int>(std::lround(grown.midY() * height_));
    return Area{std::clamp(cx - w / 2, 0, width_ - w), std::clamp(cy - h / 2, 0, height_ - h), w, h};
}

std::vector<PersonDetectorTiles::Area> PersonDetectorTiles::choose(int width, int height) {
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
    }
    std::vector<Area> chosen;
    const auto slots = static_cast<std::size_t>(coverage_.tilesPerCall);
    auto covered = [&](const Rect& box) {
        return std::any_of(chosen.begin(), chosen.end(),
                           [&](const Area& area) { return inside(area, box, width_, height_); });
    };

    // Discovery: a tile where the whole picture saw a trace of someone, in turn, else one tile in
    // turn every sweepEvery calls. While people are followed, discovery takes the last slot every
    // sweepEvery calls, so that both go on.
    auto interesting = [&]() -> std::optional<Area> {
        for (std::size_t k = 0; k < layout_.size(); ++k) {
            const std::size_t tile = (nextTile_ + k) % layout_.size();
            if (interest_[tile] >= coverage_.minInterest) {
                nextTile_ = (tile + 1) % layout_.size();
                return layout_[tile];
            }
        }
        return std::nullopt;
    };
    auto swept = [&]() -> std::optional<Area> {
        if (layout_.empty() || ++quietCalls_ < coverage_.sweepEvery)
            return std::nullopt;
        quietCalls_ = 0;
        const Area tile = layout_[nextTile_];
        nextTile_ = (nextTile_ + 1) % layout_.size();
        return tile;
    };
    std::optional<Area> discovery;
    if (followed_.empty() || slots > 1) {
        discovery = interesting();
        if (!discovery)
            discovery = swept();
    } else if (++quietCalls_ >= coverage_.sweepEvery) {
        quietCalls_ = 0;
        discovery = interesting();
        if (!discovery && !layout_.empty()) {
            discovery = layout_[nextTile_];
            nextTile_ = (nextTile_ + 1) % layout_.size();
        }
    }
    const bool discoverNow = discovery.has_value();

    // Following: a tile around the person looked at least recently, then the next one not yet in
    // a chosen tile.
    std::vector<Followed*> order;
    for (Followed& f : followed_)
        order.push_back(&f);
    std::stable_sort(order.begin(), order.end(),
                     [](const Followed* a, const Followed* b) { return a->looked < b->looked; });
    const std::size_t followSlots = discoverNow ? slots - 1 : slots;
    for (Followed* f : order) {
        if (chosen.size() >= followSlots)
            break;
        if (!covered(f->box))
            chosen.push_back(around(f->box));
    }
    if (discoverNow && chosen.size() < slots)
        chosen.push_back(*discovery);
    return chosen;
}

void PersonDetectorTiles::learn(int width, int height, const PersonDetectorInput& whole,
                                const PoseLookResult& wholeLook, const std::vector<Area>& tiles,
                                const std::vector<PosePerson>& people) {
    if (!zoomed() || width != width_ || height != height_)
        return;
    // How much each tile seems to hold someone, from the whole picture's person-centre map: its
    // strongest cell, leaving out people found large (they need no closer look).
    std::fill(interest_.begin(), interest_.end(), 0.0f);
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
        }
    }

    // The small people found are followed from their new boxes; those a tile looked at and did not
    // find are dropped after a few misses; those no tile looked at keep their last box.
    std::vector<Followed> next;
    for (const PosePerson& person : people) {
        if (person.box.absHeight() >= largePerson)
            continue;
        Followed f{person.box, 0, 0};
        for (const Followed& old : followed_)
            if (overlapOfSmaller(old.box, person.box) > 0.3)
                f.looked = std::max(f.looked, old.looked);
        if (std::any_of(tiles.begin(), tiles.end(),
                        [&](const Area& area) { return inside(area, person.box, width, height); }))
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
        if (std::any_of(tiles.begin(), tiles.end(),
                        [&](const Area& area) { return inside(area, old.box, width, height); })) {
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
