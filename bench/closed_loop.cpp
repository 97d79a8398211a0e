// The whole loop on real footage: a virtual PTZ camera on loopback (tests/support/VirtualPTZ over
// the fake camera server) shows a crop of Debian's sample street video that follows its pan, tilt
// and zoom; the real camera client with the real person detector and a real camera session follow
// one hand-labelled walker (bench/closed_loop/walks.json) from the start of their walk. The same
// walk is then run with the camera held still (tracking off) as the baseline.
//
//   bench_closed_loop [--load] [--seconds=S] [--walk=NAME] [benchmark flags]
//
//   --load       also keeps 2 × cores busy-looping child processes running (killed at the end,
//                and each ends by itself after the run's time at most), to see what the detector
//                gets of a loaded machine
//   --seconds=S  at most S seconds of each walk (default: the whole labelled walk)
//   --walk=NAME  only that walk
//   --benchmark_repetitions=N  each walk N times (one table row per run): on a shared machine
//                the loaded figures vary a lot from run to run
//
// Per walk and mode it reports, over the pictures the camera sent during the walk:
// - in_picture: share with the walker's head (top centre of the labelled box, a tenth of its
//   height down) inside the picture;
// - framable: share in which some pose within the head's limits would put the head at the framing
//   point (near the footage's edges none does: the camera cannot turn past the footage);
// - in_hold_box: share of the framable pictures with the head inside the full hold box around the
//   framing point (the tracking settings' pan and tilt hold box halves);
// - middle_third: share of the framable pictures with the head in the middle third across;
// and over the frames the session analysed:
// - on_person: share with the session's subject matched in that frame and on the walker: its aim
//   direction inside the walker's labelled box widened by half its width on each side, from 15 %
//   of its height above the top down to its middle (the recall set's rule);
// - kept: share with the session's subject, matched in that frame or kept from an earlier one (the
//   walker hidden behind someone), aimed on the walker by the same rule: the session still holds the
//   walker, where on_person also asks that the detector saw them in that frame;
// - takeovers: times the subject, matched in a frame, went from the walker onto someone or
//   something else;
// - detections_per_s: frames analysed per second;
// - cores: processor time of this process per second of the walk, less the virtual camera's own
//   rendering (camera_cores), so the client, detector and session together;
// - busy_process_cores (with --load): what one busy process got per second, the fair share of one
//   runnable thread at that moment, measured in the same run to compare cores with.
#include "camera/XCClient.h"
#include "common/ProcessorTime.h"
#include "detection/DNNPersonDetector.h"
#include "session/CameraSession.h"
#include "support/FakeCamera.h"
#include "support/LabelledPeople.h"
#include "support/VirtualPTZ.h"
#include "tracking/Geometry.h"
#include "tracking/HostTime.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora;
using bench::processorSeconds;
using namespace std::chrono_literals;

namespace {

// The widest view spans the whole footage; the camera works at a narrower one, so that it has
// room to turn (about ±17.5° of pan and ±16° of tilt) and a walker is about half the picture tall.
constexpr double widestHFOV = 60;
constexpr double workingHFOV = 25;
constexpr double picturesPerSecond = 30;

struct Options {
    bool load = false;
    std::optional<double> seconds;
    std::string walk;
} options;

struct Key {
    double frame = 0;
    Rect box; // footage pixels
};

struct Walk {
    std::string name;
    std::vector<Key> keys;

    double startTime(double fps) const { return keys.front().frame / fps; }
    double seconds(double fps) const { return (keys.back().frame - keys.front().frame) / fps; }
    // The labelled box at a footage time, interpolated linearly between the keys around it.
    Rect box(double footageTime, double fps) const {
        const double frame = footageTime * fps;
        if (frame <= keys.front().frame)
            return keys.front().box;
        for (std::size_t i = 1; i < keys.size(); ++i) {
            if (frame <= keys[i].frame) {
                const Key& a = keys[i - 1];
                const Key& b = keys[i];
                const double f = (frame - a.frame) / (b.frame - a.frame);
                auto mix = [f](double p, double q) { return p + (q - p) * f; };
                return Rect{mix(a.box.x, b.box.x), mix(a.box.y, b.box.y), mix(a.box.width, b.box.width),
                            mix(a.box.height, b.box.height)};
            }
        }
        return keys.back().box;
    }
};

Point head(const Rect& box) {
    return Point{box.x + box.width / 2, box.y + box.height / 10};
}

std::vector<Walk> loadWalks() {
    std::ifstream file(std::string(VELMORA_SOURCE_DIR) + "/bench/closed_loop/walks.json");
    const auto json = nlohmann::json::parse(file);
    std::vector<Walk> walks;
    for (const auto& entry : json.at("walks")) {
        Walk walk{entry.at("name").get<std::string>(), {}};
        for (const auto& key : entry.at("keys"))
            walk.keys.push_back(Key{key.at("frame").get<double>(),
                                    Rect{key.at("x").get<double>(), key.at("y").get<double>(),
                                         key.at("w").get<double>(), key.at("h").get<double>()}});
        walks.push_back(std::move(walk));
    }
    return walks;
}

// Spins for `seconds` at most; the body of a busy process.
[[noreturn]] void spin(double seconds) {
    alarm(static_cast<unsigned>(std::ceil(seconds)) + 1);
    volatile unsigned long turns = 0;
    for (;;)
        turns = turns + 1;
}

// 2 × cores busy child processes, each ending by itself after `seconds` at the latest. Each is this
// program started anew (--spin), not a fork of it: a fork would share the detector's hundreds of
// megabytes copy-on-write, and every page the detector then writes would be copied once, which
// stalled its first second and a half of frames, a cost no outside load puts on it.
class Load {
public:
    explicit Load(double seconds) {
        const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
        std::string self = "/proc/self/exe", flag = "--spin=" + std::to_string(seconds);
        char* argv[] = {self.data(), flag.data(), nullptr};
        for (unsigned i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) == 0)
                children_.push_back(pid);
        }
    }
    ~Load() { stop(); }
    // Ends the busy processes; the processor time one of them got per second, on average: the fair
    // share of one runnable thread on this machine at this moment, to compare the program with.
    double stop() {
        if (children_.empty())
            return 0;
        for (pid_t pid : children_)
            kill(pid, SIGKILL);
        for (pid_t pid : children_)
            waitpid(pid, nullptr, 0);
        const double wall = hostTime() - started_;
        const double perChild =
            (processorSeconds(RUSAGE_CHILDREN) - childrenBefore_) / static_cast<double>(children_.size());
        children_.clear();
        return perChild / wall;
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<pid_t> children_;
    double started_ = hostTime();
    double childrenBefore_ = processorSeconds(RUSAGE_CHILDREN);
};

struct Figures {
    double inPicture = 0, inHoldBox = 0, middleThird = 0, onPerson = 0, kept = 0;
    int takeovers = 0;
    double detectionsPerSecond = 0, cores = 0, cameraCores = 0;
    int picturesSent = 0, framable = 0, framesAnalysed = 0;
    double framableShare = 0;    // pictures whose walker a pose within the head's limits can frame
    double busyProcessCores = 0; // with --load: what one busy process got, per second
};

// One walk, followed or watched from where it starts.
Figures runWalk(test::VirtualPTZ& camera, const Walk& walk, bool follow, benchmark::State& state) {
    const double fps = camera.fps();
    const double seconds = std::min(walk.seconds(fps), options.seconds.value_or(1e9));
    const TrackingSettings settings;
    const test::VirtualPTZ::Optics& optics = camera.optics();

    // Start with the walker's head at the framing point, as far as the head's limits allow.
    const Angle2D headDirection =
        test::VirtualPTZ::direction(optics, head(walk.box(walk.startTime(fps), fps)));
    const Angle2D framingOffset = Geometry::worldAngle(Point{settings.framingX, settings.framingY},
                                                       PTZState{0, 0, workingHFOV, false, 0});
    const auto limits = test::VirtualPTZ::limitsFor(optics, workingHFOV);
    const PTZState start{std::clamp(headDirection.pan - framingOffset.pan, limits.panMin, limits.panMax),
                         std::clamp(headDirection.tilt - framingOffset.tilt, limits.tiltMin, limits.tiltMax),
                         workingHFOV, false, 0};

    test::FakeCamera server;
    camera.hold(walk.startTime(fps));
    camera.clearSent();
    camera.serve(server, start, 10, 10000, picturesPerSecond, settings.videoDelay);

    async::Runtime runtime;
    const auto modelDirectory = DNNPersonDetector::defaultModelDirectory();
    auto client = XCClient::create(
        server.host(), "", "", 0,
        [modelDirectory] { return std::make_shared<DNNPersonDetector>(modelDirectory); }, {},
        runtime.executor());
    // The operator's click alone chooses the walker: no automatic choice until then.
    TrackingSettings choosing = settings;
    choosing.autoSelect = false;
    auto session = CameraSession::create(choosing, {}, client, client, 3s, runtime.executor());
    auto on = [&](auto body) { return async::blockOn(runtime.executor(), std::move(body)); };
    on([&] { return session->connect(); });

    // Select the walker as the operator would, by clicking their chest in the held first picture.
    const Point chest{head(walk.box(walk.startTime(fps), fps)).x,
                      walk.box(walk.startTime(fps), fps).y +
                          walk.box(walk.startTime(fps), fps).height * 0.25};
    const Point click = test::VirtualPTZ::picturePoint(optics, chest, start);
    const double deadline = hostTime() + 60;
    std::optional<int> subject;
    while (!subject && hostTime() < deadline) {
        on([&] { return session->select(click); });
        subject = on([&] { return session->current(); }).selectedID;
        if (!subject)
            std::this_thread::sleep_for(50ms);
    }
    if (!subject) {
        on([&] { return session->disconnect(); });
        state.SkipWithError(("nobody found at the walker " + walk.name + " within 60 s").c_str());
        return {};
    }

    on([&] { return session->update(settings); });

    std::optional<Load> load;
    if (options.load)
        load.emplace(seconds + 5);
    // The detector needs a moment to take its share of a newly loaded machine: start the walk then.
    if (options.load)
        std::this_thread::sleep_for(1s);
    if (follow)
        on([&] { return session->setTracking(true); });
    const double cpuBefore = processorSeconds(RUSAGE_SELF);
    const double renderBefore = camera.renderSeconds();
    camera.play();
    const double begin = hostTime();
    const double end = begin + seconds;

    // The subject of each analysed frame, read from the snapshot published after it.
    struct Seen {
        double capturedAt;
        std::optional<TrackedPerson> subject;
    };
    std::vector<Seen> seen;
    while (hostTime() < end) {
        CameraSnapshot snapshot = on([&] { return session->current(); });
        if (snapshot.capturedAt > begin && (seen.empty() || snapshot.capturedAt > seen.back().capturedAt)) {
            Seen entry{snapshot.capturedAt, std::nullopt};
            for (const TrackedPerson& person : snapshot.people)
                if (snapshot.selectedID && person.id == *snapshot.selectedID)
                    entry.subject = person;
            seen.push_back(std::move(entry));
        }
        std::this_thread::sleep_for(5ms);
    }
    const double cpu = processorSeconds(RUSAGE_SELF) - cpuBefore;
    const double render = camera.renderSeconds() - renderBefore;
    const double wall = hostTime() - begin;
    const SessionDiagnostics diagnostics = on([&] { return session->diagnostics(); });
    on([&] { return session->disconnect(); });
    Figures figures;
    if (load)
        figures.busyProcessCores = load->stop();
    const auto sent = camera.sent();
    for (const auto& picture : sent) {
        if (picture.time < begin || picture.time > end)
            continue;
        ++figures.picturesSent;
        const Point footageHead = head(walk.box(picture.footageTime, fps));
        const Point p = test::VirtualPTZ::picturePoint(optics, footageHead, picture.pose);
        const bool inside = p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
        figures.inPicture += inside ? 1 : 0;
        // Near the footage's edges no pose within the head's limits puts the walker at the framing
        // point: framing is judged only where one does.
        const Angle2D ideal = test::VirtualPTZ::direction(optics, footageHead);
        const double idealPan = ideal.pan - framingOffset.pan, idealTilt = ideal.tilt - framingOffset.tilt;
        if (idealPan < limits.panMin || idealPan > limits.panMax || idealTilt < limits.tiltMin ||
            idealTilt > limits.tiltMax)
            continue;
        ++figures.framable;
        figures.inHoldBox += std::abs(p.x - settings.framingX) <= settings.pan.deadZone &&
                                     std::abs(p.y - settings.framingY) <= settings.tilt.deadZone
                                 ? 1
                                 : 0;
        figures.middleThird += p.x >= 1.0 / 3 && p.x <= 2.0 / 3 ? 1 : 0;
    }
    bool wasOn = true;
    for (const Seen& frame : seen) {
        ++figures.framesAnalysed;
        if (!frame.subject)
            continue;
        // The picture that carried this frame: the last one sent before it arrived.
        auto carried = std::find_if(sent.rbegin(), sent.rend(),
                                    [&](const auto& picture) { return picture.time <= frame.capturedAt; });
        if (carried == sent.rend())
            continue;
        const Rect box = walk.box(carried->footageTime, fps);
        const Point aim = test::VirtualPTZ::footagePixel(optics, frame.subject->position);
        const bool onWalker = aim.x >= box.x - box.width / 2 && aim.x <= box.x + box.width * 1.5 &&
                              aim.y >= box.y - box.height * 0.15 && aim.y <= box.y + box.height / 2;
        figures.kept += onWalker ? 1 : 0;
        const double captured = frame.capturedAt - settings.videoDelay;
        if (std::abs(frame.subject->lastSeen - captured) > 1e-6)
            continue; // not matched in this frame: neither on the walker nor on someone else
        figures.onPerson += onWalker ? 1 : 0;
        if (wasOn && !onWalker)
            ++figures.takeovers;
        wasOn = onWalker;
    }
    auto share = [](double count, int total) { return total ? count / total : 0.0; };
    figures.inPicture = share(figures.inPicture, figures.picturesSent);
    figures.inHoldBox = share(figures.inHoldBox, figures.framable);
    figures.middleThird = share(figures.middleThird, figures.framable);
    figures.framableShare = share(figures.framable, figures.picturesSent);
    figures.onPerson = share(figures.onPerson, figures.framesAnalysed);
    figures.kept = share(figures.kept, figures.framesAnalysed);
    const auto analysed = std::count_if(diagnostics.frameTimes.begin(), diagnostics.frameTimes.end(),
                                        [&](double t) { return t >= begin && t <= end; });
    figures.detectionsPerSecond = static_cast<double>(analysed) / wall;
    figures.cameraCores = render / wall;
    figures.cores = (cpu - render) / wall;
    return figures;
}

struct Row {
    std::string walk;
    bool follow;
    Figures figures;
};
std::vector<Row> rows;

void ClosedLoop(benchmark::State& state, test::VirtualPTZ* camera, Walk walk, bool follow) {
    Figures figures;
    for (auto _ : state)
        figures = runWalk(*camera, walk, follow, state);
    state.counters["in_picture"] = figures.inPicture;
    state.counters["in_hold_box"] = figures.inHoldBox;
    state.counters["middle_third"] = figures.middleThird;
    state.counters["framable"] = figures.framableShare;
    state.counters["on_person"] = figures.onPerson;
    state.counters["kept"] = figures.kept;
    state.counters["takeovers"] = figures.takeovers;
    state.counters["detections_per_s"] = figures.detectionsPerSecond;
    state.counters["cores"] = figures.cores;
    state.counters["camera_cores"] = figures.cameraCores;
    if (options.load)
        state.counters["busy_process_cores"] = figures.busyProcessCores;
    rows.push_back(Row{walk.name, follow, figures});
}

void printTable() {
    std::printf("\nClosed loop on vtest.avi, %s, %u cores%s\n", options.load ? "loaded" : "idle",
                std::thread::hardware_concurrency(),
                options.load ? " (2 busy processes per core beside it)" : "");
    std::printf("%-12s %-9s %9s %9s %9s %9s %9s %9s %9s %9s %7s %9s %9s\n", "walk", "camera", "in pict.",
                "framable", "hold box", "mid third", "on person", "kept", "takeovers", "detect/s", "cores",
                "cam.cores", "busy proc");
    for (const Row& row : rows) {
        const Figures& f = row.figures;
        std::printf(
            "%-12s %-9s %8.1f%% %8.1f%% %8.1f%% %8.1f%% %8.1f%% %8.1f%% %9d %9.1f %7.2f %9.2f %9.2f\n",
            row.walk.c_str(), row.follow ? "tracking" : "still", 100 * f.inPicture, 100 * f.framableShare,
            100 * f.inHoldBox, 100 * f.middleThird, 100 * f.onPerson, 100 * f.kept, f.takeovers,
            f.detectionsPerSecond, f.cores, f.cameraCores, f.busyProcessCores);
    }
    std::printf(
        "in pict.: walker's head in the picture, of all pictures sent; framable: pictures in which a pose\n"
        "within the head's limits could put the head at the framing point; hold box, mid third (across):\n"
        "of the framable pictures; on person: subject matched and on the walker, of the analysed frames;\n"
        "kept: subject, matched or kept from an earlier frame, aimed on the walker, of the analysed frames;\n"
        "cores: this process less the virtual camera's rendering (cam.cores); busy proc (with --load):\n"
        "what one of the busy processes got, the fair share of one runnable thread to compare cores with.\n");
    std::printf("Goals: walker in picture 100 %%, subject on the walker >= 98 %% and no takeover, idle and "
                "loaded.\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]).rfind("--spin=", 0) == 0)
        spin(std::stod(std::string(argv[1]).substr(7)));
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--load")
            options.load = true;
        else if (arg.rfind("--seconds=", 0) == 0)
            options.seconds = std::stod(arg.substr(10));
        else if (arg.rfind("--walk=", 0) == 0)
            options.walk = arg.substr(7);
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());

    try {
        DNNPersonDetector probe;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "No person detector: %s\n", e.what());
        return 1;
    }
    std::unique_ptr<test::VirtualPTZ> camera;
    try {
        camera = test::VirtualPTZ::fromVideo(test::sampleDataDirectory() / "vtest.avi", widestHFOV);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s (install opencv-doc)\n", e.what());
        return 1;
    }
    for (const Walk& walk : loadWalks()) {
        if (!options.walk.empty() && walk.name != options.walk)
            continue;
        for (bool follow : {true, false})
            benchmark::RegisterBenchmark(("ClosedLoop/" + walk.name + (follow ? "/tracking" : "/still") +
                                          (options.load ? "/loaded" : "/idle"))
                                             .c_str(),
                                         ClosedLoop, camera.get(), walk, follow)
                ->Iterations(1)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
    }
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
