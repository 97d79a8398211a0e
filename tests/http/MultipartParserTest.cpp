/*
 * Drives MultipartParser with hand-written byte streams and compares the parts it returns. The
 * parser keeps state between calls to append: unfinished bytes wait inside it, and a part comes
 * out of the call that completes it. Tests therefore split the same bytes in different places,
 * then push past the size limits to see failure set. After a failure the parser stays stopped, so
 * each scenario that needs a working one builds its own.
 */
#include "http/MultipartParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;
using Part = MultipartParser::Part;

namespace {

// Collects the parts of all appends in order, so results for different steps can be compared
// directly. The step must not be zero or the loop would not advance; substr shortens the last
// piece by itself.
std::vector<Part> parseAll(const std::string& stream, std::size_t step) {
    MultipartParser parser("b0undary");
    std::vector<Part> parts;
    for (std::size_t i = 0; i < stream.size(); i += step) {
        for (auto& p : parser.append(stream.substr(i, step)))
            parts.push_back(std::move(p));
    }
    return parts;
}

} // namespace

// One stream with every feature, fed whole, in small pieces and one byte at a time.
TEST(MultipartParserTest, CutsPartsWhateverTheNetworkSplit) {
    // The first body is 20 bytes long and holds the delimiter text, so its length must win over
    // the search. Lengths of abc and -3 are unusable, and those bodies run to the next delimiter.
    // Text after a delimiter on its line is ignored, two delimiters in a row make no empty part,
    // and the closing form with two more dashes does not end the stream.
    const std::string stream = "preamble --b0und\r\n"
                               "--b0undary\r\n"
                               "Content-Type: image/jpeg\r\nContent-Length: 20\r\n\r\n"
                               "has --b0undary in it\r\n"
                               "--b0undary\r\n"
                               "content-type \t:  text/plain  \r\n\r\n"
                               "no length\r\n"
                               "--b0undary  trailing blanks\r\n"
                               "--b0undary\r\n"
                               "Content-Length: abc\r\nX: y\r\n\r\n"
                               "two crlf\r\n\r\n"
                               "--b0undary--\r\n"
                               "Content-Type: a\r\nContent-Length: -3\r\n\r\n"
                               "neg\r\n"
                               "--b0undary\r\n"
                               "\r\n"
                               "no headers\r\n\r\nbody\r\n"
                               "--b0undary\r\n"
                               "Content-Type: last\r\n\r\nwaits for the next delimiter\r\n";
    // Only the one line end before a delimiter belongs to the framing, so "two crlf" keeps its
    // other one. In the fifth part the blank line after the delimiter is skipped and "no headers"
    // is read as the header block. The last part is absent because it has no length and no
    // delimiter follows it.
    const std::vector<Part> expected = {
        {"image/jpeg", "has --b0undary in it"},
        {"text/plain", "no length"},
        {std::nullopt, "two crlf\r\n"},
        {"a", "neg"},
        {std::nullopt, "body"},
    };
    // Seven is less than the ten characters of the delimiter, so no piece of that size can hold a
    // whole one.
    for (std::size_t step : {stream.size(), std::size_t(7), std::size_t(1)})
        EXPECT_EQ(parseAll(stream, step), expected) << "step " << step;
}

TEST(MultipartParserTest, DeliversPartsWithTheAppendThatCompletesThem) {
    MultipartParser parser("b");
    EXPECT_TRUE(parser.append("--b\r\nContent-Length: 3\r\n\r\nab").empty());
    // The first byte completes the waiting "ab". The last part has no delimiter after it and still
    // comes out at once, because its length says that it is complete.
    EXPECT_EQ(parser.append("c\r\n--b\r\nContent-Length: 1\r\n\r\nd\r\n--b\r\nContent-Length: 1\r\n\r\ne"),
              (std::vector<Part>{{std::nullopt, "abc"}, {std::nullopt, "d"}, {std::nullopt, "e"}}));
    EXPECT_TRUE(parser.append("\r\n--").empty());
    // This finishes the delimiter begun by the previous append. The blank line and second
    // delimiter that follow must not produce an empty part.
    EXPECT_EQ(parser.append("b\r\n\r\n--b\r\nContent-Length: 1\r\n\r\nf"),
              (std::vector<Part>{{std::nullopt, "f"}}));

    // Garbage without any delimiter is dropped as it comes, keeping only a possible delimiter start.
    MultipartParser quiet("b0undary");
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(quiet.append(std::string(4096, 'x')).empty());
    EXPECT_EQ(quiet.append("-"), std::vector<Part>{});
    // The delimiter is split after its first dash, so that dash must have survived the dropping of
    // the garbage.
    EXPECT_EQ(quiet.append("-b0undary\r\nContent-Length: 2\r\n\r\nok"),
              (std::vector<Part>{{std::nullopt, "ok"}}));
    EXPECT_FALSE(quiet.failure());
}

TEST(MultipartParserTest, HeaderBlockReading) {
    // A lone carriage return and a vertical tab end a line too, and a repeated name keeps its last
    // value. The literal is broken before "Empty:" because the E would otherwise be read as
    // another hex digit of the escape.
    auto headers = MultipartParser::parseHeaders("Content-Type : image/jpeg\r\nX-A:1\nx-a: 2\rNoColon\r\n\r\n"
                                                 "\xFF: bad\x0B"
                                                 "Empty:");
    const std::map<std::string, std::string> expected{
        {"content-type", "image/jpeg"}, {"x-a", "2"}, {"\xEF\xBF\xBD", "bad"}, {"empty", ""}};
    EXPECT_EQ(headers, expected);
}

// The network cannot make the parser hold more than a bounded amount.
TEST(MultipartParserTest, RefusesOversizedPartsHeadersAndLines) {
    struct Case {
        std::string head;
        std::string filler;
        const char* failure;
    };
    // The first case fails on its declared length alone, before any body arrives. The others grow
    // without ever completing, one in each place where the parser has to hold bytes.
    const Case cases[] = {
        {"--b\r\nContent-Length: 999999999999\r\n\r\n", "", "oversized part"},
        {"--b\r\nX: y\r\n\r\n", std::string(1 << 20, 'x'), "oversized part"},
        {"--b\r\nX: ", std::string(1 << 10, 'h'), "oversized part header"},
        {"--b", std::string(1 << 10, 'l'), "oversized multipart delimiter line"},
    };
    for (const auto& c : cases) {
        MultipartParser parser("b");
        parser.append(c.head);
        for (int i = 0; i < 40 && !parser.failure(); ++i)
            EXPECT_TRUE(parser.append(c.filler).empty());
        ASSERT_TRUE(parser.failure()) << c.failure;
        EXPECT_EQ(*parser.failure(), c.failure);
        // Even a well-formed part is not delivered once the parser has failed.
        EXPECT_TRUE(parser.append("\r\n--b\r\nContent-Length: 1\r\n\r\nz").empty());
    }
}

// A body that never holds a delimiter is dropped as it comes, but only up to a part's size limit:
// then it is known to carry no parts at all. Bytes before a delimiter that does come are a preamble.
TEST(MultipartParserTest, EndlessBytesWithoutADelimiterAreNoStream) {
    const std::string megabyte(1 << 20, 'x');
    MultipartParser parser("b");
    // Fifteen megabytes stay under the limit, so the delimiter that follows still starts a part.
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(parser.append(megabyte).empty());
    EXPECT_FALSE(parser.failure());
    auto parts = parser.append("\r\n--b\r\nContent-Length: 1\r\n\r\nz\r\n");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].body, "z");

    // The count starts again at each delimiter; past the limit, parsing stops.
    for (int i = 0; i < 17 && !parser.failure(); ++i)
        EXPECT_TRUE(parser.append(megabyte).empty());
    ASSERT_TRUE(parser.failure());
    EXPECT_TRUE(parser.lacksDelimiter());
    EXPECT_TRUE(parser.append("--b\r\nContent-Length: 1\r\n\r\nz").empty());

    MultipartParser oversized("b");
    oversized.append("--b\r\nX: y\r\n\r\n");
    for (int i = 0; i < 20 && !oversized.failure(); ++i)
        oversized.append(megabyte);
    EXPECT_FALSE(oversized.lacksDelimiter()) << "a part too large is another fault";
}
