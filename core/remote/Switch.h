#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace velmora {

// The on/off/toggle argument of remote commands and switch settings.
class Switch {
public:
    enum Value : std::uint8_t { on, off, toggle };

    constexpr Switch(Value value) : value_(value) {}

    // Exactly "on", "off" or "toggle".
    static std::optional<Switch> fromRawValue(std::string_view raw);
    // Any word a caller may send, in any letter case: on/true/1/yes, off/false/0/no, toggle.
    static std::optional<Switch> parse(std::string_view text);

    std::string_view rawValue() const;
    // The new state of something that is `current` now.
    bool applied(bool current) const { return value_ == on ? true : value_ == off ? false : !current; }

    // Compares and switches as its value.
    constexpr operator Value() const { return value_; }

private:
    Value value_;
};

} // namespace velmora

template <> struct std::hash<velmora::Switch> {
    std::size_t operator()(velmora::Switch s) const noexcept {
        return static_cast<std::size_t>(s.operator velmora::Switch::Value());
    }
};
