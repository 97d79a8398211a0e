#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

// A point in normalised frame coordinates or view coordinates (x right, y down).
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// An axis-aligned rectangle given by an origin and a size that may be negative. The derived
// edges (minX, maxX, ...) always describe the standardised rectangle, so a box dragged "backwards"
// behaves like the same box dragged forwards.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Rect null() {
        const double inf = std::numeric_limits<double>::infinity();
        return Rect{inf, inf, 0, 0};
    }
    static Rect fromEdges(double minX, double minY, double maxX, double maxY) {
        return Rect{minX, minY, maxX - minX, maxY - minY};
    }

    bool isNull() const { return std::isinf(x) || std::isinf(y); }
    bool isEmpty() const { return isNull() || width == 0 || height == 0; }

    double minX() const { return std::min(x, x + width); }
    double maxX() const { return std::max(x, x + width); }
    double midX() const { return x + width / 2; }
    double minY() const { return std::min(y, y + height); }
    double maxY() const { return std::max(y, y + height); }
    double midY() const { return y + height / 2; }
    double absWidth() const { return std::abs(width); }
    double absHeight() const { return std::abs(height); }
    Point origin() const { return {x, y}; }
    Point center() const { return {midX(), midY()}; }

    Rect standardized() const { return Rect{minX(), minY(), absWidth(), absHeight()}; }

    // Shrinks (positive) or grows (negative) every edge; an inset larger than the rectangle gives null.
    Rect insetBy(double dx, double dy) const {
        if (isNull())
            return *this;
        Rect r = standardized();
        r.x += dx;
        r.y += dy;
        r.width -= 2 * dx;
        r.height -= 2 * dy;
        if (r.width < 0 || r.height < 0)
            return null();
        return r;
    }

    // Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
    bool contains(Point p) const {
        if (isEmpty())
            return false;
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// A closed interval lower...upper.
template <typename T> struct ClosedRange {
    T lowerBound{};
    T upperBound{};
    bool contains(T v) const { return v >= lowerBound && v <= upperBound; }
    T clamp(T v) const { return std::min(std::max(v, lowerBound), upperBound); }
    friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

} // namespace velmora
