#pragma once

#include "session/CameraSnapshot.h"
#include "storage/CameraConfig.h"
#include "views/OverlayEditor.h"
#include "views/OverlayPainter.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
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
    // How far the editing hint stands in from the picture's edges.
    static constexpr double hintInset = 8;

    // The editing's gestures (see OverlayEditor).
    using enum OverlayEditor::Edge;
    using Crosshair = OverlayEditor::Crosshair;
    using NewZone = OverlayEditor::NewZone;
    using AdjustZone = OverlayEditor::AdjustZone;
    using HoldBoxEdges = OverlayEditor::HoldBoxEdges;
    using Tap = OverlayEditor::Tap;
    using Drag = OverlayEditor::Drag;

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
    void setGrabDistance(double points) { editor_.setGrabDistance(points); }
    void setSnapDistance(double points) { editor_.setSnapDistance(points); }
    void setAimSnapLines(std::vector<double> fractions);
    double grabDistance() const { return editor_.grabDistance(); }
    double snapDistance() const { return editor_.snapDistance(); }
    const std::vector<double>& aimSnapLines() const { return editor_.aimSnapLines(); }

    // The largest centred 16:9 rectangle in the view, in view coordinates.
    QRectF pictureRect() const;
    // The hint banner's text; empty when no banner shows.
    QString hint() const;
    // The text shown on the black picture while there is no frame; empty while there is one.
    QString noVideoText() const;
    // The hold box's size was changed in the last 1.5 seconds (the drawing shows the set size).
    bool sizingHoldBox() const { return sizingHoldBox_; }
    const std::optional<Drag>& drag() const { return editor_.drag(); }
    std::optional<double> snappedX() const { return editor_.snappedX(); }

    // The overlay drawing for a picture of `size`, from a snapshot and a settings record, with the
    // view's own flags (editing, people, hold-box sizing, snap line, zone being drawn).
    void drawOverlays(QPainter& painter, QSizeF size, const CameraSnapshot& snapshot,
                      const CameraConfig& config) const;

    // Whether the modifiers of a drag event turn snapping off: Alt, or Shift, since many window
    // managers take Alt-drag to move the window.
    static bool snappingOff(Qt::KeyboardModifiers modifiers);

    // The editing steps, with the picture size and whether snapping is off (Alt or Shift held) at
    // that event; each writes what the overlay editor made of it into the camera's settings.
    Drag hitTest(QPointF press, QSizeF size) const;
    void dragChanged(QPointF start, QPointF location, QSizeF size, bool option);
    void dragEnded(QPointF start, QPointF location, QSizeF size, bool option);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How long the drawing keeps showing the set hold-box size after a change of it.
    static constexpr int holdBoxSizingMilliseconds = 1500;
    // A press this near the aim point grabs it, whatever the grab distance.
    static constexpr double aimGrabDistance = OverlayEditor::aimGrabDistance;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The camera as the overlay editor sees it, with `config` the record an editing step changes.
    OverlayEditor::Scene scene(CameraConfig& config) const;
    void configChanged();
    void updateHint();
    // Draws the frame over the picture; false when there is none.
    bool drawFrame(QPainter& painter, const QRectF& picture);
    QPointF pictureLocation(const QPointF& viewPosition) const;

    std::shared_ptr<CameraModel> camera_;
    QPointer<DetailState> state_;
    bool showPeople_ = false;
    bool hugsPicture_ = false;
    OverlayEditor editor_;
    OverlayPainter painter_;

    bool sizingHoldBox_ = false;
    std::pair<double, double> holdBoxSize_;
    QTimer sizingTimer_;

    // The gesture as the mouse reports it, in picture points.
    bool pressed_ = false;
    QPointF pressStart_;

    // The frame on show and its copy scaled to the picture, made once per frame and size.
    ImageRef frame_;
    QImage scaledFrame_;
    QLabel* hintLabel_;
};

} // namespace velmora
