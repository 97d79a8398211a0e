#pragma once

// Readers of the texts a remote caller sends. Numbers are read in the C form whatever the
// process locale is, and every text handed on is valid UTF-8 so that it can be echoed in an answer.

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

// Percent-decodes every "%XX" escape. Nothing when an escape is malformed or the result is not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// Decodes the well-formed escapes, keeps malformed ones as they stand and replaces invalid UTF-8.
std::string percentDecodeLossy(std::string_view text);

bool isValidUTF8(std::string_view text);
// Each invalid sequence becomes U+FFFD.
std::string replacingInvalidUTF8(std::string_view text);

std::string asciiLowercased(std::string_view text);
std::string asciiUppercased(std::string_view text);

// Equality that ignores letter case in the Latin, Greek and Cyrillic alphabets.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace velmora::text
