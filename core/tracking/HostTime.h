#pragma once

namespace velmora {

// The system's single time base: seconds of the monotonic clock. Every time stamp (poses, frame
// arrivals, ticks, error times) is read from it so that stamps can be subtracted from each other.
double hostTime();

} // namespace velmora
