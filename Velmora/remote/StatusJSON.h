#pragma once

#include <nlohmann/json_fwd.hpp>

namespace velmora {

class AppModel;
class CameraModel;

// The status object of one camera in remote answers: what it does (connection, tracking, status
// line, subject), its dials in the units the remote "set" takes, its zones with the active one, the
// tracking presets saved for it, the camera's own presets, and its pose and error when it has them.
//
// Built from what the camera model last received, on the main thread, without waiting. "index" is
// the camera's 1-based place in the model's camera list; a camera no longer in the list has none.
nlohmann::json statusJSON(const AppModel& model, const CameraModel& camera);

// The answer about one camera: "ok" and its status object.
nlohmann::json cameraStatusAnswerJSON(const AppModel& model, const CameraModel& camera);
// The answer of the status list: every camera's status in list order and the names of the
// all-camera presets, as the model's preset lists hold them now (a caller reloads them first).
nlohmann::json statusListAnswerJSON(const AppModel& model);
// The same around the cameras' status objects, already built in list order.
nlohmann::json statusListAnswerJSON(const AppModel& model, nlohmann::json cameras);

} // namespace velmora
