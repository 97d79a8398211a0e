#pragma once

// Text rules of the stored settings: trimming, lower-casing and name ordering that behave the same
// whatever the process locale says, except the ordering, which follows the user's collation. UTF-8
// decoding and repair come from the text kit (text/Text.h).

#include <string>
#include <string_view>

namespace velmora::text {

// Removes leading and trailing tabs and Unicode space separators (line breaks are kept).
std::string trimSpaces(std::string_view text);

// Removes leading and trailing white space of every kind, line breaks included.
std::string trimWhitespaceAndNewlines(std::string_view text);

// The locale-independent Unicode lower-case mapping, applied to each character.
std::string lowercased(std::string_view text);

// True when the text holds a C0 or C1 control character or DEL (NUL included).
bool containsControlCharacter(std::string_view text);

// The order a file browser shows names in: case ignored, runs of digits compared by value, the
// rest by the current locale's collation. Negative, zero or positive like strcmp.
int compareNatural(std::string_view a, std::string_view b);

} // namespace velmora::text
