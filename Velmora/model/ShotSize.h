#pragma once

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

} // namespace velmora
