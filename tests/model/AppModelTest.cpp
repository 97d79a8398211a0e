/*
 * Runs the application model on a settings file in a test folder, with substitute camera services
 * and a substitute keyring, and checks what it starts with, writes and reads back. start() builds
 * a model; edits ask for a delayed save, which runs once waitUntil or spinFor handles events,
 * whereas save() writes at once. A restart within a test means shutDown(), clearing apps and then
 * start() again, and references to the old model end there. Several tests compare the inode of the
 * settings file, because a save puts a new file in place of the old one.
 */
#include "AppModelTestSupport.h"

#include "storage/PasswordStore.h"

#include <QSignalSpy>
#include <QThread>

#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

using AppModelTest = AppModelFixture;

TEST_F(AppModelTest, FirstStartRunsTheDemoCameraWhichFollowsThePresenter) {
    // No settings file exists at this point, so the model makes up its own set-up: one simulated
    // camera with one zone, selected, and remote control off with no server.
    AppModel& model = start();
    ASSERT_EQ(model.cameras().size(), 1u);
    auto camera = model.cameras().front();
    EXPECT_EQ(camera->config().name, "Demo (simulated)");
    EXPECT_EQ(camera->config().kind, CameraConfig::Kind::simulator);
    ASSERT_EQ(camera->config().zones.size(), 1u);
    EXPECT_EQ(camera->config().zones[0].name, "Podium");
    EXPECT_EQ(model.selection(), camera->id());
    EXPECT_EQ(remote(model).apiProblem(), "Remote control is switched off.");
    EXPECT_EQ(remote(model).server(), nullptr);

    int snapshots = 0;
    bool offMainThread = false;
    QObject receiver; // ends the connection with this test's locals
    QObject::connect(camera.get(), &CameraModel::snapshotChanged, &receiver, [&] {
        ++snapshots;
        offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(waitUntil([&] { return camera->connection() == ConnectionStatus::connected; }));
    EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "starting alone writes nothing";
    // Without its zone, so that only tracking moves the camera; turned off the presenter (who
    // stands at the pulpit first) by hand, so that following shows as a turn back to them.
    CameraConfig noZones = camera->config();
    noZones.zones.clear();
    camera->setConfig(noZones);
    camera->manualDrive(4, 0);
    // ptz is optional and may be empty in a snapshot, so it is tested before pan is read. Going
    // past 2 gives the camera a clear distance to turn back.
    ASSERT_TRUE(waitUntil([&] { return camera->snapshot().ptz && camera->snapshot().ptz->pan > 2; }));
    // Stops the manual drive before tracking begins, so the later movement comes from tracking.
    camera->manualDrive(0, 0);

    runOnMain([camera] { return camera->setTracking(true); });
    EXPECT_TRUE(camera->isTracking());
    ASSERT_TRUE(waitUntil([&] {
        const auto& snapshot = camera->snapshot();
        // The pan was above 2 when the drive stopped, so a value below 1.2 can only be reached by
        // moving back.
        return snapshot.subjectVisible && snapshot.ptz && snapshot.ptz->pan < 1.2;
    })) << "the camera turned back to the presenter";
    // Counts the whole run: snapshots must keep arriving, not just once on connecting.
    EXPECT_GT(snapshots, 10);
    EXPECT_FALSE(offMainThread);
    EXPECT_NE(camera->statusText(), "Tracking off");
}

TEST_F(AppModelTest, MissingBrokenOrEmptySettingsStartWithTheDemoCamera) {
    // An empty list counts as no set-up at all, just like a missing or unreadable file, and so
    // brings the demo camera back.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"no settings file", std::nullopt},
        {"not JSON", "{ cameras: "},
        {"an empty camera list", R"({"cameras": [], "apiEnabled": false, "apiPort": 8765, "apiToken": ""})"},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        // Clears what an earlier round left behind. Removing a file that does not exist is not an
        // error, so the first round passes here too.
        std::filesystem::remove(settingsFile());
        if (content)
            writeFile(settingsFile(), *content);
        AppModel& model = start();
        EXPECT_EQ(names(model), std::vector<std::string>{"Demo (simulated)"});
        EXPECT_EQ(model.apiPort(), 8765);
        EXPECT_EQ(remote(model).apiProblem(), "Remote control is switched off.");
        // The model is a reference into apps, so it is shut down first and not used after the
        // clear.
        shutDown(model);
        apps.clear();
    }
}

// A settings file that could not be read may still hold the user's cameras: the first save keeps
// its bytes beside it before writing the present set-up over it.
TEST_F(AppModelTest, TheFirstSaveKeepsACopyOfAnUnreadableSettingsFile) {
    // Three ways to fail: text cut off inside a string, text that is not JSON, and valid JSON
    // whose values have the wrong types.
    const std::pair<const char*, std::string> cases[] = {
        {"truncated", R"({"cameras": [{"id": "6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B", "name": "Stage")"},
        {"invalid JSON", "{ cameras: [ 'Stage' ] }"},
        {"wrong types", R"({"cameras": "Stage", "apiEnabled": 1, "apiPort": "8765", "apiToken": null})"},
    };
    auto copies = [this] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind("config.json.unreadable-", 0) == 0)
                found.push_back(entry.path());
        return found;
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        // Copies from the previous round go first, so that the count of one below belongs to this
        // round.
        for (const auto& copy : copies())
            std::filesystem::remove(copy);
        writeFile(settingsFile(), content);
        AppModel& model = start();
        EXPECT_EQ(names(model), std::vector<std::string>{"Demo (simulated)"});
        EXPECT_TRUE(copies().empty()) << "starting writes nothing";

        model.cameras().front()->rename("Renamed");
        // Saves directly instead of waiting for the delayed save that the rename has asked for.
        model.save();
        auto kept = copies();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(readFileContents(kept.front()), content);
        struct stat info {};
        ASSERT_EQ(::stat(kept.front().c_str(), &info), 0);
        // The mask leaves only the permission bits: the owner may read and write, nobody else may
        // do anything. A settings file can contain passwords, and so can its copy.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(readSettings()["cameras"][0]["name"], "Renamed");

        // Later saves write over a file of our own: no further copy.
        model.cameras().front()->rename("Again");
        model.save();
        EXPECT_EQ(copies(), kept);
        shutDown(model);
        apps.clear();
    }
}

TEST_F(AppModelTest, EditsAreSavedOnce0Point4SecondsAfterTheLastChange) {
    AppModel& model = start();
    auto camera = model.cameras().front();
    // No event is handled between the edits, so no delayed save can run in between.
    for (const char* name : {"One", "Two", "Three"}) {
        // sleep_for blocks the thread without handling events, so the three requests pile up over
        // about 300 ms.
        camera->rename(name);
        std::this_thread::sleep_for(100ms);
    }
    // The loop slept 100 ms after the last rename; taking that off gives roughly the moment of the
    // edit.
    const auto lastEdit = std::chrono::steady_clock::now() - 100ms;
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(settingsFile()); }));
    EXPECT_GE(std::chrono::steady_clock::now() - lastEdit, AppModel::saveDelay);
    EXPECT_EQ(readSettings()["cameras"][0]["name"], "Three");
    const auto written = inode(settingsFile());
    // 700 ms is longer than the 0.4 s delay, so a request left over from "One" or "Two" would have
    // replaced the file by then.
    spinFor(700ms);
    EXPECT_EQ(inode(settingsFile()), written) << "the earlier requests never wrote";

    // An edit followed by quit: written at once, and the pending delayed save never writes.
    camera->rename("Four");
    // Cancelling drops the request made by the rename, and save() then writes the new name itself.
    // Without the cancel, the pending request would write the file a second time.
    model.cancelSave();
    model.save();
    EXPECT_EQ(readSettings()["cameras"][0]["name"], "Four");
    const auto atQuit = inode(settingsFile());
    spinFor(700ms);
    EXPECT_EQ(inode(settingsFile()), atQuit);
}

TEST_F(AppModelTest, TheCameraListIsSavedAndReadBackOnRestart) {
    {
        AppModel& model = start();
        model.addCamera(canonCamera("Cam", "127.0.0.1"), std::string("pw"));
        // Adding the demo set-up a second time gives it the name with " 2" and a zone identity of
        // its own, so no two zones share one.
        model.addCamera(AppModel::demoCameraConfig(), std::string());
        EXPECT_EQ(names(model), (std::vector<std::string>{"Demo (simulated)", "Cam", "Demo (simulated) 2"}));
        EXPECT_EQ(model.selection(), model.cameras()[2]->id()) << "an added camera is selected";
        EXPECT_NE(model.cameras()[2]->config().zones[0].id, model.cameras()[0]->config().zones[0].id);
        // Moves the last camera to the front: Demo 2, Demo, Cam. This is why Cam is looked up at
        // index 2 from here on, after the restart too.
        model.moveCameras({2}, 0);
        model.setApiToken("token");
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(settingsFile()); }));
        EXPECT_EQ(services.keyring->items[model.cameras()[2]->id()], "pw");
    }
    const auto saved = readSettings();
    for (const auto& camera : saved["cameras"])
        EXPECT_FALSE(camera.contains("password")) << "passwords live only in the keyring";

    std::vector<CameraConfig> before;
    // Copies of the configurations, taken before the model goes away, to compare with those read
    // back from the file.
    for (const auto& camera : apps.front().model->cameras())
        before.push_back(camera->config());
    shutDown(*apps.front().model);
    apps.clear();

    AppModel& restarted = start();
    ASSERT_EQ(restarted.cameras().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(restarted.cameras()[i]->config(), before[i]);
    EXPECT_EQ(restarted.selection(), restarted.cameras().front()->id()) << "the selection is not saved";
    EXPECT_EQ(restarted.apiToken(), "token");
    EXPECT_EQ(restarted.cameras()[2]->password(), "pw");
}

// A settings file edited by hand with values that no dial allows, two cameras with one identity
// among them: the application starts with every camera, the values brought within the dials'
// limits and a new identity for the second camera; the file waits for the next save. An import of
// the same file is read the same way.
TEST_F(AppModelTest, HandEditedValuesStartWithinTheDialsLimits) {
    CameraConfig cam = canonCamera("Cam");
    // Extreme but finite, so the number can still be written as JSON, which has no infinity.
    cam.settings.pan.maxSpeed = -1e308;
    cam.settings.anticipation = 1e308;
    cam.zones = {Zone(UUID::random(), "Podium", true, 0, 0, -90, 90, -4, 1, 4, true)};
    // Minimum and maximum are the wrong way round: 10 to -10 must come back as -10 to 10.
    cam.zones[0].panMin = 10;
    cam.zones[0].panMax = -10;
    // The copy includes the identity, so both cameras carry the same id.
    CameraConfig twin = cam;
    twin.name = "Twin";
    AppConfig config;
    config.cameras = {cam, twin};
    config.apiPort = 70000;
    ConfigStore(settingsFile()).save(config);
    const auto written = readFileContents(settingsFile());
    // The same content in a second file, for the import at the end.
    ConfigStore(folder / "export.json").save(config);
    // The two share their keyring item as they share their identity.
    services.keyring->items[cam.id] = "shared secret";

    AppModel& model = start();
    // Used after the start and again after the import. It reads everything from the model anew,
    // since an import replaces the cameras.
    auto expectWithinLimits = [&](const char* how) {
        SCOPED_TRACE(how);
        ASSERT_EQ(names(model), (std::vector<std::string>{"Cam", "Twin"}));
        const CameraConfig& first = model.cameras()[0]->config();
        EXPECT_EQ(first.id, cam.id);
        // The values end at the nearest limit: -1e308 becomes 0.1, 1e308 becomes 1, the dwell time
        // of -4 becomes 0 and port 70000 becomes 65535.
        EXPECT_EQ(first.settings.pan.maxSpeed, 0.1);
        EXPECT_EQ(first.settings.anticipation, 1);
        ASSERT_EQ(first.zones.size(), 1u);
        EXPECT_EQ(first.zones[0].panMin, -10);
        EXPECT_EQ(first.zones[0].panMax, 10);
        EXPECT_EQ(first.zones[0].dwellTime, 0);
        // The first camera in the list keeps the identity; the later one gets the new one.
        EXPECT_NE(model.cameras()[1]->id(), cam.id);
        EXPECT_EQ(model.apiPort(), 65535);
    };
    expectWithinLimits("started");
    EXPECT_EQ(services.keyring->items[model.cameras()[1]->id()], "shared secret")
        << "the twin's new identity keeps the password";
    EXPECT_EQ(services.keyring->items[cam.id], "shared secret");
    spinFor(600ms); // past the delay of a save
    EXPECT_EQ(readFileContents(settingsFile()), written) << "starting writes nothing";

    // The import must replace the list, not add to it: exactly two names are expected again, with
    // no numbers appended.
    runOnMain([&] { return model.importSettings(folder / "export.json"); });
    expectWithinLimits("imported");
}

TEST_F(AppModelTest, UniqueNamesCountUpFromTwo) {
    AppModel& model = start();
    model.addCamera(canonCamera("Cam"), std::nullopt);
    model.addCamera(canonCamera("Cam"), std::nullopt);
    // Taken are "Demo (simulated)", "Cam" and "Cam 2". "Cam" therefore goes on to 3, while "cam"
    // and " Cam" are free because names are compared exactly. "Cam 2" becomes "Cam 2 2": the
    // number is added to the whole name, and one already in it is not counted up.
    const std::pair<const char*, const char*> cases[] = {
        {"Cam", "Cam 3"}, {"cam", "cam"}, {" Cam", " Cam"}, {"Cam 2", "Cam 2 2"}, {"Stage", "Stage"},
    };
    EXPECT_EQ(names(model), (std::vector<std::string>{"Demo (simulated)", "Cam", "Cam 2"}));
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(model.uniqueName(name), expected) << name;
}

TEST_F(AppModelTest, RemovingACameraMovesTheSelectionOnlyWhenItWasSelected) {
    AppModel& model = start();
    model.addCamera(canonCamera("B", "127.0.0.2"), std::string("pw"));
    model.addCamera(canonCamera("C", "127.0.0.3"), std::nullopt);
    // These shared pointers keep the cameras alive after their removal from the model, so their
    // ids can still be read below.
    auto a = model.cameras()[0], b = model.cameras()[1], c = model.cameras()[2];
    // B has to be connected first, or there would be no running session whose end could be
    // observed.
    ASSERT_TRUE(waitUntil([&] { return b->connection() == ConnectionStatus::connected; }));

    model.setSelection(c->id());
    model.removeCamera(*b);
    EXPECT_EQ(names(model), (std::vector<std::string>{"Demo (simulated)", "C"}));
    EXPECT_EQ(model.selection(), c->id()) << "another camera's removal leaves the selection";
    EXPECT_TRUE(waitUntil([&] { return !leftRunning(*services.transport(0)); })) << "its session stopped";
    EXPECT_EQ(services.keyring->items[b->id()], "pw") << "its keyring password stays";

    model.removeCamera(*c);
    EXPECT_EQ(model.selection(), a->id()) << "the selected camera's removal selects the first";
    model.removeCamera(*a);
    EXPECT_TRUE(model.cameras().empty());
    // With no camera left there is none to fall back on, so the selection becomes empty.
    EXPECT_FALSE(model.selection().has_value());
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(settingsFile()); }));
    EXPECT_TRUE(readSettings()["cameras"].empty());
}

TEST_F(AppModelTest, MovingCamerasIsTheStandardReorder) {
    // The target is a gap in the list before anything is taken out. Moving {0} to 3 puts A at the
    // end, and {0, 2} to 1 gathers A and C in front of B in their old order. Moving {1} to 1 or to
    // 2 leaves B where it is, as both gaps touch it.
    const std::tuple<std::set<int>, int, std::vector<std::string>> cases[] = {
        {{0}, 3, {"B", "C", "A"}}, {{2}, 0, {"C", "A", "B"}}, {{0, 2}, 1, {"A", "C", "B"}},
        {{1}, 1, {"A", "B", "C"}}, {{1}, 2, {"A", "B", "C"}}, {{0, 1}, 3, {"C", "A", "B"}},
    };
    AppModel& model = start();
    // Takes out the demo camera, so that the indices refer to A, B and C alone.
    model.removeCamera(*model.cameras()[0]);
    for (const char* name : {"A", "B", "C"})
        model.addCamera(canonCamera(name), std::nullopt);
    const auto original = model.cameras();
    for (const auto& [from, to, expected] : cases) {
        model.setCameras(original);
        // Created after the list is reset, so it counts only the signal of the move. One signal is
        // expected even when the order stays the same.
        QSignalSpy changes(&model, &AppModel::camerasChanged);
        model.moveCameras(from, to);
        EXPECT_EQ(names(model), expected) << "to " << to;
        EXPECT_EQ(changes.count(), 1);
    }
}

TEST_F(AppModelTest, AFailedSaveChangesNothingElse) {
    // An ordinary file stands where the settings folder would have to be, so nothing can be
    // created below it, whatever rights the user running the tests has.
    writeFile(folder / "not-a-folder", "");
    AppModel::Options unwritable = options();
    unwritable.settingsFile = folder / "not-a-folder" / "config.json";
    AppModel& model = start(unwritable);
    model.cameras().front()->rename("Renamed");
    // Saving deals with the error itself: the caller gets no exception, and the rename stays in
    // memory.
    EXPECT_NO_THROW(model.save());
    EXPECT_EQ(model.cameras().front()->config().name, "Renamed");
    EXPECT_FALSE(std::filesystem::exists(*unwritable.settingsFile));
}

TEST_F(AppModelTest, RemoteTokenChangesSaveWithoutRestartingTheServer) {
    AppModel& model = start();
    QSignalSpy tokens(&model, &AppModel::apiTokenChanged);
    // The token is already empty, so this changes nothing and must neither signal nor ask for a
    // save. The 600 ms wait outlasts the save delay.
    model.setApiToken("");
    spinFor(600ms);
    EXPECT_EQ(tokens.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "an unchanged token saves nothing";
    model.setApiToken("abc");
    EXPECT_EQ(tokens.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(settingsFile()); }));
    EXPECT_EQ(readSettings()["apiToken"], "abc");
}

// Passwords found in the settings file move into the keyring, and out of the file only once the
// keyring has them.
TEST_F(AppModelTest, PasswordsInTheSettingsFileMoveIntoTheKeyring) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "keyring refuses" : "keyring takes it");
        std::filesystem::remove(settingsFile());
        AppConfig config;
        CameraConfig camera = canonCamera("Cam");
        camera.password = "secret";
        config.cameras = {camera};
        ConfigStore(settingsFile()).save(config);
        // Set before start(), because the model moves the password while starting.
        services.keyring->refuseWrites = refuse;
        const auto original = inode(settingsFile());

        AppModel& model = start();
        EXPECT_EQ(model.cameras().front()->password(), "secret");
        if (!refuse) {
            // No edit is made here: moving the password is itself the reason for the file to be
            // written again.
            ASSERT_TRUE(waitUntil([&] { return inode(settingsFile()) != original; }))
                << "the file is written again without the password";
            EXPECT_FALSE(readSettings()["cameras"][0].contains("password"));
            EXPECT_EQ(services.keyring->items[camera.id], "secret");
        } else {
            EXPECT_TRUE(model.cameras().front()->passwordProblem().has_value());
            // The keyring has refused the password, so a save must keep it in the file, as that is
            // its only lasting copy.
            model.save();
            EXPECT_EQ(readSettings()["cameras"][0]["password"], "secret") << "nothing is lost";
        }
        shutDown(model);
        apps.clear();
    }
}

// The same with the real keyring (inside scripts/with-keyring).
TEST_F(AppModelTest, PasswordsMoveIntoTheSystemKeyring) {
    if (!PasswordStore::serviceReachable())
        GTEST_SKIP() << "No Secret Service can be reached; run the tests inside scripts/with-keyring";
    AppConfig config;
    CameraConfig camera = canonCamera("Cam");
    camera.password = "from an older file";
    config.cameras = {camera};
    ConfigStore(settingsFile()).save(config);
    const auto original = inode(settingsFile());

    AppModel::Options keyring = options();
    auto standard = CameraServices::standard();
    // Starts from the substitute services and exchanges only the two password functions, so the
    // cameras stay simulated while passwords go to the system's keyring.
    CameraServices mixed = *services.services;
    mixed.readPassword = standard->readPassword;
    mixed.writePassword = standard->writePassword;
    keyring.services = std::make_shared<const CameraServices>(mixed);
    AppModel& model = start(keyring);
    // Asks the keyring directly, not through the camera, which could also answer from the value it
    // read in the file.
    EXPECT_EQ(PasswordStore::password(camera.id), "from an older file");
    EXPECT_FALSE(model.cameras().front()->passwordProblem().has_value());
    ASSERT_TRUE(waitUntil([&] { return inode(settingsFile()) != original; }));
    EXPECT_FALSE(readSettings()["cameras"][0].contains("password"));
    // Overwrites the entry with an empty password, so that the test's password does not stay in
    // the keyring.
    PasswordStore::setPassword("", camera.id);
}

} // namespace
