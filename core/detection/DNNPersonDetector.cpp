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
#include <optional>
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

// One copy of each graph for every camera's detector (the body-pose network's weights are 19 MB),
// and so one copy of the weights the engine reorders from it. Never destroyed: the detection
// workers outlive main(), and a job still running at exit must not meet a destroyed map.
std::shared_ptr<const NeuralGraph> sharedGraph(const std::filesystem::path& file) {
    static std::mutex& mutex = *new std::mutex;
    static auto& graphs = *new std::map<std::filesystem::path, std::weak_ptr<const NeuralGraph>>;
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

// Runs `step` and adds the seconds it took to `seconds`; returns what it returns.
template <class Step> decltype(auto) timed(double& seconds, Step&& step) {
    struct Clock {
        double& seconds;
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~Clock() {
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    } clock{seconds};
    return step();
}

// One network run of a call: the body-pose network on the whole picture, on a tile of it or on a
// mosaic of its cells, or the face network on the whole picture; what it found, and what it cost.
struct Look {
    enum class Kind { whole, tile, mosaic, faces };
    Look(Kind k, PersonDetectorInput::Area a, PersonDetectorInput i) : kind(k), area(a), input(i) {}

    Kind kind;
    PersonDetectorInput::Area area; // of the picture; a mosaic's cells have their own
    PersonDetectorInput input;
    PoseLookResult poses;
    std::vector<Rect> faces;
    double prepare = 0, network = 0, decode = 0, multiplyAdds = 0;
};

// The looks of one call, each by its part.
struct Looks {
    Look whole;
    std::vector<Look> tiles;
    std::optional<Look> mosaic;
    Look faces;

    // Body-pose looks first, in the order their people are numbered when merged.
    template <class Visit> void forEach(Visit&& visit) {
        visit(whole);
        for (Look& tile : tiles)
            visit(tile);
        if (mosaic)
            visit(*mosaic);
        visit(faces);
    }
};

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
    return timed(timings.decode, [&] { return BodyPose::detections(found.bodies, std::move(found.faces)); });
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
    const PersonDetectorInput::Area picture{0, 0, width, height};
    const PersonDetectorInput whole = PersonDetectorInput::forArea(width, height);
    PersonDetectorTiles::Plan plan;
    {
        std::lock_guard lock(s.mutex);
        plan = s.tiles.choose(width, height, whole);
    }
    Looks looks{
        Look(Look::Kind::whole, picture, whole), {}, std::nullopt, Look(Look::Kind::faces, picture, whole)};
    for (const PersonDetectorInput::Area& tile : plan.tiles)
        looks.tiles.emplace_back(Look::Kind::tile, tile,
                                 PersonDetectorInput::forAreaWithin(tile.width, tile.height, whole));
    if (!plan.cells.empty())
        looks.mosaic.emplace(Look::Kind::mosaic, picture, whole);

    // The pose and the face network both look at the whole picture, scaled alike: it is scaled once
    // here, where the picture is read, and each copies it. This thread waits while they run.
    thread_local std::vector<float> scaled;
    // The jobs run on other threads: they must read this thread's buffer, not name their own.
    std::vector<float>& wholeInput = scaled;
    timed(timings.prepare, [&] {
        wholeInput.resize(static_cast<std::size_t>(whole.width) * whole.height * 3);
        whole.fill(image, picture, wholeInput);
    });

    auto prepared = [&](Look& look) -> NeuralNetwork& {
        const bool faces = look.kind == Look::Kind::faces;
        NeuralNetwork& network = faces ? networkFor(s.face, look.input, faceHeadChannels, 2, s.directory)
                                       : networkFor(s.pose, look.input, poseHeadChannels, 1, s.directory);
        switch (look.kind) {
        case Look::Kind::whole:
        case Look::Kind::faces:
            std::copy(wholeInput.begin(), wholeInput.end(), network.input().begin());
            break;
        case Look::Kind::tile:
            look.input.fill(image, look.area, network.input());
            break;
        case Look::Kind::mosaic:
            look.input.fillMosaic(image, plan.cells, network.input());
            break;
        }
        return network;
    };
    auto decoded = [&](Look& look, const NeuralNetwork& network) {
        switch (look.kind) {
        case Look::Kind::whole:
        case Look::Kind::tile:
            look.poses = posesOfLook(network, look.input, look.area, width, height, minPersonScore,
                                     look.kind == Look::Kind::whole);
            break;
        case Look::Kind::mosaic:
            look.poses.people = posesOfMosaic(network, plan.cells, width, height, minPersonScore);
            break;
        case Look::Kind::faces:
            look.faces = facesOfLook(network, look.input, minFaceScore);
            break;
        }
    };
    // Each network runs whole on one thread; the looks of a frame are independent, so they run
    // side by side.
    std::vector<std::function<void()>> jobs;
    looks.forEach([&](Look& each) {
        jobs.emplace_back([&, look = &each] {
            NeuralNetwork& network =
                timed(look->prepare, [&]() -> NeuralNetwork& { return prepared(*look); });
            timed(look->network, [&] { network.run(); });
            timed(look->decode, [&] { decoded(*look, network); });
            look->multiplyAdds = network.multiplyAdds();
        });
    });
    timed(timings.networks, [&] {
        if (s.workers) {
            s.workers->runAll(jobs);
        } else {
            for (auto& job : jobs)
                job();
        }
    });

    std::vector<BodyPose> bodies = timed(timings.decode, [&] {
        std::vector<PoseCandidate> candidates;
        // Each look, and each cell of the mosaic, is a look of its own: the cells overlap in the
        // picture.
        int numbered = 0;
        looks.forEach([&](const Look& look) {
            for (PoseCandidate c : look.poses.people) {
                c.look += numbered;
                candidates.push_back(c);
            }
            numbered += look.kind == Look::Kind::mosaic ? static_cast<int>(plan.cells.size()) : 1;
        });
        const std::vector<PosePerson> people = samePeopleMerged(std::move(candidates));
        {
            std::lock_guard lock(s.mutex);
            s.tiles.learn(width, height, whole, looks.whole.poses, plan, people);
        }
        std::vector<BodyPose> result;
        for (const PosePerson& person : people)
            result.push_back(bodyPoseFrom(person, 1, 1));
        return result;
    });

    looks.forEach([&](const Look& look) {
        timings.prepare += look.prepare;
        timings.decode += look.decode;
        timings.multiplyAdds += look.multiplyAdds;
        (look.kind == Look::Kind::faces ? timings.faces : timings.pose) += look.network;
    });
    timings.tiles = static_cast<int>(looks.tiles.size()) + (looks.mosaic ? 1 : 0);
    return Analysis{std::move(bodies), std::move(looks.faces.faces)};
}

} // namespace velmora
