#pragma once

namespace velmora::bench {

// One core's single-precision multiply-add peak, in GFLOP/s (a multiply-add counts two), measured
// in this process with a short loop of independent fused multiply-adds on vectors of `vectorBits`
// (512: AVX-512, 256: AVX2 with FMA; pass the width of the kernels being measured, e.g. the
// detector engine's NeuralEngine::vectorBits, so that a run capped at AVX2 is compared with what
// AVX2 can do). Measured once per width and process (about 0.2 s), on the calling thread; a busy
// machine lowers it a little, as it lowers what it is compared with. 0 where the processor lacks
// those vectors.
double fmaPeakGflopsPerCore(int vectorBits);

} // namespace velmora::bench
