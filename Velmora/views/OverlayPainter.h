#pragma once

#include "session/CameraSnapshot.h"
#include "storage/CameraConfig.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QStaticText>

#include <optional>
#include <span>
#include <string>
#include <unordered_map>

class QPainter;

namespace velmora {

// The drawing of the live picture's overlays over the frame: the preset zones, people, aim line and
// point, and hold box; while the overlays are edited also the snap lines, the grab handles and the
// zone being drawn. Geometry in points of the picture (W × H, origin at its top left).
class OverlayPainter {
public:
    // What the picture adds to the snapshot and the settings record.
    struct Marks {
        bool editing = false;
        bool showPeople = false;
        bool sizingHoldBox = false; // draw the set hold-box size rather than the live one
        std::optional<double> snappedX;
        std::span<const double> aimSnapLines;
        std::optional<QRectF> newZone;
    };

    OverlayPainter();

    void draw(QPainter& painter, QSizeF size, const CameraSnapshot& snapshot, const CameraConfig& config,
              const Marks& marks) const;

private:
    const QStaticText& zoneName(const std::string& name) const;

    QFont nameFont_;
    mutable std::unordered_map<std::string, QStaticText> zoneNames_;
};

} // namespace velmora
