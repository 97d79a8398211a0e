#include "camera/JPEGDecoder.h"
#include "detection/BodyPose.h"
#include "detection/DNNPersonDetector.h"
#include "detection/PersonDetectorFaces.h"
#include "detection/PersonDetectorInput.h"
#include "detection/PersonDetectorPose.h"
#include "detection/PersonDetectorTiles.h"
#include "support/LabelledPeople.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

using namespace velmora;
using Joint = BodyPose::Joint;

namespace {

void expectDetection(const std::optional<Detection>& actual, const std::optional<Detection>& expected,
                     double eps = 1e-9) {
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!expected) {
        return;
    }
    EXPECT_NEAR(actual->rect.x, expected->rect.x, eps);
    EXPECT_NEAR(actual->rect.y, expected->rect.y, eps);
    EXPECT_NEAR(actual->rect.width, expected->rect.width, eps);
    EXPECT_NEAR(actual->rect.height, expected->rect.height, eps);
    EXPECT_NEAR(actual->aim.x, expected->aim.x, eps);
    EXPECT_NEAR(actual->aim.y, expected->aim.y, eps);
    EXPECT_EQ(actual->faceVisible, expected->faceVisible);
    ASSERT_EQ(actual->feetY.has_value(), expected->feetY.has_value());
    if (expected->feetY) {
        EXPECT_NEAR(*actual->feetY, *expected->feetY, eps);
    }
}

// Head at (0.5, 0.2), neck at (0.5, 0.3), hips at y 0.6: the top line is 0.1.
std::map<Joint, Point> standing(std::map<Joint, Point> more = {}) {
    std::map<Joint, Point> j{{Joint::nose, {0.5, 0.2}},
                             {Joint::neck, {0.5, 0.3}},
                             {Joint::leftHip, {0.45, 0.6}},
                             {Joint::rightHip, {0.55, 0.6}}};
    j.merge(more);
    return j;
}

} // namespace

TEST(BodyPose, GeometryFromJoints) {
    struct Case {
        const char* name;
        std::map<Joint, Point> joints;
        std::optional<Detection> expected;
    };
    const Case cases[] = {
        {"nose only", {{Joint::nose, {0.5, 0.3}}}, Detection({0.46, 0.26, 0.08, 0.2}, {0.5, 0.3}, true)},
        {"head, neck and hips", standing(),
         Detection({0.4, 0.1, 0.2, 0.5}, {0.5, 0.2}, true, 0.1 + 0.5 / 0.48)},
        {"knees too close below the hips are ignored",
         standing({{Joint::leftKnee, {0.45, 0.75}}, {Joint::rightKnee, {0.55, 0.75}}}),
         Detection({0.4, 0.1, 0.2, 0.5}, {0.5, 0.2}, true, 0.1 + 0.5 / 0.48)},
        {"knees clearly below the hips",
         standing({{Joint::leftKnee, {0.45, 0.8}}, {Joint::rightKnee, {0.55, 0.8}}}),
         Detection({0.4, 0.1, 0.2, 0.5}, {0.5, 0.2}, true, 0.1 + 0.7 / 0.72)},
        {"the lower ankle below the knees",
         standing({{Joint::leftKnee, {0.45, 0.8}},
                   {Joint::leftAnkle, {0.45, 0.97}},
                   {Joint::rightAnkle, {0.55, 1.0}}}),
         Detection({0.4, 0.1, 0.2, 0.5}, {0.5, 0.2}, true, 0.1 + 0.9 / 0.955)},
        {"ankles without knees count for nothing", standing({{Joint::leftAnkle, {0.45, 1.0}}}),
         Detection({0.4, 0.1, 0.2, 0.5}, {0.5, 0.2}, true, 0.1 + 0.5 / 0.48)},
        {"shoulders widen the box",
         {{Joint::nose, {0.5, 0.2}},
          {Joint::leftShoulder, {0.6, 0.3}},
          {Joint::rightShoulder, {0.4, 0.3}},
          {Joint::root, {0.5, 0.6}}},
         Detection({0.37, 0.1, 0.26, 0.5}, {0.5, 0.2}, true, 0.1 + 0.5 / 0.48)},
        {"neck and shoulders without a head",
         {{Joint::neck, {0.5, 0.5}}, {Joint::leftShoulder, {0.6, 0.5}}, {Joint::rightShoulder, {0.4, 0.5}}},
         Detection({0.37, 0.35, 0.26, 0.4}, {0.5, 0.41}, false, 0.35 + 0.15 / 0.18)},
        {"one shoulder and hips: the body unit comes from the hips",
         {{Joint::leftShoulder, {0.5, 0.4}}, {Joint::leftHip, {0.5, 0.65}}},
         Detection({0.42, 0.25, 0.16, 0.4}, {0.5, 0.31}, false, 0.25 + 0.4 / 0.48)},
        {"a head below the neck keeps a minimal top margin",
         {{Joint::nose, {0.5, 0.5}}, {Joint::neck, {0.5, 0.45}}},
         Detection({0.49, 0.49, 0.02, 0.05}, {0.5, 0.5}, true)},
        {"the box stops at the bottom of the picture",
         {{Joint::nose, {0.5, 0.8}}, {Joint::neck, {0.5, 0.9}}, {Joint::leftHip, {0.5, 1.4}}},
         Detection({0.44, 0.7, 0.12, 0.3}, {0.5, 0.8}, true, 0.7 + 0.7 / 0.48)},
        {"no head and no neck",
         {{Joint::leftHip, {0.4, 0.6}}, {Joint::leftKnee, {0.4, 0.8}}, {Joint::leftAnkle, {0.4, 1.0}}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDetection(BodyPose(c.joints).detection(), c.expected);
    }
}

TEST(BodyPose, FacesGoToBodiesInOrderAndLeftoversStandAlone) {
    // A body without head joints (aim from the shoulders), then one with a nose, then one that
    // yields nothing.
    const BodyPose headless({{Joint::leftShoulder, {0.35, 0.5}}, {Joint::rightShoulder, {0.25, 0.5}}});
    const BodyPose withNose({{Joint::nose, {0.7, 0.3}}, {Joint::neck, {0.7, 0.4}}});
    const BodyPose legsOnly({{Joint::leftKnee, {0.5, 0.8}}});
    // Search areas: headless x 0.235...0.365, y 0.395...0.525; withNose x 0.593...0.807, y 0.12...0.467.
    const Rect faceA{0.27, 0.40, 0.04, 0.05}; // centre (0.29, 0.425): the headless body's
    const Rect faceB{0.28, 0.42, 0.04, 0.05}; // also in that area, but the body already has one
    const Rect faceC{0.68, 0.30, 0.04, 0.05}; // centre (0.7, 0.325): the nose body's
    const Rect faceD{0.88, 0.88, 0.04, 0.04}; // in nobody's area
    const auto result = BodyPose::detections({headless, withNose, legsOnly}, {faceB, faceA, faceC, faceD});

    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0].aim, faceB.center()); // the first matching face in list order
    EXPECT_TRUE(result[0].faceVisible);
    EXPECT_EQ(result[0].rect, headless.detection()->rect);
    EXPECT_EQ(result[1], *withNose.detection()); // keeps the aim of its head joints
    for (int i : {2, 3}) {
        const Rect& face = i == 2 ? faceA : faceD;
        EXPECT_NEAR(result[i].rect.x, face.x - face.width / 2, 1e-12);
        EXPECT_NEAR(result[i].rect.y, face.y - face.height / 2, 1e-12);
        EXPECT_NEAR(result[i].rect.width, 2 * face.width, 1e-12);
        EXPECT_NEAR(result[i].rect.height, 2 * face.height, 1e-12);
        EXPECT_EQ(result[i].aim, face.center());
        EXPECT_TRUE(result[i].faceVisible);
        EXPECT_FALSE(result[i].feetY);
    }
}

TEST(PersonDetectorPose, KeypointsBelowTheConfidenceAreLeftOut) {
    PosePerson person;
    for (auto& kp : person.keypoints)
        kp = PoseKeypoint{100, 50, 0.9f};
    person.keypoints[static_cast<int>(PoseKeypointIndex::nose)] = PoseKeypoint{128, 36, 0.3f};
    person.keypoints[static_cast<int>(PoseKeypointIndex::leftEye)].score = 0.29f;
    person.keypoints[static_cast<int>(PoseKeypointIndex::rightAnkle)].score = 0.0f;

    const BodyPose pose = bodyPoseFrom(person, 256, 144);
    EXPECT_EQ(pose.joints.at(Joint::nose), (Point{0.5, 0.25}));
    EXPECT_EQ(pose.joints.count(Joint::leftEye), 0u);
    EXPECT_EQ(pose.joints.count(Joint::rightAnkle), 0u);
    // The network has no neck or root; wrists and elbows are not used.
    EXPECT_EQ(pose.joints.count(Joint::neck), 0u);
    EXPECT_EQ(pose.joints.count(Joint::root), 0u);
    EXPECT_EQ(pose.joints.size(), 11u);
}

TEST(PersonDetectorPose, DecodesCentresBoxesAndKeypoints) {
    constexpr int H = 10, W = 16;
    std::vector<float> out(static_cast<std::size_t>(poseOutputChannels) * H * W, 0.0f);
    auto at = [&](int c, int y, int x) -> float& {
        return out[(static_cast<std::size_t>(y) * W + x) * poseOutputChannels + c];
    };
    // Two people: centres at (4, 6) and (5, 13); a weaker cell beside the first is no centre of its own.
    at(17, 4, 6) = 0.9f;
    at(17, 4, 7) = 0.8f;
    at(17, 5, 13) = 0.5f;
    for (auto [cy, cx] : {std::pair{4, 6}, std::pair{5, 13}}) {
        at(86, cy, cx) = cy == 4 ? 6 : 12; // box height and width, in cells
        at(87, cy, cx) = 4;
        for (int k = 0; k < poseKeypointCount; ++k)
            at(18 + 2 * k, cy, cx) = -2; // every keypoint regressed two cells up
    }
    for (int k = 0; k < poseKeypointCount; ++k) {
        at(k, 2, 6) = 0.8f; // first person's keypoints, where regressed
        at(52 + 2 * k, 2, 6) = 0.25f;
        at(53 + 2 * k, 2, 6) = 0.5f;
        at(k, 3, 13) = 0.6f; // second person's
    }
    at(0, 1, 4) = 0.95f; // stronger, but too far from the regressed nose to win
    at(1, 2, 9) = 1.0f;  // stronger and near, but outside the first person's box

    const auto people = decodePoses(out.data(), H, W);
    ASSERT_EQ(people.size(), static_cast<std::size_t>(poseMaxPeople));
    EXPECT_NEAR(people[0].score, 0.9f * 0.8f, 1e-6);
    EXPECT_EQ(people[0].box, (Rect{16, 4, 16, 24}));
    for (int k = 0; k < poseKeypointCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(people[0].keypoints[k].x, 6.5 * 4);
        EXPECT_DOUBLE_EQ(people[0].keypoints[k].y, 2.25 * 4);
        EXPECT_FLOAT_EQ(people[0].keypoints[k].score, 0.8f);
        EXPECT_DOUBLE_EQ(people[1].keypoints[k].x, 13 * 4);
        EXPECT_DOUBLE_EQ(people[1].keypoints[k].y, 3 * 4);
    }
    EXPECT_NEAR(people[1].score, 0.5f * 0.6f, 1e-6);
    // The second person's box runs past the grid's edges and is cut there.
    EXPECT_EQ(people[1].box, (Rect{44, 0, 16, 40}));
    for (std::size_t p = 2; p < people.size(); ++p)
        EXPECT_EQ(people[p].score, 0.0f);

    // A threshold leaves out those whose centre alone misses it, and decodes the rest as before. The
    // second person, widened over the first, still scores the first one's left eye: that eye's cell
    // lies off the first one's regressed position but right on the second one's.
    at(1, 2, 6) = 0.0f;
    at(1, 3, 7) = 0.7f;
    at(87, 5, 13) = 20;
    at(21, 5, 13) = -6;
    for (const float threshold : {0.45f, 0.6f}) {
        SCOPED_TRACE(threshold);
        const auto all = decodePoses(out.data(), H, W);
        const auto strong = decodePoses(out.data(), H, W, threshold);
        ASSERT_EQ(strong.size(), threshold < 0.5f ? 2u : 1u);
        for (std::size_t p = 0; p < strong.size(); ++p) {
            EXPECT_EQ(strong[p].score, all[p].score);
            EXPECT_EQ(strong[p].box, all[p].box);
            for (int k = 0; k < poseKeypointCount; ++k)
                EXPECT_EQ(strong[p].keypoints[k].score, all[p].keypoints[k].score) << k;
        }
        EXPECT_FLOAT_EQ(strong[0].keypoints[1].score, 0.7f);
    }
}

// A picture shrunk by a whole factor: each input pixel is its block's mean, in R, G, B order and
// scaled to -1...1, and the input beyond the picture is black. Factor 16 with bright pixels sums to
// the most a block can hold.
TEST(PersonDetectorInput, ShrinkingByAWholeFactorTakesEachBlocksMean) {
    struct Case {
        int width, height, factor;
        PersonDetectorInput::Area area;
        bool bright; // every value 252...255, else any
    };
    const Case cases[] = {
        {512, 288, 2, {0, 0, 512, 288}, false},
        {1300, 740, 5, {11, 17, 1280, 720}, false},
        {4096, 2304, 16, {0, 0, 4096, 2304}, false},
        {4096, 2304, 16, {0, 0, 4096, 2304}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " by " << c.factor);
        const auto image = Image::make(c.width, c.height);
        std::uint32_t seed = 7;
        for (auto& byte : image->pixels) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(c.bright ? 255 - (seed >> 30) : (seed >> 24));
        }
        const PersonDetectorInput input = PersonDetectorInput::forArea(c.area.width, c.area.height);
        ASSERT_EQ(input.contentWidth * c.factor, c.area.width);
        std::vector<float> values(static_cast<std::size_t>(input.width) * input.height * 3, 0.0f);
        input.fill(*image, c.area, values);
        int wrong = 0;
        for (int y = 0; y < input.height; ++y) {
            for (int x = 0; x < input.width; ++x) {
                for (int channel = 0; channel < 3; ++channel) {
                    double expected = -1;
                    if (x < input.contentWidth && y < input.contentHeight) {
                        double sum = 0;
                        for (int dy = 0; dy < c.factor; ++dy)
                            for (int dx = 0; dx < c.factor; ++dx)
                                sum += image->pixels[static_cast<std::size_t>(c.area.y + y * c.factor + dy) *
                                                         image->bytesPerRow +
                                                     4 * (c.area.x + x * c.factor + dx) + 2 - channel];
                        expected = sum / (c.factor * c.factor) / 127.5 - 1;
                    }
                    const float actual =
                        values[(static_cast<std::size_t>(y) * input.width + x) * 3 + channel];
                    if (std::abs(actual - expected) > 1e-5 && ++wrong <= 3)
                        ADD_FAILURE() << "at " << x << ", " << y << " channel " << channel << ": " << actual
                                      << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A tile's input has the whole picture's size, so that a call needs no network of another size:
// its content scaled as the whole picture's is, or, where rounding would outgrow that size, the
// largest of its shape that fits.
TEST(PersonDetectorInput, TilesTakeTheWholePicturesInputSize) {
    struct Case {
        int width, height;         // the picture
        int areaWidth, areaHeight; // the tile
        int contentWidth, contentHeight;
    };
    const Case cases[] = {
        {1280, 720, 512, 288, 256, 144},  // 256 × 160, content as forArea() has it
        {768, 576, 307, 230, 256, 192},   // 256 × 192
        {1280, 800, 512, 321, 255, 160},  // alone 256 × 161 would be 256 × 192
        {800, 1280, 321, 512, 160, 255},  // standing
        {1000, 1000, 333, 334, 255, 256}, // square
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.areaWidth << " x " << c.areaHeight << " of " << c.width << " x " << c.height);
        const PersonDetectorInput whole = PersonDetectorInput::forArea(c.width, c.height);
        const PersonDetectorInput tile = PersonDetectorInput::forAreaWithin(c.areaWidth, c.areaHeight, whole);
        EXPECT_EQ(tile.width, whole.width);
        EXPECT_EQ(tile.height, whole.height);
        EXPECT_EQ(tile.contentWidth, c.contentWidth);
        EXPECT_EQ(tile.contentHeight, c.contentHeight);
    }
}

TEST(PersonDetectorFaces, DecodesAnchorsAndMergesOverlaps) {
    // Stride-16 grid of 4 × 6 cells with 2 anchors, stride-32 grid of 2 × 3 cells with 6 anchors.
    constexpr int H16 = 4, W16 = 6, H32 = 2, W32 = 3;
    std::vector<float> scores16(2 * H16 * W16, -10.0f), boxes16(2 * faceRegressionSize * H16 * W16, 0.0f);
    std::vector<float> scores32(6 * H32 * W32, -10.0f), boxes32(6 * faceRegressionSize * H32 * W32, 0.0f);
    auto setBox = [](std::vector<float>& s, std::vector<float>& b, int h, int w, int a, int y, int x,
                     float logit, std::array<float, 4> box) {
        const int anchors = static_cast<int>(s.size()) / (h * w);
        const int anchor = (y * w + x) * anchors + a;
        s[anchor] = logit;
        for (int i = 0; i < 4; ++i)
            b[anchor * faceRegressionSize + i] = box[i];
    };
    // One face seen by both anchors of cell (1, 2): centre (40, 24) + offset.
    setBox(scores16, boxes16, H16, W16, 1, 1, 2, 3.0f, {2, -1, 20, 24});  // (32, 11, 20, 24)
    setBox(scores16, boxes16, H16, W16, 0, 1, 2, 1.0f, {4, 1, 20, 24});   // (34, 13, 20, 24)
    setBox(scores16, boxes16, H16, W16, 0, 3, 5, 0.0f, {0, 0, 10, 10});   // score 0.5: too weak
    setBox(scores32, boxes32, H32, W32, 5, 1, 2, 100.0f, {0, 0, 30, 30}); // centre (80, 48)

    const FaceAnchorGrid grids[] = {{scores16.data(), boxes16.data(), H16, W16, 2, 16},
                                    {scores32.data(), boxes32.data(), H32, W32, 6, 32}};
    const auto faces = decodeFaces(grids, 0.6f);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_FLOAT_EQ(faces[0].score, 1.0f);
    EXPECT_EQ(faces[0].box, (Rect{65, 33, 30, 30}));
    const double s1 = 1 / (1 + std::exp(-3.0)), s2 = 1 / (1 + std::exp(-1.0));
    EXPECT_NEAR(faces[1].score, s1, 1e-6);
    EXPECT_NEAR(faces[1].box.x, (32 * s1 + 34 * s2) / (s1 + s2), 1e-4);
    EXPECT_NEAR(faces[1].box.y, (11 * s1 + 13 * s2) / (s1 + s2), 1e-4);
    EXPECT_NEAR(faces[1].box.width, 20, 1e-4);
}

TEST(DNNPersonDetector, MissingOrBrokenModelsGiveOneClearError) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("velmora-models-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string missing = "The person detector's model files are missing from " + dir.string() +
                                ". Run scripts/setup to install them.";
    const std::string broken = "The person detector's model files in " + dir.string() +
                               " cannot be read. Run scripts/setup to install them again.";
    auto expectError = [&](const std::string& text) {
        try {
            DNNPersonDetector detector(dir);
            ADD_FAILURE() << "no error";
        } catch (const PersonDetectorError& e) {
            EXPECT_EQ(e.what(), text);
        }
    };
    expectError(missing);
    std::ofstream(dir / DNNPersonDetector::poseModelFile) << "not a network";
    expectError(missing); // the face network is still missing
    std::ofstream(dir / DNNPersonDetector::faceModelFile) << "not a network either";
    expectError(broken);
    std::filesystem::remove_all(dir);
}

TEST(DNNPersonDetector, ModelDirectoryComesFromTheEnvironmentFirst) {
    const char* old = std::getenv("VELMORA_MODEL_DIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("VELMORA_MODEL_DIR", "/somewhere/models", 1);
    EXPECT_EQ(DNNPersonDetector::defaultModelDirectory(), std::filesystem::path("/somewhere/models"));
    ::setenv("VELMORA_MODEL_DIR", "", 1);
    EXPECT_NE(DNNPersonDetector::defaultModelDirectory(), std::filesystem::path(""));
    if (saved)
        ::setenv("VELMORA_MODEL_DIR", saved->c_str(), 1);
    else
        ::unsetenv("VELMORA_MODEL_DIR");
}

// The real networks on real photographs; scripts/setup (scripts/fetch-models) installs both.
class DetectorOnPhotos : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = DNNPersonDetector::defaultModelDirectory();
        try {
            detector = std::make_unique<DNNPersonDetector>(dir);
        } catch (const PersonDetectorError& e) {
            loadError = e.what();
        }
    }
    static void TearDownTestSuite() { detector.reset(); }
    void SetUp() override {
        // scripts/setup installs the models: a detector that cannot load them is a fault.
        if (!detector)
            FAIL() << "the person detector did not load from " << dir << ": " << loadError;
    }

    static ImageRef loadWithOpenCV(const std::filesystem::path& file) {
        return fromOpenCV(cv::imread(file.string(), cv::IMREAD_COLOR));
    }
    static ImageRef fromOpenCV(const cv::Mat& gray) {
        if (gray.empty())
            return nullptr;
        cv::Mat bgra;
        cv::cvtColor(gray, bgra, cv::COLOR_BGR2BGRA);
        auto image = Image::make(bgra.cols, bgra.rows);
        for (int y = 0; y < bgra.rows; ++y)
            std::memcpy(image->pixels.data() + static_cast<std::size_t>(y) * image->bytesPerRow, bgra.ptr(y),
                        static_cast<std::size_t>(bgra.cols) * 4);
        return image;
    }

    static void expectPlayers(const std::vector<Detection>& people);

    static inline std::filesystem::path dir;
    static inline std::unique_ptr<DNNPersonDetector> detector;
    static inline std::string loadError;
};

// Normalised boxes drawn by hand around the heads in the photographs.
constexpr Rect facingPlayerHead{0.086, 0.167, 0.078, 0.125}; // basketball1.png, left
constexpr Rect turnedPlayerHead{0.79, 0.052, 0.163, 0.208};  // basketball1.png, right, turned away
constexpr Rect runningPlayerHead{0.38, 0.18, 0.10, 0.18};    // messi5.jpg

TEST_F(DetectorOnPhotos, TwoPlayersWithTheirHeadsWhereTheyAre) {
    const ImageRef image = loadWithOpenCV(dir / "basketball1.png");
    ASSERT_TRUE(image) << "basketball1.png is missing from " << dir << ": run scripts/setup";

    const auto found = detector->analyse(*image);
    ASSERT_EQ(found.bodies.size(), 2u);
    // Only the player facing the camera shows his face.
    ASSERT_EQ(found.faces.size(), 1u);
    EXPECT_TRUE(facingPlayerHead.contains(found.faces[0].center()));
    const BodyPose& facing =
        found.bodies[0].joints.size() > found.bodies[1].joints.size() ? found.bodies[0] : found.bodies[1];
    EXPECT_EQ(facing.joints.size(), 13u) << "every joint the network has";

    // Every call also looks closely at one tile of the picture in turn: the players, seen again
    // there, are still two people whichever tile is looked at.
    for (int call = 0; call < 10; ++call) {
        SCOPED_TRACE(call);
        expectPlayers(detector->detect(*image));
    }
}

void DetectorOnPhotos::expectPlayers(const std::vector<Detection>& people) {
    ASSERT_EQ(people.size(), 2u);
    const bool leftFirst = people[0].aim.x < people[1].aim.x;
    const Detection& left = people[leftFirst ? 0 : 1];
    const Detection& right = people[leftFirst ? 1 : 0];
    EXPECT_TRUE(facingPlayerHead.contains(left.aim)) << left.aim.x << ", " << left.aim.y;
    EXPECT_TRUE(turnedPlayerHead.contains(right.aim)) << right.aim.x << ", " << right.aim.y;
    for (const Detection& d : people) {
        EXPECT_TRUE(d.faceVisible);
        EXPECT_TRUE(d.feetY.has_value());
        EXPECT_LT(d.rect.minY(), d.aim.y);
        EXPECT_GT(d.rect.maxY(), d.aim.y);
    }
}

TEST_F(DetectorOnPhotos, OnePlayerWithHisWholeBody) {
    std::ifstream file(dir / "messi5.jpg", std::ios::binary);
    ASSERT_TRUE(file) << "messi5.jpg is missing from " << dir << ": run scripts/setup";
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    JPEGDecoder decoder;
    const ImageRef image = decoder.decode(bytes);

    const auto found = detector->analyse(*image);
    ASSERT_EQ(found.bodies.size(), 1u);
    EXPECT_EQ(found.bodies[0].joints.size(), 13u);
    for (int call = 0; call < 10; ++call) {
        SCOPED_TRACE(call);
        const auto people = detector->detect(*image);
        ASSERT_EQ(people.size(), 1u);
        EXPECT_TRUE(runningPlayerHead.contains(people[0].aim)) << people[0].aim.x << ", " << people[0].aim.y;
        EXPECT_TRUE(people[0].faceVisible);
        EXPECT_TRUE(people[0].feetY.has_value());
    }
}

TEST_F(DetectorOnPhotos, EmptyAndBlankPicturesHaveNobody) {
    EXPECT_TRUE(detector->detect(Image{}).empty());
    EXPECT_TRUE(detector->detect(*Image::make(1280, 720)).empty());
    EXPECT_TRUE(detector->detect(*Image::make(1, 900)).empty());
}

// Tiles cost a network run each, so they are looked at where someone may be too small for the
// whole picture; elsewhere only one call in three looks at a tile, to sweep for the unexpected.
TEST_F(DetectorOnPhotos, TilesAreLookedAtWhereSomeoneMayBeSmall) {
    cv::VideoCapture video((test::sampleDataDirectory() / "vtest.avi").string());
    cv::Mat street;
    ASSERT_TRUE(video.read(street)) << "vtest.avi is missing: install opencv-doc (scripts/setup)";
    const ImageRef walkers = fromOpenCV(street);
    const ImageRef runner = loadWithOpenCV(dir / "messi5.jpg");
    ASSERT_TRUE(runner) << "messi5.jpg is missing from " << dir << ": run scripts/setup";

    struct Case {
        const char* name;
        ImageRef picture;
        int tilesInNineCalls;
    };
    const Case cases[] = {
        {"pedestrians a seventh of the picture tall", walkers, 9},
        {"one runner filling the picture", runner, 3},
        {"nobody", Image::make(1280, 720), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DNNPersonDetector fresh(dir);
        DNNPersonDetector::Timings timings;
        fresh.detect(*c.picture, timings);
        EXPECT_EQ(timings.tiles, 1) << "a new picture is unknown: worth a look";
        int tiles = 0;
        for (int call = 0; call < 9; ++call) {
            fresh.detect(*c.picture, timings);
            tiles += timings.tiles;
        }
        EXPECT_EQ(tiles, c.tilesInNineCalls);
    }
}

TEST_F(DetectorOnPhotos, DetectorsOnSeveralThreadsAgreeWithOneAlone) {
    const ImageRef players = loadWithOpenCV(dir / "basketball1.png");
    const ImageRef runner = loadWithOpenCV(dir / "messi5.jpg");
    ASSERT_TRUE(players && runner) << "test photographs are missing from " << dir << ": run scripts/setup";
    // A picture of another size starts the tiles over, so each first call on a picture below looks
    // at the same parts of it as these.
    const auto expectedPlayers = detector->detect(*players);
    const auto expectedRunner = detector->detect(*runner);

    // Two threads share one detector (their calls take turns), a third has its own.
    DNNPersonDetector own(dir);
    std::vector<Detection> got[3];
    {
        std::jthread a([&] { got[0] = detector->detect(*players); });
        std::jthread b([&] { got[1] = detector->detect(*runner); });
        std::jthread c([&] { got[2] = own.detect(*players); });
    }
    const std::vector<Detection>* expected[3] = {&expectedPlayers, &expectedRunner, &expectedPlayers};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(got[i].size(), expected[i]->size());
        for (std::size_t j = 0; j < got[i].size(); ++j)
            expectDetection(got[i][j], (*expected[i])[j], 1e-5);
    }
}

// Pixels go where people are: the small people found are cut out into the cells of one mosaic
// run, those the whole picture did not find first; someone large gets no cell; someone whose
// place was looked at in vain a few times has left; a sweep tile still comes now and then.
TEST(PersonDetectorTiles, CellsFollowSmallPeopleAndTheSweepGoesOn) {
    constexpr int width = 1000, height = 500;
    DetectorCoverage coverage; // one run per call besides the whole picture, a sweep every 3rd
    coverage.minInterest = 2;  // no trace on the centre map counts: only following and the sweep
    const PersonDetectorInput whole = PersonDetectorInput::forArea(width, height);
    PoseLookResult quiet;
    quiet.gridWidth = whole.width / poseOutputStride;
    quiet.gridHeight = whole.height / poseOutputStride;
    quiet.centres.assign(static_cast<std::size_t>(quiet.gridWidth) * quiet.gridHeight, 0.0f);
    auto person = [](double x, double y, double h) {
        PosePerson p;
        p.box = Rect{x, y, h / 3, h};
        p.score = 0.9f;
        return p;
    };
    auto holds = [&](const PersonDetectorInput::Area& area, const PosePerson& p) {
        return p.box.minX() * width >= area.x && p.box.maxX() * width <= area.x + area.width &&
               p.box.minY() * height >= area.y && p.box.maxY() * height <= area.y + area.height;
    };
    auto cellOf = [&](const PersonDetectorTiles::Plan& plan, const PosePerson& p) {
        return std::find_if(plan.cells.begin(), plan.cells.end(),
                            [&](const PersonDetectorInput::Cell& c) { return holds(c.area, p); });
    };

    PersonDetectorTiles tiles(coverage);
    const auto first = tiles.choose(width, height, whole);
    ASSERT_EQ(first.tiles.size(), 1u) << "a new picture is unknown: worth a look";
    EXPECT_TRUE(first.cells.empty());
    const PosePerson left = person(0.1, 0.5, 0.15), right = person(0.85, 0.3, 0.15),
                     big = person(0.4, 0.1, 0.8);
    tiles.learn(width, height, whole, quiet, first, {left, right, big});

    const auto plan = tiles.choose(width, height, whole);
    EXPECT_TRUE(plan.tiles.empty());
    ASSERT_EQ(plan.cells.size(), 2u) << "the two small people, not the large one";
    ASSERT_NE(cellOf(plan, left), plan.cells.end());
    ASSERT_NE(cellOf(plan, right), plan.cells.end());
    for (const auto& cell : plan.cells) {
        // Side by side inside the whole picture's input, each part of the picture scaled alike.
        EXPECT_LE(cell.x + cell.width, whole.contentWidth);
        EXPECT_LE(cell.y + cell.height, whole.contentHeight);
        EXPECT_NEAR(static_cast<double>(cell.area.width) / cell.area.height,
                    static_cast<double>(cell.width) / cell.height, 0.02);
    }
    EXPECT_NE(plan.cells[0].x + plan.cells[0].y * 1000, plan.cells[1].x + plan.cells[1].y * 1000);

    // The right one walks out: after a few looks at their place in vain only the left one keeps a
    // cell, and a sweep tile still comes now and then.
    tiles.learn(width, height, whole, quiet, plan, {left, big});
    int rightCells = 0, leftCells = 0, sweeps = 0;
    for (int call = 0; call < 20; ++call) {
        const auto next = tiles.choose(width, height, whole);
        rightCells += cellOf(next, right) != next.cells.end();
        leftCells += cellOf(next, left) != next.cells.end();
        sweeps += static_cast<int>(next.tiles.size());
        EXPECT_LE(next.tiles.size() + (next.cells.empty() ? 0 : 1), 1u)
            << "one run besides the whole picture";
        tiles.learn(width, height, whole, quiet, next, {left, big});
    }
    EXPECT_LE(rightCells, 2);
    EXPECT_GE(leftCells, 15);
    EXPECT_GE(sweeps, 1) << "the sweep for people not found yet goes on";
}
