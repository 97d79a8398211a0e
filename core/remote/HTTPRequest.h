#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// One parsed request head of the remote-control server.
struct HTTPRequest {
    std::string method;                         // upper-cased; nothing in the remote control looks at it
    std::string path;                           // still percent-encoded, without the query
    std::map<std::string, std::string> query;   // decoded names and values; a later duplicate wins
    std::map<std::string, std::string> headers; // names lower-cased, values trimmed; a later line wins

    // `head` is everything before the blank line. Nothing when the request line has fewer than two
    // words or its target is no URI reference.
    static std::optional<HTTPRequest> parse(std::string_view head);

    // The query item "token" when present (even empty), else the text after "Bearer " (any letter
    // case) of the authorization header, else nothing.
    std::optional<std::string> token() const;

    friend bool operator==(const HTTPRequest&, const HTTPRequest&) = default;
};

} // namespace velmora
