// How many of the hand-labelled people (tests/detection/people) the person detector finds, by their
// height in the picture, and how many of its detections are of nobody; beside the same for the
// detector that looks at the whole picture at the networks' native size only, in the same run.
//
// Recall/Z/T/I: tiles of 1/(Z/10) of the picture, up to T per call (Z = 10 or T = 0: the whole
// picture only), taken where the whole picture's person-centre map reached I/100 (I = 0: every tile
// in turn).
// Each labelled picture is given to both detectors 15 times in a row, as a camera would show it for
// half a second; a person counts as found when any of the 15 calls reports them (the once-in-15
// recall), and per call when that call reports them (percall_ counters: what the tracker sees
// frame after frame). Counters:
//   recall_under10, recall_10to20, recall_over20: people found per height band (share of the
//     picture height), recall_tall: of people at least 10 % tall; false_rate: share of detections
//     that are of nobody (or a second detection of someone);
//   the same with the prefix whole_ for the whole-picture detector; cost_ratio: time per call
//     against the whole-picture detector's, both run alternately on one thread.
//
// The pictures come from Debian's opencv-doc package (scripts/setup installs it).

#include "detection/DNNPersonDetector.h"
#include "support/LabelledPeople.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <memory>
#include <string>

using namespace velmora;

namespace {

constexpr int callsPerPicture = 15;

struct Run {
    test::PeopleScore score;
    test::PeopleScore perCall; // every call scored on its own, added up
    double seconds = 0;
    double calls = 0;
    double multiplyAdds = 0;
};

void look(DNNPersonDetector& detector, const test::LabelledPicture& picture, Run& run) {
    std::vector<std::vector<Detection>> calls;
    DNNPersonDetector::Timings timings;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < callsPerPicture; ++i) {
        calls.push_back(detector.detect(*picture.image, timings));
        run.multiplyAdds += timings.multiplyAdds;
    }
    run.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.calls += callsPerPicture;
    run.score += test::scorePicture(picture, calls);
    for (const auto& call : calls)
        run.perCall += test::scorePicture(picture, {call});
}

void report(benchmark::State& state, const std::string& prefix, const Run& run) {
    for (int band = 0; band < test::heightBands; ++band) {
        state.counters[prefix + "recall_" + test::heightBandNames[band]] = run.score.recall(band);
        state.counters[prefix + "people_" + test::heightBandNames[band]] = run.score.people[band];
    }
    state.counters[prefix + "recall_tall"] = run.score.tallRecall();
    state.counters[prefix + "percall_recall_tall"] = run.perCall.tallRecall();
    state.counters[prefix + "false_rate"] = run.score.falseRate();
    state.counters[prefix + "gflop_per_call"] = run.calls > 0 ? 2e-9 * run.multiplyAdds / run.calls : 0;
}

void Recall(benchmark::State& state) {
    DNNPersonDetector::Coverage coverage;
    coverage.tileZoom = static_cast<double>(state.range(0)) / 10;
    coverage.tilesPerCall = static_cast<int>(state.range(1));
    coverage.minInterest = static_cast<float>(state.range(2)) / 100;
    std::vector<test::LabelledPicture> pictures;
    std::unique_ptr<DNNPersonDetector> whole, tiled;
    try {
        pictures = test::loadLabelledPeople();
        whole = std::make_unique<DNNPersonDetector>(DNNPersonDetector::defaultModelDirectory(),
                                                    DNNPersonDetector::Coverage{1, 0, 0, 1});
        tiled = std::make_unique<DNNPersonDetector>(DNNPersonDetector::defaultModelDirectory(), coverage);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    cv::setNumThreads(1);
    Run wholeRun, tiledRun;
    for (auto _ : state) {
        wholeRun = tiledRun = Run{};
        for (const auto& picture : pictures) {
            look(*whole, picture, wholeRun);
            look(*tiled, picture, tiledRun);
        }
    }
    cv::setNumThreads(-1);
    report(state, "", tiledRun);
    report(state, "whole_", wholeRun);
    state.counters["cost_ratio"] = tiledRun.seconds / wholeRun.seconds;
    state.counters["ms_per_call"] =
        1000 * tiledRun.seconds / (static_cast<double>(pictures.size()) * callsPerPicture);
}

} // namespace

BENCHMARK(Recall)
    ->ArgNames({"zoom10", "tiles", "interest100"})
    ->Args({25, 1, 20})
    ->Args({25, 1, 0})
    ->Args({20, 1, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
