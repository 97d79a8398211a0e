/*
 * Repairs, splits, trims, compares and converts text held as bytes, without consulting a locale.
 * Repair walks the input once, asking a sequence checker at each non-ASCII byte how much to copy
 * or replace. Splitting and trimming recognise multi-byte UTF-8 breaks and blanks by their bytes
 * and return views into the caller's text, which must outlive them. The number parsers accept a
 * text only as a whole and answer nullopt otherwise. Nothing here keeps state between calls.
 */
#include "camera/HTTPText.h"

#include <charconv>

namespace velmora::http {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the front of `s`, or of its maximal invalid subpart
// (negated) when it is not valid.
int sequenceLength(std::string_view s) {
    // Reads the first byte unchecked, so `s` must not be empty.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80)
        return 1;
    int need;
    // Bounds for the second byte only; later bytes may span 0x80 to 0xBF. The narrower bounds
    // below reject overlong forms (after E0 and F0), surrogates (after ED) and code points above
    // U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        // A stray continuation byte, or a lead byte that no valid sequence starts with, is invalid
        // by itself.
        return -1;
    }
    int i = 1;
    // On failure `i` counts the bytes that were still acceptable, and the offending byte is left
    // for the next call: E2 82 41 gives -2, so the 41 survives as "A". Since `i` starts at 1, the
    // result is never 0 and the caller's loop always advances.
    for (; i <= need; ++i) {
        if (static_cast<std::size_t>(i) >= s.size())
            return -i;
        const auto c = static_cast<unsigned char>(s[i]);
        const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (c < l || c > h)
            return -i;
    }
    return need + 1;
}

} // namespace

std::string utf8Repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII are the common case: copy them in one go.
        std::size_t j = i;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80)
            ++j;
        out.append(bytes.substr(i, j - i));
        i = j;
        if (i >= bytes.size())
            break;
        int n = sequenceLength(bytes.substr(i));
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // One replacement stands for the whole invalid subpart, not for each of its bytes. It
            // can be longer than what it replaces, so `out` may outgrow the reserved size.
            out.append(kReplacement);
            i += -n;
        }
    }
    return out;
}

// Empty lines are dropped: "a\r\n\r\nb" gives "a" and "b", and a text of breaks alone gives an
// empty vector.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0, i = 0;
    auto push = [&](std::size_t end) {
        if (end > start)
            lines.push_back(text.substr(start, end - start));
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t breakLen = 0;
        if (c == '\n' || c == '\v' || c == '\f') {
            breakLen = 1;
        } else if (c == '\r') {
            breakLen = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            breakLen = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLen = 3;
        }
        if (breakLen) {
            push(i);
            i += breakLen;
            start = i;
        } else {
            ++i;
        }
    }
    // The last line needs no break after it.
    push(text.size());
    return lines;
}

namespace {

// Length of a horizontal blank at the front (`fromEnd` false) or at the back of `s`, 0 if none.
std::size_t blankAt(std::string_view s, bool fromEnd) {
    if (s.empty())
        return 0;
    auto ascii = static_cast<unsigned char>(fromEnd ? s.back() : s.front());
    if (ascii == ' ' || ascii == '\t')
        return 1;
    static constexpr std::string_view kBlanks[] = {
        "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    // Blanks are matched as whole sequences, so trimming valid UTF-8 never cuts a character in
    // two.
    for (auto blank : kBlanks) {
        if (fromEnd ? s.ends_with(blank) : s.starts_with(blank))
            return blank.size();
    }
    return 0;
}

} // namespace

// Line breaks are not blanks here and stop the trimming. A text of blanks alone shrinks to an
// empty view, for which blankAt() returns 0 and ends the loops.
std::string_view trimBlanks(std::string_view text) {
    while (std::size_t n = blankAt(text, false))
        text.remove_prefix(n);
    while (std::size_t n = blankAt(text, true))
        text.remove_suffix(n);
    return text;
}

// Bytes outside A to Z pass unchanged, so the length stays the same and multi-byte characters stay
// intact.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiLower(text.substr(0, prefix.size())) == asciiLower(prefix);
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Checking for digits first also refuses a second sign, as in "+-5", and surrounding blanks.
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Read the magnitude as unsigned so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > kMax + 1)
            return std::nullopt;
        // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be cast and then
        // negated like the others: "-9223372036854775808" takes this branch, while the same digits
        // without the minus are refused below.
        return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parseDouble(std::string_view text) {
    // from_chars() takes a minus but no plus, so the plus is removed here. The sign check after it
    // keeps "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters refuse the whole text: "1.5x" stops at the "x" and gives nullopt.
    if (end != text.data() + text.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: the platform reads this as infinity or zero.
        return std::nullopt;
    }
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

std::string formatInt(std::int64_t value) {
    // The longest value, INT64_MIN, takes 20 characters, so to_chars() cannot run out of room. It
    // writes no terminator, hence the string is built from the range up to `end`.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

} // namespace velmora::http
