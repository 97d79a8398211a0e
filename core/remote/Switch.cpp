/*
 * Maps words to the three switch values and back: fromRawValue() takes exactly the words
 * rawValue() gives, while parse() also takes synonyms in any letter case.
 */
#include "remote/Switch.h"

#include "text/Text.h"

namespace velmora {

std::optional<Switch> Switch::fromRawValue(std::string_view raw) {
    if (raw == "on")
        return Switch(on);
    if (raw == "off")
        return Switch(off);
    if (raw == "toggle")
        return Switch(toggle);
    return std::nullopt;
}

std::optional<Switch> Switch::parse(std::string_view text) {
    // Lowercased once, so that "ON" or "Yes" meets the lower-case words below.
    std::string word = text::asciiLowercased(text);
    if (word == "on" || word == "true" || word == "1" || word == "yes")
        return Switch(on);
    if (word == "off" || word == "false" || word == "0" || word == "no")
        return Switch(off);
    if (word == "toggle")
        return Switch(toggle);
    return std::nullopt;
}

std::string_view Switch::rawValue() const {
    switch (value_) {
    case on:
        return "on";
    case off:
        return "off";
    // Leaves the switch for the return below, which so covers every path.
    case toggle:
        break;
    }
    return "toggle";
}

} // namespace velmora
