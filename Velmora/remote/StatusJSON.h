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

} // namespace velmora
