#pragma once

#include "model/AppModel.h"
#include "storage/AppConfig.h"
#include "support/FakeTransport.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// An application model on its own temporary folder (settings file and default presets folder),
// with passwords kept in memory and network cameras played by fakes that never touch the network.
class ShellModel {
public:
    // Writes `config` as the settings file first, unless it is empty of cameras and `writeFile` is
    // false (then the model starts with its demo camera).
    explicit ShellModel(const AppConfig& config = AppConfig(), bool writeFile = true);
    ~ShellModel();

    AppModel& model() { return *model_; }
    std::filesystem::path folder() const;
    std::filesystem::path settingsFile() const { return folder() / "config.json"; }
    std::filesystem::path presetsFolder() const { return folder() / "Presets"; }
    // The fakes made for network cameras, in the order they were made.
    const std::vector<std::shared_ptr<FakeTransport>>& transports() const { return *transports_; }

private:
    QTemporaryDir dir_;
    std::shared_ptr<std::vector<std::shared_ptr<FakeTransport>>> transports_;
    std::unique_ptr<AppModel> model_;
};

// A network camera record on a loopback address (never contacted: the fakes stand in).
CameraConfig networkCamera(const std::string& name, const std::string& host);

} // namespace velmora::test
