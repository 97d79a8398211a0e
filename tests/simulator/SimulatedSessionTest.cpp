// The whole tracking loop without hardware: a camera session over the simulated camera, built as the
// application builds its demo camera (the demo route, the simulator's tracking settings and its
// podium zone), following the presenter in real time.
#include "session/CameraSession.h"
#include "simulator/SimulatedCamera.h"
#include "simulator/SimulatorDefaults.h"
#include "support/NextWithin.h"
#include "tracking/HostTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Generous, as the reads' limit: every wait ends as soon as its condition holds.
constexpr double phaseDeadline = 60; // seconds

class SimulatedSessionTest : public ::testing::Test {
protected:
    async::Runtime runtime{4};
    Zone podium = simulatorDefaultZone();
    std::shared_ptr<SimulatedCamera> camera;
    std::shared_ptr<CameraSession> session;
    async::Stream<CameraSnapshot> snapshots;

    // Share of the snapshots taken while tracking that report the subject as visible.
    int trackingSnapshots = 0;
    int visibleSnapshots = 0;

    template <typename Body> auto on(Body body) {
        return async::blockOn(runtime.executor(), std::move(body));
    }

    void start(SimScene scene) {
        camera = SimulatedCamera::create(SubjectRoute::demo(), scene, runtime.executor());
        session = CameraSession::create(simulatorDefaultTrackingSettings(), {podium}, camera, camera, 3s,
                                        runtime.executor());
        snapshots = session->snapshots();
        on([&] { return session->connect(); });
    }

    void TearDown() override {
        if (session)
            on([&] { return session->disconnect(); });
    }

    std::optional<CameraSnapshot> nextSnapshot() {
        return on([this] { return test::nextWithin(snapshots); });
    }

    // Reads snapshots until one matches, counting what tracking saw on the way; nullopt when none
    // matched before the deadline.
    std::optional<CameraSnapshot> watchUntil(const std::function<bool(const CameraSnapshot&)>& match,
                                             double seconds = phaseDeadline) {
        const double deadline = hostTime() + seconds;
        while (hostTime() < deadline) {
            auto snapshot = nextSnapshot();
            if (!snapshot)
                return std::nullopt;
            if (snapshot->isTracking) {
                ++trackingSnapshots;
                visibleSnapshots += snapshot->subjectVisible ? 1 : 0;
            }
            if (match(*snapshot))
                return snapshot;
        }
        return std::nullopt;
    }

    double visibleShare() const {
        return trackingSnapshots == 0 ? 0 : static_cast<double>(visibleSnapshots) / trackingSnapshots;
    }

    std::vector<TickTrace> ticks() {
        return on([&] { return session->diagnostics(); }).ticks;
    }

    static bool zonePhase(const std::string& phase) {
        return phase == "gliding" || phase == "presetMoving" || phase == "holding";
    }
};

// The presenter stands at the pulpit for the route's first 12 seconds: long enough to turn the
// camera away by hand, let tracking bring it back, and let the podium zone take over.
TEST_F(SimulatedSessionTest, TurnsBackToThePresenterAndParksOnThePodiumPreset) {
    start(SimScene());
    ASSERT_TRUE(watchUntil([](const CameraSnapshot& s) {
        return s.connection == ConnectionStatus::connected && s.ptz && !s.people.empty();
    })) << "the presenter never showed up in the picture";

    // Leave the presenter well right of the aim point, still in the picture.
    on([&] { return session->manualDrive(-4, 0); });
    auto turned = watchUntil([](const CameraSnapshot& s) { return s.ptz && s.ptz->pan <= -2.5; });
    on([&] { return session->manualDrive(0, 0); });
    ASSERT_TRUE(turned) << "the camera did not answer the manual drive";

    on([&] { return session->setTracking(true); });
    bool sawPresetMovingPhase = false;
    bool cameraReportedPresetMove = false;
    auto holding = watchUntil([&](const CameraSnapshot& s) {
        sawPresetMovingPhase = sawPresetMovingPhase || s.phase.is(ZonePhase::Kind::presetMoving);
        cameraReportedPresetMove = cameraReportedPresetMove || (s.ptz && s.ptz->presetMoving);
        return s.phase.is(ZonePhase::Kind::holding);
    });
    ASSERT_TRUE(holding) << "the podium zone never held its preset";
    EXPECT_EQ(holding->phase.zoneID(), podium.id);
    EXPECT_TRUE(sawPresetMovingPhase);
    EXPECT_TRUE(cameraReportedPresetMove) << "the preset was never recalled on the camera";
    EXPECT_EQ(holding->statusText({podium}, hostTime()), "Holding preset for Podium");
    // Preset 1, "Podium medium", is the scene's start shot. The zone holds once the move's time is
    // up; the head's pose at its arrival may come a moment later on a busy machine.
    auto parked = holding->ptz && !holding->ptz->presetMoving
                      ? holding
                      : watchUntil([](const CameraSnapshot& s) { return s.ptz && !s.ptz->presetMoving; });
    ASSERT_TRUE(parked && parked->ptz) << "the head never reported the end of the preset move";
    EXPECT_NEAR(parked->ptz->pan, 0, 1e-6);
    EXPECT_NEAR(parked->ptz->tilt, -1.28, 1e-6);
    EXPECT_NEAR(parked->ptz->hfov, 9.5, 1e-6);
    EXPECT_GE(visibleShare(), 0.8) << visibleSnapshots << " of " << trackingSnapshots;

    // Tracking itself, before the zone took over, drove the camera towards the presenter.
    bool turnedTowards = false;
    for (const TickTrace& tick : ticks())
        if (!zonePhase(tick.phase) && tick.pan < -1 && tick.commandPan && *tick.commandPan > 0.5)
            turnedTowards = true;
    EXPECT_TRUE(turnedTowards);
}

// With no pauses the presenter walks off the pulpit at once: through the podium zone (which may
// recall its preset on the way) and out to the right, where the camera must keep up.
TEST_F(SimulatedSessionTest, FollowsThePresenterWalkingOffThePodium) {
    SimScene scene;
    scene.pauseScale = 0;
    start(scene);
    ASSERT_TRUE(
        watchUntil([](const CameraSnapshot& s) { return s.connection == ConnectionStatus::connected; }));
    on([&] { return session->setTracking(true); });

    auto followed = watchUntil([](const CameraSnapshot& s) {
        return s.phase.is(ZonePhase::Kind::tracking) && s.ptz && s.ptz->pan >= 5;
    });
    ASSERT_TRUE(followed) << "the camera did not follow the presenter to the right";
    EXPECT_TRUE(followed->subjectVisible);
    EXPECT_GE(visibleShare(), 0.8) << visibleSnapshots << " of " << trackingSnapshots;

    // Once the camera had left the podium behind, the presenter stayed near the aim point.
    const auto traces = ticks();
    std::size_t afterZone = 0;
    for (std::size_t i = 0; i < traces.size(); ++i)
        if (zonePhase(traces[i].phase))
            afterZone = i + 1;
    int following = 0;
    for (std::size_t i = afterZone; i < traces.size(); ++i) {
        const TickTrace& tick = traces[i];
        if (tick.pan < 3)
            continue;
        ++following;
        ASSERT_TRUE(tick.offsetX) << "lost the presenter at pan " << tick.pan;
        EXPECT_LT(std::abs(*tick.offsetX), 0.2) << "at pan " << tick.pan;
    }
    EXPECT_GT(following, 0);
}

} // namespace
} // namespace velmora
