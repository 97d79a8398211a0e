/*
 * Lays out and paints a check box by hand, with the indicator beside the first line and the label
 * wrapped to its right. textRect measures the label for a given width, and both heightForWidth and
 * the focus frame rely on it, while the indicator's sizes come from the current style.
 */
#include "widgets/WrappingCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace velmora {

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingCheckBox::indicatorWidth() const {
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

QRect WrappingCheckBox::textRect(int width) const {
    // The 2 pixels leave room for the focus frame, one on each side: with a width of 100 and 20
    // for the indicator, the text gets 78 and the frame can span 19 to 99.
    const int room = std::max(1, width - indicatorWidth() - 2);
    return fontMetrics().boundingRect(QRect(0, 0, room, QWIDGETSIZE_MAX), Qt::TextWordWrap, text());
}

QSize WrappingCheckBox::sizeHint() const {
    const QSize line = QCheckBox::sizeHint();
    return QSize(line.width(), heightForWidth(line.width()));
}

// Room for the longest word beside the box.
QSize WrappingCheckBox::minimumSizeHint() const {
    int word = 0;
    for (const QString& part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, fontMetrics().horizontalAdvance(part));
    return QSize(indicatorWidth() + word + 2, QCheckBox::sizeHint().height());
}

int WrappingCheckBox::heightForWidth(int width) const {
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // The base hint keeps a one-line label from making this box lower than an ordinary check box
    // in the same style.
    return std::max({indicator, textRect(width).height(), QCheckBox::sizeHint().height()});
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The box beside the first line, the text wrapped in the rest of the width.
    const int indicatorHeight = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    const int firstLine = fontMetrics().height();
    QStyleOptionButton box = option;
    // A line of 20 and an indicator of 16 put the box at y = 2; an indicator taller than the line
    // starts at 0 instead of above the widget.
    box.rect = QRect(0, std::max(0, (firstLine - indicatorHeight) / 2),
                     style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this), indicatorHeight);
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
    const QRect text(indicatorWidth(), 0, width() - indicatorWidth(), height());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, this->text());
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = textRect(width()).translated(indicatorWidth(), 0).adjusted(-1, 0, 1, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// The base class leaves the click area to the style; here every wrapped line flips the box.
bool WrappingCheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

} // namespace velmora
