#include "async/AllocatorSetup.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace velmora {

namespace {

// The resident bytes the heap does not hand out: its free pages that are still backed, and the
// code, stacks and other mappings of the process (which change slowly); 0 when unknown.
std::size_t idleResidentBytes() {
    const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[128];
    const ssize_t length = ::read(file, text, sizeof text);
    ::close(file);
    if (length <= 0)
        return 0;
    // "size resident shared ...", in pages.
    const char* end = text + length;
    const char* at = std::find(static_cast<const char*>(text), end, ' ');
    std::size_t pages = 0;
    if (at == end || std::from_chars(at + 1, end, pages).ec != std::errc())
        return 0;
    const std::size_t resident = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const struct mallinfo2 heap = ::mallinfo2();
    const std::size_t inUse = heap.uordblks + heap.hblkhd;
    return resident > inUse ? resident - inUse : 0;
}

} // namespace

void configureAllocator() {
    // Above every small working buffer, well below a picture (640×360 pixels are 900 KB).
    constexpr int mappedFrom = 256 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, mappedFrom);
    ::mallopt(M_ARENA_MAX, 2);
}

FreeMemoryReturn::FreeMemoryReturn(std::chrono::milliseconds period, std::size_t threshold)
    : threshold_(threshold), reference_(idleResidentBytes()) {
    thread_ = std::thread([this, period] { run(period); });
}

FreeMemoryReturn::~FreeMemoryReturn() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool FreeMemoryReturn::returnFreeMemory() {
    std::lock_guard lock(mutex_);
    const std::size_t idle = idleResidentBytes();
    // Pages taken up again are no longer to be returned; a later burst counts from here.
    if (idle < reference_)
        reference_ = idle;
    if (idle - reference_ < threshold_)
        return false;
    ::malloc_trim(0);
    reference_ = idleResidentBytes();
    return true;
}

void FreeMemoryReturn::run(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
        lock.unlock();
        returnFreeMemory();
        lock.lock();
    }
}

} // namespace velmora
