#include "model/ShotSize.h"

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

} // namespace velmora
