#pragma once

#include "inspector/SettingDials.h"

#include <QWidget>

#include <memory>
#include <vector>

class QPushButton;

namespace velmora {

class CameraModel;
class ControlsView;
class Switch;

// The Framing tab: "Framing" (the aim point and the anticipation of a walking subject) and "Hold
// box" (the box around the aim point in which small movements are ignored, and its smart
// behaviour). The hold box is shown and edited as its full width and height, twice the stored half
// sizes. The dials follow every other writer of the same settings (drags on the picture, the
// position picker, remote requests) at once.
class FramingTab : public QWidget {
    Q_OBJECT
public:
    explicit FramingTab(ControlsView& controls, QWidget* parent = nullptr);

private:
    void refresh();

    std::shared_ptr<CameraModel> camera_;
    SettingDials dials_;
    QPushButton* centre_;
    QPushButton* reset_;
    Switch* holdBox_;
    Switch* smart_;
    std::vector<QWidget*> holdBoxRows_;
    std::vector<QWidget*> smartRows_;
};

} // namespace velmora
