/*
 * Keeps the whole string in fullText_ and, at each resize, puts a middle-elided form of it in the
 * label, so that widening the label brings characters back.
 */
#include "shell/PathLabel.h"

#include <QFontMetrics>

namespace velmora {

PathLabel::PathLabel(const QString& text, QWidget* parent) : QLabel(text, parent), fullText_(text) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setToolTip(text);
    // Ignored lets a layout make the label narrower than its text; the resize then shortens what
    // is shown.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize PathLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("/api/…/x")), QLabel::minimumSizeHint().height()};
}

QSize PathLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(fullText_) + 4, QLabel::sizeHint().height()};
}

void PathLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void PathLabel::elide() {
    const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideMiddle, contentsRect().width());
    if (shown != text())
        setText(shown);
}

} // namespace velmora
