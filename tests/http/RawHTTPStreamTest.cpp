/*
 * Runs HTTPClient streams against local servers and checks the parts, the error and what the
 * server saw. In most tests a FakeCamera is given its pictures and faults first, then
 * collectStream reads until it has the wanted number of parts or the stream ends. The outcome
 * holds parts that arrived before an error, so both are checked together. Afterwards the camera's
 * request log and its count of open connections show how the client behaved on the wire.
 * OneWriteServer replaces the camera where the answer must be exact to the byte.
 */
#include "support/CameraHTTPTestSupport.h"

#include "camera/XCResponse.h"
#include "support/FakeCertificates.h"
#include "tracking/HostTime.h"

#include <chrono>
#include <sstream>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using Fault = FakeCamera::Fault;
using Endpoint = FakeCamera::Endpoint;
using Format = FakeCamera::StreamFormat;

namespace {

const std::string kVideoPath = "/-wvhttp-01-/video.cgi";
const std::string kStatus =
    "/-wvhttp-01-/info.cgi?type=stream&interval=33&item=c.1.pan,c.1.tilt,c.1.zoom,p.status";

// Pictures whose bytes look like the framing around them. Only a part with a length can hold the
// delimiter itself.
std::vector<std::string> trickyPictures(bool withLength) {
    // Both arrays contain a zero byte, so the strings are built from sizeof less the terminator;
    // building from the bare pointer would cut them there.
    static const char kDelimiterInside[] = "\xFF\xD8\xFF\xE0 one \r\n--fakeboundary\r\n\r\n\0\xFF\xD9";
    static const char kCRLFs[] = "\xFF\xD8 two\r\n\r\n\r\n\0\xFF\xD9\r\n";
    // Without a length the first picture would be cut at its own delimiter, so a plain one
    // replaces it. The second picture ends in a line end of its own, which must survive when the
    // framing's line end is removed.
    return {withLength ? std::string(kDelimiterInside, sizeof kDelimiterInside - 1)
                       : std::string("\xFF\xD8 plain"),
            std::string(kCRLFs, sizeof kCRLFs - 1), std::string(300000, '\x5A')};
}

// A server for one request that writes its whole answer at once, so the client reads it in as
// few pieces as the network allows, and then closes.
class OneWriteServer {
public:
    // Port 0 lets the system choose a free port. The acceptor is already listening when the thread
    // starts, so a client may connect as soon as the constructor returns.
    explicit OneWriteServer(std::string answer)
        : acceptor_(context_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
          thread_([this, answer = std::move(answer)] {
              asio::ip::tcp::socket socket(context_);
              acceptor_.accept(socket);
              asio::streambuf request;
              // The request is read up to its blank line before anything is answered, and its
              // content is not looked at.
              asio::read_until(socket, request, "\r\n\r\n");
              asio::write(socket, asio::buffer(answer));
              std::error_code ignored;
              // The client may have closed first, which would make shutdown fail; the error is
              // taken here so that it does not throw on this thread.
              socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
          }) {}
    // The thread finishes only after it has served a client, so a test that never connects would
    // wait here forever.
    ~OneWriteServer() { thread_.join(); }

    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
    }

private:
    // The order of these members matters: the acceptor needs the context, and the thread uses both
    // as soon as it is constructed.
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

} // namespace

TEST(RawHTTPStreamTest, DeliversThePartsBeforeABrokenChunkThatCameInTheSameRead) {
    // The part is followed by the next delimiter and is 66 bytes in all, so the chunk's size line
    // reads 42 in hexadecimal.
    const std::string part = "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 7\r\n\r\npicture\r\n--b\r\n";
    std::ostringstream chunk;
    chunk << std::hex << part.size() << "\r\n" << part << "\r\n";
    // The second chunk announces the largest 64-bit number. It is sent in the same write as the
    // good chunk, so the client may meet the error while the picture is still undelivered, and
    // must not lose it.
    OneWriteServer server("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n" +
                          chunk.str() + "FFFFFFFFFFFFFFFF\r\n");
    HTTPClient client("", "", 5);
    auto outcome = collectStream(client, server.url(), 60, 5);
    ASSERT_EQ(outcome.parts.size(), 1u);
    EXPECT_EQ(outcome.parts[0].body, "picture");
    EXPECT_EQ(xcError(outcome.error), XCError::badResponse("oversized chunk"));
}

// Goes through all eight combinations of chunking, part length and quoting, with a new camera for
// each so that request 0 is the one under test.
TEST(RawHTTPStreamTest, DeliversPicturesInEveryFraming) {
    for (bool chunked : {false, true}) {
        for (bool length : {false, true}) {
            const auto pictures = trickyPictures(length);
            for (bool quoted : {false, true}) {
                FakeCamera camera;
                camera.setVideo(pictures, 100);
                // The quoted boundary contains a space, which is not allowed in an unquoted
                // parameter value.
                camera.setVideoFormat(Format{.boundary = quoted ? "fake boundary" : "fakeboundary",
                                             .quotedBoundary = quoted,
                                             .contentLength = length,
                                             .chunked = chunked});
                HTTPClient client("", "", 5);
                const double before = hostTime();
                auto outcome = collectStream(client, camera.url(kVideoPath), 10, 4);
                ASSERT_FALSE(outcome.error) << chunked << length << quoted;
                // One part more than there are pictures, so the index wraps: part 3 must be
                // picture 0 again.
                ASSERT_EQ(outcome.parts.size(), 4u);
                for (std::size_t i = 0; i < 4; ++i) {
                    const auto& part = outcome.parts[i];
                    EXPECT_EQ(part.body, pictures[i % 3]) << i << " " << chunked << length << quoted;
                    EXPECT_EQ(part.contentType, "image/jpeg");
                    EXPECT_GE(part.receivedAt, before);
                }
                // The connection closes once enough parts are collected, but not necessarily
                // before collectStream returns, hence the wait.
                EXPECT_TRUE(camera.waitFor([&] { return camera.openConnections() == 0; }));
                auto request = camera.requests().at(0);
                EXPECT_EQ(request.target, kVideoPath);
                EXPECT_EQ(request.header("host"), "127.0.0.1");
                EXPECT_EQ(request.header("connection"), "close");
            }
        }
    }
}

TEST(RawHTTPStreamTest, StatusStreamSendsFullThenChangedKeys) {
    FakeCamera camera;
    // The status text carries these values times one hundred: -2.5 comes back as -250. The head
    // does not move afterwards, so the second part holds p.status alone.
    camera.setHead(10, -2.5, 60);
    HTTPClient client("", "", 5);
    auto outcome = collectStream(client, camera.url(kStatus), 10, 2);
    ASSERT_EQ(outcome.parts.size(), 2u);
    auto first = XCResponse::parse(outcome.parts[0].body);
    EXPECT_EQ(first,
              (XCResponse::Values{
                  {"c.1.pan", "1000"}, {"c.1.tilt", "-250"}, {"c.1.zoom", "6000"}, {"p.status", "0"}}));
    EXPECT_EQ(XCResponse::parse(outcome.parts[1].body), (XCResponse::Values{{"p.status", "0"}}));
    EXPECT_EQ(camera.requests().at(0).target, kStatus);
}

TEST(RawHTTPStreamTest, AnswersOneChallengeOnAFreshConnection) {
    using Auth = FakeCamera::Auth;
    // Request counts are the evidence here: an unanswered challenge and its authorized repeat make
    // two, and a request that carries credentials from the start makes one.
    for (auto [auth, scheme] : kEveryChallengeKind) {
        FakeCamera camera(FakeCamera::Options{.auth = auth});
        camera.setVideo({"jpeg"}, 100);
        HTTPClient client("admin", "secret", 5);
        auto outcome = collectStream(client, camera.url(kVideoPath + "?w=2"), 10, 1);
        EXPECT_FALSE(outcome.error) << scheme;
        EXPECT_EQ(outcome.parts.size(), 1u);
        // This is a copy taken at this moment, so the log has to be fetched again after further
        // requests.
        auto log = camera.requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].authScheme, scheme);
        EXPECT_TRUE(log[1].authorized);

        // The camera has challenged this client once: the next stream and the next one-shot
        // request carry the answer from the start; an expired nonce costs one more connection.
        EXPECT_EQ(collectStream(client, camera.url(kVideoPath), 10, 1).parts.size(), 1u);
        EXPECT_NO_THROW(blockingGet(client, camera.url("/-wvhttp-01-/info.cgi")));
        camera.expireNonces();
        EXPECT_EQ(collectStream(client, camera.url(kVideoPath), 10, 1).parts.size(), 1u);
        log = camera.requests();
        // Four requests precede the last stream. Basic has no nonce to expire and adds one; the
        // other schemes add a refused request and its repeat, giving six.
        const std::size_t expected = auth == Auth::basic ? 5 : 6;
        ASSERT_EQ(log.size(), expected);
        EXPECT_TRUE(log[2].authorized);
        EXPECT_TRUE(log[3].authorized);
        EXPECT_EQ(log.back().authScheme, scheme);
        EXPECT_TRUE(log.back().authorized);

        // A new camera and client keep the accepted credentials above from influencing the counts.
        FakeCamera strict(FakeCamera::Options{.auth = auth});
        HTTPClient wrong("admin", "nope", 5);
        EXPECT_EQ(xcError(collectStream(wrong, strict.url(kVideoPath), 10, 1).error),
                  XCError::unauthorized());
        EXPECT_EQ(strict.requests().size(), 2u);
        // Refused credentials are not offered again: the next stream ends at once, sending nothing,
        // until the next connection attempt.
        EXPECT_EQ(xcError(collectStream(wrong, strict.url(kVideoPath), 10, 1).error),
                  XCError::unauthorized());
        EXPECT_EQ(strict.requests().size(), 2u);
        // Forgetting the refusal allows one more full attempt, again two requests, which brings
        // the total to four.
        wrong.forgetRefusals();
        EXPECT_EQ(xcError(collectStream(wrong, strict.url(kVideoPath), 10, 1).error),
                  XCError::unauthorized());
        EXPECT_EQ(strict.requests().size(), 4u);

        // With an empty user name there is nothing to answer the challenge with, so the first
        // refusal is final and no second request follows.
        HTTPClient nobody("", "secret", 5);
        FakeCamera anonymous(FakeCamera::Options{.auth = auth});
        EXPECT_EQ(xcError(collectStream(nobody, anonymous.url(kVideoPath), 10, 1).error),
                  XCError::unauthorized());
        EXPECT_EQ(anonymous.requests().size(), 1u);
    }
}

TEST(RawHTTPStreamTest, EndsWithTheRightErrorForBrokenAnswers) {
    struct Case {
        const char* name;
        Fault fault;
        Format format;
        // An empty error means that the stream must end without one; parts counts what is
        // delivered before the end.
        std::optional<XCError> error;
        std::size_t parts;
    };
    auto fault = [](Fault::Action action, int parts = 0, std::string chunkSize = "") {
        Fault f;
        f.action = action;
        f.parts = parts;
        f.chunkSize = std::move(chunkSize);
        return f;
    };
    Fault status500;
    status500.status = 500;
    Fault busy;
    busy.livescope.emplace("301");
    Fault html;
    html.contentType = "text/html";
    Fault mixedCase;
    // The type and the parameter name must match in any letter case and the quotes must come off,
    // or the two parts would not be found.
    mixedCase.contentType = "Multipart/X-Mixed-Replace; Boundary=\"fakeboundary\"";
    mixedCase.action = Fault::Action::closeAfterParts;
    mixedCase.parts = 2;
    // The chunk size faults need this format, since a body that is not chunked has no size lines
    // to damage.
    const Format chunked{.chunked = true};
    // A camera that closes the connection, even in the middle of the head, ends the stream without
    // an error. Only an answer that can be read and is wrong produces one.
    const Case cases[] = {
        {"500", status500, {}, XCError::http(500), 0},
        {"livescope", busy, {}, XCError::livescope(301), 0},
        {"html", html, {}, XCError::notMultipart("text/html"), 0},
        {"mixed case type", mixedCase, {}, std::nullopt, 2},
        {"oversized head",
         fault(Fault::Action::oversizedHead),
         {},
         XCError::badResponse("oversized response header"),
         0},
        {"closed in head", fault(Fault::Action::closeBeforeHeadEnds), {}, std::nullopt, 0},
        {"closed after parts", fault(Fault::Action::closeAfterParts, 2), {}, std::nullopt, 2},
        {"huge chunk", fault(Fault::Action::garbageChunkSize, 1, "FFFFFFFFFFFFFFFF"), chunked,
         XCError::badResponse("oversized chunk"), 1},
        {"negative chunk", fault(Fault::Action::garbageChunkSize, 1, "-5"), chunked,
         XCError::badResponse("invalid chunk size"), 1},
    };
    for (const auto& c : cases) {
        FakeCamera camera;
        camera.setVideo({"jpeg"}, 100);
        camera.setVideoFormat(c.format);
        camera.addFault(Endpoint::video, c.fault);
        HTTPClient client("", "", 5);
        // Five is more than any case delivers, so the stream has to end through the fault and not
        // because enough parts were collected.
        auto outcome = collectStream(client, camera.url(kVideoPath), 10, 5);
        EXPECT_TRUE(outcome.ended) << c.name;
        EXPECT_EQ(outcome.parts.size(), c.parts) << c.name;
        if (c.error)
            EXPECT_EQ(xcError(outcome.error), c.error) << c.name;
        else
            EXPECT_FALSE(outcome.error) << c.name;
    }

    HTTPClient client("", "", 5);
    // Valid ports run from 1 to 65535, so the first two addresses fall just outside at either end,
    // and the third has no host.
    for (const char* url : {"http://127.0.0.1:0/x", "http://127.0.0.1:65536/x", "http:///x"}) {
        const auto error = collectStream(client, url, 10, 1).error;
        EXPECT_EQ(systemError(error), make_error_code(XCNetworkError::invalidAddress)) << url;
        EXPECT_EQ(messageOf(error), "The camera's address is not valid.") << url;
    }

    FakeCamera camera;
    // An empty path is sent as "/", and the camera's 404 comes back as an HTTP error.
    EXPECT_EQ(xcError(collectStream(client, camera.url(""), 10, 1).error), XCError::http(404));
    EXPECT_EQ(camera.requests().at(0).target, "/");
}

// A silent camera ends the stream with a time-out between the idle time and one second later.
TEST(RawHTTPStreamTest, SilenceEndsWithTimeOut) {
    FakeCamera camera;
    camera.setVideo({"jpeg"}, 100);
    camera.setVideoFormat(Format{.chunked = true});
    // One fault is queued for each stream below and used up in this order, so the list of expected
    // part counts must stay in step with it.
    for (auto action :
         {Fault::Action::silenceAfterParts, Fault::Action::garbageChunkSize, Fault::Action::silence}) {
        Fault fault;
        fault.action = action;
        fault.parts = 1;
        camera.addFault(Endpoint::video, fault);
    }
    HTTPClient client("", "", 5);
    for (std::size_t expectedParts : {1, 1, 0}) {
        auto outcome = collectStream(client, camera.url(kVideoPath), 1.5, 10);
        // Zero marks a stream that delivered nothing; it has no receive time to measure the
        // silence from.
        const double lastBytes = outcome.parts.empty() ? 0 : outcome.parts.back().receivedAt;
        const double ended = hostTime();
        EXPECT_EQ(outcome.parts.size(), expectedParts);
        EXPECT_EQ(systemError(outcome.error), std::error_code(asio::error::timed_out));
        if (lastBytes > 0) {
            EXPECT_GE(ended - lastBytes, 1.45); // the watchdog measures from the receive, a hair earlier
        }
    }
    EXPECT_TRUE(camera.waitFor([&] { return camera.openConnections() == 0; }));
}

// Bytes that complete no part are no better than silence: a trickle, or a flood with no delimiter
// in it, ends the stream once no part has come for the idle time, or once more than a part's size
// limit has come without a delimiter, whichever is first.
TEST(RawHTTPStreamTest, BytesThatCompleteNoPartEndAsNoPictures) {
    struct Case {
        const char* name;
        Fault::Action action;
        std::size_t bytesPerSecond;
        double idleTimeout;
    };
    // At 2 MB/s only about 3 MB arrive in 1.5 seconds, far below the size limit, so the idle time
    // ends that stream. At 40 MB/s the limit is passed in about half a second, long before 600
    // seconds. The trickle sends a byte well within each idle period, so it is never silent and
    // must still end.
    const Case cases[] = {
        {"one byte every 0.3 s", Fault::Action::trickle, 0, 1.5},
        {"2 MB/s without a delimiter", Fault::Action::endlessBytes, 2u << 20, 1.5},
        {"40 MB/s without a delimiter, a long idle time", Fault::Action::endlessBytes, 40u << 20, 600},
    };
    for (const auto& c : cases) {
        FakeCamera camera;
        camera.setVideo({"jpeg"}, 100);
        Fault fault;
        fault.action = c.action;
        fault.parts = 1;
        fault.byteInterval = std::chrono::milliseconds(300);
        fault.bytesPerSecond = c.bytesPerSecond;
        camera.addFault(Endpoint::video, fault);
        HTTPClient client("", "", 5);
        auto outcome = collectStream(client, camera.url(kVideoPath), c.idleTimeout, 10);
        EXPECT_EQ(outcome.parts.size(), 1u) << c.name;
        // Bytes did arrive, so the error is noPictures and not the time-out that a silent camera
        // gives.
        EXPECT_EQ(xcError(outcome.error), XCError::noPictures())
            << c.name << ": " << messageOf(outcome.error);
        // The lower bound applies only where the idle time ends the stream; the size limit ends
        // the last case much sooner. The check for parts is needed because a failed EXPECT above
        // does not stop the test.
        if (!outcome.parts.empty() && c.idleTimeout < 10) {
            EXPECT_GE(hostTime() - outcome.parts.back().receivedAt, c.idleTimeout - 0.05) << c.name;
        }
        EXPECT_TRUE(camera.waitFor([&] { return camera.openConnections() == 0; })) << c.name;
    }
}

TEST(RawHTTPStreamTest, ConsumerCancelClosesTheConnection) {
    FakeCamera camera;
    camera.setVideo({"jpeg"}, 50);
    HTTPClient client("", "", 5);
    auto [stream, continuation] = async::makeStream<HTTPClient::Part>(async::Buffering::newest(1));
    client.stream(parseURL(camera.url(kVideoPath)), 10, continuation);
    // Without this wait the later check for zero connections could pass before the client had
    // connected at all.
    ASSERT_TRUE(camera.waitFor([&] { return camera.openConnections() == 1; }));
    // Nothing has been read from the stream, so cancelling alone has to reach the client and make
    // it drop the socket.
    stream.cancel();
    EXPECT_TRUE(camera.waitFor([&] { return camera.openConnections() == 0; }));
    EXPECT_TRUE(continuation.isTerminated());
}

TEST(RawHTTPStreamTest, StreamsOverVerifiedTLS) {
    FakeCertificates certificates;
    FakeCamera camera(FakeCamera::Options{.auth = FakeCamera::Auth::digestMD5,
                                          .certificateChainFile = certificates.chainFile(),
                                          .privateKeyFile = certificates.keyFile()});
    camera.setVideo({"secure jpeg"}, 100);
    // The client trusts just the authority that belongs to the camera's chain, and the digest
    // challenge is answered inside the encrypted connection.
    HTTPClient client("admin", "secret", 5, TLSTrust{certificates.caFile()});
    auto outcome = collectStream(client, camera.url(kVideoPath), 10, 2);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.parts.at(1).body, "secure jpeg");

    // The same camera and credentials with a different authority must fail, and the failure
    // arrives as a system error, not as an answer from the camera.
    HTTPClient stranger("admin", "secret", 5, TLSTrust{certificates.otherCAFile()});
    EXPECT_TRUE(systemError(collectStream(stranger, camera.url(kVideoPath), 10, 1).error));
}
