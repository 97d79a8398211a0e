/*
 * Exercises press-and-hold buttons and the manual control pad built from them, with synthetic
 * mouse events sent straight to the widgets. The button cases need no camera: a shared log shows
 * the order of press and release. The pad cases run a connected simulated camera and judge the
 * result by the pan and field of view in its snapshot. Because the head moves over time, they wait
 * on the event loop for a pose instead of reading it right after a click. The setup waits for a
 * first pose, which the pan helper relies on.
 */
#include "InspectorFixture.h"
#include "support/FindChild.h"

#include "inspector/CameraTab.h"
#include "inspector/ManualControlPad.h"
#include "inspector/ZoomRow.h"
#include "model/QtExecutor.h"
#include "viewstate/Preferences.h"
#include "widgets/DialRow.h"
#include "widgets/HoldButton.h"
#include "widgets/ValueField.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPushButton>

#include <asio.hpp>

#include <cmath>

namespace velmora::test {
namespace {

// Delivery is synchronous, so the widget's handlers have run when this returns and the event may
// live on the stack. `held` is the button state after the event: a press includes its own button,
// a release leaves it out, and a move passes no button of its own but still names the held one.
void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A hold button whose actions are written down.
struct RecordedButton {
    // The callbacks hold their own reference to this log, so a release reported while the button
    // is being destroyed still has somewhere to go.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by the window as its child. A test may delete it early, because a deleted child leaves
    // its parent's list and is not deleted again.
    HoldButton* button;

    RecordedButton() {
        auto log = calls;
        button = new HoldButton(
            "Pan Right", "arrow.right", [log] { log->push_back("press"); },
            [log] { log->push_back("release"); }, window.get());
        // Qt sends hide events only to widgets that were visible, so the interruption cases need a
        // window that is shown.
        window->show();
    }
    void press(Qt::MouseButton which = Qt::LeftButton) {
        mouse(button, QEvent::MouseButtonPress, {20, 15}, which, which);
    }
    void moveTo(QPointF at) { mouse(button, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void releaseAt(QPointF at, Qt::MouseButton which = Qt::LeftButton) {
        mouse(button, QEvent::MouseButtonRelease, at, which, Qt::NoButton);
    }
};

using Calls = std::vector<std::string>;

// The button is 40 by 30, so (20, 15) is its centre, while (-40, -40) and (200, 5) lie outside.
// None of the moves may add a call, and the release far outside must still end the hold.
TEST(HoldButtonTest, OnePressAndOneReleaseHoweverThePointerWanders) {
    RecordedButton b;
    EXPECT_EQ(b.button->toolTip(), "Pan Right");
    EXPECT_EQ(b.button->accessibleName(), "Pan Right");
    EXPECT_EQ(b.button->size(), QSize(40, 30));

    b.press();
    EXPECT_TRUE(b.button->pressed());
    // Out of the button and back in again, as a plain push button would re-press.
    for (QPointF at : {QPointF(-40, -40), QPointF(20, 15), QPointF(200, 5), QPointF(21, 16)})
        b.moveTo(at);
    // A right click in the middle of the hold must neither start a second press nor end the left
    // one.
    b.press(Qt::RightButton);
    b.releaseAt({20, 15}, Qt::RightButton);
    EXPECT_EQ(*b.calls, (Calls{"press"}));
    b.releaseAt({300, 300});
    EXPECT_FALSE(b.button->pressed());
    EXPECT_EQ(*b.calls, (Calls{"press", "release"}));

    b.press();
    b.releaseAt({20, 15});
    EXPECT_EQ(*b.calls, (Calls{"press", "release", "press", "release"}));
}

// No mouse release is sent here: each interruption alone has to produce the one release, or a
// camera would go on moving with nobody holding the arrow.
TEST(HoldButtonTest, APressCutShortEndsWithARelease) {
    struct Case {
        const char* name;
        void (*interrupt)(RecordedButton&);
    };
    const Case cases[] = {
        {"hidden", [](RecordedButton& b) { b.button->hide(); }},
        {"window closed", [](RecordedButton& b) { b.window->hide(); }},
        {"disabled", [](RecordedButton& b) { b.window->setEnabled(false); }},
        {"destroyed", [](RecordedButton& b) { delete b.button; }},
    };
    for (const Case& c : cases) {
        RecordedButton b;
        b.press();
        c.interrupt(b);
        // Compared while the recorder is still alive, so a release that came only with the cleanup
        // at the end of the loop body would not count.
        EXPECT_EQ(*b.calls, (Calls{"press", "release"})) << c.name;
    }
    // Nothing pressed: nothing to end.
    RecordedButton idle;
    idle.button->hide();
    EXPECT_TRUE(idle.calls->empty());
}

class ManualControlPadTest : public InspectorTest {
protected:
    // The tab is chosen before the inspector is made, because only the chosen tab is built and the
    // pad would otherwise not be found.
    void SetUp() override {
        InspectorTest::SetUp();
        Preferences::shared().setInspectorTab(QStringLiteral("camera"));
        camera = makeCamera(simulatedConfig());
        camera->connect();
        view = inspect(camera);
        pad = view->findChild<ManualControlPad*>();
        ASSERT_TRUE(pad);
        ASSERT_TRUE(waitUntil([&] { return camera->snapshot().ptz.has_value(); }));
    }
    // The inspector goes first, before the base class retires the camera it shows.
    void TearDown() override {
        view.reset();
        InspectorTest::TearDown();
    }
    // The coroutine runs on the main executor, so it can finish only while the wait keeps the
    // event loop turning. The completion handler ignores an exception; a failed switch shows in
    // the tracking state checked afterwards.
    void setTracking(bool on) {
        bool done = false;
        asio::co_spawn(mainExecutor(), camera->setTracking(on), [&](std::exception_ptr) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(camera->isTracking(), on);
    }
    // Searches by title so that tests don't depend on the order of the four buttons; null when no
    // title matches.
    HoldButton* arrow(const QString& title) const {
        for (int i = 0; i < 4; ++i) {
            if (pad->arrowButton(i)->title() == title)
                return pad->arrowButton(i);
        }
        return nullptr;
    }
    double pan() const { return camera->snapshot().ptz->pan; }
    // The head has come to rest: its pan no longer changes between two looks a while apart.
    bool atRest() {
        const double before = pan();
        // The condition never holds, which makes this a 300 ms pause that keeps processing events,
        // so the second look can see a newer pose.
        waitUntil([] { return false; }, 300ms);
        return std::abs(pan() - before) < 1e-6;
    }

    std::shared_ptr<CameraModel> camera;
    std::unique_ptr<ControlsView> view;
    ManualControlPad* pad = nullptr;
};

TEST_F(ManualControlPadTest, TheArrowsSitInACrossAndStartAtTheStoredSpeed) {
    const std::pair<const char*, const char*> expected[] = {{"Tilt Up", "arrow.up"},
                                                            {"Pan Left", "arrow.left"},
                                                            {"Pan Right", "arrow.right"},
                                                            {"Tilt Down", "arrow.down"}};
    for (const auto& [title, image] : expected) {
        ASSERT_TRUE(arrow(QString::fromLatin1(title))) << title;
        EXPECT_EQ(arrow(QString::fromLatin1(title))->systemImage(), image);
    }
    EXPECT_EQ(dialField(test::namedChild<DialRow>(pad, QStringLiteral("manualSpeed")))->text(), "6");
    EXPECT_EQ(pad->footer(), "Hold an arrow to move the simulated camera.");

    typeInto(dialField(test::namedChild<DialRow>(pad, QStringLiteral("manualSpeed"))), "12");
    EXPECT_EQ(Preferences::shared().manualSpeed(), 12);
    // 40 is above the dial's limit: it is stored as 30 rather than refused.
    typeInto(dialField(test::namedChild<DialRow>(pad, QStringLiteral("manualSpeed"))), "40");
    EXPECT_EQ(Preferences::shared().manualSpeed(), 30);
}

TEST_F(ManualControlPadTest, HoldingAnArrowMovesTheHeadUntilReleased) {
    // A head still moving on its own would make the rise in pan below prove nothing about the
    // arrow.
    ASSERT_TRUE(atRest());
    const double start = pan();
    HoldButton* right = arrow("Pan Right");
    mouse(right, QEvent::MouseButtonPress, {20, 15}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pan() > start + 0.5; }));
    // The pointer leaves the button before letting go, so the release lands outside it and must
    // still stop the head.
    mouse(right, QEvent::MouseMove, {-60, 15}, Qt::NoButton, Qt::LeftButton);
    mouse(right, QEvent::MouseButtonRelease, {-60, 15}, Qt::LeftButton, Qt::NoButton);
    const double released = pan();
    ASSERT_TRUE(waitUntil([&] { return atRest(); }));
    EXPECT_GT(pan(), start);
    // It stops where it was let go, not at the far limit (170° away). The margin is its braking
    // and the snapshot read here trailing the head by a fraction of a second on a busy machine.
    constexpr double stopsNear = 10;
    EXPECT_LT(std::abs(pan() - released), stopsNear);

    // The pad going away mid-press stops the head too.
    const double before = pan();
    mouse(arrow("Pan Left"), QEvent::MouseButtonPress, {20, 15}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pan() < before - 0.5; }));
    // Changing the tab destroys the pad with the arrow still down. `pad` must not be used after
    // this; the remaining checks read only the camera.
    Preferences::shared().setInspectorTab(QStringLiteral("motion"));
    const double gone = pan();
    ASSERT_TRUE(waitUntil([&] { return atRest(); }));
    EXPECT_LT(std::abs(pan() - gone), stopsNear);
}

TEST_F(ManualControlPadTest, WhileTrackingTheArrowsAreDimmedButZoomStillWorks) {
    setTracking(true);
    EXPECT_FALSE(test::namedChild<QWidget>(pad, QStringLiteral("pad"))->isEnabled());
    auto* dim = static_cast<QGraphicsOpacityEffect*>(
        test::namedChild<QWidget>(pad, QStringLiteral("pad"))->graphicsEffect());
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.4);
    EXPECT_EQ(pad->footer(),
              "Turn tracking off to pan and tilt by hand. Zoom can be changed while tracking.");
    // Sent directly to the button, the event still has no effect, since a disabled widget ignores
    // mouse events.
    mouse(arrow("Pan Right"), QEvent::MouseButtonPress, {20, 15}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(arrow("Pan Right")->pressed());

    // Sets a shot first, so that the empty shot after the click on Wide is a change the click
    // made.
    camera->setShot(ShotSize::medium);
    EXPECT_TRUE(test::namedChild<QPushButton>(pad, QStringLiteral("wide"))->isEnabled());
    test::namedChild<QPushButton>(pad, QStringLiteral("wide"))->click();
    EXPECT_EQ(camera->shot(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return std::abs(camera->snapshot().ptz->hfov - 40) < 0.5; }));
    test::namedChild<QPushButton>(pad, QStringLiteral("mediumShot"))->click();
    EXPECT_TRUE(waitUntil([&] { return std::abs(camera->snapshot().ptz->hfov - 9.5) < 0.5; }));
    // The row's angle is waited for separately, as it may follow the snapshot a little later.
    EXPECT_TRUE(waitUntil([&] {
        return std::abs(test::namedChild<ZoomRow>(pad, QStringLiteral("zoomRow"))->angle() - 9.5) < 0.5;
    }));

    setTracking(false);
    EXPECT_TRUE(test::namedChild<QWidget>(pad, QStringLiteral("pad"))->isEnabled());
    // This is the effect fetched while tracking was on, so the pad must keep that object and only
    // change its opacity.
    EXPECT_DOUBLE_EQ(dim->opacity(), 1.0);
}

TEST_F(ManualControlPadTest, PauseTogglesThePresenterAndResetKeepsTracking) {
    EXPECT_EQ(test::namedChild<QPushButton>(pad, QStringLiteral("pause"))->text(), "Pause Presenter");
    test::namedChild<QPushButton>(pad, QStringLiteral("pause"))->click();
    EXPECT_TRUE(camera->presenterPaused());
    EXPECT_EQ(test::namedChild<QPushButton>(pad, QStringLiteral("pause"))->text(), "Resume Presenter");
    test::namedChild<QPushButton>(pad, QStringLiteral("pause"))->click();
    EXPECT_FALSE(camera->presenterPaused());
    EXPECT_EQ(test::namedChild<QPushButton>(pad, QStringLiteral("pause"))->text(), "Pause Presenter");

    // Away from the start first, by hand.
    HoldButton* right = arrow("Pan Right");
    mouse(right, QEvent::MouseButtonPress, {20, 15}, Qt::LeftButton, Qt::LeftButton);
    // 3 lies beyond the tolerance of 2 used after the reset, so the head must really travel back
    // to pass.
    ASSERT_TRUE(waitUntil([&] { return pan() > 3; }));
    mouse(right, QEvent::MouseButtonRelease, {20, 15}, Qt::LeftButton, Qt::NoButton);

    // Tracking comes on only after the move by hand, because the arrows are disabled while it is
    // on.
    setTracking(true);
    test::namedChild<QPushButton>(pad, QStringLiteral("reset"))->click();
    EXPECT_TRUE(waitUntil([&] { return std::abs(pan()) < 2; }));
    // Lets pending events run first, so a late switch-off of tracking would be noticed.
    processEvents();
    EXPECT_TRUE(camera->isTracking());
}

} // namespace
} // namespace velmora::test
