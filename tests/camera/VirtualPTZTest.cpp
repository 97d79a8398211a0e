// The virtual PTZ camera of the closed-loop benchmark: its head integrates the drive speeds it is
// sent within the speed range it advertises and stops at its limits, and its picture is the crop
// of the footage that its documented mapping gives for the head's pan, tilt and zoom.
#include "support/CameraHTTPTestSupport.h"

#include "camera/JPEGDecoder.h"
#include "support/VirtualPTZ.h"
#include "tracking/HostTime.h"

#include <cmath>
#include <numbers>

using namespace velmora;
using namespace velmora::test;

namespace {

std::vector<URLQueryItem> panRight(int hundredths) {
    return {{"c.1.pan.speed.mode.dir", "manual"},
            {"c.1.pan.speed.dir", std::to_string(hundredths)},
            {"c.1.pan", "right"},
            {"c.1.tilt", "stop"}};
}

double tanDegrees(double degrees) {
    return std::tan(degrees * std::numbers::pi / 180);
}

// A black footage frame with a 3×3 white square centred on `marker`.
ImageRef markedFrame(Point marker) {
    auto image = Image::make(768, 576);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const bool white = std::abs(x + 0.5 - marker.x) < 1.5 && std::abs(y + 0.5 - marker.y) < 1.5;
            const std::uint32_t value = white ? 0xffffffffu : 0xff000000u;
            std::memcpy(image->pixels.data() + static_cast<std::size_t>(y) * image->bytesPerRow + 4 * x,
                        &value, 4);
        }
    return image;
}

// The centroid of the bright pixels of a picture, in pixels.
std::optional<Point> brightCentroid(const Image& image) {
    double sx = 0, sy = 0, weight = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double level = image.pixel(x, y) & 0xff;
            if (level > 40) {
                sx += (x + 0.5) * level;
                sy += (y + 0.5) * level;
                weight += level;
            }
        }
    if (weight == 0)
        return std::nullopt;
    return Point{sx / weight, sy / weight};
}

} // namespace

TEST(VirtualPTZTest, DriveMovesTheHeadBySpeedTimesTimeWithinTheAdvertisedSpeedsAndLimits) {
    struct Case {
        int requested;   // hundredths of a degree per second
        double expected; // degrees per second
    };
    // The camera advertises 1...5 degrees per second.
    for (const Case c : {Case{300, 3}, Case{2000, 5}, Case{40, 1}}) {
        SCOPED_TRACE(c.requested);
        FakeCamera camera;
        camera.setSpeedRange(100, 500);
        camera.setHeadLimits(FakeCamera::HeadLimits{-10, 1.5, -5, 5});
        camera.setHead(0, 0, 25);
        HTTPClient client("", "", 5);

        const double sentFrom = hostTime();
        control(client, camera, panRight(c.requested));
        const double answered = hostTime();
        EXPECT_DOUBLE_EQ(camera.head().panSpeed, c.expected);
        // pan = v·t, for a t between the answer and the next reading (or the request and its end).
        ASSERT_TRUE(camera.waitFor([&] { return hostTime() > answered + 0.2; }));
        const double before = hostTime();
        const double pan = camera.head().pan;
        const double after = hostTime();
        EXPECT_GE(pan, std::min(1.5, c.expected * (before - answered)));
        EXPECT_LE(pan, std::min(1.5, c.expected * (after - sentFrom)));

        // And no further than the limit, where it stays.
        ASSERT_TRUE(camera.waitFor([&] { return camera.head().pan >= 1.5; }, std::chrono::seconds(60)));
        EXPECT_DOUBLE_EQ(camera.head().pan, 1.5);
        EXPECT_DOUBLE_EQ(camera.head().tilt, 0);
    }
}

TEST(VirtualPTZTest, MapsPictureAndFootageAsDocumented) {
    const auto optics = VirtualPTZ::Optics::widestView(768, 576, 60);
    EXPECT_NEAR(optics.focal, 384 / tanDegrees(30), 1e-9);

    // The widest view at rest spans the footage's width exactly, centred on its centre.
    const PTZState widest{0, 0, 60, false, 0};
    EXPECT_NEAR(VirtualPTZ::footagePixel(optics, Point{0, 0.5}, widest).x, 0, 1e-9);
    EXPECT_NEAR(VirtualPTZ::footagePixel(optics, Point{1, 0.5}, widest).x, 768, 1e-9);
    EXPECT_NEAR(VirtualPTZ::footagePixel(optics, Point{0.5, 0.5}, widest).y, 288, 1e-9);

    // Panned and zoomed: the centre and the edges move with the pinhole's tangents.
    const PTZState turned{10, -4, 25, false, 0};
    const Point centre = VirtualPTZ::footagePixel(optics, Point{0.5, 0.5}, turned);
    EXPECT_NEAR(centre.x, 384 + optics.focal * tanDegrees(10), 1e-9);
    EXPECT_NEAR(centre.y, 288 + optics.focal * tanDegrees(4), 1e-9);
    EXPECT_NEAR(VirtualPTZ::footagePixel(optics, Point{0, 0.5}, turned).x,
                384 + optics.focal * tanDegrees(-2.5), 1e-9);
    const Point back = VirtualPTZ::picturePoint(optics, Point{500, 200}, turned);
    const Point again = VirtualPTZ::footagePixel(optics, back, turned);
    EXPECT_NEAR(again.x, 500, 1e-9);
    EXPECT_NEAR(again.y, 200, 1e-9);

    // The head may turn until the picture's edge meets the footage's.
    const auto limits = VirtualPTZ::limitsFor(optics, 25);
    EXPECT_NEAR(limits.panMax, 17.5, 1e-9);
    EXPECT_NEAR(limits.panMin, -17.5, 1e-9);
    const PTZState atEdge{limits.panMax, limits.tiltMax, 25, false, 0};
    EXPECT_NEAR(VirtualPTZ::footagePixel(optics, Point{1, 0}, atEdge).x, 768, 1e-9);
    EXPECT_NEAR(VirtualPTZ::footagePixel(optics, Point{1, 0}, atEdge).y, 0, 1e-9);
}

TEST(VirtualPTZTest, PictureShowsTheFootageWhereTheMappingPutsIt) {
    const auto optics = VirtualPTZ::Optics::widestView(768, 576, 60);
    const Point marker{520, 230};
    VirtualPTZ camera({markedFrame(marker)}, 10, optics);
    for (const PTZState pose : {PTZState{0, 0, 60, false, 0}, PTZState{8, 3, 25, false, 0},
                                PTZState{14, 6, 15, false, 0}, PTZState{-5, 0, 30, false, 0}}) {
        SCOPED_TRACE(testing::Message() << pose.pan << " " << pose.tilt << " " << pose.hfov);
        const ImageRef picture = camera.render(0, pose);
        ASSERT_EQ(picture->width, 640);
        ASSERT_EQ(picture->height, 360);
        const Point expected = VirtualPTZ::picturePoint(optics, marker, pose);
        const auto found = brightCentroid(*picture);
        if (expected.x < 0 || expected.x > 1 || expected.y < 0 || expected.y > 1) {
            EXPECT_FALSE(found) << "the marker lies outside this picture";
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_NEAR(found->x, expected.x * 640, 1.0);
        EXPECT_NEAR(found->y, expected.y * 360, 1.0);
    }
}

TEST(VirtualPTZTest, ServesThePictureOfTheHeldFootageFromTheHeadsPose) {
    const auto optics = VirtualPTZ::Optics::widestView(768, 576, 60);
    const Point first{400, 300}, second{470, 250};
    VirtualPTZ footage({markedFrame(first), markedFrame(second)}, 10, optics);
    FakeCamera camera;
    const PTZState pose{3, -1, 25, false, 0};
    footage.serve(camera, pose, 10, 10000, 30, 0);
    HTTPClient client("", "", 5);
    JPEGDecoder decoder;

    struct Case {
        double heldAt;
        Point marker;
    };
    for (const Case c : {Case{0, first}, Case{0.1, second}}) {
        SCOPED_TRACE(c.heldAt);
        footage.hold(c.heldAt);
        const auto outcome = collectStream(client, camera.url("/-wvhttp-01-/video.cgi"), 10, 2);
        ASSERT_EQ(outcome.parts.size(), 2u);
        const std::string& bytes = outcome.parts.back().body;
        const ImageRef picture =
            decoder.decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        const Point expected = VirtualPTZ::picturePoint(optics, c.marker, pose);
        const auto found = brightCentroid(*picture);
        ASSERT_TRUE(found);
        EXPECT_NEAR(found->x, expected.x * 640, 1.5);
        EXPECT_NEAR(found->y, expected.y * 360, 1.5);
        const auto sent = footage.sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_DOUBLE_EQ(sent.back().footageTime, c.heldAt);
        EXPECT_DOUBLE_EQ(sent.back().pose.pan, 3);
        EXPECT_DOUBLE_EQ(sent.back().pose.hfov, 25);
    }
}
