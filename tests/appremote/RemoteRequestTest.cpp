// The remote control end to end: real HTTP requests on 127.0.0.1 against a headless application
// model with its simulated demo camera (and, where a camera's calls must be seen, a scripted one).

#include "RemoteTestSupport.h"

#include "text/Text.h"
#include "tracking/HostTime.h"

#include <clocale>
#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace {

// One request that must be refused, with its HTTP status and the exact text of the answer's
// "error" field.
struct ErrorCase {
    std::string target;
    int status;
    std::string message;
};

// Compares the whole body, so an extra or missing field fails as well as a changed message. The
// checks do not stop at a failure: every row is tried, and the target printed with it tells the
// rows apart.
void expectErrors(const std::vector<ErrorCase>& cases, const std::function<Answer(const std::string&)>& get) {
    for (const auto& c : cases) {
        Answer answer = get(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(answer.body, nlohmann::json({{"error", c.message}, {"ok", false}})) << c.target;
    }
}

class RemoteRequestTest : public RemoteFixture {
protected:
    // Wraps the fixture's get, which can also take headers, into the one-argument form
    // expectErrors calls. The function holds this, so it must not outlive the test.
    std::function<Answer(const std::string&)> getter() {
        return [this](const std::string& target) { return get(target); };
    }
};

TEST_F(RemoteRequestTest, TheStatusListDescribesEveryCamera) {
    enableRemote();
    ASSERT_TRUE(waitConnected(0));
    // A connection alone is not enough here: pan, tilt and fieldOfView are expected as numbers and
    // waitingForPictures as false, so a position and the first pictures must have come before the
    // status is read.
    ASSERT_TRUE(
        waitUntil([&] { return camera(0)->hasPosition() && !camera(0)->snapshot().waitingForPictures; }));

    Answer answer = get("/api/status");
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_NE(answer.raw.find("\r\nContent-Type: application/json; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(answer.body["ok"], true);
    EXPECT_EQ(answer.body["allCameraPresets"], nlohmann::json::array());
    ASSERT_EQ(answer.body["cameras"].size(), 1u);

    // A reference into answer, so answer must stay unchanged while the checks below use it.
    const nlohmann::json& demo = answer.body["cameras"][0];
    EXPECT_EQ(demo["id"], camera(0)->id().string());
    EXPECT_EQ(demo["index"], 1);
    EXPECT_EQ(demo["name"], "Demo (simulated)");
    EXPECT_EQ(demo["connected"], true);
    EXPECT_EQ(demo["waitingForPictures"], false);
    EXPECT_EQ(demo["gaveUp"], false);
    EXPECT_EQ(demo["tracking"], false);
    EXPECT_EQ(demo["status"], "Tracking off");
    EXPECT_TRUE(demo["subjectVisible"].is_boolean());
    // The demo dials, in the units of "set": the hold box at its full size, freezes inverted.
    const nlohmann::json settings = {
        {"panMaxSpeed", 8},     {"panInertia", 0.5},        {"panResponsiveness", 1.2},
        {"tiltMaxSpeed", 4},    {"tiltInertia", 0.6},       {"tiltResponsiveness", 1},
        {"tiltFreeze", true},   {"zoomFreeze", true},       {"holdBox", true},
        {"smartHoldBox", true}, {"holdBoxWidth", 0.146},    {"holdBoxHeight", 0.19},
        {"framingX", 0.5},      {"framingY", 0.213},        {"anticipation", 0.5},
        {"autoSelect", true},   {"glideIntoPresets", true}, {"pursueWhenLost", false},
        {"lostPreset", 0},      {"lostPresetDelay", 3},     {"detectionSmoothing", 0}};
    // The whole object is compared, so a dial added to the status must be added to the list above
    // too. JSON numbers compare by value, 4 being equal to 4.0, which is why the integer type of
    // lostPreset needs a check of its own.
    EXPECT_EQ(demo["settings"], settings);
    EXPECT_TRUE(demo["settings"]["lostPreset"].is_number_integer());
    ASSERT_EQ(demo["zones"].size(), 1u);
    // A copy, because "active" is taken out of it. That field is checked for its type only, and
    // the remaining fields can then be compared in one piece.
    nlohmann::json zone = demo["zones"][0];
    EXPECT_TRUE(zone["active"].is_boolean());
    zone.erase("active");
    EXPECT_EQ(zone,
              nlohmann::json(
                  {{"name", "Podium"}, {"enabled", true}, {"dwell", 2}, {"moveTime", 4}, {"preset", 1}}));
    EXPECT_EQ(demo["trackingPresets"], nlohmann::json::array());
    EXPECT_EQ(demo["presets"], nlohmann::json::parse(R"([{"number": 1, "name": "Podium medium"},
        {"number": 2, "name": "Wide"}, {"number": 3, "name": "Podium close-up"},
        {"number": 4, "name": "Podium full"}])"));
    EXPECT_TRUE(demo["pan"].is_number() && demo["tilt"].is_number() && demo["fieldOfView"].is_number());
    EXPECT_FALSE(demo.contains("error"));

    // The same camera by its place, its name in any letter case and its identity in lower case.
    std::string id = text::asciiLowercased(camera(0)->id().string());
    // The second target must have its %20 decoded before names are compared, and the last must
    // read as the first despite its doubled and trailing slashes.
    for (const std::string& target : std::vector<std::string>{
             "/api/cameras/1", "/api/cameras/DEMO%20(SIMULATED)", "/api/cameras/" + id, "/api//cameras/1/"}) {
        Answer one = get(target);
        EXPECT_EQ(one.status, 200) << target;
        EXPECT_EQ(one.body["camera"]["id"], camera(0)->id().string()) << target;
    }
    EXPECT_EQ(get("/api/cameras").body["cameras"].size(), 1u);
}

// Status reads do not wait for the main thread, which may be busy with the cameras and the windows,
// yet show every change made before them: a command's, and a preset file dropped into the folder.
// A connected camera reads as working only once its pictures come, and one whose person detector
// fails says so rather than waiting for a subject.
TEST_F(RemoteRequestTest, TheStatusTellsAwaitedPicturesAndAFailedDetector) {
    // The demo camera holds the first place, so this one is camera(1) here and number 2 in a
    // request, while its scripted transport is number 0.
    app->addCamera(canonCamera("Stage"), std::nullopt);
    enableRemote();
    ASSERT_TRUE(waitConnected(1));
    // Asks anew on each call and returns a copy of the camera's part, which outlives the answer it
    // came from.
    auto status = [&] { return get("/api/cameras/2").body["camera"]; };
    nlohmann::json stage = status();
    EXPECT_EQ(stage["connected"], true);
    EXPECT_EQ(stage["waitingForPictures"], true);
    EXPECT_EQ(stage["status"], "Waiting for pictures");

    const std::string missing = "The person detector's model files are missing from /nowhere.";
    struct Case {
        const char* name;
        std::optional<std::string> problem;
        const char* status;
    };
    // The rows run in order on one camera. The last repeats the first, to show that a detector
    // failure goes away with the next frame that carries no problem.
    const Case cases[] = {
        {"pictures with people looked for", std::nullopt, "Tracking off"},
        {"pictures nobody can be looked for in", missing, "Person detector failed"},
        {"the detector back", std::nullopt, "Tracking off"},
    };
    auto fake = services.transport(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetectionFrame frame;
        // Stamped with the host clock at the moment of pushing, so the frame counts as having just
        // arrived.
        frame.arrivalTime = hostTime();
        frame.detectorProblem = c.problem;
        ASSERT_TRUE(fake->pushFrame(frame));
        // Pushing a frame does not change the status at once. The model's own text is awaited
        // first, and then the remote answer must agree with it.
        ASSERT_TRUE(waitUntil([&] { return camera(1)->statusText() == c.status; }));
        stage = status();
        EXPECT_EQ(stage["status"], c.status);
        EXPECT_EQ(stage["connected"], true);
        EXPECT_EQ(stage["waitingForPictures"], false);
    }
}

TEST_F(RemoteRequestTest, StatusIsReadWithoutTheMainThreadAndShowsEveryEarlierChange) {
    enableRemote();
    ASSERT_TRUE(waitConnected(0));
    // From then on the demo camera changes nothing but its moves by itself.
    ASSERT_TRUE(waitUntil([&] { return camera(0)->hasPosition(); }));
    ASSERT_EQ(get("/api/status").status, 200);

    ASSERT_EQ(get("/api/cameras/1/set?panMaxSpeed=5").status, 200);
    EXPECT_EQ(get("/api/status").body["cameras"][0]["settings"]["panMaxSpeed"], 5);
    // Saved straight into the library and not through a command, so the next answer can show it
    // only if the status takes account of the folder itself.
    app->presets().presetLibrary().save(AllCamerasPreset{"Dropped in", {}});
    EXPECT_EQ(get("/api/status").body["allCameraPresets"], nlohmann::json({"Dropped in"}));
    spinFor(200ms); // the answers catch up with whatever else the main thread had queued

    // The main thread now waits here and turns no event.
    const std::pair<std::string, std::string> reads[] = {{"/api/status", "/cameras/0/settings/panMaxSpeed"},
                                                         {"/api/cameras/1", "/camera/settings/panMaxSpeed"}};
    for (const auto& [target, dial] : reads) {
        // The request runs on a thread of its own with its own copies of the port and the text,
        // because this thread is about to block.
        auto reply = std::async(std::launch::async, [p = port, head = "GET " + target + " HTTP/1.1\r\n\r\n"] {
            return exchangeBlocking(p, head);
        });
        // Blocks this thread for up to patience without serving anything. A read that needed the
        // main thread could not finish in that time and would fail here.
        ASSERT_EQ(reply.wait_for(patience), std::future_status::ready)
            << target << " waited for the main thread";
        Answer answer = reply.get();
        EXPECT_EQ(answer.status, 200) << target;
        // The 5 was set before the main thread stopped, so it must be in the answer. Using at
        // makes a missing field throw, where operator[] would quietly insert a null.
        EXPECT_EQ(answer.body.at(nlohmann::json::json_pointer(dial)), 5) << target;
    }
}

TEST_F(RemoteRequestTest, TrackingIsSwitchedForOneCameraOrForAll) {
    // A second demo camera at place 2. It is soon disconnected, so that the steps below always
    // have one camera that can track and one that cannot.
    app->addCamera(AppModel::demoCameraConfig(), std::nullopt);
    enableRemote();
    ASSERT_TRUE(waitConnected(0));
    ASSERT_TRUE(waitConnected(1));

    Answer off = get("/api/cameras/2/disconnect");
    ASSERT_EQ(off.status, 200) << off.raw;
    // The answer already shows the state after the disconnect, so no wait is needed before these
    // checks.
    EXPECT_EQ(off.body["camera"]["connected"], false);
    EXPECT_EQ(off.body["camera"]["status"], "Disconnected");
    EXPECT_EQ(off.body["camera"]["index"], 2);

    // Toggle is refused like on, because the camera is not tracking and toggling would have to
    // start it.
    expectErrors({{"/api/cameras/2/tracking/on", 400,
                   "Demo (simulated) 2 is not connected, so tracking cannot start."},
                  {"/api/cameras/2/tracking/toggle", 400,
                   "Demo (simulated) 2 is not connected, so tracking cannot start."}},
                 getter());
    EXPECT_FALSE(camera(1)->isTracking());

    struct Step {
        std::string target;
        bool tracking;               // the answer's "tracking"
        std::vector<bool> perCamera; // every camera's "tracking" afterwards
    };
    // Each row starts from the state the row before left behind, so their order matters. Toggling
    // one camera flips that camera. Toggling all from {true, false} switches off, although only
    // one camera was tracking, and from {false, false} it switches on.
    const Step steps[] = {
        {"/api/cameras/2/tracking/off", false, {false, false}},
        {"/api/cameras/1/tracking/on", true, {true, false}},
        {"/api/cameras/1/tracking/toggle", false, {false, false}},
        {"/api/cameras/1/tracking/TRUE", true, {true, false}},
        {"/api/cameras/1/tracking/on", true, {true, false}},
        // The disconnected camera is passed over when all start, and the answer says what was asked.
        {"/api/cameras/ALL/tracking/off", false, {false, false}},
        {"/api/cameras/all/tracking/on", true, {true, false}},
        {"/api/cameras/All/tracking/toggle", false, {false, false}},
        {"/api/cameras/all/tracking/toggle", true, {true, false}},
    };
    for (const auto& step : steps) {
        Answer answer = get(step.target);
        // Stops the test at a refused request, since the rows after it count on its effect.
        ASSERT_EQ(answer.status, 200) << step.target << "\n" << answer.raw;
        EXPECT_EQ(answer.body["tracking"], step.tracking) << step.target;
        for (std::size_t i = 0; i < step.perCamera.size(); ++i)
            EXPECT_EQ(camera(i)->isTracking(), step.perCamera[i]) << step.target << " camera " << i + 1;
        // The two kinds of request answer in different shapes: "all" returns a "cameras" list with
        // the disconnected camera still in it, a single camera returns one "camera" object.
        if (answer.body.contains("cameras")) {
            ASSERT_EQ(answer.body["cameras"].size(), 2u);
            EXPECT_EQ(answer.body["cameras"][0]["tracking"], step.perCamera[0]) << step.target;
            EXPECT_EQ(answer.body["cameras"][1]["index"], 2);
        } else {
            // For a single camera the word asked for and the camera's own state must agree.
            EXPECT_EQ(answer.body["camera"]["tracking"], step.tracking) << step.target;
        }
    }

    // Connecting answers at once, before the attempt; the camera comes up a moment later.
    Answer connect = get("/api/cameras/2/connect");
    ASSERT_EQ(connect.status, 200);
    EXPECT_EQ(connect.body["camera"]["connected"], false);
    // Asks through the remote again and again, so this also shows that the status follows a
    // connection made after its command was answered.
    EXPECT_TRUE(waitUntil([&] { return get("/api/cameras/2").body["camera"]["connected"] == true; }));
}

TEST_F(RemoteRequestTest, WithoutCamerasTheListsAreEmpty) {
    enableRemote();
    // Saved while there is still a camera, so that the status below has an all-camera preset to
    // list after the camera is gone.
    app->presets().saveAllCamerasPreset("Evening show");
    // Kept before the removal, because the list no longer leads to the camera afterwards and it
    // still has to be retired.
    auto demo = camera(0);
    app->removeCamera(*demo);
    runOnMain([demo] { return demo->retire(); });

    EXPECT_EQ(get("/api/status").body, nlohmann::json({{"ok", true},
                                                       {"cameras", nlohmann::json::array()},
                                                       {"allCameraPresets", {"Evening show"}}}));
    // With no camera tracking, toggle means on. It still does so after the "on" request, as there
    // is no camera that could have kept that state.
    const std::pair<std::string, bool> switches[] = {{"on", true}, {"toggle", true}, {"off", false}};
    for (const auto& [word, tracking] : switches) {
        Answer answer = get("/api/cameras/all/tracking/" + word);
        EXPECT_EQ(
            answer.body,
            nlohmann::json({{"ok", true}, {"tracking", tracking}, {"cameras", nlohmann::json::array()}}))
            << word;
    }
    // Place 1 is empty now, so it is answered like a name nobody has.
    expectErrors(
        {{"/api/cameras/1", 404, "No camera \"1\". Use its name or its position in the list (1, 2, …)."}},
        getter());
}

TEST_F(RemoteRequestTest, SetChangesSeveralDialsOrNone) {
    enableRemote();
    auto demo = camera(0);
    // A copy, not a reference, so that it keeps the old values for the comparison after the failed
    // requests.
    const TrackingSettings before = demo->config().settings;

    // The first two requests put a good dial before a bad one: if dials were stored one by one,
    // panMaxSpeed would be left at 5 and the comparison below would fail. Setting names must match
    // in letter case, unlike camera names, and a token alone counts as no setting.
    expectErrors(
        {{"/api/cameras/1/set?panMaxSpeed=5&tiltMaxSpeed=abc", 400,
          "tiltMaxSpeed needs a number, got \"abc\"."},
         {"/api/cameras/1/set?panMaxSpeed=5&holdBox=maybe", 400,
          "holdBox needs on, off or toggle, got \"maybe\"."},
         {"/api/cameras/1/set?PanMaxSpeed=5", 400,
          "Unknown setting \"PanMaxSpeed\". Known: anticipation, autoSelect, detectionSmoothing, framingX, "
          "framingY, glideIntoPresets, holdBox, holdBoxHeight, holdBoxWidth, lostPreset, lostPresetDelay, "
          "panDeadZone, panInertia, panMaxSpeed, panResponsiveness, pursueWhenLost, smartHoldBox, "
          "tiltDeadZone, tiltFreeze, tiltInertia, tiltMaxSpeed, tiltResponsiveness, zoomFreeze."},
         {"/api/cameras/1/set?token=x", 400, "No settings given, e.g. ?panMaxSpeed=5"}},
        getter());
    EXPECT_EQ(demo->config().settings, before) << "a failed set stores nothing";

    // Numbers are read the same under a locale whose decimal mark is a comma.
    const std::string previousLocale = std::setlocale(LC_ALL, nullptr);
    // The locale holds for the whole process, the server included. Where it is not installed the
    // call changes nothing, and the same request is checked under the locale in force.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // Decoded, %2B0.25 is "+0.25". A bare plus sign in a query can also stand for a space, so it
    // is sent escaped.
    Answer answer = get("/api/cameras/1/set?panMaxSpeed=250&holdBoxWidth=0.5&tiltFreeze=toggle&lostPreset=3.9"
                        "&anticipation=%2B0.25&framingY=-1");
    // Put back before the first assertion, which could otherwise return and leave the locale to
    // the tests that follow.
    std::setlocale(LC_ALL, previousLocale.c_str());
    ASSERT_EQ(answer.status, 200) << answer.raw << (german ? " (German locale)" : "");
    const nlohmann::json& settings = answer.body["camera"]["settings"];
    // Numbers out of range are brought to the nearest limit and not refused: 250 becomes 100 and,
    // further down, a framingY of -1 becomes 0. The preset number 3.9 loses its fraction and
    // becomes 3.
    EXPECT_EQ(settings["panMaxSpeed"], 100);
    EXPECT_EQ(settings["holdBoxWidth"], 0.5);
    // The demo camera starts with tiltFreeze on, so the toggle turns it off.
    EXPECT_EQ(settings["tiltFreeze"], false);
    EXPECT_EQ(settings["lostPreset"], 3);
    EXPECT_EQ(settings["anticipation"], 0.25);
    EXPECT_EQ(settings["framingY"], 0);
    EXPECT_NE(answer.raw.find("\"anticipation\": 0.25"), std::string::npos) << "a point, never a comma";

    const TrackingSettings& now = demo->config().settings;
    EXPECT_EQ(now.pan.maxSpeed, 100);
    // The remote speaks of the full width of the hold box and the settings store half of it: 0.5
    // in the request is a dead zone of 0.25.
    EXPECT_EQ(now.pan.deadZone, 0.25);
    // Stored the other way round: tiltFreeze off means tilt enabled.
    EXPECT_TRUE(now.tiltEnabled);
    EXPECT_EQ(now.lostPreset, 3);

    // The change reaches the session and the settings file like an operator's.
    EXPECT_TRUE(waitUntil([&] {
        // The session has its own settings and takes them over a little later than the
        // configuration, so equality is awaited.
        return runOnMain([demo] { return demo->diagnostics(); }).settings == demo->config().settings;
    }));
    ASSERT_TRUE(waitUntil([&] {
        // The file may not be written yet, so its existence is tested before it is read.
        return std::filesystem::exists(settingsFile()) &&
               readSettings()["cameras"][0]["settings"]["pan"]["maxSpeed"] == 100;
    }));
}

TEST_F(RemoteRequestTest, ZonesAreSwitchedAndSetByNameOrPlace) {
    enableRemote();
    // Fetches the configuration anew on each call, so every use sees what the last request stored.
    auto zones = [&] { return camera(0)->config().zones; };

    struct Step {
        std::string target;
        bool enabled;
        double dwell, moveTime;
        int preset;
    };
    // The rows build on one another, and a set changes only the dials it names: the dwell of 4
    // from the fourth row is still there in the fifth. In that last row the move time of 1 is
    // raised to 2 and the preset 2.7 is cut to 2. The zone is found by its place, its identity or
    // its name in any letter case.
    const Step steps[] = {
        {"/api/cameras/1/zones/podium/off", false, 2, 4, 1},
        {"/api/cameras/1/zones/1/toggle", true, 2, 4, 1},
        {"/api/cameras/1/zones/Podium/on", true, 2, 4, 1},
        {"/api/cameras/1/zones/" + zones()[0].id.string() + "/set?dwell=4&moveTime=6", true, 4, 6, 1},
        {"/api/cameras/1/zones/1/set?preset=2.7&moveTime=1", true, 4, 2, 2},
    };
    for (const auto& step : steps) {
        Answer answer = get(step.target);
        ASSERT_EQ(answer.status, 200) << step.target << "\n" << answer.raw;
        const nlohmann::json& zone = answer.body["camera"]["zones"][0];
        EXPECT_EQ(zone["enabled"], step.enabled) << step.target;
        EXPECT_EQ(zone["dwell"], step.dwell) << step.target;
        EXPECT_EQ(zone["moveTime"], step.moveTime) << step.target;
        EXPECT_EQ(zone["preset"], step.preset) << step.target;
        // The model is read as well as the answer, to show that the change was stored and not just
        // reported.
        EXPECT_EQ(zones()[0].enabled, step.enabled);
        EXPECT_EQ(zones()[0].dwellTime, step.dwell);
    }

    // The first request has a good dwell of 9 beside an unknown name, and the check at the end
    // shows that the 9 was not kept. The action must be written in lower case: "SET" is refused
    // with the list of words, while leaving the action out gives a 404.
    expectErrors({{"/api/cameras/1/zones/1/set?dwell=9&name=x", 400,
                   "Unknown zone setting \"name\". Known: dwell, moveTime, preset."},
                  {"/api/cameras/1/zones/1/set?dwell=soon", 400, "dwell needs a number, got \"soon\"."},
                  {"/api/cameras/1/zones/Stage/on", 404, "No zone \"Stage\" on Demo (simulated)."},
                  {"/api/cameras/1/zones/2/on", 404, "No zone \"2\" on Demo (simulated)."},
                  {"/api/cameras/1/zones/Podium/SET", 400, "Use on, off, toggle or set."},
                  {"/api/cameras/1/zones/Podium/set", 400, "No settings given, e.g. ?dwell=5"},
                  {"/api/cameras/1/zones/Podium", 404, "Unknown action."}},
                 getter());
    EXPECT_EQ(zones()[0].dwellTime, 4) << "a failed zone set stores nothing";
}

TEST_F(RemoteRequestTest, TheSubjectIsSelectedOrDropped) {
    enableRemote();
    auto demo = camera(0);
    ASSERT_TRUE(waitConnected(0));
    // Without automatic selection nobody is chosen behind the request's back.
    ASSERT_EQ(get("/api/cameras/1/set?autoSelect=off").status, 200);
    // Selecting the next person needs somebody to choose, so the test waits until the camera
    // reports people.
    ASSERT_TRUE(waitUntil([&] { return !demo->snapshot().people.empty(); })) << "the presenter is in view";

    Answer clear = get("/api/cameras/1/subject/clear");
    ASSERT_EQ(clear.status, 200) << clear.raw;
    // Checked without waiting: the session must already have dropped the subject when the answer
    // comes.
    EXPECT_FALSE(demo->snapshot().selectedID);
    Answer next = get("/api/cameras/1/subject/next");
    ASSERT_EQ(next.status, 200) << next.raw;
    // Again without waiting, so the selection must be made before the request is answered.
    EXPECT_TRUE(demo->snapshot().selectedID);
    EXPECT_EQ(get("/api/cameras/1/subject/clear").status, 200);
    EXPECT_FALSE(demo->snapshot().selectedID);

    // Here the words must be in lower case, so "Next" is refused just like a word that does not
    // exist.
    expectErrors({{"/api/cameras/1/subject/first", 400, "Use next or clear."},
                  {"/api/cameras/1/subject/Next", 400, "Use next or clear."}},
                 getter());
}

TEST_F(RemoteRequestTest, PresetsSavedByTheOperatorAreAppliedRemotely) {
    enableRemote();
    auto demo = camera(0);

    // With nothing saved the list in the message is empty, which leaves "Saved: ." at its end.
    expectErrors({{"/api/presets/Evening%20show", 404, "No all-camera preset \"Evening show\". Saved: ."},
                  {"/api/cameras/1/tracking-preset/wide", 404,
                   "No tracking preset \"wide\" for Demo (simulated). Saved: ."}},
                 getter());

    // One preset saved for this camera by the operator, one for any camera dropped into the folder
    // by hand: the request reads the folder and prefers the camera's own.
    app->presets().saveSettingsPreset("Wide", *demo);
    // The 33 marks the preset made for any camera. After applying, 8 means the camera's own preset
    // was chosen and 33 the other one.
    TrackingSettings anyCamera;
    anyCamera.pan.maxSpeed = 33;
    app->presets().presetLibrary().save(SettingsPreset{"WIDE", anyCamera, std::nullopt, std::nullopt});
    app->presets().saveAllCamerasPreset("Evening show");

    // Moves the dial away from 8, or the check below would pass even if the preset did nothing.
    ASSERT_EQ(get("/api/cameras/1/set?panMaxSpeed=50").status, 200);
    // This spelling fits "Wide" and "WIDE" equally well, so letter case cannot decide between the
    // two presets.
    Answer applied = get("/api/cameras/1/tracking-preset/wIDE");
    ASSERT_EQ(applied.status, 200) << applied.raw;
    EXPECT_EQ(applied.body["camera"]["settings"]["panMaxSpeed"], 8);
    // Both stay in the list, though they differ in letter case alone.
    EXPECT_EQ(applied.body["camera"]["trackingPresets"].size(), 2u);
    EXPECT_EQ(demo->config().settings.pan.maxSpeed, 8);

    // Built from the model's own list, so the message must name the presets in the same order,
    // whichever order that is.
    std::string names;
    for (const auto& preset : app->presets().settingsPresets(*demo))
        names += (names.empty() ? "" : ", ") + preset.name;
    expectErrors({{"/api/cameras/1/tracking-preset/Narrow", 404,
                   "No tracking preset \"Narrow\" for Demo (simulated). Saved: " + names + "."},
                  {"/api/presets/Morning", 404, "No all-camera preset \"Morning\". Saved: Evening show."}},
                 getter());

    // Changes two dials, so that the all-camera preset has to bring back both: the speed to 8 and
    // the zoom to frozen.
    ASSERT_EQ(get("/api/cameras/1/set?panMaxSpeed=50&zoomFreeze=off").status, 200);
    Answer all = get("/api/presets/EVENING%20SHOW");
    ASSERT_EQ(all.status, 200) << all.raw;
    // "applied" carries the name as it was saved, not as the request spelled it, and "cameras"
    // names those the preset was applied to.
    EXPECT_EQ(all.body,
              nlohmann::json({{"ok", true}, {"applied", "Evening show"}, {"cameras", {"Demo (simulated)"}}}));
    EXPECT_EQ(demo->config().settings.pan.maxSpeed, 8);
    EXPECT_FALSE(demo->config().settings.zoomEnabled);
    EXPECT_EQ(get("/api/status").body["allCameraPresets"], nlohmann::json({"Evening show"}));
}

TEST_F(RemoteRequestTest, CameraPresetsAreRecalledByNumberOrName) {
    app->addCamera(canonCamera("Stage Left"), std::nullopt);
    CameraInfo info;
    info.model = "Fake";
    info.presets = {{1, "Podium"}, {3, "Lectern"}};
    services.transport(0)->setInfo(info); // before the camera's connect task has run
    enableRemote();
    ASSERT_TRUE(waitConnected(0));
    ASSERT_TRUE(waitConnected(1));
    // Finds the last recall in the transport's log, since other calls may have been logged after
    // it. Searching with rfind from position 0 tests for a beginning. The result is empty when
    // nothing was recalled.
    auto lastRecall = [&] {
        std::string last;
        for (const auto& call : services.transport(0)->calls())
            if (call.rfind("recallPreset", 0) == 0)
                last = call;
        return last;
    };

    // Without a time the recall takes 4 seconds. Signs and leading zeros are allowed, so "+1" is 1
    // and "07" is 7. Number 7 is passed on although the camera lists only 1 and 3: the list is
    // needed for names, not for numbers.
    const std::pair<std::string, std::string> recalls[] = {
        {"/api/cameras/stage%20left/preset/3", "recallPreset 3 4"},
        {"/api/cameras/2/preset/3?time=2.5", "recallPreset 3 2.5"},
        {"/api/cameras/2/preset/+1", "recallPreset 1 4"},
        {"/api/cameras/2/preset/07", "recallPreset 7 4"},
        {"/api/cameras/2/preset/LECTERN?time=6", "recallPreset 3 6"},
    };
    for (const auto& [target, call] : recalls) {
        Answer answer = get(target);
        ASSERT_EQ(answer.status, 200) << target << "\n" << answer.raw;
        EXPECT_EQ(answer.body["camera"]["name"], "Stage Left");
        EXPECT_EQ(lastRecall(), call) << target;
    }

    // Numbers outside 1 to 100 get the same answer as an unknown name. A time that is given but
    // empty is refused and does not fall back to 4 seconds, and "inf" is refused because the time
    // must be finite.
    const std::string noPreset = " on Stage Left. Use its number (1–100) or its name on the camera.";
    expectErrors({{"/api/cameras/2/preset/0", 404, "No preset \"0\"" + noPreset},
                  {"/api/cameras/2/preset/101", 404, "No preset \"101\"" + noPreset},
                  {"/api/cameras/2/preset/-1", 404, "No preset \"-1\"" + noPreset},
                  {"/api/cameras/2/preset/Balcony", 404, "No preset \"Balcony\"" + noPreset},
                  {"/api/cameras/2/preset/3?time=", 400, "time needs a number of seconds."},
                  {"/api/cameras/2/preset/3?time=inf", 400, "time needs a number of seconds."}},
                 getter());

    // The demo camera by the name of one of its presets: it swings to the wide shot.
    Answer wide = get("/api/cameras/1/preset/wide?time=2");
    ASSERT_EQ(wide.status, 200) << wide.raw;
    // The move may still be going on when the answer comes, so the view is awaited. Half a degree
    // either way is close enough to 60, and ptz is tested first because there may be no position.
    EXPECT_TRUE(waitUntil([&] {
        auto ptz = camera(0)->snapshot().ptz;
        return ptz && std::abs(ptz->hfov - 60) < 0.5;
    }));

    // A preset that cannot be found is told before a missing connection.
    ASSERT_EQ(get("/api/cameras/2/disconnect").status, 200);
    // The preset names stay known after the camera disconnects: "lectern" is still found and only
    // then refused for the connection, while "Balcony" gets its 404 as before.
    expectErrors({{"/api/cameras/2/preset/lectern", 400, "Stage Left is not connected."},
                  {"/api/cameras/2/preset/5", 400, "Stage Left is not connected."},
                  {"/api/cameras/2/preset/Balcony", 404, "No preset \"Balcony\"" + noPreset}},
                 getter());
}

// The camera leaves the list while its request waits on the session: its answer must not carry
// the place of the camera that moved up into it, or a panel would steer the wrong camera next.
TEST_F(RemoteRequestTest, ACameraRemovedWhileItsRequestWaitsIsAnsweredWithoutAPlace) {
    app->addCamera(canonCamera("Stage Left"), std::nullopt);
    app->addCamera(canonCamera("Stage Right"), std::nullopt);
    enableRemote();
    ASSERT_TRUE(waitConnected(1));
    auto stageLeft = services.transport(0);
    // Holds the disconnect open for 300 ms, which leaves time to remove the camera while its
    // request is waiting.
    stageLeft->setShutdownDelay(300ms);

    // The request blocks a thread of its own, so that this one can serve it and change the list
    // meanwhile.
    auto reply = std::async(std::launch::async, [p = port] {
        return exchangeBlocking(p, "GET /api/cameras/2/disconnect HTTP/1.1\r\n\r\n");
    });
    // Waits until the shutdown has begun. Removing the camera any earlier could mean that the
    // request no longer finds it.
    ASSERT_TRUE(serveUntil([&] { return stageLeft->count("shutdown") > 0; }));
    // Stage Right moves up from place 3 to place 2, the very number the waiting request was sent
    // with.
    app->removeCamera(*camera(1));
    ASSERT_TRUE(serveUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }));
    Answer answer = reply.get();

    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(answer.body["camera"]["name"], "Stage Left");
    // The camera is still described by its name, but without an index, since it has no place in
    // the list any more.
    EXPECT_FALSE(answer.body["camera"].contains("index")) << answer.body["camera"]["index"];
    EXPECT_EQ(get("/api/cameras/2").body["camera"]["name"], "Stage Right");
}

// The application model and its remote control go (the app quits) while a command waits on a
// camera: the command must not touch the model when it resumes. Stopping the server closes the
// waiting connection.
TEST_F(RemoteRequestTest, AModelGoneWhileACommandWaitsIsLeftAlone) {
    app->addCamera(canonCamera("Stage Left"), std::nullopt);
    enableRemote();
    ASSERT_TRUE(waitConnected(1));
    auto stageLeft = services.transport(0);
    // Keeps the command waiting on the camera while the model and the remote are taken down.
    stageLeft->setShutdownDelay(300ms);

    auto reply = std::async(std::launch::async, [p = port] {
        return exchangeBlocking(p, "GET /api/cameras/2/disconnect HTTP/1.1\r\n\r\n");
    });
    ASSERT_TRUE(serveUntil([&] { return stageLeft->count("shutdown") > 0; }));
    // Takes the model and its remote out of the fixture, so that this test decides when each of
    // them goes.
    StartedApp quitting = std::move(apps.back());
    apps.pop_back();
    // Cleared, because the model it pointed to is about to be destroyed.
    app = nullptr;
    // Copied while the model is still there. The cameras must outlive it, because their sessions
    // are retired further down.
    const AppModel::CameraList cameras = quitting.model->cameras();
    // The model goes before the remote, so for a moment the remote exists with a command under way
    // and no model behind it.
    quitting.model.reset();
    quitting.remote.reset();

    ASSERT_TRUE(serveUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(reply.get().status, 0) << "no answer on a closed connection";
    for (const auto& camera : cameras)
        runOnMain([camera] { return camera->retire(); });
    spinFor(100ms); // the command resumes and ends
}

TEST_F(RemoteRequestTest, AShotSizeNeedsTheZoomUnfrozen) {
    enableRemote();
    // An unknown size is reported as such even while the zoom is frozen, so the size is checked
    // before the freeze.
    expectErrors({{"/api/cameras/1/shot/cowboy", 400,
                   "Demo (simulated) has Freeze zoom on. Turn it off first: set?zoomFreeze=off"},
                  {"/api/cameras/1/shot/wide", 400, "Use close, medium, cowboy or full."}},
                 getter());
    // A refused request must not leave a shot size behind.
    EXPECT_FALSE(camera(0)->shot());

    ASSERT_EQ(get("/api/cameras/1/set?zoomFreeze=off").status, 200);
    // Unlike the subject words, the size is accepted in any letter case.
    Answer answer = get("/api/cameras/1/shot/Cowboy");
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(answer.body["camera"]["settings"]["zoomFreeze"], false);
    EXPECT_EQ(camera(0)->shot(), ShotSize::cowboy);
}

TEST_F(RemoteRequestTest, DiagnosticsHandOutTheSessionsLogs) {
    enableRemote();
    ASSERT_TRUE(waitConnected(0));
    ASSERT_EQ(get("/api/cameras/1/tracking/on").status, 200);

    // Declared outside the wait, so that the last answer fetched is the one all the checks below
    // look at.
    Answer answer;
    ASSERT_TRUE(waitUntil([&] {
        answer = get("/api/cameras/1/diagnostics");
        // Three ticks give the order check at the end something to compare, and one frame time
        // keeps the loop over them from being empty.
        return answer.status == 200 && answer.body["ticks"].size() >= 3 && !answer.body["frameTimes"].empty();
    })) << answer.raw.substr(0, 2000);
    const nlohmann::json& d = answer.body;
    // Counts the fields at the top level, so a field added to the diagnostics fails here until the
    // number is raised.
    EXPECT_EQ(d.size(), 13u);
    EXPECT_EQ(d["ok"], true);
    EXPECT_TRUE(d["detectionEngine"]["library"].get<std::string>().starts_with("oneDNN "))
        << d["detectionEngine"];
    EXPECT_EQ(d["name"], "Demo (simulated)");
    EXPECT_EQ(d["model"], "Simulated camera");
    EXPECT_EQ(d["minSpeed"], 0.1);
    EXPECT_EQ(d["maxSpeed"], 100);
    EXPECT_EQ(d["videoDelay"], 0.15);
    EXPECT_EQ(d["transport"], nlohmann::json::object());
    // The order of the columns is part of the answer: the rows are plain arrays, and the numbers
    // used below are places in this list, such as 5 for "visible", 12 for "phase" and 13 for
    // "people".
    EXPECT_EQ(d["tickColumns"], nlohmann::json({"time", "pan", "tilt", "hfov", "stateAge", "visible",
                                                "offsetX", "offsetY", "subjectPanVelocity", "commandPan",
                                                "commandTilt", "holdBoxScale", "phase", "people"}));
    EXPECT_EQ(d["frameTimes"].size(), d["frameDetections"].size());
    // Tells whether a number was rounded to four decimal places: 0.1235 comes back unchanged,
    // while 0.12346 becomes 0.1235 and fails.
    auto fourPlaces = [](const nlohmann::json& v) {
        double x = v.get<double>();
        return std::round(x * 10000) / 10000 == x;
    };
    for (const auto& time : d["frameTimes"])
        EXPECT_TRUE(fourPlaces(time)) << time;
    for (const auto& row : d["ticks"]) {
        // Must stop the test if it fails, since reading past the end of a constant JSON array is
        // undefined.
        ASSERT_EQ(row.size(), 14u);
        for (int column : {0, 1, 2, 3, 4, 11})
            EXPECT_TRUE(row[column].is_number() && fourPlaces(row[column])) << row;
        EXPECT_TRUE(row[5].is_boolean());
        // The offsets, the subject's velocity and the commands may be missing in a tick and are
        // then null. Null is tested first, because reading it as a number would throw.
        for (int column : {6, 7, 8, 9, 10})
            EXPECT_TRUE(row[column].is_null() || fourPlaces(row[column])) << row;
        EXPECT_TRUE(row[12].is_string());
        EXPECT_TRUE(row[13].is_number_integer());
    }
    // Ticks come oldest first.
    for (std::size_t i = 1; i < d["ticks"].size(); ++i)
        EXPECT_LE(d["ticks"][i - 1][0].get<double>(), d["ticks"][i][0].get<double>());
}

TEST_F(RemoteRequestTest, TheTokenComesFromTheQueryOrABearerHeader) {
    enableRemote("Secret");
    struct Case {
        std::string target;
        std::string headers;
        int status;
    };
    // The token must match in full and in letter case: a shorter, a longer and a lower-case form
    // are all refused. In the header, only its name and the word Bearer may be written in any
    // case, and another scheme does not count.
    const Case cases[] = {
        {"/api/status", "", 401},
        {"/api/status?token=secret", "", 401},
        {"/api/status?token=Secre", "", 401},
        {"/api/status?token=SecretX", "", 401},
        {"/api/status?token=", "Authorization: Bearer Secret\r\n", 401}, // the query item wins
        {"/api/status", "Authorization: Basic U2VjcmV0\r\n", 401},
        {"/api/nowhere?token=wrong", "", 401}, // refused before the path is looked at
        {"/api/status?token=Secret", "", 200},
        {"/api/status", "Authorization: Bearer Secret\r\n", 200},
        {"/api/status", "authorization: BEARER Secret\r\n", 200},
        {"/api/nowhere?token=Secret", "", 404},
    };
    for (const auto& c : cases) {
        Answer answer = get(c.target, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.target << " " << c.headers;
        if (c.status == 401) {
            EXPECT_EQ(answer.body, error("Missing or wrong token.")) << c.target;
            // Finding the text at position 0 means the answer begins with it, so the status line
            // is checked word for word.
            EXPECT_EQ(answer.raw.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u);
        }
    }

    // The token item is no setting: only the dials reach the executor.
    expectErrors({{"/api/cameras/1/set?token=Secret", 400, "No settings given, e.g. ?panMaxSpeed=5"}},
                 getter());
    // The token opens the request and is then left out of the settings, or it would be refused as
    // an unknown one.
    Answer set = get("/api/cameras/1/set?token=Secret&panMaxSpeed=5");
    EXPECT_EQ(set.status, 200) << set.raw;
    EXPECT_EQ(camera(0)->config().settings.pan.maxSpeed, 5);
}

TEST_F(RemoteRequestTest, UnknownPathsAndBadValuesGetTheirExactErrors) {
    enableRemote();
    const std::string noCamera = ". Use its name or its position in the list (1, 2, …).";
    // Some rows fix the order of the checks. Camera 9 does not exist, yet its dev-frame request is
    // answered about the width, so the width is looked at first. Others show how strictly numbers
    // are read: a leading space, a decimal comma and "nan" are refused. In a path, an escape that
    // decodes to no valid text is echoed still escaped, while a valid one is echoed decoded.
    expectErrors(
        {
            {"/status", 404, "Unknown path. Try /api/status."},
            {"/api", 404, "Unknown path. Try /api/status."},
            {"/api/presets", 404, "Unknown path. Try /api/status."},
            {"/api/status/x", 404, "Unknown path. Try /api/status."},
            {"/api/cameras/1/Tracking/on", 404, "Unknown action."},
            {"/api/cameras/1/tracking", 404, "Unknown action."},
            {"/api/cameras/1/connect/now", 404, "Unknown action."},
            {"/api/cameras/1/dev-frame", 404, "Unknown action."},
            {"/api/cameras/9/dev-frame?width=10", 400, "width is 160–7680 pixels."},
            {"/api/cameras/9", 404, "No camera \"9\"" + noCamera},
            {"/api/cameras/0/tracking/on", 404, "No camera \"0\"" + noCamera},
            {"/api/cameras/Nobody/diagnostics", 404, "No camera \"Nobody\"" + noCamera},
            {"/api/cameras/1/tracking/maybe", 400, "Use on, off or toggle."},
            {"/api/cameras/1/subject/first", 400, "Use next or clear."},
            {"/api/cameras/1/set?panMaxSpeed=fast", 400, "panMaxSpeed needs a number, got \"fast\"."},
            {"/api/cameras/1/set?panMaxSpeed=nan", 400, "panMaxSpeed needs a number, got \"nan\"."},
            {"/api/cameras/1/set?panMaxSpeed=%201", 400, "panMaxSpeed needs a number, got \" 1\"."},
            {"/api/cameras/1/set?panMaxSpeed=1,5", 400, "panMaxSpeed needs a number, got \"1,5\"."},
            // Text that is no UTF-8 is echoed with the replacement character, never as raw bytes.
            {"/api/cameras/1/set?panMaxSpeed=%FF", 400, "panMaxSpeed needs a number, got \"\uFFFD\"."},
            {"/api/cameras/%C3%28/tracking/on", 404, "No camera \"%C3%28\"" + noCamera},
            {"/api/cameras/Ca%CC%81mara", 404, "No camera \"Ca\xCC\x81mara\"" + noCamera},
            {"/api/cameras/1/preset/3?time=abc", 400, "time needs a number of seconds."},
        },
        getter());

    // A raw byte that is no UTF-8 in the path still gets a valid JSON answer.
    Answer raw = get("/api/cameras/\xff\xfe");
    // Either status will do. What counts is that the body can be read as JSON and that the whole
    // answer is valid UTF-8.
    EXPECT_TRUE(raw.status == 400 || raw.status == 404) << raw.raw;
    EXPECT_FALSE(raw.body.is_discarded()) << raw.raw;
    EXPECT_TRUE(text::isValidUTF8(raw.raw));
}

} // namespace
