/*
 * Checks how the text of a request head, without its closing blank line, becomes a method, path,
 * query and headers, which heads are refused, and where the access token is taken from. Each test
 * parses the heads of a table, and the token is then asked of the parsed request. Refusal shows as
 * an empty optional, so the tests assert a result before they read its members.
 */
#include "remote/HTTPRequest.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

using Map = std::map<std::string, std::string>;

// The method is expected in upper case and header names in lower case, and for a repeated query or
// header name the last value wins. The path stays percent-encoded, because decoding it here would
// turn an escaped slash into a separator.
TEST(HTTPRequestTest, ParsesRequestLineTargetAndHeaders) {
    struct Case {
        std::string head;
        std::string method, path;
        Map query, headers;
    };
    // Query items are split before they are decoded, at the first equals sign only, so "a=b=c"
    // gives "b=c". A plus stays a plus. Header lines split at their first colon, which keeps the
    // colons of a URL in the value, and a line without a colon is skipped.
    const std::vector<Case> cases = {
        {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:8765",
         "GET",
         "/api/status",
         {},
         {{"host", "127.0.0.1:8765"}}},
        {"post /api/status HTTP/1.1", "POST", "/api/status", {}, {}},
        // Four words: the second is the target, the rest is ignored.
        {"GET /api/a b HTTP/1.1", "GET", "/api/a", {}, {}},
        {"GET  /x", "GET", "/x", {}, {}},
        {"GET /api/x?a=1&a=2&b", "GET", "/api/x", {{"a", "2"}, {"b", ""}}, {}},
        {"GET /api/x?v=a%20b+c&n%41me=%E2%80%93", "GET", "/api/x", {{"v", "a b+c"}, {"nAme", "\u2013"}}, {}},
        {"GET /api/x?&&a=1&", "GET", "/api/x", {{"a", "1"}}, {}},
        {"GET /api/x?a=b=c", "GET", "/api/x", {{"a", "b=c"}}, {}},
        {"GET /api/x?", "GET", "/api/x", {}, {}},
        {"GET /api/x#part", "GET", "/api/x", {}, {}},
        {"GET /api/Stage%20left/x", "GET", "/api/Stage%20left/x", {}, {}},
        {"GET http://127.0.0.1:8765/api/status?a=1", "GET", "/api/status", {{"a", "1"}}, {}},
        // Characters that the URI grammar leaves out are escaped, not refused.
        {"GET /api/B\xC3\xBChne?n=\"x\"", "GET", "/api/B%C3%BChne", {{"n", "\"x\""}}, {}},
        // Invalid UTF-8 is replaced before anything is read.
        {"GET /a?v=%FF", "GET", "/a", {{"v", "\xEF\xBF\xBD"}}, {}},
        {"GET /a\r\nX-Test: one\r\nx-test: \t two \t\r\nno colon here\r\nEmpty:",
         "GET",
         "/a",
         {},
         {{"x-test", "two"}, {"empty", ""}}},
        {"GET /a\r\nX-Url: http://h:1/p", "GET", "/a", {}, {{"x-url", "http://h:1/p"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        auto request = HTTPRequest::parse(c.head);
        // Ends the whole test on a refused head, since the lines below dereference the result.
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, c.method);
        EXPECT_EQ(request->path, c.path);
        EXPECT_EQ(request->query, c.query);
        EXPECT_EQ(request->headers, c.headers);
    }
}

TEST(HTTPRequestTest, RefusesHeadsWithoutTargetOrWithUnreadableTarget) {
    using namespace std::string_literals;
    // Only a space separates words, so "GET\t/x" has no target. The s suffix keeps the bytes after
    // the embedded zero, where a plain literal would end. The literal with \x01 is split because
    // the following b would otherwise be read as a hex digit of the escape.
    const std::vector<std::string> heads = {"",
                                            "GET",
                                            " GET ",
                                            "GET\t/x",
                                            "\x16\x03\x01\x02\x00 \x01\x02"s,
                                            "GET /a%zz",
                                            "GET /a%4",
                                            "GET 1a:b",
                                            "GET //ho\"st/x",
                                            "GET /a\x01"
                                            "b",
                                            "GET /a?b=\x7F"};
    for (const auto& head : heads) {
        EXPECT_EQ(HTTPRequest::parse(head), std::nullopt) << head;
    }
}

// An empty token in the query still counts as given and hides the header. The scheme word ignores
// case, but the token keeps its own: "BEARER AbC" gives "AbC".
TEST(HTTPRequestTest, TokenComesFromQueryItemElseBearerHeader) {
    struct Case {
        std::string head;
        std::optional<std::string> token;
    };
    const std::vector<Case> cases = {
        {"GET /a?token=Secret", "Secret"},
        {"GET /a?token=", ""},
        {"GET /a?token=&x=1\r\nAuthorization: Bearer other", ""},
        {"GET /a\r\nAuthorization: Bearer AbC", "AbC"},
        {"GET /a\r\nauthorization: BEARER AbC", "AbC"},
        {"GET /a\r\nAuthorization: Bearer ", std::nullopt}, // trimmed to "Bearer", no space left
        {"GET /a\r\nAuthorization: Basic dXNlcjpwdw==", std::nullopt},
        {"GET /a\r\nAuthorization: Bearertoken", std::nullopt},
        {"GET /a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        auto request = HTTPRequest::parse(c.head);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->token(), c.token);
    }
}

} // namespace
} // namespace velmora
