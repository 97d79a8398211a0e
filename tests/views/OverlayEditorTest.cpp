#include "views/OverlayEditor.h"

#include "tracking/Geometry.h"
#include "views/DrawnZone.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr double kEditorWidth = 640;
constexpr double kEditorHeight = 360;
const QSizeF size(kEditorWidth, kEditorHeight);
const PTZState pose{0, 0, 60, false, 0};

Zone editorZone(const std::string& name, double panMin, double panMax, double tiltMin, double tiltMax) {
    return Zone(UUID::random(), name, true, panMin, panMax, tiltMin, tiltMax, 2, 1, 4, false);
}

// Where a direction is seen in the picture, in points, and the direction at a point.
QPointF pointOf(double pan, double tilt) {
    const Point p = Geometry::screenPoint(Angle2D{pan, tilt}, pose);
    return QPointF(p.x * kEditorWidth, p.y * kEditorHeight);
}
Angle2D angleAt(QPointF p) {
    return Geometry::worldAngle(Point{p.x() / kEditorWidth, p.y() / kEditorHeight}, pose);
}

// The overlay editor alone, on a settings record and a snapshot of a camera posed at pan 0, tilt 0
// with a 60 degree view, for a 640 × 360 picture: no widget, no painter, no camera model.
class OverlayEditorTest : public ::testing::Test {
protected:
    OverlayEditorTest() { snapshot.ptz = pose; }

    OverlayEditor::Scene scene() { return {config, snapshot, editing, drawingZone}; }

    // A whole gesture as the picture runs it: a step at the press, steps along the way, the end.
    OverlayEditor::Ending drag(QPointF from, QPointF to, bool option = false, int steps = 4) {
        editor.reset();
        for (int i = 0; i <= steps; ++i)
            editor.dragChanged(from, from + (to - from) * (double(i) / steps), size, option, scene());
        return editor.dragEnded(from, to, size, scene());
    }

    const TrackingSettings& settings() const { return config.settings; }

    CameraConfig config;
    CameraSnapshot snapshot;
    bool editing = true;
    bool drawingZone = false;
    OverlayEditor editor;
};

TEST_F(OverlayEditorTest, AimPointFollowsTheDragSnapsToThirdsUnlessOptionAndStaysInside) {
    const QPointF aim(0.5 * kEditorWidth, 0.35 * kEditorHeight);
    // Less than 4 points changes nothing.
    drag(aim, aim + QPointF(2, 2));
    EXPECT_EQ(settings().framingX, 0.5);
    EXPECT_EQ(settings().framingY, 0.35);

    drag(aim, aim + QPointF(50, 36));
    EXPECT_DOUBLE_EQ(settings().framingX, 0.5 + 50 / kEditorWidth);
    EXPECT_DOUBLE_EQ(settings().framingY, 0.45);

    // Within 8 points of a snap line the aim lands on it, and the line is marked until the end.
    const QPointF moved(settings().framingX * kEditorWidth, settings().framingY * kEditorHeight);
    struct Case {
        double x; // where the pointer ends, in points
        bool option;
        double expected;
        std::optional<double> marked;
    };
    const Case cases[] = {
        {kEditorWidth / 3 + 5, false, 1.0 / 3.0, 1.0 / 3.0},
        {kEditorWidth / 2 - 7, false, 0.5, 0.5},
        {2 * kEditorWidth / 3 - 6, false, 2.0 / 3.0, 2.0 / 3.0},
        {2 * kEditorWidth / 3 - 6, true, (2 * kEditorWidth / 3 - 6) / kEditorWidth, std::nullopt},
        {kEditorWidth / 3 + 9, false, (kEditorWidth / 3 + 9) / kEditorWidth, std::nullopt},
    };
    for (const Case& c : cases) {
        config.settings.framingX = moved.x() / kEditorWidth;
        const QPointF start(moved.x(), moved.y());
        editor.reset();
        editor.dragChanged(start, start, size, c.option, scene());
        editor.dragChanged(start, QPointF(c.x, moved.y()), size, c.option, scene());
        EXPECT_EQ(editor.snappedX(), c.marked) << c.x;
        EXPECT_NEAR(settings().framingX, c.expected, 1e-12) << c.x;
        if (c.marked) {
            EXPECT_EQ(settings().framingX, *c.marked) << "exactly on the line";
        }
        editor.dragEnded(start, QPointF(c.x, moved.y()), size, scene());
        EXPECT_FALSE(editor.snappedX());
        EXPECT_FALSE(editor.drag());
    }

    // Never beyond 0.05...0.95.
    const QPointF now(settings().framingX * kEditorWidth, settings().framingY * kEditorHeight);
    drag(now, QPointF(-500, 900));
    EXPECT_EQ(settings().framingX, 0.05);
    EXPECT_EQ(settings().framingY, 0.95);
}

TEST_F(OverlayEditorTest, HoldBoxEdgesFollowThePointerFromTheAimPoint) {
    // Box: x 294.4...345.6, y 104.4...147.6 around the aim point (320, 126).
    drag(QPointF(346, 126), QPointF(400, 140));
    EXPECT_DOUBLE_EQ(settings().pan.deadZone, 400 / kEditorWidth - 0.5);
    EXPECT_DOUBLE_EQ(settings().tilt.deadZone, 0.06); // one axis only

    // A corner grabs both; neither half size passes 0.3.
    const double right = (0.5 + settings().pan.deadZone) * kEditorWidth;
    const double bottom = (0.35 + 0.06) * kEditorHeight;
    drag(QPointF(right + 3, bottom + 3), QPointF(kEditorWidth + 100, kEditorHeight + 100));
    EXPECT_EQ(settings().pan.deadZone, 0.3);
    EXPECT_EQ(settings().tilt.deadZone, 0.3);

    // Dragged across the aim point the box shrinks to nothing and grows on the other side.
    drag(QPointF(0.8 * kEditorWidth, 0.35 * kEditorHeight),
         QPointF(0.5 * kEditorWidth - 32, 0.35 * kEditorHeight + 50));
    EXPECT_DOUBLE_EQ(settings().pan.deadZone, 32 / kEditorWidth);
    EXPECT_EQ(settings().tilt.deadZone, 0.3);

    // With the hold box off its edges grab nothing.
    config.settings.deadZoneEnabled = false;
    EXPECT_TRUE(std::holds_alternative<OverlayEditor::Tap>(
        editor.hitTest(QPointF(0.8 * kEditorWidth, 126), size, scene())));
}

TEST_F(OverlayEditorTest, PressesAreResolvedAimFirstThenHoldBoxThenTopmostZone) {
    config.settings.pan.deadZone = 0.2;  // box x 192...448
    config.settings.tilt.deadZone = 0.2; // box y 54...198
    config.zones = {editorZone("Under", -20, 20, -10, 10), editorZone("Over", -10, 10, -5, 5)};
    const QPointF underRight = pointOf(20, 0);
    struct Case {
        QPointF press;
        const char* expected; // "aim", "box", "tap" or the zone's name
        int edges;            // of a zone, or box edges as horizontal 1 + vertical 2
    };
    const Case cases[] = {
        {QPointF(330, 120), "aim", 0}, // even on a box edge
        {QPointF(192 + 5, 198 - 4), "box", 3},
        {QPointF(192 + 5, 120), "box", 1},
        {QPointF(260, 198 + 10), "box", 2},
        {QPointF(260, 180), "Over", OverlayEditor::allEdges}, // deep inside the box: the later zone
        {QPointF(underRight.x() - 5, 260), "Under", OverlayEditor::right},
        {QPointF(underRight.x() - 5, pointOf(0, -10).y() + 4), "Under",
         OverlayEditor::right | OverlayEditor::bottom},
        {QPointF(20, 340), "tap", 0},
    };
    for (const Case& c : cases) {
        const OverlayEditor::Drag drag = editor.hitTest(c.press, size, scene());
        const std::string what = c.expected;
        if (what == "aim") {
            ASSERT_TRUE(std::holds_alternative<OverlayEditor::Crosshair>(drag)) << what;
            EXPECT_EQ(std::get<OverlayEditor::Crosshair>(drag).origin.x, 0.5);
        } else if (what == "box") {
            ASSERT_TRUE(std::holds_alternative<OverlayEditor::HoldBoxEdges>(drag)) << c.press.x();
            const auto edges = std::get<OverlayEditor::HoldBoxEdges>(drag);
            EXPECT_EQ(int(edges.horizontal) + 2 * int(edges.vertical), c.edges) << c.press.x();
        } else if (what == "tap") {
            EXPECT_TRUE(std::holds_alternative<OverlayEditor::Tap>(drag));
        } else {
            ASSERT_TRUE(std::holds_alternative<OverlayEditor::AdjustZone>(drag)) << what;
            EXPECT_EQ(std::get<OverlayEditor::AdjustZone>(drag).zone.name, what);
            EXPECT_EQ(std::get<OverlayEditor::AdjustZone>(drag).edges, c.edges) << what;
        }
    }
    // Editing off: every press is a tap; drawing: every press starts a zone.
    editing = false;
    EXPECT_TRUE(std::holds_alternative<OverlayEditor::Tap>(editor.hitTest(QPointF(330, 120), size, scene())));
    drawingZone = true;
    EXPECT_TRUE(
        std::holds_alternative<OverlayEditor::NewZone>(editor.hitTest(QPointF(330, 120), size, scene())));
    // Without a pose no zone is grabbed.
    editing = true;
    drawingZone = false;
    snapshot.ptz.reset();
    EXPECT_TRUE(std::holds_alternative<OverlayEditor::Tap>(
        editor.hitTest(QPointF(underRight.x() - 5, 260), size, scene())));
}

TEST_F(OverlayEditorTest, MovingAWholeZoneShiftsItAndCentresItNearTheMiddle) {
    config.zones = {editorZone("Stage", -10, 10, -5, 5)};
    const QPointF inside(300, 200); // far from every edge and from the hold box
    drag(inside, inside + QPointF(40, 20));
    const double dPan = angleAt(inside + QPointF(40, 20)).pan - angleAt(inside).pan;
    const double dTilt = angleAt(inside + QPointF(40, 20)).tilt - angleAt(inside).tilt;
    ASSERT_EQ(config.zones.size(), 1u);
    EXPECT_NEAR(config.zones[0].panMin, -10 + dPan, 1e-9);
    EXPECT_NEAR(config.zones[0].panMax, 10 + dPan, 1e-9);
    EXPECT_NEAR(config.zones[0].tiltMin, -5 + dTilt, 1e-9);
    EXPECT_NEAR(config.zones[0].tiltMax, 5 + dTilt, 1e-9);

    // Moved back to within 8 points of the centre it snaps to be centred; with Option it does not.
    const Zone before = config.zones[0];
    const QPointF centre = (pointOf(before.panMin, 0) + pointOf(before.panMax, 0)) / 2;
    const QPointF grab(centre.x(), pointOf(0, before.tiltMin).y() - 20);
    drag(grab, QPointF(kEditorWidth / 2 + 4, grab.y()), true);
    EXPECT_GT(config.zones[0].panMin + config.zones[0].panMax, 0.1);
    editor.reset();
    editor.dragChanged(QPointF(kEditorWidth / 2 + 4, grab.y()), QPointF(kEditorWidth / 2 + 2, grab.y()), size,
                       false, scene());
    EXPECT_EQ(editor.snappedX(), 0.5) << "the centre line is marked";
    editor.dragEnded(QPointF(kEditorWidth / 2 + 4, grab.y()), QPointF(kEditorWidth / 2 + 2, grab.y()), size,
                     scene());
    EXPECT_NEAR(config.zones[0].panMin + config.zones[0].panMax, 0, 1e-9);
    EXPECT_NEAR(config.zones[0].panMax - config.zones[0].panMin, before.panMax - before.panMin, 1e-9);
}

TEST_F(OverlayEditorTest, OneEdgeMovesAloneSnapsToSymmetryAndStopsHalfADegreeShort) {
    config.zones = {editorZone("Side", -6, 10, -5, 5)};
    const double y = 200;
    const QPointF leftEdge(pointOf(-6, 0).x(), y);

    // Dragged to near the mirror of the right edge (-10 degrees) it lands exactly there.
    drag(leftEdge, QPointF(pointOf(-10, 0).x() + 3, y));
    EXPECT_EQ(config.zones[0].panMin, -10);
    EXPECT_EQ(config.zones[0].panMax, 10);
    EXPECT_EQ(config.zones[0].tiltMin, -5);
    EXPECT_EQ(config.zones[0].tiltMax, 5);

    // With Option it stays off the mirror.
    const QPointF moved(pointOf(-10, 0).x(), y);
    drag(moved, moved + QPointF(3, 0), true);
    EXPECT_NEAR(config.zones[0].panMin, angleAt(moved + QPointF(3, 0)).pan, 1e-9);

    // Past the right edge it stops half a degree short.
    const QPointF again(pointOf(config.zones[0].panMin, 0).x(), y);
    drag(again, QPointF(kEditorWidth - 5, y), true);
    EXPECT_EQ(config.zones[0].panMin, 9.5);
    EXPECT_EQ(config.zones[0].panMax, 10);

    // The bottom edge pulled above the top stops half a degree below it.
    const double bottomY = pointOf(0, -5).y();
    drag(QPointF(pointOf(9.75, 0).x(), bottomY), QPointF(pointOf(9.75, 0).x(), 10));
    EXPECT_EQ(config.zones[0].tiltMin, 4.5);

    // A zone deleted during the drag is not brought back.
    const QPointF onZone(pointOf(9.75, 0).x(), pointOf(0, 4.75).y());
    editor.reset();
    editor.dragChanged(onZone, onZone, size, false, scene());
    ASSERT_TRUE(std::holds_alternative<OverlayEditor::AdjustZone>(*editor.drag()));
    config.zones.clear();
    editor.dragChanged(onZone, QPointF(100, 150), size, false, scene());
    EXPECT_TRUE(config.zones.empty());
}

TEST_F(OverlayEditorTest, DrawingAZoneAddsItWithTheLowestPresetAndEndsTheDrawing) {
    snapshot.info.presets = {{5, "Wide"}, {3, "Lectern"}};
    config.zones = {editorZone("Zone 1", -40, -30, -5, 5)};
    drawingZone = true;

    const QPointF from(400, 250), to(100, 60);
    editor.reset();
    editor.dragChanged(from, from, size, false, scene());
    editor.dragChanged(from, to, size, false, scene());
    EXPECT_EQ(editor.newZoneRect(), QRectF(100, 60, 300, 190));
    const OverlayEditor::Ending ending = editor.dragEnded(from, to, size, scene());
    EXPECT_TRUE(ending.drawingEnded);
    EXPECT_FALSE(ending.select);
    EXPECT_FALSE(editor.newZoneRect());
    ASSERT_EQ(config.zones.size(), 2u);
    const Zone& added = config.zones[1];
    test::expectDrawnSecondZone(added, angleAt(from), angleAt(to));

    // 12 points or less in one direction adds nothing, but still ends the drawing.
    EXPECT_TRUE(drag(QPointF(100, 100), QPointF(300, 112)).drawingEnded);
    EXPECT_EQ(config.zones.size(), 2u);

    // Without presets the zone gets preset 1; the end snaps to the mirror of the start unless Option
    // is held.
    snapshot.info.presets.clear();
    editor.reset();
    editor.dragChanged(QPointF(100, 100), QPointF(kEditorWidth - 100 + 6, 200), size, false, scene());
    EXPECT_EQ(editor.snappedX(), 0.5);
    EXPECT_EQ(editor.newZoneRect(), QRectF(100, 100, kEditorWidth - 200, 100));
    editor.dragChanged(QPointF(100, 100), QPointF(kEditorWidth - 100 + 6, 200), size, true, scene());
    EXPECT_FALSE(editor.snappedX());
    EXPECT_EQ(editor.newZoneRect(), QRectF(100, 100, kEditorWidth - 194, 100));
    editor.dragChanged(QPointF(100, 100), QPointF(kEditorWidth - 100 + 6, 200), size, false, scene());
    editor.dragEnded(QPointF(100, 100), QPointF(kEditorWidth - 100 + 6, 200), size, scene());
    ASSERT_EQ(config.zones.size(), 3u);
    EXPECT_EQ(config.zones[2].preset, 1);
    EXPECT_NEAR(config.zones[2].panMin + config.zones[2].panMax, 0, 1e-9);

    // Without a pose nothing is added.
    snapshot.ptz.reset();
    EXPECT_TRUE(drag(QPointF(100, 100), QPointF(300, 200)).drawingEnded);
    EXPECT_EQ(config.zones.size(), 3u);
}

TEST_F(OverlayEditorTest, AClickSelectsOnlyWhileNotEditingAndNotMoved) {
    const QPointF at(160, 270);
    struct Case {
        bool editing;
        QPointF to;
        std::optional<Point> selected;
    };
    const Case cases[] = {
        {false, at, Point{0.25, 0.75}},
        {false, at + QPointF(3, 0), Point{163 / kEditorWidth, 0.75}},
        {false, at + QPointF(4, 0), std::nullopt},
        {true, at, std::nullopt},
    };
    for (const Case& c : cases) {
        editing = c.editing;
        const CameraConfig before = config;
        const OverlayEditor::Ending ending = drag(at, c.to);
        EXPECT_FALSE(ending.drawingEnded);
        ASSERT_EQ(ending.select.has_value(), c.selected.has_value()) << c.to.x();
        if (c.selected) {
            EXPECT_EQ(ending.select->x, c.selected->x);
            EXPECT_EQ(ending.select->y, c.selected->y);
        }
        EXPECT_EQ(config, before) << "a click edits nothing";
    }
}

} // namespace
} // namespace velmora
