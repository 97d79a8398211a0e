#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// The status line and header fields of an HTTP response, as the camera sent them.
struct HTTPResponseHead {
    int status = 0;
    // Names lower-cased (not trimmed: a blank before the colon stays part of the name), values
    // trimmed of blanks; every field in the order received.
    std::vector<std::pair<std::string, std::string>> headers;

    // Reads the bytes before the blank line. nullopt when the status line has fewer than two
    // fields or its second field is not a decimal number ("not an HTTP response").
    static std::optional<HTTPResponseHead> parse(std::string_view bytes);

    // Position just past the first CR LF CR LF, or nullopt when the head is not complete.
    static std::optional<std::size_t> findEnd(std::string_view bytes);

    std::vector<std::string> values(std::string_view name) const;
    std::optional<std::string> first(std::string_view name) const;
    // The first "livescope-status" value read as a decimal number; nullopt when missing or unreadable.
    std::optional<std::int64_t> livescopeStatus() const;
};

} // namespace velmora
