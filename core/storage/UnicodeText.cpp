#include "storage/UnicodeText.h"

#include <glib.h>

#include <memory>
#include <vector>

namespace velmora::text {

namespace {

constexpr char32_t invalid = 0xFFFFFFFF;

struct Scalar {
    char32_t value; // `invalid` for a byte sequence that is not UTF-8
    std::size_t start;
    std::size_t length;
};

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Reads one character at `i`. An invalid sequence is its maximal well-formed prefix (at least one
// byte), the way the Unicode standard recommends counting replacement characters.
Scalar decodeAt(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return {b0, i, 1};
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF;
    char32_t value;
    if (inRange(b0, 0xC2, 0xDF)) {
        need = 1;
        value = b0 & 0x1F;
    } else if (inRange(b0, 0xE0, 0xEF)) {
        need = 2;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (inRange(b0, 0xF0, 0xF4)) {
        need = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return {invalid, i, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size() || !inRange(byte(i + k), low, high))
            return {invalid, i, k};
        value = (value << 6) | (byte(i + k) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {value, i, need + 1};
}

std::vector<Scalar> decode(std::string_view s) {
    std::vector<Scalar> out;
    for (std::size_t i = 0; i < s.size();) {
        out.push_back(decodeAt(s, i));
        i += out.back().length;
    }
    return out;
}

void appendUTF8(std::string& out, char32_t c) {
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

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct GFreeDeleter {
    void operator()(char* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

int compareText(std::string_view a, std::string_view b) {
    GString foldedA(g_utf8_casefold(std::string(a).c_str(), -1));
    GString foldedB(g_utf8_casefold(std::string(b).c_str(), -1));
    int result = g_utf8_collate(foldedA.get(), foldedB.get());
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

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
        bool digits = isDigit(s[i]);
        std::size_t j = i;
        while (j < s.size() && isDigit(s[j]) == digits)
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
            out.append(text.substr(s.start, s.length));
        } else if (s.value < 0x80) {
            char c = static_cast<char>(s.value);
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        } else if (s.value == 0x130) {
            // The one unconditional lower-case mapping to two characters: dotted capital I.
            out.append("i\xCC\x87");
        } else {
            appendUTF8(out, g_unichar_tolower(static_cast<gunichar>(s.value)));
        }
    }
    return out;
}

std::string decodeUTF8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const auto& s : decode(bytes)) {
        if (s.value == invalid)
            out.append("\xEF\xBF\xBD");
        else
            out.append(bytes.substr(s.start, s.length));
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

int compareNatural(std::string_view a, std::string_view b) {
    std::string validA = decodeUTF8Lossy(a), validB = decodeUTF8Lossy(b);
    auto left = chunks(validA), right = chunks(validB);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        bool digitsLeft = isDigit(left[i].front()), digitsRight = isDigit(right[i].front());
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
