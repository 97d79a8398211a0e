/*
 * Turns mouse, visibility, enabled-state and destruction events into a start callback and one
 * matching stop callback. These paths all end in press() or release(), which share the pressed_
 * flag: press() does nothing while it is set and release() nothing while it is clear, so the two
 * callbacks alternate. Painting reads the same flag to choose the fill.
 */
#include "widgets/HoldButton.h"

#include "widgets/Symbols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

HoldButton::HoldButton(const QString& title, const QString& systemImage, std::function<void()> onPress,
                       std::function<void()> onRelease, QWidget* parent)
    : QWidget(parent), title_(title), systemImage_(systemImage), onPress_(std::move(onPress)),
      onRelease_(std::move(onRelease)) {
    setToolTip(title);
    setAccessibleName(title);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
}

HoldButton::~HoldButton() {
    // onRelease_ can still run here, so whatever it captured must outlive a button destroyed
    // during a press.
    release();
}

void HoldButton::press() {
    if (pressed_)
        return;
    pressed_ = true;
    update();
    if (onPress_)
        onPress_();
}

void HoldButton::release() {
    if (!pressed_)
        return;
    // Cleared before the callback, so if onRelease_ itself hides or disables the button, the
    // nested release() returns at once instead of calling it again.
    pressed_ = false;
    update();
    if (onRelease_)
        onRelease_();
}

void HoldButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    press();
    event->accept();
}

// The press lasts while the button is held, inside the button or not: moving starts nothing new.
void HoldButton::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void HoldButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    release();
    event->accept();
}

// A hidden or disabled button no longer receives the release: end the press now.
void HoldButton::hideEvent(QHideEvent* event) {
    release();
    QWidget::hideEvent(event);
}

void HoldButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        release();
    QWidget::changeEvent(event);
}

void HoldButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    // The platform's secondary fill while held, its quaternary fill otherwise.
    fill.setAlphaF(pressed_ ? 0.2f : 0.06f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, fill);

    QFont symbolFont = font();
    symbolFont.setWeight(QFont::DemiBold);
    // The symbol's square is as tall as a text line: at height 16 in the 40 by 30 button its
    // corner is (12, 7).
    const int side = QFontMetrics(symbolFont).height();
    const QIcon icon = symbolIcon(systemImage_, palette().color(QPalette::WindowText));
    const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
    icon.paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

} // namespace velmora
