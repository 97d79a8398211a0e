#include "detection/NeuralPlan.h"

#include "detection/NeuralEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <list>
#include <mutex>
#include <string>

// libgomp's, which libdnnl runs its parallel loops on. Declared here: its header comes with g++
// alone, and the sanitizer builds use clang.
extern "C" void omp_set_num_threads(int threads);

namespace velmora {

namespace {

using Node = NeuralGraph::Node;
using Op = NeuralGraph::Op;
using Shape = NeuralGraph::Shape;
using dnnl::memory;
using Kind = NeuralPlan::Place::Kind;

[[noreturn]] void refuse(const std::string& what) {
    throw NeuralGraphError(what);
}

std::string nodeName(const Node& n) {
    return "node of value " + std::to_string(n.output);
}

constexpr float inf = std::numeric_limits<float>::infinity();

bool unbounded(float min, float max) {
    return min == -inf && max == inf;
}

memory::dims dimsOf(const Shape& s) {
    return {1, s.channels, s.height, s.width};
}

// The graph's own layout of its input and outputs.
memory::desc plainDesc(const Shape& s) {
    return memory::desc(dimsOf(s), memory::data_type::f32, memory::format_tag::nhwc);
}

// The layout every value between the input and the outputs is kept in: the library's blocked one
// for the instruction set its kernels use (16 channels side by side for AVX-512, 8 below), which
// its convolutions run fastest on (with AVX-512 the body-pose network a twentieth faster than on
// NHWC; with AVX2 NHWC has reference kernels only, the body-pose network seven times slower); with
// one layout for all, no reorder is needed between layers.
memory::format_tag valueLayout() {
    static const memory::format_tag tag = [] {
        const auto isa = static_cast<unsigned>(dnnl::get_effective_cpu_isa());
        const auto avx512 = static_cast<unsigned>(dnnl::cpu_isa::avx512_core);
        return (isa & avx512) == avx512 ? memory::format_tag::nChw16c : memory::format_tag::nChw8c;
    }();
    return tag;
}

memory::desc valueDesc(const Shape& s) {
    return memory::desc(dimsOf(s), memory::data_type::f32, valueLayout());
}

// What a primitive does to its result before it stores it: clamps, sigmoids and sums with what
// its output buffer holds, in order. Clamps in a row are one (the library's element-wise binary
// kernel applies only the first of two), which also spares the kernels a pass.
class Chain {
public:
    enum class Kind { clamp, logistic, sum };
    struct Op {
        Kind kind;
        float min = 0, max = 0;
    };

    void clamp(float min, float max) {
        if (unbounded(min, max))
            return;
        if (ops_.empty() || ops_.back().kind != Kind::clamp) {
            ops_.push_back({Kind::clamp, min, max});
            return;
        }
        // Clamping to [a, b], then to [c, d], is clamping to their overlap, or to where the second
        // takes every value when they do not overlap.
        Op& last = ops_.back();
        const float lo = std::max(last.min, min), hi = std::min(last.max, max);
        if (lo <= hi) {
            last.min = lo;
            last.max = hi;
        } else {
            last.min = last.max = last.max < min ? min : max;
        }
    }
    void logistic() { ops_.push_back({Kind::logistic}); }
    void sum() { ops_.push_back({Kind::sum}); }

    const std::vector<Op>& ops() const { return ops_; }

    // The library's post-ops for the ops from `first` on.
    dnnl::post_ops postOps(std::size_t first = 0) const {
        dnnl::post_ops result;
        for (std::size_t i = first; i < ops_.size(); ++i) {
            const Op& op = ops_[i];
            if (op.kind == Kind::sum)
                result.append_sum(1.0f);
            else
                result.append_eltwise(1.0f, algorithmOf(op), alphaOf(op), betaOf(op));
        }
        return result;
    }

    static dnnl::algorithm algorithmOf(const Op& op) {
        if (op.kind == Kind::logistic)
            return dnnl::algorithm::eltwise_logistic;
        return op.min == 0 && op.max == inf ? dnnl::algorithm::eltwise_relu : dnnl::algorithm::eltwise_clip;
    }
    static float alphaOf(const Op& op) {
        return algorithmOf(op) == dnnl::algorithm::eltwise_clip ? op.min : 0.0f;
    }
    static float betaOf(const Op& op) {
        return algorithmOf(op) == dnnl::algorithm::eltwise_clip ? op.max : 0.0f;
    }

private:
    std::vector<Op> ops_;
};

// The weights of a graph reordered into the layouts its convolutions asked for, and their biases,
// made once for every network of the graph, at whatever input size: the layouts rarely depend on
// it. The plans need the graph no more.
class SharedWeights {
public:
    // The weights of node `index` laid out as `wanted`, reordered from `given` on first use.
    const float* get(std::size_t index, const memory::desc& wanted, const memory::desc& given,
                     const float* source) {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_)
            if (e.node == index && e.desc == wanted)
                return e.data.get();
        Entry& e = entries_.emplace_back();
        e.node = index;
        e.desc = wanted;
        e.data.reset(static_cast<float*>(std::aligned_alloc(64, (wanted.get_size() + 63) / 64 * 64)));
        if (!e.data)
            throw std::bad_alloc();
        // The library reads the file's weights through a handle it could write through; it does not.
        memory from(given, NeuralPlan::engine(), const_cast<float*>(source));
        memory to(wanted, NeuralPlan::engine(), e.data.get());
        dnnl::reorder(from, to).execute(NeuralPlan::stream(), from, to);
        return e.data.get();
    }

private:
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    struct Entry {
        std::size_t node = 0;
        memory::desc desc;
        std::unique_ptr<float, Free> data;
    };
    std::mutex mutex_;
    std::list<Entry> entries_; // stable: plans keep pointers into them
};

std::shared_ptr<SharedWeights> sharedWeightsOf(const std::shared_ptr<const NeuralGraph>& graph) {
    // Never destroyed, as every cache the detection workers reach: they outlive main().
    static std::mutex& mutex = *new std::mutex;
    static auto& known =
        *new std::vector<std::pair<std::weak_ptr<const NeuralGraph>, std::weak_ptr<SharedWeights>>>;
    std::lock_guard lock(mutex);
    std::erase_if(known, [](const auto& entry) { return entry.first.expired() || entry.second.expired(); });
    for (const auto& [g, weights] : known)
        if (!g.owner_before(graph) && !graph.owner_before(g))
            if (auto shared = weights.lock())
                return shared;
    auto made = std::make_shared<SharedWeights>();
    known.emplace_back(graph, made);
    return made;
}

std::string channels(std::uint32_t in, std::uint32_t out) {
    return std::to_string(in) + " → " + std::to_string(out) + " channels";
}

std::string describe(const Node& n) {
    const std::string window = std::to_string(n.kernelHeight) + "×" + std::to_string(n.kernelWidth);
    switch (n.op) {
    case Op::conv:
        return window + " convolution, " + channels(n.channelsIn, n.channelsOut);
    case Op::depthwiseConv:
        return window + " depthwise convolution, " + channels(n.channelsIn, n.channelsIn * n.channelsOut);
    case Op::add:
        return "addition";
    case Op::clamp:
        return "clamp";
    case Op::sigmoid:
        return "sigmoid";
    case Op::maxPool:
        return window + " max pooling";
    case Op::pad:
        return "padding";
    case Op::resize:
        return "bilinear resize";
    }
    return {};
}

// Makes one plan: the nodes in their order, each a primitive (with the clamps, sigmoids and
// residual sums that alone read its result done as it stores it), its values in slots; then the
// slots packed into as few buffers as their lifetimes allow.
class Builder {
public:
    Builder(const std::shared_ptr<const NeuralGraph>& graph, Shape input)
        : g_(*graph), shapes_(g_.shapes(input)), readers_(g_.valueCount), home_(g_.valueCount),
          slotOf_(g_.valueCount, none), absorbed_(g_.nodes.size(), false), isOutput_(g_.valueCount, false),
          weights_(sharedWeightsOf(graph)) {
        plan_ = std::make_shared<NeuralPlan>();
        plan_->input = input;
        plan_->multiplyAdds = g_.multiplyAdds(input);
        plan_->sharedWeights = weights_;
        for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
            const Node& n = g_.nodes[i];
            readers_[n.inputs[0]].push_back(i);
            if (n.op == Op::add && n.inputs[1] != n.inputs[0])
                readers_[n.inputs[1]].push_back(i);
            if (n.op == Op::resize && n.sampling != NeuralGraph::Sampling::halfPixel)
                refuse(nodeName(n) +
                       " resizes with sampling the engine does not have (only half-pixel centres)");
        }
        for (std::uint32_t v : g_.outputs)
            isOutput_[v] = true;
    }

    std::shared_ptr<NeuralPlan> build() {
        for (std::size_t i = 0; i < g_.nodes.size(); ++i)
            if (!absorbed_[i])
                node(i);
        try {
            for (std::size_t o = 0; o < g_.outputs.size(); ++o) {
                const std::uint32_t v = g_.outputs[o];
                const Shape& s = shapes_[v];
                plan_->outputShapes.push_back(s);
                reorder(*home_[v], slotPlace(v), plainDesc(s), {Kind::output, o}, v);
            }
        } catch (const dnnl::error& e) {
            refuse(std::string("the network engine refused the outputs (") + e.what() + ")");
        }
        packBuffers();
        return plan_;
    }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    using Place = NeuralPlan::Place;
    using Argument = NeuralPlan::Argument;

    const NeuralGraph& g_;
    const std::vector<Shape> shapes_;
    std::vector<std::vector<std::size_t>> readers_; // the nodes reading each value, in order
    std::vector<std::optional<memory::desc>> home_; // each value's layout, once it is made
    std::vector<std::size_t> slotOf_;               // each value's slot, once it is made
    std::vector<bool> absorbed_;                    // nodes done by an earlier node's primitive
    std::vector<bool> isOutput_;
    std::vector<memory::desc> slots_;
    std::optional<Place> inputPlace_; // where value 0 is read from, once a node has asked
    std::shared_ptr<SharedWeights> weights_;
    std::shared_ptr<NeuralPlan> plan_;

    Place slotPlace(std::uint32_t v) const {
        if (v == 0 && inputPlace_)
            return *inputPlace_;
        return {Kind::buffer, slotOf_[v]};
    }

    std::size_t newSlot(const memory::desc& desc) {
        slots_.push_back(desc);
        return slots_.size() - 1;
    }

    void addStep(dnnl::primitive primitive, const dnnl::primitive_desc_base& pd,
                 std::vector<Argument> arguments, NeuralNetwork::Layer layer) {
        const memory::desc scratchpad = pd.scratchpad_desc();
        plan_->scratchpadBytes = std::max(plan_->scratchpadBytes, scratchpad.get_size());
        arguments.push_back({DNNL_ARG_SCRATCHPAD, scratchpad, {Kind::scratchpad, 0}});
        layer.kernel = pd.impl_info_str();
        plan_->steps.push_back({std::move(primitive), std::nullopt, std::move(arguments)});
        plan_->layers.push_back(std::move(layer));
    }

    static dnnl::primitive_attr attributes(const dnnl::post_ops& ops = dnnl::post_ops()) {
        dnnl::primitive_attr attr;
        attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
        attr.set_post_ops(ops);
        return attr;
    }

    void reorder(const memory::desc& from, Place source, const memory::desc& to, Place target,
                 std::uint32_t value) {
        const dnnl::reorder::primitive_desc pd(NeuralPlan::engine(), from, NeuralPlan::engine(), to,
                                               attributes());
        addStep(dnnl::reorder(pd), pd, {{DNNL_ARG_FROM, from, source}, {DNNL_ARG_TO, to, target}},
                {value, "reorder", {}, 0, true});
    }

    // Value `v` laid out as `wanted`: where it already is, or a reorder into a slot of its own.
    Place valueAs(std::uint32_t v, const memory::desc& wanted) {
        if (v == 0 && !home_[0]) {
            // The picture goes where its first reader wants it, read from the caller's buffer
            // where that is laid out alike.
            const memory::desc given = plainDesc(shapes_[0]);
            home_[0] = wanted;
            if (wanted == given) {
                inputPlace_ = Place{Kind::input, 0};
                return *inputPlace_;
            }
            slotOf_[0] = newSlot(wanted);
            reorder(given, {Kind::input, 0}, wanted, slotPlace(0), 0);
            return slotPlace(0);
        }
        if (*home_[v] == wanted)
            return slotPlace(v);
        const std::size_t slot = newSlot(wanted);
        reorder(*home_[v], slotPlace(v), wanted, {Kind::buffer, slot}, v);
        return {Kind::buffer, slot};
    }

    memory::desc homeOrValueLayout(std::uint32_t v) const {
        return home_[v] ? *home_[v] : valueDesc(shapes_[v]);
    }

    // The clamps and sigmoids that alone read `value` (and, where `sum` is given, a residual sum
    // that alone reads it, whose other term is then written in place) as post-ops of the primitive
    // making it; returns the value the primitive then makes.
    std::uint32_t absorbFollowers(std::uint32_t value, std::size_t producer, Chain& ops,
                                  std::optional<std::uint32_t>* sum) {
        for (;;) {
            if (isOutput_[value] || readers_[value].size() != 1)
                return value;
            const std::size_t r = readers_[value][0];
            const Node& n = g_.nodes[r];
            if (n.op == Op::clamp) {
                ops.clamp(n.min, n.max);
            } else if (n.op == Op::sigmoid) {
                ops.logistic();
            } else if (n.op == Op::add && sum && !*sum && n.inputs[0] != n.inputs[1]) {
                const std::uint32_t other = n.inputs[0] == value ? n.inputs[1] : n.inputs[0];
                // The other term must be made already, and read by nothing after the producer
                // but the sum: the product is added into it where it lies.
                const bool free =
                    other != 0 && home_[other] && !isOutput_[other] &&
                    std::all_of(readers_[other].begin(), readers_[other].end(),
                                [&](std::size_t reader) { return reader == r || reader < producer; });
                if (!free)
                    return value;
                ops.sum();
                ops.clamp(n.min, n.max);
                *sum = other;
            } else {
                return value;
            }
            absorbed_[r] = true;
            value = n.output;
        }
    }

    // A primitive of one input, value `in` laid out as `src`, making `result` into a slot of its own.
    template <class Primitive>
    void unary(const typename Primitive::primitive_desc& pd, std::uint32_t in, const memory::desc& src,
               std::uint32_t result, const NeuralNetwork::Layer& layer) {
        const Place from = valueAs(in, src);
        const std::size_t slot = newSlot(pd.dst_desc());
        addStep(Primitive(pd), pd,
                {{DNNL_ARG_SRC, src, from}, {DNNL_ARG_DST, pd.dst_desc(), {Kind::buffer, slot}}}, layer);
        made(result, pd.dst_desc(), slot);
    }

    // Records the value a primitive made: where it lies and how.
    void made(std::uint32_t v, const memory::desc& desc, std::size_t slot) {
        home_[v] = desc;
        slotOf_[v] = slot;
    }

    void node(std::size_t i) {
        const Node& n = g_.nodes[i];
        const Shape& out = shapes_[n.output];
        Chain ops;
        NeuralNetwork::Layer layer{n.output, describe(n), {}, 0, false};
        try {
            switch (n.op) {
            case Op::conv:
            case Op::depthwiseConv:
                convolution(i, layer);
                return;
            case Op::add: {
                ops.clamp(n.min, n.max);
                const std::uint32_t result = absorbFollowers(n.output, i, ops, nullptr);
                const memory::desc a = homeOrValueLayout(n.inputs[0]);
                const memory::desc dst = valueDesc(out);
                const dnnl::binary::primitive_desc pd(
                    dnnl::binary::desc(dnnl::algorithm::binary_add, a, a, dst), attributes(ops.postOps()),
                    NeuralPlan::engine());
                const Place first = valueAs(n.inputs[0], a), second = valueAs(n.inputs[1], a);
                const std::size_t slot = newSlot(pd.dst_desc());
                addStep(dnnl::binary(pd), pd,
                        {{DNNL_ARG_SRC_0, a, first},
                         {DNNL_ARG_SRC_1, a, second},
                         {DNNL_ARG_DST, pd.dst_desc(), {Kind::buffer, slot}}},
                        layer);
                made(result, pd.dst_desc(), slot);
                return;
            }
            case Op::clamp:
            case Op::sigmoid: {
                // The node's own operation is the primitive's, the ones after it its post-ops.
                if (n.op == Op::sigmoid)
                    ops.logistic();
                else
                    ops.clamp(n.min, n.max);
                const std::uint32_t result = absorbFollowers(n.output, i, ops, nullptr);
                const memory::desc src = homeOrValueLayout(n.inputs[0]);
                const Chain::Op own =
                    ops.ops().empty() ? Chain::Op{Chain::Kind::clamp, -inf, inf} : ops.ops()[0];
                unary<dnnl::eltwise_forward>(
                    {dnnl::eltwise_forward::desc(dnnl::prop_kind::forward_inference, Chain::algorithmOf(own),
                                                 src, Chain::alphaOf(own), Chain::betaOf(own)),
                     attributes(ops.postOps(1)), NeuralPlan::engine()},
                    n.inputs[0], src, result, layer);
                return;
            }
            case Op::maxPool: {
                const std::uint32_t result = absorbFollowers(n.output, i, ops, nullptr);
                const memory::desc src = homeOrValueLayout(n.inputs[0]);
                unary<dnnl::pooling_forward>(
                    {dnnl::pooling_forward::desc(
                         dnnl::prop_kind::forward_inference, dnnl::algorithm::pooling_max, src,
                         valueDesc(out), {n.strideHeight, n.strideWidth}, {n.kernelHeight, n.kernelWidth},
                         {n.padTop, n.padLeft}, {n.padBottom, n.padRight}),
                     attributes(ops.postOps()), NeuralPlan::engine()},
                    n.inputs[0], src, result, layer);
                return;
            }
            case Op::resize: {
                const std::uint32_t result = absorbFollowers(n.output, i, ops, nullptr);
                const memory::desc src = homeOrValueLayout(n.inputs[0]);
                unary<dnnl::resampling_forward>(
                    {dnnl::resampling_forward::desc(dnnl::prop_kind::forward_inference,
                                                    dnnl::algorithm::resampling_linear, src, valueDesc(out)),
                     attributes(ops.postOps()), NeuralPlan::engine()},
                    n.inputs[0], src, result, layer);
                return;
            }
            case Op::pad: {
                const memory::desc src = homeOrValueLayout(n.inputs[0]);
                const memory::desc dst = valueDesc(out);
                const Place from = valueAs(n.inputs[0], src);
                const std::size_t slot = newSlot(dst);
                plan_->steps.push_back(
                    {dnnl::primitive(),
                     NeuralPlan::Pad{n, shapes_[n.inputs[0]], NeuralPlan::Offsets(src),
                                     NeuralPlan::Offsets(dst), dst.get_size()},
                     {{DNNL_ARG_SRC, src, from}, {DNNL_ARG_DST, dst, {Kind::buffer, slot}}}});
                layer.kernel = "copy";
                plan_->layers.push_back(layer);
                made(n.output, dst, slot);
                return;
            }
            }
        } catch (const dnnl::error& e) {
            refuse(nodeName(n) + ": the network engine refused it (" + e.what() + ")");
        }
    }

    void convolution(std::size_t i, NeuralNetwork::Layer& layer) {
        const Node& n = g_.nodes[i];
        const Shape& in = shapes_[n.inputs[0]];
        const Shape& out = shapes_[n.output];
        const bool depthwise = n.op == Op::depthwiseConv;
        Chain ops;
        ops.clamp(n.min, n.max);
        std::optional<std::uint32_t> sum;
        const std::uint32_t result = absorbFollowers(n.output, i, ops, &sum);

        // The weights as the file has them: [out][kh][kw][in]; depthwise [kh][kw][in × multiplier],
        // output channel c × multiplier + m reading input channel c.
        const memory::dim kh = n.kernelHeight, kw = n.kernelWidth;
        memory::desc given;
        if (depthwise) {
            const memory::dim groups = n.channelsIn, multiplier = n.channelsOut;
            const memory::dim row = groups * multiplier;
            given = memory::desc({groups, multiplier, 1, kh, kw}, memory::data_type::f32,
                                 memory::dims{multiplier, 1, kh * kw * row, kw * row, row});
        } else {
            given = memory::desc({n.channelsOut, n.channelsIn, kh, kw}, memory::data_type::f32,
                                 memory::format_tag::ohwi);
        }
        const memory::desc anyWeights(given.dims(), memory::data_type::f32, memory::format_tag::any);
        const memory::dim outputs = depthwise ? memory::dim{n.channelsIn} * n.channelsOut : n.channelsOut;
        const memory::desc bias({outputs}, memory::data_type::f32, memory::format_tag::a);
        // The picture is taken in the layout the first convolution asks for: handed the blocked
        // one, a convolution of three input channels falls back to a reference kernel.
        const memory::desc src =
            home_[n.inputs[0]] ? *home_[n.inputs[0]]
                               : memory::desc(dimsOf(in), memory::data_type::f32, memory::format_tag::any);
        const memory::desc dst = sum ? *home_[*sum] : valueDesc(out);
        const dnnl::convolution_forward::primitive_desc pd(
            dnnl::convolution_forward::desc(
                dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, src, anyWeights,
                bias, dst, {n.strideHeight, n.strideWidth}, {n.dilationHeight - 1, n.dilationWidth - 1},
                {n.padTop, n.padLeft}, {n.padBottom, n.padRight}),
            attributes(ops.postOps()), NeuralPlan::engine());

        const float* file = g_.weights.data();
        const std::size_t weightsAt = plan_->weights.size();
        plan_->weights.push_back(weights_->get(i, pd.weights_desc(), given, file + n.weights));
        plan_->weights.push_back(weights_->get(i, bias, bias, file + n.bias));
        const Place from = valueAs(n.inputs[0], pd.src_desc());
        const std::size_t slot = sum ? slotOf_[*sum] : newSlot(pd.dst_desc());
        layer.multiplyAdds = static_cast<double>(n.kernelHeight) * n.kernelWidth * out.height * out.width *
                             out.channels * (depthwise ? 1 : n.channelsIn);
        addStep(dnnl::convolution_forward(pd), pd,
                {{DNNL_ARG_SRC, pd.src_desc(), from},
                 {DNNL_ARG_WEIGHTS, pd.weights_desc(), {Kind::weights, weightsAt}},
                 {DNNL_ARG_BIAS, bias, {Kind::weights, weightsAt + 1}},
                 {DNNL_ARG_DST, pd.dst_desc(), {Kind::buffer, slot}}},
                layer);
        made(result, pd.dst_desc(), slot);
    }

    // Each slot gets a buffer from its first step to its last; a buffer no longer used is taken
    // by the next slot it holds (the smallest such), so a run needs a few values' worth of memory.
    void packBuffers() {
        std::vector<std::size_t> first(slots_.size(), none), last(slots_.size(), 0);
        for (std::size_t s = 0; s < plan_->steps.size(); ++s)
            for (const Argument& a : plan_->steps[s].arguments)
                if (a.place.kind == Kind::buffer) {
                    if (first[a.place.index] == none)
                        first[a.place.index] = s;
                    last[a.place.index] = s;
                }
        std::vector<std::size_t> bufferOf(slots_.size(), none);
        std::vector<std::size_t>& bytes = plan_->bufferBytes;
        std::vector<std::size_t> free;
        for (std::size_t s = 0; s < plan_->steps.size(); ++s) {
            for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
                if (first[slot] != s)
                    continue;
                const std::size_t size = slots_[slot].get_size();
                auto best = free.end();
                for (auto f = free.begin(); f != free.end(); ++f)
                    if (bytes[*f] >= size && (best == free.end() || bytes[*f] < bytes[*best]))
                        best = f;
                if (best != free.end()) {
                    bufferOf[slot] = *best;
                    free.erase(best);
                } else {
                    bufferOf[slot] = bytes.size();
                    bytes.push_back(size);
                }
            }
            for (std::size_t slot = 0; slot < slots_.size(); ++slot)
                if (last[slot] == s && first[slot] != none)
                    free.push_back(bufferOf[slot]);
        }
        for (NeuralPlan::Step& step : plan_->steps)
            for (Argument& a : step.arguments)
                if (a.place.kind == Kind::buffer)
                    a.place.index = bufferOf[a.place.index];
    }
};

} // namespace

NeuralPlan::Offsets::Offsets(const memory::desc& desc) {
    const auto& blocking = desc.data.format_desc.blocking;
    if (desc.data.format_kind != dnnl_blocked || desc.data.ndims != 4 || blocking.inner_nblks > 1 ||
        (blocking.inner_nblks == 1 && blocking.inner_idxs[0] != 1))
        refuse("a padding met a layout it cannot copy");
    block = blocking.inner_nblks == 1 ? blocking.inner_blks[0] : 1;
    channel = blocking.strides[1];
    row = blocking.strides[2];
    column = blocking.strides[3];
}

void NeuralPlan::pad(const Pad& pad, const float* input, float* output) {
    const NeuralGraph::Node& n = pad.node;
    std::memset(output, 0, pad.bytes);
    for (std::size_t y = 0; y < pad.input.height; ++y)
        for (std::size_t x = 0; x < pad.input.width; ++x)
            for (std::size_t c = 0; c < pad.input.channels; ++c)
                output[pad.to.at(c + n.channelsIn, y + n.padTop, x + n.padLeft)] =
                    input[pad.from.at(c, y, x)];
}

const dnnl::engine& NeuralPlan::engine() {
    static const dnnl::engine& cpu = *new dnnl::engine(dnnl::engine::kind::cpu, 0);
    return cpu;
}

dnnl::stream& NeuralPlan::stream() {
    thread_local dnnl::stream own(engine());
    return own;
}

void NeuralPlan::runAlone() {
    thread_local const bool alone = (omp_set_num_threads(1), true);
    (void)alone;
}

std::shared_ptr<const NeuralPlan> NeuralPlan::of(const std::shared_ptr<const NeuralGraph>& graph,
                                                 Shape input) {
    struct Entry {
        std::weak_ptr<const NeuralGraph> graph;
        Shape input;
        std::shared_future<void> made; // ready once the plan is made, or failed
        std::shared_ptr<const NeuralPlan> plan;
    };
    static std::mutex& mutex = *new std::mutex;
    static std::list<Entry>& entries = *new std::list<Entry>; // the plans of graphs still alive
    auto same = [&](const Entry& e) {
        return !e.graph.owner_before(graph) && !graph.owner_before(e.graph) && e.input == input;
    };
    std::promise<void> making;
    std::list<Entry>::iterator mine;
    for (;;) {
        std::shared_future<void> other;
        std::list<Entry> gone; // let go outside the lock
        {
            std::lock_guard lock(mutex);
            for (auto e = entries.begin(); e != entries.end();) {
                const auto next = std::next(e);
                if (e->graph.expired())
                    gone.splice(gone.end(), entries, e);
                e = next;
            }
            const auto found = std::find_if(entries.begin(), entries.end(), same);
            if (found == entries.end()) {
                mine = entries.insert(entries.end(), Entry{graph, input, making.get_future().share(), {}});
                break;
            }
            if (found->plan)
                return found->plan;
            other = found->made;
        }
        // Another thread makes it: wait, then look again (it may have failed).
        other.wait();
    }
    runAlone();
    std::shared_ptr<const NeuralPlan> plan;
    try {
        plan = Builder(graph, input).build();
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            entries.erase(mine);
        }
        making.set_value();
        throw;
    }
    {
        std::lock_guard lock(mutex);
        mine->plan = plan;
    }
    making.set_value();
    NeuralEngine::noteLayers(graph->name.empty() ? "network" : graph->name, plan->layers);
    return plan;
}

} // namespace velmora
