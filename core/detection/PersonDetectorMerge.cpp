#include "detection/PersonDetectorMerge.h"

#include <algorithm>

namespace velmora {

namespace {

// Two poses whose boxes share more than this part of the smaller box are the same person.
constexpr double samePersonCover = 0.6;

} // namespace

std::vector<PosePerson> samePeopleMerged(std::vector<PoseCandidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PoseCandidate& a, const PoseCandidate& b) {
                         return a.cut != b.cut ? !a.cut : a.person.score > b.person.score;
                     });
    std::vector<PosePerson> people;
    std::vector<int> looks; // of each kept person
    for (const PoseCandidate& c : candidates) {
        const Rect& box = c.person.box;
        const bool seen = std::any_of(people.begin(), people.end(), [&](const PosePerson& p) {
            // One look's people are different people, however close: in a crowd one stands in front
            // of another, and the network's own decoding already keeps one centre per person.
            if (looks[&p - people.data()] == c.look)
                return false;
            const double w = std::min(box.maxX(), p.box.maxX()) - std::max(box.minX(), p.box.minX());
            const double h = std::min(box.maxY(), p.box.maxY()) - std::max(box.minY(), p.box.minY());
            const double smaller =
                std::min(box.absWidth() * box.absHeight(), p.box.absWidth() * p.box.absHeight());
            return w > 0 && h > 0 && w * h > samePersonCover * smaller;
        });
        if (!seen) {
            people.push_back(c.person);
            looks.push_back(c.look);
        }
    }
    std::stable_sort(people.begin(), people.end(),
                     [](const PosePerson& a, const PosePerson& b) { return a.score > b.score; });
    return people;
}

} // namespace velmora
