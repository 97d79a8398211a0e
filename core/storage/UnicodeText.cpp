/*
 * Trims, lower-cases, checks and orders UTF-8 text. The first three decode the text into scalars
 * that remember their byte offset and length, so results can be cut or copied from the original
 * bytes. Ordering repairs both strings instead, splits them into digit and non-digit runs and
 * compares them pair by pair, leaving the non-digit text to GLib's case folding and collation.
 */
#include "storage/UnicodeText.h"

#include "text/Ascii.h"
#include "text/Text.h"

#include <glib.h>

#include <memory>
#include <vector>

namespace velmora::text {

namespace {

// Lies above U+10FFFF, so no decoded character can equal it and it falls outside the ranges tested
// in this file. Malformed bytes are thus neither trimmed nor taken for control characters.
constexpr char32_t invalid = 0xFFFFFFFF;

struct Scalar {
    char32_t value; // `invalid` for a byte sequence that is not UTF-8
    std::size_t start;
    std::size_t length;
};

std::vector<Scalar> decode(std::string_view s) {
    std::vector<Scalar> out;
    for (std::size_t i = 0; i < s.size();) {
        const UTF8Scalar scalar = decodeUTF8(s, i);
        out.push_back({scalar.valid ? scalar.value : invalid, i, scalar.length});
        // The length is at least 1 even for a malformed sequence, so the loop always moves on.
        i += scalar.length;
    }
    return out;
}

void appendUTF8(std::string& out, char32_t c) {
    // g_unichar_to_utf8 needs room for six bytes and writes no terminating NUL, hence the append
    // by count.
    char buffer[6];
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
    out.append(buffer, static_cast<std::size_t>(n));
}

bool isSpaceSeparator(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isSpaceOrTab(char32_t c) {
    return c == '\t' || isSpaceSeparator(c);
}

bool isWhitespaceOrNewline(char32_t c) {
    return isSpaceSeparator(c) || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Drops whole characters from both ends, then cuts the original bytes, so whatever lies between
// stays untouched. With blanks dropped, " a b " keeps scalars 1 to 3, that is bytes 1 up to 4, or
// "a b".
template <typename Predicate> std::string trim(std::string_view text, Predicate drop) {
    auto scalars = decode(text);
    std::size_t first = 0, last = scalars.size();
    while (first < last && drop(scalars[first].value))
        ++first;
    while (last > first && drop(scalars[last - 1].value))
        --last;
    if (first == last)
        return {};
    std::size_t begin = scalars[first].start;
    std::size_t end = scalars[last - 1].start + scalars[last - 1].length;
    return std::string(text.substr(begin, end - begin));
}

struct GFreeDeleter {
    void operator()(char* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

// GLib expects valid UTF-8 here, which compareNatural ensures by repairing both names first. The
// copies provide the terminating NUL that a string_view lacks.
int compareText(std::string_view a, std::string_view b) {
    GString foldedA(g_utf8_casefold(std::string(a).c_str(), -1));
    GString foldedB(g_utf8_casefold(std::string(b).c_str(), -1));
    int result = g_utf8_collate(foldedA.get(), foldedB.get());
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

// Compares by value without converting, so runs of any length cannot overflow: after the leading
// zeros are gone, the longer run is larger, and equal lengths compare as text. "007" against "12"
// gives -1. One digit is always kept, so "000" equals "0".
int compareDigits(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view d) {
        while (d.size() > 1 && d.front() == '0')
            d.remove_prefix(1);
        return d;
    };
    a = strip(a);
    b = strip(b);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    int result = a.compare(b);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

// Splits into alternating runs of ASCII digits and of everything else.
std::vector<std::string_view> chunks(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        bool digits = ascii::isDigit(s[i]);
        std::size_t j = i;
        while (j < s.size() && ascii::isDigit(s[j]) == digits)
            ++j;
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

std::string trimSpaces(std::string_view text) {
    return trim(text, isSpaceOrTab);
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trim(text, isWhitespaceOrNewline);
}

std::string lowercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const auto& s : decode(text)) {
        if (s.value == invalid) {
            // Malformed bytes are copied as they came, so the result is valid UTF-8 only if the
            // input was.
            out.append(text.substr(s.start, s.length));
        } else if (s.value < 0x80) {
            out.push_back(ascii::toLower(static_cast<char>(s.value)));
        } else if (s.value == 0x130) {
            // The one unconditional lower-case mapping to two characters: dotted capital I.
            out.append("i\xCC\x87");
        } else {
            appendUTF8(out, g_unichar_tolower(static_cast<gunichar>(s.value)));
        }
    }
    return out;
}

bool containsControlCharacter(std::string_view text) {
    for (const auto& s : decode(text)) {
        if (s.value < 0x20 || s.value == 0x7F || (s.value >= 0x80 && s.value <= 0x9F))
            return true;
    }
    return false;
}

// "img2" comes before "img10": the "img" runs tie, then 2 is less than 10. A digit run facing a
// text run is collated as text, and if all shared runs tie, the name with fewer runs comes first.
// Zero does not mean identical, as "a01" and "A1" also tie.
int compareNatural(std::string_view a, std::string_view b) {
    std::string validA = replacingInvalidUTF8(a), validB = replacingInvalidUTF8(b);
    auto left = chunks(validA), right = chunks(validB);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        bool digitsLeft = ascii::isDigit(left[i].front()), digitsRight = ascii::isDigit(right[i].front());
        int result =
            digitsLeft && digitsRight ? compareDigits(left[i], right[i]) : compareText(left[i], right[i]);
        if (result != 0)
            return result;
    }
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    return 0;
}

} // namespace velmora::text
