#pragma once

#include <QString>

class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QWidget;

namespace velmora {

class Switch;

// The small building blocks of the inspector's rows.

// Explanations under rows: caption font, secondary colour.
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);
// A switch row: the label at the leading edge, the switch at the trailing edge. The switch shows
// the model and keeps no value of its own: a click only emits flipRequested.
Switch* formSwitch(const QString& label, QWidget* parent = nullptr);
// A row of a label and a control pushed to the trailing edge.
QHBoxLayout* labeledRow(const QString& title, QWidget* control);

} // namespace velmora
