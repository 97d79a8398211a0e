#include "text/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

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
        SCOPED_TRACE(text);
        EXPECT_EQ(text::readDecimal(text), expected);
    }
}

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

TEST(TextTest, ReplacesInvalidUTF8AndComparesIgnoringCase) {
    EXPECT_EQ(text::replacingInvalidUTF8("ok \xC3\xA9"), "ok \xC3\xA9");
    EXPECT_EQ(text::replacingInvalidUTF8("a\xFF"
                                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(text::replacingInvalidUTF8("\xE2\x80"), "\xEF\xBF\xBD");             // cut short: one mark
    EXPECT_EQ(text::replacingInvalidUTF8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // overlong
    EXPECT_EQ(text::replacingInvalidUTF8("\xED\xA0\x80"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    EXPECT_EQ(text::percentDecode("a%20b"), "a b");
    EXPECT_EQ(text::percentDecode("%FF"), std::nullopt);
    EXPECT_EQ(text::percentDecode("%2"), std::nullopt);
    EXPECT_TRUE(text::equalsIgnoringCase("Stage LEFT", "stage left"));
    EXPECT_TRUE(text::equalsIgnoringCase("BÜHNE", "bühne"));
    EXPECT_TRUE(text::equalsIgnoringCase("СЦЕНА", "сцена"));
    EXPECT_FALSE(text::equalsIgnoringCase("stage", "stage "));
}

} // namespace
} // namespace velmora
