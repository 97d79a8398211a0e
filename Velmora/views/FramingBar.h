#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QBoxLayout;

namespace velmora {

class CameraModel;
class DetailState;
class SegmentedPicker;

// The bar that sets how the followed person is framed: the shot size (how tightly the camera
// zooms) and the aim position across the picture. Both pickers show the camera model's values.
// In one row when the width allows, else the two groups stacked.
class FramingBar : public QWidget {
    Q_OBJECT
public:
    // Where the aim point sits across the picture.
    enum class FramePosition { left, centre, right, manual };
    static FramePosition framePosition(double framingX);

    FramingBar(std::shared_ptr<CameraModel> camera, DetailState* state, QWidget* parent = nullptr);

    bool isStacked() const { return stacked_; }

    // The bar's height at a width: one row, or the two groups stacked when one row does not fit.
    int heightFor(int width) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void arrange(int width);
    int oneRowWidth() const;

    std::shared_ptr<CameraModel> camera_;
    QPointer<DetailState> state_;
    QWidget* shotGroup_;
    QWidget* positionGroup_;
    SegmentedPicker* shot_;
    SegmentedPicker* position_;
    QBoxLayout* layout_;
    bool stacked_ = false;
};

} // namespace velmora
