// Reads arbitrary bytes as a response head and answers its challenges the way the client does.
#include "http/HTTPAuth.h"
#include "http/HTTPResponseHead.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)velmora::HTTPResponseHead::findEnd(input);
    auto head = velmora::HTTPResponseHead::parse(input);
    if (!head)
        return 0;
    (void)head->livescopeStatus();
    (void)head->first("content-type");
    auto challenges = head->values("www-authenticate");
    for (const auto& challenge : challenges)
        (void)velmora::HTTPAuth::authParameters(challenge);
    auto value = velmora::HTTPAuth::authorization(challenges, "/-wvhttp-01-/video.cgi", "admin", "secret",
                                                  "0123456789abcdef0123456789abcdef");
    // Whatever the camera sends, the answer stays one header line.
    if (value && value->find_first_of("\r\n") != std::string::npos)
        std::abort();
    return 0;
}
