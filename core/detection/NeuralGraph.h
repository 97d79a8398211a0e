#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A graph file that cannot be read, or that does not describe a network this engine can run.
class NeuralGraphError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A convolutional network as tools/tfjs_to_graph.py writes it (the format:
// core/detection/NeuralGraphFormat.md): nodes in an order where every value is made before it is
// used, value 0 the NHWC picture, and the weights. Read once per detector and shared by every
// network made from it.
struct NeuralGraph {
    enum class Op { conv, depthwiseConv, add, clamp, sigmoid, maxPool, pad, resize };
    enum class Sampling { halfPixel, alignCorners, asymmetric };

    struct Node {
        Op op{};
        std::uint32_t output = 0;
        std::uint32_t inputs[2] = {0, 0};
        std::uint32_t kernelHeight = 1, kernelWidth = 1;
        std::uint32_t strideHeight = 1, strideWidth = 1;
        std::uint32_t dilationHeight = 1, dilationWidth = 1;
        std::uint32_t padTop = 0, padLeft = 0, padBottom = 0, padRight = 0;
        // Convolution: input and output channels; depthwise: input channels and multiplier;
        // pad: channels added before and after.
        std::uint32_t channelsIn = 0, channelsOut = 0;
        float min = -std::numeric_limits<float>::infinity();
        float max = std::numeric_limits<float>::infinity();
        std::size_t weights = 0, bias = 0; // offsets into `weights`, in floats
        Sampling sampling = Sampling::halfPixel;
    };

    struct Shape {
        std::uint32_t height = 0, width = 0, channels = 0;
        bool operator==(const Shape&) const = default;
    };

    std::string name; // for reports: the file's stem as read()
    std::vector<Node> nodes;
    std::vector<std::uint32_t> outputs;
    std::uint32_t valueCount = 1;
    std::vector<float> weights;

    // Throws NeuralGraphError with what is wrong.
    static std::shared_ptr<const NeuralGraph> read(const std::filesystem::path& file);
    static std::shared_ptr<const NeuralGraph> parse(std::string_view bytes, std::string name = {});

    // The size of every value for an input of height × width × channels; throws NeuralGraphError
    // where a node does not fit its inputs (wrong channels, a side that shrinks to nothing).
    std::vector<Shape> shapes(Shape input) const;

    // Multiply-adds of one run on an input of that size: the convolutions' and depthwise
    // convolutions' products, which are nearly all of the work. Throws as shapes() does.
    double multiplyAdds(Shape input) const;
};

} // namespace velmora
