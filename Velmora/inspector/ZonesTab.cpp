/*
 * Builds the tab that lists a camera's preset zones and keeps it in step with the camera's
 * configuration. Controls here write through editSettings or editConfig, or flip the drawing mode
 * in DetailState. What is shown comes back through refresh(), which runs at the end of
 * construction and again when the configuration, the presence of a position or the drawing mode
 * changes. Zone editors are created and removed only there, so deleteZone() changes the record and
 * leaves the widget to the next refresh.
 */
#include "inspector/ZonesTab.h"

#include "inspector/ConfigEdits.h"
#include "inspector/ControlsView.h"
#include "inspector/ZoneEditor.h"
#include "model/CameraModel.h"
#include "tracking/SettingLimits.h"
#include "viewstate/DetailState.h"
#include "widgets/DialRow.h"
#include "widgets/FormSection.h"

#include "widgets/WrappingCheckBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

ZonesTab::ZonesTab(ControlsView& controls, QWidget* parent)
    : QWidget(parent), camera_(controls.camera()), state_(controls.state()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    section_ = new FormSection(FormSection::Look::inspector, QStringLiteral("Preset zones"), this);
    section_->setFooter(QStringLiteral(
        "When the subject's whole box stays inside a zone for its dwell time, the camera moves to the zone's "
        "preset. As soon as any part of the box leaves the zone, the move is cancelled and tracking "
        "continues. To "
        "change a zone's area, turn on Edit Overlays under the picture and drag it, or type its edges."));
    layout->addWidget(section_);

    glide_ = new WrappingCheckBox(QStringLiteral("Ease onto the preset if the camera is still moving"));
    glide_->setObjectName(QStringLiteral("glide"));
    glide_->setToolTip(
        QStringLiteral("When the dwell time ends while the camera is still panning toward the preset, "
                       "it keeps its speed and eases to a stop on the preset's position, then calls "
                       "the preset."));
    // QCheckBox emits clicked for user actions but not for setChecked(), so refresh() cannot write
    // back the value it shows. Calling refresh() here puts the box on whatever the record holds
    // after the edit.
    connect(glide_, &QCheckBox::clicked, this, [this](bool on) {
        editSettings(*camera_, [on](TrackingSettings& s) { s.glideIntoPresets = on; });
        refresh();
    });
    glideRow_ = section_->addRow(glide_);

    resume_ =
        new DialRow(QStringLiteral("Resume if subject unseen for"), SettingLimits::resumeWhenLostAfter,
                    QStringLiteral("s"), false,
                    QStringLiteral("While parked on a preset, go back to tracking after the subject has been "
                                   "out of sight this long. 0 waits until they are seen leaving."));
    resume_->setObjectName(QStringLiteral("resume"));
    connect(resume_, &DialRow::valueEdited, this, [this](double value) {
        editSettings(*camera_,
                     [value](TrackingSettings& s) { s.resumeWhenLostAfter = resumeSetting(value); });
    });
    section_->addRow(resume_);

    draw_ = new QPushButton;
    draw_->setObjectName(QStringLiteral("drawZone"));
    // The caption is not touched here; it changes when drawingZoneChanged brings refresh().
    connect(draw_, &QPushButton::clicked, this, [this] { state_->setDrawingZone(!state_->drawingZone()); });
    auto* drawRow = new QHBoxLayout;
    drawRow->addWidget(draw_);
    drawRow->addStretch(1);
    section_->addRow(drawRow);

    connect(camera_.get(), &CameraModel::configChanged, this, &ZonesTab::refresh);
    connect(camera_.get(), &CameraModel::hasPositionChanged, this, &ZonesTab::refresh);
    connect(state_, &DetailState::drawingZoneChanged, this, &ZonesTab::refresh);
    refresh();
}

// 0.4 gives no value and 0.5 is stored as 0.5. refresh() shows an absent value as 0, the dial's
// setting for waiting until the subject is seen leaving.
std::optional<double> ZonesTab::resumeSetting(double value) {
    if (value < 0.5)
        return std::nullopt;
    return value;
}

std::vector<ZoneEditor*> ZonesTab::editors() const {
    std::vector<ZoneEditor*> list;
    for (const auto& [id, editor] : editors_)
        list.push_back(editor);
    return list;
}

// Null when no editor has that identity. refresh() relies on this to tell new zones from known
// ones.
ZoneEditor* ZonesTab::editor(const UUID& zone) const {
    for (const auto& [id, editor] : editors_) {
        if (id == zone)
            return editor;
    }
    return nullptr;
}

void ZonesTab::deleteZone(const UUID& zone) {
    editConfig(*camera_, [&](CameraConfig& config) {
        std::erase_if(config.zones, [&](const Zone& z) { return z.id == zone; });
    });
}

// With editors A, B, C and zones now C, A, D, kept becomes the old C, the old A and a new D. B is
// in no entry of kept, so its row is removed, and the rest move to rows 0, 1 and 2.
void ZonesTab::refresh() {
    const CameraConfig& config = camera_->config();

    // The editors follow the zone list by identity: gone zones lose theirs, new ones get a closed
    // one, and every other editor stays as it is, open or closed, at its zone's new place.
    std::vector<std::pair<UUID, ZoneEditor*>> kept;
    for (const Zone& zone : config.zones) {
        if (std::any_of(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first == zone.id; }))
            continue; // a repeated identity is shown once
        // This searches editors_, which still holds the previous pass. An editor made earlier in
        // this loop is not found, so without the check above a new zone listed twice would get two
        // editors.
        ZoneEditor* editor = this->editor(zone.id);
        if (!editor) {
            // The delete callback outlives this loop, so it captures its own copy of the identity
            // and not the reference into the zone list.
            const UUID id = zone.id;
            editor = new ZoneEditor(camera_, id, state_, [this, id] { deleteZone(id); });
            section_->addRow(editor);
        }
        kept.emplace_back(zone.id, editor);
    }
    // Needs the old list to find the editors that dropped out, so editors_ is replaced only
    // afterwards.
    for (const auto& shown : editors_) {
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const auto& entry) { return entry.second == shown.second; }))
            section_->removeRow(shown.second);
    }
    editors_ = std::move(kept);
    // Rows count from 0, which puts the editors above the rows the constructor added. Going
    // upwards settles each place before the next one is filled.
    for (std::size_t i = 0; i < editors_.size(); ++i) {
        section_->moveRow(editors_[i].second, int(i));
        editors_[i].second->refresh();
    }

    // Both options act only through zones, so they are hidden without any. The draw button stays,
    // as it is the way to the first zone.
    const bool anyZone = !config.zones.empty();
    glideRow_->setVisible(anyZone);
    resume_->setVisible(anyZone);
    {
        const QSignalBlocker block(glide_);
        glide_->setChecked(config.settings.glideIntoPresets);
    }
    resume_->setValue(config.settings.resumeWhenLostAfter.value_or(0));
    draw_->setText(state_->drawingZone() ? QStringLiteral("Cancel Drawing")
                                         : QStringLiteral("Draw New Zone on Picture"));
    draw_->setEnabled(camera_->hasPosition());
}

} // namespace velmora
