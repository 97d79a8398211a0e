#pragma once

#include "tracking/Detection.h"
#include "tracking/Image.h"

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

// The hand-labelled people of tests/detection/people/labels.json on the pictures they describe (frames
// of Debian's sample video and sample photographs, read from opencv-doc's data folder), and the
// scoring of a person detector against them.
struct LabelledPerson {
    double x = 0, y = 0, width = 0, height = 0; // picture pixels
    bool partial = false;                       // more than half cut off or hidden: neither found nor missed
};

struct LabelledPicture {
    std::string name; // file, and frame for a video
    ImageRef image;
    std::vector<LabelledPerson> people;
    // Crowds too blurred or small to box one by one (picture pixels, x, y, width, height): a
    // detection centred there that is nobody labelled is neither found nor false.
    std::vector<Rect> ignored;
};

// Height bands of a person relative to the picture: under 10 %, 10–20 %, over 20 %.
inline constexpr int heightBands = 3;
inline constexpr std::array<const char*, heightBands> heightBandNames{"under10", "10to20", "over20"};
int heightBand(const LabelledPerson& person, int pictureHeight);

// Where the labelled pictures are: $VELMORA_SAMPLE_DATA when set, else opencv-doc's folder.
std::filesystem::path sampleDataDirectory();

// Every labelled picture, decoded. Throws std::runtime_error naming what is missing when the labels
// or a picture cannot be read or do not match.
std::vector<LabelledPicture> loadLabelledPeople();

struct PeopleScore {
    std::array<int, heightBands> people{}; // labelled people who count
    std::array<int, heightBands> found{};  // of those, found in at least one call
    int detections = 0;                    // detections that count (not on a partial person)
    int falseDetections = 0;               // detections of nobody, and second detections of someone
    double recall(int band) const {
        return people[band] ? static_cast<double>(found[band]) / people[band] : 1;
    }
    // People at least 10 % of the picture height tall.
    double tallRecall() const;
    double falseRate() const { return detections ? static_cast<double>(falseDetections) / detections : 0; }
    PeopleScore& operator+=(const PeopleScore& other);
};

// Scores `calls` consecutive detections of one picture (a detector may look at different parts of
// it on successive calls): a person counts as found when any call reports them. A detection is
// someone's when its aim point lies in the upper half of their box, widened by half its width each
// side and by 15 % of its height upwards (a head point estimated from a few pixels may sit a little
// above the head); each detection goes to the nearest free head, and one found
// twice in a call counts the second as false.
PeopleScore scorePicture(const LabelledPicture& picture, const std::vector<std::vector<Detection>>& calls);

} // namespace velmora::test
