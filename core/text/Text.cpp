/*
 * Reads and prints numbers, resolves percent escapes, checks and repairs UTF-8 and compares text
 * without regard to case, independently of the process locale. decodeUTF8 is the common base:
 * validation, repair and case folding all advance by the length it reports, also past malformed
 * bytes. The readers and percentDecode return an empty optional unless the whole input fits,
 * whereas percentDecodeLossy and replacingInvalidUTF8 always produce text.
 */
#include "text/Text.h"
#include "text/Ascii.h"

#include <charconv>
#include <cmath>

namespace velmora::text {

namespace {

using ascii::hexValue;
using ascii::isDigit;

// Maps one character to one character for Latin, Greek and Cyrillic capitals; anything else is
// returned unchanged and so matches only itself. The order of the tests matters, as some ranges
// rely on lower values having returned already.
char32_t foldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c < 0xC0)
        return c;
    // U+00D7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (c <= 0xDE)
        return c == 0xD7 ? c : c + 0x20;
    // Capitals are even here and their small letters follow directly, as U+0100 and U+0101. The
    // gaps leave out characters that break this pattern, such as U+0130 and U+0131.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c % 2 == 0) ? c + 1 : c;
    // In these stretches the capitals are the odd ones: U+0139 becomes U+013A.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 0x20;
    if (c == 0x3C2) // final sigma
        return 0x3C3;
    if (c == 0x386)
        return 0x3AC;
    // Accented Greek capitals do not share the offset of the plain ones: U+0388 plus 0x25 is
    // U+03AD.
    if (c >= 0x388 && c <= 0x38A)
        return c + 0x25;
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return c + 0x3F;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c;
}

// Each malformed sequence becomes one U+FFFD, so texts that differ only in which bytes are
// malformed can compare equal.
std::u32string foldedCodePoints(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const UTF8Scalar scalar = decodeUTF8(s, i);
        out.push_back(scalar.valid ? foldCase(scalar.value) : U'\uFFFD');
        i += scalar.length;
    }
    return out;
}

} // namespace

std::optional<double> readDecimal(std::string_view t) {
    std::string_view body = t;
    bool negative = false;
    // from_chars accepts no leading plus, so the sign is taken off here and applied to the result
    // at the end.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // Check the grammar first: from_chars alone would also take "inf", "nan" and stop early.
    std::size_t i = 0, intDigits = 0, fracDigits = 0, leadingZeros = 0, fracZeros = 0;
    bool seenNonZero = false;
    for (; i < body.size() && isDigit(body[i]); ++i, ++intDigits) {
        if (body[i] != '0')
            seenNonZero = true;
        else if (!seenNonZero)
            ++leadingZeros;
    }
    if (i < body.size() && body[i] == '.') {
        for (++i; i < body.size() && isDigit(body[i]); ++i, ++fracDigits) {
            if (body[i] != '0')
                seenNonZero = true;
            else if (!seenNonZero)
                ++fracZeros;
        }
    }
    // "5." and ".5" pass, while a lone point or an empty text does not.
    if (intDigits + fracDigits == 0)
        return std::nullopt;
    long long exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            negativeExponent = body[i++] == '-';
        std::size_t start = i;
        // The exponent stops growing once it reaches a million, so it stays below ten million and
        // cannot overflow, yet the remaining digits are still consumed for the final length check.
        for (; i < body.size() && isDigit(body[i]); ++i)
            if (exponent < 1'000'000)
                exponent = exponent * 10 + (body[i] - '0');
        // Rejects "1e" and "1e+", where from_chars would stop after the 1 and report success.
        if (i == start)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != body.size())
        return std::nullopt;

    double value = 0;
    auto [end, ec] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Decimal magnitude of the first significant digit decides between a number too small,
        // which is zero, and one too large, which is no finite number.
        long long magnitude = intDigits > leadingZeros ? static_cast<long long>(intDigits - leadingZeros) - 1
                                                       : -static_cast<long long>(fracZeros) - 1;
        // "0.004e-400" has magnitude -3, which with the exponent makes -403, so it reads as zero.
        // "12e400" has magnitude 1, which makes 401, and is refused.
        if (magnitude + exponent >= 0)
            return std::nullopt;
        value = 0;
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::string decimal(std::int64_t value) {
    // The longest value, INT64_MIN, takes 20 characters, so the conversion cannot fail.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

std::optional<std::int64_t> readInteger(std::string_view t) {
    std::string_view body = t;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty())
        return std::nullopt;
    for (char c : body)
        if (!isDigit(c))
            return std::nullopt;
    // Read as unsigned, because the magnitude of INT64_MIN is one more than INT64_MAX can hold.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    if (ec != std::errc() || end != body.data() + body.size())
        return std::nullopt;
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > maxPositive + 1)
            return std::nullopt;
        // 9223372036854775808 cannot be negated as a signed number, so that one case is returned
        // by name; a magnitude one higher has been refused above.
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits have to be there: "%4" is refused, while "%41" gives 4 * 16 + 1, the letter
        // A. A plus sign stays a plus sign.
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Checked only once all escapes are resolved, since one character may span several of them, as
    // "%C3%A9" does.
    if (!isValidUTF8(out))
        return std::nullopt;
    return out;
}

// An incomplete or malformed escape is kept as it stands, so "50%" and "%zz" come through
// unchanged.
std::string percentDecodeLossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return replacingInvalidUTF8(out);
}

// The index must lie inside the text. The length returned is at least 1 and tells how far to
// advance, whether or not the sequence is valid.
UTF8Scalar decodeUTF8(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return {b0, 1, true};
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    char32_t value;
    // C0 and C1 could only begin overlong forms, so they end in the last branch along with stray
    // continuation bytes and F5 upwards.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0; // no overlong forms
        else if (b0 == 0xED)
            high = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return {0, 1, false};
    }
    // Only the second byte has a narrowed range; later ones take 80 to BF. On failure k counts the
    // bytes accepted so far and leaves out the offending one, so E2 82 41 gives a malformed pair
    // and then the letter A. E2 82 AC gives U+20AC.
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size() || byte(i + k) < low || byte(i + k) > high)
            return {0, k, false};
        value = (value << 6) | (byte(i + k) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {value, need + 1, true};
}

bool isValidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const UTF8Scalar scalar = decodeUTF8(text, i);
        if (!scalar.valid)
            return false;
        i += scalar.length;
    }
    return true;
}

std::string replacingInvalidUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII are the common case: copy them in one go.
        std::size_t j = i;
        while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80)
            ++j;
        out.append(text.substr(i, j - i));
        if (j == text.size())
            break;
        // The byte at j is not ASCII here, so it starts a longer sequence or a malformed one, and
        // each malformed one is replaced by a single U+FFFD.
        const UTF8Scalar scalar = decodeUTF8(text, j);
        if (scalar.valid)
            out.append(text.substr(j, scalar.length));
        else
            out += "\xEF\xBF\xBD";
        i = j + scalar.length;
    }
    return out;
}

// Bytes from 0x80 up are left alone, so multi-byte characters survive intact.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii::toLower(c);
    return out;
}

std::string asciiUppercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

// Folding never changes the number of characters, so a sharp s does not match "ss".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return foldedCodePoints(a) == foldedCodePoints(b);
}

} // namespace velmora::text
