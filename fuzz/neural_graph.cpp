// Reads arbitrary bytes as a detector network's graph file: a damaged file is refused with an
// error, never a crash, and a file that is read gives every value a size or an error for inputs
// of the sizes the detector uses.
#include "detection/NeuralGraph.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<const velmora::NeuralGraph> graph;
    try {
        graph = velmora::NeuralGraph::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const velmora::NeuralGraphError&) {
        return 0;
    }
    for (const velmora::NeuralGraph::Shape input :
         {velmora::NeuralGraph::Shape{160, 256, 3}, velmora::NeuralGraph::Shape{1, 1, 1}}) {
        try {
            graph->shapes(input);
        } catch (const velmora::NeuralGraphError&) {
        }
    }
    return 0;
}
