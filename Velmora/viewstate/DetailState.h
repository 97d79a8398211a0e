#pragma once

#include <QObject>

namespace velmora {

// The view state that the picture, the bars under it and the inspector share inside one camera's
// detail: whether a new zone is being drawn on the picture, and whether the overlays are being
// edited. The detail view makes one per camera (both start false), hands it to each of them, and
// each reads and writes it as a two-way binding; setters signal only a different value.
class DetailState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool drawingZone READ drawingZone WRITE setDrawingZone NOTIFY drawingZoneChanged)
    Q_PROPERTY(bool editOverlays READ editOverlays WRITE setEditOverlays NOTIFY editOverlaysChanged)
public:
    explicit DetailState(QObject* parent = nullptr) : QObject(parent) {}

    bool drawingZone() const { return drawingZone_; }
    bool editOverlays() const { return editOverlays_; }

    void setDrawingZone(bool value) {
        if (value == drawingZone_)
            return;
        drawingZone_ = value;
        Q_EMIT drawingZoneChanged(value);
    }
    void setEditOverlays(bool value) {
        if (value == editOverlays_)
            return;
        editOverlays_ = value;
        Q_EMIT editOverlaysChanged(value);
    }

Q_SIGNALS:
    void drawingZoneChanged(bool value);
    void editOverlaysChanged(bool value);

private:
    bool drawingZone_ = false;
    bool editOverlays_ = false;
};

} // namespace velmora
