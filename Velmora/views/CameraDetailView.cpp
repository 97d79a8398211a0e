/*
 * Builds one camera's detail out of nested Qt layouts and keeps it in step with the camera model
 * and the shared preferences. Control runs in a loop: a drag of the handle only stores a list
 * height in the preferences, and their change signal leads to the layout being rearranged. Resize
 * events caught by the event filter, and a signal from the preset list, feed the measured sizes
 * from which the next drag works out where to snap. Errors reach the banner through the camera
 * model's signals. The constructor applies each of these states once at its end, when every widget
 * exists.
 */
#include "views/CameraDetailView.h"

#include "inspector/ControlsView.h"
#include "model/AppModel.h"
#include "model/CameraModel.h"
#include "views/FramingBar.h"
#include "views/PositionPresets.h"
#include "views/PreviewView.h"
#include "views/StatusBar.h"
#include "views/WindowBackdrop.h"
#include "viewstate/DetailState.h"
#include "viewstate/Preferences.h"
#include "widgets/ResizeHandle.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double cornerRadius = 12;

// A rounded rectangle filled with a colour, behind a layout of views.
class RoundedBackground : public QWidget {
public:
    RoundedBackground(std::function<QColor(const QPalette&)> colour, QWidget* parent)
        : QWidget(parent), colour_(std::move(colour)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        // The colour is asked for at each paint with the palette of that moment, so a fill made
        // from a palette colour follows a change of palette.
        painter.fillPath(shape, colour_(palette()));
    }

private:
    std::function<QColor(const QPalette&)> colour_;
};

// A floor under a column's width that still lets its content ask for more: an explicit minimum
// width would squeeze the bars and rows below the width their labels need.
QSpacerItem* atLeastWide(int width) {
    // With the Minimum policy the given width is a least width that may grow. A vertical layout is
    // as wide as its widest item needs, so this empty item sets the floor and wider content raises
    // it. The layout it is added to owns it.
    return new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
}

QFrame* horizontalDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.12);
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    return line;
}

} // namespace

// The camera pointer is moved into the member, so the body must use camera_ and not the emptied
// parameter. The view state is a child of this view, and the picture, both bars and the inspector
// get the same one.
CameraDetailView::CameraDetailView(AppModel& model, std::shared_ptr<CameraModel> camera, QWidget* parent)
    : QWidget(parent), camera_(std::move(camera)), state_(new DetailState(this)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    // Neither column can be dragged shut, so the inspector disappears only through its preference.
    splitter_->setChildrenCollapsible(false);
    outer->addWidget(splitter_);

    // The main column: banner, picture, handle and panel, 8 points in from the sides.
    column_ = new WindowBackdrop(true);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(8, 0, 8, 0);
    // 404 here and the two side margins of 8 make a column at least 420 wide.
    columnLayout->addItem(atLeastWide(420 - 2 * 8));
    content_ = new QWidget(column_);
    content_->installEventFilter(this);
    columnLayout->addWidget(content_);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The padding above the banner belongs to this outer widget, so hiding it gives back the gap
    // as well as the banner.
    bannerArea_ = new QWidget(content_);
    auto* bannerPadding = new QVBoxLayout(bannerArea_);
    bannerPadding->setContentsMargins(0, 8, 0, 0);
    banner_ = new RoundedBackground(
        [](const QPalette&) {
            QColor red(Qt::red);
            red.setAlphaF(0.18);
            return red;
        },
        bannerArea_);
    banner_->setFont(calloutFont());
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(10, 10, 10, 10);
    auto* icon = new QLabel(banner_);
    icon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(16, 16));
    icon->setAlignment(Qt::AlignTop);
    bannerRow->addWidget(icon, 0, Qt::AlignVCenter);
    errorText_ = new QLabel(banner_);
    // Plain text shows an error message literally, even when it contains something that looks like
    // markup.
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorText_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bannerRow->addWidget(errorText_, 1);
    tryAgain_ = new QPushButton(QStringLiteral("Try Again"), banner_);
    bannerRow->addWidget(tryAgain_, 0, Qt::AlignVCenter);
    bannerPadding->addWidget(banner_);
    stack->addWidget(bannerArea_);
    connect(tryAgain_, &QPushButton::clicked, this, [this] { camera_->connect(); });

    // The height measured for snapping is that of this whole area, top padding included, which is
    // why fittingListHeight adds the same padding to the 16:9 height.
    pictureArea_ = new QWidget(content_);
    auto* picturePadding = new QVBoxLayout(pictureArea_);
    picturePadding->setContentsMargins(0, int(pictureTopPadding), 0, 0);
    preview_ = new PreviewView(camera_, state_, pictureArea_);
    preview_->setGrabDistance(12);
    preview_->setSnapDistance(8);
    preview_->setAimSnapLines({1.0 / 3.0, 0.5, 2.0 / 3.0});
    preview_->setMinimumHeight(140);
    picturePadding->addWidget(preview_);
    pictureArea_->installEventFilter(this);
    stack->addWidget(pictureArea_);

    // The three callbacks give the list's present height, store -1 to return to fitting, and store
    // a dragged height. None of them touches the layout; that is left to applyListHeight.
    handle_ = new ResizeHandle(
        ResizeHandle::Edge::horizontal, ResizeHandle::Side::leading, [this] { return currentListHeight(); },
        [] { Preferences::shared().setPresetListHeight(-1); },
        [this](double value, bool ended, Qt::KeyboardModifiers modifiers) {
            setListHeight(value, ended, PreviewView::snappingOff(modifiers));
        },
        content_);
    handle_->setToolTip(QStringLiteral(
        "Drag to resize the panel under the picture. Double-click to fit it to the picture again."));
    stack->addWidget(handle_);

    auto* panel = new RoundedBackground(
        [](const QPalette& palette) {
            QColor primary = palette.color(QPalette::WindowText);
            primary.setAlphaF(0.06);
            return primary;
        },
        content_);
    auto* panelStack = new QVBoxLayout(panel);
    panelStack->setContentsMargins(0, 0, 0, 0);
    panelStack->setSpacing(0);
    statusBar_ = new StatusBar(camera_, state_, panel);
    panelStack->addWidget(statusBar_);
    panelStack->addWidget(horizontalDivider(panel));
    framingBar_ = new FramingBar(camera_, state_, panel);
    panelStack->addWidget(framingBar_);
    panelStack->addWidget(horizontalDivider(panel));
    presets_ = new PositionPresets(camera_, panel);
    panelStack->addWidget(presets_);
    stack->addWidget(panel);
    stack->addSpacing(8);
    stack_ = stack;
    panel_ = panel;
    connect(presets_, &PositionPresets::measuredHeightChanged, this,
            [this](double height) { measuredListHeight_ = height; });

    splitter_->addWidget(column_);

    // The inspector column beside it.
    inspectorColumn_ = new WindowBackdrop(false);
    inspectorColumn_->setMaximumWidth(520);
    auto* inspectorLayout = new QVBoxLayout(inspectorColumn_);
    inspectorLayout->setContentsMargins(0, 8, 0, 0);
    inspectorLayout->addItem(atLeastWide(300));
    inspector_ = new ControlsView(model, camera_, state_, inspectorColumn_);

    // The names by which the parts are found from outside, as the tests do.
    splitter_->setObjectName(QStringLiteral("inspectorSplitter"));
    column_->setObjectName(QStringLiteral("pictureColumn"));
    banner_->setObjectName(QStringLiteral("errorBanner"));
    errorText_->setObjectName(QStringLiteral("errorText"));
    tryAgain_->setObjectName(QStringLiteral("tryAgain"));
    pictureArea_->setObjectName(QStringLiteral("pictureArea"));
    preview_->setObjectName(QStringLiteral("preview"));
    handle_->setObjectName(QStringLiteral("listHeightHandle"));
    statusBar_->setObjectName(QStringLiteral("statusBar"));
    framingBar_->setObjectName(QStringLiteral("framingBar"));
    presets_->setObjectName(QStringLiteral("positionPresets"));
    inspectorColumn_->setObjectName(QStringLiteral("inspectorColumn"));
    inspector_->setObjectName(QStringLiteral("inspector"));
    inspectorLayout->addWidget(inspector_);
    splitter_->addWidget(inspectorColumn_);
    // When the window widens, the extra width goes to the picture column and the inspector keeps
    // its own.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({600, 370});
    // This signal comes from moving the handle, not from setSizes, so applying the kept width does
    // not write it back.
    connect(splitter_, &QSplitter::splitterMoved, this,
            [this] { Preferences::shared().setInspectorWidth(inspectorColumn_->width()); });

    Preferences& prefs = Preferences::shared();
    connect(&prefs, &Preferences::presetListHeightChanged, this, &CameraDetailView::applyListHeight);
    connect(&prefs, &Preferences::showInspectorChanged, this, &CameraDetailView::applyShowInspector);
    CameraModel* cameraModel = camera_.get();
    connect(cameraModel, &CameraModel::errorChanged, this, &CameraDetailView::refreshBanner);
    connect(cameraModel, &CameraModel::gaveUpChanged, this, &CameraDetailView::refreshBanner);

    // The signals report later changes only, so the present state is applied here. It must come
    // last, because these methods use the stack, panel, banner and inspector pointers set above.
    applyListHeight();
    applyShowInspector();
    refreshBanner();
}

CameraDetailView::~CameraDetailView() = default;

// Picture and list share one height, so what the picture does not need is left for the list. For a
// column 800 wide, a picture area of 500 and a list of 100, the need is 450 + 8 = 458, and the
// list fits at 600 - 458 = 142.
std::optional<double> CameraDetailView::fittingListHeight(double columnWidth, double pictureHeight,
                                                          double listHeight) {
    const double needed = columnWidth * 9.0 / 16.0 + pictureTopPadding;
    const double fit = pictureHeight + listHeight - needed;
    if (fit > 0)
        return fit;
    return std::nullopt;
}

double CameraDetailView::draggedListHeight(double proposed, bool ended, bool snappingOff,
                                           std::optional<double> fitting) {
    // With a fitting height of 142, a drag to 150 gives 142 while moving and -1 on release, so the
    // list goes on fitting when the window changes size. A drag to 154 is exactly 12 away and
    // stays 154. This test precedes the closing one, so near a very small fitting height a release
    // means fit, not closed.
    if (fitting && std::abs(proposed - *fitting) < snapDistance && !snappingOff)
        return ended ? -1 : *fitting;
    const double height = std::clamp(proposed, 0.0, maximumListHeight);
    if (ended && height < snapDistance)
        return 0;
    return height;
}

double CameraDetailView::currentListHeight() const {
    const double stored = Preferences::shared().presetListHeight();
    // Zero is a real stored height, the closed list; only a negative value means fitting.
    return stored >= 0 ? stored : measuredListHeight_;
}

std::optional<double> CameraDetailView::fittingListHeight() const {
    // Until the first measurements arrive all three are 0, which gives 0 - 8, so there is no
    // fitting height and nothing to snap to.
    return fittingListHeight(measuredColumnWidth_, measuredPictureHeight_, measuredListHeight_);
}

void CameraDetailView::setListHeight(double proposed, bool ended, bool snappingOff) {
    Preferences::shared().setPresetListHeight(
        draggedListHeight(proposed, ended, snappingOff, fittingListHeight()));
}

// The inspector as wide as it was left, for every camera, given once the splitter has a width (it
// takes sizes as shares of it).
void CameraDetailView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyKeptWidth();
}

void CameraDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyKeptWidth();
}

void CameraDetailView::applyKeptWidth() {
    // A resize can come before the view is shown, and a show before the splitter has a width, so
    // both events try and the first that finds both conditions met does the work. The flag then
    // stops later resizes from undoing a width the operator has dragged.
    if (keptWidthApplied_ || !isVisible() || splitter_->width() <= 0)
        return;
    keptWidthApplied_ = true;
    const int kept = Preferences::shared().inspectorWidth();
    // With a splitter 1000 wide, a handle of 5 and a kept width of 370, the picture column gets
    // 625. At least 1 is passed for it when the kept width leaves no room. Without a kept width
    // the starting sizes stand.
    if (kept > 0)
        splitter_->setSizes({std::max(1, splitter_->width() - kept - splitter_->handleWidth()), kept});
}

bool CameraDetailView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == pictureArea_)
            measuredPictureHeight_ = pictureArea_->height();
        else if (watched == content_)
            measuredColumnWidth_ = content_->width();
    }
    // The event is only observed; the base class's answer lets it go on to the widget.
    return QWidget::eventFilter(watched, event);
}

void CameraDetailView::refreshBanner() {
    const auto& error = camera_->error();
    errorText_->setText(error ? QString::fromStdString(*error) : QString());
    // The button sits inside the banner, so giving up without an error shows neither.
    tryAgain_->setVisible(camera_->gaveUp());
    bannerArea_->setVisible(error.has_value());
}

void CameraDetailView::applyListHeight() {
    // Fitting, the picture keeps its 16:9 height and the list takes what is left; with a fixed
    // list height the picture takes it.
    const bool fit = Preferences::shared().presetListHeight() < 0;
    preview_->setHugsPicture(fit);
    // Just one of the two has a stretch factor at a time, and it takes the spare height. Both are
    // set on every call so that a change of mode clears the former one.
    stack_->setStretchFactor(pictureArea_, fit ? 0 : 1);
    stack_->setStretchFactor(panel_, fit ? 1 : 0);
}

void CameraDetailView::applyShowInspector() {
    inspectorColumn_->setVisible(Preferences::shared().showInspector());
}

} // namespace velmora
