#pragma once

#include <string_view>

namespace velmora {

// Whether a token a client presented equals the secret one. The time taken depends only on the
// presented text's length, never on where the two differ or on the secret's length, so a caller
// cannot learn the secret by timing wrong guesses.
bool constantTimeEqual(std::string_view presented, std::string_view secret);

} // namespace velmora
