/*
 * Sets up what the inspector tests share: an application model on a temporary settings file, a
 * keyring held in memory and fake network transports, together with helpers that find and operate
 * widgets. SetUp builds the services first, saves a config with one network camera and lets the
 * model load it. Further cameras come from makeCamera(), and inspect() opens a view on one. Tests
 * drop their views before TearDown, which retires the cameras and destroys the model last.
 */
#include "InspectorFixture.h"

#include "storage/ConfigStore.h"
#include "support/FindChild.h"
#include "views/QtEnvironment.h"
#include "viewstate/Preferences.h"
#include "widgets/DialRow.h"
#include "widgets/ValueField.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QTest>

namespace velmora::test {

namespace {

// Registered during static initialisation, because GoogleTest needs its environments before the
// tests start. GoogleTest owns the object and deletes it; the variable exists just to make the
// call happen.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new QtEnvironment({.program = "velmora_inspector_tests", .fixedLocale = true}));

} // namespace

void processEvents() {
    QCoreApplication::processEvents();
    // Outside a running event loop, processEvents() leaves deleteLater() requests waiting, so they
    // are delivered here explicitly. Otherwise closed dialogs and replaced widgets would still be
    // found by findChild.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Replaces the whole text, since the selection is overwritten by the first key, and commits it
// with Return.
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

ValueField* dialField(const DialRow* row) {
    return namedChild<ValueField>(row, QStringLiteral("dialField"));
}
QSlider* dialSlider(const DialRow* row) {
    return namedChild<QSlider>(row, QStringLiteral("dialSlider"));
}
QLabel* dialUnit(const DialRow* row) {
    return namedChild<QLabel>(row, QStringLiteral("dialUnit"));
}

// Returns the first dial with this title. With no match it records a failure but does not stop the
// test, so the caller gets a null pointer.
DialRow* dial(QWidget* root, const QString& title) {
    for (DialRow* row : root->findChildren<DialRow*>()) {
        if (row->title() == title)
            return row;
    }
    ADD_FAILURE() << "no dial " << title.toStdString();
    return nullptr;
}

// Visibility is relative to root, so hidden parents between the two count and the state of the
// window does not. A null widget counts as not shown.
bool shown(const QWidget* widget, const QWidget* root) {
    return widget && widget->isVisibleTo(root);
}

CameraConfig simulatedConfig(const std::string& name) {
    CameraConfig config;
    config.id = UUID::random();
    config.name = name;
    config.kind = CameraConfig::Kind::simulator;
    return config;
}

Zone zone(const std::string& name, int preset, double panMin, double panMax, double tiltMin, double tiltMax) {
    return Zone(UUID::random(), name, true, panMin, panMax, tiltMin, tiltMax, 2, preset, 4, true);
}

void InspectorTest::SetUp() {
    ASSERT_TRUE(folder.isValid());
    // The lambdas below capture these copies instead of the fixture itself, so they do not depend
    // on its address.
    auto keys = keyring;
    auto madeCameras = made;
    CameraServices s;
    // A camera without an entry reads as an empty password. Writing an empty password erases the
    // entry, so the two functions agree on what empty means.
    s.readPassword = [keys](const UUID& camera) {
        const auto found = keys->find(camera);
        return found == keys->end() ? std::string() : found->second;
    };
    s.writePassword = [keys](const std::string& password, const UUID& camera) {
        if (password.empty())
            keys->erase(camera);
        else
            (*keys)[camera] = password;
    };
    // Every transport made is recorded with the host and password it was made for, which lets
    // tests count connections and see what they used. The same fake fills both parts of the
    // CameraTransport, so one object sees all the traffic.
    s.networkTransport = [madeCameras](const CameraConfig& config, const std::string& password) {
        auto transport = fakeNetworkTransport();
        madeCameras->push_back({config.host, password, transport});
        return CameraTransport{transport, transport};
    };
    services = std::make_shared<const CameraServices>(std::move(s));

    const std::filesystem::path root = folder.path().toStdString();
    AppConfig config;
    config.cameras.push_back(networkCamera("Stage"));
    // The file must be on disk before the model is built, since that is where the model gets its
    // camera.
    ConfigStore(root / "config.json").save(config);
    AppModel::Options options;
    options.settingsFile = root / "config.json";
    options.defaultPresetsFolder = root / "Presets";
    options.services = services;
    model = std::make_unique<AppModel>(std::move(options));

    QSettings preferences;
    // Preferences outlive a single test, so the leftovers of the previous one are cleared before
    // known values are stored.
    preferences.clear();
    preferences.sync();
    Preferences::shared().setInspectorTab(QStringLiteral("motion"));
    Preferences::shared().setShowInspector(true);
    Preferences::shared().setManualSpeed(6);
}

void InspectorTest::TearDown() {
    processEvents();
    // Drops a save that is still pending, so it cannot run while the cameras are being taken down.
    model->cancelSave();
    for (const auto& camera : model->cameras())
        retire(camera);
    for (const auto& camera : cameras)
        retire(camera);
    // Lets whatever the retired cameras have queued run while the model still exists.
    processEvents();
    model.reset();
}

std::shared_ptr<CameraModel> InspectorTest::makeCamera(CameraConfig config) {
    const std::size_t before = made->size();
    auto camera = CameraModel::create(std::move(config), services);
    cameras.push_back(camera);
    // Creating a network camera makes a transport, which is then the last entry in the list; a
    // simulated one adds none and gets no fake. The map is keyed by address, which stays unique
    // because cameras keeps each camera alive.
    if (made->size() > before)
        fakes[camera.get()] = made->back().transport;
    return camera;
}

// The view refers to the model and the shared state of the fixture, so the caller must release it
// before TearDown. Events are processed once so that work put off during showing is done before
// the test looks.
std::unique_ptr<ControlsView> InspectorTest::inspect(const std::shared_ptr<CameraModel>& camera) {
    auto view = std::make_unique<ControlsView>(*model, camera, &state);
    view->resize(420, 900);
    view->show();
    processEvents();
    return view;
}

// Plays the camera's side of the connection: it connects with info, or just reports info if
// already connected, and then reports a pose if asked. The caller has a reference but DrivenCamera
// needs the shared pointer, so it is looked up in cameras. The local names model and made hide the
// fixture's members here. A failed assertion leaves this function, not the test that called it.
void InspectorTest::report(CameraModel& camera, CameraInfo info, bool posed) {
    std::shared_ptr<CameraModel> model;
    for (const auto& made : cameras) {
        if (made.get() == &camera)
            model = made;
    }
    ASSERT_TRUE(model) << "not a camera of makeCamera";
    const auto fake = fakes.find(&camera);
    ASSERT_NE(fake, fakes.end()) << "not a network camera";
    const DrivenCamera driven{model, fake->second};
    if (camera.connection() == ConnectionStatus::connected)
        driven.reportInfo(info);
    else
        driven.connect(info);
    if (posed)
        driven.reportPose(PTZState{0, 0, 60, false, 0});
    processEvents(); // what the views put off until the event loop turns (rows they show)
}

CameraInfo InspectorTest::presetsInfo(std::map<int, std::string> presets) {
    CameraInfo info;
    info.presets = std::move(presets);
    return info;
}

// Edits a copy and hands it back whole, so the change passes through setConfig() and open views
// can follow it.
void InspectorTest::editSettings(CameraModel& camera, const std::function<void(TrackingSettings&)>& edit) {
    CameraConfig config = camera.config();
    edit(config.settings);
    camera.setConfig(config);
}

// Replaces the whole list; zones missing from the new one are gone.
void InspectorTest::setZones(CameraModel& camera, std::vector<Zone> zones) {
    CameraConfig config = camera.config();
    config.zones = std::move(zones);
    camera.setConfig(config);
}

} // namespace velmora::test
