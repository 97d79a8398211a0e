#include "model/AppModel.h"

#include "remote/APIError.h"

namespace velmora {

// Routing and running remote commands come later; until then every path is unknown.
asio::awaitable<HTTPResponse> AppModel::handleRemoteRequest(const HTTPRequest&) {
    co_return HTTPResponse::error(APIError(404, "Unknown path."));
}

} // namespace velmora
