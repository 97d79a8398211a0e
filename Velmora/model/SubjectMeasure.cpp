#include "model/SubjectMeasure.h"

#include <cmath>

namespace velmora {

SubjectMeasure SubjectMeasure::next(const CameraSnapshot& snapshot, double now) const {
    const TrackedPerson* candidate = nullptr;
    if (snapshot.selectedID) {
        for (const auto& person : snapshot.people) {
            if (person.id == *snapshot.selectedID) {
                candidate = &person;
                break;
            }
        }
    }
    if (!candidate) {
        // The person nearest the middle of the picture; the earlier one on a tie.
        for (const auto& person : snapshot.people) {
            double distance = std::abs(person.rect.x + person.rect.width / 2 - 0.5);
            if (!candidate || distance < std::abs(candidate->rect.x + candidate->rect.width / 2 - 0.5))
                candidate = &person;
        }
    }

    SubjectMeasure measure = *this;
    const std::optional<int> candidateID = candidate ? std::optional<int>(candidate->id) : std::nullopt;
    if (candidateID != subject) {
        measure.subject = candidateID;
        measure.height.reset();
    }
    if (!candidate || now - candidate->lastSeen >= 0.6)
        return measure;

    double above = candidate->topReach;
    // Without the feet, the visible box is taken as 48 % of the person's height.
    double below = candidate->footReach
                       ? -*candidate->footReach
                       : (candidate->topReach - candidate->bottomReach) / 0.48 - candidate->topReach;
    if (!(above > 0) || !(below > 0))
        return measure;
    if (measure.height) {
        double stored = measure.height->above + measure.height->below;
        // Small changes keep the stored height, so a shot is not recomputed from measuring noise.
        if (std::abs(above + below - stored) <= 0.05 * stored)
            return measure;
    }
    measure.height = SubjectHeight{above, below};
    return measure;
}

} // namespace velmora
