"""Small stand-in models for the OCR engine tests, built with python3-onnx.

Detection: the probability map is the blue plane, from 0 (blue 0) to 1 (blue 255).
Recognition: every 8 columns are one time step; where blue is present in more
than half of them (blank scores 0.5, a letter more only then), the ratio of red
to blue picks the letter (a: red 0, b: red 128, c: red 255); green marks
the zero padding of a batch as blank. So a picture drawn in those colours on
black reads as known text.

Usage: make_models.py OUT_DIR
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]
LETTERS = {"a": 0.0, "b": 128 / 255, "c": 1.0}


def const(name, value, dtype=np.float32):
    return numpy_helper.from_array(np.array(value, dtype=dtype), name)


def save(graph, path, metadata=None):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="penrik-tests")
    model.ir_version = 8
    for key, value in (metadata or {}).items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    onnx.checker.check_model(model)
    onnx.save(model, path)


def detection(path, output="map4", input_shape=("n", 3, "h", "w")):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, list(input_shape))
    nodes = [
        helper.make_node("Slice", ["x", "zero", "one", "one"], ["blue"]),
        helper.make_node("Add", ["blue", "onef"], ["b1"]),
        helper.make_node("Mul", ["b1", "half"], ["map"]),
    ]
    inits = [const("zero", [0], np.int64), const("one", [1], np.int64),
             const("onef", 1.0), const("half", 0.5)]
    if output == "map4":
        out = helper.make_tensor_value_info("map", TensorProto.FLOAT, ["n", 1, "h", "w"])
    elif output == "flat":
        nodes.append(helper.make_node("Reshape", ["map", "flat_shape"], ["flat"]))
        inits.append(const("flat_shape", [-1], np.int64))
        out = helper.make_tensor_value_info("flat", TensorProto.FLOAT, ["k"])
    elif output == "int":
        nodes.append(helper.make_node("Cast", ["map"], ["ints"], to=TensorProto.INT64))
        out = helper.make_tensor_value_info("ints", TensorProto.INT64, ["n", 1, "h", "w"])
    graph = helper.make_graph(nodes, "det", [x], [out], inits)
    save(graph, path)


def recognition(path, metadata, classes_dim=5, rank=3):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, 48, "w"])
    nodes = [
        helper.make_node("Add", ["x", "onef"], ["x1"]),
        helper.make_node("Mul", ["x1", "half"], ["p"]),
        helper.make_node("MaxPool", ["p"], ["column"], kernel_shape=[48, 1], strides=[48, 1]),
        helper.make_node("AveragePool", ["column"], ["pool"], kernel_shape=[1, 8], strides=[1, 8]),
        helper.make_node("Split", ["pool"], ["b", "g", "r"], axis=1),
        helper.make_node("Mul", ["g", "two"], ["g2"]),
        helper.make_node("Sub", ["b", "g2"], ["presence"]),
        helper.make_node("Add", ["b", "eps"], ["b_eps"]),
        helper.make_node("Div", ["r", "b_eps"], ["ratio"]),
        helper.make_node("Mul", ["presence", "four"], ["p4"]),
        helper.make_node("Sub", ["p4", "one_half"], ["base"]),
        helper.make_node("Mul", ["presence", "zerof"], ["zeros"]),
        helper.make_node("Add", ["zeros", "half"], ["blank"]),
    ]
    inits = [const("onef", 1.0), const("half", 0.5), const("two", 2.0), const("eps", 0.001),
             const("four", 4.0), const("zerof", 0.0), const("one_half", 1.5)]
    scores = ["blank"]
    levels = list(LETTERS.values()) + [10.0]  # the space is never drawn
    for i, level in enumerate(levels):
        nodes += [
            helper.make_node("Sub", ["ratio", f"l{i}"], [f"d{i}"]),
            helper.make_node("Mul", [f"d{i}", f"d{i}"], [f"dd{i}"]),
            helper.make_node("Mul", [f"dd{i}", "four"], [f"dd4{i}"]),
            helper.make_node("Sub", ["base", f"dd4{i}"], [f"s{i}"]),
        ]
        inits.append(const(f"l{i}", level))
        scores.append(f"s{i}")
    nodes += [
        helper.make_node("Concat", scores, ["cat"], axis=1),  # [n, 5, 1, t]
        helper.make_node("Squeeze", ["cat", "axis2"], ["sq"]),  # [n, 5, t]
        helper.make_node("Transpose", ["sq"], ["nt5"], perm=[0, 2, 1]),  # [n, t, 5]
    ]
    inits.append(const("axis2", [2], np.int64))
    last = "nt5"
    if classes_dim == "c":
        # Sliced to a length known only when it runs, so the class count stays open.
        nodes += [
            helper.make_node("Shape", ["nt5"], ["shape"]),
            helper.make_node("Slice", ["shape", "two_i", "three_i"], ["class_count"]),
            helper.make_node("Slice", ["nt5", "zero_i", "class_count", "two_i"], ["open"]),
        ]
        inits += [const("two_i", [2], np.int64), const("three_i", [3], np.int64),
                  const("zero_i", [0], np.int64)]
        last = "open"
    if rank == 2:
        nodes.append(helper.make_node("Reshape", ["nt5", "two_d"], ["out2"]))
        inits.append(const("two_d", [-1, 5], np.int64))
        last = "out2"
    dims = {3: ["n", "t", classes_dim], 2: ["k", classes_dim]}[rank]
    out = helper.make_tensor_value_info(last, TensorProto.FLOAT, dims)
    graph = helper.make_graph(nodes, "rec", [x], [out], inits)
    save(graph, path, metadata)


def main(out):
    os.makedirs(out, exist_ok=True)
    j = lambda name: os.path.join(out, name)
    letters = "\n".join(LETTERS) + "\n"
    detection(j("det.onnx"))
    detection(j("det-flat.onnx"), output="flat")
    detection(j("det-int.onnx"), output="int")
    detection(j("det-fixed.onnx"), input_shape=(1, 3, 32, 32))
    recognition(j("rec-th.onnx"), {"character": letters})
    recognition(j("rec-open.onnx"), {"character": "a\nb\n"}, classes_dim="c")
    recognition(j("rec-nolist.onnx"), {})
    recognition(j("rec-mismatch.onnx"), {"character": "a\r\nb\r\n"})
    recognition(j("rec-2d.onnx"), {"character": letters}, rank=2)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
