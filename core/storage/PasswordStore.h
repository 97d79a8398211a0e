#pragma once

#include "tracking/UUID.h"

#include <stdexcept>
#include <string>

namespace velmora {

// A failed keyring write, carrying the keyring's own message.
class KeychainError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Camera passwords in the user's keyring (the Secret Service), one item per camera with the
// attributes service "Velmora camera" and account = the camera's id in upper case. This is the only
// code that touches those items; it keeps no state. Calls block the calling thread, but never for
// long: the keyring is never asked to prompt the user, and a keyring that does not answer within a
// few seconds counts as unreachable.
class PasswordStore {
public:
    static constexpr const char* service = "Velmora camera";

    // The camera's password; the empty text when it has none or the keyring cannot be read.
    // Stored bytes that are not UTF-8 come back with U+FFFD in place of each bad sequence.
    static std::string password(const UUID& camera);

    // Replaces the camera's password in one step (the old one stays when the write fails); the
    // empty text removes it. Throws KeychainError when the keyring cannot be written (none
    // reachable, locked, or refusing).
    static void setPassword(const std::string& password, const UUID& camera);

    // Whether a Secret Service answers at all.
    static bool serviceReachable();
};

} // namespace velmora
