#include "widgets/ElidedLabel.h"

#include <QPainter>

namespace velmora {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == fullText_ && text == QLabel::text())
        return;
    fullText_ = text;
    setText(text);
    setToolTip(QString());
    updateGeometry();
    update();
}

void ElidedLabel::setTextColor(const QColor& colour) {
    if (colour == textColor_)
        return;
    textColor_ = colour;
    update();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")), metrics.height());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(fullText_) + 2, metrics.height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideRight, area.width());
    QColor colour = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
    if (textColor_.isValid()) {
        colour = textColor_;
        if (!isEnabled())
            colour.setAlphaF(colour.alphaF() * 0.5f);
    }
    painter.setPen(colour);
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
}

} // namespace velmora
