#pragma once

#include <QColor>
#include <QWidget>

#include <memory>

namespace velmora {

class CameraModel;
class ElidedLabel;
class Switch;

// One row of the camera list: a status dot, the camera's name over its one-line status, and a
// switch that turns tracking on and off for that camera without selecting it. Everything shown
// follows the camera model; the row keeps no state of its own beyond whether the list has it
// selected, which sets its text colours against the selection's highlight.
class CameraRow : public QWidget {
    Q_OBJECT
public:
    explicit CameraRow(std::shared_ptr<CameraModel> camera, QWidget* parent = nullptr);

    const std::shared_ptr<CameraModel>& camera() const { return camera_; }

    // How the dot is drawn.
    enum class Dot {
        disconnected, // filled red
        ring,         // connecting, no picture yet, or not tracking: a secondary-coloured ring
        tracking,     // filled in the text colour
        problem,      // connected, but the person detector failed: filled red
    };
    Dot dot() const;

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // The colours of the texts and the dot.
    QColor textColor() const;
    QColor statusColor() const;

private:
    void refresh();

    std::shared_ptr<CameraModel> camera_;
    QWidget* dot_;
    ElidedLabel* name_;
    ElidedLabel* status_;
    Switch* tracking_;
    bool selected_ = false;
};

} // namespace velmora
