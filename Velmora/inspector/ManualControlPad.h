#pragma once

#include "widgets/FormSection.h"

#include <array>
#include <memory>

class QPushButton;

namespace velmora {

class CameraModel;
class DialRow;
class HoldButton;
class ZoomRow;

// "Manual control", the simulated camera's pad: four hold-to-move arrows at the "manualSpeed"
// preference, the zoom row, two fixed angles of view, and the presenter's pause and the scene's
// reset. The arrows are dimmed and ignore presses while the camera tracks.
class ManualControlPad : public FormSection {
    Q_OBJECT
public:
    explicit ManualControlPad(std::shared_ptr<CameraModel> camera, QWidget* parent = nullptr);

    struct Arrow {
        const char* title;
        const char* systemImage;
        int row;
        int column;
        int panFactor;
        int tiltFactor;
    };
    static constexpr std::array<Arrow, 4> arrows{{
        {"Tilt Up", "arrow.up", 0, 1, 0, 1},
        {"Pan Left", "arrow.left", 1, 0, -1, 0},
        {"Pan Right", "arrow.right", 1, 2, 1, 0},
        {"Tilt Down", "arrow.down", 2, 1, 0, -1},
    }};

    HoldButton* arrowButton(int index) const { return buttons_[std::size_t(index)]; }

private:
    void refresh();

    std::shared_ptr<CameraModel> camera_;
    QWidget* pad_;
    std::array<HoldButton*, 4> buttons_{};
    DialRow* speed_;
    ZoomRow* zoom_;
    QPushButton* medium_;
    QPushButton* wide_;
    QPushButton* pause_;
    QPushButton* reset_;
};

} // namespace velmora
