/*
 * Lays out the aim point and hold box controls and ties them to one camera's settings. Buttons and
 * switches store their change through editSettings(), while refresh(), run on configChanged, reads
 * the settings back into the controls and decides which rows show. The two row lists filled during
 * construction are what refresh() works through, so a new dependent row has to join one of them.
 */
#include "inspector/FramingTab.h"

#include "inspector/ConfigEdits.h"
#include "inspector/ControlsView.h"
#include "model/CameraModel.h"
#include "widgets/DialRow.h"
#include "widgets/FormRows.h"
#include "widgets/FormSection.h"
#include "widgets/Switch.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

// dials_ is built from camera_, which works because the class declares camera_ first.
FramingTab::FramingTab(ControlsView& controls, QWidget* parent)
    : QWidget(parent), camera_(controls.camera()), dials_(camera_) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* framing = new FormSection(FormSection::Look::inspector, QStringLiteral("Framing"), this);
    framing->addRow(dials_.add("framingX"));
    framing->addRow(dials_.add("framingY"));

    auto* buttons = new QHBoxLayout;
    centre_ = new QPushButton(QStringLiteral("Centre Left–Right"));
    centre_->setObjectName(QStringLiteral("centre"));
    reset_ = new QPushButton(QStringLiteral("Reset Aim Point"));
    reset_->setObjectName(QStringLiteral("reset"));
    connect(centre_, &QPushButton::clicked, this,
            [this] { editSettings(*camera_, [](TrackingSettings& s) { s.framingX = 0.5; }); });
    connect(reset_, &QPushButton::clicked, this, [this] {
        // Two edits, across first, as every other writer of the aim point makes them.
        const TrackingSettings defaults;
        editSettings(*camera_, [&](TrackingSettings& s) { s.framingX = defaults.framingX; });
        editSettings(*camera_, [&](TrackingSettings& s) { s.framingY = defaults.framingY; });
    });
    buttons->addWidget(centre_);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    framing->addRow(buttons);
    framing->addRow(dials_.add("anticipation"));
    layout->addWidget(framing);

    auto* holdBox = new FormSection(FormSection::Look::inspector, QStringLiteral("Hold box"), this);
    holdBox_ = formSwitch(QStringLiteral("Ignore small movements near the aim point"));
    holdBox_->setObjectName(QStringLiteral("holdBox"));
    // The handler only stores the setting; the switch's own state is set in refresh().
    connect(holdBox_, &Switch::flipRequested, this, [this](bool on) {
        editSettings(*camera_, [&](TrackingSettings& s) { s.deadZoneEnabled = on; });
    });
    holdBox->addRow(holdBox_);
    // Full sizes on show; the settings keep half sizes.
    holdBoxRows_.push_back(holdBox->addRow(dials_.add("holdBoxWidth")));
    holdBoxRows_.push_back(holdBox->addRow(dials_.add("holdBoxHeight")));
    smart_ = formSwitch(QStringLiteral("Smart: re-centre when the subject leaves the box"));
    smart_->setObjectName(QStringLiteral("smartHoldBox"));
    connect(smart_, &Switch::flipRequested, this,
            [this](bool on) { editSettings(*camera_, [&](TrackingSettings& s) { s.smartDeadZone = on; }); });
    holdBoxRows_.push_back(holdBox->addRow(smart_));
    // The two timing rows are listed apart because they depend on both switches, not on the hold
    // box alone.
    smartRows_.push_back(holdBox->addRow(dials_.add("deadZoneSettleTime")));
    smartRows_.push_back(holdBox->addRow(dials_.add("deadZoneGrowTime")));
    layout->addWidget(holdBox);

    connect(camera_.get(), &CameraModel::configChanged, this, &FramingTab::refresh);
    refresh();
}

void FramingTab::refresh() {
    const TrackingSettings& settings = camera_->config().settings;
    dials_.refresh();
    // Exact comparison works here because the button stores the same literal 0.5; at 0.51 the
    // button is enabled.
    centre_->setEnabled(settings.framingX != 0.5);
    holdBox_->setChecked(settings.deadZoneEnabled);
    smart_->setChecked(settings.smartDeadZone);
    // With the hold box off and smart on, all five dependent rows hide, yet the smart setting is
    // kept, so turning the box on again brings the timing rows back too.
    for (QWidget* row : holdBoxRows_)
        row->setVisible(settings.deadZoneEnabled);
    for (QWidget* row : smartRows_)
        row->setVisible(settings.deadZoneEnabled && settings.smartDeadZone);
}

} // namespace velmora
