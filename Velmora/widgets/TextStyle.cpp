#include "widgets/TextStyle.h"

#include "widgets/Fonts.h"

#include <QApplication>
#include <QLabel>

namespace velmora {

namespace {

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

void setSecondaryStyle(QWidget* widget) {
    setTextColour(widget, secondaryTextColor(QApplication::palette()));
}

void setTertiaryStyle(QWidget* widget) {
    QColor colour = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(0.38f);
    setTextColour(widget, colour);
}

void setPrimaryStyle(QWidget* widget) {
    setTextColour(widget, QApplication::palette().color(QPalette::Active, QPalette::WindowText));
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace velmora
