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
// with the dark blue accent while on.
struct DarkBlueSwitchStyle {
    enum class ControlSize { regular, small };

    // The size of the track alone.
    static QSize trackSize(ControlSize size);
    // Draws the track and knob into `track`. `down` dims the knob while the mouse is pressed.
    static void paint(QPainter& painter, const QRectF& track, bool on, bool enabled, bool down,
                      const QPalette& palette);
};

} // namespace velmora
