#include "detection/DNNPersonDetector.h"
#include "support/LabelledPeople.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace velmora;

// The detector on hand-labelled real footage (tests/detection/people): people at least a tenth of the
// picture tall, as a wide shot shows the presenter, are found, and the detector invents nobody.
// Each picture is shown 15 times in a row, half a second of a camera's video, and a person counts
// as found when any of those calls reports them (the tracker bridges the calls in between).
TEST(PersonDetectorRecall, FindsPeopleATenthOfThePictureTallAndInventsNobody) {
    std::unique_ptr<DNNPersonDetector> detector;
    try {
        detector = std::make_unique<DNNPersonDetector>();
    } catch (const PersonDetectorError& e) {
        GTEST_SKIP() << e.what();
    }
    std::vector<test::LabelledPicture> pictures;
    try {
        pictures = test::loadLabelledPeople();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    ASSERT_GE(pictures.size(), 40u);

    constexpr int calls = 15;
    test::PeopleScore total;
    for (const auto& picture : pictures) {
        std::vector<std::vector<Detection>> found;
        for (int i = 0; i < calls; ++i)
            found.push_back(detector->detect(*picture.image));
        total += test::scorePicture(picture, found);
    }
    ASSERT_GE(total.people[1] + total.people[2], 150);
    EXPECT_GE(total.tallRecall(), 0.85)
        << "found " << total.found[1] + total.found[2] << " of " << total.people[1] + total.people[2];
    EXPECT_LE(total.falseRate(), 0.05)
        << total.falseDetections << " of " << total.detections << " detections are of nobody";
}
