#pragma once

namespace velmora::bench {

// One core's single-precision multiply-add peak, in GFLOP/s (a multiply-add counts two), measured
// in this process with a short loop of independent fused multiply-adds at the widest vectors the
// processor has (AVX-512 where present, else AVX2). Measured once per process (about 0.2 s), on
// the calling thread; a busy machine lowers it a little, as it lowers what it is compared with.
double fmaPeakGflopsPerCore();

} // namespace velmora::bench
