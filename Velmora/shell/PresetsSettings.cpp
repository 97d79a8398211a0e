/*
 * Shows the preset folder and two lists of presets, and passes each action on to the model's
 * PresetsModel. Buttons change the model and do not touch the rows; the model's signals call the
 * refresh methods, which read everything again and rebuild their section. Rows also depend on the
 * cameras, so changes to the camera list or to one camera's configuration rebuild both lists. The
 * preset files are read again each time the tab comes on screen or when the reload button is
 * pressed. The folder dialog and the file manager are held as replaceable functions.
 */
#include "shell/PresetsSettings.h"

#include "model/AppModel.h"
#include "widgets/DarkBlueSwitchStyle.h"
#include "widgets/FormSection.h"
#include "widgets/GroupedForm.h"
#include "widgets/NameSheet.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <system_error>

namespace velmora {

namespace {

QString pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// The button shows only its icon, so the words go to the tooltip and the accessible name as well.
// It has no parent yet; the row's layout gives it one.
QToolButton* deleteButton() {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("deletePreset"));
    button->setIcon(symbolIcon(QStringLiteral("trash")));
    button->setText(QStringLiteral("Delete Preset"));
    button->setToolTip(QStringLiteral("Delete Preset"));
    button->setAccessibleName(QStringLiteral("Delete Preset"));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    return button;
}

QLabel* noneYet(const QString& text) {
    auto* label = plainLabel(text);
    label->setObjectName(QStringLiteral("noneYet"));
    setSecondaryStyle(label);
    return label;
}

} // namespace

PresetsSettings::PresetsSettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // The dialog is modal, so this returns only after the user has answered. Cancelling and
    // accepting without a selection both give nullopt, which chooseFolder() takes as "leave the
    // folder as it is".
    folderPicker_ = [this](const std::filesystem::path& start) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(window(), QString(), pathText(start));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Use This Folder"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
    };
    fileManager_ = [](const std::filesystem::path& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(pathText(folder)));
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new GroupedForm(this);
    layout->addWidget(form);

    // The section is also kept in a member, because refreshFolder() needs it later to show or hide
    // the problem row.
    FormSection* folderSection = folderSection_ = form->addSection(
        QStringLiteral("Presets folder"),
        QStringLiteral(
            "Each preset is one file (single-camera ones in a subfolder named after the camera's address), "
            "so presets can be backed up, kept in a synced folder, or copied to another computer. If you "
            "pick a folder with no presets in it, your current ones are copied there."));
    folder_ = plainLabel(QString());
    folder_->setObjectName(QStringLiteral("folder"));
    folder_->setFont(calloutFont());
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    folder_->setMinimumWidth(320);
    folderSection->addLabeledRow(QStringLiteral("Folder"), folder_);
    auto* buttons = new QHBoxLayout;
    auto* choose = new QPushButton(QStringLiteral("Choose Folder…"));
    auto* show = new QPushButton(QStringLiteral("Show in File Manager"));
    useDefault_ = new QPushButton(QStringLiteral("Use Default Folder"));
    useDefault_->setObjectName(QStringLiteral("useDefault"));
    buttons->addWidget(choose);
    buttons->addWidget(show);
    buttons->addStretch(1);
    buttons->addWidget(useDefault_);
    folderSection->addRow(buttons);
    // The row for a problem is added once and stays in the form; refreshFolder() fills it and
    // makes it visible only while the model reports a problem.
    problem_ = plainLabel(QString());
    problem_->setObjectName(QStringLiteral("presetProblem"));
    QPalette red = problem_->palette();
    red.setColor(QPalette::WindowText, alertTextColor());
    problem_->setPalette(red);
    folderSection->addRow(problem_);
    connect(choose, &QPushButton::clicked, this, &PresetsSettings::chooseFolder);
    connect(show, &QPushButton::clicked, this, &PresetsSettings::showInFileManager);
    connect(useDefault_, &QPushButton::clicked, this, &PresetsSettings::useDefaultFolder);

    allCameras_ = form->addSection(
        QStringLiteral("All-camera presets"),
        QStringLiteral(
            "One preset holds the dials and zones of every camera in the app. Applying it restores each "
            "camera it has a setup for, matched by the camera's address; cameras added since are left "
            "alone. It does not add or remove cameras, or change addresses and logins: use File → Export "
            "All Settings for that."));
    allCameras_->setObjectName(QStringLiteral("allCameras"));

    singleCamera_ = form->addSection(
        QStringLiteral("Single-camera presets"),
        QStringLiteral(
            "Saved and applied from each camera's own controls. Each one holds that camera's dials and "
            "zones only."));
    singleCamera_->setObjectName(QStringLiteral("singleCamera"));

    // The folder path and the problem text share one refresh method, since both are shown in the
    // first section. The two preset lists have a signal each, so a change in one does not rebuild
    // the other.
    connect(&model_.presets(), &PresetsModel::presetsFolderPathChanged, this,
            &PresetsSettings::refreshFolder);
    connect(&model_.presets(), &PresetsModel::presetProblemChanged, this, &PresetsSettings::refreshFolder);
    connect(&model_.presets(), &PresetsModel::allCamerasPresetsChanged, this,
            &PresetsSettings::refreshAllCameras);
    connect(&model_.presets(), &PresetsModel::settingsPresetsChanged, this,
            &PresetsSettings::refreshSingleCamera);
    // A camera label and a preset's check mark follow the cameras' names and dials.
    connect(&model_, &AppModel::camerasChanged, this, [this] {
        // The set of cameras is new, so the subscriptions to single cameras are renewed before the
        // rows are rebuilt.
        watchCameras();
        refreshAllCameras();
        refreshSingleCamera();
    });
    // The signals only tell of later changes, so the first subscriptions and the first filling are
    // done by hand.
    watchCameras();
    refreshFolder();
    refreshAllCameras();
    refreshSingleCamera();
}

// Reading the folder again at each showing picks up files that were added, changed or removed
// outside the application meanwhile.
void PresetsSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

// Drops the old connections before making new ones. A camera that stays in the list would
// otherwise be connected once more at each call, and one change of a dial would rebuild the lists
// several times.
void PresetsSettings::watchCameras() {
    for (const auto& connection : cameraConnections_)
        disconnect(connection);
    cameraConnections_.clear();
    for (const auto& camera : model_.cameras()) {
        cameraConnections_.push_back(connect(camera.get(), &CameraModel::configChanged, this, [this] {
            refreshAllCameras();
            refreshSingleCamera();
        }));
    }
}

// Reads both kinds of preset through one PresetLibrary object, so both lists come from the same
// folder. The results go into the model, and the rows follow through the signals connected in the
// constructor.
void PresetsSettings::reload() {
    const PresetLibrary library = model_.presets().presetLibrary();
    model_.presets().setSettingsPresets(library.settingsPresets());
    model_.presets().setAllCamerasPresets(library.allCamerasPresets());
}

// The picker starts at the folder now in use. Without a picker, or when it returns no folder, the
// model is not touched.
void PresetsSettings::chooseFolder() {
    if (!folderPicker_)
        return;
    if (const auto folder = folderPicker_(model_.presets().presetLibrary().folder()))
        model_.presets().setPresetsFolder(*folder);
}

// The folder is created first, with any missing parents, so that there is something to open even
// before a preset was saved. With an error_code, a file system error does not throw; it is
// dropped, and the file manager is called in either case.
void PresetsSettings::showInFileManager() {
    const std::filesystem::path folder = model_.presets().presetLibrary().folder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (fileManager_)
        fileManager_(folder);
}

// An empty value means that no folder was chosen. In that state refreshFolder() disables the
// button that leads here.
void PresetsSettings::useDefaultFolder() {
    model_.presets().setPresetsFolder(std::nullopt);
}

// Compares the cameras found in the application with those the preset holds. With 3 held and 3
// found the text is "3 cameras"; with 2 held and 1 found it is "1 of 2 cameras found". The
// singular is used only when the one camera held is also found; an empty preset gives "0 cameras".
QString PresetsSettings::cameraCountText(const AllCamerasPreset& preset) const {
    const int found = model_.presets().matchedCameraCount(preset);
    const int held = static_cast<int>(preset.cameras.size());
    if (found == held)
        return found == 1 ? QStringLiteral("1 camera") : QStringLiteral("%1 cameras").arg(found);
    return QStringLiteral("%1 of %2 cameras found").arg(found).arg(held);
}

// Names are compared trimmed and without regard to case, so " stage " conflicts with an existing
// "Stage". The message quotes the name as it was typed. A conflict is a warning for the naming
// sheet, which is given "Replace" as a second button text; nullopt means that the name is free.
std::optional<QString> PresetsSettings::allCamerasPresetConflict(const QString& name) const {
    const QString wanted = trimmedName(name);
    for (const auto& preset : model_.presets().allCamerasPresets()) {
        if (trimmedName(QString::fromStdString(preset.name)).compare(wanted, Qt::CaseInsensitive) == 0)
            return QStringLiteral("There is already an all-camera preset called “%1”. Saving replaces it.")
                .arg(name);
    }
    return std::nullopt;
}

void PresetsSettings::saveAllCamerasPreset(const QString& name) {
    model_.presets().saveAllCamerasPreset(name.toStdString());
}

// The sheet starts with the name of the first preset that matches the current dials and zones, or
// empty when none does. Both callbacks use this object: one checks a name for a conflict, the
// other saves under it.
void PresetsSettings::nameNewPreset() {
    QString initial;
    for (const auto& preset : model_.presets().allCamerasPresets()) {
        if (model_.presets().isCurrent(preset)) {
            initial = QString::fromStdString(preset.name);
            break;
        }
    }
    NameSheet::present(
        this, QStringLiteral("Save All-Camera Preset"),
        QStringLiteral("The current dials and zones of every camera are saved under this name."),
        QStringLiteral("Save"), QStringLiteral("Replace"), initial,
        [this](const QString& name) { return allCamerasPresetConflict(name); },
        [this](const QString& name) { saveAllCamerasPreset(name); });
}

// Shows the folder really in use, which the library knows even when none was chosen. The default
// button depends on presetsFolderPath() instead, which has a value only for a chosen folder.
void PresetsSettings::refreshFolder() {
    folder_->setText(pathText(model_.presets().presetLibrary().folder()));
    useDefault_->setEnabled(model_.presets().presetsFolderPath().has_value());
    const auto& problem = model_.presets().presetProblem();
    problem_->setText(problem ? QString::fromStdString(*problem) : QString());
    // Hiding the whole row, and not just emptying the label, leaves no blank line in the form.
    folderSection_->setRowVisible(problem_, problem.has_value());
}

// Rebuilds the section from nothing, including the save button at its end. The button is therefore
// a new object after each call, and save_ is set to it again; a pointer to it taken earlier must
// not be kept.
void PresetsSettings::refreshAllCameras() {
    allCameras_->clearRows();
    const auto& presets = model_.presets().allCamerasPresets();
    if (presets.empty())
        allCameras_->addRow(noneYet(QStringLiteral("None yet.")));
    for (const auto& preset : presets) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("allCamerasPreset"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        const bool current = model_.presets().isCurrent(preset);
        auto* check = new QLabel;
        check->setObjectName(QStringLiteral("checkmark"));
        check->setPixmap(symbolIcon(QStringLiteral("checkmark"), darkBlue()).pixmap(14, 14));
        check->setFixedSize(16, 16);
        // Transparent rather than hidden, so that the names stay aligned.
        auto* opacity = new QGraphicsOpacityEffect(check);
        opacity->setOpacity(current ? 1.0 : 0.0);
        check->setGraphicsEffect(opacity);
        auto* name = new QLabel(QString::fromStdString(preset.name));
        name->setObjectName(QStringLiteral("presetName"));
        name->setTextFormat(Qt::PlainText);
        auto* count = new QLabel(cameraCountText(preset));
        count->setObjectName(QStringLiteral("cameraCount"));
        setSecondaryStyle(count);
        auto* apply = new QPushButton(QStringLiteral("Apply"));
        apply->setObjectName(QStringLiteral("applyPreset"));
        // Applying makes sense only when it would change something and at least one camera of the
        // preset is here. A preset that is already current, or one with 0 matching cameras, gets a
        // disabled button.
        apply->setEnabled(!current && model_.presets().matchedCameraCount(preset) > 0);
        QToolButton* remove = deleteButton();
        layout->addWidget(check);
        layout->addWidget(name);
        layout->addWidget(count);
        layout->addStretch(1);
        layout->addWidget(apply);
        layout->addWidget(remove);
        allCameras_->addRow(row);
        // The preset is captured by value, because `presets` refers to the model's own list, which
        // can be replaced long before the button is clicked.
        connect(apply, &QPushButton::clicked, this,
                [this, preset] { model_.presets().applyAllCamerasPreset(preset); });
        connect(remove, &QToolButton::clicked, this,
                [this, preset] { model_.presets().deleteAllCamerasPreset(preset); });
    }
    auto* saveRow = new QHBoxLayout;
    save_ = new QPushButton(QStringLiteral("Save All Cameras' Settings as Preset…"));
    save_->setObjectName(QStringLiteral("save"));
    connect(save_, &QPushButton::clicked, this, &PresetsSettings::nameNewPreset);
    saveRow->addWidget(save_);
    saveRow->addStretch(1);
    allCameras_->addRow(saveRow);
}

// Works like refreshAllCameras(), but the rows have no check mark and no Apply button. The section
// is emptied first, so the note for an empty list disappears once there is a preset.
void PresetsSettings::refreshSingleCamera() {
    singleCamera_->clearRows();
    const auto& presets = model_.presets().settingsPresets();
    if (presets.empty())
        singleCamera_->addRow(
            noneYet(QStringLiteral("None yet. Save one from a camera's Camera setup presets section.")));
    for (const auto& preset : presets) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("settingsPreset"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(QString::fromStdString(preset.name));
        name->setObjectName(QStringLiteral("presetName"));
        name->setTextFormat(Qt::PlainText);
        // The label is worked out by the model from the cameras it has now, which is why a change
        // to a camera also rebuilds this list.
        auto* label = new QLabel(QString::fromStdString(model_.presets().cameraLabel(preset)));
        label->setObjectName(QStringLiteral("cameraLabel"));
        label->setTextFormat(Qt::PlainText);
        setSecondaryStyle(label);
        QToolButton* remove = deleteButton();
        layout->addWidget(name);
        layout->addWidget(label);
        layout->addStretch(1);
        layout->addWidget(remove);
        singleCamera_->addRow(row);
        // Here too the click handler holds its own copy of the preset and does not depend on the
        // list that was read.
        connect(remove, &QToolButton::clicked, this,
                [this, preset] { model_.presets().deleteSettingsPreset(preset); });
    }
    // The button is added after the loop, so it is there even when the list is empty, which is
    // when files may just have been copied into the folder.
    auto* reloadRow = new QHBoxLayout;
    auto* reloadButton = new QPushButton(QStringLiteral("Reload from Folder"));
    reloadButton->setObjectName(QStringLiteral("reload"));
    reloadRow->addWidget(reloadButton);
    reloadRow->addStretch(1);
    singleCamera_->addRow(reloadRow);
    connect(reloadButton, &QPushButton::clicked, this, &PresetsSettings::reload);
}

} // namespace velmora
