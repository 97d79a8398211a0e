/*
 * Checks how URL takes an address apart and puts it together again, from literal strings. Parsing
 * gives an optional: text that could not form a request is refused as a whole, while a port that
 * is merely out of range shows up later, as an empty effectivePort(). The later tests build
 * addresses from a parsed base, resolve redirects against one and compare origins.
 */
#include "http/URL.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(URLTest, ParsesAddresses) {
    // Scheme and host come out in lower case and the fragment is dropped, but the comma and the
    // empty value of y stay as written.
    auto url = URL::parse("HTTPS://Cam.Example:8443/a/b?x=1,2&y=#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "cam.example");
    EXPECT_EQ(url->effectivePort(), 8443);
    EXPECT_EQ(url->requestTarget(), "/a/b?x=1,2&y=");

    auto plain = URL::parse("http://192.168.0.10");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->effectivePort(), 80);
    EXPECT_EQ(plain->requestTarget(), "/");
    // A bare question mark is an empty query, not a missing one, so it stays in the target.
    EXPECT_EQ(URL::parse("http://h/p?")->requestTarget(), "/p?");
    EXPECT_EQ(URL::parse("https://h")->effectivePort(), 443);

    auto v6 = URL::parse("http://[::1]:8080/x");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    // The brackets are stripped from host and put back for the header, where they keep the
    // address's colons apart from the port's.
    EXPECT_EQ(v6->hostForHeader(), "[::1]");
    EXPECT_EQ(v6->effectivePort(), 8080);
}

// Anything that could leave the request line, and ports that cannot be connected to, are refused.
TEST(URLTest, RefusesUnusableAddressesAndPorts) {
    for (const char* bad :
         {"192.168.0.10", "http://my camera/", "http://h/a\r\nX: y", "http://h/\"", "http://h:80x/",
          "http://[::1/", "http://h/%zz", "http://h/\xC3\xA9", "1http://h"}) {
        EXPECT_FALSE(URL::parse(bad)) << bad;
    }
    // These parse, because the port is all digits; the range is checked when the port is asked
    // for. The last number has 23 digits, more than a 64-bit integer holds, so converting it must
    // cope with overflow.
    for (const char* badPort : {"http://h:0/", "http://h:65536/", "http://h:99999999999999999999999/"}) {
        auto url = URL::parse(badPort);
        ASSERT_TRUE(url) << badPort;
        EXPECT_FALSE(url->effectivePort()) << badPort;
    }
    EXPECT_EQ(URL::parse("http://h:65535/")->effectivePort(), 65535);
}

TEST(URLTest, BuildsProtocolAddresses) {
    auto base = URL::parse("http://10.0.0.5")->appendingPathSegment("-wvhttp-01-");
    auto info = base.appendingPathSegment("info.cgi")
                    .withQueryItems({{"item", "s.hardware,c.1.pan,c.1.tilt,c.1.zoom,p"}});
    EXPECT_EQ(info.string(),
              "http://10.0.0.5/-wvhttp-01-/info.cgi?item=s.hardware,c.1.pan,c.1.tilt,c.1.zoom,p");
    // An empty list of items leaves no trailing question mark.
    EXPECT_EQ(base.appendingPathSegment("video.cgi").withQueryItems({}).string(),
              "http://10.0.0.5/-wvhttp-01-/video.cgi");
    // The plus sign is encoded because many servers read a raw one as a space. CR and LF become
    // %0D%0A, so a value cannot end the request line.
    EXPECT_EQ(base.withQueryItems({{"a b", "x&y=z+#\r\n"}}).requestTarget(),
              "/-wvhttp-01-?a%20b=x%26y%3Dz%2B%23%0D%0A");
}

TEST(URLTest, ResolvesRedirectsAndComparesOrigins) {
    auto url = *URL::parse("http://h:8080/a/b?q");
    EXPECT_EQ(url.resolve("/c?d")->string(), "http://h:8080/c?d");
    // A relative reference replaces the last segment, b, and drops the old query.
    EXPECT_EQ(url.resolve("c")->string(), "http://h:8080/a/c");
    // Two leading slashes keep the scheme alone, so port 8080 does not carry over to the other
    // host.
    EXPECT_EQ(url.resolve("//other/x")->string(), "http://other/x");
    EXPECT_EQ(url.resolve("https://h:8080/x")->scheme, "https");
    EXPECT_TRUE(url.sameOrigin(*URL::parse("http://H:8080/elsewhere")));
    EXPECT_FALSE(url.sameOrigin(*URL::parse("http://h:8081/a")));
    EXPECT_FALSE(url.sameOrigin(*URL::parse("https://h:8080/a")));
    EXPECT_FALSE(url.sameOrigin(*URL::parse("http://127.0.0.2:8080/a")));
    // A missing port counts as the scheme's default, 80 here.
    EXPECT_TRUE(URL::parse("http://h/")->sameOrigin(*URL::parse("http://h:80/")));
}
