#include "remote/RemoteControl.h"

#include "text/Text.h"

#include "async/Runtime.h"
#include "model/AppModel.h"
#include "model/QtExecutor.h"
#include "remote/APIError.h"
#include "remote/APIRouter.h"
#include "remote/CommandExecutor.h"
#include "remote/ConstantTimeEqual.h"

#include <nlohmann/json.hpp>

#include <system_error>
#include <variant>

namespace velmora {

namespace {

// Runs on the main thread once the access token has been checked. Routing errors and the
// executor's own errors become answers with their status; any other failure a 500 with its
// description. The model is reached only through the guarded pointer, since it may go while the
// command waits on a camera.
asio::awaitable<HTTPResponse> handleRemoteRequest(QPointer<AppModel> model, HTTPRequest request) {
    APICommand::Values query = request.query;
    query.erase("token");
    APIRouter::Result routed = APIRouter::route(request.path, query);
    if (const APIError* failure = std::get_if<APIError>(&routed))
        co_return HTTPResponse::error(*failure);
    APICommand command = std::get<APICommand>(std::move(routed));
    // The development frame is not served remotely, whatever camera it names.
    if (command.as<APICommand::DevFrame>())
        co_return HTTPResponse::error(APIError(404, "Unknown action."));

    CommandExecutor executor(std::move(model));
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

// The server's handler: moves to the main thread, checks the access token and hands the request
// on. The guarded pointer is a parameter, so it lives in this coroutine's own frame; it is read on
// the main thread only.
asio::awaitable<HTTPResponse> answer(QPointer<RemoteControl> remote, QPointer<AppModel> model,
                                     HTTPRequest request) {
    auto onMainThread = [remote, model, request = std::move(request)]() -> asio::awaitable<HTTPResponse> {
        if (!remote || !model)
            co_return HTTPResponse::error(APIError(500, "The app is closing."));
        // Read for every request, so a changed token applies at once.
        if (!model->apiToken().empty()) {
            std::optional<std::string> token = request.token();
            if (!token || !constantTimeEqual(*token, model->apiToken()))
                co_return HTTPResponse::error(APIError(401, "Missing or wrong token."));
        }
        auto handled = handleRemoteRequest(model, request);
        co_return co_await std::move(handled);
    };
    // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
    auto answered = async::onExecutor(mainExecutor(), std::move(onMainThread));
    co_return co_await std::move(answered);
}

} // namespace

RemoteControl::RemoteControl(AppModel& model, QObject* parent) : QObject(parent), model_(&model) {
    // The token needs no restart: the handler reads it for every request.
    connect(&model, &AppModel::apiEnabledChanged, this, &RemoteControl::restartServer);
    connect(&model, &AppModel::apiPortChanged, this, &RemoteControl::restartServer);
    restartServer();
}

RemoteControl::~RemoteControl() {
    if (server_)
        server_->stop();
}

void RemoteControl::setApiProblem(std::optional<std::string> problem) {
    if (apiProblem_ == problem)
        return;
    apiProblem_ = std::move(problem);
    Q_EMIT apiProblemChanged();
}

void RemoteControl::restartServer() {
    // Reports still on their way from the server stopped here must not count.
    const std::uint64_t generation = ++serverGeneration_;
    if (server_) {
        server_->stop();
        server_.reset();
    }
    if (!model_ || !model_->apiEnabled()) {
        setApiProblem(std::string("Remote control is switched off."));
        return;
    }

    const std::int64_t port = model_->apiPort();
    QPointer<RemoteControl> self(this);
    QPointer<AppModel> model = model_;
    std::unique_ptr<HTTPServer> server;
    try {
        // Checked before narrowing, so a value far out of range is not wrapped onto a real port.
        if (port < 1 || port > 65535)
            throw APIError(400, "Invalid port.");
        server = std::make_unique<HTTPServer>(
            async::Runtime::shared().executor(), static_cast<int>(port),
            [self, model](HTTPRequest request) { return answer(self, model, std::move(request)); });
    } catch (const std::system_error& failure) {
        // The plain description: what() would put the failed call's name in front ("bind: ...").
        setApiProblem("Port " + text::decimal(port) + " cannot be used: " + failure.code().message());
        return;
    } catch (const std::exception& failure) {
        setApiProblem("Port " + text::decimal(port) + " cannot be used: " + failure.what());
        return;
    }

    setApiProblem(std::string("Starting…"));
    server->start([self, generation](std::optional<std::string> report) {
        asio::post(mainExecutor(), [self, generation, report = std::move(report)]() mutable {
            if (self)
                self->serverStateChanged(std::move(report), generation);
        });
    });
    server_ = std::move(server);
}

void RemoteControl::serverStateChanged(std::optional<std::string> report, std::uint64_t serverGeneration) {
    if (serverGeneration != serverGeneration_ || !server_)
        return;
    setApiProblem(std::move(report));
}

} // namespace velmora
