#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QToolButton;

namespace velmora {

class CameraModel;
class DetailState;
class ElidedLabel;
class Switch;

// The first bar under the picture: the switches used most on air (tracking, overlay editing,
// people boxes, the hold box), the camera's one-line status and, while the inspector is hidden,
// a button that shows it again. People boxes and the inspector are the shared view preferences.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    StatusBar(std::shared_ptr<CameraModel> camera, DetailState* state, QWidget* parent = nullptr);

    Switch* trackingSwitch() const { return tracking_; }
    Switch* editOverlaysSwitch() const { return editOverlays_; }
    Switch* peopleBoxesSwitch() const { return peopleBoxes_; }
    Switch* holdBoxSwitch() const { return holdBox_; }
    ElidedLabel* statusLabel() const { return status_; }
    QToolButton* showSettingsButton() const { return showSettings_; }

private:
    void refresh();

    std::shared_ptr<CameraModel> camera_;
    QPointer<DetailState> state_;
    Switch* tracking_;
    Switch* editOverlays_;
    Switch* peopleBoxes_;
    Switch* holdBox_;
    ElidedLabel* status_;
    QToolButton* showSettings_;
};

} // namespace velmora
