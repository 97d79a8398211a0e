/*
 * Shows a camera's angle of view as a slider and a typed field, and turns a change of either into
 * a setZoom() call in degrees. Neither handler updates the other control; refresh() sets both from
 * angle() on each snapshotChanged. The slider's handler and refresh() convert in opposite
 * directions and must stay each other's inverse.
 */
#include "inspector/ZoomRow.h"

#include "model/CameraModel.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"
#include "widgets/ValueField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QLabel* secondary(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    label->setPalette(palette);
    return label;
}

QLabel* symbol(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolIcon(name).pixmap(14, 14));
    return label;
}

} // namespace

ZoomRow::ZoomRow(std::shared_ptr<CameraModel> camera, QWidget* parent)
    : QWidget(parent), camera_(std::move(camera)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Zoom"), this));
    top->addStretch(1);
    top->addWidget(secondary(QStringLiteral("View"), this));
    field_ = new ValueField(QStringLiteral("Angle of view"), 1, this);
    field_->setObjectName(QStringLiteral("angleOfView"));
    top->addWidget(field_);
    top->addWidget(secondary(QStringLiteral("°"), this));
    column->addLayout(top);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(symbol(QStringLiteral("minus.magnifyingglass"), this));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("zoom"));
    // Runs from -7000 (70 degrees) at the left to -300 (3 degrees) at the right. Setting it moves
    // the slider's initial 0 to -300 and emits valueChanged, so this must come before the
    // connection below, or building the row would send a zoom command.
    slider_->setRange(-70 * sliderScale, -3 * sliderScale);
    slider_->setAccessibleName(QStringLiteral("Zoom"));
    bottom->addWidget(slider_, 1);
    bottom->addWidget(symbol(QStringLiteral("plus.magnifyingglass"), this));
    column->addLayout(bottom);

    // Position -2550 sends 25.5 degrees.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int position) { camera_->setZoom(-double(position) / sliderScale); });
    // Keeps typed angles within the slider's limits: 90 sends 70 and 1 sends 3.
    connect(field_, &ValueField::valueCommitted, this,
            [this](double typed) { camera_->setZoom(std::clamp(typed, 3.0, 70.0)); });
    connect(camera_.get(), &CameraModel::snapshotChanged, this, &ZoomRow::refresh);
    refresh();
}

double ZoomRow::angle() const {
    const std::optional<PTZState>& ptz = camera_->snapshot().ptz;
    return ptz ? ptz->hfov : 9.5;
}

void ZoomRow::refresh() {
    const double shown = angle();
    field_->setValue(shown);
    // Following the camera is no command: the slider's moves are blocked while it is set.
    const QSignalBlocker block(slider_);
    // An angle beyond the limits pins the slider at its end, while the field still gets the
    // unclamped number. 12.346 degrees becomes -1234.6 and rounds to -1235, where a plain cast
    // would give -1234.
    slider_->setValue(int(std::lround(std::clamp(-shown, -70.0, -3.0) * sliderScale)));
}

} // namespace velmora
