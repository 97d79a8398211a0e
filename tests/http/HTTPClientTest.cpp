#include "support/CameraHTTPTestSupport.h"

#include "support/FakeCertificates.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using Fault = FakeCamera::Fault;
using Endpoint = FakeCamera::Endpoint;

namespace {

const std::string kHardwareInfo = "/-wvhttp-01-/info.cgi?item=s.hardware";

} // namespace

TEST(HTTPClientTest, AppliesStatusRule) {
    struct Case {
        int status;
        std::optional<std::string> livescope;
        std::optional<XCError> error;
    };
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
        auto error = errorOf([&] { body = blockingGet(client, camera.url(kHardwareInfo)); });
        EXPECT_EQ(xcError(error), c.error) << c.status << " " << c.livescope.value_or("-");
        if (!c.error) {
            EXPECT_FALSE(error);
            EXPECT_EQ(body, "s.hardware=VB\r\n");
        }
    }
}

TEST(HTTPClientTest, AnswersEveryChallengeKindOnce) {
    for (auto [auth, scheme] : kEveryChallengeKind) {
        FakeCamera camera(FakeCamera::Options{.auth = auth});
        HTTPClient client("admin", "secret", 5);
        EXPECT_NO_THROW(blockingGet(client, camera.url(kHardwareInfo))) << scheme;
        auto log = camera.requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_FALSE(log[0].authorized);
        EXPECT_TRUE(log[1].authorized);
        EXPECT_EQ(log[1].authScheme, scheme);

        // A rejected credential is not offered a second time within one request, nor by the
        // requests after it until the next connection attempt.
        FakeCamera strict(FakeCamera::Options{.auth = auth});
        HTTPClient wrong("admin", "wrong", 5);
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(wrong, strict.url(kHardwareInfo)); })),
                  XCError::unauthorized());
        EXPECT_EQ(strict.requests().size(), 2u);
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(wrong, strict.url(kHardwareInfo)); })),
                  XCError::unauthorized());
        EXPECT_EQ(strict.requests().size(), 2u);
        wrong.forgetRefusals();
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(wrong, strict.url(kHardwareInfo)); })),
                  XCError::unauthorized());
        EXPECT_EQ(strict.requests().size(), 4u);

        // Without a user name nothing is offered at all.
        FakeCamera anonymous(FakeCamera::Options{.auth = auth});
        HTTPClient nobody("", "secret", 5);
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(nobody, anonymous.url(kHardwareInfo)); })),
                  XCError::unauthorized());
        EXPECT_EQ(anonymous.requests().size(), 1u);
    }
}

// After a camera's first challenge, every request carries its answer from the start: one exchange
// per request, a new 401 only when the camera refuses the answer (a stale nonce, a changed
// password), and then only one more try.
TEST(HTTPClientTest, AnswersUnaskedOnceTheCameraHasChallenged) {
    using Auth = FakeCamera::Auth;
    for (auto [auth, scheme] : kEveryChallengeKind) {
        SCOPED_TRACE(scheme);
        FakeCamera camera(FakeCamera::Options{.auth = auth});
        HTTPClient client("admin", "secret", 5);
        auto exchangesOf = [&](auto&& body) {
            const std::size_t before = camera.requests().size();
            body();
            return camera.requests().size() - before;
        };
        auto get = [&] { EXPECT_NO_THROW(blockingGet(client, camera.url(kHardwareInfo))); };

        EXPECT_EQ(exchangesOf(get), 2u) << "nothing is offered before the first challenge";
        EXPECT_FALSE(camera.requests().front().header("authorization"));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(exchangesOf(get), 1u);
        std::set<std::string> clientNonces;
        std::vector<std::string> counts;
        for (const auto& request : camera.requests()) {
            EXPECT_EQ(request.authScheme, request.header("authorization") ? scheme : "");
            const std::string value = request.header("authorization").value_or("");
            std::smatch match;
            if (std::regex_search(value, match, std::regex("cnonce=\"([^\"]*)\"")))
                clientNonces.insert(match[1]);
            if (std::regex_search(value, match, std::regex("nc=([0-9a-f]{8})")))
                counts.push_back(match[1]);
        }
        EXPECT_EQ(camera.challenges(Endpoint::info), 1);
        if (auth == Auth::digestMD5 || auth == Auth::digestSHA256 || auth == Auth::basicAndDigest) {
            EXPECT_EQ(clientNonces.size(), 6u) << "a fresh client nonce per request";
            EXPECT_EQ(counts, (std::vector<std::string>{"00000001", "00000002", "00000003", "00000004",
                                                        "00000005", "00000006"}));
        }

        // An expired nonce costs one 401, with the next request back to one exchange.
        camera.expireNonces();
        const bool digest = auth != Auth::basic;
        EXPECT_EQ(exchangesOf(get), digest ? 2u : 1u);
        EXPECT_EQ(exchangesOf(get), 1u);

        // A changed password: the answer sent unasked is refused, and that is the request's end
        // (answering the new challenge with the same credentials would only be refused again).
        // Nothing more goes out with them until the next connection attempt, which starts afresh.
        auto refused = [&] {
            EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, camera.url(kHardwareInfo)); })),
                      XCError::unauthorized());
        };
        camera.setPassword("changed");
        EXPECT_EQ(exchangesOf(refused), 1u);
        EXPECT_EQ(exchangesOf(refused), 0u);
        camera.setPassword("secret");
        EXPECT_EQ(exchangesOf(refused), 0u);
        client.forgetRefusals();
        EXPECT_EQ(exchangesOf(get), 2u);
        EXPECT_EQ(exchangesOf(get), 1u);
    }
}

// The answer belongs to the origin that asked for it: another port or scheme on the same host
// gets nothing before its own challenge.
TEST(HTTPClientTest, AnswersOnlyTheOriginThatChallenged) {
    FakeCamera camera(FakeCamera::Options{.auth = FakeCamera::Auth::basic});
    FakeCamera other(FakeCamera::Options{.auth = FakeCamera::Auth::basic});
    HTTPClient client("admin", "secret", 5);
    blockingGet(client, camera.url(kHardwareInfo));
    blockingGet(client, camera.url("/-wvhttp-01-/control.cgi?c.1.pan=stop"));
    EXPECT_EQ(camera.requests().size(), 3u);

    EXPECT_NO_THROW(blockingGet(client, other.url(kHardwareInfo)));
    ASSERT_EQ(other.requests().size(), 2u);
    EXPECT_FALSE(other.requests()[0].header("authorization"));

    // Another client of the same camera starts afresh: nothing is shared between clients.
    FakeCamera third(FakeCamera::Options{.auth = FakeCamera::Auth::digestMD5});
    HTTPClient first("admin", "secret", 5), second("admin", "secret", 5);
    blockingGet(first, third.url(kHardwareInfo));
    blockingGet(second, third.url(kHardwareInfo));
    EXPECT_EQ(third.challenges(Endpoint::info), 2);
}

// Requests from several threads share one nonce: every nonce count is used once (the camera
// refuses a count used twice), so none of them pays a second 401.
TEST(HTTPClientTest, ConcurrentRequestsShareTheNonceWithoutReusingACount) {
    FakeCamera camera(FakeCamera::Options{.auth = FakeCamera::Auth::digestSHA256});
    HTTPClient client("admin", "secret", 5);
    blockingGet(client, camera.url(kHardwareInfo));
    constexpr int threads = 4, perThread = 15;
    std::vector<std::thread> workers;
    std::atomic<int> failures = 0;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                if (errorOf([&] { blockingGet(client, camera.url(kHardwareInfo)); }))
                    ++failures;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(camera.requests().size(), 2u + threads * perThread);
    EXPECT_EQ(camera.challenges(Endpoint::info), 1);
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
    EXPECT_NO_THROW(blockingGet(client, camera.url(kHardwareInfo)));
    auto log = camera.requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().target, "/-wvhttp-01-/info.cgi?item=moved");
    EXPECT_TRUE(log.back().authorized);

    for (const std::string& target :
         {elsewhere.url(kHardwareInfo), "https://" + camera.host() + kHardwareInfo,
          "http://127.0.0.2:" + std::to_string(camera.port())}) {
        Fault away;
        away.status = 302;
        away.location = target;
        camera.addFault(Endpoint::info, away);
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, camera.url(kHardwareInfo)); })),
                  XCError::http(302))
            << target;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HTTPClientTest, ReportsBrokenAnswersAndNetworkFailures) {
    FakeCamera camera;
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
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, camera.url(kHardwareInfo)); })), c.error);
    }

    Fault reset;
    reset.action = Fault::Action::reset;
    camera.addFault(Endpoint::info, reset);
    EXPECT_TRUE(systemError(errorOf([&] { blockingGet(client, camera.url(kHardwareInfo)); })));

    Fault silence;
    silence.action = Fault::Action::silence;
    camera.addFault(Endpoint::info, silence);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(systemError(errorOf([&] { blockingGet(client, camera.url(kHardwareInfo)); })),
              std::error_code(asio::error::timed_out));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

    // An address without a host, or whose port cannot be used (never replaced by port 80), fails
    // like the network does, not as an answer of the camera.
    for (const char* url : {"http://127.0.0.1:0/x", "http://127.0.0.1:70000/x", "http:///x"}) {
        const auto error = errorOf([&] { blockingGet(client, url); });
        EXPECT_EQ(systemError(error), make_error_code(XCNetworkError::invalidAddress)) << url;
        EXPECT_EQ(messageOf(error), "The camera's address is not valid.") << url;
    }

    camera.setInfoAnswer("s.hardware=\xFF\xFEok");
    EXPECT_EQ(blockingGet(client, camera.url(kHardwareInfo)), "s.hardware=\xEF\xBF\xBD\xEF\xBF\xBDok");
}

TEST(HTTPClientTest, ReadsChunkedBodiesAndBoundsBodySize) {
    FakeCamera camera;
    const std::string text = "s.hardware=VB-H45\r\nc.1.pan.speed.min=5\r\np.1.name.utf8=Stage left\r\n";
    camera.setInfoAnswer(text);
    // The idle time-out is not under test here, only a deadline: the fake camera composes the
    // whole 17 MB answer before its first byte, which takes seconds under the sanitizers.
    HTTPClient client("", "", 120);
    Fault chunked;
    chunked.chunked = true;
    camera.addFault(Endpoint::info, chunked);
    EXPECT_EQ(blockingGet(client, camera.url(kHardwareInfo)), text);

    // An endless answer is cut off instead of filling memory.
    for (bool chunkedCoding : {false, true}) {
        camera.setInfoAnswer(std::string(17 << 20, 'x'));
        Fault big;
        big.chunked = chunkedCoding;
        camera.addFault(Endpoint::info, big);
        EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, camera.url(kHardwareInfo)); })),
                  XCError::badResponse("oversized response body"));
    }
}

// Values that go between quotes in the Authorization header cannot add header lines.
TEST(HTTPClientTest, RefusesChallengesThatWouldInjectHeaderLines) {
    FakeCamera camera(
        FakeCamera::Options{.auth = FakeCamera::Auth::digestMD5, .realm = "cam\nX-Injected: 1"});
    HTTPClient client("admin", "secret", 5);
    EXPECT_EQ(xcError(errorOf([&] { blockingGet(client, camera.url(kHardwareInfo)); })),
              XCError::unauthorized());
    ASSERT_EQ(camera.requests().size(), 1u);

    FakeCamera plain(FakeCamera::Options{.auth = FakeCamera::Auth::digestSHA256});
    HTTPClient quoting("ad\"min", "secret", 5);
    EXPECT_EQ(xcError(errorOf([&] { blockingGet(quoting, plain.url(kHardwareInfo)); })),
              XCError::unauthorized());
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_FALSE(plain.requests()[0].header("authorization"));
}

TEST(HTTPClientTest, VerifiesTheCameraCertificate) {
    FakeCertificates certificates;
    FakeCamera camera(FakeCamera::Options{.auth = FakeCamera::Auth::digestSHA256,
                                          .certificateChainFile = certificates.chainFile(),
                                          .privateKeyFile = certificates.keyFile()});
    const std::string port = std::to_string(camera.port());
    HTTPClient trusting("admin", "secret", 5, TLSTrust{certificates.caFile()});
    EXPECT_NO_THROW(blockingGet(trusting, "https://127.0.0.1:" + port + kHardwareInfo));
    EXPECT_NO_THROW(blockingGet(trusting, "https://localhost:" + port + kHardwareInfo));

    HTTPClient stranger("admin", "secret", 5, TLSTrust{certificates.otherCAFile()});
    EXPECT_TRUE(
        systemError(errorOf([&] { blockingGet(stranger, "https://127.0.0.1:" + port + kHardwareInfo); })));

    // Trusted authority, but the certificate does not name this address.
    FakeCertificates otherName("camera.invalid", "127.0.0.2");
    FakeCamera misnamed(FakeCamera::Options{.certificateChainFile = otherName.chainFile(),
                                            .privateKeyFile = otherName.keyFile()});
    HTTPClient client("", "", 5, TLSTrust{otherName.caFile()});
    EXPECT_TRUE(systemError(errorOf([&] { blockingGet(client, misnamed.url(kHardwareInfo)); })));
    EXPECT_TRUE(misnamed.requests().empty());
}
