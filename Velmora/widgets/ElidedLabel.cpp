#include "widgets/ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace velmora {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(Elision::end, text, parent) {}

ElidedLabel::ElidedLabel(Elision elision, const QString& text, QWidget* parent)
    : QLabel(parent), elision_(elision) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (elision_ == Elision::end) {
        setFullText(text);
        return;
    }
    // The whole text until the first resize gives the label its width.
    fullText_ = text;
    setText(text);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setToolTip(text);
}

void ElidedLabel::setFullText(const QString& text) {
    if (elision_ == Elision::middle) {
        fullText_ = text;
        setToolTip(text);
        elideMiddle();
        updateGeometry();
        return;
    }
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
    if (elision_ == Elision::middle)
        return {fontMetrics().horizontalAdvance(QStringLiteral("/api/…/x")),
                QLabel::minimumSizeHint().height()};
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")), metrics.height());
}

QSize ElidedLabel::sizeHint() const {
    if (elision_ == Elision::middle)
        return {fontMetrics().horizontalAdvance(fullText_) + 4, QLabel::sizeHint().height()};
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(fullText_) + 2, metrics.height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (elision_ == Elision::middle)
        elideMiddle();
}

void ElidedLabel::elideMiddle() {
    const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideMiddle, contentsRect().width());
    if (shown != text())
        setText(shown);
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    if (elision_ == Elision::middle) {
        QLabel::paintEvent(event);
        return;
    }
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
