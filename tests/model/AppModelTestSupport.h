#pragma once

#include "ModelTestSupport.h"

#include "model/AppModel.h"
#include "storage/FileContents.h"
#include "storage/TempFolder.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

namespace velmora::test {

// An application model on a fresh settings folder, with fake network cameras and a keyring in
// memory; every model started is shut down at the end as the application's quit does it.
class AppModelFixture : public ::testing::Test {
protected:
    TempFolder folder;
    TestServices services;
    std::vector<std::unique_ptr<AppModel>> models;

    void SetUp() override { ensureApplication(); }
    void TearDown() override {
        for (auto& model : models)
            shutDown(*model);
    }

    std::filesystem::path settingsFile() const { return folder / "config.json"; }

    AppModel::Options options() const {
        AppModel::Options options;
        options.settingsFile = settingsFile();
        options.defaultPresetsFolder = folder / "Presets";
        options.services = services.services;
        return options;
    }

    AppModel& start() { return start(options()); }
    AppModel& start(AppModel::Options options) {
        models.push_back(std::make_unique<AppModel>(std::move(options)));
        return *models.back();
    }

    // The quit sequence: server stopped, pending save replaced by an immediate one, every camera
    // stopped in list order.
    static void shutDown(AppModel& model) {
        if (model.server())
            model.server()->stop();
        model.cancelSave();
        model.save();
        for (const auto& camera : model.cameras())
            runOnMain([camera] { return camera->retire(); });
    }

    static void writeFile(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    nlohmann::json readSettings() const { return nlohmann::json::parse(*readFileContents(settingsFile())); }

    static std::vector<std::string> names(const AppModel& model) {
        std::vector<std::string> result;
        for (const auto& camera : model.cameras())
            result.push_back(camera->config().name);
        return result;
    }

    // Whether a fake camera was left connected: its last connect has no shutdown after it.
    static bool leftRunning(const FakeTransport& camera) {
        bool running = false;
        for (const auto& call : camera.calls()) {
            if (call == "connect")
                running = true;
            else if (call == "shutdown")
                running = false;
        }
        return running;
    }

    // Identity of a file written anew: every atomic write makes a new inode.
    static std::optional<ino_t> inode(const std::filesystem::path& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return info.st_ino;
    }
};

} // namespace velmora::test
