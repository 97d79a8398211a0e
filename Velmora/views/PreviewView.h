#pragma once

#include "session/CameraSnapshot.h"
#include "storage/CameraConfig.h"
#include "tracking/Zone.h"

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QStaticText>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

class QLabel;
class QPainter;

namespace velmora {

class CameraModel;
class DetailState;

// The live picture of one camera: the newest frame letterboxed to 16:9, with the preset zones,
// people, aim point, aim line and hold box drawn over it; while the overlays are edited also the
// snap lines and grab handles, and the zone being drawn. It is also the editor of those overlays:
// drags move the aim point, the hold box's edges and zones' edges, move whole zones and draw new
// ones; with editing off a click selects the person under the pointer. Every edit is written into
// the camera's settings record at once, so tracking follows while the drag goes on.
//
// All geometry below is in points of the picture (W × H, origin at its top left); normalised
// picture coordinates run 0...1 from the top left.
class PreviewView : public QWidget {
    Q_OBJECT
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

    // The picture follows the shared view preference for people boxes unless told otherwise.
    PreviewView(std::shared_ptr<CameraModel> camera, DetailState* state, QWidget* parent = nullptr);
    ~PreviewView() override;

    const std::shared_ptr<CameraModel>& camera() const { return camera_; }

    // Inputs from the detail layout.
    void setShowPeople(bool show);
    bool showPeople() const { return showPeople_; }
    // When true the view is only as tall as its 16:9 picture.
    void setHugsPicture(bool hugs);
    bool hugsPicture() const { return hugsPicture_; }
    void setGrabDistance(double points) { grabDistance_ = points; }
    void setSnapDistance(double points) { snapDistance_ = points; }
    void setAimSnapLines(std::vector<double> fractions);
    double grabDistance() const { return grabDistance_; }
    double snapDistance() const { return snapDistance_; }
    const std::vector<double>& aimSnapLines() const { return aimSnapLines_; }

    // The largest centred 16:9 rectangle in the view, in view coordinates.
    QRectF pictureRect() const;
    // The hint banner's text; empty when no banner shows.
    QString hint() const;
    // The text shown on the black picture while there is no frame; empty while there is one.
    QString noVideoText() const;
    // The hold box's size was changed in the last 1.5 seconds (the drawing shows the set size).
    bool sizingHoldBox() const { return sizingHoldBox_; }
    const std::optional<Drag>& drag() const { return drag_; }
    std::optional<double> snappedX() const { return snappedX_; }

    // The overlay drawing for a picture of `size`, from a snapshot and a settings record, with the
    // view's own flags (editing, people, hold-box sizing, snap line, zone being drawn).
    void drawOverlays(QPainter& painter, QSizeF size, const CameraSnapshot& snapshot,
                      const CameraConfig& config) const;

    // Whether the modifiers of a drag event turn snapping off. The Mac's Option is Alt here, and
    // Shift does the same, since many window managers take Alt-drag to move the window.
    static bool snappingOff(Qt::KeyboardModifiers modifiers);

    // The editing steps, with the picture size and whether snapping is off (Alt or Shift held) at
    // that event.
    Drag hitTest(QPointF press, QSizeF size) const;
    void dragChanged(QPointF start, QPointF location, QSizeF size, bool option);
    void dragEnded(QPointF start, QPointF location, QSizeF size, bool option);
    void adjustZone(const Zone& zone, int edges, QPointF from, QPointF to, QSizeF size, bool option);
    void addZone(QPointF from, QPointF to, QSizeF size);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How long the drawing keeps showing the set hold-box size after a change of it.
    static constexpr int holdBoxSizingMilliseconds = 1500;
    // A press this near the aim point grabs it, whatever the grab distance.
    static constexpr double aimGrabDistance = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void edit(const std::function<void(CameraConfig&)>& change);
    void configChanged();
    void updateHint();
    // Draws the frame over the picture; false when there is none.
    bool drawFrame(QPainter& painter, const QRectF& picture);
    QPointF pictureLocation(const QPointF& viewPosition) const;
    const QStaticText& zoneName(const std::string& name) const;

    std::shared_ptr<CameraModel> camera_;
    QPointer<DetailState> state_;
    bool showPeople_ = false;
    bool hugsPicture_ = false;
    double grabDistance_ = 12;
    double snapDistance_ = 8;
    std::vector<double> aimSnapLines_{1.0 / 3.0, 0.5, 2.0 / 3.0};

    bool sizingHoldBox_ = false;
    std::pair<double, double> holdBoxSize_;
    QTimer sizingTimer_;
    std::optional<Drag> drag_;
    std::optional<double> snappedX_;

    // The gesture as the mouse reports it, in picture points.
    bool pressed_ = false;
    QPointF pressStart_;

    // The frame on show and its copy scaled to the picture, made once per frame and size.
    ImageRef frame_;
    QImage scaledFrame_;
    QLabel* hintLabel_;
    QFont nameFont_;
    mutable std::unordered_map<std::string, QStaticText> zoneNames_;
};

} // namespace velmora
