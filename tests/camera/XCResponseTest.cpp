/*
 * Checks the path from a camera's text answer to the commands sent back. Text is split into
 * key-value pairs, the pairs become a CameraInfo, and its speed limits then shape the query items
 * that start or stop pan and tilt. The remaining tests pin the wording of each failure and whether
 * it counts as permanent. Most tests are tables run in a loop, and the tests share no state, so a
 * new case is usually one more row.
 */
#include "camera/XCResponse.h"
#include "http/XCError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

TEST(XCResponseTest, ParsesKeyValueLines) {
    struct Case {
        const char* text;
        XCResponse::Values expected;
    };
    // The first separator splits a line, and it may be "=", ":=" or "==": "a=b=c" gives "b=c",
    // while "a:==b" uses up ":=" and leaves "=b". Spaces are kept, an empty key is allowed, a
    // later duplicate wins, and lines without "=" vanish. Lines also end at vertical tab, form
    // feed and the Unicode breaks U+0085, U+2028 and U+2029. Those literals are cut after the
    // escape because the next letter is a hex digit and would otherwise be read as part of it.
    const Case cases[] = {
        {"a=b=c", {{"a", "b=c"}}},
        {"a:=b\nc==d", {{"a", "b"}, {"c", "d"}}},
        {"a:==b", {{"a", "=b"}}},
        {"a:\nno equals\n\n", {}},
        {" k = v ", {{" k ", " v "}}},
        {"a=1\r\nb=2\rc=3\nd=4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"a=1\vb=2\fc=3\xC2\x85"
         "d=4\xE2\x80\xA8"
         "e=5\xE2\x80\xA9"
         "f=6",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}}},
        {"k=1\nk=2", {{"k", "2"}}},
        {"", {}},
        {"=v\nK=V", {{"", "v"}, {"K", "V"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XCResponse::parse(c.text), c.expected) << c.text;
}

TEST(XCResponseTest, CameraInfoReadsSpeedsTimesAndPresets) {
    // No pairs at all is valid input and leaves every field at its default.
    EXPECT_EQ(XCResponse::cameraInfo({}), CameraInfo{});

    // The preset lines each test one rule. Number 4 is left out because it is disabled, but 5
    // stays although it has no content line. An empty name is kept for 6, which is enabled, and
    // dropped for 8, which has no content line. "x" is no number and 9 lacks the utf8 key. "07"
    // reads as 7, and the doubled dots around 10 are tolerated.
    auto info = XCResponse::cameraInfo(XCResponse::parse("s.hardware=VB-H47\n"
                                                         "c.1.pan.speed.min=5\nc.1.pan.speed.max=15000\n"
                                                         "p.ptztime.min=500\np.ptztime.max=300000\n"
                                                         "p.3.name.utf8=Lectern\np.3.content=enabled\n"
                                                         "p.4.name.utf8=Off\np.4.content=disabled\n"
                                                         "p.5.name.utf8=NoContent\n"
                                                         "p.6.name.utf8=\np.6.content=enabled\n"
                                                         "p.8.name.utf8=\n"
                                                         "p.x.name.utf8=Bad\np.9.name=NoUtf8\n"
                                                         "p.07.name.utf8=Seven\np.7.content=enabled\n"
                                                         "p..10..name.utf8=Ten\n"));
    EXPECT_EQ(info.model, "VB-H47");
    // Speeds arrive in hundredths, so 5 becomes 0.05 and 15000 becomes 150.
    EXPECT_DOUBLE_EQ(info.minSpeed, 0.05);
    EXPECT_DOUBLE_EQ(info.maxSpeed, 150);
    // Preset times arrive in thousandths, so 500 becomes 0.5 and 300000 becomes 300.
    EXPECT_DOUBLE_EQ(info.presetTimeRange.lowerBound, 0.5);
    EXPECT_DOUBLE_EQ(info.presetTimeRange.upperBound, 300);
    const std::map<int, std::string> presets{
        {3, "Lectern"}, {5, "NoContent"}, {6, ""}, {7, "Seven"}, {10, "Ten"}};
    EXPECT_EQ(info.presets, presets);
    EXPECT_TRUE(info.presetPans.empty());
}

// Values that cannot make a sane range or speed keep the defaults.
TEST(XCResponseTest, CameraInfoKeepsDefaultsForUnusableNumbers) {
    // The two bounds stand or fall together: a missing, reversed, negative or non-finite bound
    // discards the pair, and so does a leading space before the number.
    const char* keptTimes[] = {"p.ptztime.min=500",
                               "p.ptztime.min=5000\np.ptztime.max=3000",
                               "p.ptztime.min=nan\np.ptztime.max=3000",
                               "p.ptztime.min=0\np.ptztime.max=inf",
                               "p.ptztime.min=-10\np.ptztime.max=3000",
                               "p.ptztime.min= 500\np.ptztime.max=3000"};
    for (const char* text : keptTimes) {
        auto info = XCResponse::cameraInfo(XCResponse::parse(text));
        EXPECT_EQ(info.presetTimeRange, (ClosedRange<double>{2, 99})) << text;
    }
    const char* keptMin[] = {"c.1.pan.speed.min=abc", "c.1.pan.speed.min=0",   "c.1.pan.speed.min=-5",
                             "c.1.pan.speed.min=nan", "c.1.pan.speed.min=inf", "c.1.pan.speed.min=5 "};
    for (const char* text : keptMin)
        EXPECT_DOUBLE_EQ(XCResponse::cameraInfo(XCResponse::parse(text)).minSpeed, 0.1) << text;
    // A plus sign and an exponent are accepted: 2.5e1 is 25 hundredths, hence 0.25.
    EXPECT_DOUBLE_EQ(XCResponse::cameraInfo(XCResponse::parse("c.1.pan.speed.min=+2.5e1")).minSpeed, 0.25);
}

// The sign picks the direction and the size is held within the camera's range, then sent in
// hundredths. A moving axis takes three items in the order mode, speed, direction; a resting one
// takes a single stop. Pan comes before tilt.
TEST(XCResponseTest, DriveQueryFollowsSpeedRange) {
    using Items = std::vector<URLQueryItem>;
    auto pan = [](const char* speed, const char* dir) {
        return Items{{"c.1.pan.speed.mode.dir", "manual"}, {"c.1.pan.speed.dir", speed}, {"c.1.pan", dir}};
    };
    const Items tiltStop{{"c.1.tilt", "stop"}};
    struct Case {
        double pan, tilt;
        Items expected;
    };
    auto cat = [](Items a, const Items& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // With the default minimum of 0.1, a speed of 0.04 is a stop while 0.06 is raised to 0.1 and
    // sent as 10. At the top, 150 is cut to 100 and sent as 10000. 0.125 gives 12.5, which rounds
    // up to 13. NaN stops the axis.
    const Case cases[] = {
        {0.04, 0, cat({{"c.1.pan", "stop"}}, tiltStop)},
        {0.06, 0, cat(pan("10", "right"), tiltStop)},
        {-20, 0, cat(pan("2000", "left"), tiltStop)},
        {150, 0, cat(pan("10000", "right"), tiltStop)},
        {0.125, 0, cat(pan("13", "right"), tiltStop)},
        {0, 0.3,
         Items{{"c.1.pan", "stop"},
               {"c.1.tilt.speed.mode.dir", "manual"},
               {"c.1.tilt.speed.dir", "30"},
               {"c.1.tilt", "up"}}},
        {0, -5,
         Items{{"c.1.pan", "stop"},
               {"c.1.tilt.speed.mode.dir", "manual"},
               {"c.1.tilt.speed.dir", "500"},
               {"c.1.tilt", "down"}}},
        {0, 0, Items{{"c.1.pan", "stop"}, {"c.1.tilt", "stop"}}},
        {std::nan(""), 0, Items{{"c.1.pan", "stop"}, {"c.1.tilt", "stop"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XCResponse::driveQuery(c.pan, c.tilt, CameraInfo{}), c.expected) << c.pan << " " << c.tilt;
}

// A camera that reports nonsense speeds still gets a well-formed query, and a stop stays a stop.
TEST(XCResponseTest, DriveQueryIsSafeForNonsenseSpeeds) {
    const double inf = std::numeric_limits<double>::infinity();
    // With a minimum of 0, a speed of 0 is not below the minimum, yet it must still give a stop.
    CameraInfo zeroMin;
    zeroMin.minSpeed = 0;
    EXPECT_EQ(XCResponse::driveQuery(0, 0, zeroMin),
              (std::vector<URLQueryItem>{{"c.1.pan", "stop"}, {"c.1.tilt", "stop"}}));
    // The pairs are a reversed range, an infinite and a NaN maximum, and a finite maximum far too
    // large for any integer type.
    for (auto [lo, hi] : {std::pair{5.0, 1.0}, {0.1, inf}, {0.1, std::nan("")}, {0.1, 1e300}}) {
        CameraInfo info;
        info.minSpeed = lo;
        info.maxSpeed = hi;
        // 1e308 is finite but overflows to infinity when multiplied by 100; the tilt is infinite
        // from the start.
        auto items = XCResponse::driveQuery(1e308, -inf, info);
        // Both axes move, giving three items each. The assertion ends the test on a wrong count,
        // because the loop below indexes up to 4.
        ASSERT_EQ(items.size(), 6u);
        // Items 1 and 4 are the pan and tilt speeds. Allowing digits only rules out a sign, a
        // decimal point, an exponent, "inf" and "nan".
        for (int i : {1, 4})
            EXPECT_TRUE(items[i].value.find_first_not_of("0123456789") == std::string::npos)
                << items[i].value;
    }
}

TEST(XCErrorTest, Messages) {
    struct Case {
        XCError error;
        const char* message;
    };
    // The same number can mean different things by kind: 503 has its own text as a livescope
    // status, whereas an HTTP status is simply quoted. 509 and 513 share the standby text, and
    // other livescope codes fall back to a general refusal. An empty content type reads as "an
    // unknown format".
    const Case cases[] = {
        {XCError::http(500), "The camera answered with HTTP 500."},
        {XCError::livescope(503), "The camera has too many clients connected."},
        {XCError::livescope(301), "Another controller currently holds control of the camera."},
        {XCError::livescope(509), "The camera is in standby or changing mode (status 509)."},
        {XCError::livescope(513), "The camera is in standby or changing mode (status 513)."},
        {XCError::livescope(514), "The camera refused the request (status 514)."},
        {XCError::livescope(302), "The camera refused the request (status 302)."},
        {XCError::notJPEG("video/h264"),
         "The selected video stream is video/h264, not JPEG. Choose a stream set to "
         "JPEG in the camera's video settings."},
        {XCError::notJPEG(""),
         "The selected video stream is an unknown format, not JPEG. Choose a stream set to "
         "JPEG in the camera's video settings."},
        {XCError::notMultipart("text/html"), "The camera sent text/html where a live stream was expected."},
        {XCError::notMultipart(""), "The camera sent an unknown format where a live stream was expected."},
        {XCError::badResponse("not an HTTP response"),
         "Unexpected answer from the camera: not an HTTP response"},
        {XCError::unauthorized(), "The camera rejected the user name or password."},
        {XCError::noPictures(), "The camera sends no pictures."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.message);
        EXPECT_STREQ(c.error.what(), c.message);
    }
    // Equality covers both the kind and its detail, so the same number under another kind differs.
    EXPECT_EQ(XCError::http(500), XCError::http(500));
    EXPECT_NE(XCError::http(500), XCError::livescope(500));
    EXPECT_NE(XCError::notJPEG("a"), XCError::notJPEG("b"));
}

// The session stops retrying on what only the operator can mend, and keeps retrying on the rest.
TEST(XCErrorTest, OnlyWhatTheOperatorMustChangeIsPermanent) {
    struct Case {
        XCError error;
        bool permanent;
    };
    // Among the HTTP codes here, 404 and 403 are permanent, but 408 and 429 are not, although they
    // are 4xx codes too, and neither are the 5xx ones.
    const Case cases[] = {
        {XCError::unauthorized(), true},
        {XCError::notMultipart("text/html"), true},
        {XCError::notJPEG("video/h264"), true},
        {XCError::http(404), true},
        {XCError::http(403), true},
        {XCError::http(408), false},
        {XCError::http(429), false},
        {XCError::http(500), false},
        {XCError::http(503), false},
        {XCError::livescope(503), false},
        {XCError::livescope(301), false},
        {XCError::badResponse("not an HTTP response"), false},
        {XCError::noPictures(), false},
    };
    for (const auto& c : cases) {
        // Asking through the base type checks the answer that code knowing only LinkFailure
        // receives.
        const LinkFailure& failure = c.error;
        EXPECT_EQ(failure.isPermanent(), c.permanent) << c.error.errorDescription();
    }
    // An invalid address is reported by a separate type that carries an error code, but it answers
    // the same permanence question.
    const XCNetworkFailure address(XCNetworkError::invalidAddress);
    EXPECT_TRUE(address.isPermanent());
    EXPECT_EQ(address.code(), make_error_code(XCNetworkError::invalidAddress));
    EXPECT_STREQ(address.what(), "The camera's address is not valid.");
}
