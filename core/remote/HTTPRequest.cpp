/*
 * Turns the raw head of an HTTP request into method, path, query items and headers, and finds the
 * caller's token among them. parse cuts the head into lines and hands the second word of the first
 * line to parseTarget, which checks it and splits path from query. The path stays encoded because
 * the router decodes it piece by piece, while the query items are decoded here once they have been
 * separated. An unreadable target fails the whole request; a header line without a colon is merely
 * passed over.
 */
#include "remote/HTTPRequest.h"

#include "text/Ascii.h"
#include "text/Text.h"

#include <vector>

namespace velmora {

namespace {

bool isUnreservedOrSubDelim(char c) {
    return ascii::isURIUnreserved(c) || ascii::isURISubDelim(c);
}

// Checks one component of a reference and writes it with every character that RFC 3986 does
// not allow there percent-encoded (clients differ in what they escape; the bytes mean the same).
// Control characters and a "%" that starts no escape make the reference unreadable.
std::optional<std::string> normalisedComponent(std::string_view part, std::string_view alsoAllowed) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(part[i]);
        // 0x21 is the first character after the blank, so this refuses blanks along with the
        // control characters.
        if (c < 0x21 || c == 0x7F)
            return std::nullopt;
        if (c == '%') {
            // i + 2 must still be an index within the part, so an escape cut short at the end,
            // such as "%4", is refused before its digits are read.
            if (i + 2 >= part.size() || !ascii::isHexDigit(part[i + 1]) || !ascii::isHexDigit(part[i + 2]))
                return std::nullopt;
            // An existing escape is copied whole; encoding its "%" again would change the meaning.
            out.append(part.substr(i, 3));
            // Two steps here and one from the loop pass over the three characters of the escape.
            i += 2;
        } else if (c < 0x80 && (isUnreservedOrSubDelim(static_cast<char>(c)) || c == ':' || c == '@' ||
                                alsoAllowed.find(static_cast<char>(c)) != std::string_view::npos)) {
            out.push_back(static_cast<char>(c));
        } else {
            // The two hex digits are the upper and lower half of the byte: a double quote, 0x22,
            // becomes "%22", and the two UTF-8 bytes of "é" become "%C3%A9".
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !ascii::isAlpha(scheme[0]))
        return false;
    for (char c : scheme)
        if (!ascii::isAlpha(c) && !ascii::isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// Looks at single characters and escapes only, as parseTarget does not keep the authority. An
// empty one passes.
bool validAuthority(std::string_view authority) {
    for (std::size_t i = 0; i < authority.size(); ++i) {
        char c = authority[i];
        if (c == '%') {
            if (i + 2 >= authority.size() || !ascii::isHexDigit(authority[i + 1]) ||
                !ascii::isHexDigit(authority[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreservedOrSubDelim(c) && c != ':' && c != '@' && c != '[' && c != ']') {
            return false;
        }
    }
    return true;
}

struct Target {
    std::string path;
    std::optional<std::string> query;
};

// A URI reference (RFC 3986): [scheme ":"] ["//" authority] path ["?" query] ["#" fragment].
std::optional<Target> parseTarget(std::string_view ref) {
    // Whichever delimiter comes first decides: in "/a:b" the slash does, so the colon belongs to
    // the path and there is no scheme.
    std::size_t colon = ref.find_first_of(":/?#");
    if (colon != std::string_view::npos && ref[colon] == ':') {
        // A first segment with ":" is a scheme, or no reference at all.
        if (!validScheme(ref.substr(0, colon)))
            return std::nullopt;
        ref.remove_prefix(colon + 1);
    }
    if (ref.substr(0, 2) == "//") {
        ref.remove_prefix(2);
        std::size_t end = ref.find_first_of("/?#");
        if (end == std::string_view::npos)
            end = ref.size();
        if (!validAuthority(ref.substr(0, end)))
            return std::nullopt;
        ref.remove_prefix(end);
    }
    std::string_view fragment;
    // The fragment has to come off before the query is looked for, because a "?" after "#" belongs
    // to the fragment: "/a#b?c" has no query.
    if (std::size_t hash = ref.find('#'); hash != std::string_view::npos) {
        fragment = ref.substr(hash + 1);
        ref = ref.substr(0, hash);
    }
    // The fragment is checked but not kept; an absent one is empty and passes.
    if (!normalisedComponent(fragment, "/?"))
        return std::nullopt;
    // Stays empty for "/a" but holds an empty text for "/a?".
    std::optional<std::string_view> query;
    if (std::size_t mark = ref.find('?'); mark != std::string_view::npos) {
        query = ref.substr(mark + 1);
        ref = ref.substr(0, mark);
    }
    Target target;
    auto path = normalisedComponent(ref, "/");
    if (!path)
        return std::nullopt;
    target.path = std::move(*path);
    if (query) {
        auto q = normalisedComponent(*query, "/?");
        if (!q)
            return std::nullopt;
        target.query = std::move(*q);
    }
    return target;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<HTTPRequest> HTTPRequest::parse(std::string_view rawHead) {
    // The views in lines and words point into this copy, so it must live as long as they are used.
    const std::string head = text::replacingInvalidUTF8(rawHead);
    std::vector<std::string_view> lines;
    std::string_view rest = head;
    while (true) {
        std::size_t end = rest.find("\r\n");
        if (end == std::string_view::npos) {
            // The remainder is added even when empty, so lines[0] exists for any input.
            lines.push_back(rest);
            break;
        }
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }

    std::vector<std::string_view> words;
    std::string_view line = lines[0];
    for (std::size_t start = 0; start <= line.size();) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        // Skips the empty words between neighbouring blanks, so several blanks separate like one.
        if (end > start)
            words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    // Method and target are enough; a third word, the protocol version, is neither required nor
    // read.
    if (words.size() < 2)
        return std::nullopt;
    auto target = parseTarget(words[1]);
    if (!target)
        return std::nullopt;

    HTTPRequest request;
    request.method = text::asciiUppercased(words[0]);
    request.path = std::move(target->path);
    if (target->query) {
        std::string_view items = *target->query;
        for (std::size_t start = 0; start <= items.size();) {
            std::size_t end = items.find('&', start);
            if (end == std::string_view::npos)
                end = items.size();
            std::string_view item = items.substr(start, end - start);
            // Must move on before the continue below, or an empty item, as in "a=1&&b=2", would
            // repeat forever.
            start = end + 1;
            if (item.empty())
                continue;
            // Only the first "=" separates: "a=b=c" gives the name "a" and the value "b=c", and
            // "a" alone gets an empty value. Decoding afterwards keeps an escaped "&" or "="
            // inside its text.
            std::size_t equals = item.find('=');
            std::string name = text::percentDecodeLossy(item.substr(0, equals));
            std::string value = equals == std::string_view::npos
                                    ? std::string()
                                    : text::percentDecodeLossy(item.substr(equals + 1));
            request.query[std::move(name)] = std::move(value);
        }
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Cutting at the first colon keeps later ones in the value: "Host: cam:80" is stored as
        // "host" with "cam:80".
        std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            continue;
        request.headers[text::asciiLowercased(lines[i].substr(0, colon))] =
            std::string(trimmed(lines[i].substr(colon + 1)));
    }
    return request;
}

std::optional<std::string> HTTPRequest::token() const {
    if (auto it = query.find("token"); it != query.end())
        return it->second;
    if (auto it = headers.find("authorization"); it != headers.end()) {
        const std::string& value = it->second;
        // Seven is the length of "bearer " with its blank. parse trims header values, so a bare
        // "Bearer " arrives as six characters and gives no token.
        if (value.size() >= 7 && text::asciiLowercased(value.substr(0, 7)) == "bearer ")
            return value.substr(7);
    }
    return std::nullopt;
}

} // namespace velmora
