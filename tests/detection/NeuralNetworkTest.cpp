#include "detection/NeuralNetwork.h"
#include "camera/JPEGDecoder.h"
#include "detection/ModelFolder.h"
#include "detection/NeuralEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

using Shape = NeuralGraph::Shape;

// A graph file as tools/tfjs_to_graph.py writes it: the text, then the weights.
std::string graphFile(const std::string& text, const std::vector<float>& weights) {
    std::string file = "velmora-graph 1\n" + text + "weights " + std::to_string(weights.size()) + "\n";
    file.append(reinterpret_cast<const char*>(weights.data()), weights.size() * sizeof(float));
    return file;
}

// NHWC tensors, read with their shape.
struct Tensor {
    Shape shape;
    std::vector<float> data;
    float at(int y, int x, int c) const {
        return data[(static_cast<std::size_t>(y) * shape.width + x) * shape.channels + c];
    }
};

Tensor ramp(Shape shape) {
    Tensor t{shape, std::vector<float>(std::size_t{shape.height} * shape.width * shape.channels)};
    for (std::size_t i = 0; i < t.data.size(); ++i)
        t.data[i] = std::sin(0.7f * static_cast<float>(i)) * 2.0f;
    return t;
}

Tensor run(const std::string& file, const Tensor& input) {
    NeuralNetwork network(NeuralGraph::parse(file), input.shape);
    std::copy(input.data.begin(), input.data.end(), network.input().begin());
    network.run();
    const auto out = network.output(0);
    return Tensor{network.outputShape(0), {out.begin(), out.end()}};
}

// Every value against one computed here by the textbook definition of the node, in the weight
// layout the converter writes: any mix-up of axes, pads or sampling shows as a wrong value.
void expectComputed(const std::string& file, const Tensor& input, Shape shape,
                    const std::function<float(int, int, int)>& expected) {
    const Tensor actual = run(file, input);
    ASSERT_EQ(actual.shape, shape);
    for (int y = 0; y < static_cast<int>(shape.height); ++y)
        for (int x = 0; x < static_cast<int>(shape.width); ++x)
            for (int c = 0; c < static_cast<int>(shape.channels); ++c)
                ASSERT_NEAR(actual.at(y, x, c), expected(y, x, c), 1e-4)
                    << "at " << y << ", " << x << ", " << c;
}

float padded(const Tensor& t, int y, int x, int c, float outside = 0.0f) {
    if (y < 0 || x < 0 || y >= static_cast<int>(t.shape.height) || x >= static_cast<int>(t.shape.width))
        return outside;
    return t.at(y, x, c);
}

// A convolution's output `o` at (y, x) by its definition: square `kernel`, weights [out, kh, kw,
// in] from `weights` on in `w`, the bias from `bias` on, `pad` zeros before the picture on both axes.
float convolved(const std::vector<float>& w, std::size_t bias, const Tensor& in, int o, int y, int x,
                int kernel, int stride, int pad, std::size_t weights = 0) {
    const int inputs = static_cast<int>(in.shape.channels);
    float sum = w[bias + o];
    for (int ky = 0; ky < kernel; ++ky)
        for (int kx = 0; kx < kernel; ++kx)
            for (int i = 0; i < inputs; ++i)
                sum += w[weights + ((static_cast<std::size_t>(o) * kernel + ky) * kernel + kx) * inputs + i] *
                       padded(in, stride * y + ky - pad, stride * x + kx - pad, i);
    return sum;
}

std::vector<float> numbers(std::size_t count, float step) {
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = std::cos(step * static_cast<float>(i));
    return v;
}

// FNV-1a over bytes: the digest that ties the reference outputs to the files and the input they
// were computed from.
std::uint64_t digestOf(const void* data, std::size_t size, std::uint64_t hash = 14695981039346656037ull) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<const unsigned char*>(data)[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The photograph of the model folder, 548 × 342, sampled to 256 × 160 (its nearest pixels, as
// whole numbers, so that the input is the same on every machine) and scaled as the detector scales
// pictures: RGB, -1 to 1.
Tensor referenceInput(const std::filesystem::path& folder) {
    const std::string jpeg = fileBytes(folder / "messi5.jpg");
    JPEGDecoder decoder;
    const ImageRef photo =
        decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
    Tensor t{{160, 256, 3}, std::vector<float>(160 * 256 * 3)};
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t* px = photo->pixels.data() +
                                     static_cast<std::size_t>(y * photo->height / 160) * photo->bytesPerRow +
                                     static_cast<std::size_t>(x * photo->width / 256) * 4; // B, G, R, A
            for (int c = 0; c < 3; ++c)
                t.data[(static_cast<std::size_t>(y) * 256 + x) * 3 + c] = px[2 - c] / 127.5f - 1.0f;
        }
    return t;
}

} // namespace

TEST(NeuralNetwork, ConvolutionsFollowTheFilesLayoutPadsAndStrides) {
    const Tensor in = ramp({6, 6, 3});
    // 3 × 3, stride 2, TensorFlow's SAME pads for an even side (nothing before, one after), clamped.
    {
        const auto w = numbers(4 * 3 * 3 * 3 + 4, 0.37f); // [out, kh, kw, in], then the bias
        expectComputed(graphFile("conv 1 0 3 3 2 2 1 1 0 0 1 1 3 4 -1 1.5 0 108\noutput 1\n", w), in,
                       {3, 3, 4}, [&](int y, int x, int o) {
                           return std::clamp(convolved(w, 108, in, o, y, x, 3, 2, 0), -1.0f, 1.5f);
                       });
    }
    // Depthwise, two outputs per input channel, dilated, pads all round.
    {
        const auto w = numbers(3 * 3 * 6 + 6, 0.53f); // [1, kh, kw, in·multiplier], then the bias
        expectComputed(graphFile("dwconv 1 0 3 3 1 1 2 2 2 2 2 2 3 2 -inf inf 0 54\noutput 1\n", w), in,
                       {6, 6, 6}, [&](int y, int x, int o) {
                           float sum = w[54 + o];
                           for (int ky = 0; ky < 3; ++ky)
                               for (int kx = 0; kx < 3; ++kx)
                                   sum += w[(ky * 3 + kx) * 6 + o] *
                                          padded(in, y + 2 * ky - 2, x + 2 * kx - 2, o / 2);
                           return sum;
                       });
    }
}

// The values lie in blocks of 16 channels (8 below AVX-512) padded with zeros, and the library's
// kernels work on rows of pixels a few at a time: sizes that fill no block and no row of them
// whole, so that every edge is computed.
TEST(NeuralNetwork, ConvolutionsAtSizesThatFillNoBlockWhole) {
    const Tensor in = ramp({5, 13, 20});
    // 1 × 1 on 65 pixels, 70 outputs: the last block 6 wide.
    {
        const auto w = numbers(70 * 20 + 70, 0.29f);
        expectComputed(graphFile("conv 1 0 1 1 1 1 1 1 0 0 0 0 20 70 -2 2.5 0 1400\noutput 1\n", w), in,
                       {5, 13, 70}, [&](int y, int x, int o) {
                           return std::clamp(convolved(w, 1400, in, o, y, x, 1, 1, 0), -2.0f, 2.5f);
                       });
    }
    // 1 × 1 to 1 and to 3 outputs, as the pose network's heads, from 20 inputs (a block and 4).
    for (const int outputs : {1, 3}) {
        SCOPED_TRACE(outputs);
        const auto w = numbers(outputs * 20 + outputs, 0.37f);
        const std::string sizes = std::to_string(outputs) + " -1.5 0.5 0 " + std::to_string(outputs * 20);
        expectComputed(graphFile("conv 1 0 1 1 1 1 1 1 0 0 0 0 20 " + sizes + "\noutput 1\n", w), in,
                       {5, 13, static_cast<std::uint32_t>(outputs)}, [&](int y, int x, int o) {
                           return std::clamp(convolved(w, outputs * 20, in, o, y, x, 1, 1, 0), -1.5f, 0.5f);
                       });
    }
    // 3 × 3 with pads all round and 70 outputs.
    {
        const auto w = numbers(70 * 9 * 20 + 70, 0.41f);
        expectComputed(graphFile("conv 1 0 3 3 1 1 1 1 1 1 1 1 20 70 -inf inf 0 12600\noutput 1\n", w), in,
                       {5, 13, 70},
                       [&](int y, int x, int o) { return convolved(w, 12600, in, o, y, x, 3, 1, 1); });
    }
    // Depthwise 3 × 3 on 20 channels (16 and 4), stride 1 with pads all round and stride 2 with
    // TensorFlow's SAME pads for an odd side (one before, one after), clamped.
    for (const int stride : {1, 2}) {
        SCOPED_TRACE(stride);
        const auto w = numbers(9 * 20 + 20, 0.23f);
        const int outHeight = stride == 1 ? 5 : 3, outWidth = stride == 1 ? 13 : 7;
        expectComputed(graphFile("dwconv 1 0 3 3 " + std::to_string(stride) + " " + std::to_string(stride) +
                                     " 1 1 1 1 1 1 20 1 -0.5 0.75 0 180\noutput 1\n",
                                 w),
                       in, {static_cast<std::uint32_t>(outHeight), static_cast<std::uint32_t>(outWidth), 20},
                       [&](int y, int x, int c) {
                           float sum = w[180 + c];
                           for (int ky = 0; ky < 3; ++ky)
                               for (int kx = 0; kx < 3; ++kx)
                                   sum += w[(ky * 3 + kx) * 20 + c] *
                                          padded(in, y * stride + ky - 1, x * stride + kx - 1, c);
                           return std::clamp(sum, -0.5f, 0.75f);
                       });
    }
}

// Values share buffers once nothing reads them any more: no value may take the place of one a
// later node still reads. Here values of 32, 4, 16 and 32 channels follow each other, the last
// fitting only where the first was, and the depthwise convolution and its clamp are one step.
TEST(NeuralNetwork, ValuesTakeOnlyBuffersNothingReadsAnyMore) {
    constexpr std::uint32_t height = 6, width = 1100;
    const Tensor in = ramp({height, width, 3});
    // 1 × 1 convolutions 0 → 1 (32 channels), 1 → 2 (4), 2 → 3 (16), 3 → 4 (32), then the depthwise
    // 4 → 5 and a clamp 5 → 6.
    const std::uint32_t channels[] = {3, 32, 4, 16, 32};
    std::string text;
    std::size_t offset = 0;
    std::vector<std::size_t> offsets;
    for (std::uint32_t i = 1; i < 5; ++i) {
        offsets.push_back(offset);
        const std::size_t weights = std::size_t{channels[i]} * channels[i - 1];
        text += "conv " + std::to_string(i) + " " + std::to_string(i - 1) + " 1 1 1 1 1 1 0 0 0 0 " +
                std::to_string(channels[i - 1]) + " " + std::to_string(channels[i]) + " -inf inf " +
                std::to_string(offset) + " " + std::to_string(offset + weights) + "\n";
        offset += weights + channels[i];
    }
    const std::size_t depthwise = offset;
    text += "dwconv 5 4 3 3 1 1 1 1 1 1 1 1 32 1 -inf inf " + std::to_string(depthwise) + " " +
            std::to_string(depthwise + 9 * 32) + "\nclamp 6 5 -1 1\noutput 6\n";
    const auto w = numbers(depthwise + 9 * 32 + 32, 0.31f);

    Tensor value = in;
    for (std::uint32_t i = 1; i < 5; ++i) {
        Tensor next{{height, width, channels[i]},
                    std::vector<float>(std::size_t{height} * width * channels[i])};
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (std::uint32_t o = 0; o < channels[i]; ++o)
                    next.data[(std::size_t{y} * width + x) * channels[i] + o] =
                        convolved(w, offsets[i - 1] + std::size_t{channels[i]} * channels[i - 1], value,
                                  static_cast<int>(o), static_cast<int>(y), static_cast<int>(x), 1, 1, 0,
                                  offsets[i - 1]);
        value = std::move(next);
    }
    expectComputed(graphFile(text, w), in, {height, width, 32}, [&](int y, int x, int c) {
        float sum = w[depthwise + 9 * 32 + c];
        for (int ky = 0; ky < 3; ++ky)
            for (int kx = 0; kx < 3; ++kx)
                sum += w[depthwise + (ky * 3 + kx) * 32 + c] * padded(value, y + ky - 1, x + kx - 1, c);
        return std::clamp(sum, -1.0f, 1.0f);
    });
}

// A 1 × 1 convolution whose product only a sum reads (a residual block): the product is added into
// the other term where it lies, and a clamp that only reads the sum is applied with it. Either
// order of the sum's terms, the product's own clamp kept, and an other term that a later node
// still reads, which must not be added into.
TEST(NeuralNetwork, ResidualSumsOfProductsKeepEveryTermAndClamp) {
    constexpr int channels = 20;
    const Tensor in = ramp({5, 13, channels});
    const std::string conv = " 1 1 1 1 1 1 0 0 0 0 20 20 ";
    const auto w = numbers(2 * (channels * channels + channels), 0.23f);
    const std::size_t second = channels * channels + channels;
    auto product = [&](const Tensor& t, std::size_t at, int y, int x, int c) {
        return convolved(w, at + channels * channels, t, c, y, x, 1, 1, 0, at);
    };
    // 1 = clamp(conv(0), -1, 1.5); 2 = clamp(0 + 1, -inf, 2); 3 = clamp(2, 0, inf).
    expectComputed(
        graphFile("conv 1 0" + conv + "-1 1.5 0 400\nadd 2 0 1 -inf 2\nclamp 3 2 0 inf\noutput 3\n", w), in,
        in.shape, [&](int y, int x, int c) {
            const float sum = in.at(y, x, c) + std::clamp(product(in, 0, y, x, c), -1.0f, 1.5f);
            return std::max(std::min(sum, 2.0f), 0.0f);
        });
    // 2 = 1 + 0, unclamped.
    expectComputed(graphFile("conv 1 0" + conv + "-inf inf 0 400\nadd 2 1 0 -inf inf\noutput 2\n", w), in,
                   in.shape, [&](int y, int x, int c) { return product(in, 0, y, x, c) + in.at(y, x, c); });
    // 1 = conv(0); 2 = conv(1); 3 = 1 + 2; 4 = 3 + 1: the first product is a term of two sums.
    Tensor first{in.shape, std::vector<float>(in.data.size())};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            for (int c = 0; c < channels; ++c)
                first.data[(static_cast<std::size_t>(y) * 13 + x) * channels + c] = product(in, 0, y, x, c);
    expectComputed(graphFile("conv 1 0" + conv + "-inf inf 0 400\nconv 2 1" + conv + "-inf inf " +
                                 std::to_string(second) + " " + std::to_string(second + 400) +
                                 "\nadd 3 1 2 -inf inf\nadd 4 3 1 -inf inf\noutput 4\n",
                             w),
                   in, in.shape, [&](int y, int x, int c) {
                       return 2 * first.at(y, x, c) + product(first, second, y, x, c);
                   });
}

// A graph's weights are reordered once for all its networks: a network of another graph of the
// same shape, alive at the same time, still computes with its own weights, at any input size.
TEST(NeuralNetwork, NetworksShareOnlyTheirOwnGraphsWeights) {
    const std::string text = "conv 1 0 1 1 1 1 1 1 0 0 0 0 4 8 -inf inf 0 32\noutput 1\n";
    const auto firstWeights = numbers(40, 0.3f), secondWeights = numbers(40, 0.7f);
    const auto first = NeuralGraph::parse(graphFile(text, firstWeights));
    const auto second = NeuralGraph::parse(graphFile(text, secondWeights));
    for (const Shape shape : {Shape{2, 3, 4}, Shape{5, 3, 4}}) {
        SCOPED_TRACE(shape.height);
        const Tensor in = ramp(shape);
        NeuralNetwork mine(first, shape), theirs(second, shape);
        for (auto* network : {&mine, &theirs}) {
            std::copy(in.data.begin(), in.data.end(), network->input().begin());
            network->run();
        }
        for (const auto& [network, w] :
             {std::pair{&mine, &firstWeights}, std::pair{&theirs, &secondWeights}}) {
            const auto out = network->output(0);
            for (std::size_t p = 0; p < std::size_t{shape.height} * shape.width; ++p)
                for (std::size_t o = 0; o < 8; ++o) {
                    float sum = (*w)[32 + o];
                    for (std::size_t i = 0; i < 4; ++i)
                        sum += (*w)[o * 4 + i] * in.data[p * 4 + i];
                    ASSERT_NEAR(out[p * 8 + o], sum, 1e-4);
                }
        }
    }
}

TEST(NeuralNetwork, PoolingPaddingAndElementwiseNodes) {
    const Tensor in = ramp({4, 6, 2});
    const std::vector<float> none;
    expectComputed(graphFile("maxpool 1 0 2 2 2 2 0 0 0 0\noutput 1\n", none), in, {2, 3, 2},
                   [&](int y, int x, int c) {
                       return std::max({in.at(2 * y, 2 * x, c), in.at(2 * y, 2 * x + 1, c),
                                        in.at(2 * y + 1, 2 * x, c), in.at(2 * y + 1, 2 * x + 1, c)});
                   });
    // Pads: top 1, left 0, bottom 2, right 1; one channel before, three after.
    expectComputed(graphFile("pad 1 0 1 0 2 1 1 3\noutput 1\n", none), in, {7, 7, 6},
                   [&](int y, int x, int c) { return c < 1 || c >= 3 ? 0.0f : padded(in, y - 1, x, c - 1); });
    // The sigmoid over its whole range, saturated ends included.
    const Tensor wide{
        {1, 17, 1}, {-100, -88, -20, -8, -3, -0.5f, -1e-4f, 0, 1e-4f, 0.5f, 3, 8, 20, 88, 100, 7.3f, -2.2f}};
    expectComputed(graphFile("sigmoid 1 0\noutput 1\n", none), wide, wide.shape, [&](int y, int x, int c) {
        return static_cast<float>(1 / (1 + std::exp(-static_cast<double>(wide.at(y, x, c)))));
    });
    // The clamp after the sum narrows the sum's own bounds.
    expectComputed(
        graphFile("sigmoid 1 0\nclamp 2 0 -0.5 inf\nadd 3 1 2 -inf 1.2\nclamp 4 3 0.1 inf\noutput 4\n", none),
        in, in.shape, [&](int y, int x, int c) {
            const float v = in.at(y, x, c);
            return std::max(std::min(1.0f / (1.0f + std::exp(-v)) + std::max(v, -0.5f), 1.2f), 0.1f);
        });
    // Bounds that leave nothing between them: the last clamp decides.
    expectComputed(graphFile("sigmoid 1 0\nadd 2 1 0 -inf 0.2\nclamp 3 2 0.5 inf\noutput 3\n", none), in,
                   in.shape, [&](int, int, int) { return 0.5f; });
}

// Half-pixel centres, the detector's networks' (and the library's) sampling, with the edges
// repeated; the converter also writes the other two TensorFlow has, which the library cannot
// compute: a graph with them is refused, not run with the wrong samples.
TEST(NeuralNetwork, BilinearResizeSamplesHalfPixelCentresAndRefusesOthers) {
    const Tensor in = ramp({3, 4, 2});
    const auto source = [](int o, int factor) { return std::max(0.0f, (o + 0.5f) / factor - 0.5f); };
    expectComputed(graphFile("resize 1 0 2 3 half_pixel\noutput 1\n", {}), in, {6, 12, 2},
                   [&](int y, int x, int ch) {
                       const float sy = source(y, 2), sx = source(x, 3);
                       const int y0 = static_cast<int>(sy), x0 = static_cast<int>(sx);
                       const int y1 = std::min(y0 + 1, 2), x1 = std::min(x0 + 1, 3);
                       const float ty = sy - y0, tx = sx - x0;
                       const float top = in.at(y0, x0, ch) + (in.at(y0, x1, ch) - in.at(y0, x0, ch)) * tx;
                       const float bottom = in.at(y1, x0, ch) + (in.at(y1, x1, ch) - in.at(y1, x0, ch)) * tx;
                       return top + (bottom - top) * ty;
                   });
    for (const char* sampling : {"align_corners", "asymmetric"}) {
        SCOPED_TRACE(sampling);
        const auto graph =
            NeuralGraph::parse(graphFile(std::string("resize 1 0 2 3 ") + sampling + "\noutput 1\n", {}));
        try {
            NeuralNetwork network(graph, in.shape);
            ADD_FAILURE() << "accepted";
        } catch (const NeuralGraphError& e) {
            EXPECT_NE(std::string(e.what()).find("sampling"), std::string::npos) << e.what();
        }
    }
}

TEST(NeuralGraph, DamagedFilesAreRefusedWithWhatIsWrong) {
    const std::vector<float> eight(8, 0.5f);
    const std::string conv = "conv 1 0 1 1 1 1 1 1 0 0 0 0 2 3 -inf inf 0 6\n";
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    std::string truncated = graphFile(conv + "output 1\n", std::vector<float>(9, 1.0f));
    truncated.pop_back();
    const Case cases[] = {
        {"another kind of file", "GIF89a", "not a network graph"},
        {"no weights line", "velmora-graph 1\n" + conv + "output 1\n", "the weights are missing"},
        {"weights cut short", truncated, "the weights hold 35 bytes, not 36"},
        {"weights beyond the file's", graphFile(conv + "output 1\n", eight), "reaches beyond the weights"},
        {"an unknown node", graphFile("softmax 1 0\noutput 1\n", {}), "unknown node \"softmax\""},
        {"a value used before it is made", graphFile("sigmoid 2 1\noutput 2\n", {}),
         "used before it is made"},
        {"a value made twice", graphFile("sigmoid 1 0\nsigmoid 1 0\noutput 1\n", {}), "is made twice"},
        {"too few fields", graphFile("clamp 1 0 0\noutput 1\n", {}), "clamp takes 4 fields, not 3"},
        {"a number that is not one", graphFile("maxpool 1 0 2 x 2 2 0 0 0 0\noutput 1\n", {}),
         "\"x\" is not"},
        {"an empty window", graphFile("maxpool 1 0 0 2 2 2 0 0 0 0\noutput 1\n", {}), "empty window"},
        {"a clamp to nothing", graphFile("clamp 1 0 1 0\noutput 1\n", {}), "clamps to nothing"},
        {"no outputs", graphFile("sigmoid 1 0\n", {}), "no nodes or no outputs"},
        {"the input as output", graphFile("sigmoid 1 0\noutput 0\n", {}), "cannot be an output"},
        {"a huge value number", graphFile("sigmoid 99999999999 0\noutput 1\n", {}), "not a valid number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            NeuralGraph::parse(c.file);
            ADD_FAILURE() << "accepted";
        } catch (const NeuralGraphError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(NeuralGraph, InputsThatDoNotFitTheGraphAreRefused) {
    const auto graph = NeuralGraph::parse(graphFile(
        "conv 1 0 3 3 2 2 1 1 0 0 0 0 2 1 -inf inf 0 18\noutput 1\n", std::vector<float>(19, 1.0f)));
    EXPECT_EQ(graph->shapes({7, 9, 2})[1], (Shape{3, 4, 1}));
    EXPECT_THROW(graph->shapes({7, 9, 3}), NeuralGraphError) << "three channels where the graph takes two";
    EXPECT_THROW(graph->shapes({2, 9, 2}), NeuralGraphError) << "too small for the 3 × 3 window";
    EXPECT_THROW(NeuralNetwork(graph, {2, 9, 2}), NeuralGraphError);
}

// The benchmarks give the engine's speed as operations per second over the processor's peak, so
// the count must be the convolutions' own: products per output value times output values.
TEST(NeuralGraph, MultiplyAddsAreTheConvolutionsProducts) {
    const std::string convThenDepthwise = graphFile("conv 1 0 3 3 2 2 1 1 0 0 1 1 3 4 -inf inf 0 108\n"
                                                    "dwconv 2 1 3 3 1 1 1 1 1 1 1 1 4 2 -inf inf 112 184\n"
                                                    "add 3 2 2 -inf inf\n"
                                                    "output 3\n",
                                                    numbers(4 * 3 * 3 * 3 + 4 + 3 * 3 * 8 + 8, 0.1f));
    const auto graph = NeuralGraph::parse(convThenDepthwise);
    // 3 × 3 × 4 outputs of 27 products, then 3 × 3 × 8 of 9; the addition multiplies nothing.
    EXPECT_DOUBLE_EQ(graph->multiplyAdds({6, 6, 3}), 3 * 3 * 4 * 27 + 3 * 3 * 8 * 9);
    EXPECT_DOUBLE_EQ(graph->multiplyAdds({12, 12, 3}), 6 * 6 * 4 * 27 + 6 * 6 * 8 * 9);
    NeuralNetwork network(graph, {6, 6, 3});
    EXPECT_DOUBLE_EQ(network.multiplyAdds(), 3 * 3 * 4 * 27 + 3 * 3 * 8 * 9);
    const double before = NeuralNetwork::multiplyAddsRun();
    network.run();
    EXPECT_GE(NeuralNetwork::multiplyAddsRun() - before, network.multiplyAdds());
}

// A network holds the buffers of one run at a time, so each thread keeps its own per graph and
// input size, and a user borrows the one of the thread it runs on.
TEST(NeuralNetwork, EachThreadHasItsOwnNetworkPerGraphAndSize) {
    const auto graph = NeuralGraph::parse(graphFile("maxpool 1 0 2 2 2 2 0 0 0 0\noutput 1\n", {}));
    const auto other = NeuralGraph::parse(graphFile("maxpool 1 0 2 2 2 2 0 0 0 0\noutput 1\n", {}));
    NeuralNetwork& mine = NeuralNetwork::ofThisThread(graph, {4, 4, 1});
    EXPECT_EQ(&NeuralNetwork::ofThisThread(graph, {4, 4, 1}), &mine);
    EXPECT_NE(&NeuralNetwork::ofThisThread(graph, {8, 4, 1}), &mine);
    EXPECT_NE(&NeuralNetwork::ofThisThread(other, {4, 4, 1}), &mine);
    NeuralNetwork* theirs = nullptr;
    std::thread([&] { theirs = &NeuralNetwork::ofThisThread(graph, {4, 4, 1}); }).join();
    EXPECT_NE(theirs, &mine);
    // Still the same after others were made, as long as only a few are in use.
    EXPECT_EQ(&NeuralNetwork::ofThisThread(graph, {4, 4, 1}), &mine);
    EXPECT_EQ(mine.inputShape(), (Shape{4, 4, 1}));
}

// The detector's own networks against outputs computed once by the engines it ran on before
// (tests/detection/network-references.txt), on a real picture: a layer computed wrongly anywhere
// shows in the heads, within the rounding of sums taken in another order.
TEST(NeuralNetwork, TheDetectorsNetworksGiveTheirReferenceOutputs) {
    const auto folder = ModelFolder::find();
    if (!ModelFolder::holdsModels(folder))
        GTEST_SKIP() << "no model files in " << folder;
    const Tensor in = referenceInput(folder);
    std::ifstream references(std::filesystem::path(VELMORA_SOURCE_DIR) / "tests" / "detection" /
                             "network-references.txt");
    ASSERT_TRUE(references) << "the reference outputs are missing";
    std::unique_ptr<NeuralNetwork> network;
    std::span<const float> out;
    int networks = 0, values = 0;
    for (std::string line; std::getline(references, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "network") {
            std::string file, graphDigest, inputDigest;
            words >> file >> graphDigest >> inputDigest;
            SCOPED_TRACE(file);
            const std::string bytes = fileBytes(folder / file);
            auto hex = [](std::uint64_t digest) {
                char text[17];
                std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
                return std::string(text);
            };
            ASSERT_EQ(hex(digestOf(bytes.data(), bytes.size())), graphDigest)
                << "the model file is not the one the references were computed from";
            ASSERT_EQ(hex(digestOf(in.data.data(), in.data.size() * sizeof(float))), inputDigest)
                << "the input is not the one the references were computed from";
            network = std::make_unique<NeuralNetwork>(NeuralGraph::parse(bytes), in.shape);
            std::copy(in.data.begin(), in.data.end(), network->input().begin());
            network->run();
            ++networks;
        } else if (kind == "output") {
            ASSERT_TRUE(network);
            std::size_t index = 0;
            Shape shape;
            words >> index >> shape.height >> shape.width >> shape.channels;
            ASSERT_LT(index, network->outputCount());
            ASSERT_EQ(network->outputShape(index), shape) << "output " << index;
            out = network->output(index);
        } else {
            const std::size_t at = std::stoul(kind);
            float expected = 0;
            words >> expected;
            ASSERT_LT(at, out.size());
            EXPECT_NEAR(out[at], expected, 1e-3f + 1e-3f * std::abs(expected)) << line;
            ++values;
        }
    }
    EXPECT_EQ(networks, 2);
    EXPECT_GT(values, 400);
}

// The library runs its loops on OpenMP, whose first parallel loop would start a pool of threads as
// many as the cores: every network runs on its caller's thread alone, made and run on a thread of
// its own or on this one.
TEST(NeuralNetwork, NetworksRunOnTheirCallersThreadAlone) {
    const auto threads = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("Threads:"))
                return std::stoi(line.substr(8));
        return 0;
    };
    const std::string file =
        graphFile("conv 1 0 3 3 1 1 1 1 1 1 1 1 16 64 -inf inf 0 9216\noutput 1\n", numbers(9216 + 64, 0.1f));
    // A thread first: a sanitizer starts one of its own beside the program's first.
    std::thread([] {}).join();
    const int before = threads();
    ASSERT_GT(before, 0);
    const Tensor in = ramp({96, 96, 16});
    run(file, in);
    EXPECT_EQ(threads(), before);
    std::thread([&] {
        run(file, in);
        EXPECT_EQ(threads(), before + 1) << "the library started threads beside this one";
    }).join();
}

// One graph's networks at one size share the library's primitives and the reordered weights, and
// run side by side on several threads, each with its own buffers.
TEST(NeuralNetwork, NetworksOfOneGraphRunSideBySide) {
    const std::string text = "conv 1 0 3 3 1 1 1 1 1 1 1 1 8 32 -inf inf 0 2304\n"
                             "dwconv 2 1 3 3 1 1 1 1 1 1 1 1 32 1 0 6 2336 2624\n"
                             "conv 3 2 1 1 1 1 1 1 0 0 0 0 32 32 -inf inf 2656 3680\n"
                             "add 4 3 1 -inf inf\noutput 4\n";
    const auto graph = NeuralGraph::parse(graphFile(text, numbers(3712, 0.17f)));
    const Shape shape{24, 40, 8};
    const Tensor in = ramp(shape);
    NeuralNetwork alone(graph, shape);
    std::copy(in.data.begin(), in.data.end(), alone.input().begin());
    alone.run();
    const std::vector<float> expected(alone.output(0).begin(), alone.output(0).end());
    std::vector<std::thread> threads;
    std::vector<std::size_t> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&, t] {
            NeuralNetwork network(graph, shape);
            for (int round = 0; round < 20; ++round) {
                // Each thread's own input, every other round, so that a buffer shared by mistake
                // shows as another thread's result.
                const float scale = (round + static_cast<int>(t)) % 2 == 0 ? 1.0f : 0.0f;
                std::transform(in.data.begin(), in.data.end(), network.input().begin(),
                               [&](float v) { return v * scale; });
                network.run();
                if (scale == 0)
                    continue;
                const auto out = network.output(0);
                for (std::size_t i = 0; i < out.size(); ++i)
                    wrong[t] += std::abs(out[i] - expected[i]) > 1e-5f;
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < wrong.size(); ++t)
        EXPECT_EQ(wrong[t], 0u) << "thread " << t;
}

// The picture is reordered once into the layout the first convolution asks for (handed another,
// one with three input channels falls back to a slow reference kernel), every value between lies
// in the one layout all layers take, and the outputs are reordered into NHWC: no other reorder, and
// no reference kernel anywhere, at the input sizes of the usual picture shapes.
TEST(NeuralNetwork, TheDetectorsNetworksReorderOnlyTheirInputAndOutputs) {
    const auto folder = ModelFolder::find();
    if (!ModelFolder::holdsModels(folder))
        GTEST_SKIP() << "no model files in " << folder;
    for (const char* file : {"movenet-multipose.graph", "blazeface-back.graph"})
        for (const Shape input : {Shape{160, 256, 3}, Shape{192, 256, 3}}) {
            SCOPED_TRACE(std::string(file) + " at " + std::to_string(input.width) + " × " +
                         std::to_string(input.height));
            const NeuralNetwork network(NeuralGraph::read(folder / file), input);
            std::size_t reorders = 0;
            for (const NeuralNetwork::Layer& layer : network.layers()) {
                reorders += layer.reorder;
                EXPECT_FALSE(layer.kernel.starts_with("ref")) << layer.what << ": " << layer.kernel;
            }
            EXPECT_EQ(reorders, 1 + network.outputCount());
            EXPECT_TRUE(network.layers().front().reorder) << "the picture's reorder comes first";
        }
}

// The engine in use names the library, the instruction set its kernels were picked for (the
// processor's best, or AVX2 where ONEDNN_MAX_CPU_ISA caps them so, as the second run of these tests
// does) and the kernels of the largest layers of each network made, largest first.
TEST(NeuralEngine, NamesTheLibraryTheInstructionSetAndTheKernelsOfTheLargestLayers) {
    // 1 × 1 to 64 channels (36 864 multiply-adds), 3 × 3 to 16 (331 776), depthwise 3 × 3 (5 184).
    const std::string text = "conv 1 0 1 1 1 1 1 1 0 0 0 0 16 64 -inf inf 0 1024\n"
                             "conv 2 1 3 3 1 1 1 1 1 1 1 1 64 16 -inf inf 1088 10304\n"
                             "dwconv 3 2 3 3 1 1 1 1 1 1 1 1 16 1 -inf inf 10320 10464\n"
                             "output 3\n";
    const NeuralNetwork network(NeuralGraph::parse(graphFile(text, numbers(10480, 0.1f)), "tiny"),
                                {6, 6, 16});
    const NeuralEngine engine = NeuralEngine::inUse();
    EXPECT_TRUE(engine.library.starts_with("oneDNN 2.")) << engine.library;
    const char* cap = std::getenv("ONEDNN_MAX_CPU_ISA");
    std::string family = "avx2";
    if (cap && std::string(cap) == "AVX2") {
        EXPECT_EQ(engine.isa, "avx2");
        EXPECT_EQ(engine.vectorBits, 256);
    } else if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")) {
        EXPECT_TRUE(engine.isa.starts_with("avx512_core")) << engine.isa;
        EXPECT_EQ(engine.vectorBits, 512);
        family = "avx512";
    }
    std::vector<NeuralEngine::Layer> tiny;
    std::copy_if(engine.largestLayers.begin(), engine.largestLayers.end(), std::back_inserter(tiny),
                 [](const NeuralEngine::Layer& l) { return l.network == "tiny"; });
    ASSERT_EQ(tiny.size(), 3u);
    EXPECT_EQ(tiny[0].what, "3×3 convolution, 64 → 16 channels");
    EXPECT_NEAR(tiny[0].share, 331776.0 / (36864 + 331776 + 5184), 1e-9);
    EXPECT_EQ(tiny[1].what, "1×1 convolution, 16 → 64 channels");
    EXPECT_EQ(tiny[2].what, "3×3 depthwise convolution, 16 → 16 channels");
    for (const NeuralEngine::Layer& l : tiny)
        EXPECT_NE(l.kernel.find(family), std::string::npos) << l.what << ": " << l.kernel;
    const std::string summary = engine.summary();
    for (const std::string& part : {engine.library, engine.isa, std::string("tiny"), tiny[0].kernel})
        EXPECT_NE(summary.find(part), std::string::npos) << summary;
}
