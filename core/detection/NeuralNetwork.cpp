/*
 * Gives a shared plan its own memory and runs it. The constructor fetches the plan for the graph
 * and input size, allocates the buffers it asks for and binds each step's arguments to them once,
 * so run() only walks the steps. A caller fills input(), calls run() and reads output().
 * ofThisThread() keeps a short list of such networks per thread, and a process-wide counter adds
 * up the work of all runs.
 */
#include "detection/NeuralNetwork.h"

#include "detection/NeuralPlan.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <list>
#include <new>
#include <unordered_map>

namespace velmora {

namespace {

// Counted in whole multiply-adds: an atomic double would need a compare-exchange loop per run.
std::atomic<std::uint64_t> multiplyAddsDone{0};

// Enough for both networks at two picture shapes; more would hold megabytes per thread.
constexpr std::size_t networksPerThread = 4;

// The memory comes from aligned_alloc and so must go back through free, not delete.
struct Free {
    void operator()(float* p) const { std::free(p); }
};
using Floats = std::unique_ptr<float, Free>;

// Aligned to the cache line, as the library's kernels load best; at least one float.
Floats allocate(std::size_t bytes) {
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes
    // become 128, and 0 become 64.
    Floats made(
        static_cast<float*>(std::aligned_alloc(64, std::max<std::size_t>(64, (bytes + 63) / 64 * 64))));
    if (!made)
        throw std::bad_alloc();
    return made;
}

// Counts floats, not bytes.
std::size_t sizeOf(const NeuralGraph::Shape& s) {
    return std::size_t{s.height} * s.width * s.channels;
}

} // namespace

// This network's buffers, and the library's handles on them for each step.
struct NeuralNetwork::Memory {
    Floats input;
    std::vector<Floats> outputs;
    std::vector<Floats> buffers;
    Floats scratchpad;
    // The handles only point into the buffers above and do not own them. Declared last, they are
    // destroyed first.
    std::vector<std::unordered_map<int, dnnl::memory>> arguments; // per step
};

NeuralNetwork::NeuralNetwork(std::shared_ptr<const NeuralGraph> graph, NeuralGraph::Shape input)
    : graph_(std::move(graph)), memory_(std::make_unique<Memory>()) {
    NeuralPlan::runAlone();
    plan_ = NeuralPlan::of(graph_, input);
    const NeuralPlan& plan = *plan_;
    Memory& m = *memory_;
    m.input = allocate(sizeOf(input) * sizeof(float));
    // A run before the caller has filled the input then reads zeros, not whatever the memory held.
    std::fill_n(m.input.get(), sizeOf(input), 0.0f);
    for (const NeuralGraph::Shape& s : plan.outputShapes)
        m.outputs.push_back(allocate(sizeOf(s) * sizeof(float)));
    for (std::size_t bytes : plan.bufferBytes)
        m.buffers.push_back(allocate(bytes));
    // The steps run one after another, so a single scratchpad as large as the greediest of them
    // needs serves them all.
    m.scratchpad = allocate(plan.scratchpadBytes);
    for (const NeuralPlan::Step& step : plan.steps) {
        // Kept in the order of the plan's steps, as run() finds a step's arguments by its index.
        auto& arguments = m.arguments.emplace_back();
        for (const NeuralPlan::Argument& a : step.arguments) {
            float* at = nullptr;
            switch (a.place.kind) {
            case NeuralPlan::Place::Kind::buffer:
                at = m.buffers[a.place.index].get();
                break;
            case NeuralPlan::Place::Kind::input:
                at = m.input.get();
                break;
            case NeuralPlan::Place::Kind::output:
                at = m.outputs[a.place.index].get();
                break;
            case NeuralPlan::Place::Kind::weights:
                // Shared by every network of the graph: the library only reads them.
                at = const_cast<float*>(plan.weights[a.place.index]);
                break;
            case NeuralPlan::Place::Kind::scratchpad:
                at = m.scratchpad.get();
                break;
            }
            arguments.emplace(a.name, dnnl::memory(a.desc, NeuralPlan::engine(), at));
        }
    }
}

// Defined here because Memory is complete only in this file, and the pointer to it needs the full
// type to delete it.
NeuralNetwork::~NeuralNetwork() = default;

NeuralGraph::Shape NeuralNetwork::inputShape() const {
    return plan_->input;
}

std::span<float> NeuralNetwork::input() {
    return {memory_->input.get(), sizeOf(plan_->input)};
}

void NeuralNetwork::run() {
    // The thread limit is set per thread, and this one need not be the thread that made the
    // network.
    NeuralPlan::runAlone();
    const NeuralPlan& plan = *plan_;
    dnnl::stream& stream = NeuralPlan::stream();
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const NeuralPlan::Step& step = plan.steps[i];
        auto& arguments = memory_->arguments[i];
        // A padding step has no primitive: it is copied by hand between the same buffers.
        if (step.pad) {
            NeuralPlan::pad(*step.pad,
                            static_cast<const float*>(arguments.at(DNNL_ARG_SRC).get_data_handle()),
                            static_cast<float*>(arguments.at(DNNL_ARG_DST).get_data_handle()));
        } else {
            step.primitive.execute(stream, arguments);
        }
    }
    // The results may be read only once the stream has finished.
    stream.wait();
    multiplyAddsDone.fetch_add(static_cast<std::uint64_t>(plan.multiplyAdds), std::memory_order_relaxed);
}

double NeuralNetwork::multiplyAdds() const {
    return plan_->multiplyAdds;
}

std::size_t NeuralNetwork::outputCount() const {
    return plan_->outputShapes.size();
}

NeuralGraph::Shape NeuralNetwork::outputShape(std::size_t i) const {
    return plan_->outputShapes[i];
}

// The view is into the network's own buffer: the next run overwrites it, and it ends with the
// network. The index is not checked.
std::span<const float> NeuralNetwork::output(std::size_t i) const {
    return {memory_->outputs[i].get(), sizeOf(plan_->outputShapes[i])};
}

const std::vector<NeuralNetwork::Layer>& NeuralNetwork::layers() const {
    return plan_->layers;
}

double NeuralNetwork::multiplyAddsRun() {
    return static_cast<double>(multiplyAddsDone.load(std::memory_order_relaxed));
}

NeuralNetwork& NeuralNetwork::ofThisThread(const std::shared_ptr<const NeuralGraph>& graph,
                                           NeuralGraph::Shape input) {
    // Most recently used first.
    thread_local std::list<std::unique_ptr<NeuralNetwork>> networks;
    const auto found = std::find_if(networks.begin(), networks.end(), [&](const auto& network) {
        // Graphs are compared by address, not by content. A kept network holds its graph, so the
        // address cannot pass to another one meanwhile.
        return network->graph_ == graph && network->plan_->input == input;
    });
    if (found != networks.end()) {
        // Moves the list node alone; the network stays where it is, and references to it stay
        // good.
        networks.splice(networks.begin(), networks, found);
        return *networks.front();
    }
    // Made before anything is dropped, so the list is unchanged if the constructor throws.
    auto made = std::make_unique<NeuralNetwork>(graph, input);
    if (networks.size() >= networksPerThread)
        networks.pop_back();
    networks.push_front(std::move(made));
    return *networks.front();
}

} // namespace velmora
