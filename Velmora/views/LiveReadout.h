#pragma once

#include <QLabel>

#include <memory>
#include <optional>

namespace velmora {

class CameraModel;

// The camera's live pose and frame rate, as one line in the presets panel's header.
class LiveReadout : public QLabel {
    Q_OBJECT
public:
    explicit LiveReadout(std::shared_ptr<CameraModel> camera, QWidget* parent = nullptr);

    // Empty until the camera reports a pose; the frame rate only while connected. Numbers in the
    // user's locale.
    QString readout() const;
    // The text for a pose in degrees and, when given, a frame rate.
    static QString readout(double pan, double tilt, double view, std::optional<double> framesPerSecond);

private:
    std::shared_ptr<CameraModel> camera_;
};

} // namespace velmora
