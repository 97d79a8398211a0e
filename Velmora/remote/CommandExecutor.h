#pragma once

#include "remote/APICommand.h"
#include "remote/APIError.h"

#include <nlohmann/json_fwd.hpp>

#include <QPointer>

#include <asio.hpp>

#include <cstddef>
#include <memory>
#include <string_view>

namespace velmora {

class AppModel;
class CameraModel;

// Carries out one remote command on the application model, on the main thread, through the same
// camera-model operations the windows use, so a button panel and the operator change cameras alike.
// It returns the object of a successful answer ("ok": true and, for a command on one camera, that
// camera's status built after the change) and throws an APIError for every failure a caller should
// read. Cameras and zones are looked up before anything changes.
//
// While it waits on a camera session, other main-thread work runs: the camera list is read afresh
// after every wait, the camera looked up stays alive, and a model destroyed meanwhile ends the
// command with 500 "The app is closing.".
class CommandExecutor {
public:
    // `model` turns null when the application model is destroyed.
    explicit CommandExecutor(QPointer<AppModel> model);

    // Every command but the development frame, which the request handler answers itself.
    asio::awaitable<nlohmann::json> perform(APICommand command);

private:
    // The model, or the closing error when it is gone.
    AppModel& model() const;
    nlohmann::json withCamera(const CameraModel& camera) const;

    // The answer to each case. Every case but the status list and the all-camera preset names one
    // camera, looked up before anything changes.
    asio::awaitable<nlohmann::json> answer(const APICommand::Status&) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::ApplyAllCamerasPreset& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::DevFrame&) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::CameraStatus& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::Diagnostics& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::Tracking& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::Connection& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::Set& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::ZoneEnabled& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::ZoneSet& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::Subject& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::ApplySettingsPreset& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::RecallCameraPreset& c) const;
    asio::awaitable<nlohmann::json> answer(const APICommand::Shot& c) const;

    asio::awaitable<nlohmann::json> diagnostics(std::shared_ptr<CameraModel> camera) const;
    asio::awaitable<nlohmann::json> trackingAll(Switch value) const;
    asio::awaitable<nlohmann::json> tracking(std::shared_ptr<CameraModel> camera, Switch value) const;
    asio::awaitable<nlohmann::json> disconnect(std::shared_ptr<CameraModel> camera) const;
    asio::awaitable<nlohmann::json> subject(std::shared_ptr<CameraModel> camera, bool next) const;
    asio::awaitable<nlohmann::json> recallCameraPreset(std::shared_ptr<CameraModel> camera,
                                                       APICommand::RecallCameraPreset command) const;
    nlohmann::json set(CameraModel& camera, const APICommand::Values& values) const;
    nlohmann::json zoneEnabled(CameraModel& camera, std::string_view zone, Switch value) const;
    nlohmann::json zoneSet(CameraModel& camera, std::string_view zone,
                           const APICommand::Values& values) const;
    nlohmann::json applyAllCamerasPreset(std::string_view name) const;
    nlohmann::json applySettingsPreset(CameraModel& camera, std::string_view name) const;
    nlohmann::json shot(CameraModel& camera, std::string_view size) const;
    nlohmann::json status() const;

    QPointer<AppModel> model_;
};

// The camera a caller's text names: its 1-based place in the list, its identity, or its name in
// any letter case. Throws APIError 404 when none matches.
std::shared_ptr<CameraModel> cameraMatching(const AppModel& model, std::string_view text);
// The error for a camera text that names no camera.
APIError unknownCamera(std::string_view text);
// The position of the camera's zone a caller's text names, by the same rule. Throws APIError 404.
std::size_t zoneIndexMatching(const CameraModel& camera, std::string_view text);

} // namespace velmora
