/*
 * Checks the functions that turn a server's challenges into an Authorization value.
 * authParameters() splits a challenge into a map, digestAuthorization() builds the Digest value
 * from such a map, and authorization() picks the scheme from a list of challenges. The client
 * nonce is passed in by the caller, so results are repeatable and can be compared with fixed
 * strings. Challenges that cannot be answered give an empty optional.
 */
#include "http/HTTPAuth.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace velmora;

TEST(HTTPAuthTest, ReadsChallengeParameters) {
    struct Case {
        const char* challenge;
        HTTPAuth::Parameters expected;
    };
    // Parameter names are lowered, a comma inside quotes does not split, and only the first equals
    // sign separates, so abc== stays whole. When a name is repeated the last value wins, an
    // unclosed quote runs to the end, and an entry without a name is dropped.
    const Case cases[] = {
        {"Digest Realm=\"a, b\", nonce=abc==, qop=\"auth,auth-int\"",
         {{"realm", "a, b"}, {"nonce", "abc=="}, {"qop", "auth,auth-int"}}},
        {"Digest realm=my realm, realm=later", {{"realm", "later"}}},
        {"Digest realm=\"open quote", {{"realm", "open quote"}}},
        {"Digest  , =x, \"n\"=v", {{"\"n\"", "v"}}},
        {"Digest realm=\"a\\\"b\"", {{"realm", "a\\b"}}},
        {"Digest", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTTPAuth::authParameters(c.challenge), c.expected) << c.challenge;
}

// Known answers computed independently of this code (RFC 7616 section 3.9.1 and RFC 2617 data).
TEST(HTTPAuthTest, DigestMatchesKnownAnswers) {
    const HTTPAuth::Parameters rfc7616{{"realm", "http-auth@example.org"},
                                       {"qop", "auth, auth-int"},
                                       {"nonce", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v"},
                                       {"opaque", "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"}};
    const char* cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    auto md5 = rfc7616;
    md5["algorithm"] = "MD5";
    // The whole value is compared, which also fixes the order and the quoting: qop, nc and
    // algorithm are written without quotes. The use count is left out here and defaults to 1.
    EXPECT_EQ(
        HTTPAuth::digestAuthorization(md5, "GET", "/dir/index.html", "Mufasa", "Circle of Life", cnonce),
        "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
        "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", "
        "response=\"8ca523f5e9506fed4657c9700eebdbec\", qop=auth, nc=00000001, "
        "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", algorithm=MD5, "
        "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
    // A later use of the same nonce: the count is part of the hash and written in hexadecimal.
    auto later =
        HTTPAuth::digestAuthorization(md5, "GET", "/dir/index.html", "Mufasa", "Circle of Life", cnonce, 26);
    // The count 26 becomes 1a, padded to eight digits. The assertion comes first because the next
    // check dereferences the optional.
    ASSERT_TRUE(later);
    EXPECT_NE(later->find("response=\"8fef2acc245831b94f6549df7a5b766b\", qop=auth, nc=0000001a, "),
              std::string::npos);
    auto sha = rfc7616;
    sha["algorithm"] = "SHA-256";
    auto value =
        HTTPAuth::digestAuthorization(sha, "GET", "/dir/index.html", "Mufasa", "Circle of Life", cnonce);
    ASSERT_TRUE(value);
    EXPECT_NE(value->find("response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\""),
              std::string::npos);
    EXPECT_NE(value->find(", algorithm=SHA-256, opaque="), std::string::npos);

    // Without a qop the older form is expected: no qop, nc or cnonce is written, so "x" does not
    // show up. The algorithm is matched in any case but repeated as the challenge spelled it.
    const HTTPAuth::Parameters rfc2617{{"realm", "testrealm@host.com"},
                                       {"nonce", "dcd98b7102dd2f0e8b11d0f600bfb0c093"},
                                       {"algorithm", "md5"}};
    EXPECT_EQ(
        HTTPAuth::digestAuthorization(rfc2617, "GET", "/dir/index.html", "Mufasa", "Circle Of Life", "x"),
        "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "uri=\"/dir/index.html\", response=\"670fd8c2df070c60b045671b8b24ff02\", algorithm=md5");
}

TEST(HTTPAuthTest, DigestRefusesWhatItCannotAnswerSafely) {
    // The base for the cases below, each of which changes or removes one entry in a copy. The
    // blanks around auth must be trimmed for it to be recognised.
    const HTTPAuth::Parameters good{{"realm", "r"}, {"nonce", "n"}, {"qop", " auth "}};
    EXPECT_NE(HTTPAuth::digestAuthorization(good, "GET", "/", "u", "p", "c")->find("qop=auth"),
              std::string::npos);
    auto capital = good;
    // Neither "Auth" nor "auth-int" counts as auth, so the answer falls back to the form without
    // qop instead of being refused.
    capital["qop"] = "Auth,auth-int";
    EXPECT_EQ(HTTPAuth::digestAuthorization(capital, "GET", "/", "u", "p", "c")->find("qop"),
              std::string::npos);

    struct Case {
        const char* key;
        const char* value;
    };
    // The session variants and SHA-512 are not supported. Realm, nonce and opaque are copied
    // between quotes into the header, where a quote would end the value early and a line break
    // would start a new header line.
    const Case refused[] = {{"algorithm", "MD5-sess"},   {"algorithm", "SHA-256-sess"},
                            {"algorithm", "SHA-512"},    {"realm", "a\"b"},
                            {"realm", "a\r\nX-Evil: 1"}, {"nonce", "n\n"},
                            {"opaque", "o\"p"}};
    for (const auto& c : refused) {
        auto p = good;
        p[c.key] = c.value;
        EXPECT_FALSE(HTTPAuth::digestAuthorization(p, "GET", "/", "u", "p", "c")) << c.key << "=" << c.value;
    }
    for (const char* missing : {"realm", "nonce"}) {
        auto p = good;
        p.erase(missing);
        EXPECT_FALSE(HTTPAuth::digestAuthorization(p, "GET", "/", "u", "p", "c")) << missing;
    }
    // The user name is written between quotes as well, so the same characters rule it out.
    for (const char* user : {"a\"b", "a\rb", "a\nb"})
        EXPECT_FALSE(HTTPAuth::digestAuthorization(good, "GET", "/", user, "p", "c")) << user;
    // A password never goes between quotes: any text is fine.
    EXPECT_TRUE(HTTPAuth::digestAuthorization(good, "GET", "/", "u", "p\"\r\n", "c"));
}

TEST(HTTPAuthTest, ChoosesDigestOverBasic) {
    const std::string digest = "Digest realm=\"r\", nonce=\"n\"";
    // Basic is listed first to show that the order of the challenges does not decide.
    auto both = HTTPAuth::authorization({"Basic realm=\"r\"", digest}, "/", "u", "p", "c");
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->starts_with("Digest username=\"u\""));
    // A Digest challenge that cannot be answered does not lead back to Basic, which would send the
    // password in a form that is trivially reversed.
    EXPECT_FALSE(HTTPAuth::authorization({"Basic realm=\"r\"", "Digest realm=r, nonce=n, algorithm=MD5-sess"},
                                         "/", "u", "p", "c"));
    // The scheme name is matched without regard to case.
    EXPECT_EQ(HTTPAuth::authorization({"basic realm=x"}, "/", "Aladdin", "open sesame", "c"),
              "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(HTTPAuth::basicAuthorization("admin", ""), "Basic YWRtaW46");
    EXPECT_FALSE(HTTPAuth::authorization({"Bearer x", "Negotiate"}, "/", "u", "p", "c"));
    EXPECT_FALSE(HTTPAuth::authorization({}, "/", "u", "p", "c"));

    // A set drops duplicates, so a size of three proves that the three nonces differ.
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        auto cnonce = HTTPAuth::makeClientNonce();
        EXPECT_TRUE(std::regex_match(cnonce, std::regex("[0-9a-f]{32}"))) << cnonce;
        seen.insert(cnonce);
    }
    EXPECT_EQ(seen.size(), 3u);
}
