#include "inspector/FramingTab.h"

#include "inspector/ConfigEdits.h"
#include "inspector/ControlsView.h"
#include "model/CameraModel.h"
#include "widgets/DialRow.h"
#include "widgets/FormRows.h"
#include "widgets/InspectorSection.h"
#include "widgets/Switch.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

FramingTab::FramingTab(ControlsView& controls, QWidget* parent)
    : QWidget(parent), camera_(controls.camera()), dials_(camera_) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* framing = new InspectorSection(QStringLiteral("Framing"), this);
    framing->addRow(dials_.add(
        QStringLiteral("Aim left–right"), {0.05, 0.95}, QString(), true,
        QStringLiteral(
            "Where the subject's head sits in the frame. You can also use Position under the picture, "
            "or turn on Edit Overlays and drag the aim point."),
        [](const TrackingSettings& s) { return s.framingX; },
        [](TrackingSettings& s, double v) { s.framingX = v; }));
    framing->addRow(dials_.add(
        QStringLiteral("Aim top–bottom"), {0.05, 0.95}, QString(), true, QString(),
        [](const TrackingSettings& s) { return s.framingY; },
        [](TrackingSettings& s, double v) { s.framingY = v; }));

    auto* buttons = new QHBoxLayout;
    centre_ = new QPushButton(QStringLiteral("Centre Left–Right"));
    reset_ = new QPushButton(QStringLiteral("Reset Aim Point"));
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
    framing->addRow(dials_.add(
        QStringLiteral("Anticipation"), {0, 1}, QString(), true,
        QStringLiteral("How much the camera matches a walking subject's speed, so it trails behind less."),
        [](const TrackingSettings& s) { return s.anticipation; },
        [](TrackingSettings& s, double v) { s.anticipation = v; }));
    layout->addWidget(framing);

    auto* holdBox = new InspectorSection(QStringLiteral("Hold box"), this);
    holdBox_ = formSwitch(QStringLiteral("Ignore small movements near the aim point"));
    connect(holdBox_, &Switch::flipRequested, this, [this](bool on) {
        editSettings(*camera_, [&](TrackingSettings& s) { s.deadZoneEnabled = on; });
    });
    holdBox->addRow(holdBox_);
    // Full sizes on show; the settings keep half sizes. Reading doubles without a clamp, so a half
    // size stored remotely above 0.3 reads above 60 %.
    holdBoxRows_.push_back(holdBox->addRow(dials_.add(
        QStringLiteral("Width"), {0, 0.6}, QString(), true,
        QStringLiteral(
            "Size of the box around the aim point, as a share of the frame. With Edit Overlays on you "
            "can also drag its edges in the picture."),
        [](const TrackingSettings& s) { return 2 * s.pan.deadZone; },
        [](TrackingSettings& s, double v) { s.pan.deadZone = v * 0.5; })));
    holdBoxRows_.push_back(holdBox->addRow(dials_.add(
        QStringLiteral("Height"), {0, 0.6}, QString(), true, QString(),
        [](const TrackingSettings& s) { return 2 * s.tilt.deadZone; },
        [](TrackingSettings& s, double v) { s.tilt.deadZone = v * 0.5; })));
    smart_ = formSwitch(QStringLiteral("Smart: re-centre when the subject leaves the box"));
    connect(smart_, &Switch::flipRequested, this,
            [this](bool on) { editSettings(*camera_, [&](TrackingSettings& s) { s.smartDeadZone = on; }); });
    holdBoxRows_.push_back(holdBox->addRow(smart_));
    smartRows_.push_back(holdBox->addRow(dials_.add(
        QStringLiteral("Wait before growing back"), {0, 10}, QStringLiteral("s"), false,
        QStringLiteral("How long the subject must stay put before the box starts to return."),
        [](const TrackingSettings& s) { return s.deadZoneSettleTime; },
        [](TrackingSettings& s, double v) { s.deadZoneSettleTime = v; })));
    smartRows_.push_back(holdBox->addRow(dials_.add(
        QStringLiteral("Time to grow back"), {0.5, 20}, QStringLiteral("s"), false, QString(),
        [](const TrackingSettings& s) { return s.deadZoneGrowTime; },
        [](TrackingSettings& s, double v) { s.deadZoneGrowTime = v; })));
    layout->addWidget(holdBox);

    connect(camera_.get(), &CameraModel::configChanged, this, &FramingTab::refresh);
    refresh();
}

void FramingTab::refresh() {
    const TrackingSettings& settings = camera_->config().settings;
    dials_.refresh();
    centre_->setEnabled(settings.framingX != 0.5);
    holdBox_->setChecked(settings.deadZoneEnabled);
    smart_->setChecked(settings.smartDeadZone);
    for (QWidget* row : holdBoxRows_)
        row->setVisible(settings.deadZoneEnabled);
    for (QWidget* row : smartRows_)
        row->setVisible(settings.deadZoneEnabled && settings.smartDeadZone);
}

} // namespace velmora
