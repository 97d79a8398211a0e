#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One name=value item of a URL query.
struct URLQueryItem {
    std::string name;
    std::string value;
    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

// An absolute http or https address, kept in its percent-encoded form. Parsing refuses every
// character that a URL may not hold literally (blanks, quotes, control characters, non-ASCII),
// so a request line built from it can never carry a line break.
struct URL {
    std::string scheme;               // lower case
    std::string host;                 // without the brackets of an IPv6 literal
    std::optional<std::int64_t> port; // as written; may be outside 1...65535 (see effectivePort)
    std::string path;                 // percent-encoded, possibly empty
    std::optional<std::string> query; // percent-encoded, without "?"; present even when empty

    static std::optional<URL> parse(std::string_view text);

    bool isTLS() const { return scheme == "https"; }
    // The port to connect to: the URL's own or the scheme's default; nullopt when the URL names a
    // port that cannot be connected to (0 or above 65535).
    std::optional<std::uint16_t> effectivePort() const;
    // The host as written in a Host header or URL: IPv6 literals in brackets.
    std::string hostForHeader() const;
    // The path ("/" when empty) and "?" + query when there is a query.
    std::string requestTarget() const;
    // Scheme, host and effective port: two URLs of one origin may share credentials.
    bool sameOrigin(const URL& other) const;

    // This URL with one more path segment (percent-encoded as needed) after a "/".
    URL appendingPathSegment(std::string_view segment) const;
    // This URL with the items as its query, in order; no items gives no query.
    URL withQueryItems(const std::vector<URLQueryItem>& items) const;
    // A reference from a Location header resolved against this URL; nullopt when unreadable.
    std::optional<URL> resolve(std::string_view reference) const;

    std::string string() const;

    friend bool operator==(const URL&, const URL&) = default;
};

} // namespace velmora
