#pragma once

#include "detection/NeuralGraph.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora {

struct NeuralPlan;

// A graph made runnable for one input size on oneDNN, whose kernels the library picks for the
// processor (NeuralEngine names them). Each network runs on the calling thread alone: the library
// starts no threads of its own, so whoever schedules the networks (one camera's frame, several
// cameras side by side) decides how the cores are shared. A network runs one call at a time;
// networks made from the same graph run side by side freely.
//
// What a graph needs at one input size (the primitives, whose kernels the library generates in
// tens of milliseconds for the body-pose network, and the weights reordered into the layouts the
// library asked for, 19 MB for it) is made once for the process and shared by every network of
// that graph and size; a network itself holds only the buffers of its values. Those are megabytes, so
// networks belong to threads, not to their users: ofThisThread() gives each thread its own network per graph
// and input size, and a camera's detector borrows the one of the worker that runs its job. Memory then grows
// with the cores, not with the cameras.
class NeuralNetwork {
public:
    // This thread's network for `graph` at `input`, made on first use. The few most recently used
    // are kept per thread, until the thread ends. Throws as the constructor does.
    static NeuralNetwork& ofThisThread(const std::shared_ptr<const NeuralGraph>& graph,
                                       NeuralGraph::Shape input);

    // Multiply-adds done by every network of the process so far, for measuring.
    static double multiplyAddsRun();

    // Throws NeuralGraphError when the graph does not fit the input or the engine refuses a node.
    NeuralNetwork(std::shared_ptr<const NeuralGraph> graph, NeuralGraph::Shape input);
    ~NeuralNetwork();
    NeuralNetwork(const NeuralNetwork&) = delete;
    NeuralNetwork& operator=(const NeuralNetwork&) = delete;

    NeuralGraph::Shape inputShape() const;
    // The input, NHWC floats, to be filled before run().
    std::span<float> input();

    void run();
    // Multiply-adds of one run.
    double multiplyAdds() const;

    std::size_t outputCount() const;
    NeuralGraph::Shape outputShape(std::size_t i) const;
    // NHWC floats of the last run.
    std::span<const float> output(std::size_t i) const;

    // What one run does, step by step: which node's value it makes, the kernel the library picked
    // and the work it does; reorders between layouts are steps of their own.
    struct Layer {
        std::uint32_t value = 0; // the value made (0 for the picture's reorder)
        std::string what;        // e.g. "1×1 convolution, 96 → 576 channels"
        std::string kernel;      // the library's name for its implementation
        double multiplyAdds = 0;
        bool reorder = false; // only a change of layout
    };
    const std::vector<Layer>& layers() const;

private:
    std::shared_ptr<const NeuralGraph> graph_;
    std::shared_ptr<const NeuralPlan> plan_;
    struct Memory;
    std::unique_ptr<Memory> memory_;
};

} // namespace velmora
