/*
 * Feeds literal response heads to HTTPResponseHead::parse and checks the status, the fields looked
 * up by lower-case name and the Livescope code. findEnd is checked apart from it, because parse is
 * given the head without its closing blank line.
 */
#include "http/HTTPResponseHead.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(HTTPResponseHeadTest, ReadsStatusAndFields) {
    // The blank before the second colon stays part of the name, so these are two different fields,
    // while values lose the blanks and tabs around them. The line without a colon is skipped and
    // does not fail the parse.
    auto head = HTTPResponseHead::parse("HTTP/1.1 200\r\n"
                                        "Content-Type: multipart/x-mixed-replace\r\n"
                                        "Content-Type : text/plain\r\n"
                                        "WWW-Authenticate: Basic realm=\"a\"\r\n"
                                        "www-authenticate:\t Digest realm=b \r\n"
                                        "no colon here\r\n"
                                        "Livescope-Status: +503");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->first("content-type"), "multipart/x-mixed-replace");
    EXPECT_EQ(head->first("content-type "), "text/plain");
    EXPECT_EQ(head->values("www-authenticate"),
              (std::vector<std::string>{"Basic realm=\"a\"", "Digest realm=b"}));
    EXPECT_EQ(head->livescopeStatus(), 503);
    EXPECT_FALSE(head->first("missing"));
}

TEST(HTTPResponseHeadTest, StatusLineAndLivescopeForms) {
    struct Case {
        const char* head;
        std::optional<int> status;
    };
    // The first word is not checked and a plus sign is accepted, but a tab does not separate the
    // two words. 99999999999 does not fit an int, so parse returns nothing.
    const Case cases[] = {{"HTTP/1.1 401 Unauthorized", 401},
                          {"HTTP/1.0   204   ", 204},
                          {"X +200", 200},
                          {"HTTP/1.1", std::nullopt},
                          {"HTTP/1.1 OK", std::nullopt},
                          {"", std::nullopt},
                          {"HTTP/1.1 99999999999", std::nullopt},
                          {"HTTP/1.1\t200", std::nullopt}};
    for (const auto& c : cases) {
        auto head = HTTPResponseHead::parse(c.head);
        EXPECT_EQ(head ? std::optional<int>(head->status) : std::nullopt, c.status) << c.head;
    }
    for (auto [value, code] : {std::pair<const char*, std::optional<std::int64_t>>{"0", 0},
                               {"-7", -7},
                               {"abc", {}},
                               {"", {}},
                               {"1 2", {}},
                               {"99999999999999999999", {}}}) {
        auto head = HTTPResponseHead::parse(std::string("HTTP/1.1 200 OK\r\nLivescope-Status: ") + value);
        EXPECT_EQ(head->livescopeStatus(), code) << value;
    }
    // The position is just past the blank line: 12 characters of status line and 4 of line ends
    // give 16, where the body starts.
    EXPECT_EQ(HTTPResponseHead::findEnd("HTTP/1.1 200\r\n\r\nbody"), 16u);
    EXPECT_FALSE(HTTPResponseHead::findEnd("HTTP/1.1 200\r\n\n\r\n"));
}
