#include "model/AppModel.h"

#include "async/Runtime.h"
#include "model/QtExecutor.h"
#include "remote/APIError.h"
#include "remote/ConstantTimeEqual.h"

#include <charconv>
#include <system_error>

namespace velmora {

namespace {

std::string decimal(std::int64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

// The server's handler: resolves the model, moves to the main thread, checks the access token and
// hands the request on. The weak reference is a parameter, so it lives in this coroutine's own frame.
asio::awaitable<HTTPResponse> answer(std::weak_ptr<AppModel*> weak, HTTPRequest request) {
    const HTTPResponse closing = HTTPResponse::error(APIError(500, "The app is closing."));
    if (weak.expired())
        co_return closing;
    auto onMainThread = [weak, request = std::move(request), closing]() -> asio::awaitable<HTTPResponse> {
        auto lifetime = weak.lock();
        if (!lifetime || !*lifetime)
            co_return closing;
        AppModel& model = **lifetime;
        // Read for every request, so a changed token applies at once.
        if (!model.apiToken().empty()) {
            std::optional<std::string> token = request.token();
            if (!token || !constantTimeEqual(*token, model.apiToken()))
                co_return HTTPResponse::error(APIError(401, "Missing or wrong token."));
        }
        co_return co_await model.handleRemoteRequest(request);
    };
    // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
    auto answered = async::onExecutor(mainExecutor(), std::move(onMainThread));
    co_return co_await std::move(answered);
}

} // namespace

void AppModel::restartServer() {
    // Reports still on their way from the server stopped here must not count.
    const std::uint64_t generation = ++serverGeneration_;
    if (server_) {
        server_->stop();
        server_.reset();
    }
    if (!apiEnabled_) {
        setApiProblem(std::string("Remote control is switched off."));
        return;
    }

    std::weak_ptr<AppModel*> weak = lifetime_;
    std::unique_ptr<HTTPServer> server;
    try {
        // Checked before narrowing, so a value far out of range is not wrapped onto a real port.
        if (apiPort_ < 1 || apiPort_ > 65535)
            throw APIError(400, "Invalid port.");
        server = std::make_unique<HTTPServer>(
            async::Runtime::shared().executor(), static_cast<int>(apiPort_),
            [weak](HTTPRequest request) { return answer(weak, std::move(request)); });
    } catch (const std::system_error& failure) {
        // The plain description: what() would put the failed call's name in front ("bind: ...").
        setApiProblem("Port " + decimal(apiPort_) + " cannot be used: " + failure.code().message());
        return;
    } catch (const std::exception& failure) {
        setApiProblem("Port " + decimal(apiPort_) + " cannot be used: " + failure.what());
        return;
    }

    setApiProblem(std::string("Starting…"));
    server->start([weak, generation](std::optional<std::string> report) {
        asio::post(mainExecutor(), [weak, generation, report = std::move(report)]() mutable {
            if (auto model = weak.lock(); model && *model)
                (*model)->serverStateChanged(std::move(report), generation);
        });
    });
    server_ = std::move(server);
}

void AppModel::serverStateChanged(std::optional<std::string> report, std::uint64_t serverGeneration) {
    if (serverGeneration != serverGeneration_ || !server_)
        return;
    setApiProblem(std::move(report));
}

} // namespace velmora
