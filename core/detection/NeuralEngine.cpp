/*
 * Keeps, for each network name, the few layers that do most of its work, and reports them with the
 * library's version and instruction set. NeuralPlan::of calls noteLayers() once a plan is built;
 * inUse() copies what has been noted so far, and summary() turns that copy into text. The notes
 * belong to the whole process, so both static methods lock around them.
 */
#include "detection/NeuralEngine.h"

#include <oneapi/dnnl/dnnl.h>
#include <oneapi/dnnl/dnnl_debug.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>

namespace velmora {

namespace {

// Enough to show which kernels the bulk of the work runs on: the pose network's five largest
// layers are a quarter of it, the face network's first alone a sixth.
constexpr std::size_t layersShown = 5;

std::mutex mutex;
std::map<std::string, std::vector<NeuralEngine::Layer>> noted; // under `mutex`

} // namespace

void NeuralEngine::noteLayers(const std::string& network, const std::vector<NeuralNetwork::Layer>& layers) {
    const double total =
        std::accumulate(layers.begin(), layers.end(), 0.0,
                        [](double sum, const NeuralNetwork::Layer& l) { return sum + l.multiplyAdds; });
    std::vector<const NeuralNetwork::Layer*> order;
    // Steps without multiply-adds, such as reorders, are left out, so the total is above zero
    // wherever a share is divided by it.
    for (const NeuralNetwork::Layer& l : layers)
        if (l.multiplyAdds > 0)
            order.push_back(&l);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->multiplyAdds > b->multiplyAdds; });
    order.resize(std::min(order.size(), layersShown));
    std::vector<Layer> largest;
    for (const NeuralNetwork::Layer* l : order)
        largest.push_back({network, l->what, l->kernel, l->multiplyAdds / total});
    std::lock_guard lock(mutex);
    // A later plan under the same name, say for another input size, replaces the earlier notes.
    noted[network] = std::move(largest);
}

NeuralEngine NeuralEngine::inUse() {
    NeuralEngine engine;
    const dnnl_version_t* version = dnnl_version();
    engine.library = "oneDNN " + std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                     std::to_string(version->patch);
    const dnnl_cpu_isa_t isa = dnnl_get_effective_cpu_isa();
    std::string name = dnnl_cpu_isa2str(isa);
    if (name.starts_with("cpu_isa_"))
        name.erase(0, 8);
    engine.isa = name;
    // The instruction set is a mask that includes the bits of the sets it builds on, so the widest
    // is tried first: AVX-512 would pass the AVX test too.
    const auto has = [&](dnnl_cpu_isa_t family) { return (isa & family) == family; };
    engine.vectorBits = has(dnnl_cpu_isa_avx512_core) ? 512 : has(dnnl_cpu_isa_avx) ? 256 : 128;
    std::lock_guard lock(mutex);
    for (const auto& [network, layers] : noted)
        engine.largestLayers.insert(engine.largestLayers.end(), layers.begin(), layers.end());
    return engine;
}

std::string NeuralEngine::summary() const {
    std::string line = "Person detection runs on " + library + " with " + isa + " kernels";
    std::string network;
    for (const Layer& l : largestLayers) {
        // Relies on inUse() appending each network's layers in one block, since a heading is
        // written wherever the name changes. A share of 0.166 shows as 17 %.
        line += l.network != network ? "; " + l.network + "'s largest layers: " : ", ";
        network = l.network;
        line += l.kernel + " (" + std::to_string(static_cast<int>(std::lround(100 * l.share))) + " %)";
    }
    return line;
}

} // namespace velmora
