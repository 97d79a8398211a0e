/*
 * Builds an application model on a temporary folder with fake network cameras, and takes it down
 * in a fixed order. The folder part comes first, since the model's options are made from it. On
 * destruction the server stops and every camera retires before the model is freed.
 */
#include "shell/ShellModel.h"

#include "model/QtExecutor.h"
#include "shell/ShellEnvironment.h"
#include "storage/ConfigStore.h"

#include <gtest/gtest.h>

namespace velmora::test {

ShellFolder::ShellFolder(const AppConfig& config)
    : dir_(scratchFolder() + QStringLiteral("/model-XXXXXX")),
      transports_(std::make_shared<std::vector<std::shared_ptr<FakeTransport>>>()) {
    EXPECT_TRUE(dir_.isValid());
    ConfigStore(settingsFile()).save(config);
}

AppModelOptions ShellFolder::options() const {
    CameraServices services;
    services.readPassword = [](const UUID&) { return std::string(); };
    services.writePassword = [](const std::string&, const UUID&) {};
    // The lambda shares ownership of the list, so it can outlive this object.
    auto made = transports_;
    services.networkTransport = [made](const CameraConfig&, const std::string&) {
        auto camera = fakeNetworkTransport();
        made->push_back(camera);
        return CameraTransport{camera, camera};
    };
    AppModelOptions options;
    options.settingsFile = settingsFile();
    options.defaultPresetsFolder = presetsFolder();
    options.services = std::make_shared<const CameraServices>(std::move(services));
    return options;
}

std::filesystem::path ShellFolder::folder() const {
    return std::filesystem::path(dir_.path().toStdString());
}

void shutDown(AppModel& model, RemoteControl& remote) {
    if (remote.server())
        remote.server()->stop();
    model.cancelSave();
    for (const auto& camera : model.cameras()) {
        bool done = false;
        // An exception from retire is ignored; done says only that the coroutine has ended.
        asio::co_spawn(mainExecutor(), camera->retire(), [&done](std::exception_ptr) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(60)));
    }
}

ShellModel::ShellModel(const AppConfig& config)
    : ShellFolder(config), model_(std::make_unique<AppModel>(options())),
      remote_(std::make_unique<RemoteControl>(*model_)) {}

ShellModel::~ShellModel() {
    shutDown(*model_, *remote_);
    // The remote control was built on the model, so it goes first.
    remote_.reset();
    model_.reset();
}

} // namespace velmora::test
