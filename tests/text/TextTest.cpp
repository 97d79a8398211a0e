/*
 * Pins down the text helpers with tables of inputs and exact results: number reading and writing,
 * UTF-8 decoding and repair, percent decoding and caseless comparison. The readers return an empty
 * optional for text they refuse, so a refusal cannot be mistaken for zero. The repair and decoding
 * tables share several broken sequences, and the lengths in the one explain the number of
 * replacement marks in the other.
 */
#include "text/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

// The whole text must be a number: spaces, separators, a second sign or an exponent without digits
// refuse it. Values too small for a double become zero, while values too large are refused. A zero
// mantissa stays zero whatever its exponent, as in 0.000e999.
TEST(TextTest, ReadsDecimalNumbersInTheCFormOnly) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"5", 5.0},
        {"+5", 5.0},
        {"-3", -3.0},
        {"2.5", 2.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"-0", -0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0.000e999", 0.0},
        {"", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"e3", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"infinity", std::nullopt},
        {"0x10", std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,5", std::nullopt},
        {"1_000", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {"fast", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // Adds the input to the message of a failing check, since the check itself shows only the
        // results.
        SCOPED_TRACE(text);
        EXPECT_EQ(text::readDecimal(text), expected);
    }
}

// Both ends of the 64-bit range are read, and one past the top is refused rather than wrapped or
// cut to the maximum. 1.0 and 1e2 are refused although their values are whole: the form counts.
TEST(TextTest, ReadsWholeIntegers) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"7", 7},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1.0", std::nullopt},
        {"1e2", std::nullopt},
        {" 1", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(text::readInteger(text), expected);
    }
}

// INT64_MIN is the hard case: its magnitude, 9223372036854775808, does not fit in the type, so a
// writer cannot simply negate it.
TEST(TextTest, WritesWholeNumbersThatReadBack) {
    // The extremes have the most digits.
    for (std::int64_t value :
         {std::int64_t{0}, std::int64_t{-7}, std::int64_t{1234567}, INT64_MAX, INT64_MIN}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(text::readInteger(text::decimal(value)), value);
    }
    // A round trip alone would also pass if writer and reader shared the same mistake; the fixed
    // texts settle the form, without digit grouping.
    EXPECT_EQ(text::decimal(1234567), "1234567");
    EXPECT_EQ(text::decimal(INT64_MIN), "-9223372036854775808");
}

TEST(TextTest, ReplacesInvalidUTF8AndComparesIgnoringCase) {
    EXPECT_EQ(text::replacingInvalidUTF8("ok \xC3\xA9"), "ok \xC3\xA9");
    // The literal is split because a hex escape takes every hex digit that follows, so an
    // adjoining b would become part of it. EF BF BD is U+FFFD, the replacement character.
    EXPECT_EQ(text::replacingInvalidUTF8("a\xFF"
                                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(text::replacingInvalidUTF8("\xE2\x80"), "\xEF\xBF\xBD");             // cut short: one mark
    // C0 can never begin a valid sequence, so it is replaced alone, and AF is then a stray
    // continuation byte with a mark of its own.
    EXPECT_EQ(text::replacingInvalidUTF8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // overlong
    // ED may only be followed by 80 to 9F. A0 breaks the sequence at once, which leaves three bad
    // bytes and three marks.
    EXPECT_EQ(text::replacingInvalidUTF8("\xED\xA0\x80"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    EXPECT_EQ(text::percentDecode("a%20b"), "a b");
    // The escape is well formed, but the decoded byte is not valid UTF-8, so the whole text is
    // refused. In the next check the escape lacks its second digit.
    EXPECT_EQ(text::percentDecode("%FF"), std::nullopt);
    EXPECT_EQ(text::percentDecode("%2"), std::nullopt);
    EXPECT_TRUE(text::equalsIgnoringCase("Stage LEFT", "stage left"));
    // These pairs differ in non-ASCII letters, so folding A to Z alone would fail.
    EXPECT_TRUE(text::equalsIgnoringCase("BÜHNE", "bühne"));
    EXPECT_TRUE(text::equalsIgnoringCase("СЦЕНА", "сцена"));
    EXPECT_FALSE(text::equalsIgnoringCase("stage", "stage "));
}

TEST(TextTest, RepairReplacesEachBadSequence) {
    // The last case gives its length explicitly, because a string built from the bare literal
    // would end at the NUL; a NUL is valid UTF-8 and stays.
    const std::pair<std::string, std::string> cases[] = {
        {"ab\xFF"
         "cd",
         "ab\xEF\xBF\xBD"
         "cd"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                             // truncated: one sequence
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // encoded surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong slash
        {"x\xF0\x9F\x98", "x\xEF\xBF\xBD"},                       // cut emoji
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}, // valid stays
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(text::replacingInvalidUTF8(in), out);
}

// For broken input the length covers the bytes that could still have begun a character. Stepping
// on by it and writing one mark each time gives the repair results above: E2 82 has length 2 and
// one mark, C0 AF takes two steps and two marks.
TEST(TextTest, DecodesOneCharacterOrTheBrokenStartOfOne) {
    struct Case {
        std::string text;
        std::size_t offset;
        text::UTF8Scalar expected;
    };
    // E2 82 AC joins the payload bits 2, 02 and 2C into 20AC. F4 8F BF BF is the highest code
    // point, and F4 90 would already be 110000, so F4 fails alone. In the case ending in x, the
    // letter is not counted and remains to be read next.
    const Case cases[] = {
        {"a", 0, {U'a', 1, true}},
        {"x\xC3\xA9", 1, {U'\u00E9', 2, true}},
        {"\xE2\x82\xAC", 0, {U'\u20AC', 3, true}},
        {"\xF0\x9F\x98\x80", 0, {U'\U0001F600', 4, true}},
        {"\xF4\x8F\xBF\xBF", 0, {U'\U0010FFFF', 4, true}},
        {"\xF4\x90\x80\x80", 0, {0, 1, false}}, // above U+10FFFF
        {"\xE2\x82", 0, {0, 2, false}},         // cut short: the start counts as one
        {"\xF0\x9F\x98x", 0, {0, 3, false}},
        {"\xC0\xAF", 0, {0, 1, false}},     // overlong
        {"\xED\xA0\x80", 0, {0, 1, false}}, // surrogate
        {"\x80", 0, {0, 1, false}},         // lone continuation byte
    };
    for (const auto& c : cases) {
        const text::UTF8Scalar scalar = text::decodeUTF8(c.text, c.offset);
        EXPECT_EQ(scalar.valid, c.expected.valid) << c.text;
        EXPECT_EQ(scalar.value, c.expected.value) << c.text;
        EXPECT_EQ(scalar.length, c.expected.length) << c.text;
    }
}

} // namespace
} // namespace velmora
