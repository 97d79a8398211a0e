#pragma once

#include "storage/AllCamerasPreset.h"

#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace velmora {

class AppModel;
class FormSection;

// The Presets tab of the Settings window: where the preset files live (choose another folder, open
// it in the file manager, go back to the default), the all-camera presets (apply, delete, save) and
// the single-camera presets (delete). The application model and its preset library do the work.
class PresetsSettings : public QWidget {
    Q_OBJECT
public:
    // Asks for a folder, starting at the given one; none when the user cancels.
    using FolderPicker =
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path& start)>;
    // Shows a folder in the desktop's file manager.
    using FileManager = std::function<void(const std::filesystem::path& folder)>;

    explicit PresetsSettings(AppModel& model, QWidget* parent = nullptr);

    // Both default to the desktop's own (a folder dialog, the file manager).
    void setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }
    void setFileManager(FileManager manager) { fileManager_ = std::move(manager); }

    void reload();
    void chooseFolder();
    void showInFileManager();
    void useDefaultFolder();
    // "1 camera", "3 cameras" or "1 of 2 cameras found".
    QString cameraCountText(const AllCamerasPreset& preset) const;
    std::optional<QString> allCamerasPresetConflict(const QString& name) const;
    void saveAllCamerasPreset(const QString& name);
    // Shows the naming sheet for a new all-camera preset.
    void nameNewPreset();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshFolder();
    void refreshAllCameras();
    void refreshSingleCamera();
    void watchCameras();

    AppModel& model_;
    FolderPicker folderPicker_;
    FileManager fileManager_;
    QLabel* folder_;
    QLabel* problem_;
    FormSection* folderSection_;
    QPushButton* useDefault_;
    QPushButton* save_;
    FormSection* allCameras_;
    FormSection* singleCamera_;
    std::vector<QMetaObject::Connection> cameraConnections_;
};

} // namespace velmora
