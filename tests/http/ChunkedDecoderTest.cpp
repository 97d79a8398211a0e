/*
 * Feeds literal HTTP chunked streams to a decoder and compares the payload that each call returns.
 * Input left unfinished by one call is completed by the next, so every stream gets a decoder of
 * its own. The end is reported in two ways: finished() for a stream that is over, and failure(),
 * which holds a message when a size was refused. In both cases later input yields an empty string.
 */
#include "http/ChunkedDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;

namespace {

// Feeds the pieces in turn and collects what each call returned.
std::vector<std::string> feed(ChunkedDecoder& decoder, const std::vector<std::string>& pieces) {
    std::vector<std::string> out;
    for (const auto& piece : pieces)
        out.push_back(decoder.decode(piece));
    return out;
}

} // namespace

TEST(ChunkedDecoderTest, DecodesChunksAcrossAnySplit) {
    struct Case {
        std::vector<std::string> input;
        std::vector<std::string> output;
    };
    const std::string z26(26, 'z');
    // An empty output string means that the call completed no chunk. Data is released only when
    // the two bytes after it are in: "5\r\nhello\r" returns nothing, then "\n" returns "hello".
    // Those two bytes are skipped whatever they are, as the XY row shows.
    const Case cases[] = {
        {{"5\r\nhello\r\n"}, {"hello"}},
        {{"5\r\nhel", "lo\r\n"}, {"", "hello"}},
        {{"5\r\nhello\r", "\n"}, {"", "hello"}},
        {{"5", "\r\nhello\r\n"}, {"", "hello"}},
        {{"1A;name=value\r\n" + z26 + "\r\n"}, {z26}},
        {{"1a\r\n" + z26 + "\r\n"}, {z26}},
        {{" \t1a \r\n" + z26 + "\r\n"}, {z26}},
        {{";;1a;x\r\n" + z26 + "\r\n"}, {z26}},
        {{"+5\r\nhello\r\n"}, {"hello"}},
        {{"3\r\nabc\r\n2\r\nde\r\n"}, {"abcde"}},
        {{"5\r\nhelloXY3\r\nabc\r\n"}, {"helloabc"}},
        {{""}, {""}},
    };
    for (const auto& c : cases) {
        ChunkedDecoder decoder;
        EXPECT_EQ(feed(decoder, c.input), c.output) << c.input[0];
        EXPECT_FALSE(decoder.finished());
        EXPECT_FALSE(decoder.failure());
    }
    // The same stream fed one byte at a time gives the same payload.
    const std::string stream = "3\r\nabc\r\n1A;x=y\r\n" + z26 + "\r\n0\r\n\r\n";
    ChunkedDecoder decoder;
    std::string out;
    for (char c : stream)
        out += decoder.decode(std::string(1, c));
    EXPECT_EQ(out, "abc" + z26);
    EXPECT_TRUE(decoder.finished());
}

TEST(ChunkedDecoderTest, LastChunkOrUnreadableSizeEndsDecoding) {
    // The call that meets the end must still return the "ok" decoded before it. The prefix in
    // "0x5" is not taken as hexadecimal notation, so no five-byte chunk is awaited.
    for (const char* end : {"0\r\n", "zz\r\n", "\r\n", ";ext\r\n", "0x5\r\n", "-0\r\n"}) {
        ChunkedDecoder decoder;
        EXPECT_EQ(decoder.decode(std::string("2\r\nok\r\n") + end), "ok") << end;
        EXPECT_TRUE(decoder.finished()) << end;
        EXPECT_FALSE(decoder.failure()) << end;
        EXPECT_EQ(decoder.decode("5\r\nhello\r\n"), "") << end;
    }
}

// Sizes that cannot be honoured end decoding with a failure instead of cutting the buffer wrongly or
// waiting for gigabytes.
TEST(ChunkedDecoderTest, RefusesNegativeHugeAndEndlessSizes) {
    struct Case {
        std::string input;
        const char* failure;
    };
    // Adding the two bytes of the line end to FFFFFFFFFFFFFFFE would wrap a 64-bit size to 0, and
    // 10000000000000000 is one more than 64 bits hold. The row of 9000 ones has no line end, so
    // the limit must apply while the size line is still incomplete.
    const Case cases[] = {
        {"-5\r\nhello\r\n", "invalid chunk size"},
        {"FFFFFFFFFFFFFFFF\r\n", "oversized chunk"},
        {"FFFFFFFFFFFFFFFE\r\nab", "oversized chunk"},
        {"10000000000000000\r\n", "oversized chunk"},
        {"40000000\r\n", "oversized chunk"},
        {std::string(9000, '1'), "oversized chunk size line"},
        {std::string(9000, ' ').append("5\r\n"), "oversized chunk size line"},
    };
    for (const auto& c : cases) {
        ChunkedDecoder decoder;
        EXPECT_EQ(decoder.decode(c.input), "");
        ASSERT_TRUE(decoder.failure()) << c.input.substr(0, 20);
        EXPECT_EQ(*decoder.failure(), c.failure);
        EXPECT_EQ(decoder.decode("5\r\nhello\r\n"), "");
    }
    // A large chunk within the bound is still delivered.
    ChunkedDecoder decoder;
    // 4 << 20 is 4194304 bytes, which is 400000 in hexadecimal.
    const std::string big(4 << 20, 'j');
    EXPECT_EQ(decoder.decode("400000\r\n" + big + "\r\n"), big);
}
