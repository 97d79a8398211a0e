/*
 * Text helpers for HTTP: splitting into lines, trimming blanks, comparing a prefix without regard
 * to case, and reading a number strictly. They work on UTF-8 bytes and recognise Unicode line
 * breaks and blanks by their encoded sequences. The views returned point into the caller's text
 * and must not outlive it.
 */
#include "http/HTTPText.h"

#include "text/Text.h"

#include <charconv>

namespace velmora::http {

// Empty lines are dropped: "a\r\n\r\nb" gives "a" and "b". A last line needs no line break.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0, i = 0;
    auto push = [&](std::size_t end) {
        if (end > start)
            lines.push_back(text.substr(start, end - start));
    };
    while (i < text.size()) {
        // Where plain char is signed, a byte such as 0xC2 would be negative and never equal the
        // constants below.
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t breakLen = 0;
        if (c == '\n' || c == '\v' || c == '\f') {
            breakLen = 1;
        } else if (c == '\r') {
            // CR LF is taken as one break; a lone CR, also at the very end, counts as well.
            breakLen = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            // U+0085, the next-line character, in UTF-8.
            breakLen = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029, the line and paragraph separators.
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
    // The Unicode space separators other than the plain space, in UTF-8. Matching whole sequences
    // keeps trimming from cutting a character in half.
    static constexpr std::string_view kBlanks[] = {
        "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto blank : kBlanks) {
        if (fromEnd ? s.ends_with(blank) : s.starts_with(blank))
            return blank.size();
    }
    return 0;
}

} // namespace

// Each step removes one whole blank of one to three bytes. Text made only of blanks is used up by
// the first loop and comes back empty.
std::string_view trimBlanks(std::string_view text) {
    while (std::size_t n = blankAt(text, false))
        text.remove_prefix(n);
    while (std::size_t n = blankAt(text, true))
        text.remove_suffix(n);
    return text;
}

// The length test comes first, so a text shorter than the prefix is simply no match. Only ASCII
// letters are folded.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           text::asciiLowercased(text.substr(0, prefix.size())) == text::asciiLowercased(prefix);
}

std::optional<double> parseDouble(std::string_view text) {
    // from_chars does not accept a leading plus, so it is removed here. A second sign is refused,
    // or "+-5" would be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "1.5x" and "1.5 " are refused, as is text that holds no
    // number.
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

} // namespace velmora::http
