#pragma once

#include "detection/PersonDetectorPose.h"

#include <vector>

namespace velmora {

// The people of one call from all its looks (the whole picture and its tiles), each person once:
// where two looks found the same person (their boxes mostly cover each other), the whole one wins
// over one cut by a tile's edge, then the stronger one; the people of one look are all kept, however
// much they overlap (someone in front of someone else). Strongest first.
std::vector<PosePerson> samePeopleMerged(std::vector<PoseCandidate> candidates);

} // namespace velmora
