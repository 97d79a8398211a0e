#include "tracking/TrackingPipeline.h"

#include "tracking/PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

using namespace velmora;

namespace {

// A short recording of one camera at a 50 degree field of view. The subject stands on the aim
// point, walks right while a passer-by crosses in front of them (nearer the camera, so lower in
// the picture), walks left into a preset zone and stays there while the camera carries out the
// zone's preset move, then walks back out. The camera's poses were recorded as it stood still,
// apart from the preset move; between keyframes everything moves linearly.
constexpr double none = NAN;
struct Keyframe {
    double time;
    double cameraPan;
    bool presetMoving; // from this keyframe to the next
    double subjectPan;
    double passerPan; // none: not in the picture
};
// clang-format off
const Keyframe recording[] = {
//   time  camera  moving  subject  passer-by
    {0,     0,     false,    0,     none},
    {3,     0,     false,    0,     none},  // standing on the aim point
    {4,     0,     false,    2,     20},    // walking right; a passer-by comes in from the right
    {6,     0,     false,    6,     0},     // ... and crosses in front of the subject
    {7,     0,     false,    6,     -10},
    {8,     0,     false,   -2,     -20},   // walking left, towards the zone
    {10,    0,     false,  -18,     none},  // in the zone
    {11.2,  0,     true,   -18,     none},  // the camera runs the zone's preset move
    {12.8, -17,    false,  -18,     none},
    {15,   -17,    false,  -18,     none},  // walking back out of the zone
    {18,   -17,    false,   -6,     none},
    {20,   -17,    false,   -6,     none},
};
// clang-format on
constexpr double subjectTilt = 4.5; // the aim point's height at this field of view
constexpr double passerTilt = 1;

struct Scene {
    PTZState pose;
    std::vector<Angle2D> heads;
};

Scene sceneAt(double t) {
    auto next = std::upper_bound(std::begin(recording), std::end(recording), t,
                                 [](double time, const Keyframe& k) { return time < k.time; });
    const Keyframe& a = *std::prev(next);
    const Keyframe& b = next == std::end(recording) ? a : *next;
    const double f = b.time > a.time ? (t - a.time) / (b.time - a.time) : 0;
    auto lerp = [f](double x, double y) { return x + f * (y - x); };
    Scene scene{PTZState{lerp(a.cameraPan, b.cameraPan), 0, 50, a.presetMoving, t}, {}};
    scene.heads.push_back({lerp(a.subjectPan, b.subjectPan), subjectTilt});
    if (!std::isnan(a.passerPan) && !std::isnan(b.passerPan))
        scene.heads.push_back({lerp(a.passerPan, b.passerPan), passerTilt});
    return scene;
}

const UUID replayPodiumID = *UUID::parse("5A0C3E52-7D41-4C56-9B1E-2F8A6D4C0B17");

struct Tick {
    double time;
    PipelineOutput output;
    std::string phase;
};

} // namespace

TEST(TrackingPipelineReplay, FollowsTheSubjectThroughACrossingAndAPresetZone) {
    TrackingPipeline pipeline({}, {Zone(replayPodiumID, "Podium", true, -25, -11, -20, 10, 1.5, 2, 2, true)});
    pipeline.start();
    std::vector<Tick> ticks;
    const double videoDelay = pipeline.settings().videoDelay;
    for (int i = 0; i <= 600; ++i) {
        const double t = i / 30.0;
        pipeline.ingest(sceneAt(t).pose);
        // The frame arriving now was captured one video delay ago.
        const Scene captured = sceneAt(std::max(0.0, t - videoDelay));
        std::vector<Detection> detections;
        for (const Angle2D& head : captured.heads)
            detections.push_back(personAt(head, captured.pose));
        pipeline.ingest(detections, t);
        PipelineOutput output = pipeline.tick(t);
        ticks.push_back({t, std::move(output), pipeline.trace()->phase});
    }

    // The subject stays the first person seen, whoever crosses in front of them.
    EXPECT_EQ(pipeline.tracker().selectedID, 1);
    EXPECT_EQ(pipeline.tracker().nextID, 3);

    // Zone actions: the preset once the subject has dwelt 1.5 s in the zone, then tracking resumes
    // with the zoom from before the preset as they walk out.
    std::vector<std::pair<double, ZoneAction>> actions;
    for (const Tick& tick : ticks)
        for (const ZoneAction& a : tick.output.actions)
            actions.emplace_back(tick.time, a);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].second, ZoneAction::recallPreset(2, 2));
    EXPECT_EQ(actions[1].second, ZoneAction::resumeTracking(50));
    const double recalled = actions[0].first, resumed = actions[1].first;
    EXPECT_GT(recalled, 10.5);
    EXPECT_LT(recalled, 11.2);
    EXPECT_GT(resumed, 16.2);
    EXPECT_LT(resumed, 16.8);

    // The phases in order, each once.
    std::vector<std::string> phases;
    for (const Tick& tick : ticks)
        if (phases.empty() || phases.back() != tick.phase)
            phases.push_back(tick.phase);
    EXPECT_EQ(phases,
              (std::vector<std::string>{"tracking", "dwelling", "presetMoving", "holding", "tracking"}));

    // The move ran its course, so the preset's pan is known for glides later.
    EXPECT_EQ(pipeline.presetPans(), (std::map<int, double>{{2, -17}}));

    // Drives: none at all from the recall until tracking resumes, one on every other tick, and in
    // the direction the subject is from the aim point.
    for (const Tick& tick : ticks) {
        const auto& drive = tick.output.drive;
        const bool paused = tick.time >= recalled && tick.time < resumed;
        ASSERT_EQ(drive.has_value(), !paused) << "at " << tick.time;
        if (!drive)
            continue;
        EXPECT_LT(std::abs(drive->tiltVelocity), 0.05) << "at " << tick.time;
        if (tick.time < 3) {
            EXPECT_LT(std::abs(drive->panVelocity), 0.05) << "standing on the aim point, at " << tick.time;
        } else if (tick.time > 4.5 && tick.time < 7) {
            EXPECT_GT(drive->panVelocity, 0.5) << "subject to the right, at " << tick.time;
        } else if (tick.time > 8.5 && tick.time < recalled) {
            EXPECT_LT(drive->panVelocity, -0.5) << "subject to the left, at " << tick.time;
        } else if (tick.time > resumed + 0.5) {
            EXPECT_GT(drive->panVelocity, 0.5) << "subject right of the preset's view, at " << tick.time;
        }
    }
}
