#pragma once

// The one text kit of the core: UTF-8 checking and repair, reading of numbers, ASCII case. Every
// reader of outside input (camera answers, remote requests, stored files) goes through it, so no
// result depends on the process locale and nothing reads past its input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::text {

// A decimal real number: optional sign, digits with an optional point and fraction (at least one
// digit), optional exponent; the whole text, no spaces. Infinite or NaN results and spellings such
// as "inf", "nan" or hexadecimal are refused; a number too large for a double is refused too.
std::optional<double> readDecimal(std::string_view text);

// A whole decimal integer: optional sign and digits only. Refused when it does not fit.
std::optional<std::int64_t> readInteger(std::string_view text);

// A whole number in decimal digits, with a minus sign when negative; the process locale plays no part.
std::string decimal(std::int64_t value);

// Percent-decodes every "%XX" escape. Nothing when an escape is malformed or the result is not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// Decodes the well-formed escapes, keeps malformed ones as they stand and replaces invalid UTF-8.
std::string percentDecodeLossy(std::string_view text);

// One character of UTF-8 text at a byte offset: a well-formed sequence, or else the longest start
// of one that breaks off (at least one byte), which counts as one invalid character, as the
// Unicode standard recommends for counting replacement characters.
struct UTF8Scalar {
    char32_t value = 0; // the code point; 0 when not valid
    std::size_t length = 0;
    bool valid = false;
};
UTF8Scalar decodeUTF8(std::string_view text, std::size_t offset);

bool isValidUTF8(std::string_view text);
// Each invalid character (see UTF8Scalar) becomes U+FFFD.
std::string replacingInvalidUTF8(std::string_view text);

std::string asciiLowercased(std::string_view text);
std::string asciiUppercased(std::string_view text);

// Equality that ignores letter case in the Latin, Greek and Cyrillic alphabets.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace velmora::text
