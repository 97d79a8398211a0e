#pragma once

#include "tracking/Rect.h"

#include <cstdint>

namespace velmora {

// What each stored setting may hold: the widest that the inspector's dials and the remote "set"
// let anyone store. The dials and the remote keys take their ranges from here, and the settings
// file is read back into them (storage/WithinLimits), so that a value typed into the file by
// hand cannot stop the camera or show as a number nobody can read. A dial may show a narrower part
// of its range.
struct SettingLimits {
    SettingLimits() = delete;

    // Tracking settings, of each axis.
    static constexpr ClosedRange<double> maxSpeed{0.1, 100}; // degrees per second
    static constexpr ClosedRange<double> inertia{0, 1};
    static constexpr ClosedRange<double> responsiveness{0.1, 5};
    static constexpr ClosedRange<double> deadZone{0, 0.4}; // half the hold box, a fraction of the frame

    // Tracking settings of the camera.
    static constexpr ClosedRange<double> framing{0, 1}; // framingX from the left, framingY from the top
    static constexpr ClosedRange<double> anticipation{0, 1};
    static constexpr ClosedRange<double> detectionSmoothing{0, 1};
    static constexpr ClosedRange<double> deadZoneSettleTime{0, 10};  // seconds
    static constexpr ClosedRange<double> deadZoneGrowTime{0.5, 20};  // seconds
    static constexpr ClosedRange<double> resumeWhenLostAfter{0, 30}; // seconds
    static constexpr ClosedRange<double> lostPreset{0, 100};         // 0 is none
    static constexpr ClosedRange<double> lostPresetDelay{0, 60};     // seconds
    static constexpr ClosedRange<double> lostPresetMoveTime{2, 30};  // seconds

    // A preset zone's.
    static constexpr ClosedRange<double> dwellTime{0, 3600};  // seconds
    static constexpr ClosedRange<double> zoneMoveTime{2, 99}; // seconds
    static constexpr ClosedRange<double> zonePreset{1, 100};

    // The remote control's port.
    static constexpr ClosedRange<std::int64_t> apiPort{1024, 65535};
};

} // namespace velmora
