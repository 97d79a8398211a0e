/*
 * Builds the section for driving the simulated camera by hand and keeps it in step with the model.
 * Arrows, shot buttons and scene buttons call the camera model, while the speed dial writes to the
 * shared preferences. Handlers do not touch the widgets themselves: the change signals of the
 * model and the preferences lead to refresh(), which reads the whole state again.
 */
#include "inspector/ManualControlPad.h"

#include "inspector/ZoomRow.h"
#include "model/CameraModel.h"
#include "viewstate/Preferences.h"
#include "widgets/DialRow.h"
#include "widgets/HoldButton.h"
#include "widgets/Symbols.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

ManualControlPad::ManualControlPad(std::shared_ptr<CameraModel> camera, QWidget* parent)
    : FormSection(FormSection::Look::inspector, QStringLiteral("Manual control"), parent),
      camera_(std::move(camera)) {
    auto* top = new QHBoxLayout;
    top->setSpacing(18);
    pad_ = new QWidget;
    pad_->setObjectName(QStringLiteral("pad"));
    auto* grid = new QGridLayout(pad_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    for (std::size_t i = 0; i < arrows.size(); ++i) {
        const Arrow& arrow = arrows[i];
        // The handlers hold their own reference to the model, so they do not depend on this
        // widget's members.
        const std::shared_ptr<CameraModel> model = camera_;
        // The speed is read once, at the press: changing it while an arrow is held leaves that move alone.
        auto onPress = [model, pan = arrow.panFactor, tilt = arrow.tiltFactor] {
            // The factors give the direction and the preference the size: Pan Left (-1, 0) at 10
            // °/s drives the camera with (-10, 0).
            const double speed = Preferences::shared().manualSpeed();
            model->manualDrive(pan * speed, tilt * speed);
        };
        auto onRelease = [model] { model->manualDrive(0, 0); };
        buttons_[i] = new HoldButton(QString::fromUtf8(arrow.title), QString::fromUtf8(arrow.systemImage),
                                     std::move(onPress), std::move(onRelease));
        // Rows and columns come from the table and form a cross: tilt in column 1, pan in row 1,
        // with the centre and corners empty.
        grid->addWidget(buttons_[i], arrow.row, arrow.column, Qt::AlignCenter);
    }
    // The pad takes ownership of the effect. It must be installed before the first refresh(),
    // which casts it and sets its opacity.
    pad_->setGraphicsEffect(new QGraphicsOpacityEffect(pad_));
    top->addWidget(pad_, 0, Qt::AlignVCenter);

    auto* speedColumn = new QVBoxLayout;
    speed_ = new DialRow(QStringLiteral("Move speed"), {0.5, 30}, QStringLiteral("°/s"), false);
    speed_->setObjectName(QStringLiteral("manualSpeed"));
    connect(speed_, &DialRow::valueEdited, this,
            [](double value) { Preferences::shared().setManualSpeed(value); });
    speedColumn->addWidget(speed_);
    top->addLayout(speedColumn, 1);
    addRow(top);

    zoom_ = new ZoomRow(camera_);
    zoom_->setObjectName(QStringLiteral("zoomRow"));
    addRow(zoom_);

    auto* shots = new QHBoxLayout;
    medium_ = new QPushButton(QStringLiteral("Medium Shot"));
    medium_->setObjectName(QStringLiteral("mediumShot"));
    wide_ = new QPushButton(QStringLiteral("Wide"));
    wide_->setObjectName(QStringLiteral("wide"));
    // Both shots are absolute zoom values, so a repeated click asks for the same view again. The
    // smaller number is the tighter shot.
    connect(medium_, &QPushButton::clicked, this, [this] { camera_->setZoom(9.5); });
    connect(wide_, &QPushButton::clicked, this, [this] { camera_->setZoom(40); });
    shots->addWidget(medium_);
    shots->addWidget(wide_);
    shots->addStretch(1);
    addRow(shots);

    auto* scene = new QHBoxLayout;
    pause_ = new QPushButton;
    pause_->setObjectName(QStringLiteral("pause"));
    pause_->setToolTip(QStringLiteral("Stops the presenter where they stand, or lets them walk on."));
    // The state is read at the click and inverted; the button's text and icon follow through
    // presenterPausedChanged.
    connect(pause_, &QPushButton::clicked, this,
            [this] { camera_->setPresenterPaused(!camera_->presenterPaused()); });
    reset_ =
        new QPushButton(symbolIcon(QStringLiteral("arrow.counterclockwise")), QStringLiteral("Reset Scene"));
    reset_->setObjectName(QStringLiteral("reset"));
    reset_->setToolTip(
        QStringLiteral("Puts the presenter back in the centre and the camera back at its start position."));
    connect(reset_, &QPushButton::clicked, this, [this] {
        camera_->resetScene();
        camera_->resetTracking();
    });
    scene->addWidget(pause_);
    scene->addWidget(reset_);
    scene->addStretch(1);
    addRow(scene);

    connect(camera_.get(), &CameraModel::isTrackingChanged, this, &ManualControlPad::refresh);
    connect(camera_.get(), &CameraModel::presenterPausedChanged, this, &ManualControlPad::refresh);
    connect(&Preferences::shared(), &Preferences::manualSpeedChanged, this, &ManualControlPad::refresh);
    // Needed once by hand: the footer and the pause button have no text until refresh() has run.
    refresh();
}

// Safe to call for any of the connected signals, since it derives everything from the current
// state and not from what changed. Only the arrows are disabled and dimmed while tracking; the
// speed, zoom, shot and scene rows stay usable.
void ManualControlPad::refresh() {
    const bool tracking = camera_->isTracking();
    setFooter(tracking ? QStringLiteral(
                             "Turn tracking off to pan and tilt by hand. Zoom can be changed while tracking.")
                       : QStringLiteral("Hold an arrow to move the simulated camera."));
    // Disabling also ends an arrow held when tracking came on.
    pad_->setEnabled(!tracking);
    // The cast is unchecked and relies on the constructor having given the pad an opacity effect
    // and on nothing replacing it.
    static_cast<QGraphicsOpacityEffect*>(pad_->graphicsEffect())->setOpacity(tracking ? 0.4 : 1.0);

    speed_->setValue(Preferences::shared().manualSpeed());
    const bool paused = camera_->presenterPaused();
    pause_->setText(paused ? QStringLiteral("Resume Presenter") : QStringLiteral("Pause Presenter"));
    pause_->setIcon(symbolIcon(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
}

} // namespace velmora
