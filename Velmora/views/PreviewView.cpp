#include "views/PreviewView.h"

#include "model/CameraModel.h"
#include "tracking/Geometry.h"
#include "tracking/HostTime.h"
#include "views/DetailState.h"
#include "views/Preferences.h"
#include "widgets/Fonts.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}
QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity));
}

// Every overlay stroke is an axis-aligned line or rectangle outline, drawn as filled strips, all of
// one stroke in a single call: the raster engine strokes a large outline at a cost that grows with
// the area it encloses, while strips cost only their own pixels. Butt ends; dash lengths in points
// with the pattern starting at the path's start (phase 0) and running on round the corners.
struct Stroke {
    QColor colour;
    double width;
    std::initializer_list<double> dash; // empty: solid
};

using Strips = QVarLengthArray<QRectF, 256>;

void fillStrips(QPainter& painter, const Strips& strips, const QColor& colour) {
    if (strips.isEmpty())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRects(strips.constData(), int(strips.size()));
    painter.setBrush(Qt::NoBrush);
}

// The run [from, to] (distances along the segment) of a horizontal or vertical segment.
void addRun(Strips& strips, QPointF a, QPointF b, double from, double to, double width) {
    const double half = width / 2;
    if (a.y() == b.y()) {
        const double direction = b.x() >= a.x() ? 1 : -1;
        const double x0 = a.x() + direction * from;
        const double x1 = a.x() + direction * to;
        strips.append(QRectF(std::min(x0, x1), a.y() - half, std::abs(x1 - x0), width));
    } else {
        const double direction = b.y() >= a.y() ? 1 : -1;
        const double y0 = a.y() + direction * from;
        const double y1 = a.y() + direction * to;
        strips.append(QRectF(a.x() - half, std::min(y0, y1), width, std::abs(y1 - y0)));
    }
}

// Adds one segment's strips and returns the distance along the dashed path at its end.
double addSegment(Strips& strips, QPointF a, QPointF b, const Stroke& stroke, double travelled = 0) {
    const double length = std::abs(b.x() - a.x()) + std::abs(b.y() - a.y());
    if (stroke.dash.size() == 0) {
        addRun(strips, a, b, 0, length, stroke.width);
        return travelled + length;
    }
    double period = 0;
    for (double d : stroke.dash)
        period += d;
    if (!(period > 0))
        return travelled + length;
    double t = 0;
    while (t < length) {
        double into = std::fmod(travelled + t, period);
        bool on = true;
        double remaining = 0;
        for (double d : stroke.dash) {
            if (into < d) {
                remaining = d - into;
                break;
            }
            into -= d;
            on = !on;
        }
        if (remaining <= 0)
            remaining = period; // rounding at the end of the period
        const double next = std::min(length, t + remaining);
        if (on)
            addRun(strips, a, b, t, next, stroke.width);
        t = next;
    }
    return travelled + length;
}

void strokeLine(QPainter& painter, QPointF a, QPointF b, const Stroke& stroke) {
    Strips strips;
    addSegment(strips, a, b, stroke);
    fillStrips(painter, strips, stroke.colour);
}

// A rectangle outline centred on its edges, from the top-left corner clockwise.
void strokeRect(QPainter& painter, const QRectF& rect, const Stroke& stroke) {
    const QRectF r = rect.normalized();
    Strips strips;
    if (stroke.dash.size() == 0) {
        // Solid: four strips that meet at the corners without overlapping.
        const double w = stroke.width;
        const double h = w / 2;
        strips.append(QRectF(r.left() - h, r.top() - h, r.width() + w, w));
        strips.append(QRectF(r.left() - h, r.bottom() - h, r.width() + w, w));
        if (r.height() > w) {
            strips.append(QRectF(r.left() - h, r.top() + h, w, r.height() - w));
            strips.append(QRectF(r.right() - h, r.top() + h, w, r.height() - w));
        }
    } else {
        double travelled = addSegment(strips, r.topLeft(), r.topRight(), stroke);
        travelled = addSegment(strips, r.topRight(), r.bottomRight(), stroke, travelled);
        travelled = addSegment(strips, r.bottomRight(), r.bottomLeft(), stroke, travelled);
        addSegment(strips, r.bottomLeft(), r.topLeft(), stroke, travelled);
    }
    fillStrips(painter, strips, stroke.colour);
}

// A grab handle: a 7 × 7 point square centred on the point.
void drawHandle(QPainter& painter, QPointF centre) {
    const QRectF square(centre.x() - 3.5, centre.y() - 3.5, 7, 7);
    painter.fillRect(square, white(0.9));
    strokeRect(painter, square, {black(0.6), 1, {}});
}

// A zone's rectangle in picture points as the camera at `ptz` sees it (not clipped).
QRectF zoneRect(const Zone& zone, const PTZState& ptz, QSizeF size) {
    const Point topLeft = Geometry::screenPoint(Angle2D{zone.panMin, zone.tiltMax}, ptz);
    const Point bottomRight = Geometry::screenPoint(Angle2D{zone.panMax, zone.tiltMin}, ptz);
    return QRectF(QPointF(topLeft.x * size.width(), topLeft.y * size.height()),
                  QPointF(bottomRight.x * size.width(), bottomRight.y * size.height()))
        .normalized();
}

bool containsClosed(const QRectF& rect, QPointF p) {
    return p.x() >= rect.left() && p.x() <= rect.right() && p.y() >= rect.top() && p.y() <= rect.bottom();
}

double length(QPointF v) {
    return std::hypot(v.x(), v.y());
}

Point normalised(QPointF p, QSizeF size) {
    return Point{p.x() / size.width(), p.y() / size.height()};
}

} // namespace

PreviewView::PreviewView(std::shared_ptr<CameraModel> camera, DetailState* state, QWidget* parent)
    : QWidget(parent), camera_(std::move(camera)), state_(state) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(140);

    nameFont_ = captionFont();

    hintLabel_ = new QLabel(this);
    hintLabel_->setTextFormat(Qt::PlainText);
    hintLabel_->setWordWrap(true);
    hintLabel_->setFont(calloutFont());
    hintLabel_->setContentsMargins(10, 5, 10, 5);
    hintLabel_->setAutoFillBackground(true);
    QPalette hintPalette = hintLabel_->palette();
    hintPalette.setColor(QPalette::Window, black(0.7));
    hintPalette.setColor(QPalette::WindowText, white(0.9));
    hintLabel_->setPalette(hintPalette);
    hintLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hintLabel_->hide();

    sizingTimer_.setSingleShot(true);
    sizingTimer_.setInterval(holdBoxSizingMilliseconds);
    connect(&sizingTimer_, &QTimer::timeout, this, [this] {
        sizingHoldBox_ = false;
        update();
    });

    const auto& settings = camera_->config().settings;
    holdBoxSize_ = {settings.pan.deadZone, settings.tilt.deadZone};

    Preferences& prefs = Preferences::shared();
    showPeople_ = prefs.showPeopleBoxes();
    connect(&prefs, &Preferences::showPeopleBoxesChanged, this, &PreviewView::setShowPeople);

    CameraModel* model = camera_.get();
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
    policy.setHeightForWidth(hugs);
    setSizePolicy(policy);
    updateGeometry();
}

void PreviewView::setAimSnapLines(std::vector<double> fractions) {
    aimSnapLines_ = std::move(fractions);
    update();
}

bool PreviewView::hasHeightForWidth() const {
    return hugsPicture_;
}

int PreviewView::heightForWidth(int width) const {
    return hugsPicture_ ? std::max(minimumHeight(), qRound(width * 9.0 / 16.0))
                        : QWidget::heightForWidth(width);
}

QSize PreviewView::sizeHint() const {
    return QSize(640, 360);
}
QSize PreviewView::minimumSizeHint() const {
    return QSize(160, 140);
}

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
    if (state_ && state_->drawingZone())
        return QStringLiteral("Drag across the area the subject must stay in");
    if (state_ && state_->editOverlays())
        return QStringLiteral(
            "Editing overlays: drag a zone, its edges, the aim point or the hold box. Clicking a "
            "person is paused.");
    return QString();
}

QString PreviewView::noVideoText() const {
    if (camera_->snapshot().image)
        return QString();
    return camera_->connection() == ConnectionStatus::connected ? QStringLiteral("Waiting for video…")
                                                                : QStringLiteral("No video");
}

void PreviewView::updateHint() {
    const QString text = hint();
    hintLabel_->setText(text);
    hintLabel_->setVisible(!text.isEmpty());
    const QRectF picture = pictureRect();
    const int labelWidth = qRound(picture.width());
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
    if (size != holdBoxSize_) {
        holdBoxSize_ = size;
        sizingHoldBox_ = true;
        sizingTimer_.start(); // restarts: the set size shows until 1.5 s after the last change
    }
    update();
}

void PreviewView::edit(const std::function<void(CameraConfig&)>& change) {
    CameraConfig config = camera_->config();
    change(config);
    camera_->setConfig(std::move(config));
}

// MARK: drawing

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF picture = pictureRect();
    if (!drawFrame(painter, picture))
        painter.fillRect(picture, Qt::black);

    const QString text = noVideoText();
    if (!text.isEmpty()) {
        painter.setPen(white(0.6));
        painter.setFont(font());
        painter.drawText(picture, Qt::AlignCenter, text);
    }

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
        frame_.reset();
        scaledFrame_ = QImage();
        return false;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize target(qRound(picture.width() * ratio), qRound(picture.height() * ratio));
    if (image != frame_ || scaledFrame_.size() != target) {
        frame_ = image;
        const QImage wrapped(image->pixels.data(), image->width, image->height, image->bytesPerRow,
                             QImage::Format_ARGB32_Premultiplied);
        scaledFrame_ = wrapped.size() == target
                           ? wrapped.copy()
                           : wrapped.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaledFrame_.setDevicePixelRatio(ratio);
    }
    // Decoded camera frames are opaque: copying beats blending a whole picture of pixels.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(picture.topLeft(), scaledFrame_);
    painter.restore();
    return true;
}

// Zone names are laid out once and drawn from the layout on every frame.
const QStaticText& PreviewView::zoneName(const std::string& name) const {
    auto found = zoneNames_.find(name);
    if (found != zoneNames_.end())
        return found->second;
    if (zoneNames_.size() > 256)
        zoneNames_.clear(); // renamed zones leave old layouts behind
    QStaticText text(QString::fromStdString(name));
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    text.prepare(QTransform(), nameFont_);
    return zoneNames_.emplace(name, std::move(text)).first->second;
}

void PreviewView::drawOverlays(QPainter& painter, QSizeF size, const CameraSnapshot& snapshot,
                               const CameraConfig& config) const {
    const double W = size.width();
    const double H = size.height();
    const bool editing = state_ && state_->editOverlays();
    const TrackingSettings& settings = config.settings;
    painter.setBrush(Qt::NoBrush);

    // 1. Preset zones, placed by the camera's pose.
    if (snapshot.ptz) {
        const QRectF bounds = QRectF(0, 0, W, H).adjusted(1, 1, -1, -1);
        const std::optional<UUID> activeZone = snapshot.phase.zoneID();
        for (const Zone& zone : config.zones) {
            if (!zone.enabled && !editing)
                continue;
            const QRectF rect = zoneRect(zone, *snapshot.ptz, size).intersected(bounds);
            if (rect.isEmpty() || rect.width() <= 2 || rect.height() <= 2)
                continue;
            const bool active = activeZone && *activeZone == zone.id;
            const double opacity = editing ? (zone.enabled ? 0.8 : 0.4) : (active ? 0.6 : 0.28);
            if (active)
                painter.fillRect(rect, white(0.05));
            strokeRect(painter, rect, {white(opacity), editing ? 1.5 : 1, {6, 4}});

            painter.setFont(nameFont_);
            painter.setPen(white(std::max(0.6, opacity)));
            painter.drawStaticText(QPointF(rect.left() + 6, rect.top() + 4), zoneName(zone.name));
            if (editing) {
                for (double x : {rect.left(), rect.center().x(), rect.right()})
                    for (double y : {rect.top(), rect.center().y(), rect.bottom()})
                        if (x != rect.center().x() || y != rect.center().y())
                            drawHandle(painter, QPointF(x, y));
            }
        }
    }

    // 2. People.
    if (showPeople_) {
        const double now = hostTime();
        for (const TrackedPerson& person : snapshot.people) {
            const bool selected = snapshot.selectedID && *snapshot.selectedID == person.id;
            const double opacity = (selected ? 0.5 : 0.25) * (now - person.lastSeen > 0.6 ? 0.5 : 1);
            const QRectF box(person.rect.x * W, person.rect.y * H, person.rect.width * W,
                             person.rect.height * H);
            strokeRect(painter, box, {white(opacity), selected ? 1.5 : 1, {}});
        }
    }

    // 3. The aim line.
    const double aimX = settings.framingX * W;
    const double aimY = settings.framingY * H;
    strokeLine(painter, QPointF(0, aimY), QPointF(W, aimY), {white(editing ? 0.35 : 0.18), 1, {}});

    // 4. Snap lines.
    if (editing) {
        for (double v : aimSnapLines_) {
            const bool snapped = snappedX_ && *snappedX_ == v;
            strokeLine(painter, QPointF(v * W, 0), QPointF(v * W, H),
                       {white(snapped ? 0.7 : 0.14), 1, {4, 3}});
        }
    }

    // 5. The hold box: the set size while editing or just after a change of it, else the live one.
    if (settings.deadZoneEnabled) {
        double halfWidth = settings.pan.deadZone;
        double halfHeight = settings.tilt.deadZone;
        if (!editing && !sizingHoldBox_ && snapshot.holdBox) {
            halfWidth = snapshot.holdBox->halfWidth;
            halfHeight = snapshot.holdBox->halfHeight;
        }
        const QRectF box((settings.framingX - halfWidth) * W, (settings.framingY - halfHeight) * H,
                         2 * halfWidth * W, 2 * halfHeight * H);
        strokeRect(painter, box, {white(editing ? 0.7 : 0.3), 1, {2, 3}});
        if (editing) {
            drawHandle(painter, QPointF(box.left(), box.center().y()));
            drawHandle(painter, QPointF(box.right(), box.center().y()));
            drawHandle(painter, QPointF(box.center().x(), box.top()));
            drawHandle(painter, QPointF(box.center().x(), box.bottom()));
        }
    }

    // 6. The aim point.
    // Each pass as one crossing shape, so the centre is not covered twice.
    for (const Stroke& stroke : {Stroke{black(0.5), 3, {}}, Stroke{white(0.9), 1.5, {}}}) {
        const double h = stroke.width / 2;
        painter.fillRect(QRectF(aimX - 9, aimY - h, 18, stroke.width), stroke.colour);
        painter.fillRect(QRectF(aimX - h, aimY - 9, stroke.width, 9 - h), stroke.colour);
        painter.fillRect(QRectF(aimX - h, aimY + h, stroke.width, 9 - h), stroke.colour);
    }

    // 7. The zone being drawn.
    if (drag_) {
        if (const auto* drawing = std::get_if<NewZone>(&*drag_)) {
            const QRectF rect = QRectF(drawing->start, drawing->current).normalized();
            painter.fillRect(rect, white(0.08));
            strokeRect(painter, rect, {white(0.9), 1.5, {}});
        }
    }
}

// MARK: editing

PreviewView::Drag PreviewView::hitTest(QPointF p, QSizeF size) const {
    const double W = size.width();
    const double H = size.height();
    if (state_ && state_->drawingZone())
        return NewZone{p, p};
    if (!state_ || !state_->editOverlays())
        return Tap{};

    const CameraConfig& config = camera_->config();
    const TrackingSettings& settings = config.settings;
    const QPointF aim(settings.framingX * W, settings.framingY * H);
    if (length(p - aim) < aimGrabDistance)
        return Crosshair{Point{settings.framingX, settings.framingY}};

    if (settings.deadZoneEnabled) {
        const QRectF box((settings.framingX - settings.pan.deadZone) * W,
                         (settings.framingY - settings.tilt.deadZone) * H, 2 * settings.pan.deadZone * W,
                         2 * settings.tilt.deadZone * H);
        const QRectF grown =
            box.normalized().adjusted(-grabDistance_, -grabDistance_, grabDistance_, grabDistance_);
        if (containsClosed(grown, p)) {
            const double dx = std::min(std::abs(p.x() - box.left()), std::abs(p.x() - box.right()));
            const double dy = std::min(std::abs(p.y() - box.top()), std::abs(p.y() - box.bottom()));
            const bool horizontal = dx <= grabDistance_;
            const bool vertical = dy <= grabDistance_;
            if (horizontal || vertical)
                return HoldBoxEdges{horizontal, vertical};
        }
    }

    const std::optional<PTZState>& ptz = camera_->snapshot().ptz;
    if (ptz) {
        for (auto zone = config.zones.rbegin(); zone != config.zones.rend(); ++zone) {
            const QRectF rect = zoneRect(*zone, *ptz, size);
            if (!containsClosed(rect.adjusted(-grabDistance_, -grabDistance_, grabDistance_, grabDistance_),
                                p))
                continue;
            int edges = 0;
            if (std::abs(p.x() - rect.left()) <= grabDistance_)
                edges |= left;
            if (std::abs(p.x() - rect.right()) <= grabDistance_)
                edges |= right;
            if (std::abs(p.y() - rect.top()) <= grabDistance_)
                edges |= top;
            if (std::abs(p.y() - rect.bottom()) <= grabDistance_)
                edges |= bottom;
            return AdjustZone{*zone, edges == 0 ? int(allEdges) : edges};
        }
    }
    return Tap{};
}

void PreviewView::dragChanged(QPointF start, QPointF location, QSizeF size, bool option) {
    const double W = size.width();
    const double H = size.height();
    if (!drag_)
        drag_ = hitTest(start, size);
    const QPointF translation = location - start;

    if (const auto* aim = std::get_if<Crosshair>(&*drag_)) {
        if (length(translation) < 4)
            return;
        double x = std::clamp(aim->origin.x + translation.x() / W, 0.05, 0.95);
        snappedX_.reset();
        if (!option) {
            for (double v : aimSnapLines_) {
                if (std::abs(x - v) * W <= snapDistance_) {
                    snappedX_ = v;
                    x = v;
                    break;
                }
            }
        }
        edit([x](CameraConfig& config) { config.settings.framingX = x; });
        const double y = std::clamp(aim->origin.y + translation.y() / H, 0.05, 0.95);
        edit([y](CameraConfig& config) { config.settings.framingY = y; });
    } else if (auto* drawing = std::get_if<NewZone>(&*drag_)) {
        QPointF current = location;
        snappedX_.reset();
        const double mirror = W - drawing->start.x();
        if (!option && std::abs(current.x() - mirror) <= snapDistance_) {
            current.setX(mirror);
            snappedX_ = 0.5;
        }
        drawing->current = current;
    } else if (const auto* adjust = std::get_if<AdjustZone>(&*drag_)) {
        const AdjustZone grabbed = *adjust; // adjustZone edits the record, not the gesture
        adjustZone(grabbed.zone, grabbed.edges, start, location, size, option);
    } else if (const auto* box = std::get_if<HoldBoxEdges>(&*drag_)) {
        const TrackingSettings& settings = camera_->config().settings;
        const double framingX = settings.framingX;
        const double framingY = settings.framingY;
        if (box->horizontal) {
            const double half = std::min(0.3, std::abs(location.x() / W - framingX));
            edit([half](CameraConfig& config) { config.settings.pan.deadZone = half; });
        }
        if (box->vertical) {
            const double half = std::min(0.3, std::abs(location.y() / H - framingY));
            edit([half](CameraConfig& config) { config.settings.tilt.deadZone = half; });
        }
    }
    update();
}

void PreviewView::adjustZone(const Zone& grabbed, int edges, QPointF from, QPointF to, QSizeF size,
                             bool option) {
    const std::optional<PTZState> ptz = camera_->snapshot().ptz;
    if (!ptz)
        return;
    const auto& zones = camera_->config().zones;
    if (std::none_of(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == grabbed.id; }))
        return;

    const Angle2D a0 = Geometry::worldAngle(normalised(from, size), *ptz);
    const Angle2D a1 = Geometry::worldAngle(normalised(to, size), *ptz);
    const double dPan = a1.pan - a0.pan;
    const double dTilt = a1.tilt - a0.tilt;
    Zone zone = grabbed; // from the press, so the drag never accumulates error
    if (edges & left)
        zone.panMin += dPan;
    if (edges & right)
        zone.panMax += dPan;
    if (edges & top)
        zone.tiltMax += dTilt;
    if (edges & bottom)
        zone.tiltMin += dTilt;

    // Symmetry about the picture's centre line, the pose's pan.
    snappedX_.reset();
    if (!option) {
        const double tolerance = ptz->hfov * snapDistance_ / size.width();
        if (edges == allEdges) {
            const double offset = ptz->pan - (zone.panMin + zone.panMax) / 2;
            if (std::abs(offset) <= tolerance) {
                zone.panMin += offset;
                zone.panMax += offset;
                snappedX_ = 0.5;
            }
        } else {
            bool snapped = false;
            if (edges & left) {
                const double mirror = 2 * ptz->pan - zone.panMax;
                if (std::abs(zone.panMin - mirror) <= tolerance) {
                    zone.panMin = mirror;
                    snappedX_ = 0.5;
                    snapped = true;
                }
            }
            if (!snapped && (edges & right)) {
                const double mirror = 2 * ptz->pan - zone.panMin;
                if (std::abs(zone.panMax - mirror) <= tolerance) {
                    zone.panMax = mirror;
                    snappedX_ = 0.5;
                }
            }
        }
    }

    // A dragged edge stays at least half a degree from the opposite one.
    if (edges != allEdges) {
        if (edges & left)
            zone.panMin = std::min(zone.panMin, zone.panMax - 0.5);
        if (edges & right)
            zone.panMax = std::max(zone.panMax, zone.panMin + 0.5);
        if (edges & bottom)
            zone.tiltMin = std::min(zone.tiltMin, zone.tiltMax - 0.5);
        if (edges & top)
            zone.tiltMax = std::max(zone.tiltMax, zone.tiltMin + 0.5);
    }

    edit([&zone](CameraConfig& config) {
        for (Zone& z : config.zones)
            if (z.id == zone.id)
                z = zone;
    });
}

void PreviewView::dragEnded(QPointF start, QPointF location, QSizeF size, bool) {
    if (drag_) {
        if (const auto* drawing = std::get_if<NewZone>(&*drag_)) {
            const NewZone finished = *drawing;
            if (state_)
                state_->setDrawingZone(false);
            addZone(finished.start, finished.current, size);
        } else if (std::holds_alternative<Tap>(*drag_)) {
            const bool editing = state_ && state_->editOverlays();
            if (!editing && length(location - start) < 4)
                camera_->select(normalised(location, size));
        }
    }
    drag_.reset();
    snappedX_.reset();
    update();
}

void PreviewView::addZone(QPointF from, QPointF to, QSizeF size) {
    const CameraSnapshot& snapshot = camera_->snapshot();
    if (!snapshot.ptz)
        return;
    if (!(std::abs(to.x() - from.x()) > 12 && std::abs(to.y() - from.y()) > 12))
        return;
    const Angle2D a0 = Geometry::worldAngle(normalised(from, size), *snapshot.ptz);
    const Angle2D a1 = Geometry::worldAngle(normalised(to, size), *snapshot.ptz);
    const int preset = snapshot.info.presets.empty() ? 1 : snapshot.info.presets.begin()->first;
    edit([&](CameraConfig& config) {
        const std::string name = "Zone " + std::to_string(config.zones.size() + 1);
        config.zones.emplace_back(UUID::random(), name, true, std::min(a0.pan, a1.pan),
                                  std::max(a0.pan, a1.pan), std::min(a0.tilt, a1.tilt),
                                  std::max(a0.tilt, a1.tilt), 2.0, preset, 4.0, false);
    });
}

// MARK: mouse

QPointF PreviewView::pictureLocation(const QPointF& viewPosition) const {
    return viewPosition - pictureRect().topLeft();
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pictureRect().contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    pressStart_ = pictureLocation(event->position());
    drag_.reset();
    // The gesture starts with the press itself: it decides what the drag does.
    dragChanged(pressStart_, pressStart_, pictureRect().size(), event->modifiers() & Qt::AltModifier);
    event->accept();
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    dragChanged(pressStart_, pictureLocation(event->position()), pictureRect().size(),
                event->modifiers() & Qt::AltModifier);
    event->accept();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    dragEnded(pressStart_, pictureLocation(event->position()), pictureRect().size(),
              event->modifiers() & Qt::AltModifier);
    event->accept();
}

} // namespace velmora
