/*
 * Moves a whole setup from one application model to another through a settings file and checks
 * what arrives, what stays out of the file and what becomes of the cameras that were there before.
 * Imports run as main-thread tasks, either waited for with runOnMain or started and left running
 * so that a test can change the camera list meanwhile. The fake cameras listed in services.made
 * record connects and shutdowns, and the tests read those records to find sessions that outlived
 * their model. Models started in one test share one keyring, which is how a password can survive a
 * transfer that does not carry it.
 */
#include "AppModelTestSupport.h"

#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;

namespace {

class AppModelTransferTest : public AppModelFixture {
protected:
    // Starts an import in a main-thread task; the flag turns true when it has ended.
    std::shared_ptr<bool> startImport(AppModel& model, std::filesystem::path file) {
        auto done = std::make_shared<bool>(false);
        // The lambda holds its own copy of the path because startImport returns long before the
        // import ends; a reference to the parameter would dangle.
        asio::co_spawn(
            mainExecutor(), [&model, file]() { return model.importSettings(file); },
            [done](std::exception_ptr error) {
                // A failed import is reported here and still sets the flag, so the waiting test
                // goes on instead of running into its time limit.
                EXPECT_FALSE(error) << "the import failed";
                *done = true;
            });
        return done;
    }

    // A settings file holding network cameras at the given (loopback) addresses.
    std::filesystem::path settingsWith(const std::string& fileName, const std::vector<std::string>& hosts) {
        AppConfig config;
        for (const auto& host : hosts)
            config.cameras.push_back(canonCamera("Camera at " + host, host));
        auto file = folder / fileName;
        ConfigStore(file).save(config);
        return file;
    }

    std::vector<std::string> hosts(const AppModel& model) {
        std::vector<std::string> result;
        for (const auto& camera : model.cameras())
            result.push_back(camera->config().host);
        return result;
    }

    // Every fake camera made for an address outside `kept` has been stopped again.
    void expectOnlyRunning(const std::vector<std::string>& kept) {
        // Cameras at a kept address are skipped, not required to run; callers check the list
        // itself with hosts().
        for (const auto& made : *services.made) {
            bool isKept = std::find(kept.begin(), kept.end(), made.host) != kept.end();
            if (!isKept) {
                EXPECT_FALSE(leftRunning(*made.camera)) << made.host << " runs without its model";
            }
        }
    }
};

// A fresh model already has one camera, so the added one is at index 1 in the source, in expected
// and in the target.
TEST_F(AppModelTransferTest, ExportAndImportReproduceTheSetupWithoutPasswords) {
    AppModel& source = start();
    source.addCamera(canonCamera("Cam", "127.0.0.1"), std::string("secret"));
    CameraConfig tuned = source.cameras()[0]->config();
    tuned.settings.pan.maxSpeed = 5;
    source.cameras()[0]->setConfig(tuned);
    source.setApiToken("token");
    source.presets().setPresetsFolder(folder / "Shared presets");

    const auto exported = folder / "export.json";
    source.exportSettings(exported);
    struct stat info {};
    ASSERT_EQ(::stat(exported.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the export holds the access token";
    // The document is const, and nlohmann's operator[] needs an existing key there, so the export
    // has to write an empty password rather than leave the key out.
    const auto json = nlohmann::json::parse(*readFileContents(exported));
    for (const auto& camera : json["cameras"])
        EXPECT_EQ(camera["password"], "") << "no password leaves the keyring";

    std::vector<CameraConfig> expected;
    for (const auto& camera : source.cameras())
        expected.push_back(camera->config());
    // TearDown shuts this model down again, so every step of the quit sequence has to bear being
    // repeated.
    shutDown(source);

    // Only the settings file differs. The services are the same, so the target finds the camera's
    // password in the keyring under the id that the export carried over.
    AppModel::Options elsewhere = options();
    elsewhere.settingsFile = folder / "other" / "config.json";
    AppModel& target = start(elsewhere);
    runOnMain([&] { return target.importSettings(exported); });
    ASSERT_EQ(target.cameras().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(target.cameras()[i]->config(), expected[i]);
    EXPECT_EQ(target.selection(), target.cameras()[0]->id());
    EXPECT_EQ(target.apiToken(), "token");
    EXPECT_EQ(target.presets().presetsFolderPath(), (folder / "Shared presets").string());
    // The file's empty password says nothing: the keyring keeps the camera's password.
    EXPECT_EQ(services.keyring->items[expected[1].id], "secret");
    EXPECT_EQ(target.cameras()[1]->password(), "secret");
    // The save may follow after importSettings has returned, so the file is waited for. The search
    // includes the JSON quotes to match the password as a whole value.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(*elsewhere.settingsFile); }));
    EXPECT_EQ(readFileContents(*elsewhere.settingsFile)->find("\"secret\""), std::string::npos);
}

TEST_F(AppModelTransferTest, AFileThatCannotBeReadOrDecodedChangesNothing) {
    AppModel& model = start();
    model.setApiToken("kept");
    // This copies the list of pointers, so the comparison below asks for the very same camera
    // objects, not for equal settings.
    const auto cameras = model.cameras();
    writeFile(folder / "not-json.json", "{ nope");
    // This one is valid JSON and fails only for its missing token. Had its parts been applied one
    // by one, the empty camera list or the enabled API would show below.
    writeFile(folder / "no-token.json", R"({"cameras": [], "apiEnabled": true, "apiPort": 9000})");
    std::filesystem::create_directory(folder / "a-folder.json");
    for (const char* name : {"missing.json", "not-json.json", "no-token.json", "a-folder.json"}) {
        SCOPED_TRACE(name);
        EXPECT_ANY_THROW(runOnMain([&] { return model.importSettings(folder / name); }));
        EXPECT_EQ(model.cameras(), cameras);
        EXPECT_EQ(model.apiToken(), "kept");
        EXPECT_FALSE(model.apiEnabled());
    }
    EXPECT_FALSE(cameras.front()->isRetired()) << "the running camera was left alone";
}

TEST_F(AppModelTransferTest, ImportingDisconnectsEveryCameraBeforeTheNewOnesExist) {
    AppModel& model = start();
    model.addCamera(canonCamera("Old", "127.0.0.1"), std::nullopt);
    // Transport 0 belongs to "Old" although it is camera 1 in the list, because the model's first
    // camera makes no network transport.
    auto old = services.transport(0);
    ASSERT_TRUE(waitUntil([&] { return model.cameras()[1]->connection() == ConnectionStatus::connected; }));

    // Stays false if the signal never comes, and each emission overwrites it, so the last one
    // decides.
    bool stoppedFirst = false;
    QObject receiver; // ends the connection with this test's locals
    QObject::connect(&model, &AppModel::camerasChanged, &receiver,
                     [&] { stoppedFirst = !leftRunning(*old); });
    runOnMain([&] { return model.importSettings(settingsWith("new.json", {"127.0.0.2"})); });
    EXPECT_TRUE(stoppedFirst);
    EXPECT_EQ(hosts(model), std::vector<std::string>{"127.0.0.2"});
    EXPECT_TRUE(waitUntil([&] { return model.cameras()[0]->connection() == ConnectionStatus::connected; }));

    // An empty list leaves no camera and no selection; no demo camera is added.
    runOnMain([&] { return model.importSettings(settingsWith("empty.json", {})); });
    EXPECT_TRUE(model.cameras().empty());
    EXPECT_FALSE(model.selection().has_value());
    expectOnlyRunning({});
}

// While an import waits for the old cameras to stop, other changes of the camera list must not leave
// a session running that no model owns any more.
TEST_F(AppModelTransferTest, ChangesDuringAnImportLeaveNoSessionBehind) {
    enum class During { addCamera, removeCamera, secondImport };
    for (During during : {During::addCamera, During::removeCamera, During::secondImport}) {
        SCOPED_TRACE(static_cast<int>(during));
        // Emptied for each round so that transport(0) is again the slow camera.
        services.made->clear();
        AppModel& model = start();
        model.addCamera(canonCamera("Slow", "127.0.0.1"), std::nullopt);
        model.addCamera(canonCamera("Other", "127.0.0.2"), std::nullopt);
        auto slow = services.transport(0);
        ASSERT_TRUE(waitUntil([&] { return slow->count("connect") == 1; }));
        // Set before the import starts: the 300 ms keep it waiting long enough for the change
        // below to fall in the middle.
        slow->setShutdownDelay(300ms);

        auto first = startImport(model, settingsWith("first.json", {"127.0.0.11", "127.0.0.12"}));
        std::vector<std::string> expected = {"127.0.0.11", "127.0.0.12"};
        // Wait until the import is held up by the slow camera's shutdown.
        ASSERT_TRUE(waitUntil([&] { return slow->count("shutdown") == 1; }));
        std::shared_ptr<bool> second;
        switch (during) {
        case During::addCamera:
            // The expected list stays that of the file: the import replaces the camera added
            // meanwhile, and its session must end too.
            model.addCamera(canonCamera("Added", "127.0.0.31"), std::nullopt);
            break;
        case During::removeCamera:
            // The old list is still in place at this point: the first camera, "Slow", then "Other"
            // at index 2.
            model.removeCamera(*model.cameras()[2]);
            break;
        case During::secondImport:
            // The later import wins, so cameras from the first file must not be left connected
            // either.
            second = startImport(model, settingsWith("second.json", {"127.0.0.21"}));
            expected = {"127.0.0.21"};
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return *first && (!second || *second); }));
        EXPECT_EQ(hosts(model), expected);
        // Leaves time for a late connect to show up before the sessions are checked.
        spinFor(200ms);
        expectOnlyRunning(expected);
        // The shutdown looks the model up in apps, so it has to come before the list is cleared.
        shutDown(model);
        apps.clear();
    }
}

} // namespace
