#include "detection/NeuralNetwork.h"

#include <xnnpack.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <list>
#include <mutex>
#include <string>

namespace velmora {

namespace {

void check(xnn_status status, const char* what) {
    if (status != xnn_status_success)
        throw NeuralGraphError(std::string("the network engine refused ") + what + " (status " +
                               std::to_string(static_cast<int>(status)) + ")");
}

void initialise() {
    static std::once_flag once;
    static xnn_status status = xnn_status_uninitialized;
    std::call_once(once, [] { status = xnn_initialize(nullptr); });
    if (status == xnn_status_unsupported_hardware)
        throw NeuralGraphError("this processor cannot run the network engine");
    check(status, "to start");
}

// Counted in whole multiply-adds: an atomic double would need a compare-exchange loop per run.
std::atomic<std::uint64_t> multiplyAddsDone{0};

// Enough for both networks at two picture shapes; more would hold tens of megabytes per thread.
constexpr std::size_t networksPerThread = 4;

struct Subgraph {
    xnn_subgraph_t handle = nullptr;
    ~Subgraph() {
        if (handle)
            xnn_delete_subgraph(handle);
    }
};

} // namespace

struct NeuralNetwork::Runtime {
    xnn_runtime_t handle = nullptr;
    ~Runtime() {
        if (handle)
            xnn_delete_runtime(handle);
    }
};

NeuralNetwork::NeuralNetwork(std::shared_ptr<const NeuralGraph> graph, NeuralGraph::Shape input,
                             Engine engine)
    : graph_(std::move(graph)), inputShape_(input) {
    const NeuralGraph& g = *graph_;
    const std::vector<NeuralGraph::Shape> shapes = g.shapes(input);
    multiplyAdds_ = g.multiplyAdds(input);
    const auto outputCount = static_cast<std::uint32_t>(g.outputs.size());

    // XNNPACK may read a few bytes past the end of its inputs.
    inputSize_ = std::size_t{input.height} * input.width * input.channels;
    input_.assign(inputSize_ + XNN_EXTRA_BYTES / sizeof(float), 0.0f);
    for (std::uint32_t o = 0; o < outputCount; ++o) {
        const NeuralGraph::Shape& s = shapes[g.outputs[o]];
        outputShapes_.push_back(s);
        outputs_.emplace_back(std::size_t{s.height} * s.width * s.channels);
    }

    if (engine == Engine::direct || (engine == Engine::best && DirectNetwork::handles(g))) {
        std::vector<float*> outputs;
        for (auto& output : outputs_)
            outputs.push_back(output.data());
        direct_ = std::make_unique<DirectNetwork>(graph_, shapes, input_.data(), outputs);
        return;
    }

    initialise();

    // External values: 0 the input, 1... the outputs.
    Subgraph subgraph;
    check(xnn_create_subgraph(1 + outputCount, 0, &subgraph.handle), "the graph");
    std::vector<std::uint32_t> id(g.valueCount, XNN_INVALID_VALUE_ID);
    auto define = [&](std::uint32_t value) {
        if (id[value] != XNN_INVALID_VALUE_ID)
            return id[value];
        const NeuralGraph::Shape& s = shapes[value];
        const std::size_t dims[4] = {1, s.height, s.width, s.channels};
        std::uint32_t external = XNN_INVALID_VALUE_ID;
        std::uint32_t flags = 0;
        if (value == 0) {
            external = 0;
            flags = XNN_VALUE_FLAG_EXTERNAL_INPUT;
        }
        for (std::uint32_t o = 0; o < outputCount; ++o) {
            if (g.outputs[o] == value && value != 0) {
                external = 1 + o;
                flags = XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
                break;
            }
        }
        check(xnn_define_tensor_value(subgraph.handle, xnn_datatype_fp32, 4, dims, nullptr, external, flags,
                                      &id[value]),
              "a value");
        return id[value];
    };
    auto staticTensor = [&](std::size_t offset, std::initializer_list<std::size_t> dims) {
        std::uint32_t result = XNN_INVALID_VALUE_ID;
        check(xnn_define_tensor_value(subgraph.handle, xnn_datatype_fp32, dims.size(), dims.begin(),
                                      g.weights.data() + offset, XNN_INVALID_VALUE_ID, 0, &result),
              "a weight");
        return result;
    };

    define(0);
    for (const NeuralGraph::Node& n : g.nodes) {
        const std::uint32_t in = define(n.inputs[0]);
        const std::uint32_t out = define(n.output);
        switch (n.op) {
        case NeuralGraph::Op::conv:
            check(xnn_define_convolution_2d(
                      subgraph.handle, n.padTop, n.padRight, n.padBottom, n.padLeft, n.kernelHeight,
                      n.kernelWidth, n.strideHeight, n.strideWidth, n.dilationHeight, n.dilationWidth, 1,
                      n.channelsIn, n.channelsOut, n.min, n.max, in,
                      staticTensor(n.weights, {n.channelsOut, n.kernelHeight, n.kernelWidth, n.channelsIn}),
                      staticTensor(n.bias, {n.channelsOut}), out, 0),
                  "a convolution");
            break;
        case NeuralGraph::Op::depthwiseConv: {
            const std::size_t channels = std::size_t{n.channelsIn} * n.channelsOut;
            check(xnn_define_depthwise_convolution_2d(
                      subgraph.handle, n.padTop, n.padRight, n.padBottom, n.padLeft, n.kernelHeight,
                      n.kernelWidth, n.strideHeight, n.strideWidth, n.dilationHeight, n.dilationWidth,
                      n.channelsOut, n.channelsIn, n.min, n.max, in,
                      staticTensor(n.weights, {1, n.kernelHeight, n.kernelWidth, channels}),
                      staticTensor(n.bias, {channels}), out, 0),
                  "a depthwise convolution");
            break;
        }
        case NeuralGraph::Op::add:
            check(xnn_define_add2(subgraph.handle, n.min, n.max, in, define(n.inputs[1]), out, 0),
                  "an addition");
            break;
        case NeuralGraph::Op::clamp:
            check(xnn_define_clamp(subgraph.handle, n.min, n.max, in, out, 0), "a clamp");
            break;
        case NeuralGraph::Op::sigmoid:
            check(xnn_define_sigmoid(subgraph.handle, in, out, 0), "a sigmoid");
            break;
        case NeuralGraph::Op::maxPool:
            check(xnn_define_max_pooling_2d(subgraph.handle, n.padTop, n.padRight, n.padBottom, n.padLeft,
                                            n.kernelHeight, n.kernelWidth, n.strideHeight, n.strideWidth, 1,
                                            1, -std::numeric_limits<float>::infinity(),
                                            std::numeric_limits<float>::infinity(), in, out, 0),
                  "a max pooling");
            break;
        case NeuralGraph::Op::pad: {
            const std::size_t before[4] = {0, n.padTop, n.padLeft, n.channelsIn};
            const std::size_t after[4] = {0, n.padBottom, n.padRight, n.channelsOut};
            check(xnn_define_static_constant_pad(subgraph.handle, before, after, 0.0f, in, out, 0),
                  "a padding");
            break;
        }
        case NeuralGraph::Op::resize: {
            const std::uint32_t flags =
                n.sampling == NeuralGraph::Sampling::alignCorners ? XNN_FLAG_ALIGN_CORNERS
                : n.sampling == NeuralGraph::Sampling::asymmetric ? XNN_FLAG_TENSORFLOW_LEGACY_MODE
                                                                  : 0;
            const NeuralGraph::Shape& s = shapes[n.output];
            check(xnn_define_static_resize_bilinear_2d(subgraph.handle, s.height, s.width, in, out, flags),
                  "a resize");
            break;
        }
        }
    }

    runtime_ = std::make_unique<Runtime>();
    // No thread pool: the caller's thread runs the whole network.
    check(xnn_create_runtime_v2(subgraph.handle, nullptr, 0, &runtime_->handle), "the network");

    std::vector<xnn_external_value> externals{{0, input_.data()}};
    for (std::uint32_t o = 0; o < outputCount; ++o)
        externals.push_back({1 + o, outputs_[o].data()});
    check(xnn_setup_runtime(runtime_->handle, externals.size(), externals.data()), "its buffers");
}

NeuralNetwork::~NeuralNetwork() = default;

void NeuralNetwork::run() {
    if (direct_)
        direct_->run();
    else
        check(xnn_invoke_runtime(runtime_->handle), "to run the network");
    multiplyAddsDone.fetch_add(static_cast<std::uint64_t>(multiplyAdds_), std::memory_order_relaxed);
}

double NeuralNetwork::multiplyAddsRun() {
    return static_cast<double>(multiplyAddsDone.load(std::memory_order_relaxed));
}

NeuralNetwork& NeuralNetwork::ofThisThread(const std::shared_ptr<const NeuralGraph>& graph,
                                           NeuralGraph::Shape input) {
    // Most recently used first.
    thread_local std::list<std::unique_ptr<NeuralNetwork>> networks;
    const auto found = std::find_if(networks.begin(), networks.end(), [&](const auto& network) {
        return network->graph_ == graph && network->inputShape_ == input;
    });
    if (found != networks.end()) {
        networks.splice(networks.begin(), networks, found);
        return *networks.front();
    }
    auto made = std::make_unique<NeuralNetwork>(graph, input);
    if (networks.size() >= networksPerThread)
        networks.pop_back();
    networks.push_front(std::move(made));
    return *networks.front();
}

} // namespace velmora
