/*
 * Builds two pickers over one camera model and keeps them in step with it. A choice goes to the
 * model, whose shotChanged and configChanged signals lead to refresh, which reads the values back
 * into both pickers, so the bar keeps no copy of the framing. Separately, each resize leads to
 * arrange, which compares the width with oneRowWidth and rebuilds the layout when the row stops
 * fitting or fits again. The size hints depend on the arrangement last chosen, so arrange tells
 * the parent layout when it changes.
 */
#include "views/FramingBar.h"

#include "model/CameraModel.h"
#include "viewstate/DetailState.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/TextStyle.h"

#include <QBoxLayout>
#include <QLabel>

#include <cmath>

namespace velmora {

namespace {

constexpr int sideMargin = 14;
constexpr int verticalMargin = 8;
constexpr int rowSpacing = 10;
constexpr int minimumGap = 12;
constexpr int barStackSpacing = 6;

// Makes the box the picker's parent, so the picker is shown in it and deleted with it. The fixed
// size policy keeps the box at its size hint, the figure that oneRowWidth adds up.
QWidget* group(const QString& title, SegmentedPicker* picker, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new QLabel(title, box);
    QFont semibold = label->font();
    semibold.setWeight(QFont::DemiBold);
    label->setFont(semibold);
    row->addWidget(label);
    picker->setParent(box);
    picker->setSmall(true);
    row->addWidget(picker);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

} // namespace

// Allows just under 0.005 either side of a position, since a stored fraction need not equal 1.0 /
// 3.0 to the last bit. 0.333 is about 0.0003 away and gives left; 0.34 is about 0.0067 away and
// gives manual. The enum's order must match the picker's segments, because refresh uses the value
// as an index.
FramingBar::FramePosition FramingBar::framePosition(double x) {
    if (std::abs(1.0 / 3.0 - x) < 0.005)
        return FramePosition::left;
    if (std::abs(0.5 - x) < 0.005)
        return FramePosition::centre;
    if (std::abs(2.0 / 3.0 - x) < 0.005)
        return FramePosition::right;
    return FramePosition::manual;
}

FramingBar::FramingBar(std::shared_ptr<CameraModel> camera, DetailState* state, QWidget* parent)
    : QWidget(parent), camera_(std::move(camera)), state_(state) {
    setFont(calloutFont());
    shot_ = new SegmentedPicker(QStringLiteral("Shot"),
                                {QStringLiteral("Close"), QStringLiteral("Medium"), QStringLiteral("Cowboy"),
                                 QStringLiteral("Full"), QStringLiteral("Manual")});
    shot_->setObjectName(QStringLiteral("shot"));
    shot_->setToolTip(QStringLiteral("Zooms once so the followed person fills the picture this much, with a "
                                     "little room above their head, then "
                                     "leaves the zoom alone. Close: to the chest. Medium: to the hips. "
                                     "Cowboy: to mid-thigh. Full: to the feet. "
                                     "Manual: the zoom stays where you put it. Unavailable while Freeze zoom "
                                     "is on (Motion → Zoom); works with "
                                     "Tracking on."));
    position_ =
        new SegmentedPicker(QStringLiteral("Position"), {QStringLiteral("Left"), QStringLiteral("Centre"),
                                                         QStringLiteral("Right"), QStringLiteral("Manual")});
    position_->setObjectName(QStringLiteral("position"));
    position_->setToolTip(
        QStringLiteral("Left and Right put the person on that thirds line, leaving room on the "
                       "other side. Centre puts them in the middle. Manual: turn on Edit Overlays "
                       "and drag the aim point anywhere."));
    shotGroup_ = group(QStringLiteral("Shot"), shot_, this);
    positionGroup_ = group(QStringLiteral("Position"), position_, this);

    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(sideMargin, verticalMargin, sideMargin, verticalMargin);
    // The layout is still empty, so this first call fills it even when stacked_ already has the
    // right value.
    arrange(width());

    // The segments before Manual must stand in the order of allShotSizes, and refresh relies on
    // ShotSize values equal to those indexes. An index outside the list clears the shot.
    connect(shot_, &SegmentedPicker::segmentChosen, this, [this](int index) {
        if (index >= 0 && index < int(allShotSizes.size()))
            camera_->applyShot(allShotSizes[std::size_t(index)]);
        else
            camera_->setShot(std::nullopt);
    });
    connect(position_, &SegmentedPicker::segmentChosen, this, [this](int index) {
        static constexpr double positions[] = {1.0 / 3.0, 0.5, 2.0 / 3.0};
        if (index >= 0 && index < 3) {
            // Changes a copy and hands back the whole record, so the other settings go along
            // unchanged.
            CameraConfig config = camera_->config();
            config.settings.framingX = positions[index];
            camera_->setConfig(std::move(config));
        } else if (state_) {
            // Manual leaves framingX as it is and turns on overlay editing, where the aim point
            // can be dragged. state_ is a QPointer, so it reads as null once the state object is
            // gone.
            state_->setEditOverlays(true);
        }
    });

    CameraModel* model = camera_.get();
    connect(model, &CameraModel::shotChanged, this, &FramingBar::refresh);
    connect(model, &CameraModel::configChanged, this, &FramingBar::refresh);
    refresh();
}

void FramingBar::refresh() {
    // With no shot the index is one past the last shot size, where Manual stands.
    const std::optional<ShotSize> shot = camera_->shot();
    shot_->setCurrentIndex(shot ? int(*shot) : int(allShotSizes.size()));
    shot_->setEnabled(camera_->config().settings.zoomEnabled);
    position_->setCurrentIndex(int(framePosition(camera_->config().settings.framingX)));
}

int FramingBar::oneRowWidth() const {
    // Margins, gap and spacings come to 28 + 12 + 20 = 60. Groups 300 and 250 wide therefore need
    // 610: at 609 the bar stacks, at 610 it stays in one row.
    return 2 * sideMargin + shotGroup_->sizeHint().width() + minimumGap + positionGroup_->sizeHint().width() +
           2 * rowSpacing;
}

void FramingBar::arrange(int width) {
    // A width of 0 counts as one row here, unlike in heightFor.
    const bool stack = width > 0 && width < oneRowWidth();
    if (stack == stacked_ && layout_->count() > 0)
        return;
    stacked_ = stack;
    // takeAt hands over the layout item, which must be deleted here. The two groups survive this,
    // as they are children of the bar, and are added again below.
    while (layout_->count() > 0)
        delete layout_->takeAt(0);
    if (stack) {
        layout_->setDirection(QBoxLayout::TopToBottom);
        layout_->setSpacing(barStackSpacing);
        layout_->addWidget(shotGroup_, 0, Qt::AlignLeft);
        layout_->addWidget(positionGroup_, 0, Qt::AlignLeft);
    } else {
        layout_->setDirection(QBoxLayout::LeftToRight);
        layout_->setSpacing(rowSpacing);
        layout_->addWidget(shotGroup_, 0, Qt::AlignVCenter);
        layout_->addSpacing(minimumGap);
        layout_->addStretch(1);
        layout_->addWidget(positionGroup_, 0, Qt::AlignVCenter);
    }
    updateGeometry();
}

void FramingBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width());
}

// Decides from the given width, not from stacked_, with the same limit as arrange. A width of 0
// gives the stacked height, which is how the size hints ask for it.
int FramingBar::heightFor(int width) const {
    const int rowHeight = std::max(shotGroup_->sizeHint().height(), positionGroup_->sizeHint().height());
    if (width < oneRowWidth())
        return 2 * verticalMargin + shotGroup_->sizeHint().height() + barStackSpacing +
               positionGroup_->sizeHint().height();
    return 2 * verticalMargin + rowHeight;
}

// The heights follow the arrangement in force, which the width given at the last resize decided;
// the layout asks again after a change of arrangement.
QSize FramingBar::sizeHint() const {
    // The preferred width stays that of one row even while stacked, so a parent with room to spare
    // can widen the bar back to one row.
    return QSize(oneRowWidth(), heightFor(stacked_ ? 0 : oneRowWidth()));
}

QSize FramingBar::minimumSizeHint() const {
    // The wider group sets the minimum, so the bar may shrink below its one-row width and then
    // stack.
    const int width =
        2 * sideMargin + std::max(shotGroup_->sizeHint().width(), positionGroup_->sizeHint().width());
    return QSize(width, heightFor(stacked_ ? 0 : oneRowWidth()));
}

} // namespace velmora
