/*
 * Builds the sections that edit how the camera follows a person, and shows the settings the camera
 * holds. Edits go to the model through editSettings(), the dials or the controls view, and the tab
 * keeps no copy of the settings. Changes of configuration or of camera information both lead to
 * refresh(), which updates the controls and shows or hides the dependent rows. The constructor
 * collects those rows in lists before the first refresh, which walks them.
 */
#include "inspector/MotionTab.h"

#include "inspector/ConfigEdits.h"
#include "inspector/ControlsView.h"
#include "model/CameraModel.h"
#include "widgets/DialRow.h"
#include "widgets/FormRows.h"
#include "widgets/FormSection.h"
#include "widgets/Switch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

const QString lostHelp = QStringLiteral(
    "Stay put: the camera eases to a stop and waits. Keep moving: it carries on in the direction the subject "
    "was heading for a few seconds, to catch them up. Go to a position preset: after a wait it moves to one "
    "of "
    "the camera's presets, such as a wide shot, and picks the subject up from there.");

} // namespace

// Merges the two sources into one ascending list without duplicates. Presets 3, 1, 2 with 7 chosen
// give 1, 2, 3, 7; with 2 chosen they give 1, 2, 3. A chosen preset the camera does not report is
// kept, so that the picker can still show it.
std::vector<int> MotionTab::lostPresetEntries(const std::vector<int>& cameraPresets,
                                              std::optional<int> chosen) {
    std::vector<int> entries = cameraPresets;
    if (chosen)
        entries.push_back(*chosen);
    // Sorting has to come first, because std::unique only drops equal neighbours.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    return entries;
}

// The dials are made from camera_, so camera_ must stay declared before dials_ in the class:
// members are initialised in declaration order.
MotionTab::MotionTab(ControlsView& controls, QWidget* parent)
    : QWidget(parent), controls_(controls), camera_(controls.camera()), dials_(camera_) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* pan = new FormSection(FormSection::Look::inspector, QStringLiteral("Pan"), this);
    // No row list is passed, because the pan dials are not hidden by any setting.
    addAxisDials(pan, true, nullptr);
    layout->addWidget(pan);

    auto* tilt = new FormSection(FormSection::Look::inspector, QStringLiteral("Tilt"), this);
    freezeTilt_ = formSwitch(QStringLiteral("Freeze tilt (pan only)"));
    freezeTilt_->setObjectName(QStringLiteral("freezeTilt"));
    // The switch says "freeze" and the setting says "enabled", so the value is inverted here and
    // again in refresh(): switched on stores tiltEnabled = false.
    connect(freezeTilt_, &Switch::flipRequested, this, [this](bool frozen) {
        editSettings(*camera_, [&](TrackingSettings& s) { s.tiltEnabled = !frozen; });
    });
    tilt->addRow(freezeTilt_);
    // Only the dials go into tiltRows_. The freeze switch stays out of the list, or freezing tilt
    // would hide the control that unfreezes it.
    addAxisDials(tilt, false, &tiltRows_);
    layout->addWidget(tilt);

    auto* zoom = new FormSection(FormSection::Look::inspector, QStringLiteral("Zoom"), this);
    freezeZoom_ = formSwitch(QStringLiteral("Freeze zoom"));
    freezeZoom_->setObjectName(QStringLiteral("freezeZoom"));
    // Inverted in the same way as the tilt switch.
    connect(freezeZoom_, &Switch::flipRequested, this, [this](bool frozen) {
        editSettings(*camera_, [&](TrackingSettings& s) { s.zoomEnabled = !frozen; });
    });
    zoom->addRow(freezeZoom_);
    zoom->setFooter(
        QStringLiteral("Frozen, the app never changes the zoom and the Shot sizes under the picture "
                       "are unavailable. Unfreeze it to choose a shot size."));
    layout->addWidget(zoom);

    auto* subject = new FormSection(FormSection::Look::inspector, QStringLiteral("Subject"), this);
    autoSelect_ = formSwitch(QStringLiteral("Pick the most central person automatically"));
    autoSelect_->setObjectName(QStringLiteral("autoSelect"));
    connect(autoSelect_, &Switch::flipRequested, this,
            [this](bool on) { editSettings(*camera_, [&](TrackingSettings& s) { s.autoSelect = on; }); });
    subject->addRow(autoSelect_);
    subject->addRow(dials_.add("detectionSmoothing"));

    lostChoice_ = new QComboBox;
    lostChoice_->setObjectName(QStringLiteral("lostChoice"));
    lostChoice_->setAccessibleName(QStringLiteral("When the subject is lost"));
    // Each entry carries its choice as item data, and both the handler and refresh() go by that
    // data, so entries can be reordered without changing their meaning.
    lostChoice_->addItem(QStringLiteral("Stay put"), int(ControlsView::LostChoice::stay));
    lostChoice_->addItem(QStringLiteral("Keep moving their way"), int(ControlsView::LostChoice::pursue));
    lostChoice_->addItem(QStringLiteral("Call preset"), int(ControlsView::LostChoice::preset));
    // activated: only the user's choices, never the picker following the settings.
    connect(lostChoice_, &QComboBox::activated, this, [this](int index) {
        controls_.setLostChoice(ControlsView::LostChoice(lostChoice_->itemData(index).toInt()));
    });
    QWidget* lostRow = subject->addRow(labeledRow(QStringLiteral("When the subject is lost"), lostChoice_));
    lostRow->setToolTip(lostHelp);

    lostPreset_ = new QComboBox;
    lostPreset_->setObjectName(QStringLiteral("lostPreset"));
    lostPreset_->setAccessibleName(QStringLiteral("Preset"));
    connect(lostPreset_, &QComboBox::activated, this, [this](int index) {
        // The preset number is the item's data, not its index: the list is sorted and may have
        // gaps.
        const int preset = lostPreset_->itemData(index).toInt();
        editSettings(*camera_, [&](TrackingSettings& s) { s.lostPreset = preset; });
    });
    // These three rows belong to the "Call preset" choice and are shown or hidden together.
    lostPresetRows_.push_back(subject->addRow(labeledRow(QStringLiteral("Preset"), lostPreset_)));
    lostPresetRows_.push_back(subject->addRow(dials_.add("lostPresetDelay")));
    lostPresetRows_.push_back(subject->addRow(dials_.add("lostPresetMoveTime")));

    auto* buttons = new QHBoxLayout;
    nextPerson_ = new QPushButton(QStringLiteral("Next Person"));
    nextPerson_->setObjectName(QStringLiteral("nextPerson"));
    clearSelection_ = new QPushButton(QStringLiteral("Clear Selection"));
    clearSelection_->setObjectName(QStringLiteral("clearSelection"));
    connect(nextPerson_, &QPushButton::clicked, this, [this] { camera_->selectNext(); });
    connect(clearSelection_, &QPushButton::clicked, this, [this] { camera_->clearSelection(); });
    buttons->addWidget(nextPerson_);
    buttons->addWidget(clearSelection_);
    buttons->addStretch(1);
    subject->addRow(buttons);
    subject->addRow(captionLabel(QStringLiteral("Click a person in the picture to follow them.")));
    layout->addWidget(subject);

    // The configuration supplies the settings; the camera information supplies the preset numbers
    // and names for the picker.
    connect(camera_.get(), &CameraModel::configChanged, this, &MotionTab::refresh);
    connect(camera_.get(), &CameraModel::infoChanged, this, &MotionTab::refresh);
    refresh();
}

// Adds the three dials of one axis, looked up by name: with pan set, "panMaxSpeed", "panInertia"
// and "panResponsiveness". A new prefix or suffix therefore needs matching entries in the dial
// table. The rows are also appended to the list when one is given; null means the caller does not
// need them.
void MotionTab::addAxisDials(FormSection* section, bool pan, std::vector<QWidget*>* rows) {
    const std::string prefix = pan ? "pan" : "tilt";
    QWidget* made[] = {
        dials_.add(prefix + "MaxSpeed"),
        dials_.add(prefix + "Inertia"),
        dials_.add(prefix + "Responsiveness"),
    };
    for (QWidget* row : made) {
        section->addRow(row);
        if (rows)
            rows->push_back(row);
    }
}

// Brings every control in line with the model. It can run at any time, also while a picker is
// open, so the preset list is touched only when it differs.
void MotionTab::refresh() {
    const TrackingSettings& settings = camera_->config().settings;
    dials_.refresh();
    freezeTilt_->setChecked(!settings.tiltEnabled);
    freezeZoom_->setChecked(!settings.zoomEnabled);
    autoSelect_->setChecked(settings.autoSelect);
    for (QWidget* row : tiltRows_)
        row->setVisible(settings.tiltEnabled);

    {
        // Setting the index would emit currentIndexChanged; the inner scope limits the blocking to
        // this one picker update.
        const QSignalBlocker block(lostChoice_);
        lostChoice_->setCurrentIndex(lostChoice_->findData(int(ControlsView::lostChoice(settings))));
    }

    // An empty lostPreset means that another choice than "Call preset" is active.
    for (QWidget* row : lostPresetRows_)
        row->setVisible(settings.lostPreset.has_value());
    std::vector<int> reported;
    for (const auto& [number, name] : camera_->info().presets)
        reported.push_back(number);
    const std::vector<int> entries = lostPresetEntries(reported, settings.lostPreset);
    // Stays in force to the end of the function, since clear(), addItem() and setCurrentIndex()
    // can all change the current index.
    const QSignalBlocker block(lostPreset_);
    // Rebuilt only when the entries change, so an open pop-up is not emptied under the pointer.
    bool same = lostPreset_->count() == int(entries.size());
    // Labels are compared as well as numbers, so renaming a preset on the camera rebuilds the list
    // too. The count is checked first, which keeps the index into entries within range.
    for (int i = 0; same && i < lostPreset_->count(); ++i)
        same =
            lostPreset_->itemData(i).toInt() == entries[std::size_t(i)] &&
            lostPreset_->itemText(i) == ControlsView::presetLabel(camera_->info(), entries[std::size_t(i)]);
    if (!same) {
        lostPreset_->clear();
        for (int number : entries)
            lostPreset_->addItem(ControlsView::presetLabel(camera_->info(), number), number);
    }
    // A chosen preset is found, because lostPresetEntries() put it in the list. Without one, -1
    // leaves the picker with no selection.
    lostPreset_->setCurrentIndex(settings.lostPreset ? lostPreset_->findData(*settings.lostPreset) : -1);
}

} // namespace velmora
