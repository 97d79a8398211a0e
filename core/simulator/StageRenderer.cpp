/*
 * Paints the stage back to front through the SimCanvas interface, so later shapes cover earlier
 * ones and one drawing routine serves both bitmap and SVG output. Angles in the world become
 * pixels by way of Geometry::screenPoint, which gives fractions of the picture, or by a tangent
 * projection for the wall markers. The two render functions set up a canvas, run the shared
 * drawing and wrap up its result. The world is only read, so its owner must keep it unchanged
 * meanwhile.
 */
#include "simulator/StageRenderer.h"

#include "simulator/BitmapCanvas.h"
#include "simulator/SVGCanvas.h"
#include "simulator/SimWorld.h"
#include "text/Text.h"
#include "tracking/Geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {
constexpr double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

struct Colour {
    double red, green, blue;
};
constexpr Colour background{0.09, 0.10, 0.13};
constexpr Colour floorColour{0.14, 0.15, 0.19};
constexpr Colour trousers{0.16, 0.2, 0.3};
constexpr Colour skin{0.93, 0.76, 0.62};
constexpr Colour jacket{0.25, 0.47, 0.8};

void fill(SimCanvas& canvas, const Rect& r, Colour c) {
    canvas.fillRect(r, c.red, c.green, c.blue);
}

void drawWallMarkers(const SimWorld& world, Size size, double hy, SimCanvas& canvas) {
    const double pan = world.pan, hfov = world.hfov;
    // Outside this range the lens model has no meaning and the marker count would have no bound.
    if (!(std::abs(pan) < 1e6) || !(hfov > 0 && hfov < 180))
        return;
    const bool wide = hfov >= 15;
    const int step = wide ? 5 : 1;
    const int major = wide ? 10 : 5;
    // Starts on a multiple of step so the markers stay fixed to the wall as the camera pans. With
    // pan 3 and hfov 60, the floor of -11.4 is -12, so markers run from -60 to 60.
    const int first = static_cast<int>(std::floor((pan - hfov) / step)) * step;
    const int last = static_cast<int>(std::trunc(pan + hfov));
    const double T = std::tan(radians(hfov / 2));
    // Line widths scale with the picture: a major marker is 2 pixels wide at 640 and 4 at 1280.
    const double unit = size.width / 640;
    for (int a = first; a <= last; a += step) {
        // A marker's offset from the centre goes with the tangent of its angle: at pan 0, hfov 60
        // and width 640, the 10 degree marker lands near x = 418. The clamp stays short of 90
        // degrees, past which the tangent changes sign and a marker would appear on the wrong
        // side.
        const double x = size.width * (1 + std::tan(radians(std::clamp(a - pan, -89.0, 89.0))) / T) / 2;
        const bool isMajor = a % major == 0;
        const double g = a == 0 ? 0.75 : isMajor ? 0.42 : 0.26;
        if (isMajor)
            canvas.fillRect(Rect{x - unit, 0, 2 * unit, hy}, g, g, g);
        else
            canvas.fillRect(Rect{x - unit / 2, 0, unit, hy}, g, g, g);
    }
}

// The box is in fractions of the picture. Legs and neck come first because the jacket covers their
// ends, and the head goes over the neck last.
void drawPresenter(const Rect& box, Size size, SimCanvas& canvas) {
    const double px = box.minX() * size.width, py = box.minY() * size.height;
    const double pw = box.absWidth() * size.width, ph = box.absHeight() * size.height;
    // The radius is capped at half the shorter side; the jacket of a box 100 wide and 80 high asks
    // for 22 but gets 16.
    auto rounded = [&](double x, double y, double w, double h, double radius, Colour c) {
        canvas.fillRoundedRect(Rect{x, y, w, h}, std::min({radius, w / 2, h / 2}), c.red, c.green, c.blue);
    };
    rounded(px + 0.24 * pw, py + 0.56 * ph, 0.24 * pw, 0.44 * ph, 0.08 * pw, trousers);
    rounded(px + 0.52 * pw, py + 0.56 * ph, 0.24 * pw, 0.44 * ph, 0.08 * pw, trousers);
    canvas.fillRoundedRect(Rect{px + 0.42 * pw, py + 0.17 * ph, 0.16 * pw, 0.06 * ph}, 0, skin.red,
                           skin.green, skin.blue);
    rounded(px + 0.08 * pw, py + 0.21 * ph, 0.84 * pw, 0.40 * ph, 0.22 * pw, jacket);
    // The head sits on the presenter's direction, 0.12 of the box height below its top.
    const double s = 0.135 * ph;
    canvas.fillEllipse(Rect{px + pw / 2 - 0.42 * s, py + 0.12 * ph - 0.5 * s, 0.84 * s, s}, skin.red,
                       skin.green, skin.blue);
}

void drawPulpit(const SimWorld& world, Size size, SimCanvas& canvas) {
    const SimScene& scene = world.scene;
    const double pp = scene.podiumPan;
    const double half = scene.podiumWidth / 2;
    // Heights are tilts, so lower means smaller, and the foot ends at least 1 below the board.
    // With width 4, top -2 and person height 10, half is 2, the board ends at -2.32, the foot at
    // -8.8 and the plinth starts at -8.4.
    const double top = scene.podiumTop - 0.16 * half;
    // The foot stands where the presenter's feet are, so the presenter seems to stand behind it.
    const double bottom = std::min(top - 1, -0.88 * scene.personHeight);
    const double base = bottom + 0.2 * half;
    auto piece = [&](Angle2D a, Angle2D b, Colour c) {
        const Point pa = Geometry::screenPoint(a, world.state());
        const Point pb = Geometry::screenPoint(b, world.state());
        const double ax = pa.x * size.width, ay = pa.y * size.height;
        const double bx = pb.x * size.width, by = pb.y * size.height;
        fill(canvas, Rect{ax, ay, bx - ax, by - ay}, c);
    };
    piece({pp - 0.86 * half, top}, {pp + 0.86 * half, base}, {0.33, 0.22, 0.14}); // body
    piece({pp - 0.62 * half, top - 0.22 * half}, {pp + 0.62 * half, base + 0.22 * half},
          {0.39, 0.27, 0.17});                                                       // front panel
    piece({pp - 0.94 * half, base}, {pp + 0.94 * half, bottom}, {0.26, 0.17, 0.11}); // plinth
    piece({pp - half, scene.podiumTop}, {pp + half, top}, {0.48, 0.34, 0.22});       // top board
}

// A side as a whole pixel count, truncated; a negative side or one that is not a number counts as
// none, and one beyond the integers as the largest.
int wholePixels(double side) {
    if (!(side >= 0))
        return 0;
    return side >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(side);
}

} // namespace

void drawStage(const SimWorld& world, const SimRenderOptions& options, Size size, SimCanvas& canvas) {
    const double W = size.width, H = size.height;
    fill(canvas, Rect{0, 0, W, H}, background);

    const double hy = Geometry::screenPoint(Angle2D{world.pan, world.scene.horizon}, world.state()).y * H;
    // A horizon above the picture gives a negative hy, and the floor then fills the whole height;
    // one below the bottom draws no floor.
    if (options.floor && hy < H)
        fill(canvas, Rect{0, hy, W, H - hy}, floorColour);
    if (options.wallMarkers)
        drawWallMarkers(world, size, hy, canvas);
    if (options.presenter) {
        if (auto box = world.subjectRect())
            drawPresenter(*box, size, canvas);
    }
    if (options.pulpit)
        drawPulpit(world, size, canvas);
}

ImageRef renderStageImage(const SimWorld& world, const SimRenderOptions& options, Size size) {
    auto canvas = BitmapCanvas::create(wholePixels(size.width), wholePixels(size.height));
    if (!canvas)
        return nullptr;
    drawStage(world, options, size, *canvas);
    return canvas->takeImage();
}

std::string renderStageSVG(const SimWorld& world, const SimRenderOptions& options, Size size) {
    // A side that is not finite is drawn as an empty one rather than written as "nan".
    if (!std::isfinite(size.width))
        size.width = 0;
    if (!std::isfinite(size.height))
        size.height = 0;
    // Negative sides keep their sign, so -20.5 is written as -20 where wholePixels alone would
    // give 0.
    const int width = size.width < 0 ? -wholePixels(-size.width) : wholePixels(size.width);
    const int height = size.height < 0 ? -wholePixels(-size.height) : wholePixels(size.height);

    SVGCanvas canvas;
    drawStage(world, options, size, canvas);

    std::string svg;
    svg.reserve(canvas.body().size() + 200);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
    svg += text::decimal(width);
    svg += ' ';
    svg += text::decimal(height);
    svg += "\" width=\"";
    svg += text::decimal(width);
    svg += "\" height=\"";
    svg += text::decimal(height);
    svg += "\">\n<title>Velmora simulated camera</title>\n";
    svg += canvas.body();
    svg += "</svg>\n";
    return svg;
}

} // namespace velmora
