/*
 * Times a register-only loop of fused multiply-adds and turns the fastest try into GFLOP/s. The
 * public function picks a width and keeps its result in a function-local static; measure checks
 * the processor before it enters a loop built for that instruction set, since running one without
 * the support would fault.
 */
#include "FmaPeak.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>

namespace velmora::bench {

namespace {

// Twelve independent chains: enough to cover the multiply-add latency on both FMA pipes.
constexpr int chains = 12;

__attribute__((target("avx512f"))) double loopAvx512(long rounds) {
    __m512 acc[chains];
    for (int i = 0; i < chains; ++i)
        acc[i] = _mm512_set1_ps(static_cast<float>(i));
    // Each step moves a lane towards b / (1 - a), about 0.1, so values starting at 0 to 11 neither
    // overflow nor sink into slow denormals.
    const __m512 a = _mm512_set1_ps(0.999999f), b = _mm512_set1_ps(1e-7f);
    for (long r = 0; r < rounds; ++r) {
#pragma GCC unroll 12
        for (int i = 0; i < chains; ++i)
            acc[i] = _mm512_fmadd_ps(acc[i], a, b);
    }
    // Folding every chain into the returned value keeps the compiler from dropping the work.
    __m512 sum = acc[0];
    for (int i = 1; i < chains; ++i)
        sum = _mm512_add_ps(sum, acc[i]);
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, sum);
    double total = 0;
    for (float v : lanes)
        total += v;
    return total;
}

__attribute__((target("avx2,fma"))) double loopAvx2(long rounds) {
    __m256 acc[chains];
    for (int i = 0; i < chains; ++i)
        acc[i] = _mm256_set1_ps(static_cast<float>(i));
    const __m256 a = _mm256_set1_ps(0.999999f), b = _mm256_set1_ps(1e-7f);
    for (long r = 0; r < rounds; ++r) {
#pragma GCC unroll 12
        for (int i = 0; i < chains; ++i)
            acc[i] = _mm256_fmadd_ps(acc[i], a, b);
    }
    __m256 sum = acc[0];
    for (int i = 1; i < chains; ++i)
        sum = _mm256_add_ps(sum, acc[i]);
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, sum);
    double total = 0;
    for (float v : lanes)
        total += v;
    return total;
}

double measure(bool wide) {
    if (wide ? !__builtin_cpu_supports("avx512f") : !__builtin_cpu_supports("fma"))
        return 0;
    const int lanes = wide ? 16 : 8;
    auto run = [&](long rounds) { return wide ? loopAvx512(rounds) : loopAvx2(rounds); };
    // Volatile, so the calls whose results go here cannot be optimised away.
    volatile double sink = run(1000); // warm the vector unit up
    constexpr long rounds = 2'000'000;
    double best = 0;
    // The best of several short tries: a moment's preemption by another process only lowers one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        sink = run(rounds);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With 16 lanes a try is 2 * 16 * 12 * 2,000,000 = 768 million operations; 0.01 s would
        // give 76.8.
        best = std::max(best, 2.0 * lanes * chains * static_cast<double>(rounds) / seconds / 1e9);
    }
    (void)sink;
    return best;
}

} // namespace

double fmaPeakGflopsPerCore(int vectorBits) {
    if (vectorBits >= 512) {
        // Initialised on the first call for this width; concurrent callers wait for it, and a 0 is
        // kept too.
        static const double avx512 = measure(true);
        return avx512;
    }
    static const double avx2 = measure(false);
    return avx2;
}

} // namespace velmora::bench
