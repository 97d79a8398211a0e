/*
 * Sets up an application model on a temporary folder and takes it down again. The constructor
 * writes the settings file, wires in-memory passwords and fake transports into the services, then
 * creates the model from them. The destructor removes the cameras before it destroys the model.
 */
#include "views/ContentViewFixture.h"

#include "model/QtExecutor.h"
#include "storage/ConfigStore.h"
#include "views/CameraFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora::test {

AppFixture::AppFixture(const AppConfig& config, ScanModel::Hosts scanHosts)
    : transports_(std::make_shared<std::vector<std::shared_ptr<FakeTransport>>>()),
      passwords_(std::make_shared<std::map<UUID, std::string>>()) {
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and a
    // constructor does not allow that.
    EXPECT_TRUE(dir_.isValid());
    const std::filesystem::path folder(dir_.path().toStdString());
    ConfigStore(folder / "config.json").save(config);

    auto services = std::make_shared<CameraServices>();
    // The lambdas capture shared pointers instead of the fixture, so the map stays valid for as
    // long as the services hold them.
    auto passwords = passwords_;
    services->readPassword = [passwords](const UUID& camera) {
        auto found = passwords->find(camera);
        return found == passwords->end() ? std::string() : found->second;
    };
    services->writePassword = [passwords](const std::string& password, const UUID& camera) {
        (*passwords)[camera] = password;
    };
    auto made = transports_;
    services->networkTransport = [made](const CameraConfig&, const std::string&) {
        auto camera = fakeNetworkTransport();
        made->push_back(camera);
        // One fake fills both parts of the transport, so a test drives them through a single
        // object.
        return CameraTransport{camera, camera};
    };
    AppModelOptions options;
    options.settingsFile = folder / "config.json";
    options.defaultPresetsFolder = folder / "Presets";
    options.services = services;
    options.scanHosts = std::move(scanHosts);
    model_ = std::make_unique<AppModel>(options);
}

AppFixture::~AppFixture() {
    model_->cancelSave();
    removeAllCameras(*model_);
    model_->cancelSave();
    model_.reset();
}

std::string AppFixture::password(const UUID& camera) const {
    auto found = passwords_->find(camera);
    return found == passwords_->end() ? std::string() : found->second;
}

void removeAllCameras(AppModel& model) {
    // A copy, because removal changes the model's list and the second loop still needs the
    // cameras.
    const AppModel::CameraList cameras = model.cameras();
    for (const auto& camera : cameras)
        model.removeCamera(*camera);
    for (const auto& camera : cameras)
        retire(camera);
}

} // namespace velmora::test
