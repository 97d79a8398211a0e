/*
 * Runs the real HTTP client against fake cameras and checks both what the caller gets and what
 * went over the wire. Most tests queue a fault or choose an authentication kind, make a blocking
 * request, turn the exception into a camera error or a system error, and then count or inspect the
 * requests the camera logged. The log matters as much as the error, since a client that leaks or
 * repeats credentials can still return the right result. A queued fault is spent on one request,
 * so it has to be added again before each request that should meet it.
 */
#include "CameraHTTPTestSupport.h"

#include "support/FakeCertificates.h"

#include <chrono>

using namespace velmora;
using namespace velmora::test;
using Fault = FakeCamera::Fault;
using Endpoint = FakeCamera::Endpoint;

namespace {

// Path and query only, so the same request can be joined to a fake camera's own address or to one
// built by hand with another scheme or host name.
const std::string kInfo = "/-wvhttp-01-/info.cgi?item=s.hardware";

} // namespace

TEST(HTTPClientTest, AppliesStatusRule) {
    struct Case {
        int status;
        std::optional<std::string> livescope;
        std::optional<XCError> error;
    };
    // A 200 answer still fails when its livescope value reads as a nonzero number, with or without
    // a plus sign: "+503" becomes error 503. Zero, text, an empty value and no value at all leave
    // the answer good. Other statuses fail by themselves, even 204, and 401 has its own error.
    const Case cases[] = {
        {200, std::nullopt, std::nullopt},
        {200, "0", std::nullopt},
        {200, "abc", std::nullopt},
        {200, "", std::nullopt},
        {200, "301", XCError::livescope(301)},
        {200, "+503", XCError::livescope(503)},
        {204, std::nullopt, XCError::http(204)},
        {500, std::nullopt, XCError::http(500)},
        {401, std::nullopt, XCError::unauthorized()},
    };
    FakeCamera camera;
    camera.setInfoAnswer("s.hardware=VB\r\n");
    HTTPClient client("", "", 5);
    for (const auto& c : cases) {
        Fault fault;
        fault.status = c.status;
        fault.livescope = c.livescope;
        camera.addFault(Endpoint::info, fault);
        std::string body;
        auto error = errorOf([&] { body = blockingGet(client, camera.url(kInfo)); });
        EXPECT_EQ(xcError(error), c.error) << c.status << " " << c.livescope.value_or("-");
        if (!c.error) {
            // The comparison above looks at camera errors only; this also rules out an exception
            // of another kind.
            EXPECT_FALSE(error);
            EXPECT_EQ(body, "s.hardware=VB\r\n");
        }
    }
}

TEST(HTTPClientTest, AnswersEveryChallengeKindOnce) {
    using Auth = FakeCamera::Auth;
    struct Case {
        Auth auth;
        const char* scheme;
    };
    // When the camera offers both Basic and Digest, the client has to pick Digest.
    for (auto [auth, scheme] :
         {Case{Auth::basic, "Basic"}, Case{Auth::digestMD5, "Digest"}, Case{Auth::digestMD5NoQop, "Digest"},
          Case{Auth::digestSHA256, "Digest"}, Case{Auth::basicAndDigest, "Digest"}}) {
        FakeCamera camera(FakeCamera::Options{.auth = auth});
        HTTPClient client("admin", "secret", 5);
        EXPECT_NO_THROW(blockingGet(client, camera.url(kInfo))) << scheme;
        auto log = camera.requests();
        // The first request goes out bare and is challenged, the second carries the answer.
        // Credentials are not sent before the camera asks for them.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_FALSE(log[0].authorized);
        EXPECT_TRUE(log[1].authorized);
        EXPECT_EQ(log[1].authScheme, scheme);

        // A rejected credential is not offered a second time.
        FakeCamera strict(FakeCamera::Options{.auth = auth});
        HTTPClient wrong("admin", "wrong", 5);
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(wrong, strict.url(kInfo)); })), XCError::unauthorized());
        // One bare request and one with the wrong password; a third would be a second failed login
        // on the camera.
        EXPECT_EQ(strict.requests().size(), 2u);

        // Without a user name nothing is offered at all.
        FakeCamera anonymous(FakeCamera::Options{.auth = auth});
        HTTPClient nobody("", "secret", 5);
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(nobody, anonymous.url(kInfo)); })),
                  XCError::unauthorized());
        // The password alone is not enough to make the client answer the challenge, so the refusal
        // of the bare request is final.
        EXPECT_EQ(anonymous.requests().size(), 1u);
    }
}

// Credentials stay with the camera: redirects are followed within its origin only.
TEST(HTTPClientTest, FollowsRedirectsOnlyWithinTheCameraOrigin) {
    FakeCamera camera(FakeCamera::Options{.auth = FakeCamera::Auth::digestMD5});
    FakeCamera elsewhere;
    HTTPClient client("admin", "secret", 5);

    Fault local;
    local.status = 302;
    local.location = "/-wvhttp-01-/info.cgi?item=moved";
    camera.addFault(Endpoint::info, local);
    EXPECT_NO_THROW(blockingGet(client, camera.url(kInfo)));
    auto log = camera.requests();
    ASSERT_FALSE(log.empty());
    // The last request shows both halves: the redirect was followed, and the new target still
    // received valid credentials because scheme, host and port stayed the same.
    EXPECT_EQ(log.back().target, "/-wvhttp-01-/info.cgi?item=moved");
    EXPECT_TRUE(log.back().authorized);

    // Each target leaves the origin in a different way: another camera's address, the same host
    // and port under https, and another host with the same port. The client hands back the 302
    // itself as the error.
    for (const std::string& target : {elsewhere.url(kInfo), "https://" + camera.host() + kInfo,
                                      "http://127.0.0.2:" + std::to_string(camera.port())}) {
        Fault away;
        away.status = 302;
        away.location = target;
        camera.addFault(Endpoint::info, away);
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, camera.url(kInfo)); })), XCError::http(302))
            << target;
    }
    // Not even a request without credentials may reach the other camera.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HTTPClientTest, ReportsBrokenAnswersAndNetworkFailures) {
    FakeCamera camera;
    // The timeout of one second keeps the silent camera below from holding up the test, and the
    // elapsed time is checked against it.
    HTTPClient client("", "", 1);
    struct Case {
        Fault::Action action;
        std::optional<XCError> error;
    };
    const Case cases[] = {
        {Fault::Action::closeBeforeHeadEnds, XCError::badResponse("not an HTTP response")},
        {Fault::Action::oversizedHead, XCError::badResponse("oversized response header")},
    };
    for (const auto& c : cases) {
        Fault fault;
        fault.action = c.action;
        camera.addFault(Endpoint::info, fault);
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, camera.url(kInfo)); })), c.error);
    }

    Fault reset;
    reset.action = Fault::Action::reset;
    camera.addFault(Endpoint::info, reset);
    // A connection reset is a network failure, so it arrives as a system error and not as a camera
    // error.
    EXPECT_TRUE(systemError(errorOf([&] { blockingGet(client, camera.url(kInfo)); })));

    Fault silence;
    silence.action = Fault::Action::silence;
    camera.addFault(Endpoint::info, silence);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(systemError(errorOf([&] { blockingGet(client, camera.url(kInfo)); })),
              std::error_code(asio::error::timed_out));
    // Shows that the client really waited before giving up. The bound sits 100 ms under the one
    // second timeout to leave room for timer differences.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

    // An address whose port cannot be used is refused, not replaced by port 80.
    for (const char* url : {"http://127.0.0.1:0/x", "http://127.0.0.1:70000/x"})
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, url); })),
                  XCError::badResponse("invalid camera port"));
    // With no host between the slashes there is nothing to connect to, and the address is refused
    // with its own message.
    EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, "http:///x"); })),
              XCError::badResponse("invalid camera address"));

    camera.setInfoAnswer("s.hardware=\xFF\xFEok");
    // Bytes that are not valid UTF-8 are replaced one by one: FF and FE each become the three
    // bytes EF BF BD, and the "ok" after them survives.
    EXPECT_EQ(blockingGet(client, camera.url(kInfo)), "s.hardware=\xEF\xBF\xBD\xEF\xBF\xBDok");
}

TEST(HTTPClientTest, ReadsChunkedBodiesAndBoundsBodySize) {
    FakeCamera camera;
    const std::string text = "s.hardware=VB-H45\r\nc.1.pan.speed.min=5\r\np.1.name.utf8=Stage left\r\n";
    camera.setInfoAnswer(text);
    HTTPClient client("", "", 5);
    Fault chunked;
    chunked.chunked = true;
    camera.addFault(Endpoint::info, chunked);
    // The body must match byte for byte, including its own line breaks, with no chunk sizes left
    // in it.
    EXPECT_EQ(blockingGet(client, camera.url(kInfo)), text);

    // An endless answer is cut off instead of filling memory.
    for (bool chunkedCoding : {false, true}) {
        // 17 << 20 is 17,825,792 bytes, which is over the client's limit. Both codings are tried
        // because a chunked body announces no total length, so the limit has to hold for the bytes
        // as they arrive.
        camera.setInfoAnswer(std::string(17 << 20, 'x'));
        Fault big;
        big.chunked = chunkedCoding;
        camera.addFault(Endpoint::info, big);
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, camera.url(kInfo)); })),
                  XCError::badResponse("oversized response body"));
    }
}

// Values that go between quotes in the Authorization header cannot add header lines.
TEST(HTTPClientTest, RefusesChallengesThatWouldInjectHeaderLines) {
    FakeCamera camera(
        FakeCamera::Options{.auth = FakeCamera::Auth::digestMD5, .realm = "cam\nX-Injected: 1"});
    HTTPClient client("admin", "secret", 5);
    EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, camera.url(kInfo)); })), XCError::unauthorized());
    // A single request means the challenge was dropped without an answer, and the caller sees an
    // ordinary refusal.
    ASSERT_EQ(camera.requests().size(), 1u);

    FakeCamera plain(FakeCamera::Options{.auth = FakeCamera::Auth::digestSHA256});
    // Here the bad character comes from the user name: its quote would end the quoted value early
    // and let the rest be read as further parameters.
    HTTPClient quoting("ad\"min", "secret", 5);
    EXPECT_EQ(xcError(errorOf([&] { blockingGet(quoting, plain.url(kInfo)); })), XCError::unauthorized());
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_FALSE(plain.requests()[0].header("authorization"));
}

TEST(HTTPClientTest, VerifiesTheCameraCertificate) {
    FakeCertificates certificates;
    FakeCamera camera(FakeCamera::Options{.auth = FakeCamera::Auth::digestSHA256,
                                          .certificateChainFile = certificates.chainFile(),
                                          .privateKeyFile = certificates.keyFile()});
    const std::string port = std::to_string(camera.port());
    // The client is given the authority that issued the camera's certificate. The certificate has
    // to hold for the numeric address and for localhost, as the same camera is reached by both.
    HTTPClient trusting("admin", "secret", 5, TLSTrust{certificates.caFile()});
    EXPECT_NO_THROW(blockingGet(trusting, "https://127.0.0.1:" + port + kInfo));
    EXPECT_NO_THROW(blockingGet(trusting, "https://localhost:" + port + kInfo));

    HTTPClient stranger("admin", "secret", 5, TLSTrust{certificates.otherCAFile()});
    // Same camera and password, but a different authority: the failure is a system error from the
    // connection, not a camera error.
    EXPECT_TRUE(systemError(errorOf([&] { blockingGet(stranger, "https://127.0.0.1:" + port + kInfo); })));

    // Trusted authority, but the certificate does not name this address.
    FakeCertificates otherName("camera.invalid", "127.0.0.2");
    FakeCamera misnamed(FakeCamera::Options{.certificateChainFile = otherName.chainFile(),
                                            .privateKeyFile = otherName.keyFile()});
    HTTPClient client("", "", 5, TLSTrust{otherName.caFile()});
    EXPECT_TRUE(systemError(errorOf([&] { blockingGet(client, misnamed.url(kInfo)); })));
    // The connection fails before any request is sent, so a camera with the wrong name learns
    // neither the path nor any credentials.
    EXPECT_TRUE(misnamed.requests().empty());
}
