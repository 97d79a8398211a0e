#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace velmora {

// The application's symbol images, looked up by their symbol names ("sidebar.trailing",
// "exclamationmark.triangle.fill", ...). They are our own SVG drawings bundled as resources, so the
// picture is the same on every desktop; a name without a drawing falls back to the desktop theme.
// The drawings are single-coloured: they are tinted with `tint`, or, when it is invalid, with the
// text colour of the widget palette that paints them (dimmed when disabled).
QIcon symbolIcon(const QString& name, const QColor& tint = QColor());

// The program's own icon, in full colour: the windows' icon and the About box's.
QIcon applicationIcon();

// Whether a drawing of that name is bundled.
bool hasSymbol(const QString& name);

} // namespace velmora
