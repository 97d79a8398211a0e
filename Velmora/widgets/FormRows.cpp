/*
 * Builds caption labels, switches and label-and-control rows with their common settings, and
 * leaves placing them to the caller.
 */
#include "widgets/FormRows.h"

#include "widgets/Switch.h"
#include "widgets/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace velmora {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    label->setFont(captionFont());
    setSecondaryStyle(label);
    return label;
}

Switch* formSwitch(const QString& label, QWidget* parent) {
    auto* toggle = new Switch(label, parent);
    toggle->setFollowsModel(true);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toggle->setLabelWraps(true);
    return toggle;
}

// The layout and its label have no parent yet; they get one when the caller puts the row into a
// widget.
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
