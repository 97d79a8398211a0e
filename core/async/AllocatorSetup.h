#pragma once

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

} // namespace velmora
