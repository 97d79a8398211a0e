#pragma once

#include "inspector/SettingDials.h"

#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QPushButton;

namespace velmora {

class CameraModel;
class ControlsView;
class DialRow;
class FormSection;
class Switch;

// The Motion tab's sections after the setup presets: "Pan", "Tilt", "Zoom" and "Subject": the speed
// limits and feel of each axis, whether tilt and zoom are driven, and what happens around the
// followed person. Rows that depend on a setting (the tilt dials, the lost-preset rows) come and go
// as soon as the setting changes, whoever changed it.
class MotionTab : public QWidget {
    Q_OBJECT
public:
    explicit MotionTab(ControlsView& controls, QWidget* parent = nullptr);

    // The entries of the lost-preset picker: the camera's preset numbers and the chosen one.
    static std::vector<int> lostPresetEntries(const std::vector<int>& cameraPresets,
                                              std::optional<int> chosen);

private:
    void refresh();
    void addAxisDials(FormSection* section, bool pan, std::vector<QWidget*>* rows);

    ControlsView& controls_;
    std::shared_ptr<CameraModel> camera_;
    SettingDials dials_;
    Switch* freezeTilt_;
    Switch* freezeZoom_;
    Switch* autoSelect_;
    QComboBox* lostChoice_;
    QComboBox* lostPreset_;
    std::vector<QWidget*> tiltRows_;
    std::vector<QWidget*> lostPresetRows_;
    QPushButton* nextPerson_;
    QPushButton* clearSelection_;
};

} // namespace velmora
