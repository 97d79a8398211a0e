#pragma once

#include <QWidget>

#include <memory>

class QSlider;

namespace velmora {

class CameraModel;
class ValueField;

// The zoom of the simulated camera's manual pad: a slider and a field over the camera's current
// angle of view. They send zoom commands and store nothing: both follow the camera's next reported
// pose (9.5 degrees until there is one). The slider runs over the negated angle, so moving it right
// narrows the view.
class ZoomRow : public QWidget {
    Q_OBJECT
public:
    explicit ZoomRow(std::shared_ptr<CameraModel> camera, QWidget* parent = nullptr);

    // The angle shown, degrees.
    double angle() const;

    // Slider positions per degree.
    static constexpr int sliderScale = 100;

private:
    void refresh();

    std::shared_ptr<CameraModel> camera_;
    ValueField* field_;
    QSlider* slider_;
};

} // namespace velmora
