#pragma once

#include "inspector/InspectorTab.h"
#include "storage/SettingsPreset.h"
#include "tracking/CameraInfo.h"
#include "tracking/TrackingSettings.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class AppModel;
class CameraModel;
class DetailState;
class SegmentedPicker;

// The settings inspector beside the live picture: a fixed header with the tab picker and the button
// that hides the inspector, and under it a scrolling form with the sections of the chosen tab. It
// edits one camera; every control writes the camera's settings record (or calls the camera model),
// and the camera model sends and saves what changed.
//
// The chosen tab is the "inspectorTab" preference, shared by every camera and written from outside
// too (the troubleshooter): a change moves an open inspector to that tab at once. The view state
// below lives as long as this view and is never stored.
class ControlsView : public QWidget {
    Q_OBJECT
public:
    // What the camera does when it loses its subject: derived from two settings, never stored.
    enum class LostChoice { stay, pursue, preset };

    // The detail view of the camera hands in the camera and the view state it shares with the
    // picture and the bars (drawing a zone, editing overlays); the application model is the one
    // the whole window works on. Neither may go before this view.
    ControlsView(AppModel& model, std::shared_ptr<CameraModel> camera, DetailState* state,
                 QWidget* parent = nullptr);
    ~ControlsView() override;

    AppModel& model() const { return model_; }
    const std::shared_ptr<CameraModel>& camera() const { return camera_; }
    DetailState* state() const { return state_; }

    // The "inspectorTab" preference as a tab: motion when it is missing or no tab's raw value.
    static InspectorTab tab();
    static void setTab(InspectorTab tab);

    // View state.
    bool confirmingRemoval() const { return confirmingRemoval_; }
    void setConfirmingRemoval(bool value) { confirmingRemoval_ = value; }
    bool namingPreset() const { return namingPreset_; }
    void setNamingPreset(bool value) { namingPreset_ = value; }
    QString presetName() const { return presetName_; }
    void setPresetName(const QString& value) { presetName_ = value; }
    QString lastAppliedPreset() const { return lastAppliedPreset_; }
    void setLastAppliedPreset(const QString& value) { lastAppliedPreset_ = value; }

    // The lost-subject choice as the settings give it, and written back as two edits of the
    // camera's settings (pursuit first, then the preset).
    static LostChoice lostChoice(const TrackingSettings& settings);
    void setLostChoice(LostChoice choice);
    // "3: Wide" for a preset the camera names, else "Preset 7".
    static QString presetLabel(const CameraInfo& info, int preset);
    QString presetLabel(int preset) const;

    // The camera's own setup presets (those saved for its address), in list order.
    std::vector<SettingsPreset> ownPresets() const;
    // The warning for a name that one of `own` already has (trimmed, ignoring letter case).
    static std::optional<QString> presetNameConflict(const std::vector<SettingsPreset>& own,
                                                     const QString& name);
    std::optional<QString> presetNameConflict(const QString& name) const;
    // Saves the camera's current dials and zones as its own preset of that name.
    void savePreset(const QString& name);

private:
    void showTab();

    AppModel& model_;
    std::shared_ptr<CameraModel> camera_;
    DetailState* state_;
    bool confirmingRemoval_ = false;
    bool namingPreset_ = false;
    QString presetName_;
    QString lastAppliedPreset_;

    SegmentedPicker* tabPicker_;
    QToolButton* hideButton_;
    QScrollArea* form_;
    QWidget* content_ = nullptr;
    std::optional<InspectorTab> shownTab_;
};

} // namespace velmora
