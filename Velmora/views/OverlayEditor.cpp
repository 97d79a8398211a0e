/*
 * Turns pointer gestures on the picture into edits of the camera's settings record. The first
 * dragChanged of a gesture asks hitTest what the press grabbed and keeps the answer in drag_;
 * later steps move that same thing, and dragEnded adds a drawn zone or reports a click, then
 * clears the gesture. The aim point and hold box are worked out in picture fractions, whereas
 * zones are stored as world angles and need the snapshot's pose to be placed, moved or added.
 * snappedX_ carries the current snap line between steps for whoever draws the guide.
 */
#include "views/OverlayEditor.h"

#include "tracking/Geometry.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Counts points on the border as inside, so even a rectangle of no width holds the points on its
// line. The rectangle must be normalised, with left no greater than right.
bool containsClosed(const QRectF& rect, QPointF p) {
    return p.x() >= rect.left() && p.x() <= rect.right() && p.y() >= rect.top() && p.y() <= rect.bottom();
}

double length(QPointF v) {
    return std::hypot(v.x(), v.y());
}

// Both sides of the size must be non-zero. A point outside the picture gives values outside 0 to
// 1.
Point normalised(QPointF p, QSizeF size) {
    return Point{p.x() / size.width(), p.y() / size.height()};
}

} // namespace

// The top left corner takes tiltMax because tilt grows upwards while y grows downwards.
QRectF OverlayEditor::zoneRect(const Zone& zone, const PTZState& ptz, QSizeF size) {
    const Point topLeft = Geometry::screenPoint(Angle2D{zone.panMin, zone.tiltMax}, ptz);
    const Point bottomRight = Geometry::screenPoint(Angle2D{zone.panMax, zone.tiltMin}, ptz);
    return QRectF(QPointF(topLeft.x * size.width(), topLeft.y * size.height()),
                  QPointF(bottomRight.x * size.width(), bottomRight.y * size.height()))
        .normalized();
}

std::optional<QRectF> OverlayEditor::newZoneRect() const {
    if (drag_) {
        if (const auto* drawing = std::get_if<NewZone>(&*drag_))
            return QRectF(drawing->start, drawing->current).normalized();
    }
    return std::nullopt;
}

// The order of the tests is the order of precedence: drawing mode, then no editing at all, the aim
// point, the hold box, the zones, and Tap when nothing was hit.
OverlayEditor::Drag OverlayEditor::hitTest(QPointF p, QSizeF size, const Scene& scene) const {
    const double W = size.width();
    const double H = size.height();
    if (scene.drawingZone)
        return NewZone{p, p};
    if (!scene.editing)
        return Tap{};

    const CameraConfig& config = scene.config;
    const TrackingSettings& settings = config.settings;
    const QPointF aim(settings.framingX * W, settings.framingY * H);
    // Tested before the hold box, which is centred on the aim point and could otherwise take the
    // press when it is small.
    if (length(p - aim) < aimGrabDistance)
        return Crosshair{Point{settings.framingX, settings.framingY}};

    if (settings.deadZoneEnabled) {
        // A dead zone is half the box's size as a fraction of the picture. With W = 1000, framingX
        // 0.5 and pan.deadZone 0.1 the box runs from 400 to 600, and a press at x = 410 is 10 from
        // the left edge, within the default grab distance of 12.
        const QRectF box((settings.framingX - settings.pan.deadZone) * W,
                         (settings.framingY - settings.tilt.deadZone) * H, 2 * settings.pan.deadZone * W,
                         2 * settings.tilt.deadZone * H);
        const QRectF grown =
            box.normalized().adjusted(-grabDistance_, -grabDistance_, grabDistance_, grabDistance_);
        // dx and dy measure the distance to the edges' endless lines, so this test keeps out
        // presses in line with an edge but far from the box. A press well inside the box grabs no
        // edge and goes on to the zones.
        if (containsClosed(grown, p)) {
            const double dx = std::min(std::abs(p.x() - box.left()), std::abs(p.x() - box.right()));
            const double dy = std::min(std::abs(p.y() - box.top()), std::abs(p.y() - box.bottom()));
            const bool horizontal = dx <= grabDistance_;
            const bool vertical = dy <= grabDistance_;
            if (horizontal || vertical)
                return HoldBoxEdges{horizontal, vertical};
        }
    }

    const std::optional<PTZState>& ptz = scene.snapshot.ptz;
    if (ptz) {
        // Goes from the last zone to the first, so the later one wins where zones overlap.
        for (auto zone = config.zones.rbegin(); zone != config.zones.rend(); ++zone) {
            const QRectF rect = zoneRect(*zone, *ptz, size);
            if (!containsClosed(rect.adjusted(-grabDistance_, -grabDistance_, grabDistance_, grabDistance_),
                                p))
                continue;
            // Near a corner two bits are set, such as left and top, 1 + 4 = 5. In a narrow zone
            // opposite edges can both be near and then move together.
            int edges = 0;
            if (std::abs(p.x() - rect.left()) <= grabDistance_)
                edges |= left;
            if (std::abs(p.x() - rect.right()) <= grabDistance_)
                edges |= right;
            if (std::abs(p.y() - rect.top()) <= grabDistance_)
                edges |= top;
            if (std::abs(p.y() - rect.bottom()) <= grabDistance_)
                edges |= bottom;
            return AdjustZone{*zone, edges == 0 ? int(allEdges) : edges};
        }
    }
    return Tap{};
}

void OverlayEditor::dragChanged(QPointF start, QPointF location, QSizeF size, bool option,
                                const Scene& scene) {
    const double W = size.width();
    const double H = size.height();
    // Tests the press position, not the current one, so a fast first movement cannot change what
    // is grabbed.
    if (!drag_)
        drag_ = hitTest(start, size, scene);
    const QPointF translation = location - start;
    TrackingSettings& settings = scene.config.settings;

    if (const auto* aim = std::get_if<Crosshair>(&*drag_)) {
        // Under 4 points from the press nothing is edited, so a plain click leaves the aim point
        // in place.
        if (length(translation) < 4)
            return;
        // Reckoned from the origin at the press, so moving on past the snap distance releases the
        // snap. With W = 1000, an origin of 0.5 and a move of -160, x is 0.34, about 6.7 points
        // from the one-third line, and snaps to it at the default distance of 8.
        double x = std::clamp(aim->origin.x + translation.x() / W, 0.05, 0.95);
        snappedX_.reset();
        if (!option) {
            for (double v : aimSnapLines_) {
                if (std::abs(x - v) * W <= snapDistance_) {
                    snappedX_ = v;
                    x = v;
                    break;
                }
            }
        }
        settings.framingX = x;
        settings.framingY = std::clamp(aim->origin.y + translation.y() / H, 0.05, 0.95);
    } else if (auto* drawing = std::get_if<NewZone>(&*drag_)) {
        QPointF current = location;
        snappedX_.reset();
        // The mirror image of the start about the picture's centre. With W = 1000 and a start at
        // 300 it is 700, so a pointer at 694 snaps there and the zone is symmetrical.
        const double mirror = W - drawing->start.x();
        if (!option && std::abs(current.x() - mirror) <= snapDistance_) {
            current.setX(mirror);
            snappedX_ = 0.5;
        }
        drawing->current = current;
    } else if (const auto* adjust = std::get_if<AdjustZone>(&*drag_)) {
        const AdjustZone grabbed = *adjust; // adjustZone edits the record, not the gesture
        adjustZone(grabbed.zone, grabbed.edges, start, location, size, option, scene);
    } else if (const auto* box = std::get_if<HoldBoxEdges>(&*drag_)) {
        // The pointer's distance from the aim point becomes the half size, so both opposite edges
        // move alike whichever was grabbed. With the aim at 0.5, a pointer at 0.65 gives 0.15; the
        // limit is 0.3.
        if (box->horizontal)
            settings.pan.deadZone = std::min(0.3, std::abs(location.x() / W - settings.framingX));
        if (box->vertical)
            settings.tilt.deadZone = std::min(0.3, std::abs(location.y() / H - settings.framingY));
    }
}

void OverlayEditor::adjustZone(const Zone& grabbed, int edges, QPointF from, QPointF to, QSizeF size,
                               bool option, const Scene& scene) {
    const std::optional<PTZState> ptz = scene.snapshot.ptz;
    if (!ptz)
        return;
    auto& zones = scene.config.zones;
    // Looks the zone up by id at each step, so one removed during the drag is not brought back.
    const auto stored =
        std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == grabbed.id; });
    if (stored == zones.end())
        return;

    // Both points are converted with the newest pose, and the difference in angle is what moves
    // the edges.
    const Angle2D a0 = Geometry::worldAngle(normalised(from, size), *ptz);
    const Angle2D a1 = Geometry::worldAngle(normalised(to, size), *ptz);
    const double dPan = a1.pan - a0.pan;
    const double dTilt = a1.tilt - a0.tilt;
    Zone zone = grabbed; // from the press, so the drag never accumulates error
    if (edges & left)
        zone.panMin += dPan;
    if (edges & right)
        zone.panMax += dPan;
    if (edges & top)
        zone.tiltMax += dTilt;
    if (edges & bottom)
        zone.tiltMin += dTilt;

    // Symmetry about the picture's centre line, the pose's pan.
    snappedX_.reset();
    if (!option) {
        // The snap distance turned into degrees: a view of 60 across 960 points with a distance of
        // 8 gives 0.5.
        const double tolerance = ptz->hfov * snapDistance_ / size.width();
        if (edges == allEdges) {
            // Shifts both sides by the same offset, keeping the width. With the pose's pan at 10
            // and a zone from 0 to 19, the centre is 9.5 and the zone becomes 0.5 to 19.5.
            const double offset = ptz->pan - (zone.panMin + zone.panMax) / 2;
            if (std::abs(offset) <= tolerance) {
                zone.panMin += offset;
                zone.panMax += offset;
                snappedX_ = 0.5;
            }
        } else {
            bool snapped = false;
            if (edges & left) {
                // The place where the left edge would balance the right one: pan 10 and panMax 20
                // give 0. Once it has snapped, the right edge is already symmetrical and is
                // skipped.
                const double mirror = 2 * ptz->pan - zone.panMax;
                if (std::abs(zone.panMin - mirror) <= tolerance) {
                    zone.panMin = mirror;
                    snappedX_ = 0.5;
                    snapped = true;
                }
            }
            if (!snapped && (edges & right)) {
                const double mirror = 2 * ptz->pan - zone.panMin;
                if (std::abs(zone.panMax - mirror) <= tolerance) {
                    zone.panMax = mirror;
                    snappedX_ = 0.5;
                }
            }
        }
    }

    // A dragged edge stays at least half a degree from the opposite one.
    if (edges != allEdges) {
        // Comes after snapping, so the minimum size wins over symmetry. With panMax at 20, a left
        // edge dragged to 25 stops at 19.5. Moving the whole zone keeps its size and needs no
        // limit.
        if (edges & left)
            zone.panMin = std::min(zone.panMin, zone.panMax - 0.5);
        if (edges & right)
            zone.panMax = std::max(zone.panMax, zone.panMin + 0.5);
        if (edges & bottom)
            zone.tiltMin = std::min(zone.tiltMin, zone.tiltMax - 0.5);
        if (edges & top)
            zone.tiltMax = std::max(zone.tiltMax, zone.tiltMin + 0.5);
    }

    // Writes back the whole zone as it was at the press, with just the dragged angles changed.
    for (Zone& z : zones)
        if (z.id == zone.id)
            z = zone;
}

OverlayEditor::Ending OverlayEditor::dragEnded(QPointF start, QPointF location, QSizeF size,
                                               const Scene& scene) {
    Ending ending;
    if (drag_) {
        if (const auto* drawing = std::get_if<NewZone>(&*drag_)) {
            ending.drawingEnded = true;
            // Uses the last position stored by dragChanged rather than location, so a snapped side
            // stays snapped.
            addZone(drawing->start, drawing->current, size, scene);
        } else if (std::holds_alternative<Tap>(*drag_)) {
            if (!scene.editing && length(location - start) < 4)
                ending.select = normalised(location, size);
        }
    }
    drag_.reset();
    snappedX_.reset();
    return ending;
}

void OverlayEditor::addZone(QPointF from, QPointF to, QSizeF size, const Scene& scene) const {
    const CameraSnapshot& snapshot = scene.snapshot;
    if (!snapshot.ptz)
        return;
    // Both sides must exceed 12 points; a smaller drag adds nothing, though drawing still ends.
    if (!(std::abs(to.x() - from.x()) > 12 && std::abs(to.y() - from.y()) > 12))
        return;
    const Angle2D a0 = Geometry::worldAngle(normalised(from, size), *snapshot.ptz);
    const Angle2D a1 = Geometry::worldAngle(normalised(to, size), *snapshot.ptz);
    // Takes the first preset the camera lists, or 1 when it lists none.
    const int preset = snapshot.info.presets.empty() ? 1 : snapshot.info.presets.begin()->first;
    CameraConfig& config = scene.config;
    const std::string name = "Zone " + std::to_string(config.zones.size() + 1);
    // Sorting the angles lets the zone be drawn in any direction and keeps each minimum at or
    // below its maximum. The random id is what adjustZone later finds the zone by; the name just
    // follows the count, so a third zone is "Zone 3".
    config.zones.emplace_back(UUID::random(), name, true, std::min(a0.pan, a1.pan), std::max(a0.pan, a1.pan),
                              std::min(a0.tilt, a1.tilt), std::max(a0.tilt, a1.tilt), 2.0, preset, 4.0,
                              false);
}

} // namespace velmora
