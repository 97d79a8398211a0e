#!/usr/bin/python3
"""Turns the convolutional part of a TensorFlow.js graph model into a graph file for the detector.

The detector's engine has no model reader of its own: it is handed a graph file in the format
core/detection/NeuralGraphFormat.md describes, which this writes. scripts/fetch-models runs it once
at set-up and writes the nodes between the chosen input node and the chosen output nodes; whatever
the graph does after them (the person detector's decoding) is done in C++. Weights stored as
float16 or as uint8/uint16 with a scale and a minimum are written as float32.

The input's height and width are free: the picture's sides must be multiples of 32 (the total
stride of both detector networks), which keeps TensorFlow's "SAME" padding fixed.

Usage:
  tfjs_to_graph.py MODEL.json OUT --input NODE --output NODE [--output NODE ...]
"""

import argparse
import base64
import json
import os
import sys

import numpy as np

class ConversionError(Exception):
    pass


def load_weights(model, folder):
    """Reads every weight of the manifest into float32 or int32 numpy arrays, by name."""
    weights = {}
    for group in model["weightsManifest"]:
        data = b"".join(open(os.path.join(folder, p), "rb").read() for p in group["paths"])
        offset = 0
        for w in group["weights"]:
            shape = [int(d) for d in w["shape"]]
            count = int(np.prod(shape)) if shape else 1
            q = w.get("quantization")
            if q and q["dtype"] == "float16":
                a = np.frombuffer(data, np.float16, count, offset).astype(np.float32)
                offset += 2 * count
            elif q and q["dtype"] in ("uint8", "uint16"):
                dt = np.uint8 if q["dtype"] == "uint8" else np.uint16
                raw = np.frombuffer(data, dt, count, offset)
                offset += raw.itemsize * count
                a = raw.astype(np.float32) * np.float32(q["scale"]) + np.float32(q["min"])
            elif w["dtype"] == "float32":
                a = np.frombuffer(data, np.float32, count, offset)
                offset += 4 * count
            elif w["dtype"] == "int32":
                a = np.frombuffer(data, np.int32, count, offset)
                offset += 4 * count
            else:
                raise ConversionError(f"weight {w['name']}: unsupported type {w['dtype']} {q}")
            weights[w["name"]] = a.reshape(shape)
        if offset != len(data):
            raise ConversionError(f"weights of {group['paths']}: {len(data)} bytes, manifest reads {offset}")
    return weights


def attr_value(node, key, default=None):
    a = node.get("attr", {}).get(key)
    if a is None:
        return default
    if "s" in a:
        return base64.b64decode(a["s"]).decode()
    if "list" in a:
        lst = a["list"]
        if "s" in lst:
            return [base64.b64decode(s).decode() for s in lst["s"]]
        if "i" in lst:
            return [int(i) for i in lst["i"]]
        return []
    if "i" in a:
        return int(a["i"])
    if "f" in a:
        return float(a["f"])
    if "b" in a:
        return bool(a["b"])
    return default


def same_pads(kernel, stride, dilation):
    """TensorFlow's SAME padding for a side divisible by the stride: [begin, end], odd one at the end."""
    effective = (kernel - 1) * dilation + 1
    total = max(effective - stride, 0)
    return [total // 2, total - total // 2]


class Converter:
    def __init__(self, model, weights):
        self.nodes = {n["name"]: n for n in model["modelTopology"]["node"]}
        self.weights = weights
        self.lines = []
        self.blob = []
        self.blob_size = 0
        self.done = {}
        self.values = 1  # value 0 is the input

    def const(self, name):
        name = name.split(":")[0]
        if name in self.weights:
            return self.weights[name]
        raise ConversionError(f"{name} is not a constant")

    def add_weights(self, array):
        """Appends float32 numbers to the blob; returns their offset in floats."""
        a = np.ascontiguousarray(array, dtype="<f4").reshape(-1)
        offset = self.blob_size
        self.blob.append(a)
        self.blob_size += a.size
        return offset

    def new_value(self):
        self.values += 1
        return self.values - 1

    def emit(self, *fields):
        self.lines.append(" ".join(str(f) for f in fields))

    def conv_pads(self, node, kh, kw):
        strides = attr_value(node, "strides", [1, 1, 1, 1])
        dilations = attr_value(node, "dilations", [1, 1, 1, 1])
        padding = attr_value(node, "padding", "VALID")
        if attr_value(node, "data_format", "NHWC") != "NHWC":
            raise ConversionError(f"{node['name']}: only NHWC is supported")
        if padding == "SAME":
            ph = same_pads(kh, strides[1], dilations[1])
            pw = same_pads(kw, strides[2], dilations[2])
        elif padding == "VALID":
            ph, pw = [0, 0], [0, 0]
        else:
            raise ConversionError(f"{node['name']}: padding {padding} is not supported")
        return strides[1:3], dilations[1:3], [ph[0], pw[0], ph[1], pw[1]]

    @staticmethod
    def activation_range(node, fused):
        """The clamp of a fused op's activation."""
        extra = [op for op in fused if op != "BiasAdd"]
        if not extra:
            return "-inf", "inf"
        if len(extra) > 1:
            raise ConversionError(f"{node['name']}: fused ops {fused} are not supported")
        if extra[0] == "Relu":
            return 0, "inf"
        if extra[0] == "Relu6":
            return 0, 6
        raise ConversionError(f"{node['name']}: fused activation {extra[0]} is not supported")

    def convert(self, name):
        """Converts the node that produces `name` (and everything before it); returns its value."""
        name = name.split(":")[0]
        if name in self.done:
            return self.done[name]
        node = self.nodes.get(name)
        if node is None:
            raise ConversionError(f"unknown node {name}")
        op = node["op"]
        inputs = node.get("input", [])

        if op in ("_FusedConv2D", "Conv2D", "FusedDepthwiseConv2dNative", "DepthwiseConv2dNative"):
            x = self.convert(inputs[0])
            f = self.const(inputs[1])  # KH, KW, Cin, Cout (or multiplier for depthwise)
            kh, kw, cin, cm = f.shape
            strides, dilations, pads = self.conv_pads(node, kh, kw)
            depthwise = "Depthwise" in op
            fused = attr_value(node, "fused_ops", [])
            if op.startswith(("_Fused", "Fused")):
                if not fused or fused[0] != "BiasAdd" or len(inputs) < 3:
                    raise ConversionError(f"{name}: fused ops {fused} are not supported")
                bias = self.const(inputs[2])
            else:
                fused = []
                bias = np.zeros([cin * cm if depthwise else cm], np.float32)
            lo, hi = self.activation_range(node, fused)
            if depthwise:
                w = self.add_weights(f.reshape(1, kh, kw, cin * cm))
            else:
                w = self.add_weights(f.transpose(3, 0, 1, 2))
            b = self.add_weights(bias)
            out = self.new_value()
            self.emit("dwconv" if depthwise else "conv", out, x, kh, kw, *strides, *dilations, *pads,
                      cin, cm, lo, hi, w, b)
        elif op in ("AddV2", "Add"):
            a, b = (self.convert(i) for i in inputs)
            out = self.new_value()
            self.emit("add", out, a, b, "-inf", "inf")
        elif op == "Relu":
            x = self.convert(inputs[0])
            out = self.new_value()
            self.emit("clamp", out, x, 0, "inf")
        elif op == "Relu6":
            x = self.convert(inputs[0])
            out = self.new_value()
            self.emit("clamp", out, x, 0, 6)
        elif op == "Sigmoid":
            x = self.convert(inputs[0])
            out = self.new_value()
            self.emit("sigmoid", out, x)
        elif op == "MaxPool":
            x = self.convert(inputs[0])
            ksize = attr_value(node, "ksize")
            strides, _, pads = self.conv_pads(node, ksize[1], ksize[2])
            out = self.new_value()
            self.emit("maxpool", out, x, ksize[1], ksize[2], *strides, *pads)
        elif op == "Pad":
            x = self.convert(inputs[0])
            p = self.const(inputs[1]).astype(np.int64)  # [[begin, end]] per NHWC axis
            if p[0].any():
                raise ConversionError(f"{name}: padding the batch is not supported")
            out = self.new_value()
            self.emit("pad", out, x, p[1][0], p[2][0], p[1][1], p[2][1], p[3][0], p[3][1])
        elif op == "ResizeBilinear":
            x = self.convert(inputs[0])
            factor = self.resize_factor(inputs[1])
            if any(f != int(f) or f < 1 for f in factor):
                raise ConversionError(f"{name}: resize factor {factor} is not a whole number")
            mode = "align_corners" if attr_value(node, "align_corners", False) else (
                "half_pixel" if attr_value(node, "half_pixel_centers", False) else "asymmetric")
            out = self.new_value()
            self.emit("resize", out, x, int(factor[0]), int(factor[1]), mode)
        else:
            raise ConversionError(f"{name}: op {op} is not supported")
        self.done[name] = out
        return out

    def resize_factor(self, size_name):
        """The size input of an upsampling is Shape(x)[1:3] * constant: returns that constant."""
        node = self.nodes[size_name.split(":")[0]]
        if node["op"] != "Mul":
            raise ConversionError(f"{size_name}: the resize size must be a multiple of the input size")
        for i in node["input"]:
            n = i.split(":")[0]
            if n in self.weights:
                return [float(v) for v in self.weights[n].reshape(-1)]
        raise ConversionError(f"{size_name}: no constant resize factor")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model")
    parser.add_argument("out")
    parser.add_argument("--input", required=True, help="graph node that takes the normalised NHWC picture")
    parser.add_argument("--output", action="append", required=True, help="graph node to expose")
    args = parser.parse_args()

    with open(args.model) as f:
        model = json.load(f)
    weights = load_weights(model, os.path.dirname(os.path.abspath(args.model)))
    conv = Converter(model, weights)
    conv.done[args.input] = 0
    outs = [conv.convert(o) for o in args.output]
    text = ["velmora-graph 1"] + conv.lines + [f"output {o}" for o in outs] + [f"weights {conv.blob_size}"]
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(("\n".join(text) + "\n").encode())
        for a in conv.blob:
            f.write(a.tobytes())
    os.replace(tmp, args.out)


if __name__ == "__main__":
    try:
        main()
    except (ConversionError, OSError, KeyError, ValueError) as e:
        print(f"tfjs_to_graph: {e}", file=sys.stderr)
        sys.exit(1)
