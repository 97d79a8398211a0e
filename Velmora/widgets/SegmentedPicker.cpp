/*
 * Draws a row of text segments in one rounded frame and reports the user's choice by mouse or
 * arrow keys. A choice only emits segmentChosen; current_ changes in setCurrentIndex() alone, so a
 * listener has to call that for the highlight to move. Painting and hit testing both take their
 * areas from segmentRect(), which stretches the natural widths to the actual width, so a click
 * lands on the segment drawn there.
 */
#include "widgets/SegmentedPicker.h"

#include "widgets/FocusRing.h"

#include "widgets/DarkBlueSwitchStyle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmora {

SegmentedPicker::SegmentedPicker(const QString& label, const QStringList& segments, QWidget* parent)
    : QWidget(parent), segments_(segments) {
    setAccessibleName(label);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedPicker::setCurrentIndex(int index) {
    // An index out of range means no selection, not an error: with three segments, 3 becomes -1.
    // No signal is emitted for changes made here.
    if (index < -1 || index >= segments_.size())
        index = -1;
    if (index == current_)
        return;
    current_ = index;
    update();
}

QString SegmentedPicker::currentText() const {
    return current_ >= 0 ? segments_.at(current_) : QString();
}

void SegmentedPicker::setSmall(bool small) {
    small_ = small;
    updateGeometry();
    update();
}

int SegmentedPicker::segmentWidth(int index) const {
    return fontMetrics().horizontalAdvance(segments_.at(index)) + (small_ ? 16 : 22);
}

QSize SegmentedPicker::sizeHint() const {
    // One pixel for the frame at each end; segmentRect() takes the same 2 off again.
    int width = 2;
    for (int i = 0; i < segments_.size(); ++i)
        width += segmentWidth(i);
    return QSize(width, fontMetrics().height() + (small_ ? 6 : 10));
}

QSize SegmentedPicker::minimumSizeHint() const {
    return sizeHint();
}

QRect SegmentedPicker::segmentRect(int index) const {
    if (index < 0 || index >= segments_.size())
        return QRect();
    // Segments share the width in proportion to their natural widths.
    const double scale = double(width() - 2) / std::max(1, sizeHint().width() - 2);
    double x = 1;
    for (int i = 0; i < index; ++i)
        x += segmentWidth(i) * scale;
    const double w = segmentWidth(index) * scale;
    // Both edges are rounded, not the width, so one segment ends exactly where the next begins,
    // with no gap or overlap from fractions.
    return QRect(qRound(x), 1, qRound(x + w) - qRound(x), height() - 2);
}

int SegmentedPicker::segmentAt(const QPoint& point) const {
    for (int i = 0; i < segments_.size(); ++i)
        if (segmentRect(i).contains(point))
            return i;
    return -1;
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = 5;
    // The active group is named outright, so the frame does not change its colours when the window
    // loses activation.
    QColor line = palette().color(QPalette::Active, QPalette::WindowText);
    line.setAlphaF(0.2f);
    QColor fill = palette().color(QPalette::Active, QPalette::Button);
    painter.setPen(QPen(line, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, radius, radius);

    QPainterPath clip;
    clip.addRoundedRect(frame, radius, radius);
    for (int i = 0; i < segments_.size(); ++i) {
        const QRect area = segmentRect(i);
        const bool selected = i == current_;
        if (selected) {
            painter.save();
            // The accent is a plain rectangle; without the clip, a selected first or last segment
            // would cover the rounded corners.
            painter.setClipPath(clip);
            QColor accent = darkBlue();
            if (!isEnabled())
                accent.setAlphaF(0.45f);
            painter.fillRect(area, accent);
            painter.restore();
        } else if (i > 0 && i - 1 != current_) {
            // A separator stands at a segment's left edge only when neither neighbour is selected,
            // since the accent already marks that edge. With four segments and index 1 selected,
            // only the line before index 3 is drawn.
            painter.setPen(QPen(line, 1));
            painter.drawLine(QPointF(area.left(), area.top() + 4), QPointF(area.left(), area.bottom() - 4));
        }
        QColor text = selected ? QColor(Qt::white)
                               : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                 QPalette::ButtonText);
        if (i == pressed_ && !selected)
            text.setAlphaF(0.6f);
        painter.setPen(text);
        painter.drawText(area, Qt::AlignCenter, segments_.at(i));
    }
    if (hasFocus())
        paintFocusRing(painter, frame.adjusted(4, 4, -4, -4), std::max(0.0, double(radius) - 4));
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = segmentAt(event->position().toPoint());
    update();
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int released = segmentAt(event->position().toPoint());
    const int pressed = pressed_;
    pressed_ = -1;
    update();
    // Press and release must hit the same segment, so sliding off before letting go cancels the
    // click. Pressing the segment already selected still emits, unlike the keys.
    if (released >= 0 && released == pressed)
        Q_EMIT segmentChosen(released);
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0 || segments_.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Stops at the ends without wrapping. With no selection, current_ is -1 and either arrow
    // proposes 0: right gives 0 directly, left gives -2, which is clamped.
    const int next = std::clamp(current_ + step, 0, int(segments_.size()) - 1);
    if (next != current_)
        Q_EMIT segmentChosen(next);
}

} // namespace velmora
