#pragma once

#include "model/AppModel.h"
#include "storage/AppConfig.h"
#include "storage/CameraConfig.h"
#include "support/FakeTransport.h"
#include "views/FakeNetworkCamera.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// An application model on a temporary settings folder: passwords kept in memory, network cameras
// played by fake transports that never touch the network. Its cameras are taken out of use as the
// application's quit does when it goes.
class AppFixture {
public:
    // Writes `config` as the settings file first (no cameras: the model adds the demo camera). The
    // add-camera sheet's scan asks `scanHosts` (by default nobody: no test probes a real network).
    explicit AppFixture(const AppConfig& config = AppConfig(), ScanModel::Hosts scanHosts = {});
    ~AppFixture();

    AppModel& model() const { return *model_; }
    // The fakes made for network cameras, in the order they were made.
    const std::vector<std::shared_ptr<FakeTransport>>& transports() const { return *transports_; }
    // The password each camera's keyring item holds.
    std::string password(const UUID& camera) const;

private:
    QTemporaryDir dir_;
    std::shared_ptr<std::vector<std::shared_ptr<FakeTransport>>> transports_;
    std::shared_ptr<std::map<UUID, std::string>> passwords_;
    std::unique_ptr<AppModel> model_;
};

// Removes every camera from the model and waits until their sessions have stopped.
void removeAllCameras(AppModel& model);

} // namespace velmora::test
