#pragma once

namespace velmora {

// Half sizes of the hold box around the aim point: a fraction of the picture width and height.
struct HoldBox {
    double halfWidth = 0;
    double halfHeight = 0;
    friend bool operator==(const HoldBox&, const HoldBox&) = default;
};

} // namespace velmora
