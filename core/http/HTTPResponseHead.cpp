/*
 * Finds where a response head ends in bytes that are still arriving, splits it into a status and
 * header fields, and looks fields up by name. The caller repeats findEnd on its growing buffer
 * until it gets a position, then gives parse the bytes before the blank line. Names are stored in
 * lower case and compared exactly, so lookups must pass lower-case names.
 */
#include "http/HTTPResponseHead.h"

#include "http/HTTPText.h"
#include "text/Text.h"

#include <limits>

namespace velmora {

std::optional<std::size_t> HTTPResponseHead::findEnd(std::string_view bytes) {
    auto at = bytes.find("\r\n\r\n");
    if (at == std::string_view::npos)
        return std::nullopt;
    return at + 4;
}

std::optional<HTTPResponseHead> HTTPResponseHead::parse(std::string_view bytes) {
    // The views below point into this copy, so it must outlive them; the head returned holds
    // strings of its own.
    const std::string text = text::replacingInvalidUTF8(bytes);
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    for (;;) {
        auto crlf = rest.find("\r\n");
        // Without a further CR LF this takes all that is left. Even empty input therefore gives
        // one line, and lines.front() is valid.
        lines.push_back(rest.substr(0, crlf));
        if (crlf == std::string_view::npos)
            break;
        rest.remove_prefix(crlf + 2);
    }
    std::vector<std::string_view> fields;
    std::string_view statusLine = lines.front();
    std::size_t start = 0;
    while (start < statusLine.size()) {
        auto space = statusLine.find(' ', start);
        auto end = space == std::string_view::npos ? statusLine.size() : space;
        // Skips the empty pieces between repeated spaces: "HTTP/1.1  200 OK" still has 200 as its
        // second field.
        if (end > start)
            fields.push_back(statusLine.substr(start, end - start));
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    if (fields.size() < 2)
        return std::nullopt;
    auto status = text::readInteger(fields[1]);
    // Checked before narrowing, so an oversized number is rejected and not turned into some other
    // status.
    if (!status || *status < std::numeric_limits<int>::min() || *status > std::numeric_limits<int>::max())
        return std::nullopt;
    HTTPResponseHead head;
    head.status = static_cast<int>(*status);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        // A line without a colon is passed over and does not fail the response. Only the first
        // colon divides: "host: cam:8080" keeps "cam:8080" as its value.
        if (colon == std::string_view::npos)
            continue;
        head.headers.emplace_back(text::asciiLowercased(lines[i].substr(0, colon)),
                                  std::string(http::trimBlanks(lines[i].substr(colon + 1))));
    }
    return head;
}

std::vector<std::string> HTTPResponseHead::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) {
        if (n == name)
            out.push_back(v);
    }
    return out;
}

std::optional<std::string> HTTPResponseHead::first(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (n == name)
            return v;
    }
    return std::nullopt;
}

std::optional<std::int64_t> HTTPResponseHead::livescopeStatus() const {
    auto value = first("livescope-status");
    if (!value)
        return std::nullopt;
    return text::readInteger(*value);
}

} // namespace velmora
