/*
 * Builds one shared set of services on first use, joining password storage and the network
 * transport factory behind replaceable functions, and returns that same set afterwards.
 */
#include "model/CameraServices.h"

#include "storage/PasswordStore.h"

namespace velmora {

std::shared_ptr<const CameraServices> CameraServices::standard() {
    static const auto services = std::make_shared<const CameraServices>(CameraServices{
        [](const UUID& camera) { return PasswordStore::password(camera); },
        [](const std::string& password, const UUID& camera) { PasswordStore::setPassword(password, camera); },
        makeNetworkCameraTransport,
    });
    return services;
}

} // namespace velmora
