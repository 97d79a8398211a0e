#pragma once

#include "detection/NeuralNetwork.h"

#include <string>
#include <vector>

namespace velmora {

// The library the networks run on (oneDNN), as this process uses it: its version, the instruction
// set its kernels were picked for (the processor's best, or less where ONEDNN_MAX_CPU_ISA caps
// it) and the kernels of the largest layers of each network made so far. Shown once in the log
// and in the remote diagnostics, so that a machine slower than expected says why.
struct NeuralEngine {
    struct Layer {
        std::string network; // the graph's name
        std::string what;    // e.g. "1×1 convolution, 96 → 576 channels"
        std::string kernel;  // the library's name for the kernel, e.g. "jit_1x1:avx512_core"
        double share = 0;    // of the network's multiply-adds
    };

    std::string library;              // name and version
    std::string isa;                  // e.g. "avx512_core"
    int vectorBits = 0;               // of the kernels' vectors: 512, 256 or 128
    std::vector<Layer> largestLayers; // per network, largest first

    static NeuralEngine inUse();
    // One line for the log.
    std::string summary() const;

    // Called as a network is made for an input size: its largest layers are the ones shown.
    static void noteLayers(const std::string& network, const std::vector<NeuralNetwork::Layer>& layers);
};

} // namespace velmora
