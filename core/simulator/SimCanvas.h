#pragma once

#include "tracking/Rect.h"

namespace velmora {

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
