#pragma once

#include <ctime>
#include <sys/resource.h>

namespace velmora::bench {

// Processor seconds, user and system, of this process (RUSAGE_SELF) or of its ended children.
inline double processorSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor seconds of the calling thread so far.
inline double threadProcessorSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace velmora::bench
