// How the faults of a real camera reach the operator: a camera session over the protocol client,
// against the fake camera, with the snapshot read as the application reads it.
#include "async/Task.h"
#include "camera/XCClient.h"
#include "detection/DNNPersonDetector.h"
#include "session/CameraSession.h"
#include "support/FakeCamera.h"
#include "support/PlainJPEG.h"
#include "support/Waiting.h"
#include "tracking/HostTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;
using Endpoint = FakeCamera::Endpoint;
using Fault = FakeCamera::Fault;

namespace {

class FailingDetector final : public PersonDetector {
public:
    std::vector<Detection> detect(const Image&) override {
        throw PersonDetectorError("The person detector failed on this picture.");
    }
};

XCClient::DetectorFactory nobody() {
    return [] { return std::shared_ptr<PersonDetector>(); };
}

// A session of one camera, connected through the protocol client; released in order.
struct Connected {
    std::shared_ptr<XCClient> client;
    std::shared_ptr<CameraSession> session;

    Connected(const std::string& host, XCClient::DetectorFactory detector, std::string username = "",
              std::string password = "", double videoTimeout = 10) {
        client = XCClient::create(host, std::move(username), std::move(password), 0, std::move(detector));
        client->setVideoTimeout(videoTimeout);
        session = CameraSession::create(TrackingSettings{}, {}, client, client, 50ms);
        run([&] { return session->connect(); });
    }
    ~Connected() {
        run([&] { return session->disconnect(); });
        session.reset();
        client.reset();
    }
    CameraSnapshot current() const {
        return run([&] { return session->current(); });
    }
};

// Requests that carried credentials and were refused: failed logins, as a camera counts them.
std::vector<FakeCamera::Request> refusedLogins(const std::vector<FakeCamera::Request>& requests) {
    std::vector<FakeCamera::Request> refused;
    for (const auto& request : requests)
        if (!request.authScheme.empty() && !request.authorized)
            refused.push_back(request);
    return refused;
}

int failedLogins(const FakeCamera& camera, Endpoint endpoint) {
    return static_cast<int>(refusedLogins(camera.requests(endpoint)).size());
}

} // namespace

// A detector that cannot start, or fails on every picture, is a problem on screen for as long as it
// lasts, not an empty stage; the video goes on.
TEST(CameraSessionFailure, ADetectorThatFailsIsShownWhileTheVideoGoesOn) {
    const auto empty = std::filesystem::temp_directory_path() / "velmora-empty-model-folder";
    std::filesystem::create_directories(empty);
    struct Case {
        const char* name;
        XCClient::DetectorFactory detector;
        const char* message;
    };
    const Case cases[] = {
        {"empty model folder", [empty] { return std::make_shared<DNNPersonDetector>(empty); },
         "The person detector's model files are missing from "},
        {"failing on every picture", [] { return std::make_shared<FailingDetector>(); },
         "The person detector failed on this picture."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCamera camera;
        camera.setVideo({plainJPEG(64, 36)}, 20);
        Connected link(camera.host(), c.detector);
        ASSERT_TRUE(eventually([&] { return link.current().error.has_value(); }));
        const auto first = link.current();
        EXPECT_EQ(first.error->rfind(c.message, 0), 0u) << *first.error;
        EXPECT_EQ(first.connection, ConnectionStatus::connected);

        // Well past the few seconds a passing error stays, the problem still shows, and frames
        // keep coming.
        const double shown = hostTime();
        ASSERT_TRUE(eventually([&] { return link.current().capturedAt > shown + 7; }));
        const auto later = link.current();
        EXPECT_EQ(later.error, first.error);
        EXPECT_EQ(later.connection, ConnectionStatus::connected);
        EXPECT_GT(later.framesPerSecond, 0);
        EXPECT_FALSE(later.gaveUp);
    }
}

// What retrying cannot mend is shown once, in the camera's own words, without counting tries.
TEST(CameraSessionFailure, WhatRetryingCannotMendIsReportedAtOnce) {
    FakeCamera notACamera;
    notACamera.addFault(Endpoint::statusStream, Fault{.contentType = "text/html", .times = 0});
    FakeCamera noCameraPaths;
    noCameraPaths.addFault(Endpoint::info, Fault{.status = 404, .times = 0});
    FakeCamera locked({.auth = FakeCamera::Auth::digestMD5});
    struct Case {
        const char* name;
        std::string host;
        std::string password;
        const char* message;
    };
    const Case cases[] = {
        {"no port", "127.0.0.1:0", "", "The camera's address is not valid."},
        {"a web server's page for a stream", notACamera.host(), "",
         "The camera sent text/html where a live stream was expected."},
        {"no camera paths", noCameraPaths.host(), "", "The camera answered with HTTP 404."},
        {"wrong password", locked.host(), "wrong", "The camera rejected the user name or password."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected link(c.host, nobody(), c.password.empty() ? "" : "admin", c.password);
        ASSERT_TRUE(eventually([&] { return link.current().gaveUp; }));
        const auto snapshot = link.current();
        EXPECT_EQ(snapshot.error, c.message);
        EXPECT_EQ(snapshot.failedAttempts, 0);
        EXPECT_EQ(snapshot.connection, ConnectionStatus::disconnected);
        EXPECT_EQ(snapshot.statusText({}, hostTime()), "Couldn't connect");
    }
    // One try each; the operator's next attempt is one more.
    EXPECT_EQ(notACamera.requests(Endpoint::statusStream).size(), 1u);
    EXPECT_EQ(noCameraPaths.requests(Endpoint::info).size(), 1u);
    EXPECT_EQ(failedLogins(locked, Endpoint::info), 1);
}

// A video answer whose bytes never make a picture fails like a lost connection, with its own
// message, and is retried and given up on as usual.
TEST(CameraSessionFailure, AVideoWithoutPicturesFailsAndIsRetried) {
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        {"one byte every 0.3 s", Fault{.action = Fault::Action::trickle, .times = 0, .byteInterval = 300ms}},
        {"2 MB/s without a delimiter", Fault{.action = Fault::Action::endlessBytes, .times = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCamera camera;
        camera.setVideo({plainJPEG(64, 36)}, 20);
        camera.addFault(Endpoint::video, c.fault);
        Connected link(camera.host(), nobody(), "", "", 1);
        ASSERT_TRUE(eventually([&] { return link.current().gaveUp; }));
        const auto snapshot = link.current();
        EXPECT_EQ(snapshot.error, "Couldn't connect after 5 tries: The camera sends no pictures.");
        EXPECT_EQ(camera.requests(Endpoint::video).size(), 5u);
    }

    // Parts that never decode keep the connection, and the status says what is wrong.
    FakeCamera camera;
    camera.setVideo({"not a picture"}, 20);
    Connected link(camera.host(), nobody(), "", "", 1);
    ASSERT_TRUE(eventually([&] { return link.current().error.has_value(); }));
    const auto snapshot = link.current();
    EXPECT_EQ(snapshot.error, "The camera sends no pictures.");
    EXPECT_EQ(snapshot.connection, ConnectionStatus::connected);
}

// After the camera's password has changed, driving does not hammer it with failed logins: the
// client stops offering the refused credentials and the session shows the refusal.
TEST(CameraSessionFailure, AChangedPasswordCostsOneFailedLogin) {
    for (auto auth : {FakeCamera::Auth::basic, FakeCamera::Auth::digestMD5}) {
        SCOPED_TRACE(auth == FakeCamera::Auth::basic ? "Basic" : "Digest");
        FakeCamera camera({.auth = auth});
        camera.setVideo({plainJPEG(64, 36)}, 20);
        Connected link(camera.host(), nobody(), "admin", "secret");
        ASSERT_TRUE(eventually([&] { return link.current().connection == ConnectionStatus::connected; }));
        run([&] { return link.session->manualDrive(5, 0); });
        ASSERT_TRUE(camera.waitFor([&] { return camera.head().panSpeed > 0; }));
        ASSERT_EQ(failedLogins(camera, Endpoint::control), 0);
        // Both streams open first: requests already on their way when the password changes are
        // each refused once, however the client behaves, and on a loaded machine the streams'
        // first requests can still be on their way here.
        ASSERT_TRUE(camera.waitFor([&] {
            auto open = [&](Endpoint endpoint) {
                const auto requests = camera.requests(endpoint);
                return std::any_of(requests.begin(), requests.end(),
                                   [](const auto& r) { return r.authorized; });
            };
            return open(Endpoint::statusStream) && open(Endpoint::video);
        }));

        camera.setPassword("changed");
        // Three seconds of an operator at the controls: a new speed every 50 ms.
        const auto end = std::chrono::steady_clock::now() + 3s;
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            run([&] { return link.session->manualDrive(i % 2 ? 5 : -5, 0); });
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(link.current().error, "The camera rejected the user name or password.");
        // The one refusal may meet a drive or the status stream's next request, whichever asks
        // first; after it nothing more is offered anywhere.
        const auto refused = refusedLogins(camera.requests());
        std::string targets;
        for (const auto& request : refused)
            targets += " " + request.target;
        EXPECT_EQ(refused.size(), 1u) << "refused:" << targets;
    }
}
