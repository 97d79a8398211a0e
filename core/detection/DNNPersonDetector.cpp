#include "detection/DNNPersonDetector.h"

#include "detection/BodyPose.h"
#include "detection/DetectionWorkers.h"
#include "detection/ModelFolder.h"
#include "detection/NeuralNetwork.h"
#include "detection/PersonDetectorFaces.h"
#include "detection/PersonDetectorInput.h"
#include "detection/PersonDetectorMerge.h"
#include "detection/PersonDetectorPose.h"
#include "detection/PersonDetectorTiles.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <system_error>

namespace velmora {

namespace {

// A person counts when its centre score times its mean keypoint score reaches this. People a tenth
// of the picture tall, enlarged in a mosaic cell or seen small in the whole picture, often score
// between 0.15 and 0.2: at 0.2 the tracker missed about one in five of them call after call, while
// detections of nobody stay under one in a hundred at 0.15 (bench_detection_recall).
constexpr float minPersonScore = 0.15f;
constexpr float minFaceScore = 0.6f;

bool hasFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
}

bool hasModels(const std::filesystem::path& dir) {
    return hasFile(dir / DNNPersonDetector::poseModelFile) && hasFile(dir / DNNPersonDetector::faceModelFile);
}

std::string unreadable(const std::filesystem::path& dir) {
    return ModelFolder::unreadableMessage(dir);
}

// One copy of each graph's weights for every camera's detector (the body-pose network's are 19 MB);
// the networks made from it pack their own, one per worker thread.
std::shared_ptr<const NeuralGraph> sharedGraph(const std::filesystem::path& file) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::weak_ptr<const NeuralGraph>> graphs;
    std::lock_guard lock(mutex);
    std::erase_if(graphs, [](const auto& entry) { return entry.second.expired(); });
    if (auto graph = graphs[file].lock())
        return graph;
    auto graph = NeuralGraph::read(file);
    graphs[file] = graph;
    return graph;
}

std::shared_ptr<const NeuralGraph> loadGraph(const std::filesystem::path& file,
                                             const std::filesystem::path& dir, std::size_t outputs) {
    try {
        auto graph = sharedGraph(file);
        if (graph->outputs.size() != outputs)
            throw NeuralGraphError("unexpected outputs");
        return graph;
    } catch (const NeuralGraphError&) {
        throw PersonDetectorError(unreadable(dir));
    }
}

// This thread's network for an input of `input`'s size; one whose outputs are not the heads the
// decoding reads (each of `heads` channels, on the grid of the first of its stride) means model
// files other than the ones scripts/fetch-models makes.
NeuralNetwork& networkFor(const std::shared_ptr<const NeuralGraph>& graph, const PersonDetectorInput& input,
                          std::span<const std::uint32_t> heads, std::size_t gridsAtStart,
                          const std::filesystem::path& dir) {
    const NeuralGraph::Shape shape{static_cast<std::uint32_t>(input.height),
                                   static_cast<std::uint32_t>(input.width), 3};
    try {
        NeuralNetwork& network = NeuralNetwork::ofThisThread(graph, shape);
        for (std::size_t i = 0; i < heads.size(); ++i) {
            const NeuralGraph::Shape own = network.outputShape(i),
                                     grid = network.outputShape(i % gridsAtStart);
            if (own.channels != heads[i] || own.height != grid.height || own.width != grid.width)
                throw NeuralGraphError("unexpected outputs");
        }
        return network;
    } catch (const NeuralGraphError&) {
        throw PersonDetectorError(unreadable(dir));
    }
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

} // namespace

struct DNNPersonDetector::State {
    State(std::filesystem::path dir, Coverage coverage, DetectionWorkers* w)
        : directory(std::move(dir)), workers(w), tiles(coverage) {}

    const std::filesystem::path directory;
    DetectionWorkers* const workers;
    std::shared_ptr<const NeuralGraph> pose;
    std::shared_ptr<const NeuralGraph> face;
    std::mutex mutex; // guards the tiles, shared by the calls in flight
    PersonDetectorTiles tiles;
};

std::filesystem::path DNNPersonDetector::defaultModelDirectory() {
    return ModelFolder::find();
}

DetectionWorkers* DNNPersonDetector::sharedWorkers() {
    return &DetectionWorkers::shared();
}

DNNPersonDetector::DNNPersonDetector(const std::filesystem::path& modelDirectory, Coverage coverage,
                                     DetectionWorkers* workers) {
    // OpenCV only shrinks pictures here, and its own pool of threads would fight the detection
    // workers for the cores: it runs on the calling thread.
    static std::once_flag sequentialOpenCV;
    std::call_once(sequentialOpenCV, [] { cv::setNumThreads(0); });
    if (!hasModels(modelDirectory))
        throw PersonDetectorError(ModelFolder::missingMessage(modelDirectory));
    state_ = std::make_unique<State>(modelDirectory, coverage, workers);
    state_->pose = loadGraph(modelDirectory / poseModelFile, modelDirectory, poseHeadChannels.size());
    state_->face = loadGraph(modelDirectory / faceModelFile, modelDirectory, faceHeadChannels.size());
    // One run on a blank picture proves that both files work, and sets up the networks so that
    // the first real frame is not slow.
    Image blank;
    blank.width = 16;
    blank.height = 9;
    blank.bytesPerRow = 64;
    blank.pixels.assign(64 * 9, 0);
    Timings ignored;
    detect(blank, ignored);
}

DNNPersonDetector::~DNNPersonDetector() = default;

std::vector<Detection> DNNPersonDetector::detect(const Image& image) {
    Timings ignored;
    return detect(image, ignored);
}

std::vector<Detection> DNNPersonDetector::detect(const Image& image, Timings& timings) {
    Analysis found = analyse(image, timings);
    const auto start = std::chrono::steady_clock::now();
    std::vector<Detection> result = BodyPose::detections(found.bodies, std::move(found.faces));
    timings.decode += seconds(start);
    return result;
}

DNNPersonDetector::Analysis DNNPersonDetector::analyse(const Image& image) {
    Timings ignored;
    return analyse(image, ignored);
}

DNNPersonDetector::Analysis DNNPersonDetector::analyse(const Image& image, Timings& timings) {
    timings = Timings{};
    if (image.width <= 0 || image.height <= 0 || image.bytesPerRow < 4 * image.width ||
        image.pixels.size() < static_cast<std::size_t>(image.bytesPerRow) * image.height)
        return {};
    State& s = *state_;
    const int width = image.width, height = image.height;

    // One network run: the picture (or a part) scaled into this thread's network, run, decoded.
    struct Run {
        PersonDetectorInput::Area area;
        PersonDetectorInput input;
        double prepare = 0, network = 0, decode = 0, multiplyAdds = 0;
        PoseLookResult poses;
        std::vector<Rect> faces;
    };
    const PersonDetectorInput whole = PersonDetectorInput::forArea(width, height);
    PersonDetectorTiles::Plan plan;
    {
        std::lock_guard lock(s.mutex);
        plan = s.tiles.choose(width, height, whole);
    }
    const std::vector<PersonDetectorInput::Area>& tiles = plan.tiles;
    // The whole picture, its tiles, the mosaic of its cells, then the faces in the whole picture.
    const bool mosaic = !plan.cells.empty();
    std::vector<Run> runs(tiles.size() + (mosaic ? 3 : 2));
    runs[0].area = runs.back().area = PersonDetectorInput::Area{0, 0, width, height};
    for (std::size_t i = 0; i < tiles.size(); ++i)
        runs[i + 1].area = tiles[i];
    for (Run& run : runs)
        run.input = PersonDetectorInput::forArea(run.area.width, run.area.height);
    Run* mosaicRun = mosaic ? &runs[runs.size() - 2] : nullptr;
    if (mosaicRun)
        mosaicRun->input = whole;

    // The pose and the face network both look at the whole picture, scaled alike: it is scaled once
    // here, where the picture is read, and each copies it. This thread waits while they run.
    const auto scaling = std::chrono::steady_clock::now();
    thread_local std::vector<float> scaled;
    // The jobs run on other threads: they must read this thread's buffer, not name their own.
    std::vector<float>& wholeInput = scaled;
    wholeInput.resize(static_cast<std::size_t>(whole.width) * whole.height * 3);
    whole.fill(image, runs[0].area, wholeInput);
    timings.prepare = seconds(scaling);

    auto look = [&](Run& run, bool faces) {
        const auto t0 = std::chrono::steady_clock::now();
        NeuralNetwork& network = faces ? networkFor(s.face, run.input, faceHeadChannels, 2, s.directory)
                                       : networkFor(s.pose, run.input, poseHeadChannels, 1, s.directory);
        if (&run == mosaicRun)
            run.input.fillMosaic(image, plan.cells, network.input());
        else if (&run == &runs[0] || faces)
            std::copy(wholeInput.begin(), wholeInput.end(), network.input().begin());
        else
            run.input.fill(image, run.area, network.input());
        const auto t1 = std::chrono::steady_clock::now();
        network.run();
        const auto t2 = std::chrono::steady_clock::now();
        if (faces)
            run.faces = facesOfLook(network, run.input, minFaceScore);
        else if (&run == mosaicRun)
            run.poses.people = posesOfMosaic(network, plan.cells, width, height, minPersonScore);
        else
            run.poses =
                posesOfLook(network, run.input, run.area, width, height, minPersonScore, &run == &runs[0]);
        run.prepare = std::chrono::duration<double>(t1 - t0).count();
        run.network = std::chrono::duration<double>(t2 - t1).count();
        run.decode = seconds(t2);
        run.multiplyAdds = network.multiplyAdds();
    };
    // Each network runs whole on one thread; the looks and the faces of a frame are independent,
    // so they run side by side.
    std::vector<std::function<void()>> jobs;
    for (std::size_t i = 0; i < runs.size(); ++i)
        jobs.emplace_back([&look, &run = runs[i], faces = i + 1 == runs.size()] { look(run, faces); });
    const auto start = std::chrono::steady_clock::now();
    if (s.workers) {
        s.workers->runAll(jobs);
    } else {
        for (auto& job : jobs)
            job();
    }
    timings.networks = seconds(start);

    const auto merging = std::chrono::steady_clock::now();
    std::vector<PoseCandidate> candidates;
    // Each run, and each cell of the mosaic, is a look of its own: the cells overlap in the picture.
    for (std::size_t i = 0, look = 0; i + 1 < runs.size(); ++i) {
        for (PoseCandidate c : runs[i].poses.people) {
            c.look += static_cast<int>(look);
            candidates.push_back(c);
        }
        look += &runs[i] == mosaicRun ? plan.cells.size() : 1;
        timings.pose += runs[i].network;
    }
    const std::vector<PosePerson> people = samePeopleMerged(std::move(candidates));
    {
        std::lock_guard lock(s.mutex);
        s.tiles.learn(width, height, runs[0].input, runs[0].poses, plan, people);
    }
    std::vector<BodyPose> bodies;
    for (const PosePerson& person : people)
        bodies.push_back(bodyPoseFrom(person, 1, 1));
    timings.decode = seconds(merging);
    for (const Run& run : runs) {
        timings.prepare += run.prepare;
        timings.decode += run.decode;
        timings.multiplyAdds += run.multiplyAdds;
    }
    timings.faces = runs.back().network;
    timings.tiles = static_cast<int>(runs.size()) - 2;
    return Analysis{std::move(bodies), std::move(runs.back().faces)};
}

} // namespace velmora
