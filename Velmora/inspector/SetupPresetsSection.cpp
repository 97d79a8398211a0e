/*
 * Lists the setup presets usable on this camera and lets the user apply, delete or save them. The
 * preset store of the application model does the work, and its signals, together with the camera's
 * configuration changes, lead to refresh(). That rebuilds the rows only when the presets differ,
 * then updates the check marks and the problem text. Saving goes through a naming sheet that hands
 * the name to the controls view.
 */
#include "inspector/SetupPresetsSection.h"

#include "inspector/ControlsView.h"
#include "model/AppModel.h"
#include "model/CameraModel.h"
#include "widgets/FormRows.h"
#include "widgets/NameSheet.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace velmora {

namespace {} // namespace

SetupPresetsSection::SetupPresetsSection(ControlsView& controls, QWidget* parent)
    : FormSection(FormSection::Look::inspector, QStringLiteral("Camera setup presets"), parent),
      controls_(controls), camera_(controls.camera()) {
    empty_ = plainLabel(
        QStringLiteral("No presets saved for this camera yet. Set it up how you like, then save."));
    empty_->setObjectName(QStringLiteral("noPresets"));
    setSecondaryStyle(empty_);
    // Must stay the first row: rebuild() counts on it being at index 0 when it places the preset
    // rows.
    addRow(empty_);

    save_ = new QPushButton(QStringLiteral("Save This Camera's Settings as Preset…"));
    save_->setObjectName(QStringLiteral("save"));
    connect(save_, &QPushButton::clicked, this, [this] { saveAsPreset(); });
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(save_);
    saveRow->addStretch(1);
    addRow(saveRow);

    // Empty at first; refresh() shows it only while the store reports a problem.
    problem_ = captionLabel(QString());
    problem_->setObjectName(QStringLiteral("presetProblem"));
    QPalette red = problem_->palette();
    red.setColor(QPalette::WindowText, alertTextColor());
    problem_->setPalette(red);
    addRow(problem_);

    setFooter(
        QStringLiteral("A preset stores everything set up for this camera only: every dial below and its "
                       "zones. Presets belong to the camera at this address, so they stay with it if you "
                       "rename it. To save every camera at once, use Settings → Presets."));

    AppModel& model = controls_.model();
    connect(&model.presets(), &PresetsModel::settingsPresetsChanged, this, &SetupPresetsSection::refresh);
    connect(&model.presets(), &PresetsModel::presetProblemChanged, this, &SetupPresetsSection::refresh);
    // Turning a dial can make the setup equal to a preset or end the equality, so the marks depend
    // on the configuration too.
    connect(camera_.get(), &CameraModel::configChanged, this, &SetupPresetsSection::refresh);
    refresh();
}

// Name and host play no part. A preset without zones is judged by its settings alone, while one
// with an empty list of zones matches only a camera that has none.
bool SetupPresetsSection::matches(const SettingsPreset& preset, const CameraModel& camera) {
    const CameraConfig& config = camera.config();
    return preset.settings == config.settings && (!preset.zones || *preset.zones == config.zones);
}

void SetupPresetsSection::refresh() {
    const std::vector<SettingsPreset> presets = controls_.model().presets().settingsPresets(*camera_);
    // The stored rows are compared with the presets in order and in full. Keeping equal rows
    // avoids recreating their buttons on every configuration change, such as each step of a
    // dragged dial.
    bool same = presets.size() == rows_.size();
    for (std::size_t i = 0; same && i < presets.size(); ++i)
        same = presets[i] == rows_[i].preset;
    if (!same)
        rebuild(presets);

    empty_->setVisible(presets.empty());
    // Runs even when the rows were kept, because the camera's setup may have changed while the
    // presets did not. Applying the preset already in force would change nothing, so its button is
    // disabled.
    for (const PresetRow& row : rows_) {
        const bool current = matches(row.preset, *camera_);
        row.checkmark->setVisible(current);
        row.apply->setEnabled(!current);
    }
    const std::optional<std::string>& problem = controls_.model().presets().presetProblem();
    problem_->setText(problem ? QString::fromStdString(*problem) : QString());
    problem_->setVisible(problem.has_value());
}

// Replaces all preset rows. The old widgets are removed before rows_ is cleared, as it holds the
// only pointers to them here.
void SetupPresetsSection::rebuild(const std::vector<SettingsPreset>& presets) {
    for (const PresetRow& row : rows_)
        removeRow(row.row);
    rows_.clear();

    int index = 1; // after the empty-list text
    for (const SettingsPreset& preset : presets) {
        auto* line = new QHBoxLayout;
        auto* checkmark = new QLabel;
        checkmark->setPixmap(
            symbolIcon(QStringLiteral("checkmark"), secondaryTextColor(palette())).pixmap(14, 14));
        // An unmatched preset's mark is invisible but keeps its place, so the names line up.
        QSizePolicy keepPlace = checkmark->sizePolicy();
        keepPlace.setRetainSizeWhenHidden(true);
        checkmark->setSizePolicy(keepPlace);
        line->addWidget(checkmark);
        auto* name = new QLabel(QString::fromStdString(preset.name));
        // Names are typed by the user; plain text keeps anything that looks like markup as it was
        // written.
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name);
        // A preset without a host is not tied to one camera.
        if (!preset.cameraHost)
            line->addWidget(captionLabel(QStringLiteral("any camera")));
        line->addStretch(1);
        auto* apply = new QPushButton(QStringLiteral("Apply"));
        line->addWidget(apply);
        auto* remove = new QToolButton;
        remove->setIcon(symbolIcon(QStringLiteral("trash")));
        remove->setAutoRaise(true);
        remove->setAccessibleName(QStringLiteral("Delete Preset"));
        line->addWidget(remove);
        QWidget* row = addRow(line);
        // Moves the new row up from where addRow() put it: two presets take positions 1 and 2,
        // which leaves the save button and the problem text below them.
        moveRow(row, index++);

        // The handlers hold a copy of the preset, since rows_ may be rebuilt while the store is
        // changing and a reference into it would not survive.
        connect(apply, &QPushButton::clicked, this, [this, preset] {
            controls_.model().presets().applySettingsPreset(preset, *camera_);
            // The remembered name is what saveAsPreset() suggests next.
            controls_.setLastAppliedPreset(QString::fromStdString(preset.name));
        });
        // Deleting asks nothing; a failed write shows as the preset problem.
        connect(remove, &QToolButton::clicked, this,
                [this, preset] { controls_.model().presets().deleteSettingsPreset(preset); });
        rows_.push_back({preset, row, checkmark, apply, remove});
    }
}

// The suggested name is the last applied preset's, unless the current setup equals one of the
// camera's own presets. With "Stage" applied last and a setup equal to the own preset "Choir", the
// sheet opens with "Choir". The first match wins.
NameSheet* SetupPresetsSection::saveAsPreset() {
    controls_.setPresetName(controls_.lastAppliedPreset());
    controls_.setNamingPreset(true);

    const std::vector<SettingsPreset> own = controls_.ownPresets();
    QString initial = controls_.presetName();
    for (const SettingsPreset& preset : own) {
        if (matches(preset, *camera_)) {
            initial = QString::fromStdString(preset.name);
            break;
        }
    }
    // The callbacks capture the controls view and not this section, matching the sheet's parent.
    // The conflict check works on the copy of the own presets taken when the sheet opened.
    ControlsView* controls = &controls_;
    // Presented over the whole inspector, so that a change of tab does not take the sheet away.
    NameSheet* sheet = NameSheet::present(
        controls, QStringLiteral("Save Camera Setup Preset"),
        QStringLiteral("The current dials and zones for ") + QString::fromStdString(camera_->config().name) +
            QStringLiteral(" are saved under this name."),
        QStringLiteral("Save"), QStringLiteral("Replace"), initial,
        [own](const QString& name) { return ControlsView::presetNameConflict(own, name); },
        [controls](const QString& name) { controls->savePreset(name); });
    // finished is emitted for accepting and for cancelling, so the flag set above is cleared
    // either way.
    connect(sheet, &QDialog::finished, controls, [controls] { controls->setNamingPreset(false); });
    return sheet;
}

} // namespace velmora
