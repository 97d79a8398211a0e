#include "remote/ConstantTimeEqual.h"

#include <cstddef>

namespace velmora {

bool constantTimeEqual(std::string_view presented, std::string_view secret) {
    // Every presented byte is compared with a secret byte (the secret read round and round), and
    // the differences are gathered without an early way out.
    unsigned difference = presented.size() == secret.size() ? 0u : 1u;
    const std::size_t secretSize = secret.size();
    for (std::size_t i = 0; i < presented.size(); ++i) {
        const unsigned char expected =
            secretSize == 0 ? 0 : static_cast<unsigned char>(secret[i % secretSize]);
        difference |= static_cast<unsigned char>(presented[i]) ^ expected;
    }
    // A barrier, so the compiler cannot turn the gathering loop back into an early-out comparison.
    asm volatile("" : "+r"(difference));
    return difference == 0;
}

} // namespace velmora
