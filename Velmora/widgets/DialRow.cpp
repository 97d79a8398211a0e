#include "widgets/DialRow.h"

#include "widgets/FocusRing.h"
#include "widgets/TextStyle.h"
#include "widgets/ValueField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

// The dial's slider, which draws the focus ring round itself: the style marks the focus in the
// highlight colour, which the dials' grey tint replaces.
class DialSlider : public QSlider {
public:
    explicit DialSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QSlider::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        const QRectF inside = QRectF(rect()).adjusted(4, 4, -4, -4);
        paintFocusRing(painter, inside, inside.height() / 2);
    }
};

} // namespace

DialRow::DialRow(const QString& title, ClosedRange<double> range, const QString& unit, bool percent,
                 const QString& help, QWidget* parent)
    : QWidget(parent), title_(title), range_(range), percent_(percent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setTextFormat(Qt::PlainText);
    top->addWidget(titleLabel);
    top->addStretch(1);
    field_ = new ValueField(title, percent ? 0 : 2, this);
    field_->setObjectName(QStringLiteral("dialField"));
    top->addWidget(field_);
    const QString unitText = percent ? QStringLiteral("%") : unit;
    unitLabel_ = new QLabel(unitText, this);
    unitLabel_->setObjectName(QStringLiteral("dialUnit"));
    unitLabel_->setTextFormat(Qt::PlainText);
    setSecondaryStyle(unitLabel_);
    unitLabel_->setVisible(!unitText.isEmpty());
    top->addWidget(unitLabel_);
    column->addLayout(top);

    slider_ = new DialSlider(this);
    slider_->setObjectName(QStringLiteral("dialSlider"));
    slider_->setRange(0, sliderSteps);
    // An arrow key moves the dial by a hundredth of its range (a whole percent on a percent dial),
    // Page Up and Page Down by ten of those.
    slider_->setSingleStep(keyStep);
    slider_->setPageStep(10 * keyStep);
    slider_->setAccessibleName(title);
    // The dials are tinted grey, not with the accent.
    QPalette grey = slider_->palette();
    grey.setColor(QPalette::Highlight, QColor(142, 142, 147));
    slider_->setPalette(grey);
    column->addWidget(slider_);

    if (!help.isEmpty())
        setToolTip(help);

    connect(field_, &ValueField::valueCommitted, this, [this](double typed) {
        const double stored = valueForTyped(typed);
        Q_EMIT valueEdited(stored);
    });
    connect(slider_, &QSlider::valueChanged, this,
            [this](int position) { Q_EMIT valueEdited(valueForSlider(position)); });
    showValue();
}

double DialRow::valueForTyped(double typed) const {
    return std::min(range_.upperBound, std::max(range_.lowerBound, typed / scale()));
}

double DialRow::valueForSlider(int position) const {
    if (position <= 0)
        return range_.lowerBound;
    if (position >= sliderSteps)
        return range_.upperBound;
    return range_.lowerBound + (range_.upperBound - range_.lowerBound) * position / sliderSteps;
}

int DialRow::sliderPosition(double value) const {
    const double span = range_.upperBound - range_.lowerBound;
    if (!(span > 0) || std::isnan(value))
        return 0;
    const double fraction = std::clamp((value - range_.lowerBound) / span, 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * sliderSteps));
}

void DialRow::setValue(double value) {
    value_ = value;
    showValue();
}

void DialRow::showValue() {
    field_->setValue(value_ * scale());
    // Showing a value must not write it back: a value out of range would come back clamped.
    const QSignalBlocker block(slider_);
    slider_->setValue(sliderPosition(value_));
}

} // namespace velmora
