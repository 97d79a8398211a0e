#pragma once

#include <QPointer>
#include <QStringList>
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

    // The camera's statuses that have no details in them (no zone, no preset, no count). Each is
    // shown whole wherever a status is shown, and no longer status is ever cut back to one of
    // them.
    static const QStringList& stateTexts();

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
