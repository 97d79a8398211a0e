#pragma once

#include "simulator/SimCanvas.h"

#include <string>

namespace velmora {

// A canvas that writes each fill as one SVG element line. Numbers carry two decimals with a point,
// whatever the process locale.
class SVGCanvas final : public SimCanvas {
public:
    void fillRect(const Rect& rect, double red, double green, double blue) override;
    void fillRoundedRect(const Rect& rect, double cornerRadius, double red, double green,
                         double blue) override;
    void fillEllipse(const Rect& rect, double red, double green, double blue) override;

    const std::string& body() const { return body_; }

    // The number as an SVG attribute value of this canvas: fixed, two decimals.
    static void appendNumber(std::string& out, double value);
    // "#rrggbb" from components in 0...1.
    static void appendColour(std::string& out, double red, double green, double blue);

private:
    std::string body_;
};

} // namespace velmora
