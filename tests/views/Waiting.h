#pragma once

#include "model/CameraModel.h"

#include <chrono>
#include <functional>
#include <memory>

namespace velmora::test {

// Runs the event loop until `condition` holds or `timeout` passes; returns the condition. (The
// fixtures' headers give the timeout its default.)
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Retires the camera (stops its listener, disconnects its session) and waits for it; a null camera
// is left alone.
void retire(const std::shared_ptr<CameraModel>& camera);

} // namespace velmora::test
