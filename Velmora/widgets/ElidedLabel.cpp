/*
 * Shows one line of text cut to the label's width, in one of two ways fixed at construction. With
 * end elision QLabel keeps the whole text and paintEvent asks shownText for the cut at each paint.
 * With middle elision elideMiddle hands QLabel the cut text whenever the text or the size changes,
 * and QLabel paints it. In both, fullText_ holds the whole text, from which the cuts and sizeHint
 * are measured.
 */
#include "widgets/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace velmora {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(Elision::end, text, parent) {}

ElidedLabel::ElidedLabel(Elision elision, const QString& text, QWidget* parent)
    : QLabel(parent), elision_(elision) {
    setTextFormat(Qt::PlainText);
    // Ignored lets a layout squeeze the label below the width of its text, and also give it spare
    // width.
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
    // Both are compared, since a direct setText would change QLabel's copy and leave fullText_ as
    // it was.
    if (text == fullText_ && text == QLabel::text())
        return;
    fullText_ = text;
    setText(text);
    // A tooltip goes with the old text, so an owner that wants one has to set it after this call.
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

void ElidedLabel::setStateTexts(QStringList texts, bool keepWhole) {
    stateTexts_ = std::move(texts);
    keepStatesWhole_ = keepWhole;
    keepRoomForStates();
    update();
}

// The least width, set as such: the layouts look at no size hint of a label whose width policy
// is Ignored, as a shortened label's is.
void ElidedLabel::keepRoomForStates() {
    if (!keepStatesWhole_)
        return;
    const QFontMetrics metrics(font());
    int width = 0;
    for (const QString& state : stateTexts_)
        width = std::max(width, metrics.horizontalAdvance(state) + 2);
    setMinimumWidth(width + contentsMargins().left() + contentsMargins().right());
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The room is measured in the label's own font, so a new font needs a new minimum width.
    if (event->type() == QEvent::FontChange)
        keepRoomForStates();
}

QSize ElidedLabel::minimumSizeHint() const {
    if (elision_ == Elision::middle)
        return {fontMetrics().horizontalAdvance(QStringLiteral("/api/…/x")),
                QLabel::minimumSizeHint().height()};
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")), metrics.height());
}

QString ElidedLabel::shownText(int width) const {
    const QFontMetrics metrics(font());
    QString shown = metrics.elidedText(fullText_, Qt::ElideRight, width);
    // What a shortened text still says: its start without the ellipsis and the spaces and
    // punctuation before it.
    auto readsAsAState = [this](const QString& text) {
        if (text == fullText_ || !text.endsWith(QChar(0x2026)))
            return false;
        QString start = text.chopped(1);
        while (!start.isEmpty() && (start.back().isSpace() || start.back().isPunct()))
            start.chop(1);
        return stateTexts_.contains(start);
    };
    // With "Tracking" among the states, "Tracking off" cut to "Tracking…" is refused, and the
    // width drops a pixel at a time until a cut such as "Trackin…" comes out. The width falls on
    // each turn, so the loop ends at 0 at the latest.
    while (width > 0 && readsAsAState(shown))
        shown = metrics.elidedText(fullText_, Qt::ElideRight, --width);
    return shown;
}

// Measured from the whole text, not from the cut one, so the answer does not depend on how wide
// the label is now.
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
    // setText makes QLabel update its layout, so a cut that came out the same is not set again.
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
    const QString shown = shownText(area.width());
    QColor colour = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
    // The label's own colour has no disabled variant, so half its opacity serves as one.
    if (textColor_.isValid()) {
        colour = textColor_;
        if (!isEnabled())
            colour.setAlphaF(colour.alphaF() * 0.5f);
    }
    painter.setPen(colour);
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
}

} // namespace velmora
