#include "model/AppModel.h"

#include "remote/APIError.h"
#include "remote/APIRouter.h"
#include "remote/CommandExecutor.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace velmora {

// Runs on the main thread once the server's handler has checked the access token. Routing errors
// and the executor's own errors become answers with their status; any other failure a 500 with its
// description. The model is reached only through its lifetime, since it may go while the command
// waits on a camera.
asio::awaitable<HTTPResponse> AppModel::handleRemoteRequest(const HTTPRequest& request) {
    APICommand::Values query = request.query;
    query.erase("token");
    APIRouter::Result routed = APIRouter::route(request.path, query);
    if (const APIError* failure = std::get_if<APIError>(&routed))
        co_return HTTPResponse::error(*failure);
    APICommand command = std::get<APICommand>(std::move(routed));
    // The development frame is not served remotely, whatever camera it names.
    if (command.as<APICommand::DevFrame>())
        co_return HTTPResponse::error(APIError(404, "Unknown action."));

    CommandExecutor executor(lifetime_);
    HTTPResponse response;
    try {
        nlohmann::json answer = co_await executor.perform(std::move(command));
        response = HTTPResponse::json(200, answer);
    } catch (const APIError& failure) {
        response = HTTPResponse::error(failure);
    } catch (const std::exception& failure) {
        response = HTTPResponse::error(APIError(500, failure.what()));
    }
    co_return response;
}

} // namespace velmora
