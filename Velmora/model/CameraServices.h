#pragma once

#include "model/TransportFactory.h"
#include "tracking/UUID.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora {

// What a camera model reaches outside the application: where camera passwords are kept and how a
// network camera is driven (for the kinds whose CameraKindFactory entry asks for it). The
// application uses standard(); tests hand in their own.
struct CameraServices {
    // The camera's stored password; the empty text when there is none or it cannot be read.
    std::function<std::string(const UUID& camera)> readPassword;
    // Stores the password (the empty text removes it); throws when it cannot be stored.
    std::function<void(const std::string& password, const UUID& camera)> writePassword;
    TransportFactory networkTransport;

    // The keyring and makeNetworkCameraTransport.
    static std::shared_ptr<const CameraServices> standard();
};

} // namespace velmora
