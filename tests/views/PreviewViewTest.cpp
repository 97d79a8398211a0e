#include "views/PreviewView.h"
#include "views/CameraFixture.h"
#include "views/DrawnZone.h"
#include "views/FakeNetworkCamera.h"
#include "views/QtEnvironment.h"
#include "viewstate/DetailState.h"

#include "tracking/Geometry.h"
#include "tracking/HostTime.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

using test::mouseClick;
using test::mouseDrag;

constexpr double kPictureWidth = 640;
constexpr double kPictureHeight = 360;

Zone previewZone(const std::string& name, double panMin, double panMax, double tiltMin, double tiltMax,
                 bool enabled = true) {
    return Zone(UUID::random(), name, enabled, panMin, panMax, tiltMin, tiltMax, 2, 1, 4, false);
}

// A 640 × 360 picture (the whole widget) of a network camera played by a fake, connected and posed
// at pan 0, tilt 0, view 60 degrees, its hold box as set.
class PreviewViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera = driven.model;
        test::processEvents();
        view = std::make_unique<PreviewView>(camera, &state);
        view->setShowPeople(false);
        view->resize(int(kPictureWidth), int(kPictureHeight));
        view->show();
        driven.connect();
        driven.reportPose(PTZState{0, 0, 60, false, 0});
    }
    void TearDown() override {
        view.reset();
        test::retire(camera);
    }

    void setConfig(const std::function<void(CameraConfig&)>& change) {
        CameraConfig config = camera->config();
        change(config);
        camera->setConfig(config);
    }
    const TrackingSettings& settings() const { return camera->config().settings; }
    const std::vector<Zone>& zones() const { return camera->config().zones; }

    // Where a direction is seen in the picture, in points.
    static QPointF pointOf(double pan, double tilt) {
        const Point p = Geometry::screenPoint(Angle2D{pan, tilt}, PTZState{0, 0, 60, false, 0});
        return QPointF(p.x * kPictureWidth, p.y * kPictureHeight);
    }
    static Angle2D angleAt(QPointF p) {
        return Geometry::worldAngle(Point{p.x() / kPictureWidth, p.y() / kPictureHeight},
                                    PTZState{0, 0, 60, false, 0});
    }

    QImage grab() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The overlays the view draws for a snapshot, over a black picture.
    QImage drawn(const CameraSnapshot& snapshot) const {
        QImage image(int(kPictureWidth), int(kPictureHeight), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        view->drawOverlays(painter, QSizeF(kPictureWidth, kPictureHeight), snapshot, camera->config());
        return image;
    }

    // The brightest grey value along a straight run of pixels.
    static int brightest(const QImage& image, QPoint from, QPoint to) {
        int best = 0;
        const int steps = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
        for (int i = 0; i <= steps; ++i) {
            const QPoint p = from + (to - from) * i / std::max(1, steps);
            best = std::max(best, qGray(image.pixel(p)));
        }
        return best;
    }

    // Without the smart hold box, the live hold box is the set one.
    static CameraConfig steadyHoldBox() {
        CameraConfig config = test::networkCamera("Test camera");
        config.settings.smartDeadZone = false;
        return config;
    }
    test::DrivenCamera driven = test::makeDrivenCamera(steadyHoldBox());
    DetailState state;
    std::shared_ptr<CameraModel> camera;
    std::unique_ptr<PreviewView> view;
};

TEST_F(PreviewViewTest, AimPointFollowsTheDragAndSnapsToThirdsUnlessAltOrShiftIsHeld) {
    state.setEditOverlays(true);
    ASSERT_EQ(view->pictureRect(), QRectF(0, 0, kPictureWidth, kPictureHeight));
    const QPointF aim(0.5 * kPictureWidth, 0.35 * kPictureHeight);

    // Less than 4 points changes nothing.
    mouseDrag(view.get(), aim, aim + QPointF(2, 2));
    EXPECT_EQ(settings().framingX, 0.5);
    EXPECT_EQ(settings().framingY, 0.35);

    mouseDrag(view.get(), aim, aim + QPointF(50, 36));
    EXPECT_DOUBLE_EQ(settings().framingX, 0.5 + 50 / kPictureWidth);
    EXPECT_DOUBLE_EQ(settings().framingY, 0.45);

    // Near the left third: exactly 1/3, with the line lit while dragging.
    const QPointF moved(settings().framingX * kPictureWidth, settings().framingY * kPictureHeight);
    const QPointF nearThird(kPictureWidth / 3 + 5, moved.y());
    mouseDrag(view.get(), moved, nearThird);
    EXPECT_EQ(settings().framingX, 1.0 / 3.0);
    EXPECT_FALSE(view->snappedX()); // cleared at release

    // The same with Alt held stays where the pointer is, and so with Shift, for desktops that take
    // Alt-drag to move the window.
    for (Qt::KeyboardModifier modifier : {Qt::AltModifier, Qt::ShiftModifier}) {
        const QPointF atThird(kPictureWidth / 3, moved.y());
        mouseDrag(view.get(), atThird, atThird + QPointF(5, 0), modifier);
        EXPECT_NEAR(settings().framingX, (kPictureWidth / 3 + 5) / kPictureWidth, 1e-12) << modifier;
        // Back onto the line for the next round.
        mouseDrag(view.get(), QPointF(settings().framingX * kPictureWidth, moved.y()),
                  QPointF(kPictureWidth / 3 - 2, moved.y()));
        ASSERT_EQ(settings().framingX, 1.0 / 3.0);
    }

    // Never beyond 0.05...0.95.
    const QPointF now(settings().framingX * kPictureWidth, settings().framingY * kPictureHeight);
    mouseDrag(view.get(), now, QPointF(-500, 900));
    EXPECT_EQ(settings().framingX, 0.05);
    EXPECT_EQ(settings().framingY, 0.95);
}

TEST_F(PreviewViewTest, SnappedLineIsMarkedDuringTheDrag) {
    state.setEditOverlays(true);
    const QPointF aim(0.5 * kPictureWidth, 0.35 * kPictureHeight);
    view->dragChanged(aim, aim, {kPictureWidth, kPictureHeight}, false);
    view->dragChanged(aim, QPointF(2 * kPictureWidth / 3 - 6, aim.y()), {kPictureWidth, kPictureHeight},
                      false);
    ASSERT_TRUE(view->snappedX());
    EXPECT_EQ(*view->snappedX(), 2.0 / 3.0);
    view->dragChanged(aim, QPointF(2 * kPictureWidth / 3 - 6, aim.y()), {kPictureWidth, kPictureHeight},
                      true);
    EXPECT_FALSE(view->snappedX());
    view->dragEnded(aim, QPointF(2 * kPictureWidth / 3 - 6, aim.y()), {kPictureWidth, kPictureHeight}, true);
    EXPECT_FALSE(view->drag());
}

TEST_F(PreviewViewTest, HoldBoxEdgesFollowThePointerFromTheAimPoint) {
    state.setEditOverlays(true);
    // Box: x 294.4...345.6, y 104.4...147.6 around the aim point (320, 126).
    mouseDrag(view.get(), QPointF(346, 126), QPointF(400, 140));
    EXPECT_DOUBLE_EQ(settings().pan.deadZone, 400 / kPictureWidth - 0.5);
    EXPECT_DOUBLE_EQ(settings().tilt.deadZone, 0.06); // one axis only

    // A corner grabs both; neither half size passes 0.3.
    const double right = (0.5 + settings().pan.deadZone) * kPictureWidth;
    const double bottom = (0.35 + 0.06) * kPictureHeight;
    mouseDrag(view.get(), QPointF(right + 3, bottom + 3), QPointF(kPictureWidth + 100, kPictureHeight + 100));
    EXPECT_EQ(settings().pan.deadZone, 0.3);
    EXPECT_EQ(settings().tilt.deadZone, 0.3);

    // Dragged across the aim point the box shrinks to nothing and grows on the other side.
    mouseDrag(view.get(), QPointF(0.8 * kPictureWidth, 0.35 * kPictureHeight),
              QPointF(0.5 * kPictureWidth - 32, 0.35 * kPictureHeight + 50));
    EXPECT_DOUBLE_EQ(settings().pan.deadZone, 32 / kPictureWidth);
    EXPECT_EQ(settings().tilt.deadZone, 0.3);
}

TEST_F(PreviewViewTest, PressesAreResolvedAimFirstThenHoldBoxThenTopmostZone) {
    setConfig([](CameraConfig& c) {
        c.settings.pan.deadZone = 0.2;  // box x 192...448
        c.settings.tilt.deadZone = 0.2; // box y 54...198
        c.zones = {previewZone("Under", -20, 20, -10, 10), previewZone("Over", -10, 10, -5, 5)};
    });
    state.setEditOverlays(true);
    const QSizeF size(kPictureWidth, kPictureHeight);
    struct Case {
        QPointF press;
        const char* what;
    };
    // The aim point wins even on a box edge.
    EXPECT_TRUE(std::holds_alternative<PreviewView::Crosshair>(view->hitTest(QPointF(330, 120), size)));
    const auto box = view->hitTest(QPointF(192 + 5, 198 - 4), size);
    ASSERT_TRUE(std::holds_alternative<PreviewView::HoldBoxEdges>(box));
    EXPECT_TRUE(std::get<PreviewView::HoldBoxEdges>(box).horizontal);
    EXPECT_TRUE(std::get<PreviewView::HoldBoxEdges>(box).vertical);
    // Deep inside the box it reaches the zone under it: the later zone in the list, whole.
    const auto deep = view->hitTest(QPointF(260, 180), size);
    ASSERT_TRUE(std::holds_alternative<PreviewView::AdjustZone>(deep));
    EXPECT_EQ(std::get<PreviewView::AdjustZone>(deep).zone.name, "Over");
    EXPECT_EQ(std::get<PreviewView::AdjustZone>(deep).edges, int(PreviewView::allEdges));
    // The earlier zone's right edge, outside the later one.
    const QPointF underRight = pointOf(20, 0);
    const auto edge = view->hitTest(QPointF(underRight.x() - 5, 260), size);
    ASSERT_TRUE(std::holds_alternative<PreviewView::AdjustZone>(edge));
    EXPECT_EQ(std::get<PreviewView::AdjustZone>(edge).zone.name, "Under");
    EXPECT_EQ(std::get<PreviewView::AdjustZone>(edge).edges, int(PreviewView::right));
    // Nothing there, or editing off.
    EXPECT_TRUE(std::holds_alternative<PreviewView::Tap>(view->hitTest(QPointF(20, 340), size)));
    state.setEditOverlays(false);
    EXPECT_TRUE(std::holds_alternative<PreviewView::Tap>(view->hitTest(QPointF(330, 120), size)));
    // Without a pose no zone is grabbed.
    state.setEditOverlays(true);
    driven.reconnectWithoutPose();
    EXPECT_TRUE(
        std::holds_alternative<PreviewView::Tap>(view->hitTest(QPointF(underRight.x() - 5, 260), size)));
}

TEST_F(PreviewViewTest, MovingAWholeZoneShiftsItAndCentresItNearTheMiddle) {
    setConfig([](CameraConfig& c) { c.zones = {previewZone("Stage", -10, 10, -5, 5)}; });
    state.setEditOverlays(true);
    const QPointF inside(300, 200); // far from every edge and from the hold box
    mouseDrag(view.get(), inside, inside + QPointF(40, 20));
    const double dPan = angleAt(inside + QPointF(40, 20)).pan - angleAt(inside).pan;
    const double dTilt = angleAt(inside + QPointF(40, 20)).tilt - angleAt(inside).tilt;
    ASSERT_EQ(zones().size(), 1u);
    EXPECT_NEAR(zones()[0].panMin, -10 + dPan, 1e-9);
    EXPECT_NEAR(zones()[0].panMax, 10 + dPan, 1e-9);
    EXPECT_NEAR(zones()[0].tiltMin, -5 + dTilt, 1e-9);
    EXPECT_NEAR(zones()[0].tiltMax, 5 + dTilt, 1e-9);

    // Moved back to within 8 points of the centre it snaps to be centred; with Alt it does not.
    const Zone before = zones()[0];
    const QPointF centre = (pointOf(before.panMin, 0) + pointOf(before.panMax, 0)) / 2;
    const QPointF grab(centre.x(), pointOf(0, before.tiltMin).y() - 20);
    mouseDrag(view.get(), grab, QPointF(kPictureWidth / 2 + 4, grab.y()), Qt::AltModifier);
    EXPECT_GT(zones()[0].panMin + zones()[0].panMax, 0.1);
    mouseDrag(view.get(), QPointF(kPictureWidth / 2 + 4, grab.y()), QPointF(kPictureWidth / 2 + 2, grab.y()));
    EXPECT_NEAR(zones()[0].panMin + zones()[0].panMax, 0, 1e-9);
    EXPECT_NEAR(zones()[0].panMax - zones()[0].panMin, before.panMax - before.panMin, 1e-9);
}

TEST_F(PreviewViewTest, OneEdgeMovesAloneSnapsToSymmetryAndStopsShortOfTheOtherEdge) {
    setConfig([](CameraConfig& c) { c.zones = {previewZone("Side", -6, 10, -5, 5)}; });
    state.setEditOverlays(true);
    const double y = 200;
    const QPointF leftEdge(pointOf(-6, 0).x(), y);

    // Dragged to near the mirror of the right edge (-10 degrees) it lands exactly there.
    mouseDrag(view.get(), leftEdge, QPointF(pointOf(-10, 0).x() + 3, y));
    EXPECT_EQ(zones()[0].panMin, -10);
    EXPECT_EQ(zones()[0].panMax, 10);
    EXPECT_EQ(zones()[0].tiltMin, -5);
    EXPECT_EQ(zones()[0].tiltMax, 5);

    // With Alt it stays off the mirror.
    const QPointF moved(pointOf(-10, 0).x(), y);
    mouseDrag(view.get(), moved, moved + QPointF(3, 0), Qt::AltModifier);
    EXPECT_NEAR(zones()[0].panMin, angleAt(moved + QPointF(3, 0)).pan, 1e-9);

    // Past the right edge it stops half a degree short.
    const QPointF again(pointOf(zones()[0].panMin, 0).x(), y);
    mouseDrag(view.get(), again, QPointF(kPictureWidth - 5, y), Qt::AltModifier);
    EXPECT_EQ(zones()[0].panMin, 9.5);
    EXPECT_EQ(zones()[0].panMax, 10);

    // The bottom edge pulled above the top stops half a degree below it.
    const QPointF bottom(pointOf(0, -5).x() + 100, pointOf(0, -5).y());
    mouseDrag(view.get(), QPointF(pointOf(9.75, 0).x(), bottom.y()), QPointF(pointOf(9.75, 0).x(), 10));
    EXPECT_EQ(zones()[0].tiltMin, 4.5);
}

TEST_F(PreviewViewTest, DrawingANewZoneAddsItWithTheLowestPresetAndEndsTheDrawingMode) {
    driven.reportInfo(test::fakeInfo({{5, "Wide"}, {3, "Lectern"}}));
    setConfig([](CameraConfig& c) { c.zones = {previewZone("Zone 1", -40, -30, -5, 5)}; });

    state.setDrawingZone(true);
    EXPECT_EQ(view->hint(), QStringLiteral("Drag across the area the subject must stay in"));
    const QPointF from(400, 250), to(100, 60);
    mouseDrag(view.get(), from, to);
    EXPECT_FALSE(state.drawingZone());
    ASSERT_EQ(zones().size(), 2u);
    const Zone& added = zones()[1];
    test::expectDrawnSecondZone(added, angleAt(from), angleAt(to));

    // 12 points or less in one direction adds nothing, but still ends the mode.
    state.setDrawingZone(true);
    mouseDrag(view.get(), QPointF(100, 100), QPointF(300, 112));
    EXPECT_FALSE(state.drawingZone());
    EXPECT_EQ(zones().size(), 2u);

    // Without presets the zone gets preset 1; the end snaps to the mirror of the start.
    driven.reportInfo(test::fakeInfo());
    state.setDrawingZone(true);
    mouseDrag(view.get(), QPointF(100, 100), QPointF(kPictureWidth - 100 + 6, 200));
    ASSERT_EQ(zones().size(), 3u);
    EXPECT_EQ(zones()[2].preset, 1);
    EXPECT_NEAR(zones()[2].panMin + zones()[2].panMax, 0, 1e-9);

    // Without a pose nothing is added.
    driven.reconnectWithoutPose();
    state.setDrawingZone(true);
    mouseDrag(view.get(), QPointF(100, 100), QPointF(300, 200));
    EXPECT_FALSE(state.drawingZone());
    EXPECT_EQ(zones().size(), 3u);
}

TEST_F(PreviewViewTest, OverlaysAreDrawnWhereTheSettingsPutThem) {
    setConfig([](CameraConfig& c) {
        c.zones = {previewZone("Lit", -10, 10, -5, 5), previewZone("Hidden", 15, 25, -5, 5, false)};
    });
    test::processEvents();
    const QImage plain = grab();
    const QPoint aim(320, 126);
    EXPECT_GT(qGray(plain.pixel(aim)), 180) << "aim cross";
    EXPECT_EQ(qGray(plain.pixel(10, 350)), 0) << "empty picture is black";
    // Hold box: x 294.4...345.6, y 104.4...147.6, dashed, faint.
    EXPECT_GT(brightest(plain, QPoint(294, 106), QPoint(294, 120)), 30) << "hold box left edge";
    EXPECT_EQ(brightest(plain, QPoint(300, 108), QPoint(314, 108)), 0) << "inside the hold box";
    // The enabled zone's outline; the disabled one is invisible.
    const QPointF lit = pointOf(-10, 0);
    EXPECT_GT(brightest(plain, QPoint(int(lit.x()), 150), QPoint(int(lit.x()), 200)), 30) << "zone outline";
    const QPointF hidden = pointOf(15, 0);
    EXPECT_EQ(brightest(plain, QPoint(int(hidden.x()), 150), QPoint(int(hidden.x()), 200)), 0);

    // Editing shows the disabled zone, and handles on the hold box.
    state.setEditOverlays(true);
    const QImage editing = grab();
    EXPECT_GT(brightest(editing, QPoint(int(hidden.x()), 150), QPoint(int(hidden.x()), 200)), 30);
    EXPECT_GT(qGray(editing.pixel(QPoint(294, 123))), 180) << "left handle of the hold box";

    // The hold box off: no box, handles gone, aim cross stays.
    setConfig([](CameraConfig& c) { c.settings.deadZoneEnabled = false; });
    const QImage off = grab();
    EXPECT_EQ(brightest(off, QPoint(294, 106), QPoint(294, 120)), 0);
    EXPECT_GT(qGray(off.pixel(aim)), 180);
}

TEST_F(PreviewViewTest, ZonesNeedAPoseAndAreClippedOnePointInsideThePicture) {
    // Pan -40...-20 reaches past the left edge of a 60 degree view.
    setConfig([](CameraConfig& c) { c.zones = {previewZone("Wing", -40, -20, -5, 5)}; });
    const QPointF inner = pointOf(-20, 0);
    const QImage posed = grab();
    EXPECT_GT(brightest(posed, QPoint(1, 150), QPoint(1, 200)), 30) << "clipped left edge, 1 point in";
    EXPECT_EQ(brightest(posed, QPoint(0, 150), QPoint(0, 200)), 0);
    EXPECT_GT(
        brightest(posed, QPoint(int(std::round(inner.x())), 150), QPoint(int(std::round(inner.x())), 200)),
        30);

    driven.reconnectWithoutPose();
    const QImage unposed = grab();
    EXPECT_EQ(
        brightest(unposed, QPoint(int(std::round(inner.x())), 150), QPoint(int(std::round(inner.x())), 200)),
        0);
    EXPECT_GT(qGray(unposed.pixel(320, 126)), 180) << "the aim cross is drawn without a pose";
    EXPECT_GT(brightest(unposed, QPoint(294, 106), QPoint(294, 120)), 30) << "so is the hold box";
}

TEST_F(PreviewViewTest, PeopleBoxesByPreferenceDimmedWhenUnseen) {
    // Drawn from a snapshot as the session publishes one: a person seen now, and one last seen 5 s
    // ago, whom the tracker still holds.
    CameraSnapshot snapshot = camera->snapshot();
    TrackedPerson seen;
    seen.id = 1;
    seen.rect = Rect{0.05, 0.5, 0.1, 0.4};
    seen.lastSeen = hostTime();
    TrackedPerson unseen = seen;
    unseen.id = 2;
    unseen.rect = Rect{0.8, 0.5, 0.1, 0.4};
    unseen.lastSeen = hostTime() - 5;
    snapshot.people = {seen, unseen};
    auto leftEdge = [](const QImage& image, double x) {
        return brightest(image, QPoint(int(std::round(x * kPictureWidth)), 200),
                         QPoint(int(std::round(x * kPictureWidth)), 300));
    };
    EXPECT_EQ(leftEdge(drawn(snapshot), 0.05), 0);
    view->setShowPeople(true);
    const QImage shown = drawn(snapshot);
    const int bright = leftEdge(shown, 0.05);
    const int dim = leftEdge(shown, 0.8);
    EXPECT_GT(bright, 20);
    EXPECT_GT(dim, 5);
    EXPECT_LT(dim, bright);

    // From the camera: a person in the picture gets a box.
    driven.sendFrame(Image::make(320, 180), {Detection::fromBody(Rect{0.3, 0.3, 0.1, 0.5}, 0.1)});
    ASSERT_EQ(camera->snapshot().people.size(), 1u);
    const double left = camera->snapshot().people.front().rect.x;
    EXPECT_GT(leftEdge(grab(), left), 20);
}

TEST_F(PreviewViewTest, PictureShowsTheFrameOrSaysWhyNot) {
    driven.disconnect();
    driven.answerSlowly();
    EXPECT_EQ(view->noVideoText(), QStringLiteral("No video"));

    auto image = Image::make(320, 180);
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        image->pixels[i] = 0x40;     // blue
        image->pixels[i + 1] = 0x80; // green
        image->pixels[i + 2] = 0xC0; // red
        image->pixels[i + 3] = 0xFF;
    }
    driven.connect();
    driven.sendFrame(image);
    EXPECT_TRUE(view->noVideoText().isEmpty());
    const QImage shown = grab();
    EXPECT_EQ(QColor(shown.pixel(10, 350)), QColor(0xC0, 0x80, 0x40));

    // Letterboxed in a wider view: black bars, the picture centred.
    view->resize(800, 360);
    EXPECT_EQ(view->pictureRect(), QRectF(80, 0, kPictureWidth, kPictureHeight));
    const QImage wide = grab();
    EXPECT_EQ(qGray(wide.pixel(40, 180)), qGray(view->palette().color(QPalette::Window).rgb()));
    EXPECT_EQ(QColor(wide.pixel(90, 350)), QColor(0xC0, 0x80, 0x40));
}

TEST_F(PreviewViewTest, HoldBoxShowsTheSetSizeWhileItChangesThenTheLiveOne) {
    // A live hold box much smaller than the set one, as the session may publish it.
    CameraSnapshot snapshot = camera->snapshot();
    snapshot.holdBox = HoldBox{0.01, 0.01};
    EXPECT_FALSE(view->sizingHoldBox());
    setConfig([](CameraConfig& c) { c.settings.pan.deadZone = 0.1; });
    EXPECT_TRUE(view->sizingHoldBox());
    // The set size (x 256...384) while sizing.
    EXPECT_GT(brightest(drawn(snapshot), QPoint(256, 108), QPoint(256, 122)), 30);
    ASSERT_TRUE(test::waitUntil([&] { return !view->sizingHoldBox(); }));
    // The live size afterwards.
    EXPECT_EQ(brightest(drawn(snapshot), QPoint(256, 108), QPoint(256, 122)), 0);
}

TEST_F(PreviewViewTest, HintsFollowTheModes) {
    EXPECT_TRUE(view->hint().isEmpty());
    state.setEditOverlays(true);
    EXPECT_EQ(view->hint(),
              QStringLiteral("Editing overlays: drag a zone, its edges, the aim point or the hold box. "
                             "Clicking a person is paused."));
    state.setDrawingZone(true);
    EXPECT_EQ(view->hint(), QStringLiteral("Drag across the area the subject must stay in"));
}

// A live simulated camera: its tracker knows the presenter, and a click on them selects them.
TEST(PreviewViewLiveTest, AClickOnAPersonSelectsThemOnlyWhileNotEditing) {
    CameraConfig config = test::simulatedConfig();
    config.settings.autoSelect = false;
    auto camera = test::makeCamera(config);
    camera->setPresenterPaused(true);
    DetailState state;
    auto view = std::make_unique<PreviewView>(camera, &state);
    view->resize(int(kPictureWidth), int(kPictureHeight));
    view->show();
    camera->connect();
    ASSERT_TRUE(
        test::waitUntil([&] { return !camera->snapshot().people.empty(); }, std::chrono::seconds(60)));
    const TrackedPerson person = camera->snapshot().people.front();
    const QPointF centre(person.rect.midX() * kPictureWidth, person.rect.midY() * kPictureHeight);

    // Editing: a click selects nobody. A drag longer than 4 points does nothing either.
    state.setEditOverlays(true);
    mouseClick(view.get(), centre);
    state.setEditOverlays(false);
    mouseDrag(view.get(), centre, centre + QPointF(10, 0));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(camera->snapshot().selectedID);

    mouseClick(view.get(), centre);
    EXPECT_TRUE(test::waitUntil([&] { return camera->snapshot().selectedID == person.id; }));
    view.reset();
    test::retire(camera);
}

} // namespace
} // namespace velmora
