/*
 * Loads labelled pictures and measures a person detector against them. Loading first gathers the
 * video frames the labels ask for, then builds the pictures in label order, checking each against
 * its labelled size. Scoring matches detections to people anew in each call but remembers across
 * calls who was found. People are thus counted once per picture and detections once per call, and
 * the sums can be added up over pictures with += before a rate is taken.
 */
#include "support/LabelledPeople.h"

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace velmora::test {

namespace {

ImageRef imageFrom(const cv::Mat& bgr) {
    auto image = Image::make(bgr.cols, bgr.rows);
    // A Mat header over the image's own memory. Its size and type already match the conversion's
    // result, so cvtColor writes straight into the image instead of allocating.
    cv::Mat out(bgr.rows, bgr.cols, CV_8UC4, image->pixels.data(), image->bytesPerRow);
    cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
    return image;
}

std::runtime_error missing(const std::string& what) {
    return std::runtime_error(what + " (install opencv-doc: scripts/setup)");
}

} // namespace

int heightBand(const LabelledPerson& person, int pictureHeight) {
    const double share = person.height / pictureHeight;
    // Both limits belong to the middle band: in a picture 720 high, 72 and 144 pixels give band 1,
    // 71 gives 0 and 145 gives 2.
    return share < 0.1 ? 0 : share <= 0.2 ? 1 : 2;
}

std::filesystem::path sampleDataDirectory() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("VELMORA_SAMPLE_DATA"); env && *env)
        return env;
    return "/usr/share/doc/opencv-doc/examples/data";
}

std::vector<LabelledPicture> loadLabelledPeople() {
    const std::filesystem::path labelsFile =
        std::filesystem::path(VELMORA_SOURCE_DIR) / "tests" / "detection" / "people" / "labels.json";
    std::ifstream in(labelsFile);
    if (!in)
        throw std::runtime_error("cannot read " + labelsFile.string());
    const nlohmann::json labels = nlohmann::json::parse(in);
    const std::filesystem::path data = sampleDataDirectory();

    // Frames of one video are read in a single sequential pass, the labels' reference.
    std::map<std::string, std::map<int, cv::Mat>> wantedFrames;
    for (const auto& entry : labels.at("images")) {
        // Indexing the maps is enough to create an empty Mat for the wanted frame; the pass below
        // fills it.
        if (!entry.at("frame").is_null())
            wantedFrames[entry.at("file").get<std::string>()][entry.at("frame").get<int>()];
    }
    for (auto& [file, frames] : wantedFrames) {
        cv::VideoCapture video((data / file).string());
        if (!video.isOpened())
            throw missing("cannot open " + (data / file).string());
        // The map is ordered, so its last key is the highest frame wanted. For frames 3 and 40 the
        // pass reads 0 to 40 and keeps two.
        const int last = frames.rbegin()->first;
        cv::Mat frame;
        for (int index = 0; index <= last && video.read(frame); ++index) {
            if (auto it = frames.find(index); it != frames.end())
                it->second = frame.clone();
        }
    }

    std::vector<LabelledPicture> pictures;
    for (const auto& entry : labels.at("images")) {
        const std::string file = entry.at("file").get<std::string>();
        LabelledPicture picture;
        cv::Mat bgr;
        if (entry.at("frame").is_null()) {
            picture.name = file;
            bgr = cv::imread((data / file).string(), cv::IMREAD_COLOR);
        } else {
            const int frame = entry.at("frame").get<int>();
            picture.name = file + "#" + std::to_string(frame);
            bgr = wantedFrames[file][frame];
        }
        // Also catches a video that ended before the wanted frame, whose Mat was left empty above.
        if (bgr.empty())
            throw missing("cannot read " + picture.name + " from " + data.string());
        if (bgr.cols != entry.at("width").get<int>() || bgr.rows != entry.at("height").get<int>())
            throw std::runtime_error(picture.name + " is not the labelled picture: its size differs");
        picture.image = imageFrom(bgr);
        for (const auto& p : entry.at("people"))
            picture.people.push_back(LabelledPerson{p.at("x").get<double>(), p.at("y").get<double>(),
                                                    p.at("w").get<double>(), p.at("h").get<double>(),
                                                    p.at("partial").get<bool>()});
        // "ignore" may be absent from an entry; the keys read with at() must be there, or the JSON
        // library throws.
        for (const auto& area : entry.value("ignore", nlohmann::json::array()))
            picture.ignored.push_back(Rect{area.at("x").get<double>(), area.at("y").get<double>(),
                                           area.at("w").get<double>(), area.at("h").get<double>()});
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// Pools the two upper bands by person, not by averaging their recalls: 1 of 2 and 8 of 8 give
// 9/10. With nobody that tall the result is 1.
double PeopleScore::tallRecall() const {
    const int people10 = people[1] + people[2];
    return people10 ? static_cast<double>(found[1] + found[2]) / people10 : 1;
}

PeopleScore& PeopleScore::operator+=(const PeopleScore& other) {
    for (int b = 0; b < heightBands; ++b) {
        people[b] += other.people[b];
        found[b] += other.found[b];
    }
    detections += other.detections;
    falseDetections += other.falseDetections;
    return *this;
}

// One whole person reported once in each of two calls gives people 1, found 1, detections 2, false
// 0. Reported twice in a single call, they give detections 2, false 1.
PeopleScore scorePicture(const LabelledPicture& picture, const std::vector<std::vector<Detection>>& calls) {
    const double w = picture.image->width, h = picture.image->height;
    const auto& people = picture.people;
    std::vector<bool> found(people.size(), false);
    PeopleScore score;
    for (const auto& detections : calls) {
        // Every (detection, person) pair where the aim lies on the person's upper half, nearest
        // head first; each detection and each person is taken once.
        struct Pair {
            double distance;
            std::size_t detection, person;
        };
        std::vector<Pair> pairs;
        std::vector<bool> onSomeone(detections.size(), false);
        for (std::size_t d = 0; d < detections.size(); ++d) {
            // Detections are in fractions of the picture and labels in pixels, so the aim is
            // scaled up before comparing.
            const double ax = detections[d].aim.x * w, ay = detections[d].aim.y * h;
            for (std::size_t p = 0; p < people.size(); ++p) {
                const LabelledPerson& person = people[p];
                // For a box at x 100, y 50, 40 wide and 200 high, the aim may lie from 80 to 160
                // across and from 20 to 150 down.
                if (ax < person.x - person.width / 2 || ax > person.x + 1.5 * person.width ||
                    ay < person.y - 0.15 * person.height || ay > person.y + person.height / 2)
                    continue;
                onSomeone[d] = true;
                // The head is taken as the middle of the box, 8 % down from its top. Dividing by
                // the person's height makes distances comparable between sizes: 20 pixels off a
                // person 200 high is 0.1, nearer than 10 pixels off one 50 high at 0.2.
                const double hx = person.x + person.width / 2, hy = person.y + 0.08 * person.height;
                pairs.push_back({std::hypot(ax - hx, ay - hy) / person.height, d, p});
            }
        }
        std::sort(pairs.begin(), pairs.end(),
                  [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
        std::vector<bool> detectionTaken(detections.size(), false), personTaken(people.size(), false);
        std::vector<bool> onPartial(detections.size(), false);
        // Taking pairs from the shortest distance up and skipping used ones gives each detection
        // at most one person and each person at most one detection per call.
        for (const Pair& pair : pairs) {
            if (detectionTaken[pair.detection] || personTaken[pair.person])
                continue;
            detectionTaken[pair.detection] = personTaken[pair.person] = true;
            // A partial person still uses up the detection, which keeps it from being counted, but
            // is not marked as found.
            if (people[pair.person].partial)
                onPartial[pair.detection] = true;
            else
                found[pair.person] = true;
        }
        for (std::size_t d = 0; d < detections.size(); ++d) {
            // A detection on a person who is mostly hidden neither helps nor hurts, and so does a
            // second one that may be them.
            bool partialNearby = onPartial[d];
            // An unmatched detection is excused if any person it could belong to is partial, even
            // when that person was matched to another detection.
            if (!detectionTaken[d] && onSomeone[d]) {
                for (const Pair& pair : pairs)
                    partialNearby = partialNearby || (pair.detection == d && people[pair.person].partial);
            }
            const Point centre{detections[d].rect.midX() * w, detections[d].rect.midY() * h};
            // Only unmatched detections are excused by a crowd area; one matched to a whole person
            // inside it still counts. The test uses the centre of the box, not the aim.
            const bool inCrowd =
                !detectionTaken[d] && std::any_of(picture.ignored.begin(), picture.ignored.end(),
                                                  [&](const Rect& area) { return area.contains(centre); });
            if (partialNearby || inCrowd)
                continue;
            ++score.detections;
            if (!detectionTaken[d])
                ++score.falseDetections;
        }
    }
    // Runs once after all calls, so a person found in several of them adds one to found.
    for (std::size_t p = 0; p < people.size(); ++p) {
        if (people[p].partial)
            continue;
        const int band = heightBand(people[p], picture.image->height);
        ++score.people[band];
        if (found[p])
            ++score.found[band];
    }
    return score;
}

} // namespace velmora::test
