/*
 * Checks, without a network, how login answers are remembered for each origin. Challenge header
 * values go into answer(), which returns an Authorization value or nothing, and keeps what
 * preemptive() needs to offer one unasked on later requests. A refusal blocks that origin alone
 * until forgetRefusals(), and then answer() has to succeed again before preemptive() offers
 * anything.
 */
#include "http/HTTPAuthCache.h"

#include <gtest/gtest.h>

#include <regex>

using namespace velmora;

namespace {

// Text that does not parse marks the test as failed but does not stop it, and an empty URL is
// returned in its place.
URL url(const char* text) {
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(URL{});
}

// Reads one parameter from an Authorization value, quoted or not: nc=00000001 and nonce="n1" give
// 00000001 and n1. The name may match anywhere, so "nonce" finds the right parameter because it is
// written before cnonce. An absent value or name gives an empty string.
std::string field(const std::optional<std::string>& value, const char* name) {
    std::smatch match;
    const std::string text = value.value_or("");
    if (std::regex_search(text, match, std::regex(std::string(name) + "=\"?([^\",]*)")))
        return match[1];
    return {};
}

// The qop entry matters here: without it a Digest answer carries no nc or cnonce for the tests to
// read.
const std::vector<std::string> kDigest = {"Digest realm=\"cam\", nonce=\"n1\", qop=\"auth\""};

} // namespace

TEST(HTTPAuthCacheTest, OffersNothingBeforeTheFirstChallengeAndOnlyToItsOrigin) {
    HTTPAuthCache cache("admin", "secret");
    EXPECT_FALSE(cache.preemptive(url("http://127.0.0.1/a")));
    EXPECT_EQ(cache.answer(url("http://127.0.0.1/a"), {"Basic realm=\"cam\""}), "Basic YWRtaW46c2VjcmV0");

    // The default port written out is the same origin; another port, scheme or host is not.
    EXPECT_EQ(cache.preemptive(url("http://127.0.0.1:80/other?x=1")), "Basic YWRtaW46c2VjcmV0");
    // The last address has an explicit port 0, which must not be taken for a missing port and so
    // for 80.
    for (const char* elsewhere : {"http://127.0.0.1:8080/a", "https://127.0.0.1/a", "http://127.0.0.2/a",
                                  "http://localhost/a", "http://127.0.0.1:0/a"})
        EXPECT_FALSE(cache.preemptive(url(elsewhere))) << elsewhere;
}

TEST(HTTPAuthCacheTest, DigestCountsUsesOfANonceAndStartsAgainWithANewOne) {
    HTTPAuthCache cache("admin", "secret");
    const URL camera = url("http://127.0.0.1:8080/-wvhttp-01-/control.cgi?c.1.pan=stop");
    // answer() and preemptive() draw on one counter: the answer to the challenge uses 1, and the
    // two unasked values use 2 and 3.
    auto first = cache.answer(camera, kDigest);
    auto second = cache.preemptive(camera);
    auto third = cache.preemptive(camera);
    EXPECT_EQ(field(first, "nc"), "00000001");
    EXPECT_EQ(field(second, "nc"), "00000002");
    EXPECT_EQ(field(third, "nc"), "00000003");
    EXPECT_EQ(field(third, "uri"), "/-wvhttp-01-/control.cgi?c.1.pan=stop");
    EXPECT_NE(field(second, "cnonce"), field(third, "cnonce"));

    // The same nonce challenged again goes on counting, so no count is used twice with it; a new
    // nonce starts at one.
    EXPECT_EQ(field(cache.answer(camera, kDigest), "nc"), "00000004");
    auto renewed = cache.answer(
        camera, {"Digest realm=\"cam\", nonce=\"n2\", qop=\"auth\", stale=true", "Basic realm=x"});
    EXPECT_EQ(field(renewed, "nonce"), "n2");
    EXPECT_EQ(field(renewed, "nc"), "00000001");
}

TEST(HTTPAuthCacheTest, AChallengeItCannotAnswerForgetsTheOrigin) {
    HTTPAuthCache cache("admin", "secret");
    const URL camera = url("http://127.0.0.1/a");
    ASSERT_TRUE(cache.answer(camera, kDigest));
    // Each list must erase the Digest challenge remembered just before it, and an empty list does
    // so too. The answer at the end of the loop body stores that challenge again, so the next list
    // also has something to erase.
    for (const std::vector<std::string>& unusable :
         {std::vector<std::string>{"Digest realm=\"cam\", nonce=\"n\", algorithm=MD5-sess"},
          std::vector<std::string>{"Bearer realm=\"cam\""}, std::vector<std::string>{}}) {
        EXPECT_FALSE(cache.answer(camera, unusable));
        EXPECT_FALSE(cache.preemptive(camera));
        ASSERT_TRUE(cache.answer(camera, kDigest));
    }
}

// A 401 to a request that carried the credentials is a refusal, unless the camera says only the
// nonce had gone stale: nothing more is offered to that origin until the next connection attempt.
TEST(HTTPAuthCacheTest, ARefusedAnswerIsNotRepeated) {
    struct Case {
        const char* name;
        std::vector<std::string> first;
        std::vector<std::string> after;
        bool answeredAgain;
    };
    // A new nonce alone does not earn another answer; the stale flag does, and it is read without
    // regard to case.
    const Case cases[] = {
        {"Basic", {"Basic realm=\"cam\""}, {"Basic realm=\"cam\""}, false},
        {"Digest, same nonce", kDigest, kDigest, false},
        {"Digest, new nonce", kDigest, {"Digest realm=\"cam\", nonce=\"n2\", qop=\"auth\""}, false},
        {"Digest, stale nonce",
         kDigest,
         {"Digest realm=\"cam\", nonce=\"n2\", qop=\"auth\", stale=TRUE"},
         true},
    };
    for (const auto& c : cases) {
        HTTPAuthCache cache("admin", "secret");
        const URL camera = url("http://127.0.0.1:8080/-wvhttp-01-/control.cgi");
        // Only the port differs from the camera's address, so this origin shows that a refusal
        // does not spread to others on the same host.
        const URL elsewhere = url("http://127.0.0.1:8081/-wvhttp-01-/control.cgi");
        ASSERT_TRUE(cache.answer(camera, c.first)) << c.name;
        ASSERT_TRUE(cache.answer(elsewhere, c.first)) << c.name;
        ASSERT_TRUE(cache.preemptive(camera)) << c.name;
        // The third argument says that the rejected request already carried credentials. Without
        // it, the same challenge is simply answered again, as in the nonce counting test.
        EXPECT_EQ(cache.answer(camera, c.after, true).has_value(), c.answeredAgain) << c.name;
        EXPECT_EQ(cache.refused(camera), !c.answeredAgain) << c.name;
        EXPECT_EQ(cache.preemptive(camera).has_value(), c.answeredAgain) << c.name;
        EXPECT_FALSE(cache.refused(elsewhere)) << c.name;
        EXPECT_TRUE(cache.preemptive(elsewhere)) << c.name;
    }

    // The answer to a challenge refused in turn; a new attempt asks once more.
    HTTPAuthCache cache("admin", "secret");
    const URL camera = url("http://127.0.0.1/a");
    ASSERT_TRUE(cache.answer(camera, kDigest));
    cache.refuse(camera);
    EXPECT_TRUE(cache.refused(camera));
    EXPECT_FALSE(cache.preemptive(camera));
    // This lifts the block but does not bring back the old challenge, so preemptive() stays empty
    // until answer() is called.
    cache.forgetRefusals();
    EXPECT_FALSE(cache.refused(camera));
    EXPECT_FALSE(cache.preemptive(camera)) << "the next attempt starts with the camera's own challenge";
    EXPECT_TRUE(cache.answer(camera, kDigest));
}
