/*
 * Turns a graph file, text lines followed by raw floats, into a checked list of nodes, and works
 * out value sizes and the amount of work for a given input. read() loads the bytes and hands them
 * to parse(), which reads line by line up to the weights and then checks each node against them.
 * shapes() and multiplyAdds() walk the nodes in file order, relying on parse() having refused a
 * value used before it is made. Whatever is wrong ends in a NeuralGraphError.
 */
#include "detection/NeuralGraph.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>

namespace velmora {

namespace {

// The line break is part of it, so the first line must match to its end.
constexpr std::string_view magic = "velmora-graph 1\n";
// Far beyond the detector's networks (about 130 nodes, 5 million weights); a file claiming more is
// damaged, and is refused before anything that large is allocated.
constexpr std::size_t maxValues = 100'000;
// Limits the fields as they are read and, in shapes(), the computed sides and channels as well. A
// side with two pads is then at most 196,608, which fits easily in 32 bits.
constexpr std::size_t maxSide = 1 << 16;

// Being noreturn, it can end a branch of a function that returns a value, as in read().
[[noreturn]] void fail(const std::string& what) {
    throw NeuralGraphError(what);
}

// The whitespace-separated words of one line.
std::vector<std::string_view> words(std::string_view line) {
    // The words are views into the line, not copies, so they last only as long as the bytes being
    // parsed.
    std::vector<std::string_view> result;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        // Spaces at the end of a line leave nothing after them, which must not count as a word.
        if (i > start)
            result.push_back(line.substr(start, i - start));
    }
    return result;
}

// Reads a whole word as an unsigned decimal number of at most `limit`, the limit included. A sign,
// a trailing character as in "12x" or a value too large for 64 bits is refused.
std::uint64_t number(std::string_view word, std::uint64_t limit, std::size_t lineNumber) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc{} || end != word.data() + word.size() || value > limit)
        fail("line " + std::to_string(lineNumber) + ": \"" + std::string(word) + "\" is not a valid number");
    return value;
}

// Infinite bounds mean that a side is not clamped: "0 inf" keeps everything from zero up.
float bound(std::string_view word, std::size_t lineNumber) {
    if (word == "inf")
        return std::numeric_limits<float>::infinity();
    if (word == "-inf")
        return -std::numeric_limits<float>::infinity();
    float value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc{} || end != word.data() + word.size())
        fail("line " + std::to_string(lineNumber) + ": \"" + std::string(word) + "\" is not a valid bound");
    return value;
}

} // namespace

std::shared_ptr<const NeuralGraph> NeuralGraph::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        fail(file.string() + " cannot be opened");
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad())
        fail(file.string() + " cannot be read");
    try {
        return parse(bytes, file.stem().string());
    } catch (const NeuralGraphError& e) {
        // parse() knows only lines and values, so the file's name is put in front of its message
        // here.
        fail(file.filename().string() + ": " + e.what());
    }
}

std::shared_ptr<const NeuralGraph> NeuralGraph::parse(std::string_view bytes, std::string name) {
    if (!bytes.starts_with(magic))
        fail("not a network graph");
    auto graph = std::make_shared<NeuralGraph>();
    graph->name = std::move(name);
    std::size_t pos = magic.size();
    std::size_t lineNumber = 1;
    std::vector<bool> made{true}; // value 0, the input
    // Checks and records the order of values. With `existing`, the word must name a value already
    // made; without it, one not made yet, which is then marked as made. Value 0 is marked from the
    // start, so a node can read the input but not overwrite it.
    auto value = [&](std::string_view word, bool existing) {
        const auto id = static_cast<std::uint32_t>(number(word, maxValues, lineNumber));
        if (existing ? (id >= made.size() || !made[id]) : (id < made.size() && made[id]))
            fail("line " + std::to_string(lineNumber) + ": value " + std::string(word) +
                 (existing ? " is used before it is made" : " is made twice"));
        if (!existing) {
            // Numbers may skip ahead; those skipped stay unmade and cannot be read until a node
            // makes them.
            if (id >= made.size())
                made.resize(id + 1, false);
            made[id] = true;
        }
        return id;
    };
    for (;;) {
        const std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos)
            fail("the weights are missing");
        const auto w = words(bytes.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;
        if (w.empty())
            fail("line " + std::to_string(lineNumber) + " is empty");
        const std::string_view op = w[0];
        // `count` includes the operation's own name, while the message counts only the fields
        // after it: expect(19) reports 18. It has to come before any field is read, as the words
        // are indexed without a further check.
        auto expect = [&](std::size_t count) {
            if (w.size() != count)
                fail("line " + std::to_string(lineNumber) + ": " + std::string(op) + " takes " +
                     std::to_string(count - 1) + " fields, not " + std::to_string(w.size() - 1));
        };
        auto side = [&](std::size_t i) {
            return static_cast<std::uint32_t>(number(w[i], maxSide, lineNumber));
        };
        // Pads top, left, bottom, right from field i on.
        auto pads = [&](Node& node, std::size_t i) {
            node.padTop = side(i);
            node.padLeft = side(i + 1);
            node.padBottom = side(i + 2);
            node.padRight = side(i + 3);
        };
        // Kernel and stride sides from field 3 on, then the dilations if `dilated`, then the pads.
        auto window = [&](Node& node, bool dilated) {
            node.kernelHeight = side(3);
            node.kernelWidth = side(4);
            node.strideHeight = side(5);
            node.strideWidth = side(6);
            // With dilations the pads start at field 9 and end at 12, so a convolution's channels
            // follow at 13; without them the pads fill 7 to 10, the last fields of a max pooling.
            std::size_t next = 7;
            if (dilated) {
                node.dilationHeight = side(7);
                node.dilationWidth = side(8);
                next = 9;
            }
            pads(node, next);
        };
        if (op == "weights") {
            expect(2);
            // Capping the count at the file's size keeps the multiplication by four from wrapping.
            // Everything after this line must be the weights, to the byte: "weights 3" needs
            // exactly 12 more.
            const std::uint64_t count = number(w[1], bytes.size(), lineNumber);
            if (bytes.size() - pos != count * sizeof(float))
                fail("the weights hold " + std::to_string(bytes.size() - pos) + " bytes, not " +
                     std::to_string(count * sizeof(float)));
            graph->weights.resize(count);
            // The file is little-endian, as is every machine this runs on.
            if (count > 0)
                std::memcpy(graph->weights.data(), bytes.data() + pos, count * sizeof(float));
            break;
        }
        if (op == "output") {
            expect(2);
            // Outputs are listed after the nodes that make them, and their order here is the order
            // in which a network numbers its outputs.
            const std::uint32_t id = value(w[1], true);
            if (id == 0)
                fail("line " + std::to_string(lineNumber) + ": the input cannot be an output");
            graph->outputs.push_back(id);
            continue;
        }
        Node node;
        if (op == "conv" || op == "dwconv") {
            expect(19);
            node.op = op == "conv" ? Op::conv : Op::depthwiseConv;
            node.inputs[0] = value(w[2], true);
            window(node, true);
            node.channelsIn = side(13);
            node.channelsOut = side(14);
            node.min = bound(w[15], lineNumber);
            node.max = bound(w[16], lineNumber);
            // The weights have not been read yet, so the offsets get only a rough limit here; the
            // loop after parsing checks them against the real count.
            node.weights = number(w[17], bytes.size(), lineNumber);
            node.bias = number(w[18], bytes.size(), lineNumber);
        } else if (op == "add") {
            expect(6);
            node.op = Op::add;
            node.inputs[0] = value(w[2], true);
            node.inputs[1] = value(w[3], true);
            node.min = bound(w[4], lineNumber);
            node.max = bound(w[5], lineNumber);
        } else if (op == "clamp") {
            expect(5);
            node.op = Op::clamp;
            node.inputs[0] = value(w[2], true);
            node.min = bound(w[3], lineNumber);
            node.max = bound(w[4], lineNumber);
        } else if (op == "sigmoid") {
            expect(3);
            node.op = Op::sigmoid;
            node.inputs[0] = value(w[2], true);
        } else if (op == "maxpool") {
            expect(11);
            node.op = Op::maxPool;
            node.inputs[0] = value(w[2], true);
            window(node, false);
        } else if (op == "pad") {
            expect(9);
            node.op = Op::pad;
            node.inputs[0] = value(w[2], true);
            pads(node, 3);
            node.channelsIn = side(7);
            node.channelsOut = side(8);
        } else if (op == "resize") {
            expect(6);
            node.op = Op::resize;
            node.inputs[0] = value(w[2], true);
            // A resize keeps its whole-number scale factors in the stride fields; shapes()
            // multiplies the sides by them.
            node.strideHeight = side(3);
            node.strideWidth = side(4);
            if (w[5] == "half_pixel")
                node.sampling = Sampling::halfPixel;
            else if (w[5] == "align_corners")
                node.sampling = Sampling::alignCorners;
            else if (w[5] == "asymmetric")
                node.sampling = Sampling::asymmetric;
            else
                fail("line " + std::to_string(lineNumber) + ": unknown sampling \"" + std::string(w[5]) +
                     "\"");
        } else {
            fail("line " + std::to_string(lineNumber) + ": unknown node \"" + std::string(op) + "\"");
        }
        if (w.size() < 2)
            fail("line " + std::to_string(lineNumber) + " has no output");
        // The output is taken last, so that a node cannot use its own output.
        node.output = value(w[1], false);
        graph->nodes.push_back(node);
    }
    if (graph->nodes.empty() || graph->outputs.empty())
        fail("the graph has no nodes or no outputs");
    // One more than the highest value number, so that a value's number can index any array of this
    // size, even where numbers were skipped.
    graph->valueCount = static_cast<std::uint32_t>(made.size());

    // Every node's parameters and weights must make sense before anything is built from them.
    for (const Node& n : graph->nodes) {
        const bool convolution = n.op == Op::conv || n.op == Op::depthwiseConv;
        const bool window = convolution || n.op == Op::maxPool;
        // A stride of zero would divide by zero in shapes(), and a kernel of zero would wrap in
        // its `kernel - 1`. Max pooling has no dilation fields and passes with the default of 1.
        if (window && (n.kernelHeight == 0 || n.kernelWidth == 0 || n.strideHeight == 0 ||
                       n.strideWidth == 0 || n.dilationHeight == 0 || n.dilationWidth == 0))
            fail("node of value " + std::to_string(n.output) + " has an empty window");
        if (n.op == Op::resize && (n.strideHeight == 0 || n.strideWidth == 0))
            fail("node of value " + std::to_string(n.output) + " resizes by zero");
        // Written as a negation so that a bound that is not a number fails too. Equal bounds are
        // refused as well.
        if ((n.op == Op::add || n.op == Op::clamp || convolution) && !(n.min < n.max))
            fail("node of value " + std::to_string(n.output) + " clamps to nothing");
        if (!convolution)
            continue;
        if (n.channelsIn == 0 || n.channelsOut == 0)
            fail("node of value " + std::to_string(n.output) + " has no channels");
        // A depthwise node's second channel field is a multiplier: 96 channels times 2 make 192
        // outputs, each with its own bias and a kernel over one input channel. A plain 1×1
        // convolution from 96 to 576 channels needs 55,296 weights and 576 biases.
        const std::size_t out = n.op == Op::conv ? n.channelsOut : std::size_t{n.channelsIn} * n.channelsOut;
        const std::size_t kernel =
            std::size_t{n.kernelHeight} * n.kernelWidth * out * (n.op == Op::conv ? n.channelsIn : 1);
        // Each offset is compared with the size before it is subtracted from it, as the unsigned
        // difference would otherwise wrap to a huge number.
        if (n.weights > graph->weights.size() || graph->weights.size() - n.weights < kernel ||
            n.bias > graph->weights.size() || graph->weights.size() - n.bias < out)
            fail("node of value " + std::to_string(n.output) + " reaches beyond the weights");
    }
    return graph;
}

std::vector<NeuralGraph::Shape> NeuralGraph::shapes(Shape input) const {
    std::vector<Shape> shape(valueCount);
    shape[0] = input;
    // How many positions a window takes along one side, 0 if it does not fit once. A side of 224
    // with one pad after it, kernel 3 and stride 2 gives (225 - 3) / 2 + 1 = 112. Dilation 2 would
    // make the same kernel reach over 5.
    auto windowed = [](std::uint32_t side, std::uint32_t before, std::uint32_t after, std::uint32_t kernel,
                       std::uint32_t dilation, std::uint32_t stride) -> std::uint32_t {
        const std::uint64_t padded = std::uint64_t{side} + before + after;
        const std::uint64_t reach = std::uint64_t{kernel - 1} * dilation + 1;
        return padded < reach ? 0 : static_cast<std::uint32_t>((padded - reach) / stride + 1);
    };
    for (const Node& n : nodes) {
        const Shape in = shape[n.inputs[0]];
        // Starts as the input's shape, which is already the answer for additions, clamps and
        // sigmoids, and for the channels of pooling and resizing.
        Shape out = in;
        switch (n.op) {
        case Op::conv:
        case Op::depthwiseConv:
        case Op::maxPool:
            if (n.op != Op::maxPool && in.channels != n.channelsIn)
                fail("node of value " + std::to_string(n.output) + " takes " + std::to_string(n.channelsIn) +
                     " channels, not " + std::to_string(in.channels));
            out.height =
                windowed(in.height, n.padTop, n.padBottom, n.kernelHeight, n.dilationHeight, n.strideHeight);
            out.width =
                windowed(in.width, n.padLeft, n.padRight, n.kernelWidth, n.dilationWidth, n.strideWidth);
            if (n.op == Op::conv)
                out.channels = n.channelsOut;
            else if (n.op == Op::depthwiseConv)
                out.channels = n.channelsIn * n.channelsOut;
            break;
        case Op::add:
            // Both terms must have the same shape; nothing is stretched to fit.
            if (!(shape[n.inputs[1]] == in))
                fail("node of value " + std::to_string(n.output) + " adds values of different sizes");
            break;
        case Op::clamp:
        case Op::sigmoid:
            break;
        case Op::pad:
            out = Shape{in.height + n.padTop + n.padBottom, in.width + n.padLeft + n.padRight,
                        in.channels + n.channelsIn + n.channelsOut};
            break;
        // Capping at one above the limit lets the check below refuse the result. Without it,
        // 65,536 × 65,536 would become 0 in 32 bits.
        case Op::resize:
            // Both at most maxSide: the product cannot wrap in 64 bits.
            out.height = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(std::uint64_t{in.height} * n.strideHeight, maxSide + 1));
            out.width = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(std::uint64_t{in.width} * n.strideWidth, maxSide + 1));
            break;
        }
        if (out.height == 0 || out.width == 0 || out.channels == 0 || out.height > maxSide ||
            out.width > maxSide || out.channels > maxSide)
            fail("the input of " + std::to_string(input.width) + " × " + std::to_string(input.height) +
                 " is too small or too large for node of value " + std::to_string(n.output));
        shape[n.output] = out;
    }
    return shape;
}

// Counted in double, as the products outgrow 32 bits quickly. A 3×3 convolution from 3 channels to
// 112 × 112 × 32 takes 9 × 112 × 112 × 32 × 3 = 10,838,016.
double NeuralGraph::multiplyAdds(Shape input) const {
    const std::vector<Shape> shape = shapes(input);
    double total = 0;
    for (const Node& n : nodes) {
        const Shape& out = shape[n.output];
        const double window =
            static_cast<double>(n.kernelHeight) * n.kernelWidth * out.height * out.width * out.channels;
        if (n.op == Op::conv)
            total += window * n.channelsIn;
        else if (n.op == Op::depthwiseConv)
            total += window;
    }
    return total;
}

} // namespace velmora
