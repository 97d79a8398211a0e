#include "detection/PersonDetectorMerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;

namespace {

PoseCandidate candidate(Rect box, float score, int look, bool cut = false) {
    PoseCandidate c;
    c.person.box = box;
    c.person.score = score;
    c.cut = cut;
    c.look = look;
    return c;
}

} // namespace

// The people of one call from all its looks: the same person seen by two looks once, people that one
// look tells apart kept however much they overlap (a crowd), strongest first.
TEST(PersonDetectorMerge, KeepsEachPersonOnce) {
    const Rect person{0.40, 0.20, 0.10, 0.30};
    const Rect behind{0.42, 0.21, 0.10, 0.30}; // most of their box is the other's
    const Rect apart{0.70, 0.20, 0.10, 0.30};
    struct Case {
        std::string name;
        std::vector<PoseCandidate> candidates;
        std::vector<float> scores; // of the people kept, in order
    };
    const std::vector<Case> cases{
        {"one look, one person in front of another",
         {candidate(person, 0.5f, 0), candidate(behind, 0.3f, 0)},
         {0.5f, 0.3f}},
        {"two looks of one person", {candidate(person, 0.3f, 0), candidate(behind, 0.6f, 1)}, {0.6f}},
        {"two looks of one person, the stronger cut by a tile's edge",
         {candidate(person, 0.3f, 0), candidate(behind, 0.6f, 1, true)},
         {0.3f}},
        {"two looks of two people", {candidate(person, 0.3f, 0), candidate(apart, 0.6f, 1)}, {0.6f, 0.3f}},
        {"a crowd in one look and a second look of one of them",
         {candidate(person, 0.5f, 0), candidate(behind, 0.3f, 0), candidate(behind, 0.4f, 1)},
         {0.5f, 0.3f}},
    };
    for (const Case& c : cases) {
        const std::vector<PosePerson> people = samePeopleMerged(c.candidates);
        std::vector<float> scores;
        for (const PosePerson& p : people)
            scores.push_back(p.score);
        EXPECT_EQ(scores, c.scores) << c.name;
    }
}
