/*
 * Draws a track at the right edge with the label in the space left of it, and takes clicks over
 * the whole widget. The size methods and trackRect add up the same track size, spacing and focus
 * margin, so a change to one has to reach the others. A click passes hitButton and ends in
 * nextCheckState, which either flips the switch or only asks its owner to.
 */
#include "widgets/Switch.h"

#include "widgets/FocusRing.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace velmora {

Switch::Switch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setText(label);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

void Switch::setControlSize(DarkBlueSwitchStyle::ControlSize size) {
    size_ = size;
    updateGeometry();
    update();
}

void Switch::setLabelVisible(bool visible) {
    labelVisible_ = visible;
    updateGeometry();
    update();
}

QSize Switch::sizeHint() const {
    const QSize track = DarkBlueSwitchStyle::trackSize(size_);
    const QSize framed = track + QSize(2 * focusMargin, 2 * focusMargin);
    if (!labelVisible_ || text().isEmpty())
        return framed;
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    return QSize(textWidth + labelSpacing + framed.width(), std::max(framed.height(), metrics.height()));
}

void Switch::setLabelWraps(bool wraps) {
    wraps_ = wraps;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wraps);
    // The wrapped height is the least the label needs, so a layout may add height but should not
    // take it away.
    if (wraps)
        policy.setVerticalPolicy(QSizePolicy::Minimum);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QSize Switch::minimumSizeHint() const {
    // Without wrapping, the full one-line size is also the minimum, so a layout does not squeeze
    // the label.
    if (!hasHeightForWidth())
        return sizeHint();
    // Room for the longest word of the label beside the track.
    const QFontMetrics metrics(font());
    int word = 0;
    for (const QString& part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, metrics.horizontalAdvance(part));
    const QSize track = DarkBlueSwitchStyle::trackSize(size_);
    return QSize(word + labelSpacing + track.width() + 2 * focusMargin, sizeHint().height());
}

bool Switch::hasHeightForWidth() const {
    return wraps_ && labelVisible_ && !text().isEmpty();
}

int Switch::heightForWidth(int width) const {
    if (!hasHeightForWidth())
        return QAbstractButton::heightForWidth(width);
    const QSize track = DarkBlueSwitchStyle::trackSize(size_);
    // A width of 100 with a track of 26 leaves 100 - 26 - 6 - 8 = 60 for the text. paintEvent
    // gives it 64, as it subtracts the focus margin once, so the text needs no more lines when
    // drawn than measured here. The floor of 1 covers widths smaller than the track.
    const int textWidth = std::max(1, width - track.width() - labelSpacing - 2 * focusMargin);
    const QRect text = QFontMetrics(font()).boundingRect(QRect(0, 0, textWidth, QWIDGETSIZE_MAX),
                                                         Qt::TextWordWrap, this->text());
    return std::max(track.height() + 2 * focusMargin, text.height());
}

QRect Switch::trackRect() const {
    const QSize track = DarkBlueSwitchStyle::trackSize(size_);
    const int x = width() - track.width() - focusMargin;
    return QRect(QPoint(x, (height() - track.height()) / 2), track);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (labelVisible_ && !text().isEmpty()) {
        const QRect textRect(0, 0, trackRect().left() - labelSpacing, height());
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | (wraps_ ? Qt::TextWordWrap : 0),
                         text());
    }
    DarkBlueSwitchStyle::paint(painter, trackRect(), isChecked(), isEnabled(), isDown(), palette());
    // The switch takes the focus only from the keyboard (Tab), so the ring shows where Space acts.
    if (hasFocus())
        paintFocusRing(painter, trackRect(), trackRect().height() / 2.0);
}

void Switch::nextCheckState() {
    // isChecked() still holds the old position, so an off switch asks for true. Returning before
    // the base class runs keeps it there until the owner calls setChecked.
    if (followsModel_) {
        Q_EMIT flipRequested(!isChecked());
        return;
    }
    QAbstractButton::nextCheckState();
}

// The label is part of the switch: clicking it flips the switch as on the platform.
bool Switch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

} // namespace velmora
