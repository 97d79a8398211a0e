#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace velmora {

// Sets the process's memory allocator up for long runs; call it first thing in main(), before any
// thread starts.
//
// Video pictures (a megabyte and more each) are decoded on the detection workers and rendered on
// the runtime's threads, and let go on other threads. glibc's allocator raises its threshold for
// mapping large blocks every time such a block is freed, so from the first frame on pictures are
// carved out of the arenas; and it gives every thread that allocates an arena of its own, up to
// eight per core. Each arena then keeps the holes the pictures left, which it never hands back:
// in a run with a network camera and the demo camera the resident size rose by about a megabyte a
// minute, with some 60 MB free inside 30 arenas. A fixed mapping threshold keeps pictures in
// mappings of their own (unmapped when freed), and two shared arenas keep the rest compact.
void configureAllocator();

// Hands the memory a burst freed back to the system, for the whole process, while it lives.
//
// A burst of small blocks (a camera's status flooding in, thousands of connections sending request
// heads) leaves the heap's pages holding nothing but free blocks once it has passed. The allocator
// gives back only the free end of its heaps, never the holes in the middle, so the resident size
// stayed hundreds of megabytes above its level before the burst. A thread of its own looks every
// `period` at the resident bytes the heap does not hand out (the resident size less the heap's
// blocks in use: one small read of /proc and a walk of the heap's free lists, no pages touched) and,
// when they have grown by `threshold` since its last trim (or since the least it has seen since),
// has the allocator return every whole free page. Work that keeps reusing what it frees, or keeps
// what it took, never trims.
class FreeMemoryReturn {
public:
    static constexpr std::chrono::milliseconds defaultPeriod{1000};
    static constexpr std::size_t defaultThreshold = std::size_t{16} << 20;

    explicit FreeMemoryReturn(std::chrono::milliseconds period = defaultPeriod,
                              std::size_t threshold = defaultThreshold);
    // Stops the thread.
    ~FreeMemoryReturn();
    FreeMemoryReturn(const FreeMemoryReturn&) = delete;
    FreeMemoryReturn& operator=(const FreeMemoryReturn&) = delete;

    // One look, as the thread takes every period: trims when `threshold` more resident bytes lie
    // idle than at the reference, and says whether it did.
    bool returnFreeMemory();

private:
    void run(std::chrono::milliseconds period);

    const std::size_t threshold_;
    std::mutex mutex_; // guards the two below
    std::size_t reference_;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace velmora
