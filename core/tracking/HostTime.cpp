/*
 * Joins the monotonic clock's whole seconds and nanoseconds into one double.
 */
#include "tracking/HostTime.h"

#include <ctime>

namespace velmora {

double hostTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace velmora
