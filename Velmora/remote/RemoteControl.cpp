#include "remote/RemoteControl.h"

#include "text/Text.h"

#include "async/Runtime.h"
#include "model/AppModel.h"
#include "model/QtExecutor.h"
#include "remote/APIError.h"
#include "remote/APIRouter.h"
#include "remote/CommandExecutor.h"
#include "remote/ConstantTimeEqual.h"
#include "remote/DiagnosticsJSON.h"

#include "async/Waiter.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <system_error>
#include <variant>
#include <vector>

namespace velmora {

// What the server's threads may know of the application without asking the main thread: whether
// it is still there and the access token. The main thread keeps it current (the token is copied
// in when it changes, before the next request can see it), so refusals of a missing token and of
// unknown paths never wait for the main thread.
struct RemoteControl::Gate {
    std::mutex mutex;
    bool open = true;
    std::string token;
};

namespace {

// The outcome of a command on the main thread: the object of a successful answer, written into
// the answer afterwards on a server thread, or the whole answer when it failed.
struct Performed {
    std::optional<nlohmann::json> object;
    HTTPResponse failure;
};

HTTPResponse closing() {
    return HTTPResponse::error(APIError(500, "The app is closing."));
}

// Carries the command out on the main thread. The model is reached only through the guarded
// pointers, since it may go while the command waits on a camera.
asio::awaitable<Performed> perform(QPointer<RemoteControl> remote, QPointer<AppModel> model,
                                   APICommand command) {
    auto onMainThread = [remote, model,
                         command = std::move(command)]() mutable -> asio::awaitable<Performed> {
        if (!remote || !model)
            co_return Performed{std::nullopt, closing()};
        CommandExecutor executor(model);
        Performed performed;
        try {
            auto running = executor.perform(std::move(command));
            performed.object = co_await std::move(running);
        } catch (const APIError& failure) {
            performed.failure = HTTPResponse::error(failure);
        } catch (const std::exception& failure) {
            performed.failure = HTTPResponse::error(APIError(500, failure.what()));
        }
        co_return performed;
    };
    // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
    auto performed = async::onExecutor(mainExecutor(), std::move(onMainThread));
    co_return co_await std::move(performed);
}

HTTPResponse answerOf(Performed performed) {
    return performed.object ? HTTPResponse::json(200, *performed.object) : std::move(performed.failure);
}

} // namespace

// Status requests that arrive while one of the same kind waits for the main thread share its
// answer: a button panel polling from many places then costs the main thread one status a turn,
// not one per request. A request joins only a round the main thread has not begun, so every
// answer is built after its request arrived.
struct RemoteControl::StatusRounds {
    struct Round {
        // Under StatusRounds::mutex.
        bool done = false;
        std::vector<async::Waiter> waiters;
        std::shared_ptr<const HTTPResponse> response;
    };
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Round>> pending; // by command, until its round begins
};

namespace {

// The status list or one camera's status, built once for every request that joined the round.
asio::awaitable<HTTPResponse> sharedStatus(std::shared_ptr<RemoteControl::StatusRounds> rounds,
                                           QPointer<RemoteControl> remote, QPointer<AppModel> model,
                                           APICommand command, std::string key) {
    using Round = RemoteControl::StatusRounds::Round;
    std::shared_ptr<Round> round;
    bool leads = false;
    {
        std::lock_guard lock(rounds->mutex);
        std::shared_ptr<Round>& slot = rounds->pending[key];
        if (!slot) {
            slot = std::make_shared<Round>();
            leads = true;
        }
        round = slot;
    }
    if (!leads) {
        auto registerWaiter = [&](async::Waiter waiter) {
            std::unique_lock lock(rounds->mutex);
            if (!round->done) {
                round->waiters.push_back(std::move(waiter));
                return;
            }
            lock.unlock();
            waiter.wake();
        };
        auto answered = async::Waiter::wait(registerWaiter, nullptr);
        co_await std::move(answered);
        co_return *round->response;
    }

    auto onMainThread = [rounds, round, key, remote, model,
                         command = std::move(command)]() mutable -> asio::awaitable<Performed> {
        {
            // From here on, newcomers wait for the next round.
            std::lock_guard lock(rounds->mutex);
            if (auto it = rounds->pending.find(key); it != rounds->pending.end() && it->second == round)
                rounds->pending.erase(it);
        }
        auto performed = perform(remote, model, std::move(command));
        co_return co_await std::move(performed);
    };
    auto performed = async::onExecutor(mainExecutor(), std::move(onMainThread));
    auto response = std::make_shared<const HTTPResponse>(answerOf(co_await std::move(performed)));
    std::vector<async::Waiter> waiters;
    {
        std::lock_guard lock(rounds->mutex);
        round->done = true;
        round->response = response;
        waiters = std::move(round->waiters);
    }
    for (auto& waiter : waiters)
        waiter.wake();
    co_return *response;
}

// The server's handler. The token check and the routing need nothing of the main thread; the
// command itself is carried out there.
asio::awaitable<HTTPResponse> answer(std::shared_ptr<RemoteControl::Gate> gate,
                                     std::shared_ptr<RemoteControl::StatusRounds> rounds,
                                     QPointer<RemoteControl> remote, QPointer<AppModel> model,
                                     HTTPRequest request) {
    {
        std::lock_guard lock(gate->mutex);
        if (!gate->open)
            co_return closing();
        if (!gate->token.empty()) {
            std::optional<std::string> token = request.token();
            if (!token || !constantTimeEqual(*token, gate->token))
                co_return HTTPResponse::error(APIError(401, "Missing or wrong token."));
        }
    }
    APICommand::Values query = std::move(request.query);
    query.erase("token");
    APIRouter::Result routed = APIRouter::route(request.path, query);
    if (const APIError* failure = std::get_if<APIError>(&routed))
        co_return HTTPResponse::error(*failure);
    APICommand command = std::get<APICommand>(std::move(routed));
    // The development frame is not served remotely, whatever camera it names.
    if (command.as<APICommand::DevFrame>())
        co_return HTTPResponse::error(APIError(404, "Unknown action."));

    std::optional<std::string> statusKey;
    if (command.as<APICommand::Status>())
        statusKey = "status";
    else if (auto camera = command.as<APICommand::CameraStatus>())
        statusKey = "camera\n" + camera->camera;
    if (statusKey) {
        auto shared =
            sharedStatus(std::move(rounds), remote, model, std::move(command), std::move(*statusKey));
        co_return co_await std::move(shared);
    }
    const bool diagnostics = command.as<APICommand::Diagnostics>() != nullptr;
    auto performing = perform(remote, model, std::move(command));
    Performed performed = co_await std::move(performing);
    if (diagnostics && performed.object) {
        // Hundreds of kilobytes: not written on the server's strand, which every connection needs.
        auto written = diagnosticsAnswerOnRuntime(std::move(*performed.object));
        co_return co_await std::move(written);
    }
    co_return answerOf(std::move(performed));
}

} // namespace

RemoteControl::RemoteControl(AppModel& model, QObject* parent)
    : QObject(parent), model_(&model), gate_(std::make_shared<Gate>()),
      statusRounds_(std::make_shared<StatusRounds>()) {
    // The token needs no restart: the handler reads it for every request.
    gate_->token = model.apiToken();
    connect(&model, &AppModel::apiTokenChanged, this, [this] {
        std::lock_guard lock(gate_->mutex);
        gate_->token = model_ ? model_->apiToken() : std::string();
    });
    connect(&model, &QObject::destroyed, this, [this] {
        std::lock_guard lock(gate_->mutex);
        gate_->open = false;
    });
    connect(&model, &AppModel::apiEnabledChanged, this, &RemoteControl::restartServer);
    connect(&model, &AppModel::apiPortChanged, this, &RemoteControl::restartServer);
    restartServer();
}

RemoteControl::~RemoteControl() {
    {
        std::lock_guard lock(gate_->mutex);
        gate_->open = false;
    }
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
            [gate = gate_, rounds = statusRounds_, self, model](HTTPRequest request) {
                return answer(gate, rounds, self, model, std::move(request));
            });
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
