#pragma once

#include "detection/NeuralGraph.h"
#include "detection/NeuralNetwork.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// A graph made runnable on oneDNN for one input size: its primitives, the layouts they chose, the
// weights reordered into the layouts the convolutions asked for, and which buffer each value
// lives in. Made once per graph and size for the whole process and shared read-only by every
// NeuralNetwork of that graph and size, each of which brings its own buffers: the primitives run
// with the scratchpad their caller hands them, so one serves any number of threads at once.
// Private to NeuralNetwork.
struct NeuralPlan {
    // Where an argument of a step lives in a network's memory.
    struct Place {
        enum class Kind { buffer, input, output, weights, scratchpad };
        Kind kind = Kind::buffer;
        std::size_t index = 0; // of the buffer, the output or the weights
    };
    struct Argument {
        int name = 0; // DNNL_ARG_…
        dnnl::memory::desc desc;
        Place place;
    };
    // Where the number of channel c at (y, x) lies in a value: NHWC, or channels in blocks of a
    // few side by side. Throws NeuralGraphError for another layout.
    struct Offsets {
        explicit Offsets(const dnnl::memory::desc& desc);
        std::size_t at(std::size_t c, std::size_t y, std::size_t x) const {
            return static_cast<std::size_t>(static_cast<std::int64_t>(c) / block * channel +
                                            static_cast<std::int64_t>(y) * row +
                                            static_cast<std::int64_t>(x) * column) +
                   c % static_cast<std::size_t>(block);
        }
        std::int64_t block = 1, channel = 0, row = 0, column = 0;
    };
    // A copy of a value into a larger one, zeros around: the pad node, which has no primitive.
    struct Pad {
        NeuralGraph::Node node;
        NeuralGraph::Shape input;
        Offsets from, to;
        std::size_t bytes = 0; // of the output, padding of its blocks included
    };
    struct Step {
        dnnl::primitive primitive; // empty for a pad
        std::optional<Pad> pad;    // arguments: DNNL_ARG_SRC and DNNL_ARG_DST
        std::vector<Argument> arguments;
    };

    NeuralGraph::Shape input;
    std::vector<NeuralGraph::Shape> outputShapes;
    double multiplyAdds = 0;
    std::vector<Step> steps;
    std::vector<std::size_t> bufferBytes;
    std::size_t scratchpadBytes = 0;
    std::vector<const float*> weights;         // the arguments in weights places, reordered
    std::shared_ptr<const void> sharedWeights; // keeps them alive
    std::vector<NeuralNetwork::Layer> layers;  // one per step

    // The plan for `graph` at `input`, made on first use (one thread makes it; others that ask
    // for the same meanwhile wait for it) and kept as long as the graph, so that a new network
    // of a size made before never waits for the library. Throws NeuralGraphError where the graph
    // does not fit the input or the engine refuses a node.
    static std::shared_ptr<const NeuralPlan> of(const std::shared_ptr<const NeuralGraph>& graph,
                                                NeuralGraph::Shape input);

    // The engine every plan runs on, and the calling thread's stream on it.
    static const dnnl::engine& engine();
    static dnnl::stream& stream();
    // Makes the calling thread run the library's parallel loops alone: the library's OpenMP
    // threads would otherwise form a pool beside the detection workers. Once per thread.
    static void runAlone();
    // Runs a pad step.
    static void pad(const Pad& pad, const float* input, float* output);
};

} // namespace velmora
