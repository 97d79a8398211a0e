/*
 * Turns each fill into one line of SVG text appended to body_, in call order, so later shapes
 * paint over earlier ones. A fill standardizes its rectangle, then writes the element name, its
 * numeric attributes and last the colour, which also ends the element. The file-local helpers go
 * through the public static appenders, so numbers and colours have one format throughout.
 */
#include "simulator/SVGCanvas.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora {

void SVGCanvas::appendNumber(std::string& out, double value) {
    char buffer[400]; // the widest double in fixed notation has 309 integer digits
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (ec == std::errc())
        out.append(buffer, end);
}

void SVGCanvas::appendColour(std::string& out, double red, double green, double blue) {
    static constexpr char digits[] = "0123456789abcdef";
    out += '#';
    for (double component : {red, green, blue}) {
        // Two hex digits, high half first: 0.10 becomes byte 26, whose halves 1 and 10 give "1a".
        const int byte = colourByte(component);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
}

namespace {
void attribute(std::string& out, const char* name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    SVGCanvas::appendNumber(out, value);
    out += '"';
}
// Closes the element and its line, so it must come after every attribute.
void fill(std::string& out, double red, double green, double blue) {
    out += " fill=\"";
    SVGCanvas::appendColour(out, red, green, blue);
    out += "\"/>\n";
}
} // namespace

void SVGCanvas::fillRect(const Rect& rect, double red, double green, double blue) {
    const Rect r = rect.standardized();
    body_ += "<rect";
    attribute(body_, "x", r.minX());
    attribute(body_, "y", r.minY());
    attribute(body_, "width", r.width);
    attribute(body_, "height", r.height);
    fill(body_, red, green, blue);
}

void SVGCanvas::fillRoundedRect(const Rect& rect, double cornerRadius, double red, double green,
                                double blue) {
    const Rect r = rect.standardized();
    body_ += "<rect";
    attribute(body_, "x", r.minX());
    attribute(body_, "y", r.minY());
    attribute(body_, "width", r.width);
    attribute(body_, "height", r.height);
    // With ry absent, SVG uses the same radius for y and limits it to half a side.
    attribute(body_, "rx", cornerRadius);
    fill(body_, red, green, blue);
}

void SVGCanvas::fillEllipse(const Rect& rect, double red, double green, double blue) {
    const Rect r = rect.standardized();
    body_ += "<ellipse";
    attribute(body_, "cx", r.midX());
    attribute(body_, "cy", r.midY());
    attribute(body_, "rx", r.width / 2);
    attribute(body_, "ry", r.height / 2);
    fill(body_, red, green, blue);
}

} // namespace velmora
