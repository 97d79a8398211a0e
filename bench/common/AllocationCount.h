#pragma once

namespace velmora::bench {

// Heap allocations made by this program so far: its global allocation functions are replaced by
// counting ones (link AllocationCount.cpp into the benchmark).
long allocationCount();

} // namespace velmora::bench
