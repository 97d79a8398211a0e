#include "async/AllocatorSetup.h"

#include <malloc.h>

namespace velmora {

void configureAllocator() {
    // Above every small working buffer, well below a picture (640×360 pixels are 900 KB).
    constexpr int mappedFrom = 256 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, mappedFrom);
    ::mallopt(M_ARENA_MAX, 2);
}

} // namespace velmora
