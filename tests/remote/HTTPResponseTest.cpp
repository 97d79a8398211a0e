/*
 * Checks the bytes of a serialized response and the JSON bodies built for results and errors. The
 * layout is compared as exact text, while bodies are mostly parsed back and compared as values,
 * with text searches where parsing would hide the difference. A body that cannot be written
 * faithfully must become a 500 that is itself valid JSON.
 */
#include "remote/HTTPResponse.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

TEST(HTTPResponseTest, SerialisesStatusLineFiveHeadersAndBody) {
    // The content type is left out, so this also fixes JSON as its default.
    HTTPResponse response{200, "{}"};
    EXPECT_EQ(response.serialized(), "HTTP/1.1 200 OK\r\n"
                                     "Content-Type: application/json; charset=utf-8\r\n"
                                     "Content-Length: 2\r\n"
                                     "Access-Control-Allow-Origin: *\r\n"
                                     "Cache-Control: no-store\r\n"
                                     "Connection: close\r\n"
                                     "\r\n"
                                     "{}");
    // 403 and 500 expect the general word "Error" as their reason phrase.
    const std::vector<std::pair<int, std::string>> reasons = {{200, "OK"},           {400, "Bad Request"},
                                                              {401, "Unauthorized"}, {404, "Not Found"},
                                                              {403, "Error"},        {500, "Error"}};
    for (const auto& [status, reason] : reasons) {
        std::string text = HTTPResponse{status, "", "text/plain"}.serialized();
        EXPECT_EQ(text.substr(0, text.find("\r\n")), "HTTP/1.1 " + std::to_string(status) + " " + reason);
        // The leading line break ties the match to the start of a header line, and an empty body
        // still has to announce its length as 0.
        EXPECT_NE(text.find("\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"), std::string::npos);
    }
}

TEST(HTTPResponseTest, WritesJsonWithSortedKeysIntegersAndReplacedInvalidText) {
    // The byte FF is never valid UTF-8, and the library's dump throws on it by default. The
    // floating-point values without a fraction, -0.0 among them, must come out as integers at
    // every depth.
    nlohmann::json object = {{"ok", true},
                             {"count", 3},
                             {"whole", 8.0},
                             {"half", 0.5},
                             {"echo", "bad\xFF"},
                             {"nested", {{"b", 1}, {"a", -2.0}}},
                             {"rows", {{1.0, 2.5}, {-0.0}}}};
    HTTPResponse response = HTTPResponse::json(200, object);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.contentType, "application/json; charset=utf-8");
    auto back = nlohmann::json::parse(response.body);
    EXPECT_EQ(back["echo"], "bad\xEF\xBF\xBD");
    EXPECT_TRUE(back["count"].is_number_integer());
    // The library compares 8 and 8.0 as equal, so the type needs a check of its own beside the
    // value.
    EXPECT_TRUE(back["whole"].is_number_integer());
    EXPECT_EQ(back["whole"], 8);
    EXPECT_EQ(back["half"], 0.5);
    EXPECT_EQ(back["nested"]["a"], -2);
    EXPECT_EQ(back["rows"], nlohmann::json::parse("[[1, 2.5], [0]]"));
    EXPECT_TRUE(back["rows"][0][0].is_number_integer());
    // Key order is looked up in the text, because the parsed object sorts its keys itself and
    // would hide a wrong order.
    EXPECT_LT(response.body.find("\"count\""), response.body.find("\"echo\""));
    EXPECT_LT(response.body.find("\"half\""), response.body.find("\"nested\""));
    EXPECT_LT(response.body.find("\"a\""), response.body.find("\"b\""));
    // Catches any whole number still written with a fraction; 0.5 and 2.5 do not contain this
    // text.
    EXPECT_EQ(response.body.find(".0"), std::string::npos);
}

TEST(HTTPResponseTest, ErrorBodyHasErrorThenOk) {
    HTTPResponse response = HTTPResponse::error(APIError(404, "Unknown action."));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(nlohmann::json::parse(response.body),
              (nlohmann::json{{"error", "Unknown action."}, {"ok", false}}));
    EXPECT_LT(response.body.find("\"error\""), response.body.find("\"ok\""));
}

TEST(HTTPResponseTest, UnwritableJsonAnswers500WithAnErrorBody) {
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no infinity or NaN, and the library would write null for them without complaint.
    // Binary data is refused as well, and so is a top level that is an array instead of an object.
    const std::vector<nlohmann::json> unwritable = {
        {{"ok", true}, {"value", inf}},
        {{"ok", true}, {"list", {1.0, std::numeric_limits<double>::quiet_NaN()}}},
        {{"ok", true}, {"bytes", nlohmann::json::binary({1, 2, 3})}},
        nlohmann::json::array({1, 2}),
    };
    for (const auto& object : unwritable) {
        HTTPResponse response = HTTPResponse::json(200, object);
        EXPECT_EQ(response.status, 500);
        // Parsing throws if the replacement body is not valid JSON, so that is checked here too.
        auto back = nlohmann::json::parse(response.body);
        EXPECT_EQ(back["ok"], false);
        EXPECT_TRUE(back["error"].is_string());
    }
}

} // namespace
} // namespace velmora
