// What a hostile camera does to the real program: its memory during and after the attack, the frame
// rate of its other camera, and whether the hostile camera shows an error. Each given build of the
// program runs in turn, headless, with a settings file of two network cameras: the fake cameras of
// this process on loopback. "Steady" sends the test photograph at 1280 × 720, 30 a second;
// "Hostile" does the same until its attack starts, and again after it.
//
// StatusKeys: every status part of the hostile camera carries 5,000 keys never sent before, 10
// parts a second. HugePictures: its pictures are the photograph at 8192 × 4608 (the largest the
// decoder takes), 10 a second. ProgressiveScans: they are an 8192 × 4608 progressive JPEG in 100
// scans, 10 a second. RequestHeads (not a camera's doing, but a burst that leaves memory behind):
// 8,000 connections to the remote control each send 65,000 bytes of a request head without its
// end, and stay until the attack ends.
//
// Each run: 15 s with tracking on before the attack, the attack, 30 s after it. Counters:
// rss_before_MB (median over the rest before), rss_attack_min_MB and rss_attack_max_MB,
// rss_after_MB (at the end of the rest after), kept_after_MB (rss_after less rss_before);
// steady_fps_before and steady_fps_attack, the steady camera's frames a second, and
// steady_rate_kept (their ratio); hostile_error_pct, the share of the status reads during the
// attack in which the hostile camera showed an error (its messages are printed once each).
//
//   VELMORA_HOSTILE_PROGRAMS  "label=path ..." of velmora programs, run in this order for every attack
//                             (default: this build's, as "this")
//   VELMORA_HOSTILE_SECONDS   length of each attack (default 60)
//
// Run: VELMORA_HOSTILE_PROGRAMS="base=/work/base/build/Velmora/velmora this=build/Velmora/velmora" \
//      build/bench/bench_camera_hostile_peers

#include "common/CameraPicture.h"
#include "support/FakeCamera.h"
#include "support/LoopbackSocket.h"
#include "support/ProgressiveJPEG.h"
#include "tracking/HostTime.h"

#include <asio.hpp>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace velmora;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* token = "hostile-peers-token";
constexpr double restBefore = 15, restAfter = 30;

double setting(const char* name, double fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atof(value) : fallback;
}

int freePort() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// One remote-control request on its own connection; its JSON answer, or none.
std::optional<Json> api(int port, const std::string& path) {
    const int fd = test::connectLoopback(port, 10);
    if (fd < 0)
        return std::nullopt;
    const std::string head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                             token + "\r\nConnection: close\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const auto body = reply.find("\r\n\r\n");
    if (body == std::string::npos)
        return std::nullopt;
    Json answer = Json::parse(reply.substr(body + 4), nullptr, false);
    if (answer.is_discarded())
        return std::nullopt;
    return answer;
}

// The program, headless, in a home of its own with remote control on and the two cameras; it is
// asked to quit (SIGTERM) when the object goes.
class Program {
public:
    Program(const std::string& binary, const std::filesystem::path& home, int apiPort, int hostilePort,
            int steadyPort)
        : port_(apiPort) {
        const auto config = home / "config";
        std::filesystem::create_directories(config / "Velmora");
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        Json cameras = Json::array();
        int index = 0;
        for (const auto& [name, cameraPort] : {std::pair{"Hostile", hostilePort}, {"Steady", steadyPort}}) {
            cameras.push_back({{"id", "6B1F2C3D-0000-4000-8000-00000000000" + std::to_string(++index)},
                               {"kind", "canon"},
                               {"name", name},
                               {"host", "127.0.0.1:" + std::to_string(cameraPort)},
                               {"username", ""},
                               {"videoStream", 0},
                               {"zones", Json::array()},
                               {"settings", {{"autoSelect", true}, {"formatVersion", 2}}}});
        }
        const auto file = config / "Velmora" / "config.json";
        std::ofstream(file) << Json{
            {"apiEnabled", true},
            {"apiPort", apiPort},
            {"apiToken", token},
            {"cameras", cameras}}.dump();
        std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);

        // The caller's environment without its desktop, the model folder this build uses.
        std::vector<std::string> variables;
        const std::set<std::string> replaced{
            "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "DISPLAY",          "QT_QPA_PLATFORM", "HOME",
            "XDG_CONFIG_HOME",          "XDG_RUNTIME_DIR", "VELMORA_MODEL_DIR"};
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (!replaced.count(text.substr(0, text.find('='))))
                variables.push_back(text);
        }
        variables.push_back("QT_QPA_PLATFORM=offscreen");
        variables.push_back("HOME=" + home.string());
        variables.push_back("XDG_CONFIG_HOME=" + config.string());
        variables.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
        variables.push_back("VELMORA_MODEL_DIR=" + DNNPersonDetector::defaultModelDirectory().string());
        std::vector<char*> environment;
        for (auto& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        std::string program = binary, noScan = "--scan-hosts=";
        char* arguments[] = {program.data(), noScan.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (home / "program.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, arguments, environment.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            std::this_thread::sleep_for(100ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    int port() const { return port_; }

    // Its resident size in MB, 0 once it has ended.
    double residentMegabytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stod(line.substr(6)) / 1024;
        return 0;
    }

private:
    pid_t pid_ = -1;
    const int port_;
};

// The cameras of the status list, by name.
std::map<std::string, Json> cameras(int port) {
    std::map<std::string, Json> byName;
    if (auto status = api(port, "/api/status"))
        for (const auto& camera : (*status)["cameras"])
            byName[camera.value("name", "")] = camera;
    return byName;
}

bool connected(const Json& camera) {
    return camera.is_object() && camera.value("connected", false);
}

// The steady camera's frames that arrived between `from` and `to` (hostTime() seconds).
int steadyFrames(int port, double from, double to) {
    auto diagnostics = api(port, "/api/cameras/2/diagnostics");
    if (!diagnostics)
        return 0;
    int count = 0;
    for (double time : (*diagnostics)["frameTimes"])
        count += time >= from && time < to;
    return count;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The pictures and status of the hostile camera: normal until the attack, normal again after it.
struct Attack {
    // Given the hostile camera and the program's remote-control port.
    std::function<void(test::FakeCamera&, int)> start, stop;
    std::function<const std::string*()> picture; // sent during the attack, when set
};

// Connections to the remote control that each sent 65,000 bytes of a request head without its end.
struct UnfinishedHeads {
    std::vector<int> sockets;
    void open(int port, int count) {
        const std::string head = "GET /api/status HTTP/1.1\r\nX-Filler: " + std::string(64960, 'a');
        for (int i = 0; i < count; ++i) {
            const int fd = test::connectLoopback(port, 2);
            if (fd < 0)
                break;
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            sockets.push_back(fd);
        }
    }
    void close() {
        for (int fd : sockets)
            ::close(fd);
        sockets.clear();
    }
};

// Made once, when first sent.
const std::string* hugePicture() {
    static const std::string picture = bench::cameraPicture(8192, 4608);
    return &picture;
}
const std::string* progressivePicture() {
    static const std::string picture = test::progressiveJPEG(8192, 4608, 100);
    return &picture;
}

void run(benchmark::State& state, const std::string& name, const std::string& binary, const Attack& attack) {
    const std::string steadyPicture = bench::cameraPicture(1280, 720);
    if (steadyPicture.empty()) {
        state.SkipWithError("messi5.jpg is missing from the model cache: run scripts/setup");
        return;
    }
    const std::string* attackPicture = attack.picture ? attack.picture() : nullptr;
    test::FakeCamera hostile, steady;
    steady.setVideo({steadyPicture}, 30);
    hostile.setStatusInterval(100ms);
    auto underway = std::make_shared<std::atomic<bool>>(false);
    hostile.setVideoSource(
        [normal = steadyPicture, underway, attackPicture](const test::FakeCamera::Head&, double) {
            return *underway && attackPicture ? *attackPicture : normal;
        },
        10);

    const auto home = std::filesystem::temp_directory_path() /
                      ("velmora-hostile-" + std::to_string(::getpid()) + "-" + std::to_string(freePort()));
    std::filesystem::remove_all(home);
    double before = 0, attackMin = 1e9, attackMax = 0, after = 0, fpsBefore = 0, fpsAttack = 0,
           errorShare = 0;
    {
        Program program(binary, home, freePort(), hostile.port(), steady.port());
        if (!program.started()) {
            state.SkipWithError(("cannot start " + binary).c_str());
            return;
        }
        const int port = program.port();
        auto waitFor = [&](const std::function<bool()>& condition, double seconds) {
            for (const double end = hostTime() + seconds; hostTime() < end;
                 std::this_thread::sleep_for(200ms))
                if (condition())
                    return true;
            return false;
        };
        const bool up = waitFor(
            [&] {
                auto list = cameras(port);
                return connected(list["Hostile"]) && connected(list["Steady"]);
            },
            60);
        if (!up || !api(port, "/api/cameras/all/tracking/on")) {
            state.SkipWithError("the program did not connect its cameras");
            return;
        }

        const double seconds = setting("VELMORA_HOSTILE_SECONDS", 60);
        for (auto _ : state) {
            std::vector<double> rest;
            const double restStart = hostTime();
            while (hostTime() < restStart + restBefore) {
                rest.push_back(program.residentMegabytes());
                std::this_thread::sleep_for(500ms);
            }
            before = median(rest);
            fpsBefore = steadyFrames(port, restStart, hostTime()) / (hostTime() - restStart);

            const double attackStart = hostTime();
            underway->store(true);
            if (attack.start)
                attack.start(hostile, port);
            int reads = 0, errors = 0;
            std::set<std::string> messages;
            while (hostTime() < attackStart + seconds) {
                const double rss = program.residentMegabytes();
                attackMin = std::min(attackMin, rss);
                attackMax = std::max(attackMax, rss);
                auto shown = cameras(port)["Hostile"];
                ++reads;
                if (shown.is_object() && shown.contains("error")) {
                    ++errors;
                    messages.insert(shown["error"].get<std::string>());
                }
                std::this_thread::sleep_for(500ms);
            }
            const double attackEnd = hostTime();
            fpsAttack = steadyFrames(port, attackStart, attackEnd) / (attackEnd - attackStart);
            errorShare = reads ? 100.0 * errors / reads : 0;
            underway->store(false);
            if (attack.stop)
                attack.stop(hostile, port);
            for (const auto& message : messages)
                std::printf("  %s: the hostile camera showed \"%s\"\n", name.c_str(), message.c_str());
            std::fflush(stdout);

            std::this_thread::sleep_for(std::chrono::duration<double>(restAfter));
            after = program.residentMegabytes();
            state.SetIterationTime(hostTime() - restStart);
        }
    }
    std::filesystem::remove_all(home);
    state.counters["rss_before_MB"] = before;
    state.counters["rss_attack_min_MB"] = attackMin;
    state.counters["rss_attack_max_MB"] = attackMax;
    state.counters["rss_after_MB"] = after;
    state.counters["kept_after_MB"] = after - before;
    state.counters["steady_fps_before"] = fpsBefore;
    state.counters["steady_fps_attack"] = fpsAttack;
    state.counters["steady_rate_kept"] = fpsBefore > 0 ? fpsAttack / fpsBefore : 0;
    state.counters["hostile_error_pct"] = errorShare;
}

// "label=path ..." from VELMORA_HOSTILE_PROGRAMS, or this build's program.
std::vector<std::pair<std::string, std::string>> programs() {
    std::vector<std::pair<std::string, std::string>> list;
    const char* given = std::getenv("VELMORA_HOSTILE_PROGRAMS");
    std::istringstream words(given ? given : "");
    for (std::string word; words >> word;) {
        const auto equals = word.find('=');
        if (equals != std::string::npos)
            list.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    }
    if (list.empty())
        list.emplace_back("this", std::string(VELMORA_BINARY_DIR) + "/Velmora/velmora");
    return list;
}

const bool registered = [] {
    std::vector<std::pair<std::string, Attack>> attacks;
    attacks.push_back(
        {"StatusKeys", Attack{[](test::FakeCamera& camera, int) { camera.setStatusFlood(5000); },
                              [](test::FakeCamera& camera, int) { camera.setStatusFlood(0); }}});
    attacks.push_back({"HugePictures", Attack{nullptr, nullptr, hugePicture}});
    attacks.push_back({"ProgressiveScans", Attack{nullptr, nullptr, progressivePicture}});
    auto heads = std::make_shared<UnfinishedHeads>();
    attacks.push_back(
        {"RequestHeads", Attack{[heads](test::FakeCamera&, int port) { heads->open(port, 8000); },
                                [heads](test::FakeCamera&, int) { heads->close(); }}});
    for (const auto& [name, attack] : attacks) {
        for (const auto& [label, binary] : programs()) {
            const std::string full = name + "/" + label;
            benchmark::RegisterBenchmark(full.c_str(),
                                         [full, binary = binary, attack = attack](benchmark::State& state) {
                                             run(state, full, binary, attack);
                                         })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
    return true;
}();

} // namespace
