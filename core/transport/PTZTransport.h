#pragma once

#include "async/Stream.h"
#include "tracking/CameraInfo.h"
#include "tracking/PTZState.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <map>
#include <string>

namespace velmora {

// A controllable pan/tilt/zoom camera, as the camera session drives it. Implemented by the
// camera-protocol client and the simulated camera. Asynchronous operations run in the calling
// coroutine and may be awaited from any executor; implementations guard their state themselves,
// since drive() can arrive while another operation is pending. A thrown error's what() is the
// text shown to the operator.
class PTZTransport {
public:
    virtual ~PTZTransport() = default;

    // Opens the camera for control and says what it is.
    virtual asio::awaitable<CameraInfo> connect() = 0;
    // Reads model, speed limits, preset time range, preset names and preset pans again.
    virtual asio::awaitable<CameraInfo> reloadInfo() = 0;
    // A new stream of poses, each stamped with hostTime(); its end closes the connection.
    virtual async::Stream<PTZState> states() = 0;
    // Sets the speeds from now on; (0, 0) stops. Returns at once; a newer call supersedes an
    // older one that has not reached the camera. Delivery failures go to the error handler.
    virtual void drive(double panVelocity, double tiltVelocity) = 0;
    // Starts a move to one of the camera's presets taking `duration` seconds.
    virtual asio::awaitable<void> recallPreset(int preset, double duration) = 0;
    virtual asio::awaitable<void> cancelPreset() = 0;
    // Zooms so that the horizontal field of view becomes `hfov` degrees.
    virtual asio::awaitable<void> setHFOV(double hfov) = 0;
    // Installs the handler for faults noticed outside any call; it may be called from any thread.
    virtual void setErrorHandler(std::function<void(const std::string&)> handler) = 0;
    // Counters of the transport's own work, for diagnostics.
    virtual std::map<std::string, double> stats() = 0;
    // Stops all work, stops the camera where it can and finishes the streams handed out.
    // Never throws, always completes.
    virtual asio::awaitable<void> shutdown() = 0;
};

} // namespace velmora
