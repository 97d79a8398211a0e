#pragma once

#include "tracking/AxisMotionSettings.h"

#include <optional>

namespace velmora {

// Every dial of one camera's tracking. A new record holds the defaults below. The dead-zone fields
// (each axis's deadZone, deadZoneEnabled, smartDeadZone, deadZoneSettleTime, deadZoneGrowTime) are
// the hold box's size and switches, named as the settings file and the remote keys name them.
struct TrackingSettings {
    AxisMotionSettings pan{8, 0.5, 1.2, 0.04};
    AxisMotionSettings tilt{4, 0.6, 1.0, 0.06};
    bool tiltEnabled = true; // off: tilt never moves and only pan decides whether the subject is held
    double framingX = 0.5;   // aim point in the picture, normalised (origin top left)
    double framingY = 0.35;
    double anticipation = 0.6;       // share of the subject's own speed fed forward, used within 0...1
    bool deadZoneEnabled = true;     // hold box around the aim point
    bool smartDeadZone = true;       // the hold box collapses when left and grows back once settled
    double deadZoneSettleTime = 1.5; // seconds inside the collapsed box before it grows
    double deadZoneGrowTime = 4;     // seconds from collapsed to full size (used as at least 0.05)
    double videoDelay = 0.15;        // seconds from capture to arrival of a video frame
    bool autoSelect = true;          // the tracker chooses and adopts a subject by itself
    // Seconds unseen after which a held zone preset gives way to tracking; absent: keep holding.
    std::optional<double> resumeWhenLostAfter = 4;
    double detectionSmoothing = 0; // 0 (least) to 1 (most)
    int formatVersion = 2;         // version of the stored form
    bool pursueWhenLost = false;   // keep following the last known motion while the subject is unseen
    std::optional<int> lostPreset; // camera preset recalled when the subject stays unseen
    double lostPresetDelay = 3;    // seconds unseen before lostPreset is recalled
    double lostPresetMoveTime = 4; // seconds asked for that preset move
    bool zoomEnabled = false;      // shot sizes may zoom and move the framing point
    bool glideIntoPresets = true;  // zone presets may be approached by gliding

    friend bool operator==(const TrackingSettings&, const TrackingSettings&) = default;
};

} // namespace velmora
