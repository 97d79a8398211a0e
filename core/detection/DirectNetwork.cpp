#include "detection/DirectNetwork.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

using Node = NeuralGraph::Node;
using Op = NeuralGraph::Op;
using Shape = NeuralGraph::Shape;

#define VELMORA_AVX512 __attribute__((target("avx512f")))

std::size_t sizeOf(const Shape& s) {
    return std::size_t{s.height} * s.width * s.channels;
}

__mmask16 maskOf(int count) {
    return count >= 16 ? __mmask16(0xFFFF) : count <= 0 ? __mmask16(0) : __mmask16((1u << count) - 1);
}

// The full-mask forms: GCC 12 warns about the undefined pass-through of the plain ones.
VELMORA_AVX512 inline __m512 clampTo(__m512 value, __m512 lo, __m512 hi) {
    const __mmask16 all = 0xFFFF;
    return _mm512_maskz_min_ps(all, _mm512_maskz_max_ps(all, value, lo), hi);
}

// The step every convolution kernel here repeats: acc[r][v] += x[r][at] × weights[v], the
// `rows` inputs broadcast, each of the `vectors` weight vectors loaded once for all of them.
template <int rows, int vectors>
__attribute__((target("avx512f"), always_inline)) inline void
multiplyAdd(__m512 (&acc)[rows][vectors], const float* const (&x)[rows], std::size_t at,
            const float* weights) {
    __m512 w[vectors];
#pragma GCC unroll 4
    for (int v = 0; v < vectors; ++v)
        w[v] = _mm512_loadu_ps(weights + 16 * v);
#pragma GCC unroll 8
    for (int r = 0; r < rows; ++r) {
        const __m512 xv = _mm512_set1_ps(x[r][at]);
#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v)
            acc[r][v] = _mm512_fmadd_ps(xv, w[v], acc[r][v]);
    }
}

// ---- 1 × 1 convolutions: a matrix product over the pixels ----

// The weights of a 1 × 1 convolution ([output][input] in the file) packed for the matrix kernel:
// panels of 48 output channels (the networks' channel counts are mostly multiples of 48), the last
// one 32 or 16 wide where no more are left, each laid out input channel by input channel, zeros
// beyond the outputs.
struct PackedMatrix {
    struct Panel {
        int first = 0, width = 0;
        std::size_t offset = 0;
    };
    int inputs = 0, outputs = 0;
    std::vector<Panel> panels;
    std::vector<float> data;
    std::vector<float> bias; // zeros up to the last panel's end
};

PackedMatrix packMatrix(const float* weights, const float* bias, int inputs, int outputs) {
    PackedMatrix p;
    p.inputs = inputs;
    p.outputs = outputs;
    std::size_t offset = 0;
    for (int n = 0; n < outputs;) {
        const int width = outputs - n > 32 ? 48 : outputs - n > 16 ? 32 : 16;
        p.panels.push_back({n, width, offset});
        offset += static_cast<std::size_t>(inputs) * width;
        n += width;
    }
    p.data.assign(offset, 0.0f);
    p.bias.assign(static_cast<std::size_t>(p.panels.back().first + p.panels.back().width), 0.0f);
    for (const auto& panel : p.panels)
        for (int j = 0; j < panel.width && panel.first + j < outputs; ++j)
            for (int k = 0; k < inputs; ++k)
                p.data[panel.offset + static_cast<std::size_t>(k) * panel.width + j] =
                    weights[static_cast<std::size_t>(panel.first + j) * inputs + k];
    std::copy(bias, bias + outputs, p.bias.begin());
    return p;
}

// Rows of 8 pixels: with three vectors of outputs that is 24 accumulators, enough to hide the
// multiply-add latency on two pipes; each broadcast input serves three multiply-adds, and the eight
// row pointers leave the kernel's loop enough registers (12 × 32 spilled and was 5 % slower).
constexpr int tileRows = 8;

// What becomes of a product before it is stored: clamped to [min, max]; where `sum` is set, the
// value at the same place of `sum` (laid out as the output) is then added and the total clamped to
// [sumMin, sumMax]. A residual sum and its activation done while the product is in registers, instead
// of a pass of its own over both.
struct Epilogue {
    float min = -std::numeric_limits<float>::infinity(), max = std::numeric_limits<float>::infinity();
    const float* sum = nullptr;
    float sumMin = -std::numeric_limits<float>::infinity(), sumMax = std::numeric_limits<float>::infinity();
};

// `rows` (at most tileRows) pixels × one panel of `vectors` × 16 outputs, `columns` of them real;
// `sum`, where set, is laid out as `c`.
template <int vectors>
VELMORA_AVX512 void matrixTile(int rows, int inputs, const float* a, std::size_t aStride, const float* panel,
                               const float* bias, float* c, std::size_t cStride, int columns,
                               const Epilogue& e, const float* sum) {
    __m512 acc[tileRows][vectors];
    __m512 start[vectors];
#pragma GCC unroll 3
    for (int v = 0; v < vectors; ++v)
        start[v] = _mm512_loadu_ps(bias + 16 * v);
#pragma GCC unroll 8
    for (int r = 0; r < tileRows; ++r)
#pragma GCC unroll 3
        for (int v = 0; v < vectors; ++v)
            acc[r][v] = start[v];
    // Rows past the end repeat the last one: computed, never stored.
    const float* row[tileRows];
#pragma GCC unroll 8
    for (int r = 0; r < tileRows; ++r)
        row[r] = a + static_cast<std::size_t>(std::min(r, rows - 1)) * aStride;
    for (int k = 0; k < inputs; ++k)
        multiplyAdd<tileRows, vectors>(acc, row, static_cast<std::size_t>(k),
                                       panel + static_cast<std::size_t>(k) * 16 * vectors);
    const __m512 lo = _mm512_set1_ps(e.min), hi = _mm512_set1_ps(e.max);
    if (sum) {
        const __m512 sumLo = _mm512_set1_ps(e.sumMin), sumHi = _mm512_set1_ps(e.sumMax);
#pragma GCC unroll 8
        for (int r = 0; r < tileRows; ++r) {
            if (r >= rows)
                break;
#pragma GCC unroll 3
            for (int v = 0; v < vectors; ++v) {
                const std::size_t at = static_cast<std::size_t>(r) * cStride + 16 * v;
                const __mmask16 m = maskOf(columns - 16 * v);
                const __m512 total =
                    _mm512_add_ps(clampTo(acc[r][v], lo, hi), _mm512_maskz_loadu_ps(m, sum + at));
                _mm512_mask_storeu_ps(c + at, m, clampTo(total, sumLo, sumHi));
            }
        }
        return;
    }
#pragma GCC unroll 8
    for (int r = 0; r < tileRows; ++r) {
        if (r >= rows)
            break;
#pragma GCC unroll 3
        for (int v = 0; v < vectors; ++v)
            _mm512_mask_storeu_ps(c + static_cast<std::size_t>(r) * cStride + 16 * v,
                                  maskOf(columns - 16 * v), clampTo(acc[r][v], lo, hi));
    }
}

// Pixels [first, end) of the product.
void multiply(const PackedMatrix& p, int first, int end, const float* input, float* output,
              const Epilogue& e) {
    auto tile = [&](const PackedMatrix::Panel& panel, int m) {
        const int rows = std::min(tileRows, end - m);
        const int columns = std::min(panel.width, p.outputs - panel.first);
        const float* a = input + static_cast<std::size_t>(m) * p.inputs;
        const std::size_t at = static_cast<std::size_t>(m) * p.outputs + panel.first;
        float* c = output + at;
        const float* sum = e.sum ? e.sum + at : nullptr;
        const float* weights = p.data.data() + panel.offset;
        const float* bias = p.bias.data() + panel.first;
        if (panel.width == 48)
            matrixTile<3>(rows, p.inputs, a, p.inputs, weights, bias, c, p.outputs, columns, e, sum);
        else if (panel.width == 32)
            matrixTile<2>(rows, p.inputs, a, p.inputs, weights, bias, c, p.outputs, columns, e, sum);
        else
            matrixTile<1>(rows, p.inputs, a, p.inputs, weights, bias, c, p.outputs, columns, e, sum);
    };
    // Weights that stay in the core's cache are swept once per row of pixels, which then stays in
    // the first-level cache; larger ones are swept once, for all pixels.
    if (p.data.size() * sizeof(float) <= 512 * 1024) {
        for (int m = first; m < end; m += tileRows)
            for (const auto& panel : p.panels)
                tile(panel, m);
    } else {
        for (const auto& panel : p.panels)
            for (int m = first; m < end; m += tileRows)
                tile(panel, m);
    }
}

// A 1 × 1 convolution to at most this many outputs (the pose network's one- and two-channel heads)
// is a dot product per pixel and output, along the inputs: the matrix kernel would fill one lane in
// sixteen of its vectors.
constexpr int fewOutputs = 4;

// The sum of a vector's sixteen values (the masked extract: see clampTo).
VELMORA_AVX512 inline float sumOf(__m512 v) {
    const __m256 low = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xFF, _mm512_castps_pd(v), 0));
    const __m256 high = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xFF, _mm512_castps_pd(v), 1));
    const __m256 eight = _mm256_add_ps(low, high);
    __m128 four = _mm_add_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
    four = _mm_add_ps(four, _mm_movehl_ps(four, four));
    return _mm_cvtss_f32(_mm_add_ss(four, _mm_movehdup_ps(four)));
}

// Weights as in the file, [output][input]; eight pixels at a time, so that eight sums are in flight.
VELMORA_AVX512 void dotProducts(const float* weights, const float* bias, int inputs, int outputs, int pixels,
                                const float* input, float* output, float min, float max) {
    for (int first = 0; first < pixels; first += tileRows) {
        const int rows = std::min(tileRows, pixels - first);
        // Pixels past the end repeat the last one: computed, never stored.
        const float* row[tileRows];
#pragma GCC unroll 8
        for (int r = 0; r < tileRows; ++r)
            row[r] = input + static_cast<std::size_t>(first + std::min(r, rows - 1)) * inputs;
        for (int j = 0; j < outputs; ++j) {
            const float* w = weights + static_cast<std::size_t>(j) * inputs;
            __m512 acc[tileRows];
#pragma GCC unroll 8
            for (int r = 0; r < tileRows; ++r)
                acc[r] = _mm512_setzero_ps();
            for (int k = 0; k < inputs; k += 16) {
                const __mmask16 m = maskOf(inputs - k);
                const __m512 wv = _mm512_maskz_loadu_ps(m, w + k);
#pragma GCC unroll 8
                for (int r = 0; r < tileRows; ++r)
                    acc[r] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, row[r] + k), wv, acc[r]);
            }
            for (int r = 0; r < rows; ++r)
                output[static_cast<std::size_t>(first + r) * outputs + j] =
                    std::clamp(sumOf(acc[r]) + bias[j], min, max);
        }
    }
}

// ---- Other convolutions, straight from their definition ----

// The weights ([output][ky][kx][input] in the file) laid out tap by tap and input by input, each
// with all outputs side by side, padded to whole vectors.
struct PackedFilter {
    int outputs = 0, paddedOutputs = 0;
    std::vector<float> data, bias;
    std::vector<float> zeros; // one pixel's inputs, read for pixels in the padding
};

PackedFilter packFilter(const Node& n, const float* weights, const float* bias) {
    PackedFilter f;
    f.outputs = static_cast<int>(n.channelsOut);
    f.paddedOutputs = (f.outputs + 15) / 16 * 16;
    const std::size_t taps = std::size_t{n.kernelHeight} * n.kernelWidth;
    f.data.assign(taps * n.channelsIn * f.paddedOutputs, 0.0f);
    for (std::size_t o = 0; o < n.channelsOut; ++o)
        for (std::size_t t = 0; t < taps; ++t)
            for (std::size_t i = 0; i < n.channelsIn; ++i)
                f.data[(t * n.channelsIn + i) * f.paddedOutputs + o] =
                    weights[(o * taps + t) * n.channelsIn + i];
    f.bias.assign(static_cast<std::size_t>(f.paddedOutputs), 0.0f);
    std::copy(bias, bias + f.outputs, f.bias.begin());
    f.zeros.assign(n.channelsIn, 0.0f);
    return f;
}

// `block` neighbouring outputs of a row at once, `vectors` × 16 of their channels from `g` on, so
// that each loaded weight vector serves `block` multiply-adds and block × vectors accumulators hide
// the multiply-add latency.
template <int block, int vectors>
VELMORA_AVX512 void convolveOutputs(const Node& n, Shape in, const PackedFilter& f, const float* input,
                                    int oy, int ox, int count, int g, float* o) {
    const int inputs = static_cast<int>(n.channelsIn);
    __m512 acc[block][vectors];
#pragma GCC unroll 8
    for (int p = 0; p < block; ++p)
#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v)
            acc[p][v] = _mm512_loadu_ps(f.bias.data() + g + 16 * v);
    for (int ky = 0; ky < static_cast<int>(n.kernelHeight); ++ky) {
        const int iy = oy * static_cast<int>(n.strideHeight) - static_cast<int>(n.padTop) +
                       ky * static_cast<int>(n.dilationHeight);
        if (iy < 0 || iy >= static_cast<int>(in.height))
            continue;
        for (int kx = 0; kx < static_cast<int>(n.kernelWidth); ++kx) {
            // Each output's input pixel, or zeros where it lies in the padding.
            const float* x[block];
#pragma GCC unroll 8
            for (int p = 0; p < block; ++p) {
                const int ix = (ox + p) * static_cast<int>(n.strideWidth) - static_cast<int>(n.padLeft) +
                               kx * static_cast<int>(n.dilationWidth);
                x[p] = p < count && ix >= 0 && ix < static_cast<int>(in.width)
                           ? input + (static_cast<std::size_t>(iy) * in.width + ix) * inputs
                           : f.zeros.data();
            }
            const float* w = f.data.data() +
                             static_cast<std::size_t>(ky * n.kernelWidth + kx) * inputs * f.paddedOutputs + g;
            for (int i = 0; i < inputs; ++i)
                multiplyAdd<block, vectors>(acc, x, static_cast<std::size_t>(i),
                                            w + static_cast<std::size_t>(i) * f.paddedOutputs);
        }
    }
    const __m512 lo = _mm512_set1_ps(n.min), hi = _mm512_set1_ps(n.max);
#pragma GCC unroll 8
    for (int p = 0; p < block; ++p)
#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v)
            if (p < count)
                _mm512_mask_storeu_ps(o + static_cast<std::size_t>(p) * f.outputs + g + 16 * v,
                                      maskOf(f.outputs - g - 16 * v), clampTo(acc[p][v], lo, hi));
}

// Up to 24 accumulators: 8 outputs of a row for up to 48 channels, 4 for 64.
template <int block, int vectors>
void convolveRow(const Node& n, Shape in, Shape out, const PackedFilter& f, const float* input, float* output,
                 int oy, int g) {
    const int outWidth = static_cast<int>(out.width);
    for (int ox = 0; ox < outWidth; ox += block)
        convolveOutputs<block, vectors>(n, in, f, input, oy, ox, std::min(block, outWidth - ox), g,
                                        output + (static_cast<std::size_t>(oy) * out.width + ox) * f.outputs);
}

void convolve(const Node& n, Shape in, Shape out, const PackedFilter& f, const float* input, float* output) {
    for (int oy = 0; oy < static_cast<int>(out.height); ++oy)
        for (int g = 0; g < f.paddedOutputs; g += 64) {
            switch (std::min(4, (f.paddedOutputs - g) / 16)) {
            case 1:
                convolveRow<8, 1>(n, in, out, f, input, output, oy, g);
                break;
            case 2:
                convolveRow<8, 2>(n, in, out, f, input, output, oy, g);
                break;
            case 3:
                convolveRow<8, 3>(n, in, out, f, input, output, oy, g);
                break;
            default:
                convolveRow<4, 4>(n, in, out, f, input, output, oy, g);
                break;
            }
        }
}

// ---- 3 × 3 depthwise convolutions ----

// Outputs done together along a row: each loaded input vector serves up to three of them.
constexpr int depthwiseBlock = 4;

struct DepthwiseFilter {
    __m512 taps[9];
    __m512 bias, lo, hi;
    __mmask16 mask;
};

// `count` neighbouring outputs of one row at one group of 16 channels; `rows` are the three input
// rows (a row of zeros above or below the picture), `ix` the first output's leftmost input column,
// which with every column up to the last output's rightmost lies inside the row.
template <int stride, int count>
VELMORA_AVX512 inline void depthwiseInside(const float* const rows[3], int ix, int channels,
                                           const DepthwiseFilter& f, float* out) {
    constexpr int span = (count - 1) * stride + 3;
    __m512 acc[count];
#pragma GCC unroll 8
    for (int o = 0; o < count; ++o)
        acc[o] = f.bias;
#pragma GCC unroll 4
    for (int ky = 0; ky < 3; ++ky) {
        const float* row = rows[ky] + static_cast<std::ptrdiff_t>(ix) * channels;
        __m512 v[span];
#pragma GCC unroll 16
        for (int j = 0; j < span; ++j)
            v[j] = _mm512_maskz_loadu_ps(f.mask, row + static_cast<std::ptrdiff_t>(j) * channels);
#pragma GCC unroll 8
        for (int o = 0; o < count; ++o) {
#pragma GCC unroll 4
            for (int kx = 0; kx < 3; ++kx)
                acc[o] = _mm512_fmadd_ps(v[o * stride + kx], f.taps[ky * 3 + kx], acc[o]);
        }
    }
#pragma GCC unroll 8
    for (int o = 0; o < count; ++o)
        _mm512_mask_storeu_ps(out + static_cast<std::ptrdiff_t>(o) * channels, f.mask,
                              clampTo(acc[o], f.lo, f.hi));
}

// One output whose window reaches over the row's left or right end (the padding, zeros).
VELMORA_AVX512 inline void depthwiseAtEdge(const float* const rows[3], int ix, int width, int channels,
                                           const DepthwiseFilter& f, float* out) {
    __m512 acc = f.bias;
    for (int ky = 0; ky < 3; ++ky) {
        for (int kx = 0; kx < 3; ++kx) {
            const int x = ix + kx;
            if (x < 0 || x >= width)
                continue;
            acc = _mm512_fmadd_ps(
                _mm512_maskz_loadu_ps(f.mask, rows[ky] + static_cast<std::ptrdiff_t>(x) * channels),
                f.taps[ky * 3 + kx], acc);
        }
    }
    _mm512_mask_storeu_ps(out, f.mask, clampTo(acc, f.lo, f.hi));
}

// `weights` as the file holds them: taps row by row, each tap's channels side by side.
// Output rows [firstRow, endRow).
template <int stride>
VELMORA_AVX512 void depthwise(const Node& n, Shape in, Shape out, const float* weights, const float* bias,
                              const float* zeros, const float* input, float* output, int firstRow,
                              int endRow) {
    const int width = static_cast<int>(in.width), height = static_cast<int>(in.height);
    const int channels = static_cast<int>(in.channels);
    const int outWidth = static_cast<int>(out.width), outHeight = static_cast<int>(out.height);
    const int padTop = static_cast<int>(n.padTop), padLeft = static_cast<int>(n.padLeft);
    // Outputs from firstInside to lastInside have their whole window inside the row.
    const int firstInside = (padLeft + stride - 1) / stride;
    const int lastInside = width - 3 + padLeft >= 0 ? (width - 3 + padLeft) / stride : -1;
    DepthwiseFilter f;
    f.lo = _mm512_set1_ps(n.min);
    f.hi = _mm512_set1_ps(n.max);
    for (int oy = firstRow; oy < std::min(endRow, outHeight); ++oy) {
        const float* rows[3];
        for (int ky = 0; ky < 3; ++ky) {
            const int y = oy * stride - padTop + ky;
            rows[ky] =
                y >= 0 && y < height ? input + static_cast<std::ptrdiff_t>(y) * width * channels : zeros;
        }
        float* outRow = output + static_cast<std::ptrdiff_t>(oy) * outWidth * channels;
        for (int c = 0; c < channels; c += 16) {
            f.mask = maskOf(channels - c);
            for (int t = 0; t < 9; ++t)
                f.taps[t] =
                    _mm512_maskz_loadu_ps(f.mask, weights + static_cast<std::ptrdiff_t>(t) * channels + c);
            f.bias = _mm512_maskz_loadu_ps(f.mask, bias + c);
            const float* at[3] = {rows[0] + c, rows[1] + c, rows[2] + c};
            float* o = outRow + c;
            int ox = 0;
            for (const int end = std::min(firstInside, outWidth); ox < end; ++ox)
                depthwiseAtEdge(at, ox * stride - padLeft, width, channels, f,
                                o + static_cast<std::ptrdiff_t>(ox) * channels);
            for (; ox + depthwiseBlock - 1 <= lastInside && ox + depthwiseBlock <= outWidth;
                 ox += depthwiseBlock)
                depthwiseInside<stride, depthwiseBlock>(at, ox * stride - padLeft, channels, f,
                                                        o + static_cast<std::ptrdiff_t>(ox) * channels);
            for (; ox <= lastInside && ox < outWidth; ++ox)
                depthwiseInside<stride, 1>(at, ox * stride - padLeft, channels, f,
                                           o + static_cast<std::ptrdiff_t>(ox) * channels);
            for (; ox < outWidth; ++ox)
                depthwiseAtEdge(at, ox * stride - padLeft, width, channels, f,
                                o + static_cast<std::ptrdiff_t>(ox) * channels);
        }
    }
}

bool depthwiseHandled(const Node& n) {
    return n.kernelHeight == 3 && n.kernelWidth == 3 && n.dilationHeight == 1 && n.dilationWidth == 1 &&
           n.channelsOut == 1 && n.strideHeight == n.strideWidth &&
           (n.strideHeight == 1 || n.strideHeight == 2) && n.padTop <= 2 && n.padLeft <= 2 &&
           n.padBottom <= 2 && n.padRight <= 2;
}

// ---- Element by element ----

VELMORA_AVX512 void addClamped(const float* a, const float* b, float* out, std::size_t count, float min,
                               float max) {
    const __m512 lo = _mm512_set1_ps(min), hi = _mm512_set1_ps(max);
    for (std::size_t i = 0; i < count; i += 16) {
        const __mmask16 m = maskOf(static_cast<int>(std::min<std::size_t>(16, count - i)));
        _mm512_mask_storeu_ps(
            out + i, m,
            clampTo(_mm512_add_ps(_mm512_maskz_loadu_ps(m, a + i), _mm512_maskz_loadu_ps(m, b + i)), lo, hi));
    }
}

VELMORA_AVX512 void clampAll(const float* in, float* out, std::size_t count, float min, float max) {
    const __m512 lo = _mm512_set1_ps(min), hi = _mm512_set1_ps(max);
    for (std::size_t i = 0; i < count; i += 16) {
        const __mmask16 m = maskOf(static_cast<int>(std::min<std::size_t>(16, count - i)));
        _mm512_mask_storeu_ps(out + i, m, clampTo(_mm512_maskz_loadu_ps(m, in + i), lo, hi));
    }
}

// 1 / (1 + e^-x), sixteen at a time: e^-x = 2^n × e^r with |r| ≤ ln 2 / 2, e^r from a polynomial
// fitted to it on that range (within a few units in the last place). A call of the library's
// exp per value had made the pose network's 17 keypoint maps cost as much as a convolution.
VELMORA_AVX512 void sigmoid(const float* in, float* out, std::size_t count) {
    const __m512 log2e = _mm512_set1_ps(1.44269504f), ln2High = _mm512_set1_ps(0.693359375f),
                 ln2Low = _mm512_set1_ps(-2.12194440e-4f), one = _mm512_set1_ps(1.0f);
    const __m512 lo = _mm512_set1_ps(-88.0f), hi = _mm512_set1_ps(88.0f);
    const __mmask16 all = 0xFFFF; // the full-mask forms, as in clampTo
    const float c[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                       4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
    for (std::size_t i = 0; i < count; i += 16) {
        const __mmask16 m = maskOf(static_cast<int>(std::min<std::size_t>(16, count - i)));
        const __m512 x =
            clampTo(_mm512_sub_ps(_mm512_setzero_ps(), _mm512_maskz_loadu_ps(m, in + i)), lo, hi);
        const __m512 n = _mm512_maskz_roundscale_ps(all, _mm512_mul_ps(x, log2e), _MM_FROUND_TO_NEAREST_INT);
        const __m512 r = _mm512_fnmadd_ps(n, ln2Low, _mm512_fnmadd_ps(n, ln2High, x));
        __m512 p = _mm512_set1_ps(c[0]);
        for (int k = 1; k < 6; ++k)
            p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(c[k]));
        const __m512 er = _mm512_add_ps(_mm512_fmadd_ps(_mm512_mul_ps(r, r), p, r), one);
        const __m512 e = _mm512_maskz_scalef_ps(all, er, n);
        _mm512_mask_storeu_ps(out + i, m, _mm512_div_ps(one, _mm512_add_ps(one, e)));
    }
}

// Padding counts as absent, not as a value.
VELMORA_AVX512 void maxPool(const Node& n, Shape in, Shape out, const float* input, float* output) {
    const int channels = static_cast<int>(in.channels);
    for (int oy = 0; oy < static_cast<int>(out.height); ++oy)
        for (int ox = 0; ox < static_cast<int>(out.width); ++ox)
            for (int c = 0; c < channels; c += 16) {
                const __mmask16 m = maskOf(channels - c);
                __m512 best = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
                for (int ky = 0; ky < static_cast<int>(n.kernelHeight); ++ky) {
                    const int iy = oy * static_cast<int>(n.strideHeight) - static_cast<int>(n.padTop) + ky;
                    if (iy < 0 || iy >= static_cast<int>(in.height))
                        continue;
                    for (int kx = 0; kx < static_cast<int>(n.kernelWidth); ++kx) {
                        const int ix =
                            ox * static_cast<int>(n.strideWidth) - static_cast<int>(n.padLeft) + kx;
                        if (ix < 0 || ix >= static_cast<int>(in.width))
                            continue;
                        const float* x =
                            input + (static_cast<std::size_t>(iy) * in.width + ix) * channels + c;
                        best = _mm512_maskz_max_ps(0xFFFF, best, _mm512_maskz_loadu_ps(m, x));
                    }
                }
                _mm512_mask_storeu_ps(output + (static_cast<std::size_t>(oy) * out.width + ox) * channels + c,
                                      m, best);
            }
}

void pad(const Node& n, Shape in, Shape out, const float* input, float* output) {
    std::fill(output, output + sizeOf(out), 0.0f);
    for (std::size_t y = 0; y < in.height; ++y)
        for (std::size_t x = 0; x < in.width; ++x)
            std::copy_n(input + (y * in.width + x) * in.channels, in.channels,
                        output + ((y + n.padTop) * out.width + x + n.padLeft) * out.channels + n.channelsIn);
}

// Where output `o` of `outSize` samples the input of `inSize`.
float source(int o, int inSize, int outSize, NeuralGraph::Sampling sampling) {
    switch (sampling) {
    case NeuralGraph::Sampling::halfPixel:
        return (static_cast<float>(o) + 0.5f) * static_cast<float>(inSize) / static_cast<float>(outSize) -
               0.5f;
    case NeuralGraph::Sampling::alignCorners:
        return outSize > 1
                   ? static_cast<float>(o) * static_cast<float>(inSize - 1) / static_cast<float>(outSize - 1)
                   : 0.0f;
    case NeuralGraph::Sampling::asymmetric:
        break;
    }
    return static_cast<float>(o) * static_cast<float>(inSize) / static_cast<float>(outSize);
}

struct Sample {
    int first, second;
    float weight; // of the second
};

std::vector<Sample> samples(int inSize, int outSize, NeuralGraph::Sampling sampling) {
    std::vector<Sample> result;
    for (int o = 0; o < outSize; ++o) {
        const float s = source(o, inSize, outSize, sampling);
        const float below = std::floor(s);
        const int i = static_cast<int>(below);
        result.push_back({std::clamp(i, 0, inSize - 1), std::clamp(i + 1, 0, inSize - 1), s - below});
    }
    return result;
}

// `rows` and `columns`: samples() of each axis, worked out once per network.
VELMORA_AVX512 void resize(Shape in, Shape out, const std::vector<Sample>& rows,
                           const std::vector<Sample>& columns, const float* input, float* output) {
    const int channels = static_cast<int>(in.channels);
    auto at = [&](int y, int x) { return input + (static_cast<std::size_t>(y) * in.width + x) * channels; };
    for (std::size_t oy = 0; oy < out.height; ++oy) {
        const Sample& r = rows[oy];
        const __m512 ty = _mm512_set1_ps(r.weight);
        for (std::size_t ox = 0; ox < out.width; ++ox) {
            const Sample& s = columns[ox];
            const __m512 tx = _mm512_set1_ps(s.weight);
            float* o = output + (oy * out.width + ox) * channels;
            for (int c = 0; c < channels; c += 16) {
                const __mmask16 m = maskOf(channels - c);
                const __m512 a = _mm512_maskz_loadu_ps(m, at(r.first, s.first) + c);
                const __m512 b = _mm512_maskz_loadu_ps(m, at(r.first, s.second) + c);
                const __m512 d = _mm512_maskz_loadu_ps(m, at(r.second, s.first) + c);
                const __m512 e = _mm512_maskz_loadu_ps(m, at(r.second, s.second) + c);
                const __m512 top = _mm512_fmadd_ps(_mm512_sub_ps(b, a), tx, a);
                const __m512 bottom = _mm512_fmadd_ps(_mm512_sub_ps(e, d), tx, d);
                _mm512_mask_storeu_ps(o + c, m, _mm512_fmadd_ps(_mm512_sub_ps(bottom, top), ty, top));
            }
        }
    }
}

bool handled(const Node& n) {
    switch (n.op) {
    case Op::conv:
        return true;
    case Op::depthwiseConv:
        return depthwiseHandled(n);
    case Op::maxPool:
        return n.dilationHeight == 1 && n.dilationWidth == 1;
    case Op::add:
    case Op::clamp:
    case Op::sigmoid:
    case Op::pad:
    case Op::resize:
        return true;
    }
    return false;
}

bool isMatrix(const Node& n) {
    return n.op == Op::conv && n.kernelHeight == 1 && n.kernelWidth == 1 && n.strideHeight == 1 &&
           n.strideWidth == 1 && n.padTop == 0 && n.padLeft == 0 && n.padBottom == 0 && n.padRight == 0;
}

// A graph's convolution weights as the kernels read them, node by node (none for other nodes).
struct PackedWeights {
    std::vector<std::shared_ptr<const PackedMatrix>> matrices;
    std::vector<std::shared_ptr<const PackedFilter>> filters;
};

// Packed once per graph and shared by every thread's networks, whatever their input size: the
// body-pose network's weights are 19 MB, and packing them takes a loaded core a good part of a
// second, which a worker's first frame of a new size would otherwise wait for.
std::shared_ptr<const PackedWeights> packedWeights(const std::shared_ptr<const NeuralGraph>& graph) {
    static std::mutex mutex;
    static std::vector<std::pair<std::weak_ptr<const NeuralGraph>, std::weak_ptr<const PackedWeights>>>
        packed;
    std::lock_guard lock(mutex);
    std::erase_if(packed, [](const auto& entry) { return entry.first.expired() || entry.second.expired(); });
    for (const auto& [known, weights] : packed)
        if (!known.owner_before(graph) && !graph.owner_before(known))
            if (auto shared = weights.lock())
                return shared;
    auto made = std::make_shared<PackedWeights>();
    made->matrices.resize(graph->nodes.size());
    made->filters.resize(graph->nodes.size());
    const float* w = graph->weights.data();
    for (std::size_t i = 0; i < graph->nodes.size(); ++i) {
        const Node& n = graph->nodes[i];
        if (isMatrix(n))
            made->matrices[i] = std::make_shared<PackedMatrix>(packMatrix(
                w + n.weights, w + n.bias, static_cast<int>(n.channelsIn), static_cast<int>(n.channelsOut)));
        else if (n.op == Op::conv)
            made->filters[i] = std::make_shared<PackedFilter>(packFilter(n, w + n.weights, w + n.bias));
    }
    packed.emplace_back(graph, made);
    return made;
}

} // namespace

bool DirectNetwork::handles(const NeuralGraph& graph) {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512 && std::all_of(graph.nodes.begin(), graph.nodes.end(), handled) &&
           std::none_of(graph.outputs.begin(), graph.outputs.end(), [](std::uint32_t v) { return v == 0; });
}

DirectNetwork::DirectNetwork(const std::shared_ptr<const NeuralGraph>& shared,
                             const std::vector<Shape>& shapes, const float* input,
                             const std::vector<float*>& outputs) {
    const NeuralGraph& graph = *shared;
    if (!handles(graph))
        throw NeuralGraphError("the network has a node this engine does not run");
    // Where each value lives: the caller's input and outputs, else one of our buffers, taken back
    // once the last node reading the value has run.
    const std::size_t values = graph.valueCount;
    std::vector<const float*> readFrom(values, nullptr);
    std::vector<float*> writeTo(values, nullptr);
    std::vector<int> buffer(values, -1);
    std::vector<std::size_t> lastRead(values, 0);
    std::vector<bool> external(values, false);
    external[0] = true;
    readFrom[0] = input;
    for (std::size_t o = 0; o < graph.outputs.size(); ++o) {
        external[graph.outputs[o]] = true;
        writeTo[graph.outputs[o]] = outputs[o];
        readFrom[graph.outputs[o]] = outputs[o];
    }
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const Node& n = graph.nodes[i];
        lastRead[n.inputs[0]] = i;
        if (n.op == Op::add)
            lastRead[n.inputs[1]] = i;
    }
    // Node i and the next run as one pass where the next alone reads node i's result: a depthwise
    // convolution follows a 1 × 1 one band by band; a sum (of a value and a 1 × 1 convolution's
    // product, the residual blocks of both networks) is made as the product is stored, and a clamp
    // is applied with the sum. The pass's inputs stay in place until all of it has run.
    std::vector<bool> joined(graph.nodes.size(), false);
    for (std::size_t i = 0; i + 1 < graph.nodes.size(); ++i) {
        const Node& n = graph.nodes[i];
        const Node& next = graph.nodes[i + 1];
        if (external[n.output] || lastRead[n.output] != i + 1)
            continue;
        const bool sumOfProduct = isMatrix(n) && next.op == Op::add && next.inputs[0] != next.inputs[1] &&
                                  (next.inputs[0] == n.output || next.inputs[1] == n.output);
        joined[i] =
            sumOfProduct || (next.inputs[0] == n.output && ((isMatrix(n) && next.op == Op::depthwiseConv) ||
                                                            (n.op == Op::add && next.op == Op::clamp)));
    }
    // A value made inside a pass and read only there is never written out.
    auto keptInPass = [&](std::size_t i) {
        const Op op = graph.nodes[i].op;
        return joined[i] && (op == Op::add || (isMatrix(graph.nodes[i]) && graph.nodes[i + 1].op == Op::add));
    };
    std::vector<std::size_t> capacity; // of each buffer, in floats
    std::vector<int> free;
    auto releaseInputs = [&](std::size_t at) {
        const Node& n = graph.nodes[at];
        for (std::uint32_t value : {n.inputs[0], n.inputs[n.op == Op::add ? 1 : 0]})
            if (!external[value] && buffer[value] >= 0 && lastRead[value] == at &&
                std::find(free.begin(), free.end(), buffer[value]) == free.end())
                free.push_back(buffer[value]);
    };
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const Node& n = graph.nodes[i];
        if (!external[n.output] && !keptInPass(i)) {
            // The smallest free buffer that holds the value, else a new one.
            const std::size_t size = sizeOf(shapes[n.output]);
            auto best = free.end();
            for (auto f = free.begin(); f != free.end(); ++f)
                if (capacity[*f] >= size && (best == free.end() || capacity[*f] < capacity[*best]))
                    best = f;
            if (best != free.end()) {
                buffer[n.output] = *best;
                free.erase(best);
            } else {
                buffer[n.output] = static_cast<int>(capacity.size());
                capacity.push_back(size);
            }
        }
        if (!joined[i]) {
            releaseInputs(i);
            for (std::size_t j = i; j > 0 && joined[j - 1]; --j)
                releaseInputs(j - 1);
        }
        // A value nothing reads is gone at once.
        if (!external[n.output] && buffer[n.output] >= 0 && lastRead[n.output] <= i)
            free.push_back(buffer[n.output]);
    }
    buffers_.reserve(capacity.size());
    for (std::size_t size : capacity)
        buffers_.emplace_back(size);
    for (std::size_t v = 0; v < values; ++v)
        if (buffer[v] >= 0) {
            writeTo[v] = buffers_[static_cast<std::size_t>(buffer[v])].data();
            readFrom[v] = writeTo[v];
        }

    // Depthwise rows above and below the picture read zeros.
    std::size_t widestRow = 0;
    for (const Node& n : graph.nodes)
        if (n.op == Op::depthwiseConv)
            widestRow =
                std::max(widestRow, std::size_t{shapes[n.inputs[0]].width} * shapes[n.inputs[0]].channels);
    auto zeros = std::make_shared<std::vector<float>>(widestRow, 0.0f);

    const float* weights = graph.weights.data();
    const std::shared_ptr<const PackedWeights> packing = packedWeights(shared);
    weights_ = packing;
    auto depthwiseRows = [weights, zeros](const Node& n, Shape in, Shape out, const float* a, float* o) {
        const float* w = weights + n.weights;
        const float* b = weights + n.bias;
        return [n, in, out, w, b, zeros, a, o](int first, int end) {
            if (n.strideHeight == 1)
                depthwise<1>(n, in, out, w, b, zeros->data(), a, o, first, end);
            else
                depthwise<2>(n, in, out, w, b, zeros->data(), a, o, first, end);
        };
    };
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const Node& n = graph.nodes[i];
        const Shape in = shapes[n.inputs[0]], out = shapes[n.output];
        const float* a = readFrom[n.inputs[0]];
        float* o = writeTo[n.output];
        switch (n.op) {
        case Op::conv:
            if (isMatrix(n)) {
                std::shared_ptr<const PackedMatrix> packed = packing->matrices[i];
                const int width = static_cast<int>(out.width), height = static_cast<int>(out.height);
                if (joined[i] && graph.nodes[i + 1].op == Op::depthwiseConv) {
                    // The depthwise convolution follows band by band, while the rows it needs are
                    // still in the core's cache.
                    const Node* next = &graph.nodes[i + 1];
                    const Shape dwOut = shapes[next->output];
                    auto rows = depthwiseRows(*next, out, dwOut, o, writeTo[next->output]);
                    const int bandRows =
                        std::max(1, 256 * 1024 / (width * static_cast<int>(out.channels) * 4));
                    const int stride = static_cast<int>(next->strideHeight),
                              padTop = static_cast<int>(next->padTop);
                    const int dwHeight = static_cast<int>(dwOut.height);
                    steps_.push_back([packed, rows, a, o, width, height, bandRows, stride, padTop, dwHeight,
                                      min = n.min, max = n.max] {
                        int ready = 0;
                        for (int top = 0; top < height; top += bandRows) {
                            const int bottom = std::min(height, top + bandRows);
                            multiply(*packed, top * width, bottom * width, a, o, Epilogue{min, max});
                            // Output rows whose three input rows are done or lie below the picture.
                            const int reach = bottom - 3 + padTop;
                            const int done = bottom == height ? dwHeight
                                             : reach < 0      ? 0
                                                              : std::min(dwHeight, reach / stride + 1);
                            if (done > ready)
                                rows(ready, done);
                            ready = std::max(ready, done);
                        }
                    });
                    ++i;
                    break;
                }
                if (!joined[i] && static_cast<int>(n.channelsOut) <= fewOutputs) {
                    steps_.push_back(
                        [w = weights + n.weights, b = weights + n.bias,
                         inputs = static_cast<int>(n.channelsIn), outputs = static_cast<int>(n.channelsOut),
                         pixels = width * height, a, o, min = n.min,
                         max = n.max] { dotProducts(w, b, inputs, outputs, pixels, a, o, min, max); });
                    break;
                }
                Epilogue epilogue{n.min, n.max};
                if (joined[i]) {
                    // The sum with the other value, and the clamp that alone reads it, as the
                    // product is stored.
                    const Node& add = graph.nodes[i + 1];
                    epilogue.sum = readFrom[add.inputs[add.inputs[0] == n.output ? 1 : 0]];
                    epilogue.sumMin = add.min;
                    epilogue.sumMax = add.max;
                    o = writeTo[add.output];
                    ++i;
                    if (joined[i]) {
                        const Node& clamp = graph.nodes[i + 1];
                        epilogue.sumMin = std::max(epilogue.sumMin, clamp.min);
                        epilogue.sumMax = std::min(epilogue.sumMax, clamp.max);
                        o = writeTo[clamp.output];
                        ++i;
                    }
                }
                steps_.push_back([packed, pixels = width * height, a, o, epilogue] {
                    multiply(*packed, 0, pixels, a, o, epilogue);
                });
            } else {
                std::shared_ptr<const PackedFilter> packed = packing->filters[i];
                steps_.push_back([n, in, out, packed, a, o] { convolve(n, in, out, *packed, a, o); });
            }
            break;
        case Op::depthwiseConv: {
            auto rows = depthwiseRows(n, in, out, a, o);
            steps_.push_back([rows, end = static_cast<int>(out.height)] { rows(0, end); });
            break;
        }
        case Op::add: {
            const float* b = readFrom[n.inputs[1]];
            float min = n.min, max = n.max;
            if (joined[i]) {
                // The clamp that alone reads the sum (the face network's activations).
                const Node* next = &graph.nodes[i + 1];
                min = std::max(min, next->min);
                max = std::min(max, next->max);
                o = writeTo[next->output];
                ++i;
            }
            steps_.push_back(
                [a, b, o, count = sizeOf(out), min, max] { addClamped(a, b, o, count, min, max); });
            break;
        }
        case Op::clamp:
            steps_.push_back(
                [a, o, count = sizeOf(out), min = n.min, max = n.max] { clampAll(a, o, count, min, max); });
            break;
        case Op::sigmoid:
            steps_.push_back([a, o, count = sizeOf(out)] { sigmoid(a, o, count); });
            break;
        case Op::maxPool:
            steps_.push_back([n, in, out, a, o] { maxPool(n, in, out, a, o); });
            break;
        case Op::pad:
            steps_.push_back([n, in, out, a, o] { pad(n, in, out, a, o); });
            break;
        case Op::resize:
            steps_.push_back(
                [in, out, a, o,
                 rows = samples(static_cast<int>(in.height), static_cast<int>(out.height), n.sampling),
                 columns = samples(static_cast<int>(in.width), static_cast<int>(out.width), n.sampling)] {
                    resize(in, out, rows, columns, a, o);
                });
            break;
        }
    }
}

DirectNetwork::~DirectNetwork() = default;

void DirectNetwork::run() {
    for (const auto& step : steps_)
        step();
}

} // namespace velmora

// The build joins several sources into one: the attribute stays with this one.
#undef VELMORA_AVX512
