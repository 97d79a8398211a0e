/*
 * Shows a camera's latest frame in a centred 16:9 picture with the overlays on top, and turns
 * left-button drags into changes of the camera's settings or a selection. Model signals request a
 * repaint, and each repaint reads the current snapshot and record and draws the frame first, then
 * the overlays. A mouse gesture is translated into picture points and handed to the overlay
 * editor, which works on a copy of the record that is then stored in the model. The editor keeps
 * the state of the gesture, so press, move and release must reach it in that order.
 */
#include "views/PreviewView.h"

#include "model/CameraModel.h"
#include "views/Stroke.h"
#include "viewstate/DetailState.h"
#include "viewstate/Preferences.h"
#include "widgets/TextStyle.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace velmora {

// The camera must exist, as it is used right here. The state is not owned and may be null; each
// use checks for it, and without it there is no editing, zone drawing or hint.
PreviewView::PreviewView(std::shared_ptr<CameraModel> camera, DetailState* state, QWidget* parent)
    : QWidget(parent), camera_(std::move(camera)), state_(state) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(140);

    hintLabel_ = new QLabel(this);
    hintLabel_->setTextFormat(Qt::PlainText);
    hintLabel_->setWordWrap(true);
    hintLabel_->setFont(calloutFont());
    hintLabel_->setContentsMargins(10, 5, 10, 5);
    hintLabel_->setAutoFillBackground(true);
    QPalette hintPalette = hintLabel_->palette();
    hintPalette.setColor(QPalette::Window, Stroke::black(0.7));
    hintPalette.setColor(QPalette::WindowText, Stroke::white(0.9));
    hintLabel_->setPalette(hintPalette);
    // Lets a press on the hint reach the picture below, so a drag can begin under the strip.
    hintLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hintLabel_->hide();

    sizingTimer_.setSingleShot(true);
    sizingTimer_.setInterval(holdBoxSizingMilliseconds);
    connect(&sizingTimer_, &QTimer::timeout, this, [this] {
        sizingHoldBox_ = false;
        update();
    });

    const auto& settings = camera_->config().settings;
    // Remembered from the start, so that the first change of some unrelated setting is not taken
    // for a new hold-box size.
    holdBoxSize_ = {settings.pan.deadZone, settings.tilt.deadZone};

    Preferences& prefs = Preferences::shared();
    showPeople_ = prefs.showPeopleBoxes();
    connect(&prefs, &Preferences::showPeopleBoxesChanged, this, &PreviewView::setShowPeople);

    CameraModel* model = camera_.get();
    // update() has several overloads; this picks the one without arguments.
    connect(model, &CameraModel::snapshotChanged, this, qOverload<>(&QWidget::update));
    connect(model, &CameraModel::connectionChanged, this, qOverload<>(&QWidget::update));
    connect(model, &CameraModel::configChanged, this, &PreviewView::configChanged);
    if (state_) {
        connect(state_, &DetailState::drawingZoneChanged, this, &PreviewView::updateHint);
        connect(state_, &DetailState::editOverlaysChanged, this, &PreviewView::updateHint);
    }
    updateHint();
}

PreviewView::~PreviewView() = default;

void PreviewView::setShowPeople(bool show) {
    if (show == showPeople_)
        return;
    showPeople_ = show;
    update();
}

void PreviewView::setHugsPicture(bool hugs) {
    if (hugs == hugsPicture_)
        return;
    hugsPicture_ = hugs;
    QSizePolicy policy = sizePolicy();
    policy.setVerticalPolicy(hugs ? QSizePolicy::Preferred : QSizePolicy::Expanding);
    // The policy flag and hasHeightForWidth() change together, so the layout asks heightForWidth()
    // just while the view hugs its picture.
    policy.setHeightForWidth(hugs);
    setSizePolicy(policy);
    updateGeometry();
}

void PreviewView::setAimSnapLines(std::vector<double> fractions) {
    editor_.setAimSnapLines(std::move(fractions));
    update();
}

bool PreviewView::hasHeightForWidth() const {
    return hugsPicture_;
}

int PreviewView::heightForWidth(int width) const {
    // A width of 640 gives 360. A width of 200 would give about 113, so the minimum height of 140
    // applies.
    return hugsPicture_ ? std::max(minimumHeight(), qRound(width * 9.0 / 16.0))
                        : QWidget::heightForWidth(width);
}

QSize PreviewView::sizeHint() const {
    return QSize(640, 360);
}
QSize PreviewView::minimumSizeHint() const {
    return QSize(160, 140);
}

// The largest centred 16:9 rectangle. In a view of 800 × 400 the full width would need a height of
// 450, so the height decides: about 711 × 400, with 44 left free on each side. Painting, the hint
// and mouse handling all use it, which keeps what is seen and what is grabbed aligned.
QRectF PreviewView::pictureRect() const {
    const double w = width();
    const double h = height();
    double pictureWidth = w;
    double pictureHeight = w * 9.0 / 16.0;
    if (pictureHeight > h) {
        pictureHeight = h;
        pictureWidth = h * 16.0 / 9.0;
    }
    return QRectF((w - pictureWidth) / 2, (h - pictureHeight) / 2, pictureWidth, pictureHeight);
}

QString PreviewView::hint() const {
    // Drawing a zone comes first, so its hint shows even while overlays are being edited.
    if (state_ && state_->drawingZone())
        return QStringLiteral("Drag across the area the subject must stay in");
    if (state_ && state_->editOverlays())
        return QStringLiteral(
            "Editing overlays: drag a zone, its edges, the aim point or the hold box. Clicking a "
            "person is paused.");
    return QString();
}

QString PreviewView::noVideoText() const {
    // While there is an image no text covers it, whatever the connection's state.
    if (camera_->snapshot().image)
        return QString();
    return camera_->connection() == ConnectionStatus::connected ? QStringLiteral("Waiting for video…")
                                                                : QStringLiteral("No video");
}

void PreviewView::updateHint() {
    const QString text = hint();
    hintLabel_->setText(text);
    hintLabel_->setVisible(!text.isEmpty());
    // A strip inset from the picture's edges, its text padded inside it.
    const QRectF picture = pictureRect().adjusted(hintInset, hintInset, -hintInset, -hintInset);
    // In a very small view the insets can make the width negative; the label needs at least one
    // pixel.
    const int labelWidth = std::max(1, qRound(picture.width()));
    // The text wraps, so its height depends on the width and is worked out again at each resize.
    hintLabel_->setGeometry(qRound(picture.left()), qRound(picture.top()), labelWidth,
                            hintLabel_->heightForWidth(labelWidth));
    update();
}

void PreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateHint();
}

void PreviewView::configChanged() {
    const auto& settings = camera_->config().settings;
    const std::pair<double, double> size{settings.pan.deadZone, settings.tilt.deadZone};
    // This runs for any change of the record; a different hold-box size is what brings up the set
    // box and starts the timer.
    if (size != holdBoxSize_) {
        holdBoxSize_ = size;
        sizingHoldBox_ = true;
        sizingTimer_.start(); // restarts: the set size shows until 1.5 s after the last change
    }
    update();
}

// The editor's changes come back through the config passed in, so callers hand over a local copy
// and store it after the editor returns.
OverlayEditor::Scene PreviewView::scene(CameraConfig& config) const {
    return {config, camera_->snapshot(), state_ && state_->editOverlays(), state_ && state_->drawingZone()};
}

// Drawing

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF picture = pictureRect();
    if (!drawFrame(painter, picture))
        painter.fillRect(picture, Qt::black);

    const QString text = noVideoText();
    if (!text.isEmpty()) {
        painter.setPen(Stroke::white(0.6));
        painter.setFont(font());
        painter.drawText(picture, Qt::AlignCenter, text);
    }

    // Moves the origin to the picture's corner, as the overlay painter expects, and clips, so that
    // shapes reaching past the picture do not paint the margins.
    painter.save();
    painter.setClipRect(picture);
    painter.translate(picture.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawOverlays(painter, picture.size(), camera_->snapshot(), camera_->config());
    painter.restore();
}

// The frame is shown unchanged but for one scaling to the picture's size per frame, kept for the
// repaints that only change overlays.
bool PreviewView::drawFrame(QPainter& painter, const QRectF& picture) {
    const ImageRef& image = camera_->snapshot().image;
    if (!image || image->width <= 0 || image->height <= 0) {
        // Without a usable image the cached frame is dropped too, and the false result makes the
        // caller paint black.
        frame_.reset();
        scaledFrame_ = QImage();
        return false;
    }
    const qreal ratio = devicePixelRatioF();
    // The target is in device pixels: a picture of 640 × 360 at a ratio of 2 is scaled to 1280 ×
    // 720 and stays sharp.
    const QSize target(qRound(picture.width() * ratio), qRound(picture.height() * ratio));
    if (image != frame_ || scaledFrame_.size() != target) {
        frame_ = image;
        // This image borrows the frame's pixels. At an equal size scaled() would return an image
        // sharing them, hence the explicit copy(), which owns its memory.
        const QImage wrapped(image->pixels.data(), image->width, image->height, image->bytesPerRow,
                             QImage::Format_ARGB32_Premultiplied);
        scaledFrame_ = wrapped.size() == target
                           ? wrapped.copy()
                           : wrapped.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Makes the scaled image draw at the picture's size in points; its size() stays in device
        // pixels, as the comparison above needs.
        scaledFrame_.setDevicePixelRatio(ratio);
    }
    // Decoded camera frames are opaque: copying beats blending a whole picture of pixels.
    painter.save();
    // The mode must be restored before the overlays, whose translucent colours would otherwise
    // replace the picture instead of blending with it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(picture.topLeft(), scaledFrame_);
    painter.restore();
    return true;
}

void PreviewView::drawOverlays(QPainter& painter, QSizeF size, const CameraSnapshot& snapshot,
                               const CameraConfig& config) const {
    OverlayPainter::Marks marks;
    marks.editing = state_ && state_->editOverlays();
    marks.showPeople = showPeople_;
    marks.sizingHoldBox = sizingHoldBox_;
    marks.snappedX = editor_.snappedX();
    // The mark is a span that does not own its values, so the marks must not be kept beyond this
    // call.
    marks.aimSnapLines = editor_.aimSnapLines();
    marks.newZone = editor_.newZoneRect();
    painter_.draw(painter, size, snapshot, config, marks);
}

// Editing

PreviewView::Drag PreviewView::hitTest(QPointF p, QSizeF size) const {
    // The scene needs a record it may change; this copy is dropped after the test and nothing is
    // stored.
    CameraConfig config = camera_->config();
    return editor_.hitTest(p, size, scene(config));
}

// Each step edits a copy of the record; storing an unchanged one does nothing.
void PreviewView::dragChanged(QPointF start, QPointF location, QSizeF size, bool option) {
    CameraConfig config = camera_->config();
    editor_.dragChanged(start, location, size, option, scene(config));
    camera_->setConfig(std::move(config));
    update();
}

void PreviewView::dragEnded(QPointF start, QPointF location, QSizeF size, bool) {
    CameraConfig config = camera_->config();
    // The editor finishes first, while the scene still says a zone is being drawn. Only then is
    // that mode turned off, the record stored and a picked person selected.
    const OverlayEditor::Ending ending = editor_.dragEnded(start, location, size, scene(config));
    if (ending.drawingEnded && state_)
        state_->setDrawingZone(false);
    camera_->setConfig(std::move(config));
    if (ending.select)
        camera_->select(*ending.select);
    update();
}

// Mouse

QPointF PreviewView::pictureLocation(const QPointF& viewPosition) const {
    // The result is not clamped: a drag that leaves the picture gives negative values or values
    // beyond its size. With the picture's left edge at 44, a view x of 30 becomes -14.
    return viewPosition - pictureRect().topLeft();
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
    // Presses on the margins beside the picture, or with another button, begin no gesture.
    if (event->button() != Qt::LeftButton || !pictureRect().contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    pressStart_ = pictureLocation(event->position());
    // Clears what the previous gesture left behind before the first step of the new one.
    editor_.reset();
    // The gesture starts with the press itself: it decides what the drag does.
    dragChanged(pressStart_, pressStart_, pictureRect().size(), snappingOff(event->modifiers()));
    event->accept();
}

bool PreviewView::snappingOff(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::AltModifier | Qt::ShiftModifier);
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
    // Moves count just between an accepted press and its release, so a drag that began on a margin
    // edits nothing.
    if (!pressed_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    dragChanged(pressStart_, pictureLocation(event->position()), pictureRect().size(),
                snappingOff(event->modifiers()));
    event->accept();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag leaves the gesture running.
    if (!pressed_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the ending is handled, so that later moves no longer reach the editor.
    pressed_ = false;
    dragEnded(pressStart_, pictureLocation(event->position()), pictureRect().size(),
              snappingOff(event->modifiers()));
    event->accept();
}

} // namespace velmora
