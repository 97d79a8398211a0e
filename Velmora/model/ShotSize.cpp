/*
 * Names the shot sizes and works out the lens angle and framing height that fit a person of a
 * given angular height.
 */
#include "model/ShotSize.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

const char* rawValue(ShotSize size) {
    switch (size) {
    case ShotSize::close:
        return "close";
    case ShotSize::medium:
        return "medium";
    case ShotSize::cowboy:
        return "cowboy";
    case ShotSize::full:
        return "full";
    }
    return "medium";
}

std::optional<ShotSize> shotSizeFromRawValue(std::string_view raw) {
    for (ShotSize size : allShotSizes)
        if (raw == rawValue(size))
            return size;
    return std::nullopt;
}

double framingFactor(ShotSize size) {
    switch (size) {
    case ShotSize::close:
        return 0.26;
    case ShotSize::medium:
        return 0.47;
    case ShotSize::cowboy:
        return 0.66;
    case ShotSize::full:
        return 1.1;
    }
    return 0.47;
}

// For 2 degrees above, 18 below and a medium shot, top is 3.6 and bottom 20 × 0.47 − 2 = 7.4,
// giving an hfov of about 19.4 and a framingY of about 0.33.
ShotFraming shotFraming(SubjectHeight subject, ShotSize size) {
    constexpr double radians = std::numbers::pi / 180;
    const double height = subject.above + subject.below;
    // Angles from the aim point to the picture's top and bottom edges; 8 % head room.
    const double top = subject.above + 0.08 * height;
    double bottom = height * framingFactor(size) - subject.above;
    // Keeps the aim point above the picture's middle and the angle above zero: a close shot of
    // that person gives 3.2, raised to 4.1.
    if (bottom <= top + 0.5)
        bottom = top + 0.5;
    const double halfHeight = std::tan((top + bottom) / 2 * radians);
    // Widens the half height to the half width of a 16:9 picture.
    const double hfov = 2 * std::atan(16 * halfHeight / 9) / radians;
    const double framingY = (1 - std::tan((bottom - top) / 2 * radians) / halfHeight) / 2;
    return {std::min(75.0, std::max(2.0, hfov)), std::min(std::max(framingY, 0.05), 0.5)};
}

} // namespace velmora
