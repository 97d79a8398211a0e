#!/usr/bin/python3
"""Turns the convolutional part of a TensorFlow.js graph model into an ONNX file for OpenCV's dnn.

OpenCV reads ONNX but not TensorFlow.js, so scripts/fetch-models runs this once at set-up.
Only the nodes between the chosen input node and the chosen output nodes are converted; whatever
the graph does after them (the person detector's decoding) is done in C++.

The ONNX graph is NCHW with a free height and width: the picture's sides must be multiples of 32
(the total stride of both detector networks), which keeps TensorFlow's "SAME" padding fixed.

Usage:
  tfjs_to_onnx.py MODEL.json OUT.onnx --input NODE --output NODE [--output NODE ...] [--concat]

The outputs are named output0, output1, ... in the order given; --concat joins them along the
channel axis into one output named "output" (they must share their size).
"""

import argparse
import base64
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

# OpenCV 4.6 takes Relu6 only as a Clip whose bounds are attributes, as in opset 10. Resize needs
# opset 11 for half-pixel sampling; OpenCV reads the Clip attributes whatever the opset says.
OPSET = 11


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
        self.onnx_nodes = []
        self.initializers = []
        self.done = {}

    def const(self, name):
        name = name.split(":")[0]
        if name in self.weights:
            return self.weights[name]
        raise ConversionError(f"{name} is not a constant")

    def add_initializer(self, name, array):
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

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

    def activation(self, node, x):
        """Appends the activation of a fused op; returns the output name."""
        fused = attr_value(node, "fused_ops", [])
        out = node["name"]
        extra = [op for op in fused if op != "BiasAdd"]
        if not extra:
            return x
        if len(extra) > 1:
            raise ConversionError(f"{node['name']}: fused ops {fused} are not supported")
        op = extra[0]
        if op == "Relu":
            self.onnx_nodes.append(helper.make_node("Relu", [x], [out]))
        elif op == "Relu6":
            self.onnx_nodes.append(helper.make_node("Clip", [x], [out], min=0.0, max=6.0))
        else:
            raise ConversionError(f"{node['name']}: fused activation {op} is not supported")
        return out

    def convert(self, name):
        """Converts the node that produces `name` (and everything before it); returns its ONNX name."""
        name = name.split(":")[0]
        if name in self.done:
            return self.done[name]
        node = self.nodes.get(name)
        if node is None:
            raise ConversionError(f"unknown node {name}")
        op = node["op"]
        inputs = node.get("input", [])
        out = name

        if op in ("_FusedConv2D", "Conv2D", "FusedDepthwiseConv2dNative", "DepthwiseConv2dNative"):
            x = self.convert(inputs[0])
            f = self.const(inputs[1])  # KH, KW, Cin, Cout (or multiplier for depthwise)
            kh, kw, cin, cm = f.shape
            strides, dilations, pads = self.conv_pads(node, kh, kw)
            depthwise = "Depthwise" in op
            if depthwise:
                w = f.transpose(2, 3, 0, 1).reshape(cin * cm, 1, kh, kw)
                group = cin
            else:
                w = f.transpose(3, 2, 0, 1)
                group = 1
            conv_inputs = [x, self.add_initializer(name + "/W", w.astype(np.float32))]
            fused = attr_value(node, "fused_ops", [])
            if op.startswith(("_Fused", "Fused")):
                if not fused or fused[0] != "BiasAdd" or len(inputs) < 3:
                    raise ConversionError(f"{name}: fused ops {fused} are not supported")
                conv_inputs.append(self.add_initializer(name + "/B", self.const(inputs[2]).astype(np.float32)))
            has_act = any(o != "BiasAdd" for o in fused)
            conv_out = name + "/conv" if has_act else out
            self.onnx_nodes.append(helper.make_node(
                "Conv", conv_inputs, [conv_out], kernel_shape=[kh, kw], strides=strides,
                dilations=dilations, pads=pads, group=group))
            out = self.activation(node, conv_out)
        elif op in ("AddV2", "Add"):
            a, b = (self.convert(i) for i in inputs)
            self.onnx_nodes.append(helper.make_node("Add", [a, b], [out]))
        elif op in ("Relu", "Sigmoid"):
            self.onnx_nodes.append(helper.make_node(op, [self.convert(inputs[0])], [out]))
        elif op == "Relu6":
            self.onnx_nodes.append(helper.make_node("Clip", [self.convert(inputs[0])], [out], min=0.0, max=6.0))
        elif op == "MaxPool":
            x = self.convert(inputs[0])
            ksize = attr_value(node, "ksize")
            strides, _, pads = self.conv_pads(node, ksize[1], ksize[2])
            self.onnx_nodes.append(helper.make_node(
                "MaxPool", [x], [out], kernel_shape=ksize[1:3], strides=strides, pads=pads))
        elif op == "Pad":
            x = self.convert(inputs[0])
            p = self.const(inputs[1]).astype(np.int64)  # [[begin, end]] per NHWC axis
            nchw = p[[0, 3, 1, 2]]
            pads = np.concatenate([nchw[:, 0], nchw[:, 1]])
            self.onnx_nodes.append(helper.make_node(
                "Pad", [x, self.add_initializer(name + "/pads", pads)], [out], mode="constant"))
        elif op == "ResizeBilinear":
            x = self.convert(inputs[0])
            factor = self.resize_factor(inputs[1])
            scales = np.array([1, 1, factor[0], factor[1]], np.float32)
            mode = "align_corners" if attr_value(node, "align_corners", False) else (
                "half_pixel" if attr_value(node, "half_pixel_centers", False) else "asymmetric")
            roi = self.add_initializer(name + "/roi", np.zeros([0], np.float32))
            self.onnx_nodes.append(helper.make_node(
                "Resize", [x, roi, self.add_initializer(name + "/scales", scales)], [out],
                mode="linear", coordinate_transformation_mode=mode))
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
    parser.add_argument("--concat", action="store_true", help="join the outputs along the channels")
    args = parser.parse_args()

    with open(args.model) as f:
        model = json.load(f)
    weights = load_weights(model, os.path.dirname(os.path.abspath(args.model)))
    conv = Converter(model, weights)
    conv.done[args.input] = "input"
    outs = [conv.convert(o) for o in args.output]
    if args.concat:
        conv.onnx_nodes.append(helper.make_node("Concat", outs, ["output"], axis=1))
        out_names = ["output"]
    else:
        # Plain names in --output order, so that the reader need not know the graph's node names.
        out_names = [f"output{i}" for i in range(len(outs))]
        renamed = dict(zip(outs, out_names))
        for n in conv.onnx_nodes:
            n.input[:] = [renamed.get(i, i) for i in n.input]
            n.output[:] = [renamed.get(o, o) for o in n.output]

    graph = helper.make_graph(
        conv.onnx_nodes, os.path.basename(args.out),
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, "height", "width"])],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, f"{n}_c", f"{n}_h", f"{n}_w"])
         for n in out_names],
        conv.initializers)
    result = helper.make_model(graph, producer_name="velmora tfjs_to_onnx",
                               opset_imports=[helper.make_opsetid("", OPSET)])
    tmp = args.out + ".tmp"
    onnx.save(result, tmp)
    os.replace(tmp, args.out)


if __name__ == "__main__":
    try:
        main()
    except (ConversionError, OSError, KeyError, ValueError) as e:
        print(f"tfjs_to_onnx: {e}", file=sys.stderr)
        sys.exit(1)
