#include "camera/DNNPersonDetector.h"

#include "camera/BodyPose.h"
#include "camera/PersonDetectorFaces.h"
#include "camera/PersonDetectorPose.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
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

cv::dnn::Net loadNetwork(const std::filesystem::path& file, const std::filesystem::path& dir) {
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(file.string());
        if (net.empty())
            throw cv::Exception(0, "empty network", "", "", 0);
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return net;
    } catch (const cv::Exception&) {
        throw PersonDetectorError(unreadable(dir));
    }
}

} // namespace

struct DNNPersonDetector::Networks {
    std::filesystem::path directory;
    cv::dnn::Net pose;
    cv::dnn::Net face;
    // Buffers kept between frames so that a steady stream allocates nothing.
    cv::Mat scaled;
    cv::Mat blob;
    cv::Mat poseOutput;
    std::vector<cv::Mat> faceOutputs;
    std::vector<cv::String> faceOutputNames{"output0", "output1", "output2", "output3"};
};

std::filesystem::path DNNPersonDetector::defaultModelDirectory() {
    if (const char* env = std::getenv("VELMORA_MODEL_DIR"); env && *env)
        return env;
    std::filesystem::path cache;
    if (const char* home = std::getenv("HOME"); home && *home)
        cache = std::filesystem::path(home) / ".cache" / "velmora" / "models";
#ifdef VELMORA_BUILD_MODEL_DIR
    const std::filesystem::path built = VELMORA_BUILD_MODEL_DIR;
    if ((cache.empty() || !hasModels(cache)) && hasModels(built))
        return built;
    if (cache.empty())
        return built;
#endif
    return cache;
}

DNNPersonDetector::DNNPersonDetector(const std::filesystem::path& modelDirectory)
    : networks_(std::make_unique<Networks>()) {
    if (!hasModels(modelDirectory))
        throw PersonDetectorError("The person detector's model files are missing from " +
                                  modelDirectory.string() + ". Run scripts/setup to install them.");
    networks_->directory = modelDirectory;
    networks_->pose = loadNetwork(modelDirectory / poseModelFile, modelDirectory);
    networks_->face = loadNetwork(modelDirectory / faceModelFile, modelDirectory);
    // One run on a blank picture proves that both files work, and sets up the networks so that
    // the first real frame is not slow.
    try {
        Image blank;
        blank.width = 16;
        blank.height = 9;
        blank.bytesPerRow = 64;
        blank.pixels.assign(64 * 9, 0);
        Timings ignored;
        detect(blank, ignored);
    } catch (const cv::Exception&) {
        throw PersonDetectorError(unreadable(modelDirectory));
    }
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

    // Scale the picture so that its long side is inputLongSide, at the input's top left; the rest
    // of the input is black.
    const double scale = static_cast<double>(inputLongSide) / std::max(image.width, image.height);
    const int contentWidth = std::max(1, static_cast<int>(std::lround(image.width * scale)));
    const int contentHeight = std::max(1, static_cast<int>(std::lround(image.height * scale)));
    const int inputWidth = (contentWidth + inputMultiple - 1) / inputMultiple * inputMultiple;
    const int inputHeight = (contentHeight + inputMultiple - 1) / inputMultiple * inputMultiple;

    const cv::Mat source(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()),
                         static_cast<std::size_t>(image.bytesPerRow));
    cv::resize(source, n.scaled, cv::Size(contentWidth, contentHeight), 0, 0, cv::INTER_AREA);

    // Both networks take RGB planes scaled to -1...1.
    const int shape[4] = {1, 3, inputHeight, inputWidth};
    n.blob.create(4, shape, CV_32F);
    n.blob.setTo(cv::Scalar(-1.0f));
    const std::size_t plane = static_cast<std::size_t>(inputWidth) * inputHeight;
    float* red = n.blob.ptr<float>();
    float* green = red + plane;
    float* blue = green + plane;
    constexpr float toUnit = 1.0f / 127.5f;
    for (int y = 0; y < contentHeight; ++y) {
        const std::uint8_t* px = n.scaled.ptr<std::uint8_t>(y); // B, G, R, A
        const std::size_t row = static_cast<std::size_t>(y) * inputWidth;
        for (int x = 0; x < contentWidth; ++x, px += 4) {
            blue[row + x] = px[0] * toUnit - 1.0f;
            green[row + x] = px[1] * toUnit - 1.0f;
            red[row + x] = px[2] * toUnit - 1.0f;
        }
    }
    const auto t1 = std::chrono::steady_clock::now();

    n.pose.setInput(n.blob);
    n.poseOutput = n.pose.forward("output");
    const auto t2 = std::chrono::steady_clock::now();

    n.face.setInput(n.blob);
    n.face.forward(n.faceOutputs, n.faceOutputNames);
    const auto t3 = std::chrono::steady_clock::now();

    // Outputs of another shape mean model files other than the ones scripts/fetch-models makes.
    if (n.poseOutput.dims != 4 || n.poseOutput.size[1] != poseOutputChannels || n.faceOutputs.size() != 4)
        throw PersonDetectorError(unreadable(n.directory));
    std::vector<BodyPose> bodies;
    for (const PosePerson& person :
         decodePoses(n.poseOutput.ptr<float>(), n.poseOutput.size[2], n.poseOutput.size[3])) {
        if (person.score >= minPersonScore)
            bodies.push_back(bodyPoseFrom(person, contentWidth, contentHeight));
    }

    std::array<FaceAnchorGrid, 2> grids;
    for (int i = 0; i < 2; ++i) {
        const cv::Mat& scores = n.faceOutputs[i];
        const cv::Mat& boxes = n.faceOutputs[i + 2];
        if (scores.dims != 4 || boxes.dims != 4 || scores.size[1] != faceAnchors[i] ||
            boxes.size[1] != faceAnchors[i] * faceRegressionSize || boxes.size[2] != scores.size[2] ||
            boxes.size[3] != scores.size[3])
            throw PersonDetectorError(unreadable(n.directory));
        grids[i] = FaceAnchorGrid{scores.ptr<float>(), boxes.ptr<float>(), scores.size[2],
                                  scores.size[3],      faceAnchors[i],     faceStrides[i]};
    }
    std::vector<Rect> faces;
    for (const FaceCandidate& face : decodeFaces(grids, minFaceScore)) {
        const Rect& b = face.box;
        faces.push_back(
            Rect{b.x / contentWidth, b.y / contentHeight, b.width / contentWidth, b.height / contentHeight});
    }
    const auto t4 = std::chrono::steady_clock::now();

    timings = Timings{seconds(t0, t1), seconds(t1, t2), seconds(t2, t3), seconds(t3, t4)};
    return Analysis{std::move(bodies), std::move(faces)};
}

} // namespace velmora
