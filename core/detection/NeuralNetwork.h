#pragma once

#include "detection/DirectNetwork.h"
#include "detection/NeuralGraph.h"

#include <memory>
#include <span>
#include <vector>

namespace velmora {

// A graph made runnable for one input size: on processors with AVX-512 by kernels of our own
// (DirectNetwork) where they run every node of the graph, else on XNNPACK. Each network owns its
// buffers and runs on the calling thread alone: there is no hidden pool of threads, so whoever
// schedules the networks (one camera's frame, several cameras side by side) decides how the cores
// are shared. A network runs one call at a time; networks made from the same graph run side by side
// freely.
//
// XNNPACK packs a network's weights into every runtime (tens of megabytes for the body-pose
// network; our kernels pack them once per graph), and every network holds buffers for its values
// (megabytes), so runtimes belong to threads, not to their users: ofThisThread() gives each thread
// its own network per graph and input size, and a camera's detector borrows the one of the worker
// that runs its job. Memory then grows with the cores, not with the cameras.
class NeuralNetwork {
public:
    // Who runs the graph: `best` takes our own kernels where they run it, else XNNPACK; the other
    // two insist (to compare them), and throw NeuralGraphError where that one cannot.
    enum class Engine { best, xnnpack, direct };

    // This thread's network for `graph` at `input`, made on first use. The few most recently used
    // are kept per thread, until the thread ends. Throws as the constructor does.
    static NeuralNetwork& ofThisThread(const std::shared_ptr<const NeuralGraph>& graph,
                                       NeuralGraph::Shape input);

    // Multiply-adds done by every network of the process so far, for measuring.
    static double multiplyAddsRun();

    // Throws NeuralGraphError when the graph does not fit the input or the engine refuses it.
    NeuralNetwork(std::shared_ptr<const NeuralGraph> graph, NeuralGraph::Shape input,
                  Engine engine = Engine::best);
    ~NeuralNetwork();
    NeuralNetwork(const NeuralNetwork&) = delete;
    NeuralNetwork& operator=(const NeuralNetwork&) = delete;

    NeuralGraph::Shape inputShape() const { return inputShape_; }
    // xnnpack or direct: the one that runs this network.
    Engine engine() const { return direct_ ? Engine::direct : Engine::xnnpack; }
    // The input, NHWC floats, to be filled before run().
    std::span<float> input() { return {input_.data(), inputSize_}; }

    void run();
    // Multiply-adds of one run.
    double multiplyAdds() const { return multiplyAdds_; }

    std::size_t outputCount() const { return outputs_.size(); }
    NeuralGraph::Shape outputShape(std::size_t i) const { return outputShapes_[i]; }
    // NHWC floats of the last run.
    std::span<const float> output(std::size_t i) const { return outputs_[i]; }

private:
    std::shared_ptr<const NeuralGraph> graph_;
    NeuralGraph::Shape inputShape_;
    std::size_t inputSize_ = 0;
    double multiplyAdds_ = 0;
    std::vector<float> input_;
    std::vector<std::vector<float>> outputs_;
    std::vector<NeuralGraph::Shape> outputShapes_;
    struct Runtime;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<DirectNetwork> direct_;
};

} // namespace velmora
