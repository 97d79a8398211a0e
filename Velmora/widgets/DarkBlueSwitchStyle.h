#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>
#include <QSize>

class QPainter;

namespace velmora {

// The application's accent: a dark blue (sRGB 0.14, 0.34, 0.72). Tint of the switches, the framing
// pickers, check marks and the inspector's tab picker.
QColor darkBlue();

// How every switch of the main window is drawn: a rounded track with a round knob, the track filled
// with the dark blue accent while on, and with a grey that stands apart from the window while off.
struct DarkBlueSwitchStyle {
    enum class ControlSize { regular, small };

    // The size of the track alone.
    static QSize trackSize(ControlSize size);
    // The fill of an off track: the text colour laid over the window colour, as faintly as still
    // sets the track apart from the window by 3:1, so that an off switch is seen as a control.
    static QColor offTrackColor(const QPalette& palette);
    // Draws the track and knob into `track`. `down` dims the knob while the mouse is pressed.
    static void paint(QPainter& painter, const QRectF& track, bool on, bool enabled, bool down,
                      const QPalette& palette);
};

} // namespace velmora
