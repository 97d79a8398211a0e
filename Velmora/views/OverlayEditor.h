#pragma once

#include "session/CameraSnapshot.h"
#include "storage/CameraConfig.h"
#include "tracking/Rect.h"
#include "tracking/Zone.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <variant>
#include <vector>

namespace velmora {

// The editing of the live picture's overlays, apart from any painter or widget: what a press grabs
// (the aim point, the hold box's edges, a zone or its edges, or nothing), how a drag moves it with
// its snapping, and the zone a drag draws. Each step edits a camera's settings record, whose
// positions are normalised picture coordinates and directions in degrees.
//
// Pointer positions come in points of the picture (W × H, origin at its top left) with the picture's
// size, because the grab and snap distances are distances on screen.
class OverlayEditor {
public:
    // Zone edges as bits; all four move the whole zone.
    enum Edge : int { left = 1, right = 2, top = 4, bottom = 8, allEdges = 15 };

    // The gesture in progress, decided when it starts.
    struct Crosshair {
        Point origin; // the aim point at the press, normalised
    };
    struct NewZone {
        QPointF start;
        QPointF current;
    };
    struct AdjustZone {
        Zone zone; // as it was at the press
        int edges;
    };
    struct HoldBoxEdges {
        bool horizontal; // left and right edges
        bool vertical;   // top and bottom edges
    };
    struct Tap {};
    using Drag = std::variant<Crosshair, NewZone, AdjustZone, HoldBoxEdges, Tap>;

    // The camera at one step of a gesture: the record the step edits, the newest snapshot (the pose
    // that places zones, the presets a new zone may use) and the picture's modes.
    struct Scene {
        CameraConfig& config;
        const CameraSnapshot& snapshot;
        bool editing;     // the overlays are being edited
        bool drawingZone; // a drag draws a new zone
    };

    // What the end of a gesture asks of the window besides the edits of the record.
    struct Ending {
        bool drawingEnded = false;   // a zone was drawn (or too small a one): drawing stops
        std::optional<Point> select; // a click on the picture while not editing, normalised
    };

    void setGrabDistance(double points) { grabDistance_ = points; }
    void setSnapDistance(double points) { snapDistance_ = points; }
    void setAimSnapLines(std::vector<double> fractions) { aimSnapLines_ = std::move(fractions); }
    double grabDistance() const { return grabDistance_; }
    double snapDistance() const { return snapDistance_; }
    const std::vector<double>& aimSnapLines() const { return aimSnapLines_; }

    const std::optional<Drag>& drag() const { return drag_; }
    // The snap line the dragged thing sits on, as a fraction of the picture width.
    std::optional<double> snappedX() const { return snappedX_; }
    // The rectangle of the zone being drawn, in picture points.
    std::optional<QRectF> newZoneRect() const;

    // The steps of a gesture, with whether Option (Alt) is held at that step. A press starts a
    // gesture with a step to where it is.
    Drag hitTest(QPointF press, QSizeF size, const Scene& scene) const;
    void dragChanged(QPointF start, QPointF location, QSizeF size, bool option, const Scene& scene);
    Ending dragEnded(QPointF start, QPointF location, QSizeF size, const Scene& scene);
    // Forgets the gesture (a new press begins).
    void reset() { drag_.reset(); }

    // A zone's rectangle in picture points as the camera at `ptz` sees it (not clipped).
    static QRectF zoneRect(const Zone& zone, const PTZState& ptz, QSizeF size);

    // A press this near the aim point grabs it, whatever the grab distance.
    static constexpr double aimGrabDistance = 16;

private:
    void adjustZone(const Zone& zone, int edges, QPointF from, QPointF to, QSizeF size, bool option,
                    const Scene& scene);
    void addZone(QPointF from, QPointF to, QSizeF size, const Scene& scene) const;

    double grabDistance_ = 12;
    double snapDistance_ = 8;
    std::vector<double> aimSnapLines_{1.0 / 3.0, 0.5, 2.0 / 3.0};
    std::optional<Drag> drag_;
    std::optional<double> snappedX_;
};

} // namespace velmora
