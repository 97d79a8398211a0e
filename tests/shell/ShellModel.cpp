#include "shell/ShellModel.h"

#include "model/QtExecutor.h"
#include "shell/ShellEnvironment.h"
#include "storage/ConfigStore.h"

#include <gtest/gtest.h>

namespace velmora::test {

ShellModel::ShellModel(const AppConfig& config, bool writeFile)
    : dir_(scratchFolder() + QStringLiteral("/model-XXXXXX")),
      transports_(std::make_shared<std::vector<std::shared_ptr<FakeTransport>>>()) {
    EXPECT_TRUE(dir_.isValid());
    if (writeFile)
        ConfigStore(settingsFile()).save(config);
    CameraServices services;
    services.readPassword = [](const UUID&) { return std::string(); };
    services.writePassword = [](const std::string&, const UUID&) {};
    auto made = transports_;
    services.networkTransport = [made](const CameraConfig&, const std::string&) {
        auto camera = std::make_shared<FakeTransport>();
        CameraInfo info;
        info.model = "Fake";
        camera->setInfo(info);
        made->push_back(camera);
        return CameraTransport{camera, camera};
    };
    AppModelOptions options;
    options.settingsFile = settingsFile();
    options.defaultPresetsFolder = presetsFolder();
    options.services = std::make_shared<const CameraServices>(std::move(services));
    model_ = std::make_unique<AppModel>(std::move(options));
}

ShellModel::~ShellModel() {
    // As the application's quit does: no more saves, every camera out of use before the folder goes.
    if (model_->server())
        model_->server()->stop();
    model_->cancelSave();
    for (const auto& camera : model_->cameras()) {
        bool done = false;
        asio::co_spawn(mainExecutor(), camera->retire(), [&done](std::exception_ptr) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(60)));
    }
    model_.reset();
}

std::filesystem::path ShellModel::folder() const {
    return std::filesystem::path(dir_.path().toStdString());
}

CameraConfig networkCamera(const std::string& name, const std::string& host) {
    CameraConfig config;
    config.id = UUID::random();
    config.name = name;
    config.kind = CameraConfig::Kind::canon;
    config.host = host;
    config.username = "operator";
    return config;
}

} // namespace velmora::test
