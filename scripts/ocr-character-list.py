"""Writes a recogniser's character list into its metadata under "character".

Usage: ocr-character-list.py MODEL.onnx KEYS.txt OUT.onnx
The list is the keys file as it is: one class a line.
"""
import sys

import onnx


def main(model_path: str, keys_path: str, out_path: str) -> None:
    model = onnx.load(model_path)
    with open(keys_path, encoding="utf-8") as f:
        keys = f.read()
    for prop in list(model.metadata_props):
        if prop.key == "character":
            model.metadata_props.remove(prop)
    entry = model.metadata_props.add()
    entry.key = "character"
    entry.value = keys
    onnx.save(model, out_path)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
