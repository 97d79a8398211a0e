#pragma once

#include "storage/SettingsPreset.h"
#include "widgets/FormSection.h"

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;

namespace velmora {

class CameraModel;
class ControlsView;
class NameSheet;

// "Camera setup presets": the presets usable on the edited camera (its own and those for any
// camera), each with a check mark while the camera's current setup equals it, "Apply" and a delete
// button; and the button that saves the current setup as a preset of this camera through the naming
// sheet. The preset operations are the application model's.
class SetupPresetsSection : public FormSection {
    Q_OBJECT
public:
    explicit SetupPresetsSection(ControlsView& controls, QWidget* parent = nullptr);

    // Whether the preset holds the camera's current setup: equal dials, and equal zones unless the
    // preset has none.
    static bool matches(const SettingsPreset& preset, const CameraModel& camera);

    struct PresetRow {
        SettingsPreset preset;
        QWidget* row;
        QLabel* checkmark;
        QPushButton* apply;
        QToolButton* remove;
    };
    const std::vector<PresetRow>& presetRows() const { return rows_; }

    // Opens the naming sheet as the save button does.
    NameSheet* saveAsPreset();

private:
    void refresh();
    void rebuild(const std::vector<SettingsPreset>& presets);

    ControlsView& controls_;
    std::shared_ptr<CameraModel> camera_;
    std::vector<PresetRow> rows_;
    QLabel* empty_;
    QPushButton* save_;
    QLabel* problem_;
};

} // namespace velmora
