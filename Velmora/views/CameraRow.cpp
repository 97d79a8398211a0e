/*
 * Shows one camera as a row of the list and keeps it in step with the camera's model. Every model
 * signal connected here leads to the same refresh, which reads the model afresh and sets texts,
 * colours and switch together, so a repeated signal does no harm. The dot stores nothing: it asks
 * its row for state and colours whenever it paints. Input runs the other way, from the switch
 * through a coroutine into the model.
 */
#include "views/CameraRow.h"

#include "model/CameraModel.h"
#include "views/MainTask.h"
#include "views/StatusBar.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Switch.h"
#include "widgets/TextStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The camera is taken by value, so the coroutine's own frame holds a share of it. The call can
// finish even if the list is rebuilt and the row deleted while it is suspended.
asio::awaitable<void> setTracking(std::shared_ptr<CameraModel> camera, bool on) {
    co_await camera->setTracking(on);
}

// A fault that lasts while the camera is connected, shown in red like a lost connection.
bool detectorFailed(const CameraModel& camera) {
    // The connection counts first, so a problem still noted in the snapshot of a camera that is no
    // longer connected is not shown as a detector fault.
    return camera.connection() == ConnectionStatus::connected && camera.snapshot().detectorProblem;
}

class StatusDot : public QWidget {
public:
    // The bare pointer to the row holds because the row is also the dot's parent and deletes it.
    StatusDot(CameraRow* row, QWidget* parent) : QWidget(parent), row_(row) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 0, 8, 8);
        switch (row_->dot()) {
        case CameraRow::Dot::disconnected:
        case CameraRow::Dot::problem:
            // Pure red reads at under 3:1 on the selection's deep blue: a lighter red there.
            painter.setPen(Qt::NoPen);
            painter.setBrush(row_->isSelected() ? selectedRowAlertTextColor() : QColor(Qt::red));
            painter.drawEllipse(circle);
            break;
        case CameraRow::Dot::ring: {
            // 1.5 points wide, inside the circle's bounds.
            QPen pen(row_->isSelected() ? selectedRowSecondaryTextColor() : secondaryTextColor(palette()),
                     1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // A pen is drawn centred on its path, half of 1.5 to each side. Moving the path in by
            // 0.75 makes it 6.5 across, and its outer edge meets the 8 by 8 bounds without being
            // clipped.
            painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
            break;
        }
        case CameraRow::Dot::tracking:
            painter.setPen(Qt::NoPen);
            painter.setBrush(row_->textColor());
            painter.drawEllipse(circle);
            break;
        }
    }

private:
    CameraRow* row_;
};

} // namespace

CameraRow::CameraRow(std::shared_ptr<CameraModel> camera, QWidget* parent)
    : QWidget(parent), camera_(std::move(camera)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(10);

    dot_ = new StatusDot(this, this);
    dot_->setObjectName(QStringLiteral("dot"));
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    name_ = new ElidedLabel(QString(), this);
    name_->setObjectName(QStringLiteral("name"));
    lines->addWidget(name_);
    status_ = new ElidedLabel(QString(), this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setFont(captionFont());
    // The narrow sidebar may shorten a state, but never into another state's words.
    status_->setStateTexts(StatusBar::stateTexts(), false);
    lines->addWidget(status_);
    row->addLayout(lines, 1);

    tracking_ = new Switch(QStringLiteral("Tracking"), this);
    tracking_->setObjectName(QStringLiteral("tracking"));
    tracking_->setLabelVisible(false);
    tracking_->setControlSize(DarkBlueSwitchStyle::ControlSize::small);
    tracking_->setFollowsModel(true);
    row->addWidget(tracking_, 0, Qt::AlignVCenter);

    connect(tracking_, &Switch::flipRequested, this,
            [this](bool wanted) { startMainTask(setTracking(camera_, wanted)); });

    // A bare pointer is enough here: camera_ keeps the model alive as long as the row, and the
    // connections end with the row as their receiver.
    CameraModel* model = camera_.get();
    // While connected, the status text changes with every change of whether pictures are awaited
    // and whether the detector works, which the dot and the status colour also follow.
    for (auto signal :
         {&CameraModel::connectionChanged, &CameraModel::isTrackingChanged, &CameraModel::configChanged,
          &CameraModel::statusTextChanged, &CameraModel::gaveUpChanged})
        connect(model, signal, this, &CameraRow::refresh);
    // Fills the labels, which were made empty, before the list asks the new row for its size hint.
    refresh();
}

CameraRow::Dot CameraRow::dot() const {
    switch (camera_->connection()) {
    case ConnectionStatus::disconnected:
        return Dot::disconnected;
    case ConnectionStatus::connecting:
        return Dot::ring;
    case ConnectionStatus::connected:
        break;
    }
    // Comes before the test for pictures: a failed detector with no picture yet gives the red dot,
    // not the ring.
    if (detectorFailed(*camera_))
        return Dot::problem;
    // Not working until pictures come, tracking or not.
    if (camera_->snapshot().waitingForPictures)
        return Dot::ring;
    return camera_->isTracking() ? Dot::tracking : Dot::ring;
}

// The list calls this on all its rows at each change of selection; the early return leaves only
// the rows whose state differs to be refreshed.
void CameraRow::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    refresh();
}

QColor CameraRow::textColor() const {
    return selected_ ? selectedRowTextColor() : palette().color(QPalette::Active, QPalette::WindowText);
}

// Not a copy of the dot's rule: a camera that is disconnected but has not given up has a red dot
// beside a status in the secondary colour.
QColor CameraRow::statusColor() const {
    if (camera_->gaveUp() || detectorFailed(*camera_))
        return selected_ ? selectedRowAlertTextColor() : alertTextColor();
    return selected_ ? selectedRowSecondaryTextColor() : secondaryTextColor(palette());
}

void CameraRow::refresh() {
    name_->setFullText(QString::fromStdString(camera_->config().name));
    status_->setFullText(QString::fromStdString(camera_->statusText()));
    name_->setTextColor(textColor());
    status_->setTextColor(statusColor());
    // Only a connected camera can be switched, but the switch goes on showing the model's tracking
    // state while disabled.
    tracking_->setEnabled(camera_->connection() == ConnectionStatus::connected);
    tracking_->setChecked(camera_->isTracking());
    // The dot has no signal of its own. This only schedules a paint, which then reads the row's
    // new state.
    dot_->update();
}

} // namespace velmora
