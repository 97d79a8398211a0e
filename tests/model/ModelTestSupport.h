#pragma once

#include "model/CameraServices.h"
#include "model/QtExecutor.h"
#include "support/FakeTransport.h"

#include <QCoreApplication>
#include <QTest>

#include <asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace velmora::test {

using namespace std::chrono_literals;

// Generous: several builds may share the machine.
constexpr std::chrono::milliseconds patience = 60s;

// The Qt application the models post their work into, made once on the tests' main thread and
// kept until the process ends.
inline void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "velmora_model_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Turns the event loop until the condition holds or the time is up.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds timeout = patience) {
    return QTest::qWaitFor(predicate, static_cast<int>(timeout.count()));
}

// Turns the event loop for a while, for checks that something does not happen.
inline void spinFor(std::chrono::milliseconds time) {
    QTest::qWait(static_cast<int>(time.count()));
}

// Runs a main-thread coroutine to its end while the event loop turns; gives its result and
// rethrows its error.
template <typename Body> auto runOnMain(Body body, std::chrono::milliseconds timeout = patience) {
    using Result = typename decltype(body())::value_type;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<Result>) {
        asio::co_spawn(mainExecutor(), std::move(body), [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        if (!waitUntil([&] { return done; }, timeout))
            throw std::runtime_error("the main-thread task did not finish in time");
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<Result> result;
        asio::co_spawn(mainExecutor(), std::move(body), [&](std::exception_ptr e, Result value) {
            error = e;
            if (!e)
                result = std::move(value);
            done = true;
        });
        if (!waitUntil([&] { return done; }, timeout))
            throw std::runtime_error("the main-thread task did not finish in time");
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// A keyring in memory that can be told to refuse writes.
class MemoryKeyring {
public:
    std::map<UUID, std::string> items;
    std::vector<UUID> reads; // every camera whose password was read
    bool refuseWrites = false;
};

// Network cameras made as scriptable fakes, remembered in the order they were made, with the
// address and password each was made with.
struct MadeTransport {
    std::string host;
    std::string password;
    std::shared_ptr<FakeTransport> camera;
};

struct TestServices {
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
    std::shared_ptr<std::vector<MadeTransport>> made = std::make_shared<std::vector<MadeTransport>>();
    std::shared_ptr<const CameraServices> services;

    // Fakes for network cameras, or the build's own network transport.
    explicit TestServices(bool fakeNetworkCameras = true) {
        auto keyringRef = keyring;
        auto madeRef = made;
        CameraServices s;
        s.readPassword = [keyringRef](const UUID& camera) {
            keyringRef->reads.push_back(camera);
            auto it = keyringRef->items.find(camera);
            return it == keyringRef->items.end() ? std::string() : it->second;
        };
        s.writePassword = [keyringRef](const std::string& password, const UUID& camera) {
            if (keyringRef->refuseWrites)
                throw std::runtime_error(
                    "The password could not be stored in the keyring: the keyring is locked.");
            if (password.empty())
                keyringRef->items.erase(camera);
            else
                keyringRef->items[camera] = password;
        };
        if (fakeNetworkCameras) {
            s.networkTransport = [madeRef](const CameraConfig& config, const std::string& password) {
                auto camera = std::make_shared<FakeTransport>();
                CameraInfo info;
                info.model = "Fake";
                camera->setInfo(info);
                madeRef->push_back({config.host, password, camera});
                return CameraTransport{camera, camera};
            };
        } else {
            s.networkTransport = makeNetworkCameraTransport;
        }
        services = std::make_shared<const CameraServices>(std::move(s));
    }

    std::shared_ptr<FakeTransport> transport(std::size_t index) const { return made->at(index).camera; }
};

// A network camera record.
inline CameraConfig canonCamera(std::string name, std::string host = "127.0.0.1") {
    CameraConfig config;
    config.id = UUID::random();
    config.name = std::move(name);
    config.kind = CameraConfig::Kind::canon;
    config.host = std::move(host);
    config.username = "operator";
    return config;
}

} // namespace velmora::test
