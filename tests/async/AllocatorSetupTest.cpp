#include "async/AllocatorSetup.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_OWN_ALLOCATOR 1
#endif

long long residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE) >> 20;
}

// Blocks of a burst, each followed by a small block that stays: once the burst is freed, its
// pages lie in the middle of the heap, where the allocator alone never gives them back.
class Burst {
public:
    static constexpr std::size_t megabytes = 128;

    void take() {
        constexpr std::size_t block = 64 * 1024; // below every threshold for a mapping of its own
        for (std::size_t taken = 0; taken < megabytes << 20; taken += block) {
            void* memory = std::malloc(block);
            std::memset(memory, 1, block);
            blocks_.push_back(memory);
            kept_.push_back(std::malloc(32));
        }
    }
    void free() {
        for (void* memory : blocks_)
            std::free(memory);
        blocks_.clear();
    }
    ~Burst() {
        free();
        for (void* memory : kept_)
            std::free(memory);
    }

private:
    std::vector<void*> blocks_, kept_;
};

} // namespace

// The memory a burst freed goes back at the next look, and only then: memory that is in use, or
// was already returned, is no reason to trim.
TEST(FreeMemoryReturn, GivesBackWhatABurstFreedOnce) {
#ifdef VELMORA_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory aside, out of glibc's reach";
#endif
    FreeMemoryReturn returner(1h); // looks only when asked here
    const long long before = residentMegabytes();
    EXPECT_FALSE(returner.returnFreeMemory()) << "nothing was freed";
    Burst burst;
    burst.take();
    EXPECT_FALSE(returner.returnFreeMemory()) << "the burst's memory is in use";
    burst.free();
    EXPECT_GT(residentMegabytes() - before, static_cast<long long>(Burst::megabytes) * 3 / 4)
        << "the allocator gave the burst's memory back by itself: the test shows nothing";
    EXPECT_TRUE(returner.returnFreeMemory());
    EXPECT_LT(residentMegabytes() - before, static_cast<long long>(Burst::megabytes) / 4);
    EXPECT_FALSE(returner.returnFreeMemory()) << "returned already";

    // A second burst reuses the returned blocks between two looks: it is returned as well.
    burst.take();
    burst.free();
    EXPECT_TRUE(returner.returnFreeMemory());
    EXPECT_LT(residentMegabytes() - before, static_cast<long long>(Burst::megabytes) / 4);
}

TEST(FreeMemoryReturn, ItsThreadGivesBackOnItsOwn) {
#ifdef VELMORA_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory aside, out of glibc's reach";
#endif
    const FreeMemoryReturn returner(20ms);
    const long long before = residentMegabytes();
    Burst burst;
    burst.take();
    burst.free();
    EXPECT_TRUE(test::eventually([&] {
        return residentMegabytes() - before < static_cast<long long>(Burst::megabytes) / 4;
    })) << residentMegabytes() - before
        << " MB still held";
}
