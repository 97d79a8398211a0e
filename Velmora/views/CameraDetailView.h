#pragma once

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSplitter;
class QVBoxLayout;

namespace velmora {

class AppModel;
class CameraModel;
class ControlsView;
class DetailState;
class FramingBar;
class PositionPresets;
class PreviewView;
class ResizeHandle;
class StatusBar;
class WindowBackdrop;

// The right-hand side of the main window for one camera: an error banner while the camera has an
// error, the live picture, a drag handle, and the panel of bars under the picture; beside them the
// settings inspector, shown and hidden through the shared "showInspector" preference.
//
// The panel's preset list is as tall as the "presetListHeight" preference says, or, when that is
// negative, fits the picture: the picture takes exactly the 16:9 height of the column's width and
// the list the rest. Dragging the handle sets a height and snaps to the fitting one.
//
// The main window builds a new detail for every camera it shows, so the view state shared by the
// picture, the bars and the inspector (drawing a zone, editing overlays) starts afresh per camera.
class CameraDetailView : public QWidget {
    Q_OBJECT
public:
    // How near the fitting height a drag snaps to it, and the height below which a released drag
    // closes the list.
    static constexpr double snapDistance = 12;
    static constexpr double maximumListHeight = 600;
    // The picture's padding above it.
    static constexpr double pictureTopPadding = 8;

    CameraDetailView(AppModel& model, std::shared_ptr<CameraModel> camera, QWidget* parent = nullptr);
    ~CameraDetailView() override;

    const std::shared_ptr<CameraModel>& camera() const { return camera_; }
    DetailState* state() const { return state_; }

    // The list height the picture area is exactly 16:9 at (plus its padding), from the measured
    // column width, picture-area height and list height; none while it would not be positive.
    static std::optional<double> fittingListHeight(double columnWidth, double pictureHeight,
                                                   double listHeight);
    // What a drag of the handle to `proposed` stores as the list height: the fitting height while
    // dragging near it, the fit marker -1 when released near it (neither while snapping is off), else
    // the proposed height within 0...600, and 0 when released below 12.
    static double draggedListHeight(double proposed, bool ended, bool snappingOff,
                                    std::optional<double> fitting);

    // The stored height, or the measured one while the list fits the picture.
    double currentListHeight() const;
    std::optional<double> fittingListHeight() const;
    // The handle's change: stores the height the drag asks for (snapping is off while Alt or
    // Shift is held).
    void setListHeight(double proposed, bool ended, bool snappingOff);

    double measuredListHeight() const { return measuredListHeight_; }
    double measuredPictureHeight() const { return measuredPictureHeight_; }
    double measuredColumnWidth() const { return measuredColumnWidth_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshBanner();
    void applyListHeight();
    void applyShowInspector();
    void applyKeptWidth();

    std::shared_ptr<CameraModel> camera_;
    DetailState* state_;

    double measuredListHeight_ = 0;
    double measuredPictureHeight_ = 0;
    double measuredColumnWidth_ = 0;

    QSplitter* splitter_;
    WindowBackdrop* column_;
    QWidget* content_;
    QVBoxLayout* stack_;
    QWidget* panel_;
    QWidget* bannerArea_;
    QWidget* banner_;
    QLabel* errorText_;
    QPushButton* tryAgain_;
    QWidget* pictureArea_;
    PreviewView* preview_;
    ResizeHandle* handle_;
    StatusBar* statusBar_;
    FramingBar* framingBar_;
    PositionPresets* presets_;
    QWidget* inspectorColumn_;
    ControlsView* inspector_;
    bool keptWidthApplied_ = false;
};

} // namespace velmora
