#!/usr/bin/python3
"""tools/tfjs_to_graph.py on a tiny TensorFlow.js graph model with every node kind the converter takes.

The graph file it writes must be the one core/detection/NeuralGraphFormat.md describes: each node's
line with TensorFlow's "SAME" padding written out, the weights in the file's layouts (a convolution's
[cout][kh][kw][cin], a depthwise one's [kh][kw][cin · multiplier]) and stored as float32 whatever the
model stored (float16, uint8 with a scale and a minimum, float32). A model it cannot convert ends it
with a message and leaves no graph file.

Usage: tfjs_to_graph_test.py SOURCE_DIR
"""

import base64
import copy
import json
import os
import subprocess
import sys
import tempfile

import numpy as np


def text(value):
    return {"s": base64.b64encode(value.encode()).decode()}


def ints(*values):
    return {"list": {"i": [str(v) for v in values]}}


# An 8 × 8 × 3 picture: a 3 × 3 convolution of stride 2 to 4 channels with its bias and ReLU6, a
# depthwise 3 × 3 with two outputs per channel and no bias, the convolution's channels padded to
# eight and added to it, ReLU, a 2 × 2 max pooling, a resize by two and a sigmoid.
NODES = [
    {"name": "input", "op": "Placeholder"},
    {"name": "conv", "op": "_FusedConv2D", "input": ["input", "w1", "b1"],
     "attr": {"strides": ints(1, 2, 2, 1), "dilations": ints(1, 1, 1, 1), "padding": text("SAME"),
              "data_format": text("NHWC"),
              "fused_ops": {"list": {"s": [text("BiasAdd")["s"], text("Relu6")["s"]]}}}},
    {"name": "padded", "op": "Pad", "input": ["conv", "paddings"]},
    {"name": "dw", "op": "DepthwiseConv2dNative", "input": ["conv", "d1"],
     "attr": {"strides": ints(1, 1, 1, 1), "padding": text("SAME")}},
    {"name": "sum", "op": "AddV2", "input": ["padded", "dw"]},
    {"name": "relu", "op": "Relu", "input": ["sum"]},
    {"name": "pool", "op": "MaxPool", "input": ["relu"],
     "attr": {"ksize": ints(1, 2, 2, 1), "strides": ints(1, 2, 2, 1), "padding": text("SAME")}},
    {"name": "size", "op": "Mul", "input": ["shape", "factor"]},
    {"name": "resized", "op": "ResizeBilinear", "input": ["pool", "size"],
     "attr": {"half_pixel_centers": {"b": True}}},
    {"name": "out", "op": "Sigmoid", "input": ["resized"]},
]

W1 = (np.arange(3 * 3 * 3 * 4, dtype=np.float32).reshape(3, 3, 3, 4) / 16 - 3).astype(np.float16)
B1 = np.array([0.5, -0.25, 1.0, 2.0], np.float32)
D1_CODES = np.arange(3 * 3 * 4 * 2, dtype=np.uint8).reshape(3, 3, 4, 2) * 3
D1_SCALE, D1_MIN = 0.125, -4.0
PADDINGS = np.array([[0, 0], [0, 0], [0, 0], [0, 4]], np.int32)
FACTOR = np.array([2, 2], np.int32)
BATCH_PADDINGS = np.array([[1, 0], [0, 0], [0, 0], [0, 0]], np.int32)

EXPECTED_LINES = [
    "velmora-graph 1",
    # SAME with a 3 × 3 kernel and stride 2 on an even side: nothing before, one after.
    "conv 1 0 3 3 2 2 1 1 0 0 1 1 3 4 0 6 0 108",
    "pad 2 1 0 0 0 0 0 4",
    "dwconv 3 1 3 3 1 1 1 1 1 1 1 1 4 2 -inf inf 112 184",
    "add 4 2 3 -inf inf",
    "clamp 5 4 0 inf",
    "maxpool 6 5 2 2 2 2 0 0 0 0",
    "resize 7 6 2 2 half_pixel",
    "sigmoid 8 7",
    "output 8",
    "output 1",
    "weights 192",
]


def model(nodes):
    weights = [
        {"name": "w1", "shape": [3, 3, 3, 4], "dtype": "float32", "quantization": {"dtype": "float16"}},
        {"name": "b1", "shape": [4], "dtype": "float32"},
        {"name": "paddings", "shape": [4, 2], "dtype": "int32"},
        {"name": "d1", "shape": [3, 3, 4, 2], "dtype": "float32",
         "quantization": {"dtype": "uint8", "scale": D1_SCALE, "min": D1_MIN}},
        {"name": "factor", "shape": [2], "dtype": "int32"},
        {"name": "batch_paddings", "shape": [4, 2], "dtype": "int32"},
    ]
    data = (W1.tobytes() + B1.tobytes() + PADDINGS.tobytes() + D1_CODES.tobytes() + FACTOR.tobytes() +
            BATCH_PADDINGS.tobytes())
    return {"modelTopology": {"node": nodes}, "weightsManifest": [{"paths": ["tiny.bin"], "weights": weights}]}, data


def convert(folder, nodes):
    topology, data = model(nodes)
    with open(os.path.join(folder, "tiny.json"), "w") as f:
        json.dump(topology, f)
    with open(os.path.join(folder, "tiny.bin"), "wb") as f:
        f.write(data)
    out = os.path.join(folder, "tiny.graph")
    if os.path.exists(out):
        os.remove(out)
    run = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tools", "tfjs_to_graph.py"),
                          os.path.join(folder, "tiny.json"), out, "--input", "input",
                          "--output", "out", "--output", "conv"], capture_output=True, text=True)
    return run, out


def changed(name, **attrs):
    nodes = copy.deepcopy(NODES)
    for node in nodes:
        if node["name"] == name:
            node.update(attrs)
    return nodes


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        run, out = convert(folder, NODES)
        if run.returncode != 0:
            failures.append(f"the tiny model does not convert: {run.stderr}")
        else:
            blob = open(out, "rb").read()
            head = blob.split(b"weights 192\n", 1)
            lines = (head[0] + b"weights 192").decode().split("\n")
            if lines != EXPECTED_LINES:
                failures.append("the lines differ:\n" + "\n".join(lines))
            weights = np.frombuffer(head[1] if len(head) == 2 else b"", "<f4")
            if weights.size != 192:
                failures.append(f"{weights.size} weights, not 192")
            else:
                d1 = D1_CODES.astype(np.float32) * np.float32(D1_SCALE) + np.float32(D1_MIN)
                parts = [
                    ("the convolution's weights, [cout][kh][kw][cin]", weights[0:108],
                     W1.astype(np.float32).transpose(3, 0, 1, 2).reshape(-1)),
                    ("the convolution's bias", weights[108:112], B1),
                    ("the depthwise weights, [kh][kw][cin · multiplier]", weights[112:184], d1.reshape(-1)),
                    ("the depthwise bias, none in the model", weights[184:192], np.zeros(8, np.float32)),
                ]
                for what, actual, expected in parts:
                    if not np.array_equal(actual, expected):
                        failures.append(f"{what}: {actual} instead of {expected}")

        refused = [
            ("an operation it does not know", changed("out", op="Softmax"), "op Softmax is not supported"),
            ("a fused activation it does not know",
             changed("conv", attr=dict(NODES[1]["attr"],
                                       fused_ops={"list": {"s": [text("BiasAdd")["s"], text("Elu")["s"]]}})),
             "fused activation Elu is not supported"),
            ("a resize by a part of a pixel", changed("size", input=["shape", "b1"]), "is not a whole number"),
            ("padding across pictures", changed("padded", input=["conv", "batch_paddings"]),
             "padding the batch is not supported"),
        ]
        for name, nodes, message in refused:
            run, out = convert(folder, nodes)
            if run.returncode != 1 or message not in run.stderr:
                failures.append(f"{name}: exit {run.returncode}, {run.stderr!r} (expected {message!r})")
            if os.path.exists(out):
                failures.append(f"{name}: a graph file was left")
    for failure in failures:
        print("tfjs_to_graph_test: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    SOURCE = sys.argv[1]
    sys.exit(main())
