/*
 * Checks the one status line that statusText() forms from a snapshot, the zones and the current
 * time. Snapshots are filled in by hand, without a session or a clock. Since several conditions
 * can hold at once, the tests change a field or two at a time and so pin down which line wins:
 * connection first, then pictures, the detector, and last what tracking does.
 */
#include "session/CameraSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

namespace {
// The dwell time of 2 seconds and preset 4 are the numbers that return in the expected lines.
Zone podium() {
    return Zone(UUID::random(), "Podium", true, -10, 10, -5, 5, 2, 4, 3, false);
}
CameraSnapshot trackingSnapshot() {
    CameraSnapshot s;
    s.connection = ConnectionStatus::connected;
    s.isTracking = true;
    return s;
}
} // namespace

TEST(CameraSnapshotStatus, ConnectionLines) {
    CameraSnapshot s;
    EXPECT_EQ(s.statusText({}, 0), "Disconnected");
    s.failedAttempts = 1;
    // The number shown is that of the coming attempt, one more than have failed: 1 failure gives 2
    // of 5, and 4 give 5 of 5.
    EXPECT_EQ(s.statusText({}, 0), "Not answering, trying again (2 of 5)");
    s.failedAttempts = 4;
    EXPECT_EQ(s.statusText({}, 0), "Not answering, trying again (5 of 5)");
    s.gaveUp = true;
    EXPECT_EQ(s.statusText({}, 0), "Couldn't connect");
    // The failures and the given-up flag are still set, so this shows that a running attempt hides
    // both.
    s.connection = ConnectionStatus::connecting;
    EXPECT_EQ(s.statusText({}, 0), "Connecting…");
    s.connection = ConnectionStatus::connected;
    EXPECT_EQ(s.statusText({}, 0), "Tracking off");
}

// A connection works only once pictures come, and following anyone needs people to be looked for
// in them: either fault comes before what tracking does.
TEST(CameraSnapshotStatus, PicturesAndTheDetectorComeBeforeTracking) {
    Zone zone = podium();
    auto s = trackingSnapshot();
    // The phase stays set throughout, and its line appears at the end once nothing ranks before
    // it.
    s.phase = ZonePhase::holding(zone.id);
    s.waitingForPictures = true;
    EXPECT_EQ(s.statusText({zone}, 0), "Waiting for pictures");
    s.isTracking = false;
    EXPECT_EQ(s.statusText({zone}, 0), "Waiting for pictures");
    s.waitingForPictures = false;
    s.detectorProblem = "The person detector failed on this picture.";
    EXPECT_EQ(s.statusText({zone}, 0), "Person detector failed");
    s.isTracking = true;
    EXPECT_EQ(s.statusText({zone}, 0), "Person detector failed");
    s.detectorProblem.reset();
    EXPECT_EQ(s.statusText({zone}, 0), "Holding preset for Podium");
    // Without a connection the connection's own lines tell.
    s.waitingForPictures = true;
    s.connection = ConnectionStatus::connecting;
    EXPECT_EQ(s.statusText({zone}, 0), "Connecting…");
}

TEST(CameraSnapshotStatus, ZoneAndSubjectLines) {
    Zone zone = podium();
    auto s = trackingSnapshot();
    s.phase = ZonePhase::dwelling(zone.id, 100);
    // Of 2 seconds 0.3 have passed, and the remaining 1.7 are rounded up to 2. At 102.5 the
    // remainder is -0.5, which prints as 0.
    EXPECT_EQ(s.statusText({zone}, 100.3), "Dwelling in Podium (2 s left)");
    EXPECT_EQ(s.statusText({zone}, 102.5), "Dwelling in Podium (0 s left)");
    s.phase = ZonePhase::presetMoving(zone.id, 100, 2, false);
    EXPECT_EQ(s.statusText({zone}, 0), "Moving to preset 4 for Podium");
    EXPECT_EQ(s.statusText({}, 0), "Moving to preset 0 for zone");
    s.phase = ZonePhase::holding(zone.id);
    EXPECT_EQ(s.statusText({zone}, 0), "Holding preset for Podium");

    s.phase = ZonePhase::tracking();
    s.lostPreset = LostPresetStatus::waiting(3, 101.2);
    // From 100 to 101.2 is 1.2 seconds, rounded up to 2.
    EXPECT_EQ(s.statusText({}, 100), "Subject out of sight: preset 3 in 2 s");
    s.lostPreset = LostPresetStatus::moving(3);
    EXPECT_EQ(s.statusText({}, 100), "Subject lost: moving to preset 3");
    s.lostPreset = LostPresetStatus::arrived(3);
    EXPECT_EQ(s.statusText({}, 100), "Waiting for a subject");

    s.lostPreset.reset();
    EXPECT_EQ(s.statusText({}, 0), "Waiting for a subject");
    // A chosen subject that is not visible is out of sight; without a choice the line speaks of
    // waiting for one.
    s.selectedID = 1;
    EXPECT_EQ(s.statusText({}, 0), "Subject out of sight");
    s.subjectVisible = true;
    EXPECT_EQ(s.statusText({}, 0), "Tracking");
}

// The seconds come from stored settings that may hold any number: every one prints as a whole
// number, NaN as 0 and the extremes saturated.
TEST(CameraSnapshotStatus, SecondsLeftForAnyStoredValue) {
    const double inf = std::numeric_limits<double>::infinity();
    // The largest signed 64-bit integer, at which huge and infinite values stop.
    const std::string most = "9223372036854775807";
    struct Case {
        double seconds;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {1e30, most}, {-1e30, "0"}, {std::nan(""), "0"}, {inf, most}, {-inf, "0"}, {2.2, "3"}, {-0.5, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Zone zone = podium();
        zone.dwellTime = c.seconds;
        auto s = trackingSnapshot();
        s.phase = ZonePhase::dwelling(zone.id, 100);
        // The dwell began at 100 and the time is 100, so the whole stored value is left and 2.2
        // prints as 3.
        EXPECT_EQ(s.statusText({zone}, 100), "Dwelling in Podium (" + c.printed + " s left)");

        s.phase = ZonePhase::tracking();
        // The same value as a deadline, so both countdowns must print alike.
        s.lostPreset = LostPresetStatus::waiting(3, 100 + c.seconds);
        EXPECT_EQ(s.statusText({}, 100), "Subject out of sight: preset 3 in " + c.printed + " s");
    }
}
