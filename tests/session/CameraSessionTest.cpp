/*
 * Runs a CameraSession against a fake transport and checks it from two sides: the snapshot the
 * session gives out, and the calls and drive commands the fake has recorded. Calls on the session
 * mostly go through on(), which blocks until they finish, while effects that arrive later through
 * the fake's streams are awaited with eventually(). The retry delay given to make() steers a test:
 * an hour freezes the wait between attempts so it can be looked at, a few milliseconds let the
 * retries run.
 */
#include "session/CameraSession.h"
#include "support/FakeTransport.h"
#include "tracking/HostTime.h"
#include "transport/LinkFailure.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture for each test, so the fake's counters start afresh there, but
// within one test they run on across every session that make() creates. Tests that make a second
// session therefore compare counts with an earlier reading or add up both sessions.
class CameraSessionTest : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last: the session is given this runtime's executor
    // and must be gone before the runtime is.
    async::Runtime runtime{4};
    std::shared_ptr<test::FakeTransport> camera = std::make_shared<test::FakeTransport>();
    std::shared_ptr<CameraSession> session;

    // The preset time range is what the recall test clamps against: a duration of 1 becomes 2, and
    // 150 becomes 99.
    void SetUp() override {
        CameraInfo info;
        info.model = "Fake";
        info.presetTimeRange = {2, 99};
        camera->setInfo(info);
    }

    // Replaces the session held by the fixture, dropping its reference to the former one. The same
    // fake fills both transport arguments, so whatever the session asks of either ends up in one
    // record.
    std::shared_ptr<CameraSession> make(std::chrono::milliseconds retry = 20ms,
                                        std::vector<Zone> zones = {}) {
        session = CameraSession::create(TrackingSettings{}, std::move(zones), camera, camera, retry,
                                        runtime.executor());
        return session;
    }
    // Runs the body on the runtime and blocks the test's thread until its result is there. That
    // blocking is what lets the bodies capture locals by reference, and what keeps the steps of a
    // test in order.
    template <typename Body> auto on(Body body) {
        return async::blockOn(runtime.executor(), std::move(body));
    }
    CameraSnapshot current() {
        return on([&] { return session->current(); });
    }
    template <typename Predicate>
    // A generous deadline for a condition, not a measure of speed: the sanitizer builds are slow.
    bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 60s) {
        // The predicate may run many times, so anything it does is repeated: some tests push a
        // fresh pose and frame in each round. The steady clock keeps the deadline unaffected by
        // changes to the system time.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (predicate())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        // One last look after the deadline, so a condition that came true during the final sleep
        // still counts.
        return predicate();
    }
    // A pose that the pipeline accepts, stamped now.
    PTZState pose(double pan = 0) { return PTZState{pan, 0, 60, false, hostTime()}; }
    // One person standing well right of the picture centre.
    DetectionFrame personRightOfCentre() {
        // The box spans 0.75 to 0.85 of the width, so its centre at 0.8 lies right of the middle
        // at 0.5 and following it needs a positive pan velocity. The arrival time is taken anew on
        // each call, so pushing in a loop gives current frames.
        DetectionFrame frame;
        frame.detections = {Detection::fromBody(Rect{0.75, 0.2, 0.1, 0.5}, 0.1)};
        frame.detections[0].faceVisible = true;
        frame.arrivalTime = hostTime();
        return frame;
    }
};

} // namespace

TEST_F(CameraSessionTest, ConnectsAndReportsTheCamera) {
    make();
    on([&] { return session->connect(); });
    auto snapshot = current();
    EXPECT_EQ(snapshot.connection, ConnectionStatus::connected);
    EXPECT_EQ(snapshot.info.model, "Fake");
    EXPECT_EQ(snapshot.statusText({}, hostTime()), "Waiting for pictures");
    // connect() while connected changes nothing.
    on([&] { return session->connect(); });
    EXPECT_EQ(camera->count("connect"), 1);
}

// The connection works once a picture arrives, and the pictures tell whether people can be looked
// for in them; a connection that ends forgets both, and the next one waits for pictures again.
TEST_F(CameraSessionTest, PicturesTellWhetherTheConnectionAndTheDetectorWork) {
    make(10ms);
    on([&] { return session->connect(); });
    ASSERT_TRUE(current().waitingForPictures);

    struct Case {
        const char* name;
        std::optional<std::string> problem;
        const char* status;
    };
    // Each row expects another status than the row before it, and the first differs from "Waiting
    // for pictures". The wait below can therefore not be satisfied by what the previous frame left
    // behind.
    const Case cases[] = {
        {"the detector works", std::nullopt, "Tracking off"},
        {"it fails", "The person detector failed on this picture.", "Person detector failed"},
        {"it works again", std::nullopt, "Tracking off"},
        {"it fails once more", "The person detector failed on this picture.", "Person detector failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetectionFrame frame;
        frame.arrivalTime = hostTime();
        frame.detectorProblem = c.problem;
        ASSERT_TRUE(camera->pushFrame(frame));
        ASSERT_TRUE(eventually([&] { return current().statusText({}, hostTime()) == c.status; }));
        EXPECT_FALSE(current().waitingForPictures);
        EXPECT_EQ(current().detectorProblem, c.problem);
    }

    camera->endStates();
    // Both conditions are needed: the count alone could be read while the second attempt is still
    // under way, and the status alone could still be that of the first connection.
    ASSERT_TRUE(eventually([&] {
        return camera->count("connect") == 2 && current().connection == ConnectionStatus::connected;
    }));
    const auto again = current();
    EXPECT_TRUE(again.waitingForPictures);
    EXPECT_EQ(again.detectorProblem, std::nullopt);
    EXPECT_EQ(again.statusText({}, hostTime()), "Waiting for pictures");
}

// A fresh attempt on request: where connect() leaves a running connection or its retries be,
// connectAfresh() asks the camera again at once, with the count of tries started anew and tracking
// as it was. An attempt under way is left to end.
TEST_F(CameraSessionTest, ConnectingAfreshAsksTheCameraAgainAtOnce) {
    // With an hour between retries, a second connect within the test can come only from
    // connectAfresh().
    make(1h);
    on([&] { return session->connect(); });
    on([&] { return session->setTracking(true); });
    on([&] { return session->connectAfresh(); });
    EXPECT_EQ(camera->count("connect"), 2);
    EXPECT_EQ(camera->count("shutdown"), 1) << "the running connection was closed first";
    auto snapshot = current();
    EXPECT_EQ(snapshot.connection, ConnectionStatus::connected);
    EXPECT_TRUE(snapshot.isTracking);

    // Waiting an hour to try again: the attempt comes now, counted from the start.
    camera->endStates();
    // The end of the stream reaches the session on the runtime's threads, so the failure has to be
    // awaited before the state it leaves can be checked.
    ASSERT_TRUE(eventually([&] { return current().failedAttempts == 1; }));
    ASSERT_EQ(current().connection, ConnectionStatus::disconnected);
    on([&] { return session->connectAfresh(); });
    EXPECT_EQ(camera->count("connect"), 3);
    snapshot = current();
    EXPECT_EQ(snapshot.connection, ConnectionStatus::connected);
    EXPECT_EQ(snapshot.failedAttempts, 0);
    EXPECT_EQ(snapshot.error, std::nullopt);

    // An attempt under way is not doubled.
    camera->setConnectDelay(300ms);
    make(1h);
    const int before = camera->count("connect");
    // Spawned rather than run through on(), which would block until the attempt was over and leave
    // nothing under way to test.
    auto connecting = async::TaskHandle::spawn(runtime.executor(), [&] { return session->connect(); });
    ASSERT_TRUE(eventually([&] { return current().connection == ConnectionStatus::connecting; }));
    on([&] { return session->connectAfresh(); });
    // Waits for the spawned attempt to end, so the count and the status below are final. The count
    // is a difference because the fake has already recorded the three connects of the first
    // session.
    on([&]() -> asio::awaitable<void> { co_await connecting.wait(); });
    EXPECT_EQ(camera->count("connect") - before, 1);
    EXPECT_EQ(current().connection, ConnectionStatus::connected);
}

TEST_F(CameraSessionTest, GivesUpAfterFiveFailedAttempts) {
    // A hundred failures are far more than the six attempts made here, one by the first session
    // and five by the second, so no attempt succeeds by running out of them.
    camera->failConnects(100, "The camera rejected the user name or password.");
    // Between attempts the camera's own words show. The retry waits an hour, so however slow the
    // machine, the snapshot is taken before the second attempt.
    make(1h);
    on([&] { return session->connect(); });
    auto waiting = current();
    EXPECT_EQ(waiting.error, "The camera rejected the user name or password.");
    EXPECT_EQ(waiting.failedAttempts, 1);
    EXPECT_FALSE(waiting.gaveUp);

    const int before = camera->count("connect");
    make(5ms);
    on([&] { return session->connect(); });
    ASSERT_TRUE(eventually([&] { return current().gaveUp; }));
    auto snapshot = current();
    EXPECT_EQ(snapshot.error,
              "Couldn't connect after 5 tries: The camera rejected the user name or password.");
    EXPECT_EQ(snapshot.statusText({}, hostTime()), "Couldn't connect");
    // Ten retry delays of 5 ms pass, time for a sixth attempt to show itself if giving up did not
    // end the retries.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(camera->count("connect") - before, 5);
}

// An error its link calls permanent ends the connection without retries or a count of tries,
// and reads as it is; the next connect() tries again. Any other error is retried.
TEST_F(CameraSessionTest, WhatRetryingCannotMendStopsTheRetries) {
    // One exception carries both the message to show and the answer to whether a retry can help,
    // so the same type serves for the permanent case and the passing one below.
    struct Refusal : std::runtime_error, LinkFailure {
        Refusal(const char* message, bool permanent) : std::runtime_error(message), permanent(permanent) {}
        bool isPermanent() const noexcept override { return permanent; }
        bool permanent;
    };
    make(5ms);
    on([&] { return session->connect(); });
    on([&] { return session->setTracking(true); });
    camera->endStates(std::make_exception_ptr(
        Refusal("The camera sent text/html where a live stream was expected.", true)));
    ASSERT_TRUE(eventually([&] { return current().gaveUp; }));
    auto snapshot = current();
    EXPECT_EQ(snapshot.error, "The camera sent text/html where a live stream was expected.");
    // No tries are counted, which is why the error above reads without the "Couldn't connect after
    // 5 tries" in front. Tracking is switched off as well, unlike with connectAfresh(), which
    // keeps it.
    EXPECT_EQ(snapshot.failedAttempts, 0);
    EXPECT_FALSE(snapshot.isTracking);
    EXPECT_EQ(snapshot.statusText({}, hostTime()), "Couldn't connect");
    EXPECT_EQ(camera->count("connect"), 1);

    on([&] { return session->connect(); });
    ASSERT_EQ(current().connection, ConnectionStatus::connected);
    EXPECT_EQ(camera->count("connect"), 2);
    // This time the frame stream fails instead of the status stream, and the error is not
    // permanent, so a third connect must follow without a call from the test.
    camera->endFrames(std::make_exception_ptr(Refusal("The camera is rebooting.", false)));
    ASSERT_TRUE(eventually([&] { return camera->count("connect") == 3; }));
    EXPECT_FALSE(current().gaveUp);
}

TEST_F(CameraSessionTest, DisconnectDuringRetryDelayStopsRetrying) {
    // One failure for each of the two sessions. A retry that slipped through would be the third
    // attempt and would succeed, showing in both the count and the status.
    camera->failConnects(2, "No route to host");
    // An hour's delay: the status is read during it however slow the machine.
    make(1h);
    on([&] { return session->connect(); });
    EXPECT_EQ(current().statusText({}, hostTime()), "Not answering, trying again (2 of 5)");

    make(200ms);
    on([&] { return session->connect(); });
    on([&] { return session->disconnect(); });
    // Twice the retry delay, so a retry still pending after the disconnect would have run by now.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(camera->count("connect"), 2);
    EXPECT_EQ(current().statusText({}, hostTime()), "Disconnected");
}

TEST_F(CameraSessionTest, StatusStreamEndCountsAsFailureAndReconnects) {
    make(10ms);
    on([&] { return session->connect(); });
    camera->endStates();
    ASSERT_TRUE(eventually([&] {
        return camera->count("connect") == 2 && current().connection == ConnectionStatus::connected;
    }));
    // The reconnect by itself does not set the count back to zero, whereas connectAfresh() does
    // start it anew.
    EXPECT_EQ(current().failedAttempts, 1);
    EXPECT_EQ(current().error, std::nullopt); // a good reconnect clears the message
}

TEST_F(CameraSessionTest, QuickDisconnectThenConnectEndsConnectedAndDriving) {
    camera->setShutdownDelay(150ms);
    make();
    on([&] { return session->connect(); });
    on([&] { return session->setTracking(true); });
    // Start a disconnect that is slow to shut the transport down, and connect while it runs.
    auto disconnecting = async::TaskHandle::spawn(runtime.executor(), [&] { return session->disconnect(); });
    // Falls well within the 150 ms shutdown, so connect() arrives while the disconnect is still
    // running.
    std::this_thread::sleep_for(30ms);
    on([&] { return session->connect(); });
    // The disconnect must be over before the check: its late end is what could overwrite the state
    // of the new connection.
    on([&]() -> asio::awaitable<void> { co_await disconnecting.wait(); });
    EXPECT_EQ(current().connection, ConnectionStatus::connected);

    // Ticks must drive the camera on the new connection.
    on([&] { return session->setTracking(true); });
    // The fake keeps the commands of the first connection too, so only growth beyond this number
    // proves that the new one is driven. At least four further commands are asked for, the last of
    // them panning right.
    auto drivesBefore = camera->drives().size();
    ASSERT_TRUE(eventually([&] {
        camera->pushState(pose());
        camera->pushFrame(personRightOfCentre());
        auto drives = camera->drives();
        return drives.size() > drivesBefore + 3 && drives.back().panVelocity > 0;
    }));
    EXPECT_EQ(current().connection, ConnectionStatus::connected);
}

TEST_F(CameraSessionTest, TrackingFollowsAPersonAndStopsTheCameraWhenSwitchedOff) {
    make();
    on([&] { return session->connect(); });
    on([&] { return session->setTracking(true); });
    ASSERT_TRUE(eventually([&] {
        camera->pushState(pose());
        camera->pushFrame(personRightOfCentre());
        auto drives = camera->drives();
        return !drives.empty() && drives.back().panVelocity > 0;
    }));
    auto snapshot = current();
    EXPECT_TRUE(snapshot.isTracking);
    EXPECT_EQ(snapshot.people.size(), 1u);
    on([&] { return session->setTracking(false); });
    // Read without waiting: the stop command must already have been sent when setTracking(false)
    // returns.
    EXPECT_EQ(camera->drives().back(), DriveCommand::stop());
    EXPECT_FALSE(current().isTracking);
}

TEST_F(CameraSessionTest, PresetRecallClampsTheDurationAndNeedsAConnection) {
    make();
    // Without a connection the recall is dropped: nothing reaches the camera, then or after the
    // connect that follows.
    on([&] { return session->recallPreset(3, 1); });
    EXPECT_EQ(camera->count("recallPreset"), 0);
    on([&] { return session->connect(); });
    on([&] { return session->recallPreset(3, 1); });
    on([&] { return session->recallPreset(4, 150); });
    auto calls = camera->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "recallPreset 3 2"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "recallPreset 4 99"), calls.end());

    // A refused preset is an error to show, not a lost link: the message appears and the
    // connection stays up. The duration of 3 lies within the range, so clamping plays no part.
    camera->failNext("recallPreset", "The camera refused the preset.");
    on([&] { return session->recallPreset(5, 3); });
    EXPECT_EQ(current().error, "The camera refused the preset.");
    EXPECT_EQ(current().connection, ConnectionStatus::connected);
}

TEST_F(CameraSessionTest, ManualDriveOnlyWhileConnectedAndNotTracking) {
    make();
    on([&] { return session->manualDrive(5, 0); });
    on([&] { return session->connect(); });
    on([&] { return session->manualDrive(5, -2); });
    on([&] { return session->setTracking(true); });
    on([&] { return session->manualDrive(7, 0); });
    auto drives = camera->drives();
    // Stops the test here if nothing was recorded, since front() on an empty vector is undefined.
    ASSERT_FALSE(drives.empty());
    // As the first command on record, this also shows that the drive asked for before connecting
    // was dropped and not kept for later.
    EXPECT_EQ(drives.front(), (DriveCommand{5, -2}));
    // Searches the whole list, because tracking may send commands of its own after the refused
    // one.
    EXPECT_EQ(std::count(drives.begin(), drives.end(), DriveCommand{7, 0}), 0);
}

TEST_F(CameraSessionTest, FrameRateFallsToZeroWhenTheVideoStalls) {
    make();
    on([&] { return session->connect(); });
    for (int i = 0; i < 10; ++i) {
        DetectionFrame frame;
        frame.arrivalTime = hostTime();
        camera->pushFrame(frame);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(eventually([&] { return current().framesPerSecond > 0; }));
    // No frame arrives any more, so the rate has to fall by the passing of time alone. The short
    // limit is part of the check here, unlike the generous default.
    ASSERT_TRUE(eventually([&] { return current().framesPerSecond == 0; }, 4s));
}

TEST_F(CameraSessionTest, BackgroundErrorsShowUpFromAnyThread) {
    make();
    on([&] { return session->connect(); });
    // Reports from a thread that does not belong to the runtime. The join ends that thread before
    // the wait starts, but the session may still take the message in later, hence eventually().
    std::thread([&] { camera->reportError("A speed command was refused."); }).join();
    ASSERT_TRUE(eventually(
        [&] { return current().error == std::optional<std::string>("A speed command was refused."); }));
}

TEST_F(CameraSessionTest, SnapshotStreamGivesNewestAndEndsWithTheSession) {
    make();
    auto stream = session->snapshots();
    on([&] { return session->connect(); });
    // A lambda that is a coroutine needs its return type written out, as it cannot be deduced from
    // co_return.
    auto first =
        on([&]() -> asio::awaitable<std::optional<CameraSnapshot>> { co_return co_await stream.next(); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->connection, ConnectionStatus::connected); // "connecting" was replaced by newer
    on([&] { return session->disconnect(); });
    // Gives up the fixture's reference so the session can end and close the stream. Otherwise the
    // loop below would wait for a further snapshot without end.
    session.reset();
    auto end = on([&]() -> asio::awaitable<int> {
        int count = 0;
        while (co_await stream.next())
            ++count;
        co_return count;
    });
    // The stream holds just the newest snapshot, so one at most is left to read after the
    // disconnect.
    EXPECT_LE(end, 1);
}

TEST_F(CameraSessionTest, DiagnosticsKeepTheNewestEntries) {
    make();
    auto fresh = on([&] { return session->diagnostics(); });
    EXPECT_TRUE(fresh.frameTimes.empty());
    EXPECT_EQ(fresh.info, CameraInfo::placeholder());
    on([&] { return session->connect(); });
    // Frames 0 to 4000 are one more than the 4000 entries kept. The arrival time serves as a
    // serial number, by which the newest entry can be recognised.
    for (int i = 0; i < 4001; ++i) {
        DetectionFrame frame;
        frame.arrivalTime = i;
        // Repeats the push until the frame is accepted, so no number is left out on the sending
        // side.
        while (!camera->pushFrame(frame))
            ;
        if (i % 500 == 0)
            current(); // let the video loop keep up with the newest-only frame stream
    }
    ASSERT_TRUE(eventually([&] {
        auto d = on([&] { return session->diagnostics(); });
        return !d.frameTimes.empty() && d.frameTimes.back() == 4000;
    }));
    auto d = on([&] { return session->diagnostics(); });
    // An upper bound and not an exact count, since a stream that keeps the newest frame may drop
    // some before the session reads them.
    EXPECT_LE(d.frameTimes.size(), 4000u);
    // The two lists belong together entry by entry, so trimming must shorten both alike.
    EXPECT_EQ(d.frameTimes.size(), d.frameDetections.size());
}
