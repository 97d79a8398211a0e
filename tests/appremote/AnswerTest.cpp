// The answer builders and the token comparison, called directly: a camera outside the list, driven
// through a fake camera, and chosen log values.

#include "RemoteTestSupport.h"

#include "detection/NeuralEngine.h"
#include "remote/ConstantTimeEqual.h"
#include "remote/DiagnosticsJSON.h"
#include "remote/StatusJSON.h"
#include "tracking/HostTime.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using AnswerTest = RemoteFixture;

TEST_F(AnswerTest, TheStatusObjectMirrorsTheCamerasLastSnapshot) {
    // A camera model outside the list, its camera played by a fake.
    auto spare = app->makeCamera(canonCamera("Spare"));
    const auto fake = services.made->back().camera;

    CameraConfig config = spare->config();
    const UUID front = UUID::random(), back = UUID::random();
    config.zones = {Zone(front, "Front", true, -10, 0, -90, 90, 2, 1, 4, true),
                    Zone(back, "Back", true, 0, 10, -90, 90, 3.5, 2, 6, false)};
    config.settings.pan.deadZone = 0.04;
    config.settings.tilt.deadZone = 0.06;
    config.settings.tiltEnabled = true;
    config.settings.zoomEnabled = false;
    config.settings.lostPreset = 7;
    spare->setConfig(config);

    // Connected with two presets, posed, and following a person who stands in "Back".
    CameraInfo info;
    info.model = "Fake";
    info.presets = {{3, "Wide"}, {1, "Podium"}};
    fake->setInfo(info);
    spare->connect();
    ASSERT_TRUE(waitUntil([&] { return spare->connection() == ConnectionStatus::connected; }));
    const PTZState pose{5.3456789, -3.25, 41.5, false, hostTime()};
    ASSERT_TRUE(fake->pushState(pose));
    ASSERT_TRUE(waitUntil([&] { return spare->snapshot().ptz == pose; }));
    runOnMain([spare] { return spare->setTracking(true); });
    // A person in the middle of the picture, whole inside "Back" (some 3 to 8 degrees of pan). The
    // camera keeps seeing the person until the session has taken up the zone.
    auto seen = [&] {
        DetectionFrame frame;
        frame.detections = {Detection::fromBody(Rect{0.45, 0.3, 0.1, 0.5}, 0.1)};
        frame.arrivalTime = hostTime();
        return fake->pushFrame(std::move(frame)) &&
               spare->snapshot().phase.zoneID() == std::optional<UUID>(back);
    };
    ASSERT_TRUE(waitUntil(seen)) << spare->statusText();

    nlohmann::json status = statusJSON(*app, *spare);
    EXPECT_FALSE(status.contains("index")) << "a camera outside the list has no place in it";
    EXPECT_EQ(status["id"], spare->id().string());
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["gaveUp"], false);
    EXPECT_EQ(status["presets"],
              nlohmann::json::parse(R"([{"number": 1, "name": "Podium"}, {"number": 3, "name": "Wide"}])"));
    EXPECT_EQ(status["pan"], 5.3456789);
    EXPECT_EQ(status["tilt"], -3.25);
    EXPECT_EQ(status["fieldOfView"], 41.5);
    EXPECT_EQ(status["zones"], nlohmann::json::parse(R"([
        {"name": "Front", "enabled": true, "dwell": 2, "moveTime": 4, "preset": 1, "active": false},
        {"name": "Back", "enabled": true, "dwell": 3.5, "moveTime": 6, "preset": 2, "active": true}])"));
    const nlohmann::json& settings = status["settings"];
    EXPECT_EQ(settings.size(), 21u);
    EXPECT_EQ(settings["holdBoxWidth"], 0.08);
    EXPECT_EQ(settings["holdBoxHeight"], 0.12);
    EXPECT_EQ(settings["tiltFreeze"], false);
    EXPECT_EQ(settings["zoomFreeze"], true);
    EXPECT_EQ(settings["lostPreset"], 7);
    EXPECT_FALSE(settings.contains("panDeadZone"));
    // Written out in full: whole-valued dials stay numbers with a fraction, switches are true or
    // false, the lost preset is a whole number.
    EXPECT_EQ(
        settings.dump(),
        R"({"anticipation":0.6,"autoSelect":true,"detectionSmoothing":0.0,"framingX":0.5,"framingY":0.35,)"
        R"("glideIntoPresets":true,"holdBox":true,"holdBoxHeight":0.12,"holdBoxWidth":0.08,"lostPreset":7,)"
        R"("lostPresetDelay":3.0,"panInertia":0.5,"panMaxSpeed":8.0,"panResponsiveness":1.2,)"
        R"("pursueWhenLost":false,"smartHoldBox":true,"tiltFreeze":false,"tiltInertia":0.6,"tiltMaxSpeed":4.0,)"
        R"("tiltResponsiveness":1.0,"zoomFreeze":true})");
    // Written out, the pose keeps every digit.
    EXPECT_NE(HTTPResponse::json(200, status).body.find("\"pan\": 5.3456789"), std::string::npos);

    // Given up: the reason, as the session gives it.
    fake->failConnectsForGood("Couldn't connect after 5 tries: Connection refused");
    runOnMain([spare] { return spare->disconnect(); });
    spare->connect();
    ASSERT_TRUE(waitUntil([&] { return spare->gaveUp(); }));
    status = statusJSON(*app, *spare);
    EXPECT_EQ(status["connected"], false);
    EXPECT_EQ(status["gaveUp"], true);
    EXPECT_EQ(status["status"], "Couldn't connect");
    EXPECT_EQ(status["error"], "Couldn't connect after 5 tries: Connection refused");

    // A new session that has heard nothing yet: no zone is active; without a pose or an error those
    // members go.
    info.presets.clear();
    fake->setInfo(info);
    fake->failConnects(0, {});
    spare->reconnect();
    ASSERT_TRUE(waitUntil([&] { return spare->connection() == ConnectionStatus::connected; }));
    status = statusJSON(*app, *spare);
    EXPECT_EQ(status["zones"][1]["active"], false);
    for (const char* member : {"pan", "tilt", "fieldOfView", "error"})
        EXPECT_FALSE(status.contains(member)) << member;
    EXPECT_EQ(status["presets"], nlohmann::json::array());

    // Its place follows the list: second, then moved to the top, then gone again.
    app->setCameras({camera(0), spare});
    EXPECT_EQ(statusJSON(*app, *spare)["index"], 2);
    app->moveCameras({1}, 0);
    EXPECT_EQ(statusJSON(*app, *spare)["index"], 1);
    EXPECT_EQ(statusJSON(*app, *app->cameras()[1])["index"], 2);
    app->removeCamera(*spare);
    EXPECT_FALSE(statusJSON(*app, *spare).contains("index"));
    runOnMain([spare] { return spare->retire(); });
}

// Every camera's answer names what the person detector's networks run on: the library, the
// instruction set of its kernels and the kernels of the largest layers of the networks made.
TEST_F(AnswerTest, DiagnosticsNameTheDetectionEngine) {
    // A network of one 1 × 1 convolution from 8 channels to 16: its one layer is its largest.
    std::string file =
        "velmora-graph 1\nconv 1 0 1 1 1 1 1 1 0 0 0 0 8 16 -inf inf 0 128\noutput 1\nweights 144\n";
    const std::vector<float> weights(144, 0.5f);
    file.append(reinterpret_cast<const char*>(weights.data()), weights.size() * sizeof(float));
    const NeuralNetwork network(NeuralGraph::parse(file, "tiny"), {4, 4, 8});

    const nlohmann::json engine = diagnosticsJSON(SessionDiagnostics{}, *camera(0))["detectionEngine"];
    const NeuralEngine inUse = NeuralEngine::inUse();
    EXPECT_EQ(engine["library"], inUse.library);
    EXPECT_TRUE(inUse.library.starts_with("oneDNN ")) << inUse.library;
    EXPECT_EQ(engine["isa"], inUse.isa);
    EXPECT_FALSE(inUse.isa.empty());
    EXPECT_EQ(engine["vectorBits"], inUse.vectorBits);
    const nlohmann::json& layers = engine["largestLayers"];
    const auto tiny = std::find_if(layers.begin(), layers.end(),
                                   [](const nlohmann::json& layer) { return layer["network"] == "tiny"; });
    ASSERT_NE(tiny, layers.end()) << layers.dump();
    EXPECT_EQ((*tiny)["layer"], "1×1 convolution, 8 → 16 channels");
    EXPECT_EQ((*tiny)["kernel"], network.layers()[1].kernel) << "the picture's reorder comes first";
    EXPECT_EQ((*tiny)["share"], 1);
}

TEST_F(AnswerTest, DiagnosticsRoundLoggedNumbersToFourPlaces) {
    const std::pair<std::optional<double>, nlohmann::json> numbers[] = {
        {1234.56789, 1234.5679}, {3.14159, 3.1416},  {0.00005, 0.0001},       {-0.00005, -0.0001},
        {0.00004, 0.0},          {0.123456, 0.1235}, {std::nullopt, nullptr},
    };
    for (const auto& [number, expected] : numbers)
        EXPECT_EQ(jsonNumber(number), expected) << number.value_or(-1);

    SessionDiagnostics logs;
    TickTrace quiet;
    quiet.time = 100.123456;
    quiet.pan = 12.5;
    quiet.phase = "presetMoving";
    quiet.people = 2;
    TickTrace busy = quiet;
    busy.subjectVisible = true;
    busy.offsetX = 0.123456;
    busy.commandPan = -1.00004;
    logs.ticks = {quiet, busy};
    logs.frameTimes = {1234.56789};
    logs.frameDetections = {3};
    logs.stateTimes = {3.14159, 0.00004};
    logs.transport = {{"requests", 12}, {"latency", 0.0123456}};
    logs.info.model = "VB-H47";
    logs.info.minSpeed = 0.123456;
    logs.settings.videoDelay = 0.15;

    const nlohmann::json d = diagnosticsJSON(logs, *camera(0));
    EXPECT_EQ(d["name"], "Demo (simulated)");
    EXPECT_EQ(d["model"], "VB-H47");
    EXPECT_EQ(d["minSpeed"], 0.123456) << "single numbers are not rounded";
    EXPECT_EQ(d["maxSpeed"], 100);
    EXPECT_EQ(d["videoDelay"], 0.15);
    EXPECT_EQ(d["transport"], nlohmann::json({{"requests", 12}, {"latency", 0.0123456}}));
    EXPECT_EQ(d["frameTimes"], nlohmann::json({1234.5679}));
    EXPECT_EQ(d["frameDetections"], nlohmann::json({3}));
    EXPECT_EQ(d["stateTimes"], nlohmann::json({3.1416, 0}));
    EXPECT_EQ(d["ticks"][0], nlohmann::json({100.1235, 12.5, 0, 0, 0, false, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, 0, "presetMoving", 2}));
    EXPECT_EQ(d["ticks"][1][5], true);
    EXPECT_EQ(d["ticks"][1][6], 0.1235);
    EXPECT_EQ(d["ticks"][1][9], -1);

    // Whole numbers go out as integers, the rest as written.
    const std::string body = HTTPResponse::json(200, d).body;
    EXPECT_NE(body.find("\"requests\": 12\n"), std::string::npos) << body;
    EXPECT_NE(body.find("1234.5679"), std::string::npos);
    EXPECT_NE(body.find("\"maxSpeed\": 100,"), std::string::npos);

    const nlohmann::json empty = diagnosticsJSON(SessionDiagnostics{}, *camera(0));
    EXPECT_EQ(empty.size(), 13u);
    for (const char* list : {"frameTimes", "frameDetections", "stateTimes", "ticks"})
        EXPECT_EQ(empty[list], nlohmann::json::array()) << list;
    EXPECT_EQ(empty["model"], "");
    EXPECT_EQ(empty["tickColumns"].size(), 14u);
}

TEST(ConstantTimeEqualTest, OnlyTheWholeTokenMatches) {
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"Secret", "Secret", true},
        {"secret", "Secret", false},
        {"Secre", "Secret", false},
        {"SecretX", "Secret", false},
        {"", "Secret", false},
        {"Secret", "", false},
        {"", "", true},
        {"SecretSecret", "Secret", false},
        {std::string("Sec\0et", 6), "Secret", false},
        {"Wörter ✓", "Wörter ✓", true},
    };
    for (const auto& [presented, secret, equal] : cases)
        EXPECT_EQ(constantTimeEqual(presented, secret), equal) << presented << " / " << secret;
}

} // namespace
