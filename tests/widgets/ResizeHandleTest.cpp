#include "widgets/ResizeHandle.h"
#include "views/QtEnvironment.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velmora {
namespace {

struct Change {
    double value;
    bool ended;
    Qt::KeyboardModifiers modifiers;
};

// A handle in a window, recording every change; its value is whatever the test holds.
struct HandleProbe {
    explicit HandleProbe(ResizeHandle::Edge edge, ResizeHandle::Side side = ResizeHandle::Side::leading) {
        window.resize(300, 300);
        handle = new ResizeHandle(
            edge, side,
            [this] {
                ++valueReads;
                return value;
            },
            [this] { ++resets; },
            [this](double v, bool ended, Qt::KeyboardModifiers modifiers) {
                changes.push_back({v, ended, modifiers});
            },
            &window);
        handle->setGeometry(edge == ResizeHandle::Edge::horizontal ? QRect(0, 150, 300, 8)
                                                                   : QRect(150, 0, 8, 300));
        window.show();
        test::processEvents();
    }

    // Mouse events at fixed screen positions, as a real pointer gives them, wherever the handle
    // stands at each event.
    void send(QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, handle->mapFromGlobal(global), global, button, buttons, modifiers);
        QApplication::sendEvent(handle, &event);
    }
    QPointF centre() const { return handle->mapToGlobal(QPointF(handle->rect().center())); }

    QWidget window;
    ResizeHandle* handle;
    double value = 100;
    int valueReads = 0;
    int resets = 0;
    std::vector<Change> changes;
};

TEST(ResizeHandleTest, ProposedValueGrowsTowardsItsSide) {
    struct Case {
        ResizeHandle::Edge edge;
        ResizeHandle::Side side;
        QPointF translation;
        double expected;
    };
    using E = ResizeHandle::Edge;
    using S = ResizeHandle::Side;
    const Case cases[] = {
        {E::horizontal, S::leading, {0, -30}, 130}, // up makes it grow
        {E::horizontal, S::leading, {50, 20}, 80},  // sideways movement does not count
        {E::horizontal, S::trailing, {0, -30}, 70}, // down makes it grow
        {E::vertical, S::leading, {20, 0}, 80},     // left makes it grow
        {E::vertical, S::trailing, {20, -90}, 120}, // right makes it grow
    };
    for (const Case& c : cases) {
        ResizeHandle handle(c.edge, c.side, [] { return 0.0; }, {}, {});
        EXPECT_DOUBLE_EQ(handle.proposedValue(100, c.translation), c.expected)
            << "translation " << c.translation.x() << ", " << c.translation.y();
    }
}

TEST(ResizeHandleTest, IsAThinStripAcrossItsDirection) {
    ResizeHandle horizontal(ResizeHandle::Edge::horizontal, ResizeHandle::Side::leading, {}, {}, {});
    EXPECT_EQ(horizontal.maximumHeight(), 8);
    EXPECT_EQ(horizontal.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(horizontal.cursor().shape(), Qt::SplitVCursor);
    ResizeHandle vertical(ResizeHandle::Edge::vertical, ResizeHandle::Side::leading, {}, {}, {});
    EXPECT_EQ(vertical.maximumWidth(), 8);
    EXPECT_EQ(vertical.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(vertical.cursor().shape(), Qt::SplitHCursor);
}

// The value is read once when the drag starts; every move proposes start minus the translation,
// the release ends it, and the next drag reads the value afresh.
TEST(ResizeHandleTest, DragReportsFromTheStartValueAndEnds) {
    HandleProbe probe(ResizeHandle::Edge::horizontal);
    const QPointF from = probe.centre();
    probe.send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    probe.send(QEvent::MouseMove, from + QPointF(0, -10), Qt::NoButton, Qt::LeftButton);
    probe.value = 999; // what the value becomes meanwhile does not move the start
    probe.send(QEvent::MouseMove, from + QPointF(3, -25), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    ASSERT_TRUE(probe.handle->start().has_value());
    EXPECT_DOUBLE_EQ(*probe.handle->start(), 100);
    probe.send(QEvent::MouseButtonRelease, from + QPointF(0, 40), Qt::LeftButton, Qt::NoButton);

    ASSERT_EQ(probe.changes.size(), 3u);
    EXPECT_DOUBLE_EQ(probe.changes[0].value, 110);
    EXPECT_FALSE(probe.changes[0].ended);
    EXPECT_DOUBLE_EQ(probe.changes[1].value, 125);
    EXPECT_TRUE(probe.changes[1].modifiers.testFlag(Qt::AltModifier));
    EXPECT_FALSE(probe.changes[0].modifiers.testFlag(Qt::AltModifier));
    EXPECT_DOUBLE_EQ(probe.changes[2].value, 60);
    EXPECT_TRUE(probe.changes[2].ended);
    EXPECT_EQ(probe.valueReads, 1);
    EXPECT_FALSE(probe.handle->start().has_value());

    probe.send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    probe.send(QEvent::MouseMove, from + QPointF(0, 5), Qt::NoButton, Qt::LeftButton);
    probe.send(QEvent::MouseButtonRelease, from + QPointF(0, 5), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(probe.changes.size(), 5u);
    EXPECT_DOUBLE_EQ(probe.changes[3].value, 994);
    EXPECT_DOUBLE_EQ(probe.changes[4].value, 994);
}

// The strip moves with what it resizes; the drag is measured on the screen, so its movement does
// not feed back into the value.
TEST(ResizeHandleTest, MovingStripDoesNotFeedBack) {
    HandleProbe probe(ResizeHandle::Edge::horizontal);
    const QPointF from = probe.centre();
    probe.send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 5; ++step) {
        probe.send(QEvent::MouseMove, from + QPointF(0, -8.0 * step), Qt::NoButton, Qt::LeftButton);
        // The panel grew by the reported amount, so the strip went up by as much.
        probe.handle->move(0, 150 - int(probe.changes.back().value - 100));
    }
    probe.send(QEvent::MouseButtonRelease, from + QPointF(0, -40), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(probe.changes.size(), 6u);
    for (int step = 1; step <= 5; ++step)
        EXPECT_DOUBLE_EQ(probe.changes[step - 1].value, 100 + 8.0 * step);
    EXPECT_DOUBLE_EQ(probe.changes.back().value, 140);
}

TEST(ResizeHandleTest, ClickChangesNothingAndDoubleClickResets) {
    HandleProbe probe(ResizeHandle::Edge::vertical, ResizeHandle::Side::trailing);
    const QPointF at = probe.centre();
    probe.send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    probe.send(QEvent::MouseMove, at + QPointF(0.4, 0.4), Qt::NoButton, Qt::LeftButton);
    probe.send(QEvent::MouseButtonRelease, at + QPointF(0.4, 0.4), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(probe.changes.empty());
    EXPECT_EQ(probe.resets, 0);

    probe.send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    probe.send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    probe.send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    probe.send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(probe.resets, 1);
    EXPECT_TRUE(probe.changes.empty());
}

} // namespace
} // namespace velmora
