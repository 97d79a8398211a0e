#pragma once

// What the benchmarks that drive the application model without windows share: the Qt application
// object, the main thread's event loop, a free loopback port, one remote request, many clients'
// requests at once, and the model with its remote control in a folder of its own.

#include "LoopbackRequest.h"
#include "ProcessorTime.h"
#include "async/Task.h"
#include "model/AppModel.h"
#include "model/CameraModel.h"
#include "model/CameraServices.h"
#include "model/QtExecutor.h"
#include "remote/RemoteControl.h"
#include "support/ServeUntil.h"
#include "tracking/HostTime.h"

#include <QCoreApplication>

#include <asio.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::bench {

inline void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "velmora-bench";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

using test::serveUntil;

// The logs of a camera's session, asked for through its model on the main thread, the event loop
// turning until they are there.
inline SessionDiagnostics diagnosticsOf(CameraModel& camera) {
    auto logs = std::make_shared<std::optional<SessionDiagnostics>>();
    asio::co_spawn(mainExecutor(), camera.diagnostics(),
                   [logs](std::exception_ptr failure, SessionDiagnostics found) {
                       if (!failure)
                           *logs = std::move(found);
                   });
    if (!serveUntil([&] { return logs->has_value(); }))
        throw std::runtime_error("the session's logs did not come");
    return **logs;
}

inline int freePort() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// The value below which `fraction` of the values lie; 0 for none.
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

// Requests sent by several clients at once: each one's latency, the ones that failed, and the time
// all of them took.
struct Load {
    std::vector<double> latencies; // seconds
    int failed = 0;
    double seconds = 0;
    double clientSeconds = 0; // processor time of the clients' own threads
};

// `clients` threads make `total` attempts between them, one after the other on each thread, while
// the main thread serves its event loop. `attempt` sends one request and says whether its answer
// was the one expected. With an `interval`, each client sends on a fixed schedule (one request per
// interval, the clients spread evenly over it) instead of at once after each answer, and a
// latency counts from the scheduled time, so that a late answer also delays what waited behind it.
template <typename Attempt>
Load loadFrom(int clients, int total, Attempt attempt,
              std::chrono::microseconds interval = std::chrono::microseconds(0)) {
    using namespace std::chrono_literals;
    std::atomic<int> failed{0};
    std::vector<std::future<std::pair<std::vector<double>, double>>> running;
    const double start = hostTime();
    const double step = std::chrono::duration<double>(interval).count();
    for (int c = 0; c < clients; ++c) {
        const int count = total / clients + (c < total % clients ? 1 : 0);
        const double first = start + step * c / clients;
        running.push_back(std::async(std::launch::async, [&, count, first] {
            std::vector<double> latencies;
            for (int i = 0; i < count; ++i) {
                double sent = hostTime();
                if (step > 0) {
                    const double due = first + step * i;
                    if (due > sent)
                        std::this_thread::sleep_for(std::chrono::duration<double>(due - sent));
                    sent = due;
                }
                if (!attempt())
                    failed.fetch_add(1);
                latencies.push_back(hostTime() - sent);
            }
            return std::pair{std::move(latencies), threadProcessorSeconds()};
        }));
    }
    serveUntil([&] {
        return std::all_of(running.begin(), running.end(),
                           [](auto& f) { return f.wait_for(0s) == std::future_status::ready; });
    });
    Load load;
    load.seconds = hostTime() - start;
    for (auto& f : running) {
        auto [part, used] = f.get();
        load.latencies.insert(load.latencies.end(), part.begin(), part.end());
        load.clientSeconds += used;
    }
    load.failed = failed.load();
    return load;
}

// Stops the remote control, retires every camera, then lets go of both and removes `folder`.
inline void shutDown(std::unique_ptr<AppModel>& model, std::unique_ptr<RemoteControl>& remote,
                     const std::filesystem::path& folder) {
    if (remote->server())
        remote->server()->stop();
    model->cancelSave();
    bool done = false;
    async::TaskHandle::spawn(mainExecutor(), [&]() -> asio::awaitable<void> {
        for (const auto& c : model->cameras())
            co_await c->retire();
        done = true;
    });
    serveUntil([&] { return done; });
    remote.reset();
    model.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The application model in a temporary folder of its own, with no keyring, and remote control on
// at a free loopback port; network cameras are made by `networkTransport` (by default there are
// none). Everything goes, the folder with it, when the object does.
struct ModelStage {
    std::filesystem::path folder;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<RemoteControl> remote;
    int port = 0;

    explicit ModelStage(TransportFactory networkTransport = nullptr) {
        ensureApplication();
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        folder = pattern;
        CameraServices services;
        services.readPassword = [](const UUID&) { return std::string(); };
        services.writePassword = [](const std::string&, const UUID&) {};
        services.networkTransport = std::move(networkTransport);
        if (!services.networkTransport)
            services.networkTransport = [](const CameraConfig&, const std::string&) -> CameraTransport {
                throw std::runtime_error("no network cameras here");
            };
        AppModel::Options options;
        options.settingsFile = folder / "config.json";
        options.defaultPresetsFolder = folder / "Presets";
        options.services = std::make_shared<const CameraServices>(std::move(services));
        model = std::make_unique<AppModel>(std::move(options));
        remote = std::make_unique<RemoteControl>(*model);
        port = freePort();
        model->setApiPort(port);
        model->setApiEnabled(true);
    }
    ~ModelStage() { shutDown(model, remote, folder); }
    ModelStage(const ModelStage&) = delete;
    ModelStage& operator=(const ModelStage&) = delete;
};

} // namespace velmora::bench
