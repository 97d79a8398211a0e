#include "camera/XCClient.h"
#include "async/Task.h"
#include "detection/DNNPersonDetector.h"
#include "detection/DetectionWorkers.h"
#include "http/XCError.h"
#include "support/CameraHTTPTestSupport.h"
#include "support/FakeCamera.h"
#include "support/PlainJPEG.h"
#include "support/ProgressiveJPEG.h"
#include "support/Waiting.h"
#include "tracking/HostTime.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;
using Endpoint = FakeCamera::Endpoint;
using Fault = FakeCamera::Fault;
using Items = std::vector<std::pair<std::string, std::string>>;

namespace {

// A detector whose answer the test decides.
class ScriptedDetector final : public PersonDetector {
public:
    explicit ScriptedDetector(std::function<std::vector<Detection>(const Image&)> body)
        : body_(std::move(body)) {}
    std::vector<Detection> detect(const Image& image) override { return body_(image); }

private:
    std::function<std::vector<Detection>(const Image&)> body_;
};

XCClient::DetectorFactory detecting(std::function<std::vector<Detection>(const Image&)> body) {
    return [body] { return std::make_shared<ScriptedDetector>(body); };
}

XCClient::DetectorFactory nobodyThere() {
    return detecting([](const Image&) { return std::vector<Detection>{}; });
}

std::shared_ptr<XCClient> clientFor(const FakeCamera& camera, int videoStream = 0,
                                    XCClient::DetectorFactory detector = nobodyThere(),
                                    std::string username = "", std::string password = "") {
    return XCClient::create(camera.host(), username, password, videoStream, std::move(detector));
}

const Items kStop{{"c.1.pan", "stop"}, {"c.1.tilt", "stop"}};
const Items kRight10{{"c.1.pan.speed.mode.dir", "manual"},
                     {"c.1.pan.speed.dir", "1000"},
                     {"c.1.pan", "right"},
                     {"c.1.tilt", "stop"}};

Items zoomItems(const std::string& hundredths) {
    return {{"c.1.zoom", hundredths}};
}

// Sends a zoom request and waits for it. The worker sends in order, so anything asked for
// earlier is in the camera's log once this returns: what is not there was not sent.
void fence(XCClient& client, double hfov = 1) {
    run([&]() -> asio::awaitable<void> { co_await client.setHFOV(hfov); });
}

bool waitForControls(const FakeCamera& camera, std::size_t count) {
    return camera.waitFor([&] { return camera.controlItems().size() >= count; });
}

// The frames a client delivers, read on a runtime thread.
struct FrameOutcome {
    std::vector<DetectionFrame> frames;
    std::exception_ptr error;
};

FrameOutcome readFrames(XCClient& client, std::size_t count) {
    return run([&]() -> asio::awaitable<FrameOutcome> {
        FrameOutcome outcome;
        auto stream = client.frames();
        try {
            while (outcome.frames.size() < count) {
                auto next = stream.next();
                auto frame = co_await std::move(next);
                if (!frame)
                    break;
                outcome.frames.push_back(std::move(*frame));
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    });
}

// The heap's bytes handed out to the program, small blocks and mapped ones.
long long heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

// The poses of `client`'s status stream until `count` have come, or how it ended first.
struct PoseOutcome {
    int poses = 0;
    std::exception_ptr error;
};
PoseOutcome readPoses(XCClient& client, int count, const std::function<void(int)>& seen = nullptr) {
    return run([&]() -> asio::awaitable<PoseOutcome> {
        PoseOutcome outcome;
        auto stream = client.states();
        try {
            while (outcome.poses < count) {
                auto next = stream.next();
                auto pose = co_await std::move(next);
                if (!pose)
                    break;
                if (seen)
                    seen(++outcome.poses);
                else
                    ++outcome.poses;
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    });
}

} // namespace

// Addresses and camera information

TEST(XCClientTest, RequestsGoUnderTheProtocolRootOfTheGivenAddress) {
    struct Case {
        const char* host;
        const char* root;
    };
    for (const Case& c : {Case{"10.0.0.5", "http://10.0.0.5/-wvhttp-01-"},
                          Case{"cam.example:8080", "http://cam.example:8080/-wvhttp-01-"},
                          Case{"https://cam.example:8443", "https://cam.example:8443/-wvhttp-01-"},
                          Case{"http://10.0.0.5/", "http://10.0.0.5/-wvhttp-01-"}}) {
        auto client = XCClient::create(c.host, "", "", 0, nobodyThere());
        EXPECT_EQ(client->baseURL().string(), c.root) << c.host;
    }
    // An address that cannot be read gives a client whose requests fail at once, before any
    // traffic or name look-up, as a network error.
    auto expectInvalidAddress = [](std::exception_ptr error, const char* host) {
        try {
            ASSERT_TRUE(error) << host;
            std::rethrow_exception(error);
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), make_error_code(XCNetworkError::invalidAddress)) << host;
            EXPECT_STREQ(e.what(), "The camera's address is not valid.") << host;
        } catch (...) {
            ADD_FAILURE() << host << ": not a network error";
        }
    };
    for (const char* host :
         {"not a camera\r\nX: y", "bad host", "http://", "127.0.0.1:99999", "http://:80"}) {
        auto broken = XCClient::create(host, "admin", "secret", 0, nobodyThere());
        expectInvalidAddress(errorOf([&] { run([&] { return broken->connect(); }); }), host);
        auto poses = broken->states();
        expectInvalidAddress(run([&]() -> asio::awaitable<std::exception_ptr> {
                                 try {
                                     auto next = poses.next();
                                     co_await std::move(next);
                                 } catch (...) {
                                     co_return std::current_exception();
                                 }
                                 co_return nullptr;
                             }),
                             host);
    }
}

TEST(XCClientTest, ConnectReadsTheCameraInformation) {
    FakeCamera camera;
    camera.setHardware("VB-H47");
    camera.setSpeedRange(5, 15000);
    camera.setPresetTimeRange(500, 300000);
    camera.setPreset(3, {.name = "Lectern"});
    camera.setPreset(4, {.name = "Hidden", .enabled = false});
    auto client = clientFor(camera);

    const CameraInfo info = run([&] { return client->connect(); });
    EXPECT_EQ(info.model, "VB-H47");
    EXPECT_DOUBLE_EQ(info.minSpeed, 0.05);
    EXPECT_DOUBLE_EQ(info.maxSpeed, 150);
    EXPECT_DOUBLE_EQ(info.presetTimeRange.lowerBound, 0.5);
    EXPECT_DOUBLE_EQ(info.presetTimeRange.upperBound, 300);
    EXPECT_EQ(info.presets, (std::map<int, std::string>{{3, "Lectern"}}));
    EXPECT_TRUE(info.presetPans.empty());

    auto requests = camera.requests(Endpoint::info);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/-wvhttp-01-/info.cgi?item=s.hardware,c.1.pan,c.1.tilt,c.1.zoom,p");
}

TEST(XCClientTest, OnlyASuccessfulConnectMakesTheNextDriveGoOut) {
    FakeCamera camera;
    auto client = clientFor(camera);
    client->drive(10, 0);
    ASSERT_TRUE(waitForControls(camera, 1));

    camera.addFault(Endpoint::info, Fault{.status = 401});
    auto error = errorOf([&] { run([&] { return client->connect(); }); });
    EXPECT_EQ(xcError(error), XCError::unauthorized());
    client->drive(10, 0);
    fence(*client, 20);
    EXPECT_EQ(camera.controlItems(), (std::vector<Items>{kRight10, zoomItems("2000")}));

    // A successful connect lets the first drive go out again (the stop it resets to may go first).
    run([&] { return client->connect(); });
    client->drive(10, 0);
    EXPECT_TRUE(camera.waitFor([&] {
        const auto items = camera.controlItems();
        return items.size() >= 3 && items.back() == kRight10;
    })) << camera.controlItems().size();
}

TEST(XCClientTest, PoseStreamKeepsTheNewestValueOfEveryKey) {
    FakeCamera camera;
    camera.setHead(10, -2.5, 60);
    camera.setPreset(1, {.name = "Stage", .pan = 30});
    auto client = clientFor(camera);
    const double before = hostTime();

    // The camera sends the full set once, then only what changed (often just "p.status"): every
    // part still gives a complete pose.
    auto poses = run([&]() -> asio::awaitable<std::vector<PTZState>> {
        std::vector<PTZState> seen;
        auto stream = client->states();
        while (seen.size() < 3) {
            auto next = stream.next();
            auto pose = co_await std::move(next);
            if (!pose)
                break;
            seen.push_back(*pose);
        }
        co_return seen;
    });
    ASSERT_EQ(poses.size(), 3u);
    for (const PTZState& pose : poses) {
        EXPECT_EQ(pose, (PTZState{10, -2.5, 60, false, pose.time}));
        EXPECT_GE(pose.time, before);
        EXPECT_LE(pose.time, hostTime());
    }
    EXPECT_LE(poses[0].time, poses[2].time);
    auto request = camera.requests(Endpoint::statusStream).at(0);
    EXPECT_EQ(request.target,
              "/-wvhttp-01-/info.cgi?type=stream&interval=33&item=c.1.pan,c.1.tilt,c.1.zoom,p.status");

    // A preset move shows as presetMoving while the angles keep coming.
    const bool sawMove = run([&]() -> asio::awaitable<bool> {
        auto stream = client->states();
        auto recall = client->recallPreset(1, 3);
        co_await std::move(recall);
        for (int i = 0; i < 300; ++i) {
            auto next = stream.next();
            auto pose = co_await std::move(next);
            if (!pose)
                break;
            if (pose->presetMoving && pose->pan > 10 && pose->pan < 30)
                co_return true;
        }
        co_return false;
    });
    EXPECT_TRUE(sawMove);
    EXPECT_TRUE(camera.waitFor([&] { return camera.openConnections() == 0; }));
}

// A camera (or anyone answering in its place) whose every status part carries thousands of keys
// never sent before: only the pose's keys are kept, so the memory in use stays where it was.
TEST(XCClientTest, StatusKeysNeverSentBeforeTakeNoMemory) {
    FakeCamera camera;
    camera.setStatusInterval(1ms);
    // 2,500 keys of 23 bytes: a part just under the largest that is read.
    camera.setStatusFlood(2500);
    auto client = clientFor(camera);
    long long before = 0;
    const PoseOutcome outcome = readPoses(*client, 400, [&](int poses) {
        if (poses == 20) // the stream and its buffers are set up
            before = heapInUse();
    });
    const long long grown = heapInUse() - before;
    EXPECT_FALSE(outcome.error) << messageOf(outcome.error);
    ASSERT_EQ(outcome.poses, 400);
    // Kept, the 950,000 keys of the parts read since would take more than 100 MB.
    EXPECT_LT(grown, 16ll << 20) << grown / 1024 << " KB";
}

// A status part far larger than any camera's ends the stream as a camera error, which the session
// shows and retries like any other.
TEST(XCClientTest, AnOversizedStatusPartIsACameraError) {
    FakeCamera camera;
    camera.setStatusFlood(5000); // 115 KB a part
    auto client = clientFor(camera);
    const PoseOutcome outcome = readPoses(*client, 1);
    EXPECT_EQ(outcome.poses, 0);
    const auto error = xcError(outcome.error);
    ASSERT_TRUE(error) << messageOf(outcome.error);
    EXPECT_EQ(error->kind(), XCError::Kind::oversizedStatus);
    EXPECT_GT(error->code(), static_cast<std::int64_t>(XCClient::maxStatusPartBytes));
    EXPECT_EQ(error->errorDescription(),
              "The camera sent a status report of 113 KB, far more than a camera's status takes.");
    EXPECT_FALSE(error->isPermanent());
}

// Control worker

TEST(XCClientControl, OnlyANewVelocityIsSent) {
    FakeCamera camera;
    auto client = clientFor(camera);
    client->drive(10, 0);
    client->drive(10, 0);
    ASSERT_TRUE(waitForControls(camera, 1));
    client->drive(10, 0);
    client->drive(10.001, 0); // rounds to the same hundredths
    fence(*client);
    EXPECT_EQ(camera.controlItems(), (std::vector<Items>{kRight10, zoomItems("100")}));
}

TEST(XCClientControl, PresetRecallsCarryTheirMoveTimeInMilliseconds) {
    struct Case {
        double duration;
        const char* ms;
    };
    const double inf = std::numeric_limits<double>::infinity();
    FakeCamera camera;
    auto client = clientFor(camera);
    for (const Case& c :
         {Case{2.5, "2500"}, Case{-1, "0"}, Case{1000, "600000"}, Case{0.0004, "0"}, Case{0.0015, "2"},
          Case{inf, "4000"}, Case{-inf, "4000"}, Case{std::nan(""), "4000"}}) {
        run([&] { return client->recallPreset(3, c.duration); });
        EXPECT_EQ(camera.controlItems().back(), (Items{{"p", "3"}, {"p.ptztime", c.ms}})) << c.duration;
    }
}

TEST(XCClientControl, HaltingCommandsBringAMovingHeadToRestFirst) {
    FakeCamera camera;
    auto client = clientFor(camera);
    client->drive(10, 0);
    ASSERT_TRUE(waitForControls(camera, 1));

    run([&] { return client->recallPreset(3, 2.5); });
    const Items recall{{"p", "3"}, {"p.ptztime", "2500"}};
    EXPECT_EQ(camera.controlItems(), (std::vector<Items>{kRight10, kStop, recall}));
    EXPECT_EQ(client->stats()["driveSent"], 2);
    EXPECT_EQ(client->stats()["commandSent"], 1);

    // No velocity follows the recall until the next drive call; a head at rest is not stopped
    // again before a cancel.
    run([&] { return client->cancelPreset(); });
    fence(*client);
    client->drive(-20, 5);
    ASSERT_TRUE(waitForControls(camera, 6));
    EXPECT_EQ(camera.controlItems(),
              (std::vector<Items>{kRight10, kStop, recall, Items{{"p.action", "stop"}}, zoomItems("100"),
                                  Items{{"c.1.pan.speed.mode.dir", "manual"},
                                        {"c.1.pan.speed.dir", "2000"},
                                        {"c.1.pan", "left"},
                                        {"c.1.tilt.speed.mode.dir", "manual"},
                                        {"c.1.tilt.speed.dir", "500"},
                                        {"c.1.tilt", "up"}}}));
}

TEST(XCClientControl, ShutdownStopsTheHeadEvenWhenItCannotTell) {
    FakeCamera camera;
    auto client = clientFor(camera);
    client->drive(10, 0);
    ASSERT_TRUE(waitForControls(camera, 1));
    run([&] { return client->shutdown(); });
    // Once as the drive before the halting command, once as the command itself.
    EXPECT_EQ(camera.controlItems(), (std::vector<Items>{kRight10, kStop, kStop}));
    EXPECT_EQ(camera.head().panSpeed, 0);

    run([&] { return client->shutdown(); });
    EXPECT_EQ(camera.controlItems().size(), 4u);

    // A failing camera does not make shutdown fail.
    camera.addFault(Endpoint::control, Fault{.status = 500});
    run([&] { return client->shutdown(); });
    EXPECT_EQ(client->stats()["commandFailed"], 1);
}

TEST(XCClientControl, AStopThatFailsDoesNotHoldBackTheCommand) {
    FakeCamera camera;
    auto client = clientFor(camera);
    std::mutex mutex;
    std::vector<std::string> messages;
    client->setErrorHandler([&](const std::string& message) {
        std::lock_guard lock(mutex);
        messages.push_back(message);
    });
    client->drive(10, 0);
    ASSERT_TRUE(waitForControls(camera, 1));
    camera.addFault(Endpoint::control, Fault{.status = 500});
    run([&] { return client->recallPreset(2, 1); });
    EXPECT_EQ(camera.controlItems(),
              (std::vector<Items>{kRight10, kStop, Items{{"p", "2"}, {"p.ptztime", "1000"}}}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(messages, std::vector<std::string>{"The camera answered with HTTP 500."});
}

TEST(XCClientControl, ZoomSendsTheNewestFieldOfView) {
    FakeCamera camera;
    auto client = clientFor(camera);
    fence(*client, 45.678);
    // The first drive of a fresh client, a stop, follows the first command.
    ASSERT_TRUE(waitForControls(camera, 2));
    EXPECT_EQ(camera.controlItems(), (std::vector<Items>{zoomItems("4568"), kStop}));
    fence(*client, std::nan(""));
    fence(*client, std::numeric_limits<double>::infinity());
    fence(*client, 12.5);
    EXPECT_EQ(camera.controlItems(), (std::vector<Items>{zoomItems("4568"), kStop, zoomItems("1250")}));

    // While the worker waits on a slow answer, a second zoom takes the first one's place in the
    // queue, and the first caller is told at once that its request is done.
    camera.addFault(Endpoint::control, Fault{.delay = 3s});
    client->drive(10, 0);
    ASSERT_TRUE(waitForControls(camera, 4));
    std::atomic<bool> firstDone = false, secondDone = false;
    auto strand = async::Runtime::shared().makeStrand();
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
            co_await client->setHFOV(30);
            firstDone = true;
        },
        asio::detached);
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
            co_await client->setHFOV(40);
            secondDone = true;
        },
        asio::detached);
    ASSERT_TRUE(camera.waitFor([&] { return firstDone.load(); }));
    EXPECT_EQ(camera.controlItems().size(), 4u) << "the slow drive is still being answered";
    ASSERT_TRUE(camera.waitFor([&] { return secondDone.load(); }));
    EXPECT_EQ(camera.controlItems(),
              (std::vector<Items>{zoomItems("4568"), kStop, zoomItems("1250"), kRight10, zoomItems("4000")}));
}

TEST(XCClientControl, FailedDrivesAreReportedAndRetried) {
    FakeCamera camera({.auth = FakeCamera::Auth::basic});
    for (bool withHandler : {true, false}) {
        auto client = clientFor(camera, 0, nobodyThere(), "admin", "wrong");
        std::mutex mutex;
        std::vector<std::string> messages;
        if (withHandler)
            client->setErrorHandler([&](const std::string& message) {
                std::lock_guard lock(mutex);
                messages.push_back(message);
            });
        client->drive(10, 0);
        ASSERT_TRUE(camera.waitFor([&] { return client->stats()["driveFailed"] >= 2; }));
        auto stats = client->stats();
        EXPECT_EQ(stats.count("driveSent"), 0u);
        std::lock_guard lock(mutex);
        if (withHandler) {
            ASSERT_GE(messages.size(), 2u);
            EXPECT_LE(messages.size(), static_cast<std::size_t>(stats["driveFailed"]));
            for (const auto& message : messages)
                EXPECT_EQ(message, "The camera rejected the user name or password.");
        }
        client->drive(0, 0);
        run([&] { return client->shutdown(); });
    }
}

// A camera that starts refusing the password while the head is at rest: the wanted drive goes again,
// and every attempt tells why, even once the wanted speed is back at rest. The operator's banner
// would otherwise come and go with the subject's movements. (The stored password is offered again
// only by a fresh connection: a changed password costs one failed login.)
TEST(XCClientControl, ARefusedDriveIsToldWhileTheWantedSpeedRests) {
    FakeCamera camera({.auth = FakeCamera::Auth::basic});
    auto client = clientFor(camera, 0, nobodyThere(), "admin", "secret");
    std::mutex mutex;
    std::size_t told = 0;
    client->setErrorHandler([&](const std::string&) {
        std::lock_guard lock(mutex);
        ++told;
    });
    auto toldSoFar = [&] {
        std::lock_guard lock(mutex);
        return told;
    };
    client->drive(10, 0);
    client->drive(0, 0);
    fence(*client);
    EXPECT_EQ(toldSoFar(), 0u);

    camera.setPassword("changed");
    client->drive(10, 0);
    ASSERT_TRUE(camera.waitFor([&] { return toldSoFar() >= 1; }));
    client->drive(0, 0);
    const std::size_t before = toldSoFar();
    EXPECT_TRUE(camera.waitFor([&] { return toldSoFar() >= before + 2; }))
        << "the refusal went untold once the wanted speed was back at rest";
    run([&] { return client->shutdown(); });
}

// Once connected, every control request reaches the camera in one exchange, with every kind of
// challenge: the 401 is paid once, by the information request.
TEST(XCClientControl, EachControlRequestIsOneExchange) {
    using Auth = FakeCamera::Auth;
    for (Auth auth : {Auth::basic, Auth::digestMD5, Auth::digestMD5NoQop, Auth::digestSHA256}) {
        FakeCamera camera({.auth = auth});
        auto client = clientFor(camera, 0, nobodyThere(), "admin", "secret");
        run([&] { return client->connect(); });
        for (int i = 1; i <= 12; ++i)
            fence(*client, i);
        // And the stop that the first drive after a connection always sends.
        ASSERT_TRUE(waitForControls(camera, 13));
        EXPECT_EQ(camera.requests(Endpoint::control).size(), 13u);
        EXPECT_EQ(camera.challenges(Endpoint::control), 0);
        EXPECT_EQ(camera.challenges(Endpoint::info), 1);
        EXPECT_EQ(client->stats()["commandSent"], 12);
    }
}

TEST(XCClientControl, StatsCountRequestsAndTheirTimes) {
    FakeCamera camera;
    auto client = clientFor(camera);
    EXPECT_TRUE(client->stats().empty());
    client->drive(10, 0);
    ASSERT_TRUE(camera.waitFor([&] { return client->stats().count("driveSent") == 1; }));
    auto stats = client->stats();
    EXPECT_EQ(stats.size(), 3u);
    EXPECT_EQ(stats["driveSent"], 1);
    EXPECT_GT(stats["driveTotalMs"], 0);
    EXPECT_EQ(stats["driveTotalMs"], stats["driveMaxMs"]);
}

// The tracking loop asks for a new speed every frame; the camera must see one request at a
// time, paced, carrying the newest speed.
TEST(XCClientControl, OneRequestAtATimePacedAndNewestSpeedOnly) {
    FakeCamera camera;
    constexpr auto answerTime = 60ms;
    camera.addFault(Endpoint::control, Fault{.delay = answerTime, .times = 0});
    auto client = clientFor(camera);

    std::atomic<bool> flooding = true;
    std::atomic<int> mostOpen = 0;
    std::thread watcher([&] {
        camera.waitFor(
            [&] {
                int open = camera.openConnections();
                int seen = mostOpen.load();
                while (open > seen && !mostOpen.compare_exchange_weak(seen, open)) {
                }
                return !flooding.load();
            },
            60s);
    });
    const double start = hostTime();
    for (int i = 1; i <= 300; ++i) {
        client->drive(i, 0);
        std::this_thread::sleep_for(3ms);
    }
    client->drive(-7, 0);
    const Items last{{"c.1.pan.speed.mode.dir", "manual"},
                     {"c.1.pan.speed.dir", "700"},
                     {"c.1.pan", "left"},
                     {"c.1.tilt", "stop"}};
    EXPECT_TRUE(camera.waitFor([&] { return camera.controlItems().back() == last; }));
    const double elapsed = hostTime() - start;
    flooding = false;
    watcher.join();

    const auto sent = camera.controlItems();
    EXPECT_EQ(mostOpen.load(), 1);
    // Each request takes the answer time and then the pause: no more than that fits in.
    const double spacing = std::chrono::duration<double>(answerTime + XCClient::commandInterval).count();
    EXPECT_LE(static_cast<double>(sent.size()), elapsed / spacing + 1);
    EXPECT_LT(sent.size(), 100u) << "velocities were coalesced";
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_NE(sent[i], sent[i - 1]) << "a repeated query at " << i;
    fence(*client);
    EXPECT_EQ(camera.controlItems().size(), sent.size() + 1) << "nothing after the newest speed";
}

// Video

TEST(XCClientVideo, AsksForTheChosenStream) {
    struct Case {
        int stream;
        const char* target;
    };
    FakeCamera camera;
    camera.setVideo({plainJPEG(32, 18)}, 30);
    for (const Case& c : {Case{0, "/-wvhttp-01-/video.cgi"}, Case{-1, "/-wvhttp-01-/video.cgi"},
                          Case{2, "/-wvhttp-01-/video.cgi?w=2"}}) {
        auto client = clientFor(camera, c.stream);
        auto outcome = readFrames(*client, 1);
        ASSERT_EQ(outcome.frames.size(), 1u);
        EXPECT_EQ(camera.requests(Endpoint::video).back().target, c.target);
    }
    EXPECT_TRUE(camera.waitFor([&] { return camera.openConnections() == 0; }));
}

TEST(XCClientVideo, TakesJPEGPartsAndEndsOnAnyOtherFormat) {
    struct Case {
        std::optional<std::string> partType;
        std::string answerType; // replaces the multipart answer's own
        std::optional<XCError> error;
    };
    const std::vector<Case> cases{
        {"image/jpeg", "", std::nullopt},
        {"IMAGE/JPEG", "", std::nullopt},
        {std::nullopt, "", std::nullopt},
        {"video/h264", "", XCError::notJPEG("video/h264")},
        {"image/jpeg", "text/html", XCError::notJPEG("text/html")},
    };
    for (const Case& c : cases) {
        FakeCamera camera;
        camera.setVideo({plainJPEG(32, 18)}, 30);
        camera.setVideoPartType(c.partType);
        if (!c.answerType.empty())
            camera.addFault(Endpoint::video, Fault{.contentType = c.answerType});
        auto client = clientFor(camera);
        auto outcome = readFrames(*client, 2);
        const std::string label = c.partType.value_or("none") + " " + c.answerType;
        if (c.error) {
            EXPECT_TRUE(outcome.frames.empty()) << label;
            EXPECT_EQ(xcError(outcome.error), c.error) << label;
        } else {
            EXPECT_FALSE(outcome.error) << label;
            ASSERT_EQ(outcome.frames.size(), 2u) << label;
            EXPECT_EQ(outcome.frames[0].image->width, 32);
        }
    }
}

TEST(XCClientVideo, CorruptPicturesAreSkippedAndTheStreamGoesOn) {
    FakeCamera camera;
    const std::string good = plainJPEG(64, 36);
    camera.setVideo({good, good.substr(0, good.size() / 2), "\xFF\xD8 not a picture", plainJPEG(32, 18)}, 60);
    auto client = clientFor(camera);
    auto outcome = readFrames(*client, 6);
    EXPECT_FALSE(outcome.error);
    ASSERT_EQ(outcome.frames.size(), 6u);
    for (const auto& frame : outcome.frames) {
        ASSERT_TRUE(frame.image);
        EXPECT_TRUE(frame.image->width == 64 || frame.image->width == 32) << frame.image->width;
    }
}

TEST(XCClientVideo, FramesCarryTheDetectorsPeopleOrNoneWhenItFails) {
    FakeCamera camera;
    camera.setVideo({plainJPEG(64, 36)}, 30);
    const Detection person{Rect{0.4, 0.2, 0.2, 0.5}, Point{0.5, 0.25}, true, 0.9};
    auto finding = clientFor(camera, 0, detecting([&](const Image& image) {
                                 EXPECT_EQ(image.width, 64);
                                 return std::vector<Detection>{person};
                             }));
    const double before = hostTime();
    auto found = readFrames(*finding, 2);
    ASSERT_EQ(found.frames.size(), 2u);
    EXPECT_EQ(found.frames[0].detections, std::vector<Detection>{person});
    EXPECT_GE(found.frames[0].arrivalTime, before);
    EXPECT_LE(found.frames[1].arrivalTime, hostTime());

    auto failing = clientFor(camera, 0, detecting([](const Image&) -> std::vector<Detection> {
                                 throw PersonDetectorError("no luck");
                             }));
    auto blank = readFrames(*failing, 2);
    EXPECT_FALSE(blank.error);
    ASSERT_EQ(blank.frames.size(), 2u);
    EXPECT_TRUE(blank.frames[1].detections.empty());
    EXPECT_EQ(blank.frames[1].image->width, 64);
}

// A detector that cannot start spoils every frame: it is told for as long as the video runs, at
// most once a second, and the video goes on without detections.
TEST(XCClientVideo, AMissingModelIsToldWhileTheVideoGoesOn) {
    FakeCamera camera;
    camera.setVideo({plainJPEG(64, 36)}, 30);
    const auto missing = std::filesystem::temp_directory_path() / "velmora-no-models-here";
    auto client = clientFor(camera, 0, [missing] { return std::make_shared<DNNPersonDetector>(missing); });
    std::mutex mutex;
    std::vector<std::pair<double, std::string>> messages;
    client->setErrorHandler([&](const std::string& message) {
        std::lock_guard lock(mutex);
        messages.emplace_back(hostTime(), message);
    });
    const double start = hostTime();
    for (int connection = 0; connection < 2; ++connection) {
        auto outcome = readFrames(*client, 40);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.frames.size(), 40u);
    }
    const double elapsed = hostTime() - start;
    std::lock_guard lock(mutex);
    ASSERT_GE(messages.size(), 2u) << "told again while it lasts (" << elapsed << " s of video)";
    EXPECT_LE(messages.size(), elapsed + 1);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_NE(messages[i].second.find("model files are missing"), std::string::npos)
            << messages[i].second;
        EXPECT_NE(messages[i].second.find("scripts/setup"), std::string::npos) << messages[i].second;
        if (i > 0) {
            EXPECT_GE(messages[i].first - messages[i - 1].first, 0.99);
        }
    }
}

TEST(XCClientVideo, ASlowReaderGetsTheNewestFrameNotABacklog) {
    FakeCamera camera;
    camera.setVideo({plainJPEG(32, 18)}, 50);
    auto client = clientFor(camera);
    auto arrivals = run([&]() -> asio::awaitable<std::vector<double>> {
        std::vector<double> times;
        auto stream = client->frames();
        for (int i = 0; i < 3; ++i) {
            auto next = stream.next();
            auto frame = co_await std::move(next);
            if (!frame)
                break;
            times.push_back(frame->arrivalTime);
            co_await async::sleepFor(700ms);
        }
        co_return times;
    });
    ASSERT_EQ(arrivals.size(), 3u);
    // With a backlog each frame would be the one 20 ms after the last.
    EXPECT_GT(arrivals[1] - arrivals[0], 0.35);
    EXPECT_GT(arrivals[2] - arrivals[1], 0.35);
}

TEST(XCClientVideo, ASlowDetectorTakesUpTheNewestPictureNotABacklog) {
    FakeCamera camera;
    camera.setVideo({plainJPEG(32, 18)}, 50);
    const Detection marker{Rect{0.4, 0.2, 0.2, 0.5}, Point{0.5, 0.25}, true, 0.9};
    std::atomic<int> calls = 0;
    std::atomic<double> slowEnded = 0;
    auto client = clientFor(camera, 0, detecting([&](const Image&) {
                                // The first picture takes long; many newer ones arrive meanwhile.
                                if (calls++ != 0)
                                    return std::vector<Detection>{};
                                std::this_thread::sleep_for(700ms);
                                slowEnded = hostTime();
                                return std::vector<Detection>{marker};
                            }));
    auto outcome = readFrames(*client, 3);
    ASSERT_EQ(outcome.frames.size(), 3u);
    // The slow frame may have been replaced by the next one before the reader took it. Every
    // other frame shows a picture of the last moments before the slow detection ended (they come
    // every 20 ms), not one that waited behind the slow one.
    for (const auto& frame : outcome.frames) {
        if (frame.detections.empty()) {
            EXPECT_GT(frame.arrivalTime, slowEnded - 0.1);
        }
    }
}

// Two streams of one camera (a reconnection overlapping the old stream) share its detector and its
// one picture in flight, however idle the workers: their pictures take turns, and each stream's
// frames come in picture order.
TEST(XCClientVideo, OneCameraAnalysesOnePictureAtATimeForAllItsStreams) {
    FakeCamera camera;
    camera.setVideo({plainJPEG(32, 18)}, 60);
    std::atomic<int> inside = 0, mostInside = 0;
    auto client = clientFor(camera, 0, detecting([&](const Image&) {
                                const int now = ++inside;
                                int most = mostInside.load();
                                while (now > most && !mostInside.compare_exchange_weak(most, now)) {
                                }
                                std::this_thread::sleep_for(5ms); // a detector takes its time
                                --inside;
                                return std::vector<Detection>{};
                            }));
    const auto frames = run([&]() -> asio::awaitable<std::vector<DetectionFrame>> {
        std::vector<DetectionFrame> read;
        auto first = client->frames();
        auto second = client->frames();
        for (auto* stream : {&first, &second, &first, &second, &first, &second, &first, &second}) {
            auto next = stream->next();
            auto frame = co_await std::move(next);
            if (!frame)
                break;
            read.push_back(std::move(*frame));
        }
        co_return read;
    });
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(mostInside, 1);
    for (std::size_t i = 2; i < frames.size(); ++i)
        EXPECT_GT(frames[i].arrivalTime, frames[i - 2].arrivalTime) << "frames of one stream out of order";
}

// Pictures past the decoder's bounds are refused before any of their memory is taken, and the
// camera's fault is told (as a passing problem, again while it lasts) instead of an empty stage;
// another camera's frames go on meanwhile.
TEST(XCClientVideo, PicturesPastTheBoundsAreACameraErrorWhileOtherCamerasGoOn) {
    struct Case {
        std::string picture;
        XCError error;
    };
    const std::vector<Case> cases{
        {withDeclaredSize(plainJPEG(32, 18), 9000, 5000), XCError::pictureTooLarge("9000 × 5000 pixels")},
        {withDeclaredSize(progressiveJPEG(64, 36, 10), 8192, 4608),
         XCError::pictureTooLarge("8192 × 4608 pixels in 10 scans")},
        {progressiveJPEG(64, 36, 100), XCError::tooManyScans(100)},
    };
    FakeCamera steady;
    steady.setVideo({plainJPEG(32, 18)}, 30);
    auto other = clientFor(steady);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.errorDescription());
        FakeCamera hostile;
        hostile.setVideo({c.picture}, 30);
        std::atomic<int> detected = 0;
        auto client = clientFor(hostile, 0, detecting([&](const Image&) {
                                    ++detected;
                                    return std::vector<Detection>{};
                                }));
        std::mutex mutex;
        std::vector<std::string> messages;
        client->setErrorHandler([&](const std::string& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        });
        auto frames = client->frames();
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return !messages.empty();
        }));
        EXPECT_EQ(readFrames(*other, 10).frames.size(), 10u);
        frames.cancel();
        client.reset();
        EXPECT_EQ(detected, 0) << "a refused picture reached the detector";
        std::lock_guard lock(mutex);
        for (const auto& message : messages)
            EXPECT_EQ(message, c.error.errorDescription());
    }
}

// The client may go while a worker analyses its picture or another waits for a worker; once it
// is gone, its detector is no longer called and its frames end.
TEST(XCClientVideo, AClosedClientsDetectorIsDoneAndItsFramesEnd) {
    FakeCamera camera;
    camera.setVideo({plainJPEG(32, 18)}, 60);
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    int inside = 0;
    auto client = clientFor(camera, 0, detecting([&](const Image&) {
                                {
                                    std::lock_guard lock(mutex);
                                    ++calls;
                                    ++inside;
                                }
                                changed.notify_all();
                                std::this_thread::sleep_for(300ms); // a slow detector
                                std::lock_guard lock(mutex);
                                --inside;
                                return std::vector<Detection>{};
                            }));
    auto frames = client->frames();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return inside > 0; }));
    }
    client.reset();
    int callsAtClose = 0;
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(inside, 0) << "the client went while its detector ran";
        callsAtClose = calls;
        EXPECT_GE(calls, 1);
    }
    const std::size_t delivered = run([&]() -> asio::awaitable<std::size_t> {
        std::size_t count = 0;
        for (;;) {
            auto next = frames.next();
            auto frame = co_await std::move(next);
            if (!frame)
                co_return count;
            ++count;
        }
    });
    EXPECT_LE(delivered, static_cast<std::size_t>(callsAtClose));
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, callsAtClose) << "the detector was called after its client went";
}

// Cameras whose detector holds every picture until released; they go on sending meanwhile.
class StuckCameras {
public:
    StuckCameras(const FakeCamera& camera, int count) {
        auto stuck = detecting([this](const Image&) {
            std::unique_lock lock(mutex_);
            ++busy_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
            return std::vector<Detection>{};
        });
        for (int i = 0; i < count; ++i)
            clients_.push_back(clientFor(camera, 0, stuck));
        for (const auto& client : clients_)
            streams_.push_back(client->frames());
    }
    ~StuckCameras() { end(); }

    // Waits until `count` pictures are held.
    bool waitUntilBusy(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return busy_ == count; });
    }
    int busy() {
        std::lock_guard lock(mutex_);
        return busy_;
    }
    // Lets the pictures go and closes the cameras' clients.
    void end() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        streams_.clear();
        clients_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int busy_ = 0;
    bool released_ = false;
    std::vector<std::shared_ptr<XCClient>> clients_;
    std::vector<async::Stream<DetectionFrame>> streams_;
};

// Detection is slow; it must not take the threads that every camera's requests run on.
TEST(XCClientVideo, BusyDetectorsDoNotHoldUpAnotherCamerasControl) {
    FakeCamera camera;
    camera.setVideo({plainJPEG(32, 18)}, 30);
    StuckCameras stuck(camera, static_cast<int>(std::thread::hardware_concurrency()) + 2);
    // Each detection worker holds a picture of a camera of its own; the other cameras wait.
    ASSERT_TRUE(stuck.waitUntilBusy(static_cast<int>(DetectionWorkers::shared().threadCount())));
    auto other = clientFor(camera);
    run([&] { return other->recallPreset(1, 2); });
    EXPECT_EQ(camera.controlItems().back(), (Items{{"p", "1"}, {"p.ptztime", "2000"}}));
    stuck.end();
    EXPECT_TRUE(camera.waitFor([&] { return camera.openConnections() == 0; }));
}

TEST(XCClientVideo, StuckDetectorsDoNotHoldUpAnotherCamerasFrames) {
    const int workers = static_cast<int>(DetectionWorkers::shared().threadCount());
    if (workers < 2)
        GTEST_SKIP() << "with one detection worker a stuck detector holds every camera";
    FakeCamera camera;
    camera.setVideo({plainJPEG(32, 18)}, 30);
    // Every worker but one holds a stuck camera's picture.
    StuckCameras stuck(camera, workers - 1);
    ASSERT_TRUE(stuck.waitUntilBusy(workers - 1)) << stuck.busy();
    auto other = clientFor(camera);
    EXPECT_EQ(readFrames(*other, 10).frames.size(), 10u);
    EXPECT_EQ(stuck.busy(), workers - 1) << "a stuck camera took a second worker";
    stuck.end();
    EXPECT_TRUE(camera.waitFor([&] { return camera.openConnections() == 0; }));
}
