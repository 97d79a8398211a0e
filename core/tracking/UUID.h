/*
 * Holds an identifier as 16 plain bytes that can be compared, ordered and used as a key in hashed
 * containers. Equality, order and hash all work on the same bytes.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A 128-bit identifier written as 8-4-4-4-12 hexadecimal digits, upper case.
class UUID {
public:
    UUID() = default; // all zero
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static UUID random();                                    // version 4
    static std::optional<UUID> parse(std::string_view text); // either case
    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) = default;
    // Compares byte by byte from the first, which gives the same order as comparing the texts from
    // string().
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace velmora

template <> struct std::hash<velmora::UUID> {
    std::size_t operator()(const velmora::UUID& u) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : u.bytes())
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
