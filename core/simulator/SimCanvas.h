#pragma once

#include "tracking/Rect.h"

#include <algorithm>
#include <cmath>

namespace velmora {

// A colour component as the byte that every canvas writes, so that the bitmap and the SVG of one
// stage show the same colours: times 255, rounded with halves away from zero, held to 0...255; not
// a number gives 0.
inline int colourByte(double component) {
    const double scaled = std::round(component * 255);
    return std::isnan(scaled) ? 0 : static_cast<int>(std::clamp(scaled, 0.0, 255.0));
}

// What the stage drawing needs of a surface: opaque fills in pixel coordinates with the origin at
// the top left and y growing downwards. Colours are red, green, blue in 0...1.
class SimCanvas {
public:
    virtual ~SimCanvas() = default;
    virtual void fillRect(const Rect& rect, double red, double green, double blue) = 0;
    // The same radius in x and y.
    virtual void fillRoundedRect(const Rect& rect, double cornerRadius, double red, double green,
                                 double blue) = 0;
    // The ellipse inscribed in the rectangle.
    virtual void fillEllipse(const Rect& rect, double red, double green, double blue) = 0;
};

} // namespace velmora
