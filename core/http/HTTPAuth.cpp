/*
 * Builds the Authorization header value that answers a server's authentication challenges. The
 * usual path picks one challenge, parses its parameters if it is Digest, and then formats either a
 * Digest response or a Basic credential. Nothing is kept between calls: the caller supplies the
 * client nonce and the nonce count. A challenge that cannot be answered gives an empty optional,
 * while failures of the hash or of the random source throw.
 */
#include "http/HTTPAuth.h"

#include "http/HTTPText.h"
#include "text/Text.h"

#include <openssl/evp.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <sys/random.h>

namespace velmora {

namespace {

// Returns the hash as lower-case hexadecimal, 32 digits for MD5 and 64 for SHA-256. Digest hashes
// these texts again, so the letter case affects the final response.
std::string digest(const EVP_MD* md, std::string_view text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), out, &length, md, nullptr) != 1)
        throw std::runtime_error("hash computation failed");
    return HTTPAuth::hex(std::string_view(reinterpret_cast<const char*>(out), length));
}

// A value written between double quotes must not be able to end the quotes or the header line.
bool quotable(std::string_view value) {
    return value.find_first_of("\r\n\"") == std::string_view::npos;
}

} // namespace

std::string HTTPAuth::hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside the table.
        // 0xaf gives "af".
        auto b = static_cast<unsigned char>(c);
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::string HTTPAuth::makeClientNonce() {
    // 128 bits from the kernel's secure generator (no per-thread generator state to tear down):
    // 32 hexadecimal digits, like a UUID without hyphens.
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal; the loop then
    // asks for the rest. Other errors throw, so a partly filled nonce is never returned.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "getrandom");
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    return hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Walks the text once, collecting characters into name until "=" and into value after it. A comma
// outside quotes ends the pair, so in `Digest realm="a b", qop="auth,auth-int"` the qop list stays
// whole and the realm keeps its space. A challenge without a space has no parameters.
HTTPAuth::Parameters HTTPAuth::authParameters(std::string_view challenge) {
    Parameters parameters;
    const auto space = challenge.find(' ');
    if (space == std::string_view::npos)
        return parameters;
    std::string name, value;
    bool inValue = false, inQuotes = false;
    auto complete = [&] {
        std::string key = text::asciiLowercased(http::trimBlanks(name));
        // An empty name, as after a trailing comma, is dropped.
        if (!key.empty())
            parameters[key] = value;
        name.clear();
        value.clear();
        inValue = false;
        inQuotes = false;
    };
    for (char c : challenge.substr(space + 1)) {
        if (c == '"') {
            if (inValue)
                inQuotes = !inQuotes;
            else
                name.push_back(c);
        } else if (c == '=') {
            // Only the first "=" separates name and value; later ones belong to the value, such as
            // the padding of a Base64 nonce.
            if (inValue)
                value.push_back(c);
            else
                inValue = true;
        } else if (c == ',' && !inQuotes) {
            complete();
        } else if (c == ' ') {
            // Blanks in a name are trimmed when the pair completes; in a value they count only
            // inside quotes.
            if (!inValue)
                name.push_back(c);
            else if (inQuotes)
                value.push_back(c);
        } else {
            (inValue ? value : name).push_back(c);
        }
    }
    // The last pair has no comma after it and would be lost without this call.
    complete();
    return parameters;
}

std::optional<std::string> HTTPAuth::digestAuthorization(const Parameters& parameters,
                                                         std::string_view method, std::string_view uri,
                                                         std::string_view username, std::string_view password,
                                                         std::string_view cnonce, std::uint32_t nc) {
    auto get = [&](const char* key) -> std::optional<std::string> {
        auto it = parameters.find(key);
        return it == parameters.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const auto realm = get("realm");
    const auto nonce = get("nonce");
    if (!realm || !nonce)
        return std::nullopt;
    const auto algorithm = get("algorithm");
    // A challenge that names no algorithm is answered with MD5. Names other than these two,
    // "md5-sess" included, give no answer.
    const std::string algorithmName = text::asciiLowercased(algorithm.value_or("MD5"));
    const EVP_MD* md = algorithmName == "md5"       ? EVP_md5()
                       : algorithmName == "sha-256" ? EVP_sha256()
                                                    : nullptr;
    if (!md)
        return std::nullopt;
    const auto opaque = get("opaque");
    // The password is not checked because it enters the header only as part of a hash. The
    // algorithm needs no check either, having matched one of two fixed names.
    if (!quotable(*realm) || !quotable(*nonce) || !quotable(username) || !quotable(uri) ||
        !quotable(cnonce) || (opaque && !quotable(*opaque)))
        return std::nullopt;

    auto H = [&](const std::string& x) { return digest(md, x); };
    const std::string ha1 = H(std::string(username) + ":" + *realm + ":" + std::string(password));
    const std::string ha2 = H(std::string(method) + ":" + std::string(uri));

    bool qopAuth = false;
    const std::string qop = get("qop").value_or("");
    std::size_t start = 0;
    while (start <= qop.size()) {
        auto comma = qop.find(',', start);
        auto end = comma == std::string::npos ? qop.size() : comma;
        // The list is compared piece by piece, so "auth-int" does not count as "auth", while
        // "auth-int, auth" does.
        if (http::trimBlanks(std::string_view(qop).substr(start, end - start)) == "auth")
            qopAuth = true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }

    // The nonce count: eight lower-case hexadecimal digits.
    std::string count(8, '0');
    // Fills from the last digit backwards, using up nc: 26 becomes "0000001a". Eight digits hold
    // every 32-bit count.
    for (int i = 7; i >= 0; --i, nc >>= 4)
        count[static_cast<std::size_t>(i)] = "0123456789abcdef"[nc & 15];
    // The server repeats this computation from the header's fields, so count, cnonce, nonce and
    // uri must be the same here as in the text below.
    const std::string response =
        qopAuth ? H(ha1 + ":" + *nonce + ":" + count + ":" + std::string(cnonce) + ":auth:" + ha2)
                : H(ha1 + ":" + *nonce + ":" + ha2);
    std::string value = "Digest username=\"" + std::string(username) + "\", realm=\"" + *realm +
                        "\", nonce=\"" + *nonce + "\", uri=\"" + std::string(uri) + "\", response=\"" +
                        response + "\"";
    if (qopAuth)
        value += ", qop=auth, nc=" + count + ", cnonce=\"" + std::string(cnonce) + "\"";
    // Echoed as the server spelled it, and left out when the challenge had none, even though MD5
    // was used.
    if (algorithm)
        value += ", algorithm=" + *algorithm;
    if (opaque)
        value += ", opaque=\"" + *opaque + "\"";
    return value;
}

std::string HTTPAuth::basicAuthorization(std::string_view username, std::string_view password) {
    const std::string plain = std::string(username) + ":" + std::string(password);
    // Base64 turns every three bytes or part of them into four characters, and EVP_EncodeBlock
    // adds a terminating zero. The four bytes "a:bc" need 4 * 2 + 1 = 9; the returned length, 8,
    // then cuts the zero off.
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    encoded.resize(static_cast<std::size_t>(n));
    return "Basic " + encoded;
}

std::optional<HTTPAuth::Challenge> HTTPAuth::choose(const std::vector<std::string>& challenges) {
    for (const auto& challenge : challenges) {
        if (http::startsWithIgnoringCase(challenge, "digest"))
            return Challenge{true, authParameters(challenge)};
    }
    // Reached only when no entry is Digest, so the order of the list matters only between
    // challenges of the same scheme.
    for (const auto& challenge : challenges) {
        if (http::startsWithIgnoringCase(challenge, "basic"))
            return Challenge{false, {}};
    }
    return std::nullopt;
}

std::optional<std::string> HTTPAuth::answer(const Challenge& challenge, std::string_view uri,
                                            std::string_view username, std::string_view password,
                                            std::string_view cnonce, std::uint32_t nc) {
    // The method is part of the hash, so a Digest answer from here fits GET requests only. An
    // empty result is passed on without falling back to Basic.
    if (challenge.digest)
        return digestAuthorization(challenge.parameters, "GET", uri, username, password, cnonce, nc);
    return basicAuthorization(username, password);
}

std::optional<std::string> HTTPAuth::authorization(const std::vector<std::string>& challenges,
                                                   std::string_view uri, std::string_view username,
                                                   std::string_view password, std::string_view cnonce) {
    auto challenge = choose(challenges);
    if (!challenge)
        return std::nullopt;
    // Leaves the nonce count at 1, which suits a fresh nonce; a caller reusing one has to call
    // answer() with a higher count.
    return answer(*challenge, uri, username, password, cnonce);
}

} // namespace velmora
