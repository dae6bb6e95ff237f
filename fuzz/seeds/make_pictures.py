#!/usr/bin/python3
"""Writes the picture seeds of the fuzz targets picture_header and ocr_decode: small
pictures of every format text recognition reads, and headers that declare more
pixels than the program takes, each whole as far as its header goes.
Usage: make_pictures.py CORPUS_FOLDER"""
import io
import struct
import sys
import zlib
from pathlib import Path

from PIL import Image, ImageDraw


def small_picture(mode="RGB"):
    img = Image.new(mode, (12, 8), "white")
    draw = ImageDraw.Draw(img)
    draw.rectangle((2, 2, 9, 5), fill="black")
    return img


def encoded(fmt, **options):
    buf = io.BytesIO()
    img = small_picture("P" if fmt == "GIF" else "RGB")
    img.save(buf, fmt, **options)
    return buf.getvalue()


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def huge_png():
    # 40000 × 40000 declared; one row of image data after it.
    ihdr = struct.pack(">IIBBBBB", 40000, 40000, 8, 2, 0, 0, 0)
    idat = zlib.compress(b"\0" + b"\0" * 30)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b"")


def huge_gif():
    # A logical screen of 65535 × 65535 with a 1 × 1 frame.
    head = b"GIF89a" + struct.pack("<HH", 65535, 65535) + bytes([0x80, 0, 0]) + b"\0\0\0\xff\xff\xff"
    frame = b"," + struct.pack("<HHHH", 0, 0, 1, 1) + b"\0" + b"\x02\x02\x44\x01\0"
    return head + frame + b";"


def huge_bmp():
    # 30000 × 30000 at 24 bits, no pixel data.
    info = struct.pack("<IiiHHIIiiII", 40, 30000, 30000, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40, 0, 0, 14 + 40) + info


def huge_jpeg():
    # Start of frame declaring 65000 × 65000, cut after its header.
    jpeg = encoded("JPEG", quality=50)
    at = jpeg.find(b"\xff\xc0")
    return jpeg[: at + 5] + struct.pack(">HH", 65000, 65000) + jpeg[at + 9 :]


def huge_webp():
    # An extended header with a 16384 × 16384 canvas; the picture itself is small.
    small = encoded("WEBP", lossless=True)
    vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0, 0, 0, 0]) + (16383).to_bytes(3, "little") * 2
    body = b"WEBP" + vp8x + small[12:]
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    root = Path(sys.argv[1])
    pictures = {
        "small.png": encoded("PNG"),
        "small.jpg": encoded("JPEG", quality=60),
        "small.gif": encoded("GIF"),
        "interlaced.gif": encoded("GIF", interlace=True),
        "small.webp": encoded("WEBP", lossless=True),
        "lossy.webp": encoded("WEBP", quality=50),
        "small.bmp": encoded("BMP"),
        "huge.png": huge_png(),
        "huge.gif": huge_gif(),
        "huge.bmp": huge_bmp(),
        "huge.jpg": huge_jpeg(),
        "huge.webp": huge_webp(),
    }
    header_dir = root / "picture_header"
    decode_dir = root / "ocr_decode"
    header_dir.mkdir(parents=True, exist_ok=True)
    decode_dir.mkdir(parents=True, exist_ok=True)
    # ocr_decode reads its first byte as the decoder to use.
    decoder = {"png": 0, "jpg": 1, "gif": 2, "webp": 3, "bmp": 4}
    for name, data in pictures.items():
        (header_dir / name).write_bytes(data)
        (decode_dir / name).write_bytes(bytes([decoder[name.rsplit(".", 1)[1]]]) + data)
    # A PNG handed to the JPEG decoder, as an extension can make happen.
    (decode_dir / "png-as-jpeg").write_bytes(bytes([1]) + pictures["small.png"])


if __name__ == "__main__":
    main()
