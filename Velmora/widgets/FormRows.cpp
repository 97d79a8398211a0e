#include "widgets/FormRows.h"

#include "widgets/Fonts.h"
#include "widgets/Switch.h"

#include <QHBoxLayout>
#include <QLabel>

namespace velmora {

QLabel* textLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

void setSecondaryText(QWidget* widget) {
    QPalette palette = widget->palette();
    const QColor colour = secondaryTextColor(palette);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    QLabel* label = textLabel(text, parent);
    label->setFont(captionFont());
    setSecondaryText(label);
    return label;
}

Switch* formSwitch(const QString& label, QWidget* parent) {
    auto* toggle = new Switch(label, parent);
    toggle->setFollowsModel(true);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return toggle;
}

QHBoxLayout* labeledRow(const QString& title, QWidget* control) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(control);
    return row;
}

} // namespace velmora
