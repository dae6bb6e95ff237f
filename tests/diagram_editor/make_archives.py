#!/usr/bin/env python3
"""Fixture archives for the diagram editor's scheme, made with Python's zipfile, and
the entries of the main one as Python extracts them.

Usage: make_archives.py OUT_FOLDER
"""
import os
import random
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED


def make(name, entries):
    with zipfile.ZipFile(os.path.join(out, name), "w") as z:
        for entry, data, method in entries:
            if entry.endswith("/"):
                z.writestr(zipfile.ZipInfo(entry), b"")
            else:
                z.writestr(entry, data, compress_type=method)


rng = random.Random(7)
noise = bytes(rng.randrange(256) for _ in range(300_000))
text = ("สวัสดี diagram " * 4000).encode()
main = [
    ("index.html", "<!DOCTYPE html>\n<html><HEAD lang=th><title>ไทย</title></HEAD><body></body></html>".encode(), D),
    ("js/App.JS", b"var app = 1;", S),
    ("css", b"body{}", D),
    ("page.htm", b"<html><head></head></html>", D),
    ("x.woff2", b"wOF2", S),
    ("A.js", b"// A", D),
    ("a/", b"", S),
    ("a/b.js", b"// a/b", D),
    ("a+b.js", b"// a+b", D),
    ("sub/index.html", b"<html><head><title>s</title></head></html>", D),
    ("penrik-bridge.js", b"// not the bridge", D),
    ("Penrik-bridge.js", b"// an entry", D),
    ("noise.bin", noise, D),
    ("text.txt", text, D),
    ("empty.json", b"", D),
]
main += [(f"many/{i:03}.js", f"// file {i}\n".encode() * (i + 1), D if i % 2 else S) for i in range(64)]
make("main.zip", main)
make("nohead.zip", [("index.html", b"<p>no head here</p>", D)])
make("header.zip", [("index.html", b"<html><header class=x>top</header></html>", D)])
make("short.zip", [("index.html", b"<p>", S)])

# One entry each, then a field of its headers patched (local and central alike).
def patched(name, field):
    path = os.path.join(out, name)
    make(name, [("x.txt", b"hello hello hello", S), ("ok.txt", b"fine", S)])
    data = bytearray(open(path, "rb").read())
    local = data.index(b"PK\x03\x04")
    central = data.index(b"PK\x01\x02")
    if field == "crc":
        data[local + 14] ^= 0xFF
        data[central + 16] ^= 0xFF
    elif field == "encrypted":
        data[local + 6] |= 1
        data[central + 8] |= 1
    elif field == "method":
        data[local + 8:local + 10] = (18).to_bytes(2, "little")
        data[central + 10:central + 12] = (18).to_bytes(2, "little")
    open(path, "wb").write(bytes(data))


patched("crc.zip", "crc")
patched("encrypted.zip", "encrypted")
patched("method.zip", "method")
open(os.path.join(out, "not-a-zip.zip"), "wb").write(b"PK but not really an archive" * 10)

extracted = os.path.join(out, "extracted")
with zipfile.ZipFile(os.path.join(out, "main.zip")) as z:
    z.extractall(extracted)
