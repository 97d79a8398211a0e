/*
 * Turns a three-quarter arc by 30 degrees every 80 ms, a full turn in 12 ticks; the show and hide
 * events start and stop the timer.
 */
#include "widgets/Spinner.h"

#include "widgets/TextStyle.h"

#include <QPainter>

namespace velmora {

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(14, 14);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    timer_.start();
}

void Spinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(secondaryTextColor(palette()), 1.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts in sixteenths of a degree, counter-clockwise, so the minus turns the arc
    // clockwise.
    painter.drawArc(QRectF(2, 2, 10, 10), -angle_ * 16, 270 * 16);
}

} // namespace velmora
