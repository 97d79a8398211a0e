#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// HTTP Basic and Digest (MD5 and SHA-256, with or without qop=auth) answers to a camera's 401.
struct HTTPAuth {
    HTTPAuth() = delete;

    using Parameters = std::map<std::string, std::string>;

    // The challenge a 401 is answered with: Digest when any challenge is Digest (a following Basic
    // is then never tried), else Basic.
    struct Challenge {
        bool digest = false;
        Parameters parameters; // Digest only
    };
    static std::optional<Challenge> choose(const std::vector<std::string>& challenges);

    // The Authorization value for a chosen challenge; `nc` is the Digest nonce count, 1 for the
    // first use of the challenge's nonce. None when a Digest challenge cannot be answered.
    static std::optional<std::string> answer(const Challenge& challenge, std::string_view uri,
                                             std::string_view username, std::string_view password,
                                             std::string_view cnonce, std::uint32_t nc = 1);

    // The Authorization value for the camera's challenges (every WWW-Authenticate value in
    // order), by choose() and answer(). None too when a value that would go between quotes could
    // end the header.
    static std::optional<std::string> authorization(const std::vector<std::string>& challenges,
                                                    std::string_view uri, std::string_view username,
                                                    std::string_view password, std::string_view cnonce);

    // The parameters after the scheme word: names lower-cased, quotes removed, later wins.
    static Parameters authParameters(std::string_view challenge);

    static std::optional<std::string> digestAuthorization(const Parameters& parameters,
                                                          std::string_view method, std::string_view uri,
                                                          std::string_view username,
                                                          std::string_view password, std::string_view cnonce,
                                                          std::uint32_t nc = 1);

    static std::string basicAuthorization(std::string_view username, std::string_view password);

    // 32 lower-case hexadecimal digits, new on every call.
    static std::string makeClientNonce();

    static std::string hex(std::string_view digest);
};

} // namespace velmora
