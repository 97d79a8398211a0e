/*
 * Makes, reads and writes 128-bit identifiers. random() fills the 16 bytes from one engine shared
 * by the whole process, while parse() and string() convert between those bytes and the
 * 36-character text, both placing the dashes by position.
 */
#include "tracking/UUID.h"

#include "text/Ascii.h"

#include <mutex>
#include <random>

namespace velmora {

UUID UUID::random() {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    std::array<std::uint8_t, 16> b{};
    {
        // Callers on different threads share the engine, so both draws happen under the lock.
        std::lock_guard lock(mutex);
        std::uint64_t hi = engine(), lo = engine();
        for (int i = 0; i < 8; ++i) {
            b[i] = static_cast<std::uint8_t>(hi >> (56 - 8 * i));
            b[8 + i] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
        }
    }
    // Version 4 fixes the top four bits of byte 6 and the top two of byte 8: 0xAB becomes 0x4B,
    // and 0xFF becomes 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return UUID(b);
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> b{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // Every group has an even number of digits, so i is at most 34 here and i + 1 stays within
        // the text.
        int hi = ascii::hexValue(text[i]), lo = ascii::hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        b[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return UUID(b);
}

std::string UUID::string() const {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s.push_back('-');
        s.push_back(digits[bytes_[i] >> 4]);
        s.push_back(digits[bytes_[i] & 0xF]);
    }
    return s;
}

} // namespace velmora
