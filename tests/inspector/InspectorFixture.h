#pragma once

#include "inspector/ControlsView.h"
#include "model/AppModel.h"
#include "model/CameraModel.h"
#include "support/FakeTransport.h"
#include "views/FakeNetworkCamera.h"
#include "views/Waiting.h"
#include "viewstate/DetailState.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

class QLabel;
class QSlider;

namespace velmora {
class DialRow;
class ValueField;
} // namespace velmora

namespace velmora::test {

using namespace std::chrono_literals;

// Runs the event loop until `condition` holds or `timeout` passes; returns the condition. Generous:
// several builds may share the machine.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 60s);
void processEvents();

// Types `text` over the field's content and presses Return, as a user commits a field.
void typeInto(QLineEdit* field, const QString& text);
// The dial row of that title inside `root` (the first one, in creation order).
DialRow* dial(QWidget* root, const QString& title);
// A dial row's field, slider and unit.
ValueField* dialField(const DialRow* row);
QSlider* dialSlider(const DialRow* row);
QLabel* dialUnit(const DialRow* row);
// Whether the widget would be on screen while `root` is (hidden rows are not).
bool shown(const QWidget* widget, const QWidget* root);

// A simulated camera's record with the default dials and no zones.
CameraConfig simulatedConfig(const std::string& name = "Sim");
Zone zone(const std::string& name, int preset = 1, double panMin = -4, double panMax = 4,
          double tiltMin = -90, double tiltMax = 90);

// An application model on a fresh settings folder with one network camera on a fake transport
// (no demo camera, no network), a keyring in memory, and the view preferences reset. Cameras made
// by the fixture are retired at the end, as the application's quit does it.
class InspectorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A camera model outside the application's list, not connected.
    std::shared_ptr<CameraModel> makeCamera(CameraConfig config = simulatedConfig());
    // The inspector of a camera, shown, with its own detail state.
    std::unique_ptr<ControlsView> inspect(const std::shared_ptr<CameraModel>& camera);
    // A network camera made by makeCamera reports this information (and, with `posed`, a pose),
    // connecting first when it is not connected; returns once the model shows it.
    void report(CameraModel& camera, CameraInfo info, bool posed = false);
    static CameraInfo presetsInfo(std::map<int, std::string> presets);
    static void editSettings(CameraModel& camera, const std::function<void(TrackingSettings&)>& edit);
    static void setZones(CameraModel& camera, std::vector<Zone> zones);

    QTemporaryDir folder;
    std::shared_ptr<std::map<UUID, std::string>> keyring = std::make_shared<std::map<UUID, std::string>>();
    // Every fake network camera made, with the address and password it was made with.
    struct Made {
        std::string host;
        std::string password;
        std::shared_ptr<FakeTransport> transport;
    };
    std::shared_ptr<std::vector<Made>> made = std::make_shared<std::vector<Made>>();
    std::shared_ptr<const CameraServices> services;
    std::unique_ptr<AppModel> model;
    DetailState state;
    std::vector<std::shared_ptr<CameraModel>> cameras;
    // The fakes behind the network cameras of makeCamera.
    std::map<const CameraModel*, std::shared_ptr<FakeTransport>> fakes;
};

} // namespace velmora::test
