#pragma once

#include "model/CameraModel.h"

namespace velmora::test {

// What only tests may do to a camera model: put a snapshot in as if its session had published it,
// and look at the listener, session and simulated camera behind it.
struct CameraModelAccess {
    static void apply(CameraModel& camera, const CameraSnapshot& snapshot) { camera.apply(snapshot); }
    static const async::TaskHandle& listener(const CameraModel& camera) { return camera.listener_; }
    static const std::shared_ptr<CameraSession>& session(const CameraModel& camera) {
        return camera.session_;
    }
    static const std::shared_ptr<SimulatedCamera>& simulator(const CameraModel& camera) {
        return camera.simulator_;
    }
};

} // namespace velmora::test
