#include "camera/DNNPersonDetector.h"

#include "camera/BodyPose.h"
#include "camera/DetectionWorkers.h"
#include "camera/ModelFolder.h"
#include "camera/NeuralNetwork.h"
#include "camera/PersonDetectorFaces.h"
#include "camera/PersonDetectorPose.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

namespace velmora {

namespace {

// The networks' native size: the picture's long side is scaled to this, the short side padded up
// to a multiple of the networks' total stride.
constexpr int inputLongSide = 256;
constexpr int inputMultiple = 32;
// A person counts when its centre score times its mean keypoint score reaches this.
constexpr float minPersonScore = 0.2f;
constexpr float minFaceScore = 0.6f;
// Two poses whose boxes share more than this part of the smaller box are the same person.
constexpr double samePersonCover = 0.6;
// A person at least this part of the picture tall is found well enough in the whole picture.
constexpr double largePerson = 0.25;

// BlazeFace's two anchor grids: 2 anchors per cell at stride 16, 6 at stride 32.
constexpr int faceStrides[2] = {16, 32};
constexpr int faceAnchors[2] = {2, 6};

bool hasFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
}

bool hasModels(const std::filesystem::path& dir) {
    return hasFile(dir / DNNPersonDetector::poseModelFile) && hasFile(dir / DNNPersonDetector::faceModelFile);
}

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string unreadable(const std::filesystem::path& dir) {
    return "The person detector's model files in " + dir.string() +
           " cannot be read. Run scripts/setup to install them again.";
}

// The outputs' channels, as scripts/fetch-models writes the networks. Body pose: joint heatmaps,
// person centres, joint regressions, joint offsets, box sizes, box offsets. Faces: the scores of the
// stride-16 and stride-32 grids, then their box regressions.
// Each head has its channels on the grid of another (of itself, for the first of a grid).
struct Head {
    std::uint32_t channels;
    std::size_t sameGridAs;
};
constexpr Head poseHeads[] = {{17, 0}, {1, 0}, {34, 0}, {34, 0}, {2, 0}, {2, 0}};
constexpr Head faceHeads[] = {{2, 0}, {6, 1}, {2 * faceRegressionSize, 0}, {6 * faceRegressionSize, 1}};
static_assert(17 + 1 + 34 + 34 + 2 + 2 == poseOutputChannels);

// One copy of each graph's weights for every camera's detector (the body-pose network's are 19 MB);
// each detector's networks still pack their own, which XNNPACK does not share.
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

std::shared_ptr<const NeuralGraph> loadGraph(const std::filesystem::path& file, const std::filesystem::path& dir,
                                             std::span<const Head> heads) {
    try {
        auto graph = sharedGraph(file);
        if (graph->outputs.size() != heads.size())
            throw NeuralGraphError("unexpected outputs");
        return graph;
    } catch (const NeuralGraphError&) {
        throw PersonDetectorError(unreadable(dir));
    }
}

// A network made for an input of width × height, kept while the size stays; one whose outputs are
// not the heads the decoding reads means model files other than the ones scripts/fetch-models makes.
NeuralNetwork& networkFor(std::unique_ptr<NeuralNetwork>& network, const std::shared_ptr<const NeuralGraph>& graph,
                          int width, int height, std::span<const Head> heads,
                          const std::filesystem::path& dir) {
    const NeuralGraph::Shape shape{static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(width), 3};
    if (network && network->inputShape() == shape)
        return *network;
    network.reset();
    try {
        auto made = std::make_unique<NeuralNetwork>(graph, shape);
        for (std::size_t i = 0; i < heads.size(); ++i) {
            const NeuralGraph::Shape own = made->outputShape(i), grid = made->outputShape(heads[i].sameGridAs);
            if (own.channels != heads[i].channels || own.height != grid.height || own.width != grid.width)
                throw NeuralGraphError("unexpected outputs");
        }
        network = std::move(made);
    } catch (const NeuralGraphError&) {
        throw PersonDetectorError(unreadable(dir));
    }
    return *network;
}

// The network input for a picture (or a part of it) of width × height: scaled so that its long
// side is inputLongSide, at the input's top left, the input padded up to inputMultiple.
struct InputSize {
    int contentWidth, contentHeight, width, height;
};

InputSize inputFor(int width, int height) {
    const double scale = static_cast<double>(inputLongSide) / std::max(width, height);
    const int contentWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int contentHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    return InputSize{contentWidth, contentHeight,
                     (contentWidth + inputMultiple - 1) / inputMultiple * inputMultiple,
                     (contentHeight + inputMultiple - 1) / inputMultiple * inputMultiple};
}

// Both networks take RGB scaled to -1...1, NHWC; the input beyond the picture is black.
constexpr float toUnit = 1.0f / 127.5f;

// A picture shrunk by a whole factor (a 1280 × 720 camera to the networks' 256 × 144, a tile to
// half) is the mean of each factor × factor block, as an area resize gives, in one pass over the
// picture's rows into the input: a quarter of the time of resizing first and converting after.
bool fillByBlocks(const cv::Mat& source, const InputSize& size, std::vector<std::uint16_t>& rowSums,
                  std::span<float> input) {
    const int factor = source.cols / size.contentWidth;
    // Up to 16 rows of 255 add up within 16 bits.
    if (factor < 2 || factor > 16 || source.cols != factor * size.contentWidth ||
        source.rows != factor * size.contentHeight)
        return false;
    const std::size_t rowValues = static_cast<std::size_t>(source.cols) * 4;
    rowSums.resize(rowValues);
    const float scale = toUnit / static_cast<float>(factor * factor);
    float* out = input.data();
    for (int y = 0; y < size.contentHeight; ++y) {
        std::uint16_t* sums = rowSums.data();
        const std::uint8_t* first = source.ptr<std::uint8_t>(y * factor);
        for (std::size_t i = 0; i < rowValues; ++i)
            sums[i] = first[i];
        for (int r = 1; r < factor; ++r) {
            const std::uint8_t* row = source.ptr<std::uint8_t>(y * factor + r);
            for (std::size_t i = 0; i < rowValues; ++i)
                sums[i] = static_cast<std::uint16_t>(sums[i] + row[i]);
        }
        for (int x = 0; x < size.contentWidth; ++x, out += 3) {
            unsigned b = 0, g = 0, r = 0;
            const std::uint16_t* px = sums + static_cast<std::size_t>(x) * factor * 4; // B, G, R, A
            for (int k = 0; k < factor; ++k, px += 4) {
                b += px[0];
                g += px[1];
                r += px[2];
            }
            out[0] = static_cast<float>(r) * scale - 1.0f;
            out[1] = static_cast<float>(g) * scale - 1.0f;
            out[2] = static_cast<float>(b) * scale - 1.0f;
        }
        const std::size_t rest = static_cast<std::size_t>(size.width - size.contentWidth) * 3;
        std::fill_n(out, rest, -1.0f);
        out += rest;
    }
    std::fill(out, input.data() + input.size(), -1.0f);
    return true;
}

void fillInput(const cv::Mat& source, const InputSize& size, cv::Mat& scaled, std::vector<std::uint16_t>& rowSums,
               std::span<float> input) {
    if (fillByBlocks(source, size, rowSums, input))
        return;
    const bool shrinking = size.contentWidth < source.cols;
    cv::resize(source, scaled, cv::Size(size.contentWidth, size.contentHeight), 0, 0,
               shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    float* out = input.data();
    for (int y = 0; y < size.contentHeight; ++y) {
        const std::uint8_t* px = scaled.ptr<std::uint8_t>(y); // B, G, R, A
        for (int x = 0; x < size.contentWidth; ++x, px += 4, out += 3) {
            out[0] = px[2] * toUnit - 1.0f;
            out[1] = px[1] * toUnit - 1.0f;
            out[2] = px[0] * toUnit - 1.0f;
        }
        const std::size_t rest = static_cast<std::size_t>(size.width - size.contentWidth) * 3;
        std::fill_n(out, rest, -1.0f);
        out += rest;
    }
    std::fill(out, input.data() + input.size(), -1.0f);
}

// Overlapping tiles of 1/zoom of the picture's width and height, row by row, neighbours sharing at
// least a quarter of a tile so that someone on a seam is whole in one of them.
std::vector<cv::Rect> tileLayout(int width, int height, double zoom) {
    if (!(zoom > 1))
        return {};
    auto spans = [zoom](int length) {
        const int tile = std::max(1, static_cast<int>(std::lround(length / zoom)));
        // A pixel of rounding must not add a row of tiles.
        const double maxStep = 0.75 * length / zoom + 1;
        const int count = 1 + static_cast<int>(std::ceil((length - tile) / maxStep));
        std::vector<std::pair<int, int>> result;
        for (int i = 0; i < count; ++i) {
            const int start =
                count > 1 ? static_cast<int>(std::lround(i * double(length - tile) / (count - 1))) : 0;
            result.emplace_back(start, tile);
        }
        return result;
    };
    std::vector<cv::Rect> tiles;
    for (const auto& [y, h] : spans(height))
        for (const auto& [x, w] : spans(width))
            tiles.emplace_back(x, y, w, h);
    return tiles;
}

bool tileZoomed(const DetectorCoverage& coverage) {
    return coverage.tileZoom > 1 && coverage.tilesPerCall > 0;
}

// A person found in the whole picture or in a tile, in normalised picture coordinates.
struct PoseCandidate {
    PosePerson person;
    bool cut = false; // reaches over a tile's inner edge
};

// One pose per person: where two looks found the same person (their boxes mostly cover each
// other), the whole one wins over one cut by a tile's edge, then the stronger one. Strongest first.
std::vector<PosePerson> samePeopleMerged(std::vector<PoseCandidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PoseCandidate& a, const PoseCandidate& b) {
                         return a.cut != b.cut ? !a.cut : a.person.score > b.person.score;
                     });
    std::vector<PosePerson> people;
    for (const PoseCandidate& c : candidates) {
        const Rect& box = c.person.box;
        const bool seen = std::any_of(people.begin(), people.end(), [&](const PosePerson& p) {
            const double w = std::min(box.maxX(), p.box.maxX()) - std::max(box.minX(), p.box.minX());
            const double h = std::min(box.maxY(), p.box.maxY()) - std::max(box.minY(), p.box.minY());
            const double smaller =
                std::min(box.absWidth() * box.absHeight(), p.box.absWidth() * p.box.absHeight());
            return w > 0 && h > 0 && w * h > samePersonCover * smaller;
        });
        if (!seen)
            people.push_back(c.person);
    }
    std::stable_sort(people.begin(), people.end(),
                     [](const PosePerson& a, const PosePerson& b) { return a.score > b.score; });
    return people;
}

// The body-pose heads of one look side by side per cell, as the decoding reads them.
void joinHeads(const NeuralNetwork& network, std::vector<float>& output) {
    const NeuralGraph::Shape grid = network.outputShape(0);
    const std::size_t cells = std::size_t{grid.height} * grid.width;
    output.resize(cells * poseOutputChannels);
    float* out = output.data();
    for (std::size_t cell = 0; cell < cells; ++cell) {
        for (std::size_t h = 0; h < network.outputCount(); ++h) {
            const std::size_t channels = poseHeads[h].channels;
            std::memcpy(out, network.output(h).data() + cell * channels, channels * sizeof(float));
            out += channels;
        }
    }
}

// One body-pose look: at the whole picture or at a tile.
struct PoseLook {
    cv::Rect area;
    InputSize input{};
    std::unique_ptr<NeuralNetwork> network;
    std::vector<float> output; // NHWC, poseOutputChannels per cell
    int gridHeight = 0;
    int gridWidth = 0;
    double seconds = 0;
};

void addPoses(const PoseLook& look, const Image& image, std::vector<PoseCandidate>& candidates) {
    const cv::Rect& area = look.area;
    const InputSize& input = look.input;
    // From input pixels to normalised picture coordinates.
    const double sx = static_cast<double>(area.width) / input.contentWidth / image.width;
    const double sy = static_cast<double>(area.height) / input.contentHeight / image.height;
    const double ox = static_cast<double>(area.x) / image.width,
                 oy = static_cast<double>(area.y) / image.height;
    for (const PosePerson& found : decodePoses(look.output.data(), look.gridHeight, look.gridWidth)) {
        if (found.score < minPersonScore)
            continue;
        PoseCandidate c{found, false};
        for (PoseKeypoint& kp : c.person.keypoints) {
            kp.x = ox + kp.x * sx;
            kp.y = oy + kp.y * sy;
        }
        const Rect& b = found.box;
        // Someone reaching over a tile's inner edge is only partly in it; another look (the whole
        // picture or the neighbouring tile) sees them better.
        c.cut = (area.x > 0 && b.minX() <= poseOutputStride) ||
                (area.y > 0 && b.minY() <= poseOutputStride) ||
                (area.x + area.width < image.width && b.maxX() >= input.contentWidth - poseOutputStride) ||
                (area.y + area.height < image.height && b.maxY() >= input.contentHeight - poseOutputStride);
        c.person.box =
            Rect::fromEdges(ox + b.minX() * sx, oy + b.minY() * sy, ox + b.maxX() * sx, oy + b.maxY() * sy);
        candidates.push_back(c);
    }
}

} // namespace

struct DNNPersonDetector::Networks {
    std::filesystem::path directory;
    Coverage coverage;
    DetectionWorkers* workers = nullptr;
    std::vector<PoseLook> looks; // the whole picture, then this call's tiles
    std::shared_ptr<const NeuralGraph> pose;
    std::shared_ptr<const NeuralGraph> face;
    std::unique_ptr<NeuralNetwork> faceNetwork;
    // Buffers kept between frames so that a steady stream allocates nothing.
    cv::Mat scaled;
    std::vector<std::uint16_t> rowSums;
    std::vector<std::function<void()>> jobs;
    double faceSeconds = 0;
    // The tiles of the last picture size, how much each seemed to hold someone on the last call,
    // the one to look at next, and the calls since a tile was taken without interest.
    int tiledWidth = 0;
    int tiledHeight = 0;
    std::vector<cv::Rect> tiles;
    std::vector<float> interest;
    std::size_t nextTile = 0;
    int quietCalls = 0;

    // The tiles of this call, in turn from nextTile: those of interest first, else one every
    // sweepEvery calls.
    std::size_t chooseTiles() {
        std::size_t count = 1;
        const std::size_t total = tiles.size();
        auto chosen = [&](std::size_t tile) {
            for (std::size_t i = 1; i < count; ++i)
                if (looks[i].area == tiles[tile])
                    return true;
            return false;
        };
        while (count < looks.size() && total > 0) {
            std::optional<std::size_t> pick;
            for (std::size_t k = 0; k < total && !pick; ++k) {
                const std::size_t tile = (nextTile + k) % total;
                if (interest[tile] >= coverage.minInterest && !chosen(tile))
                    pick = tile;
            }
            if (!pick && ++quietCalls >= coverage.sweepEvery && !chosen(nextTile)) {
                quietCalls = 0;
                pick = nextTile;
            }
            if (!pick)
                break;
            looks[count++].area = tiles[*pick];
            nextTile = (*pick + 1) % total;
        }
        return count;
    }

    // How much each tile seems to hold someone, from the whole picture's person-centre map: its
    // strongest cell, leaving out people found large (they need no closer look).
    void updateInterest(const PoseLook& whole, const Image& image, const std::vector<PoseCandidate>& found) {
        std::fill(interest.begin(), interest.end(), 0.0f);
        const InputSize& input = whole.input;
        const int gridWidth = whole.gridWidth;
        for (int y = 0; y < whole.gridHeight; ++y) {
            for (int x = 0; x < gridWidth; ++x) {
                const float value =
                    whole.output[(static_cast<std::size_t>(y) * gridWidth + x) * poseOutputChannels + poseCentreChannel];
                const Point p{(x + 0.5) * poseOutputStride / input.contentWidth,
                              (y + 0.5) * poseOutputStride / input.contentHeight};
                if (value <= 0 || p.x >= 1 || p.y >= 1)
                    continue;
                const bool large = std::any_of(found.begin(), found.end(), [&](const PoseCandidate& c) {
                    return c.person.box.absHeight() >= largePerson && c.person.box.contains(p);
                });
                if (large)
                    continue;
                const cv::Point pixel(static_cast<int>(p.x * image.width),
                                      static_cast<int>(p.y * image.height));
                for (std::size_t t = 0; t < tiles.size(); ++t)
                    if (tiles[t].contains(pixel))
                        interest[t] = std::max(interest[t], value);
            }
        }
    }
};

std::filesystem::path DNNPersonDetector::defaultModelDirectory() {
    return ModelFolder::find();
}

DetectionWorkers* DNNPersonDetector::sharedWorkers() { return &DetectionWorkers::shared(); }

DNNPersonDetector::DNNPersonDetector(const std::filesystem::path& modelDirectory, Coverage coverage,
                                     DetectionWorkers* workers)
    : networks_(std::make_unique<Networks>()) {
    networks_->coverage = coverage;
    networks_->workers = workers;
    // OpenCV only shrinks pictures here, and its own pool of threads would fight the detection
    // workers for the cores: it runs on the calling thread.
    static std::once_flag sequentialOpenCV;
    std::call_once(sequentialOpenCV, [] { cv::setNumThreads(0); });
    if (!hasModels(modelDirectory))
        throw PersonDetectorError("The person detector's model files are missing from " +
                                  modelDirectory.string() + ". Run scripts/setup to install them.");
    networks_->directory = modelDirectory;
    networks_->looks.resize(1 + std::max(0, tileZoomed(coverage) ? coverage.tilesPerCall : 0));
    networks_->pose = loadGraph(modelDirectory / poseModelFile, modelDirectory, poseHeads);
    networks_->face = loadGraph(modelDirectory / faceModelFile, modelDirectory, faceHeads);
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
    timings.decode += seconds(start, std::chrono::steady_clock::now());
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
    std::lock_guard lock(mutex_);
    Networks& n = *networks_;
    const auto t0 = std::chrono::steady_clock::now();
    const cv::Mat source(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()),
                         static_cast<std::size_t>(image.bytesPerRow));

    // This call's looks: the whole picture, then the next tiles in turn.
    if (n.tiledWidth != image.width || n.tiledHeight != image.height) {
        n.tiles = tileLayout(image.width, image.height, n.coverage.tileZoom);
        n.tiledWidth = image.width;
        n.tiledHeight = image.height;
        // Nothing is known of a new picture yet: every tile is worth a look.
        n.interest.assign(n.tiles.size(), std::numeric_limits<float>::infinity());
        n.nextTile = 0;
        n.quietCalls = 0;
    }
    n.looks[0].area = cv::Rect(0, 0, image.width, image.height);
    const std::size_t lookCount = n.chooseTiles();
    for (std::size_t i = 0; i < lookCount; ++i) {
        PoseLook& look = n.looks[i];
        look.input = inputFor(look.area.width, look.area.height);
        NeuralNetwork& network =
            networkFor(look.network, n.pose, look.input.width, look.input.height, poseHeads, n.directory);
        fillInput(source(look.area), look.input, n.scaled, n.rowSums, network.input());
    }
    const InputSize& whole = n.looks[0].input;
    NeuralNetwork& faceNetwork =
        networkFor(n.faceNetwork, n.face, whole.width, whole.height, faceHeads, n.directory);
    std::ranges::copy(n.looks[0].network->input(), faceNetwork.input().begin());
    const auto t1 = std::chrono::steady_clock::now();

    // Each network runs whole on one thread; the looks and the faces of a frame are independent,
    // so they run side by side.
    auto timed = [](NeuralNetwork& network, double& spent) {
        const auto start = std::chrono::steady_clock::now();
        network.run();
        spent = seconds(start, std::chrono::steady_clock::now());
    };
    std::vector<std::function<void()>>& jobs = n.jobs;
    jobs.clear();
    for (std::size_t i = 0; i < lookCount; ++i)
        jobs.emplace_back([&look = n.looks[i], &timed] { timed(*look.network, look.seconds); });
    jobs.emplace_back([&] { timed(faceNetwork, n.faceSeconds); });
    if (n.workers) {
        n.workers->runAll(jobs);
    } else {
        for (auto& job : jobs)
            job();
    }
    const auto t2 = std::chrono::steady_clock::now();

    std::vector<PoseCandidate> candidates;
    double poseSeconds = 0;
    for (std::size_t i = 0; i < lookCount; ++i) {
        PoseLook& look = n.looks[i];
        const NeuralGraph::Shape grid = look.network->outputShape(0);
        look.gridHeight = static_cast<int>(grid.height);
        look.gridWidth = static_cast<int>(grid.width);
        joinHeads(*look.network, look.output);
        addPoses(look, image, candidates);
        poseSeconds += look.seconds;
        if (i == 0)
            n.updateInterest(look, image, candidates);
    }

    std::array<FaceAnchorGrid, 2> grids;
    for (std::size_t i = 0; i < 2; ++i) {
        const NeuralGraph::Shape scores = faceNetwork.outputShape(i);
        grids[i] = FaceAnchorGrid{faceNetwork.output(i).data(), faceNetwork.output(i + 2).data(),
                                  static_cast<int>(scores.height), static_cast<int>(scores.width),
                                  faceAnchors[i], faceStrides[i]};
    }
    std::vector<Rect> faces;
    for (const FaceCandidate& face : decodeFaces(grids, minFaceScore)) {
        const Rect& b = face.box;
        faces.push_back(Rect{b.x / whole.contentWidth, b.y / whole.contentHeight,
                             b.width / whole.contentWidth, b.height / whole.contentHeight});
    }

    std::vector<BodyPose> bodies;
    for (const PosePerson& person : samePeopleMerged(std::move(candidates)))
        bodies.push_back(bodyPoseFrom(person, 1, 1));
    const auto t3 = std::chrono::steady_clock::now();
    timings = Timings{seconds(t0, t1), poseSeconds,     n.faceSeconds,
                      seconds(t2, t3), seconds(t1, t2), static_cast<int>(lookCount) - 1};
    return Analysis{std::move(bodies), std::move(faces)};
}

} // namespace velmora
