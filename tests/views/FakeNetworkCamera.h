#pragma once

#include "model/CameraModel.h"
#include "model/CameraServices.h"
#include "storage/CameraConfig.h"
#include "support/FakeTransport.h"
#include "tracking/CameraInfo.h"
#include "tracking/Detection.h"
#include "tracking/Image.h"
#include "tracking/PTZState.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// A network camera's record; the tests drive it through a fake transport, never over the network.
CameraConfig networkCamera(const std::string& name = "Stage", const std::string& host = "127.0.0.1");

// What the application model's network camera factory hands out in the tests: a fake transport that
// reports the model "Fake".
std::shared_ptr<FakeTransport> fakeNetworkTransport();

// The camera information a fake transport reports: the model "Fake", and the given presets.
CameraInfo fakeInfo(std::map<int, std::string> presets = {});

// What the tests make a camera played by a fake transport do. Each step goes the way a real
// camera's doing goes, through the camera's session to its model, and returns once the model shows
// the outcome (a failure of the test when it does not within a generous time).
struct DrivenCamera {
    std::shared_ptr<CameraModel> model;
    std::shared_ptr<FakeTransport> camera;

    // The camera answers with `info` and the session connects.
    void connect(const CameraInfo& info = fakeInfo()) const;
    // The camera takes its time to answer a connection: the model shows it connecting.
    void answerSlowly() const;
    // The camera refuses every connection in a way trying again cannot mend (as a refused
    // password): the session gives up at once, with `message` as the camera's error.
    void refuse(const std::string& message) const;
    // A connected camera reports a trouble noticed in the background: the model shows the error.
    void reportError(const std::string& message) const;
    // A connected camera reports its pose, or reports new information (its presets) when asked.
    void reportPose(const PTZState& pose) const;
    void reportInfo(const CameraInfo& info) const;
    // A connected camera sends a picture with the people found in it.
    void sendFrame(ImageRef image, std::vector<Detection> people = {}) const;
    // A connected camera sends `count` pictures that all arrived at `arrival` (hostTime()): the
    // frame rate then shows count / 2 pictures a second until two seconds after that time.
    void sendFrames(int count, double arrival) const;
    // The camera connected anew through a new session (the model's reconnect), which has heard no
    // pose from it yet.
    void reconnectWithoutPose() const;
    // Tracking switched on or off through the model, as the views do.
    void track(bool on) const;
    // The session disconnects from the camera (and stays usable).
    void disconnect() const;
};

// Services that keep passwords in memory and make network cameras with `networkTransport`.
std::shared_ptr<CameraServices> servicesWithPasswordsInMemory(TransportFactory networkTransport);

// A network camera model on a fake transport, not connected; its password is kept in memory.
DrivenCamera makeDrivenCamera(CameraConfig config = networkCamera("Test camera"));

} // namespace velmora::test
