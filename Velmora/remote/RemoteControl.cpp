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
#include "remote/StatusJSON.h"
#include "storage/PresetLibrary.h"

#include "async/Waiter.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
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

// The status answers, read by the server's threads without waiting for the main thread, which may
// be busy with the cameras and the windows for many milliseconds. The main thread builds a new
// edition whenever what the answers show changes while someone reads them, and a read serves the
// newest edition as long as it shows every change a client could have caused or seen before its
// request: every change of settings, cameras, presets or connection, and every remote command. A
// camera's moves (its pose, its subject, its status line) come from the camera many times a second;
// a read does not wait for them while editions follow them, only after a pause in the reads.
//
// A read that cannot use the edition waits for the next one, begun after it arrived, and shares
// it with every read waiting with it.
struct RemoteControl::StatusBoard {
    struct Camera {
        UUID id;
        std::string name;
        std::shared_ptr<const HTTPResponse> answer;
    };
    struct Edition {
        std::uint64_t generation = 0; // the value of `changed` it was built at
        std::string folder;           // the presets folder's fingerprint the list was read with
        std::shared_ptr<const HTTPResponse> list;
        std::vector<Camera> cameras;
    };

    // Posts a rebuild to the main thread; callable from any thread.
    std::function<void()> requestRebuild;

    std::mutex mutex;
    // Under `mutex`:
    std::shared_ptr<const Edition> edition;
    std::uint64_t changed = 1; // counts every change of what the answers show
    std::uint64_t settled = 1; // `changed` after the last change every later read must show
    std::vector<async::Waiter> waiters;
    bool rebuildPosted = false; // and not begun yet
    bool following = false;     // every change has a rebuild on its way
    bool closed = false;
    std::chrono::steady_clock::time_point lastRead{};
    std::filesystem::path presetsFolder;

    // While someone has read within this time, editions follow every change.
    static constexpr std::chrono::seconds followTime{2};

    // On the main thread, after a change. `mustShow`: every later read shows it.
    void noteChange(bool mustShow) {
        bool post = false;
        {
            std::lock_guard lock(mutex);
            ++changed;
            if (mustShow)
                settled = changed;
            following = std::chrono::steady_clock::now() - lastRead < followTime;
            if ((following || !waiters.empty()) && !rebuildPosted && !closed)
                post = rebuildPosted = true;
        }
        if (post)
            requestRebuild();
    }

    void close() {
        std::vector<async::Waiter> woken;
        {
            std::lock_guard lock(mutex);
            closed = true;
            woken = std::move(waiters);
        }
        for (auto& waiter : woken)
            waiter.wake();
    }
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
// `changes` (when given) learns that the command may have changed what the status shows, before
// its answer leaves, so that a status read after that answer shows the change.
asio::awaitable<Performed> perform(QPointer<RemoteControl> remote, QPointer<AppModel> model,
                                   APICommand command, std::shared_ptr<RemoteControl::StatusBoard> changes) {
    auto onMainThread = [remote, model, changes,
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
        if (changes)
            changes->noteChange(true);
        co_return performed;
    };
    // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
    auto performed = async::onExecutor(mainExecutor(), std::move(onMainThread));
    co_return co_await std::move(performed);
}

HTTPResponse answerOf(Performed performed) {
    return performed.object ? HTTPResponse::json(200, std::move(*performed.object))
                            : std::move(performed.failure);
}

} // namespace

namespace {

// A status answer from the board: the list (no camera) or the answer about the camera `camera`
// names.
asio::awaitable<HTTPResponse> boardStatus(std::shared_ptr<RemoteControl::StatusBoard> board,
                                          std::optional<std::string> camera) {
    using Board = RemoteControl::StatusBoard;
    std::string folder;
    if (!camera) {
        // The list shows the presets as the folder holds them now, files dropped in by hand too.
        std::filesystem::path presets;
        {
            std::lock_guard lock(board->mutex);
            presets = board->presetsFolder;
        }
        folder = PresetLibrary(presets).fingerprint();
    }
    std::shared_ptr<const Board::Edition> edition;
    for (bool waited = false;; waited = true) {
        {
            std::lock_guard lock(board->mutex);
            if (board->closed)
                co_return closing();
            board->lastRead = std::chrono::steady_clock::now();
            edition = board->edition;
            // After a wait, the edition was begun after the request arrived.
            if (edition &&
                (waited || (edition->generation >= board->settled && (camera || edition->folder == folder) &&
                            (edition->generation >= board->changed || board->following))))
                break;
        }
        auto registerWaiter = [&board](async::Waiter waiter) {
            std::unique_lock lock(board->mutex);
            if (board->closed) {
                lock.unlock();
                waiter.wake();
                return;
            }
            board->waiters.push_back(std::move(waiter));
            // Only a rebuild begun from here on shows everything before the request.
            const bool post = !board->rebuildPosted;
            board->rebuildPosted = true;
            lock.unlock();
            if (post)
                board->requestRebuild();
        };
        auto rebuilt = async::Waiter::wait(registerWaiter, nullptr);
        co_await std::move(rebuilt);
    }
    if (!camera)
        co_return *edition->list;
    auto index = APIRouter::index(
        *camera, edition->cameras, [](const Board::Camera& c) { return c.id; },
        [](const Board::Camera& c) -> const std::string& { return c.name; });
    if (!index)
        co_return HTTPResponse::error(unknownCamera(*camera));
    co_return *edition->cameras[*index].answer;
}

// The server's handler. The token check and the routing need nothing of the main thread; the
// command itself is carried out there.
asio::awaitable<HTTPResponse> answer(std::shared_ptr<RemoteControl::Gate> gate,
                                     std::shared_ptr<RemoteControl::StatusBoard> board,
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

    if (command.as<APICommand::Status>()) {
        auto status = boardStatus(std::move(board), std::nullopt);
        co_return co_await std::move(status);
    }
    if (auto camera = command.as<APICommand::CameraStatus>()) {
        auto status = boardStatus(std::move(board), camera->camera);
        co_return co_await std::move(status);
    }
    // The diagnostics change nothing the status shows; every other command may.
    const bool diagnostics = command.as<APICommand::Diagnostics>() != nullptr;
    auto performing = perform(remote, model, std::move(command), diagnostics ? nullptr : board);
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
      statusBoard_(std::make_shared<StatusBoard>()) {
    // The token needs no restart: the handler reads it for every request.
    gate_->token = model.apiToken();
    statusBoard_->requestRebuild = [self = QPointer<RemoteControl>(this)] {
        asio::post(mainExecutor(), [self] {
            if (self)
                self->rebuildStatus();
        });
    };
    statusBoard_->presetsFolder = model.presets().presetLibrary().folder();
    connect(&model.presets(), &PresetsModel::presetsFolderPathChanged, this, [this] {
        if (!model_)
            return;
        {
            std::lock_guard lock(statusBoard_->mutex);
            statusBoard_->presetsFolder = model_->presets().presetLibrary().folder();
        }
        statusBoard_->noteChange(true);
    });
    for (auto changed : {&PresetsModel::settingsPresetsChanged, &PresetsModel::allCamerasPresetsChanged})
        connect(&model.presets(), changed, this, [this] { statusBoard_->noteChange(true); });
    connect(&model, &AppModel::camerasChanged, this, [this] {
        watchCameras();
        statusBoard_->noteChange(true);
    });
    watchCameras();
    connect(&model, &AppModel::apiTokenChanged, this, [this] {
        std::lock_guard lock(gate_->mutex);
        gate_->token = model_ ? model_->apiToken() : std::string();
    });
    connect(&model, &QObject::destroyed, this, [this] {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->open = false;
        }
        statusBoard_->close();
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
    statusBoard_->close();
    if (server_)
        server_->stop();
}

void RemoteControl::watchCameras() {
    for (const auto& connection : cameraConnections_)
        disconnect(connection);
    cameraConnections_.clear();
    if (!model_)
        return;
    // What a client may have caused or seen must show in the next read; the camera's moves need not.
    using Signal = void (CameraModel::*)();
    const Signal settled[] = {&CameraModel::configChanged,     &CameraModel::infoChanged,
                              &CameraModel::isTrackingChanged, &CameraModel::connectionChanged,
                              &CameraModel::errorChanged,      &CameraModel::gaveUpChanged,
                              &CameraModel::hasPositionChanged};
    const Signal moving[] = {&CameraModel::snapshotChanged, &CameraModel::statusTextChanged};
    for (const auto& camera : model_->cameras()) {
        for (Signal changed : settled)
            cameraConnections_.push_back(
                connect(camera.get(), changed, this, [this] { statusBoard_->noteChange(true); }));
        for (Signal changed : moving)
            cameraConnections_.push_back(
                connect(camera.get(), changed, this, [this] { statusBoard_->noteChange(false); }));
    }
}

void RemoteControl::rebuildStatus() {
    StatusBoard& board = *statusBoard_;
    std::vector<async::Waiter> waiters;
    {
        std::lock_guard lock(board.mutex);
        board.rebuildPosted = false;
        waiters = std::move(board.waiters);
    }
    if (!model_) {
        board.close();
        return;
    }
    AppModel& app = *model_;
    // The folder is listed again only when something in it changed since the last listing.
    const std::string folder = app.presets().presetLibrary().fingerprint();
    if (folder != listedPresetsFolder_) {
        app.presets().reloadPresets();
        listedPresetsFolder_ = folder;
    }
    auto edition = std::make_shared<StatusBoard::Edition>();
    {
        std::lock_guard lock(board.mutex);
        edition->generation = board.changed;
    }
    edition->folder = folder;
    nlohmann::json statuses = nlohmann::json::array();
    for (const auto& camera : app.cameras()) {
        nlohmann::json status = statusJSON(app, *camera);
        edition->cameras.push_back({camera->id(), camera->config().name,
                                    std::make_shared<const HTTPResponse>(HTTPResponse::json(
                                        200, nlohmann::json{{"ok", true}, {"camera", status}}))});
        statuses.push_back(std::move(status));
    }
    edition->list = std::make_shared<const HTTPResponse>(
        HTTPResponse::json(200, statusListAnswerJSON(app, std::move(statuses))));
    {
        std::lock_guard lock(board.mutex);
        board.edition = std::move(edition);
    }
    for (auto& waiter : waiters)
        waiter.wake();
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
            [gate = gate_, board = statusBoard_, self, model](HTTPRequest request) {
                return answer(gate, board, self, model, std::move(request));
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
