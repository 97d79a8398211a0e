#pragma once

#include "model/SubjectHeight.h"

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// How much of the followed person a shot shows, from the top of the head downwards.
enum class ShotSize {
    close,  // to the chest
    medium, // to the hips
    cowboy, // to mid-thigh
    full,   // to the feet, with room below them
};

// In the order the pickers list them.
constexpr std::array<ShotSize, 4> allShotSizes{ShotSize::close, ShotSize::medium, ShotSize::cowboy,
                                               ShotSize::full};

// "close", "medium", "cowboy" or "full".
const char* rawValue(ShotSize size);
// Exactly one of the four raw values; any other text (another capitalisation included) gives nothing.
std::optional<ShotSize> shotSizeFromRawValue(std::string_view raw);

// The depth of the shot as a fraction of the person's height, measured from the top of the person.
double framingFactor(ShotSize size);

// How a shot of a person of this height is framed: the horizontal angle of view (within the lens's
// 2 to 75 degrees) and the framing point's height in the picture, so that the person's head keeps
// 8 % head room and the shot ends at the size's depth.
struct ShotFraming {
    double hfov = 0;
    double framingY = 0;
};
ShotFraming shotFraming(SubjectHeight height, ShotSize size);

} // namespace velmora
