#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers shared by the camera's HTTP readers. Every reader of outside input goes through
// these, so they never depend on the process locale and never read past their input.
namespace velmora::http {

// Bounds on what the network may make us hold. A camera's pictures are well below the part size;
// lines and header blocks are a few dozen bytes in practice.
inline constexpr std::size_t kMaxPartBytes = 16u << 20;       // one multipart part or one chunk
inline constexpr std::size_t kMaxLineBytes = 8u << 10;        // a chunk-size or delimiter line
inline constexpr std::size_t kMaxHeaderBlockBytes = 8u << 10; // the header block of one part
inline constexpr std::size_t kMaxResponseHeadBytes = 65536;   // the response head of a request
inline constexpr std::size_t kMaxBodyBytes = 16u << 20;       // the body of a one-shot request

// Splits at every line break (LF, CR, CR LF as one, VT, FF, NEL, U+2028, U+2029); empty lines
// are dropped. The text must be valid UTF-8.
std::vector<std::string_view> splitLines(std::string_view text);

// Removes horizontal white space (space, tab and the Unicode space separators) from both ends.
std::string_view trimBlanks(std::string_view text);

// ASCII case ignored. UTF-8 repair, integer reading and lower-casing come from the text kit
// (text/Text.h).
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

// A whole text read as a floating-point number (an optional "+", decimal or exponent notation,
// "inf", "nan"); no blanks allowed around it.
std::optional<double> parseDouble(std::string_view text);

} // namespace velmora::http
