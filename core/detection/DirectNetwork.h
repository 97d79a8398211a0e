#pragma once

#include "detection/NeuralGraph.h"

#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// A graph run by kernels of our own on processors with AVX-512, instead of by XNNPACK. The
// engine's AVX-512 matrix kernel keeps 7 accumulators and spends 18 instructions on 7
// multiply-adds; its depthwise kernel reloads each input vector for all nine taps. Ours keep 24
// accumulators over packed weights and reuse each loaded vector, which matters because nearly all
// of the body-pose network's work is 1 × 1 convolutions. Whole networks only: splitting the
// engine's runtime around single layers of ours cost what those layers gained.
//
// The values live in buffers planned once, each reused once nothing reads it any more. One run at
// a time, on the calling thread; networks of one graph share its packed weights.
class DirectNetwork {
public:
    // Whether this processor can run `graph` this way (every node of a kind done here).
    static bool handles(const NeuralGraph& graph);

    // `input` and `outputs` (one per graph output, in order) are NHWC buffers of the caller's of
    // the sizes `shapes` (NeuralGraph::shapes for this input) gives; they and `graph` must
    // outlive this. The weights are packed once per graph, for every network made from it.
    DirectNetwork(const std::shared_ptr<const NeuralGraph>& graph,
                  const std::vector<NeuralGraph::Shape>& shapes, const float* input,
                  const std::vector<float*>& outputs);
    ~DirectNetwork();
    DirectNetwork(const DirectNetwork&) = delete;
    DirectNetwork& operator=(const DirectNetwork&) = delete;

    void run();

private:
    std::shared_ptr<const void> weights_; // the graph's packed weights, kept for other networks
    std::vector<std::function<void()>> steps_;
    std::vector<std::vector<float>> buffers_;
};

} // namespace velmora
