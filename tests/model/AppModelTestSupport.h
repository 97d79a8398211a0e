#pragma once

#include "ModelTestSupport.h"

#include "model/AppModel.h"
#include "remote/RemoteControl.h"
#include "storage/FileContents.h"
#include "storage/TempFolder.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

namespace velmora::test {

// An application model with its remote control, as the application makes them.
struct StartedApp {
    std::unique_ptr<AppModel> model;
    std::unique_ptr<RemoteControl> remote; // goes first, as in the application
};

// An application model on a fresh settings folder, with fake network cameras and a keyring in
// memory; every model started is shut down at the end as the application's quit does it.
class AppModelFixture : public ::testing::Test {
protected:
    TempFolder folder;
    TestServices services;
    std::vector<StartedApp> apps;

    void SetUp() override { ensureApplication(); }
    void TearDown() override {
        for (auto& app : apps)
            shutDown(*app.model);
    }

    std::filesystem::path settingsFile() const { return folder / "config.json"; }

    AppModel::Options options() const {
        AppModel::Options options;
        options.settingsFile = settingsFile();
        options.defaultPresetsFolder = folder / "Presets";
        options.services = services.services;
        return options;
    }

    // A model and its remote control; the remote control is remote(model).
    AppModel& start() { return start(options()); }
    AppModel& start(AppModel::Options options) {
        StartedApp app;
        app.model = std::make_unique<AppModel>(std::move(options));
        app.remote = std::make_unique<RemoteControl>(*app.model);
        apps.push_back(std::move(app));
        return *apps.back().model;
    }
    RemoteControl& remote(const AppModel& model) {
        for (auto& app : apps)
            if (app.model.get() == &model)
                return *app.remote;
        throw std::logic_error("a model not started here");
    }

    // The quit sequence: server stopped, pending save replaced by an immediate one, every camera
    // stopped in list order.
    void shutDown(AppModel& model) {
        if (HTTPServer* server = remote(model).server())
            server->stop();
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
