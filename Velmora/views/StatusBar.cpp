/*
 * Lays out four switches, a status text and a button in one row and keeps them in step with the
 * camera model, the detail state and the shared preferences. A user's flip goes through the
 * connections made in the constructor to one of those three. Their change signals lead back to
 * refresh(), which reads all the values again and sets every widget, so the widgets are only a
 * display of state kept elsewhere. The constructor ends with a refresh() to give them their first
 * values.
 */
#include "views/StatusBar.h"

#include "model/CameraModel.h"
#include "views/MainTask.h"
#include "viewstate/DetailState.h"
#include "viewstate/Preferences.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Switch.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

namespace velmora {

namespace {

// The camera is taken by value, so the coroutine holds a share of it and keeps it alive while it
// waits, even if the bar is gone by then.
asio::awaitable<void> askTracking(std::shared_ptr<CameraModel> camera, bool on) {
    co_await camera->setTracking(on);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(16);
    // A plain frame line is drawn in the WindowText colour, so that role in the line's own palette
    // is the one to change.
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(parent->palette()));
    line->setPalette(palette);
    return line;
}

} // namespace

// The list is built on the first call and kept, so the returned reference stays valid for the rest
// of the run.
const QStringList& StatusBar::stateTexts() {
    static const QStringList texts{
        QStringLiteral("Connecting…"),
        QStringLiteral("Couldn't connect"),
        QStringLiteral("Disconnected"),
        QStringLiteral("Tracking off"),
        QStringLiteral("Waiting for a subject"),
        QStringLiteral("Tracking"),
        QStringLiteral("Subject out of sight"),
        QStringLiteral("Waiting for pictures"),
        QStringLiteral("Person detector failed"),
    };
    return texts;
}

// The widgets are made before the connections, and refresh() comes last because it touches every
// one of them. A null state is allowed: the overlay switch then shows off and its flips reach
// nothing.
StatusBar::StatusBar(std::shared_ptr<CameraModel> camera, DetailState* state, QWidget* parent)
    : QWidget(parent), camera_(std::move(camera)), state_(state) {
    // Set on the bar, this font is inherited by the children that set none of their own.
    setFont(calloutFont());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);

    auto makeSwitch = [this](const QString& label, const QString& help) {
        auto* toggle = new Switch(label, this);
        toggle->setControlSize(DarkBlueSwitchStyle::ControlSize::small);
        toggle->setToolTip(help);
        return toggle;
    };

    tracking_ = makeSwitch(QStringLiteral("Tracking"), QStringLiteral("Lets the app steer the camera."));
    QFont semibold = calloutFont();
    semibold.setWeight(QFont::DemiBold);
    tracking_->setFont(semibold);
    tracking_->setFollowsModel(true);
    tracking_->setObjectName(QStringLiteral("tracking"));
    row->addWidget(tracking_);
    row->addWidget(divider(this));

    editOverlays_ =
        makeSwitch(QStringLiteral("Edit Overlays"),
                   QStringLiteral("On: drag zones, the aim point and the hold box in the picture. Off: "
                                  "they are locked, and clicking selects a person."));
    editOverlays_->setObjectName(QStringLiteral("editOverlays"));
    row->addWidget(editOverlays_);
    row->addWidget(divider(this));

    peopleBoxes_ = makeSwitch(QStringLiteral("People Boxes"),
                              QStringLiteral("Shows a box round each person the tracker can see."));
    peopleBoxes_->setObjectName(QStringLiteral("peopleBoxes"));
    row->addWidget(peopleBoxes_);
    row->addWidget(divider(this));

    holdBox_ =
        makeSwitch(QStringLiteral("Hold Box"),
                   QStringLiteral("Turns the hold box on or off: the area round the aim point the person can "
                                  "move in without the camera following. While it is on it is drawn faintly "
                                  "in the picture."));
    holdBox_->setObjectName(QStringLiteral("holdBox"));
    row->addWidget(holdBox_);

    row->addSpacing(8);
    status_ = new ElidedLabel(QString(), this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setForegroundRole(QPalette::PlaceholderText);
    // The label's foreground role is PlaceholderText, so that role is recoloured in a copy of its
    // palette and set back. The colour itself is worked out from the bar's palette.
    QPalette statusPalette = status_->palette();
    statusPalette.setColor(QPalette::PlaceholderText, secondaryTextColor(palette()));
    status_->setPalette(statusPalette);
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // However narrow the window, a state is shown whole; only a status with details in it (a zone,
    // a preset, a count) is shortened.
    status_->setStateTexts(stateTexts(), true);
    // The stretch of 1 gives the status all the spare width, which keeps the switches at the left
    // and the settings button at the right edge.
    row->addWidget(status_, 1);

    showSettings_ = new QToolButton(this);
    showSettings_->setObjectName(QStringLiteral("showSettings"));
    showSettings_->setAutoRaise(true);
    showSettings_->setIcon(symbolIcon(QStringLiteral("sidebar.trailing")));
    showSettings_->setAccessibleName(QStringLiteral("Show Settings"));
    showSettings_->setToolTip(QStringLiteral("Show the settings"));
    row->addWidget(showSettings_);

    Preferences& prefs = Preferences::shared();
    // Tracking is asked for, not set: this switch is wired by flipRequested where the others use
    // toggled, and the awaited setTracking() runs as a task of its own. What the switch shows
    // comes from isTracking() in refresh().
    connect(tracking_, &Switch::flipRequested, this,
            [this](bool on) { startMainTask(askTracking(camera_, on)); });
    connect(editOverlays_, &Switch::toggled, this, [this](bool on) {
        if (state_)
            state_->setEditOverlays(on);
    });
    connect(peopleBoxes_, &Switch::toggled, &prefs, &Preferences::setShowPeopleBoxes);
    // The whole record is copied, one field changed and the record handed back, so the other
    // settings keep their values.
    connect(holdBox_, &Switch::toggled, this, [this](bool on) {
        CameraConfig config = camera_->config();
        config.settings.deadZoneEnabled = on;
        camera_->setConfig(std::move(config));
    });
    // The preferences object is never deleted, so the captured reference outlives this
    // constructor. The click changes only the preference; the button disappears when
    // showInspectorChanged brings refresh() round.
    connect(showSettings_, &QToolButton::clicked, &prefs, [&prefs] { prefs.setShowInspector(true); });

    CameraModel* model = camera_.get();
    // The braced list has a single element type, so a signal added here must have the same
    // signature as the others.
    for (auto signal : {&CameraModel::isTrackingChanged, &CameraModel::connectionChanged,
                        &CameraModel::configChanged, &CameraModel::statusTextChanged})
        connect(model, signal, this, &StatusBar::refresh);
    connect(&prefs, &Preferences::showPeopleBoxesChanged, this, &StatusBar::refresh);
    connect(&prefs, &Preferences::showInspectorChanged, this, &StatusBar::refresh);
    if (state_)
        connect(state_, &DetailState::editOverlaysChanged, this, &StatusBar::refresh);
    refresh();
}

void StatusBar::refresh() {
    const Preferences& prefs = Preferences::shared();
    // Showing a value never writes it back.
    const QSignalBlocker blockEdit(editOverlays_);
    const QSignalBlocker blockPeople(peopleBoxes_);
    const QSignalBlocker blockHold(holdBox_);
    // This switch needs no blocker, since nothing here listens to its toggled signal.
    tracking_->setChecked(camera_->isTracking());
    // Without a connection the switch is greyed out but still shows the model's tracking state.
    tracking_->setEnabled(camera_->connection() == ConnectionStatus::connected);
    editOverlays_->setChecked(state_ && state_->editOverlays());
    peopleBoxes_->setChecked(prefs.showPeopleBoxes());
    holdBox_->setChecked(camera_->config().settings.deadZoneEnabled);
    status_->setFullText(QString::fromStdString(camera_->statusText()));
    showSettings_->setVisible(!prefs.showInspector());
}

} // namespace velmora
