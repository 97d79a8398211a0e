#pragma once

#include "model/AppModel.h"
#include "remote/RemoteControl.h"
#include "storage/AppConfig.h"
#include "support/FakeTransport.h"
#include "views/FakeNetworkCamera.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// A temporary folder holding a settings file and the default presets folder, and the options of an
// application model on it: passwords kept in memory, network cameras played by fakes that never
// touch the network.
class ShellFolder {
public:
    // Writes `config` as the settings file.
    explicit ShellFolder(const AppConfig& config = AppConfig());

    AppModelOptions options() const;
    std::filesystem::path folder() const;
    std::filesystem::path settingsFile() const { return folder() / "config.json"; }
    std::filesystem::path presetsFolder() const { return folder() / "Presets"; }
    // The fakes made for network cameras, in the order they were made.
    const std::vector<std::shared_ptr<FakeTransport>>& transports() const { return *transports_; }

private:
    QTemporaryDir dir_;
    std::shared_ptr<std::vector<std::shared_ptr<FakeTransport>>> transports_;
};

// Takes every camera out of use as the application's quit does, and stops the remote control.
void shutDown(AppModel& model, RemoteControl& remote);

// An application model with its remote control on a ShellFolder, shut down when it goes.
class ShellModel : public ShellFolder {
public:
    explicit ShellModel(const AppConfig& config = AppConfig());
    ~ShellModel();

    AppModel& model() { return *model_; }
    RemoteControl& remote() { return *remote_; }

private:
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<RemoteControl> remote_;
};

} // namespace velmora::test
