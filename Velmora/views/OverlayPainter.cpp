/*
 * Paints the overlay layers over a live picture in one pass from back to front, so a later layer
 * covers an earlier one. Each call gets its data afresh from the snapshot, the settings record and
 * the marks; between calls only the label font and a cache of laid-out zone names are kept.
 * Positions stored as fractions of the picture are multiplied by its width and height, so the
 * painter's origin must already be the picture's top left. The editing mark decides which layers
 * appear, how strong they are and whether they carry grab handles.
 */
#include "views/OverlayPainter.h"

#include "tracking/HostTime.h"
#include "views/OverlayEditor.h"
#include "views/Stroke.h"
#include "widgets/TextStyle.h"

#include <QPainter>

#include <algorithm>

namespace velmora {

OverlayPainter::OverlayPainter() : nameFont_(captionFont()) {}

// Zone names are laid out once and drawn from the layout on every frame.
const QStaticText& OverlayPainter::zoneName(const std::string& name) const {
    auto found = zoneNames_.find(name);
    if (found != zoneNames_.end())
        return found->second;
    // Checked on a miss, before the insert, so the cache tops out at 257 layouts and the next new
    // name empties it. Clearing destroys layouts returned earlier, so use a returned reference
    // before asking for another name.
    if (zoneNames_.size() > 256)
        zoneNames_.clear(); // renamed zones leave old layouts behind
    QStaticText text(QString::fromStdString(name));
    // Keeps a name that contains markup characters from being read as rich text.
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    // Prepared with the font that draw() sets on the painter; with another font the text would be
    // laid out again when drawn.
    text.prepare(QTransform(), nameFont_);
    return zoneNames_.emplace(name, std::move(text)).first->second;
}

void OverlayPainter::draw(QPainter& painter, QSizeF size, const CameraSnapshot& snapshot,
                          const CameraConfig& config, const Marks& marks) const {
    const double W = size.width();
    const double H = size.height();
    const bool editing = marks.editing;
    const TrackingSettings& settings = config.settings;
    painter.setBrush(Qt::NoBrush);

    // 1. Preset zones, placed by the camera's pose.
    if (snapshot.ptz) {
        // Inset by one point, so the outline of a zone that runs past the picture still shows at
        // its edge: 640 × 360 gives 1,1 to 639,359.
        const QRectF bounds = QRectF(0, 0, W, H).adjusted(1, 1, -1, -1);
        const std::optional<UUID> activeZone = snapshot.phase.zoneID();
        for (const Zone& zone : config.zones) {
            if (!zone.enabled && !editing)
                continue;
            // Clipping comes before the drawing, so outline, name and handles follow the part of
            // the zone in view. Slivers of two points or less are skipped.
            const QRectF rect = OverlayEditor::zoneRect(zone, *snapshot.ptz, size).intersected(bounds);
            if (rect.isEmpty() || rect.width() <= 2 || rect.height() <= 2)
                continue;
            const bool active = activeZone && *activeZone == zone.id;
            const double opacity = editing ? (zone.enabled ? 0.8 : 0.4) : (active ? 0.6 : 0.28);
            if (active)
                painter.fillRect(rect, Stroke::white(0.05));
            strokeRect(painter, rect, {Stroke::white(opacity), editing ? 1.5 : 1, {6, 4}});

            painter.setFont(nameFont_);
            // The name stays readable on a faint outline: an inactive zone has 0.28 for the
            // outline but 0.6 for its name.
            painter.setPen(Stroke::white(std::max(0.6, opacity)));
            painter.drawStaticText(QPointF(rect.left() + 6, rect.top() + 4), zoneName(zone.name));
            if (editing) {
                // Three by three positions without the centre give eight handles, on the corners
                // and the middles of the edges.
                for (double x : {rect.left(), rect.center().x(), rect.right()})
                    for (double y : {rect.top(), rect.center().y(), rect.bottom()})
                        if (x != rect.center().x() || y != rect.center().y())
                            drawHandle(painter, QPointF(x, y));
            }
        }
    }

    // 2. People.
    if (marks.showPeople) {
        // Read once, so that all people are aged against the same instant.
        const double now = hostTime();
        for (const TrackedPerson& person : snapshot.people) {
            const bool selected = snapshot.selectedID && *snapshot.selectedID == person.id;
            // Someone not seen for more than 0.6 is drawn at half strength: 0.5 becomes 0.25 when
            // selected, 0.25 becomes 0.125 otherwise.
            const double opacity = (selected ? 0.5 : 0.25) * (now - person.lastSeen > 0.6 ? 0.5 : 1);
            const QRectF box(person.rect.x * W, person.rect.y * H, person.rect.width * W,
                             person.rect.height * H);
            strokeRect(painter, box, {Stroke::white(opacity), selected ? 1.5 : 1, {}});
        }
    }

    // 3. The aim line.
    const double aimX = settings.framingX * W;
    const double aimY = settings.framingY * H;
    strokeLine(painter, QPointF(0, aimY), QPointF(W, aimY), {Stroke::white(editing ? 0.35 : 0.18), 1, {}});

    // 4. Snap lines.
    if (editing) {
        for (double v : marks.aimSnapLines) {
            // An exact comparison, so the snapped value must be one of the listed values unchanged
            // for its line to brighten.
            const bool snapped = marks.snappedX && *marks.snappedX == v;
            strokeLine(painter, QPointF(v * W, 0), QPointF(v * W, H),
                       {Stroke::white(snapped ? 0.7 : 0.14), 1, {4, 3}});
        }
    }

    // 5. The hold box: the set size while editing or just after a change of it, else the live one.
    if (settings.deadZoneEnabled) {
        // These are half sizes, as fractions of the picture: 0.1 around a framing of 0.5 spans 0.4
        // to 0.6, which is 128 points of a width of 640.
        double halfWidth = settings.pan.deadZone;
        double halfHeight = settings.tilt.deadZone;
        if (!editing && !marks.sizingHoldBox && snapshot.holdBox) {
            halfWidth = snapshot.holdBox->halfWidth;
            halfHeight = snapshot.holdBox->halfHeight;
        }
        const QRectF box((settings.framingX - halfWidth) * W, (settings.framingY - halfHeight) * H,
                         2 * halfWidth * W, 2 * halfHeight * H);
        strokeRect(painter, box, {Stroke::white(editing ? 0.7 : 0.3), 1, {2, 3}});
        if (editing) {
            drawHandle(painter, QPointF(box.left(), box.center().y()));
            drawHandle(painter, QPointF(box.right(), box.center().y()));
            drawHandle(painter, QPointF(box.center().x(), box.top()));
            drawHandle(painter, QPointF(box.center().x(), box.bottom()));
        }
    }

    // 6. The aim point.
    // Each pass as one crossing shape, so the centre is not covered twice.
    for (const Stroke& stroke : {Stroke{Stroke::black(0.5), 3, {}}, Stroke{Stroke::white(0.9), 1.5, {}}}) {
        // For the black pass h is 1.5: the bar covers aimY ± 1.5 and each vertical arm is the
        // remaining 7.5 points long. The white pass, half as wide, goes on top and leaves a dark
        // rim of 0.75 along its sides.
        const double h = stroke.width / 2;
        painter.fillRect(QRectF(aimX - 9, aimY - h, 18, stroke.width), stroke.colour);
        painter.fillRect(QRectF(aimX - h, aimY - 9, stroke.width, 9 - h), stroke.colour);
        painter.fillRect(QRectF(aimX - h, aimY + h, stroke.width, 9 - h), stroke.colour);
    }

    // 7. The zone being drawn.
    if (marks.newZone) {
        // Already in points of the picture, so it is not scaled by W and H like the fractions
        // above.
        painter.fillRect(*marks.newZone, Stroke::white(0.08));
        strokeRect(painter, *marks.newZone, {Stroke::white(0.9), 1.5, {}});
    }
}

} // namespace velmora
