/*
 * Splits an absolute address into scheme, host, port, path and query, and derives further
 * addresses from it. parse checks the text but keeps percent escapes as written, so requestTarget
 * and string can join the pieces without encoding them again. The methods that add a segment or
 * replace the query work on a copy and encode their input, while resolve takes a reference that is
 * already encoded and checks the result. A port outside the usable range can be stored;
 * effectivePort is where it is turned away.
 */
#include "http/URL.h"

#include "http/HTTPText.h"
#include "text/Ascii.h"
#include "text/Text.h"

namespace velmora {

namespace {

// Characters of a path or query as written (percent signs are checked separately).
bool isURLChar(char c, bool query) {
    // A "?" is plain data only inside a query; in a path it would start one.
    return ascii::isURIUnreserved(c) || ascii::isURISubDelim(c) || c == ':' || c == '@' || c == '/' ||
           (query && c == '?');
}

bool validEncoded(std::string_view s, bool query) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Both digits must exist before they are read: "%41" passes, "%4" at the end of the
            // text fails.
            if (i + 2 >= s.size() || !ascii::isHexDigit(s[i + 1]) || !ascii::isHexDigit(s[i + 2]))
                return false;
            i += 2;
        } else if (!isURLChar(s[i], query)) {
            return false;
        }
    }
    return true;
}

// Percent-encodes every byte outside the unreserved characters and `keep`.
std::string encode(std::string_view s, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        if (ascii::isURIUnreserved(c) || keep.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            // Through unsigned char, a byte above 127 gives a table index from 0 to 15; a negative
            // char would index before the table. Byte 0xE9 becomes "%E9". A "%" in the input is
            // encoded too, so text already encoded would be encoded twice.
            auto b = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

} // namespace

std::optional<URL> URL::parse(std::string_view text) {
    URL url;
    const auto colon = text.find(':');
    // The colon test comes first, so text[0] exists when it is read.
    if (colon == std::string_view::npos || colon == 0 || !ascii::isAlpha(text[0]))
        return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!ascii::isAlpha(c) && !ascii::isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    url.scheme = text::asciiLowercased(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);

    // A fragment is never sent.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        // The fragment is dropped, yet a malformed escape in it still rejects the whole address.
        // Cutting it first keeps any "/", "?" or "@" in it out of the splitting below.
        if (!validEncoded(rest.substr(hash + 1), true))
            return std::nullopt;
        rest = rest.substr(0, hash);
    }
    // A query may follow the host directly: "cam?x=1" gives authority "cam" and an empty path.
    const auto authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        // User information in an address is accepted but never used: credentials come from the
        // settings.
        if (!validEncoded(authority.substr(0, at), false))
            return std::nullopt;
        authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    bool hasPort = false;
    // An IPv6 literal holds colons of its own, so the port is looked for only after the bracket.
    // "[::1]:8080" gives host "::1" and port 8080; the brackets are not stored, and hostForHeader
    // puts them back.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string_view literal = authority.substr(1, close - 1);
        if (literal.empty())
            return std::nullopt;
        for (char c : literal) {
            if (!ascii::isHexDigit(c) && c != ':' && c != '.')
                return std::nullopt;
        }
        url.host = std::string(literal);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // The last colon splits off the port. Any earlier one stays in the host and fails the
        // character check, so "a:b:80" is rejected. An empty host passes here;
        // RawHTTPStream::start refuses it.
        auto portColon = authority.rfind(':');
        std::string_view host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(portColon + 1);
        }
        for (char c : host) {
            if (!ascii::isURIUnreserved(c) && !ascii::isURISubDelim(c) && c != '%')
                return std::nullopt;
        }
        url.host = text::asciiLowercased(host);
    }
    // A colon with nothing after it, as in "cam:", leaves the port unset, so the scheme's default
    // applies.
    if (hasPort && !portText.empty()) {
        for (char c : portText) {
            if (!ascii::isDigit(c))
                return std::nullopt;
        }
        // A port too long to read still names no usable port; keep it out of range.
        url.port = text::readInteger(portText).value_or(INT64_MAX);
    }

    const auto question = rest.find('?');
    url.path = std::string(rest.substr(0, question));
    // A lone "?" stores an empty query, which differs from none: requestTarget and string still
    // write the "?".
    if (question != std::string_view::npos)
        url.query = std::string(rest.substr(question + 1));
    if (!validEncoded(url.path, false) || (url.query && !validEncoded(*url.query, true)))
        return std::nullopt;
    return url;
}

std::optional<std::uint16_t> URL::effectivePort() const {
    if (!port)
        return static_cast<std::uint16_t>(isTLS() ? 443 : 80);
    // The range is checked before narrowing, since 65616 cut to 16 bits would become 80.
    if (*port < 1 || *port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

std::string URL::hostForHeader() const {
    // parse lets a colon into the host only from a bracketed literal, so a colon is enough to tell
    // that brackets are needed.
    if (host.find(':') != std::string::npos)
        return "[" + host + "]";
    return host;
}

std::string URL::requestTarget() const {
    std::string target = path.empty() ? "/" : path;
    if (query)
        target += "?" + *query;
    return target;
}

bool URL::sameOrigin(const URL& other) const {
    return scheme == other.scheme && host == other.host && effectivePort() == other.effectivePort() &&
           effectivePort().has_value();
}

URL URL::appendingPathSegment(std::string_view segment) const {
    URL url = *this;
    if (url.path.empty() || url.path.back() != '/')
        url.path += '/';
    // "/" and "?" are not in the kept set, so the segment cannot split or end the path: adding
    // "b/c" to "/a" gives "/a/b%2Fc". An existing query stays.
    url.path += encode(segment, "!$&'()*+,;=:@");
    return url;
}

// Replaces the whole query, and an empty list removes it. An item named "a" with value "1+2" gives
// "a=1%2B2"; an empty value still gets its "=".
URL URL::withQueryItems(const std::vector<URLQueryItem>& items) const {
    URL url = *this;
    if (items.empty()) {
        url.query.reset();
        return url;
    }
    // "&", "=", "+" and "#" would change the meaning of the query: they are encoded; the commas,
    // dots and colons of the camera protocol stay as they are.
    static constexpr std::string_view kKeep = "!$'()*,;:@/?";
    std::string q;
    for (const auto& item : items) {
        if (!q.empty())
            q += '&';
        q += encode(item.name, kKeep);
        q += '=';
        q += encode(item.value, kKeep);
    }
    url.query = std::move(q);
    return url;
}

std::optional<URL> URL::resolve(std::string_view reference) const {
    if (reference.starts_with("//"))
        return parse(scheme + ":" + std::string(reference));
    if (auto colon = reference.find(':'); colon != std::string_view::npos) {
        auto firstSpecial = reference.find_first_of("/?#");
        if (firstSpecial == std::string_view::npos || colon < firstSpecial)
            return parse(reference);
    }
    URL url = *this;
    std::string_view ref = reference;
    if (auto hash = ref.find('#'); hash != std::string_view::npos)
        ref = ref.substr(0, hash);
    const auto question = ref.find('?');
    std::string_view refPath = ref.substr(0, question);
    std::optional<std::string> refQuery;
    if (question != std::string_view::npos)
        refQuery = std::string(ref.substr(question + 1));
    // A reference without a path keeps the current one: "?x=1" changes just the query, and an
    // empty reference changes nothing.
    if (refPath.empty()) {
        if (refQuery)
            url.query = refQuery;
    } else if (refPath.front() == '/') {
        url.path = std::string(refPath);
        // Assigned even when the reference has no query, so the old one does not carry over to the
        // new path.
        url.query = refQuery;
    } else {
        // The reference replaces what follows the last slash: "c" against "/a/b" gives "/a/c".
        auto slash = url.path.rfind('/');
        url.path = (slash == std::string::npos ? std::string("/") : url.path.substr(0, slash + 1)) +
                   std::string(refPath);
        url.query = refQuery;
    }
    // The reference's text was not checked on its way into the copy, so the joined result is
    // checked here.
    if (!validEncoded(url.path, false) || (url.query && !validEncoded(*url.query, true)))
        return std::nullopt;
    return url;
}

std::string URL::string() const {
    std::string s = scheme + "://" + hostForHeader();
    // The port is written only if the address named one, even when it equals the default. User
    // information and fragment do not reappear, because parse stores neither.
    if (port)
        s += ":" + text::decimal(*port);
    s += path;
    if (query)
        s += "?" + *query;
    return s;
}

} // namespace velmora
