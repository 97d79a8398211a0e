/*
 * Checks the stage drawing as text and as pixels. The helpers form a chain: stageWorld sets a
 * pose, body draws it on an SVG canvas, lines splits the result into one element per line, and
 * attr and num read attributes back. Expected places are projected again in the tests, by tangent
 * or with Geometry::screenPoint, and elements are found by index, so the drawing order is part of
 * what is tested. The later tests render bitmaps from the same worlds and hold them against the
 * colours of the SVG.
 */
#include "simulator/StageRenderer.h"
#include "simulator/BitmapCanvas.h"
#include "simulator/SVGCanvas.h"
#include "simulator/SimWorld.h"
#include "tracking/Geometry.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr Size frameSize{640, 360};

// The pose is written straight into the world, so no motor or elapsed time takes part. The default
// path has a single stop, which keeps the presenter at pan 0.
SimWorld stageWorld(double pan, double tilt, double hfov,
                    SubjectPath path = SubjectPath({{0, 0, 0}}, false)) {
    SimWorld world(std::move(path), 0);
    world.pan = pan;
    world.tilt = tilt;
    world.hfov = hfov;
    return world;
}

// A newline at the very end adds no empty element, so a document of four lines gives exactly four
// entries.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Returns the elements without the document's header and title: index 0 is the background and the
// selected shapes start at index 1.
std::string body(const SimWorld& world, SimRenderOptions options, Size size = frameSize) {
    SVGCanvas canvas;
    drawStage(world, options, size, canvas);
    return canvas.body();
}

// One element line read back: the value of an attribute as a number, or its text.
std::string attr(const std::string& line, const std::string& name) {
    // The leading space keeps "x" from matching inside "rx" or "cx".
    const auto at = line.find(" " + name + "=\"");
    if (at == std::string::npos)
        return {};
    // Skips the space, the name, the equals sign and the quote: for "rx" that is 2 + 3 = 5
    // characters.
    const auto start = at + name.size() + 3;
    return line.substr(start, line.find('"', start) - start);
}
// std::stod throws on the empty text of a missing attribute, so an absent one cannot pass as 0.
double num(const std::string& line, const std::string& name) {
    return std::stod(attr(line, name));
}

// The first two flags together select wall markers and floor, the third the presenter and the
// fourth the pulpit.
const SimRenderOptions nothing{false, false, false, false};

TEST(StageRendererTest, WithNothingSelectedOnlyTheBackgroundIsDrawn) {
    EXPECT_EQ(
        renderStageSVG(stageWorld(0, 0, 30), nothing, frameSize),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 640 360\" width=\"640\" height=\"360\">\n"
        "<title>Velmora simulated camera</title>\n"
        "<rect x=\"0.00\" y=\"0.00\" width=\"640.00\" height=\"360.00\" fill=\"#171a21\"/>\n"
        "</svg>\n");
}

TEST(StageRendererTest, DocumentSizeIsTruncatedButDrawingIsNot) {
    // The header cuts 640.7 to 640 and 360.2 to 360, while the background keeps the fractions and
    // so still covers the whole requested size.
    const auto svg = lines(renderStageSVG(stageWorld(0, 0, 30), nothing, Size{640.7, 360.2}));
    ASSERT_EQ(svg.size(), 4u);
    EXPECT_EQ(
        svg[0],
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 640 360\" width=\"640\" height=\"360\">");
    EXPECT_EQ(svg[2], "<rect x=\"0.00\" y=\"0.00\" width=\"640.70\" height=\"360.20\" fill=\"#171a21\"/>");
    // Sizes that are not numbers draw nothing of a size rather than "nan".
    EXPECT_EQ(lines(renderStageSVG(stageWorld(0, 0, 30), nothing, Size{NAN, INFINITY}))[2],
              "<rect x=\"0.00\" y=\"0.00\" width=\"0.00\" height=\"0.00\" fill=\"#171a21\"/>");
}

TEST(StageRendererTest, FineWallMarkersAtNarrowFieldOfView) {
    // The horizon is far below the picture here: no floor, markers longer than the picture.
    const SimWorld world = stageWorld(0, 0, 9.5);
    const auto out = lines(body(world, SimRenderOptions{true, true, false, false}));
    // Half the field of view is 4.75 degrees, so the expected markers run well past both picture
    // edges.
    ASSERT_EQ(out.size(), 1u + 20u) << "background and one marker per degree from -10 through 9";
    // Projection onto a flat picture: x grows with the tangent of the angle, scaled so that 0
    // degrees lands on 320 and 4.75 degrees on the right edge, 640.
    const double T = std::tan(9.5 / 2 * M_PI / 180);
    for (int a = -10; a <= 9; ++a) {
        const std::string& line = out[static_cast<std::size_t>(a + 11)];
        const bool major = a % 5 == 0;
        const double width = major ? 2 : 1;
        const double x = 640 * (1 + std::tan(a * M_PI / 180) / T) / 2;
        // A marker is centred on its angle, so its left edge lies half a width before it. The SVG
        // has two decimals, an error of up to 0.005, which the tolerance of 0.006 just admits.
        EXPECT_NEAR(num(line, "x"), x - width / 2, 0.006) << a;
        EXPECT_EQ(num(line, "width"), width) << a;
        EXPECT_GT(num(line, "height"), 360) << a;
        EXPECT_EQ(attr(line, "fill"), a == 0 ? "#bfbfbf" : major ? "#6b6b6b" : "#424242") << a;
    }
}

TEST(StageRendererTest, CoarseWallMarkersAndFloorAtWideFieldOfView) {
    const SimWorld world = stageWorld(0, -3, 20);
    const auto out = lines(body(world, SimRenderOptions{true, true, false, false}));
    ASSERT_EQ(out.size(), 2u + 9u) << "background, floor and a marker every 5 degrees from -20 through 20";
    // The floor begins at tilt -6, here 3 degrees below the camera's axis. The next check makes
    // sure that this line is inside the picture, as the height expected below would otherwise mean
    // nothing.
    const double hy = Geometry::screenPoint({0, -6}, PTZState{0, -3, 20}).y * 360;
    ASSERT_LT(hy, 360);
    EXPECT_NEAR(num(out[1], "y"), hy, 0.006);
    EXPECT_NEAR(num(out[1], "height"), 360 - hy, 0.006);
    EXPECT_EQ(attr(out[1], "fill"), "#242630");
    for (int i = 0; i < 9; ++i) {
        const int a = -20 + 5 * i;
        // With a marker every 5 degrees the wide ones are the multiples of 10, not of 5 as in the
        // narrow view.
        EXPECT_EQ(num(out[2 + i], "width"), a % 10 == 0 ? 2 : 1) << a;
        // Markers are as tall as the wall above the floor, so they do not run on over it.
        EXPECT_NEAR(num(out[2 + i], "height"), hy, 0.006) << a;
    }
}

TEST(StageRendererTest, PresenterIsDrawnWhenTheHeadIsInThePicture) {
    // Head inside, legs far outside: all five shapes at their computed places.
    SimWorld world = stageWorld(0, 0, 9.5);
    // The box is in fractions of the picture and exists because the head is on the camera's axis.
    // A lower edge beyond 1 confirms that the legs leave the picture, which is the case wanted
    // here.
    const Rect box = *world.subjectRect();
    ASSERT_GT(box.maxY(), 1);
    const auto out = lines(body(world, SimRenderOptions{false, false, true, false}));
    // The background and five shapes, from back to front: both legs, neck, torso, head.
    ASSERT_EQ(out.size(), 6u);
    const double px = box.x * 640, py = box.y * 360, pw = box.width * 640, ph = box.height * 360;
    EXPECT_NEAR(num(out[1], "x"), px + 0.24 * pw, 0.006); // left leg
    EXPECT_NEAR(num(out[1], "y"), py + 0.56 * ph, 0.006);
    EXPECT_NEAR(num(out[1], "rx"), 0.08 * pw, 0.006);
    EXPECT_NEAR(num(out[2], "x"), px + 0.52 * pw, 0.006); // right leg
    // Compared as text: a square corner is still written as "0.00", and a missing attribute would
    // read as empty.
    EXPECT_EQ(attr(out[3], "rx"), "0.00");                // neck
    EXPECT_EQ(attr(out[3], "fill"), "#edc29e");
    EXPECT_NEAR(num(out[4], "width"), 0.84 * pw, 0.006); // torso
    // The corner radius takes the smaller of a share of the width and a share of the height.
    EXPECT_NEAR(num(out[4], "rx"), std::min(0.22 * pw, 0.2 * ph), 0.006);
    EXPECT_EQ(attr(out[4], "fill"), "#4078cc");
    // Finding the tag at position 0 means that the line starts with it.
    EXPECT_EQ(out[5].rfind("<ellipse", 0), 0u); // head, on the direction
    EXPECT_NEAR(num(out[5], "cx"), 320, 0.006);
    EXPECT_NEAR(num(out[5], "cy"), 180, 0.006);
    // The head is 0.135 of the box high, and ry is half of that.
    EXPECT_NEAR(num(out[5], "ry"), 0.135 * ph / 2, 0.006);

    // Head just above the picture while the body is in it: nothing at all.
    world.tilt = -3.5;
    // At this zoom the picture reaches about 2.7 degrees above the axis, and the head is now 3.5
    // above it. Without a box even the visible body is left out.
    ASSERT_FALSE(world.subjectRect());
    EXPECT_EQ(lines(body(world, SimRenderOptions{false, false, true, false})).size(), 1u);
}

TEST(StageRendererTest, PulpitPiecesSpanTheirCornerProjections) {
    const SimWorld world = stageWorld(0, -1.28, 9.5);
    const auto out = lines(body(world, SimRenderOptions{false, false, false, true}));
    ASSERT_EQ(out.size(), 5u);
    // Degrees, derived from the half width: the top board ends at -2.7 - 0.272 = -2.972 and the
    // plinth starts at -8.8 + 0.34 = -8.46.
    const double half = 1.7, top = -2.7 - 0.16 * half, bottom = -8.8, base = bottom + 0.2 * half;
    // Turns a direction into pixels. The pose must be the same as the world's above, or every
    // expected edge shifts.
    auto px = [&](Angle2D a) {
        const Point p = Geometry::screenPoint(a, PTZState{0, -1.28, 9.5});
        return Point{p.x * 640, p.y * 360};
    };
    // The top board spans from the pulpit's top edge down to "top".
    const Point a = px({-half, -2.7}), b = px({half, top});
    // The first corner is the upper left one: tilt grows upwards but y downwards, so -2.7 gives
    // the smaller y.
    EXPECT_NEAR(num(out[4], "x"), a.x, 0.006);
    EXPECT_NEAR(num(out[4], "y"), a.y, 0.006);
    EXPECT_NEAR(num(out[4], "width"), b.x - a.x, 0.006);
    EXPECT_NEAR(num(out[4], "height"), b.y - a.y, 0.006);
    EXPECT_EQ(attr(out[4], "fill"), "#7a5738");
    const Point c = px({0.94 * half, bottom});
    EXPECT_NEAR(num(out[3], "y") + num(out[3], "height"), c.y, 0.006); // the plinth reaches the bottom
    EXPECT_NEAR(num(out[3], "y"), px({0, base}).y, 0.006);
}

// Formatting must not follow the process locale: a German one writes a comma for the point.
TEST(StageRendererTest, NumbersAreTheSameUnderACommaLocale) {
    const SimWorld world = stageWorld(2.5, -1.28, 9.5);
    // Sizes with fractions make sure that decimal points occur in the text; the next check proves
    // it, since a text without any could not show a wrong one.
    const std::string reference = renderStageSVG(world, SimRenderOptions(), Size{640.5, 360.25});
    ASSERT_NE(reference.find("640.50"), std::string::npos);

    // With this facet a stream would write 1234.5 as "1.234,5", so both the decimal sign and the
    // grouping would show up in the comparison.
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale owns the facet and deletes it. The locale has no name, so the C locale gets a
    // test of its own below.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    EXPECT_EQ(renderStageSVG(world, SimRenderOptions(), Size{640.5, 360.25}), reference);
    // The global locale outlives the test and must be put back. The check before it is not a fatal
    // one, so this line is reached even when it fails.
    std::locale::global(saved);
}

TEST(StageRendererTest, NumbersAreTheSameUnderAGermanCLocale) {
    const SimWorld world = stageWorld(2.5, -1.28, 9.5);
    const std::string reference = renderStageSVG(world, SimRenderOptions(), Size{640.5, 360.25});
    // Copied at once, because a later setlocale call may overwrite the text behind the returned
    // pointer.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    // scripts/setup generates the locale; without it the check would prove nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is not installed";
    const std::string german = renderStageSVG(world, SimRenderOptions(), Size{640.5, 360.25});
    // Restored before the comparison, so a mismatch cannot leave the German locale to later tests.
    std::setlocale(LC_ALL, savedC.c_str());
    EXPECT_EQ(german, reference);
}

TEST(StageRendererTest, ColoursRoundHalvesAwayFromZero) {
    struct Case {
        double r, g, b;
        const char* expected;
    };
    // Components are scaled by 255 and rounded: 0.5 gives 127.5 and so 128 (80), 0.1 gives 25.5
    // and so 26 (1a), 0.09 gives 22.95 and so 23 (17). Below 0 and not a number become 00, above 1
    // becomes ff.
    const Case cases[] = {{0, 0, 0, "#000000"},
                          {1, 1, 1, "#ffffff"},
                          {0.5, 0.1, 0.09, "#801a17"},
                          {2.5 / 255, 0.5 / 255, 1.49 / 255, "#030101"},
                          {-1, 7, NAN, "#00ff00"}};
    for (const Case& c : cases) {
        // The colour is appended, so each case needs an empty string of its own.
        std::string out;
        SVGCanvas::appendColour(out, c.r, c.g, c.b);
        EXPECT_EQ(out, c.expected);
    }
}

// 0xAARRGGBB of a pixel, against an RGB colour, allowing for the painter's rounding.
void expectPixel(const Image& image, int x, int y, double r, double g, double b) {
    // Guards the pixel read below. A fatal failure leaves just this helper; the calling test goes
    // on.
    ASSERT_TRUE(x >= 0 && x < image.width && y >= 0 && y < image.height) << x << "," << y;
    const std::uint32_t p = image.pixel(x, y);
    EXPECT_EQ(p >> 24, 0xffu) << x << "," << y;
    EXPECT_NEAR(static_cast<double>((p >> 16) & 0xff), r * 255, 1.0) << x << "," << y;
    EXPECT_NEAR(static_cast<double>((p >> 8) & 0xff), g * 255, 1.0) << x << "," << y;
    EXPECT_NEAR(static_cast<double>(p & 0xff), b * 255, 1.0) << x << "," << y;
}

TEST(StageRendererTest, BitmapShowsWhatTheSVGDescribes) {
    // Camera looking down at the presenter beside the pulpit, horizon in the picture.
    SimWorld world = stageWorld(3, -4, 20, SubjectPath({{0, 6, 0}}, false));
    const ImageRef image = renderStageImage(world, SimRenderOptions(), frameSize);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 360);
    // Four bytes per pixel and no padding between rows.
    EXPECT_EQ(image->bytesPerRow, 640 * 4);

    expectPixel(*image, 5, 5, 0.09, 0.10, 0.13);   // wall, top left, y grows downwards
    expectPixel(*image, 5, 355, 0.14, 0.15, 0.19); // floor, bottom left
    // The path's stop puts the presenter at pan 6, and the head is at tilt 0.
    const Point head = Geometry::screenPoint({6, 0}, PTZState{3, -4, 20});
    expectPixel(*image, static_cast<int>(head.x * 640), static_cast<int>(head.y * 360), 0.93, 0.76, 0.62);
    const Rect box = *world.subjectRect();
    expectPixel(*image, static_cast<int>(box.midX() * 640),
                static_cast<int>((box.y + 0.4 * box.height) * 360), 0.25, 0.47, 0.8); // jacket
    // Tilt -2.75 lies within the top board, which spans -2.7 to -2.972.
    const Point board = Geometry::screenPoint({0, -2.75}, PTZState{3, -4, 20});
    expectPixel(*image, static_cast<int>(board.x * 640), static_cast<int>(board.y * 360), 0.48, 0.34, 0.22);
    // Tilt -1 is above both the pulpit and the horizon, so the marker is uncovered there. It is 2
    // pixels wide and centred on x, so the pixel at floor(x) is covered in full and has no blended
    // edge.
    const Point zero = Geometry::screenPoint({0, -1}, PTZState{3, -4, 20});
    expectPixel(*image, static_cast<int>(std::floor(zero.x * 640)), static_cast<int>(zero.y * 360), 0.75,
                0.75,
                0.75); // the marker at 0 degrees
}

// The bitmap paints exactly the byte that the SVG writes, for every colour of the stage and for
// components that fall between two bytes.
TEST(StageRendererTest, BitmapAndSVGAgreeOnEveryColour) {
    struct Colour {
        double r, g, b;
    };
    const Colour colours[] = {{0.09, 0.10, 0.13},
                              {0.14, 0.15, 0.19},
                              {0.75, 0.42, 0.26},
                              {0.16, 0.2, 0.3},
                              {0.93, 0.76, 0.62},
                              {0.25, 0.47, 0.8},
                              {0.33, 0.22, 0.14},
                              {0.39, 0.27, 0.17},
                              {0.26, 0.17, 0.11},
                              {0.48, 0.34, 0.22},
                              {2.5 / 255, 0.5 / 255, 1.49 / 255}};
    for (const Colour& c : colours) {
        // The rectangle fills the single pixel completely, so no edge blending can alter the
        // colour.
        auto canvas = BitmapCanvas::create(1, 1);
        ASSERT_TRUE(canvas);
        canvas->fillRect(Rect{0, 0, 1, 1}, c.r, c.g, c.b);
        const ImageRef image = canvas->takeImage();
        ASSERT_TRUE(image);
        // Room for the hash sign, six digits and the terminating zero; masking off the alpha below
        // keeps it to six digits.
        char pixel[8];
        std::snprintf(pixel, sizeof pixel, "#%06x", image->pixel(0, 0) & 0xffffffu);
        std::string svg;
        SVGCanvas::appendColour(svg, c.r, c.g, c.b);
        EXPECT_EQ(pixel, svg) << c.r << " " << c.g << " " << c.b;
    }

    // The whole picture too: the background of the stage is #171a21 in both.
    const SimRenderOptions nothing{false, false, false, false};
    const SimWorld world = stageWorld(0, 0, 30);
    const ImageRef image = renderStageImage(world, nothing, frameSize);
    ASSERT_TRUE(image);
    // Opaque alpha, then 0.09, 0.10 and 0.13 as bytes: 23, 26 and 33, which is 17, 1a and 21.
    EXPECT_EQ(image->pixel(320, 180), 0xff171a21u);
    EXPECT_NE(renderStageSVG(world, nothing, frameSize).find("fill=\"#171a21\""), std::string::npos);
}

TEST(StageRendererTest, BitmapOfNoSizeIsAbsent) {
    const SimWorld world = stageWorld(0, 0, 30);
    // Each size has a side that is below one pixel, not finite or far too large for a bitmap. The
    // SVG of such a size is still written, with zeros for what is not a number.
    for (Size size :
         {Size{0, 0}, Size{0.9, 360}, Size{640, -1}, Size{NAN, 360}, Size{INFINITY, 360}, Size{1e12, 1}})
        EXPECT_FALSE(renderStageImage(world, SimRenderOptions(), size)) << size.width << "x" << size.height;
    // Fractions are cut off, not rounded: 1.9 gives one pixel, just as 0.9 above gave none.
    const ImageRef tiny = renderStageImage(world, SimRenderOptions(), Size{1.9, 1.2});
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width, 1);
    EXPECT_EQ(tiny->height, 1);
}

TEST(StageRendererTest, BitmapCanvasSurvivesDegenerateShapes) {
    auto canvas = BitmapCanvas::create(8, 8);
    ASSERT_TRUE(canvas);
    canvas->fillEllipse(Rect{1, 1, 0, 4}, 1, 0, 0);           // flat
    canvas->fillRect(Rect{NAN, 0, 4, 4}, 1, 0, 0);            // not a number
    // Negative sizes count backwards from the corner, so this covers 2 to 6 both ways. The radius
    // is limited to what fits, which leaves a disc around (4, 4).
    canvas->fillRoundedRect(Rect{6, 6, -4, -4}, 50, 0, 0, 1); // backwards, radius too large
    // Painted last, to show that the odd shapes before it left the canvas usable.
    canvas->fillRect(Rect{0, 0, 1, 1}, 0, 1, 0);              // still paints afterwards
    const ImageRef image = canvas->takeImage();
    ASSERT_TRUE(image);
    expectPixel(*image, 0, 0, 0, 1, 0);
    expectPixel(*image, 4, 4, 0, 0, 1);
    // Zero in all four bytes, alpha included: the canvas starts out empty and none of the shapes
    // reached this corner.
    EXPECT_EQ(image->pixel(7, 7), 0u); // untouched pixels stay transparent
}

} // namespace
} // namespace velmora
