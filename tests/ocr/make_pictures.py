"""Picture files for the OCR decoding tests, each with the pixels Pillow reads.

For every fixture NAME it writes NAME (the file) and NAME.rgba: width and height as
two little-endian 32-bit numbers, then Pillow's RGBA pixels. Files NAME that only
declare a huge size have no .rgba. Also writes the 25 MiB boundary pictures.

Usage: make_pictures.py OUT_DIR
"""
import io
import os
import struct
import sys
import zlib

from PIL import Image, ImageDraw

MIB25 = 26_214_400


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png16(w, h):
    """A 16-bit RGB PNG Pillow cannot write itself."""
    rows = b""
    for y in range(h):
        rows += b"\0" + b"".join(struct.pack(">HHH", (x * 4099) % 65536, (y * 9001) % 65536,
                                             ((x + y) * 1234) % 65536) for x in range(w))
    ihdr = struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def scene(mode="RGB", size=(37, 23)):
    img = Image.new("RGB", size, (250, 240, 230))
    d = ImageDraw.Draw(img)
    d.rectangle([3, 2, 20, 12], fill=(200, 30, 40))
    d.line([0, 22, 36, 0], fill=(10, 90, 200), width=2)
    for x in range(size[0]):
        img.putpixel((x, size[1] - 1), (x * 7 % 256, 255 - x * 5 % 256, 128))
    return img.convert(mode) if mode != "RGB" else img


def rgba_alpha():
    img = scene().convert("RGBA")
    px = img.load()
    for y in range(img.height):
        for x in range(img.width):
            r, g, b, _ = px[x, y]
            px[x, y] = (r, g, b, (x * 11 + y * 3) % 256)
    return img


def save(out, name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    img = Image.open(io.BytesIO(data))
    img.seek(0)
    rgba = img.convert("RGBA")
    with open(os.path.join(out, name + ".rgba"), "wb") as f:
        f.write(struct.pack("<II", *rgba.size) + rgba.tobytes())


def encoded(img, fmt, **kw):
    buf = io.BytesIO()
    img.save(buf, fmt, **kw)
    return buf.getvalue()


def huge(data, fmt):
    """The same file declaring 20000 × 20000 pixels (16384 × 16384 for WebP)."""
    b = bytearray(data)
    if fmt == "png":
        ihdr = bytes(b[12:16]) + struct.pack(">II", 20000, 20000) + bytes(b[24:29])
        b[8:33] = struct.pack(">I", 13) + ihdr + struct.pack(">I", zlib.crc32(ihdr))
    elif fmt == "jpg":
        at = b.find(b"\xff\xc0")
        b[at + 5:at + 9] = struct.pack(">HH", 20000, 20000)
    elif fmt == "gif":
        b[6:10] = struct.pack("<HH", 20000, 20000)
    elif fmt == "bmp":
        b[18:26] = struct.pack("<ii", 20000, 20000)
    elif fmt == "webp":
        at = b.find(b"VP8L") + 9  # after the chunk size and the signature byte
        bits = struct.unpack("<I", bytes(b[at:at + 4]))[0]
        bits = (bits & ~((1 << 28) - 1)) | 16383 | (16383 << 14)
        b[at:at + 4] = struct.pack("<I", bits)
    return bytes(b)


def boundary_png(size):
    """A picture of the letter the stand-in models read as "a", padded to `size` bytes
    with a private chunk that decoders skip."""
    img = Image.new("RGB", (200, 80), (0, 0, 0))
    ImageDraw.Draw(img).rectangle([30, 20, 89, 49], fill=(0, 0, 255))
    data = encoded(img, "PNG")
    end = data.rindex(b"IEND") - 4
    pad = size - len(data) - 12
    return data[:end] + chunk(b"zpAd", b"\0" * pad) + data[end:]


LATIN_LINE = "Quick brown foxes jump over 12 lazy dogs."


def latin_line():
    """A printed Latin line in a common font, as a scan would show it."""
    from PIL import ImageFont
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 32)
    img = Image.new("RGB", (860, 90), (255, 255, 255))
    ImageDraw.Draw(img).text((24, 22), LATIN_LINE, font=font, fill=(20, 20, 20))
    return encoded(img, "PNG")


def main(out):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "latin-line.png"), "wb") as f:
        f.write(latin_line())
    with open(os.path.join(out, "latin-line.txt"), "w", encoding="utf-8") as f:
        f.write(LATIN_LINE)
    rgb, alpha = scene(), rgba_alpha()
    save(out, "plain.png", encoded(rgb, "PNG"))
    save(out, "palette.png", encoded(rgb.convert("P", palette=Image.ADAPTIVE, colors=16), "PNG"))
    save(out, "gray.png", encoded(rgb.convert("L"), "PNG"))
    save(out, "alpha.png", encoded(alpha, "PNG"))
    save(out, "interlaced.png", encoded_interlaced(rgb))
    save(out, "deep.png", png16(29, 17))
    save(out, "baseline.jpg", encoded(rgb, "JPEG", quality=90))
    save(out, "progressive.jpg", encoded(rgb, "JPEG", quality=90, progressive=True))
    save(out, "gray.jpg", encoded(rgb.convert("L"), "JPEG", quality=90))
    pal = rgb.convert("P", palette=Image.ADAPTIVE, colors=32)
    save(out, "transparent.gif", encoded(pal, "GIF", transparency=0))
    frame2 = Image.new("RGB", rgb.size, (0, 255, 0)).convert("P", palette=Image.ADAPTIVE)
    save(out, "animated.gif", encoded(pal, "GIF", save_all=True, append_images=[frame2]))
    save(out, "interlaced.gif", encoded(pal, "GIF", interlace=True))
    save(out, "bottom-up.bmp", encoded(rgb, "BMP"))
    save(out, "lossless.webp", encoded(alpha, "WEBP", lossless=True))
    save(out, "lossy.webp", encoded(rgb, "WEBP", quality=95))
    for fmt, src in [("png", encoded(rgb, "PNG")), ("jpg", encoded(rgb, "JPEG")),
                     ("gif", encoded(pal, "GIF")), ("bmp", encoded(rgb, "BMP")),
                     ("webp", encoded(rgb, "WEBP", lossless=True))]:
        with open(os.path.join(out, "huge." + fmt), "wb") as f:
            f.write(huge(src, fmt))
    for name, size in [("exact-25mib.png", MIB25), ("over-25mib.png", MIB25 + 1)]:
        with open(os.path.join(out, name), "wb") as f:
            f.write(boundary_png(size))


def encoded_interlaced(img):
    """Adam7 interlacing: Pillow cannot write it, so the rows are laid out here."""
    w, h = img.size
    px = img.load()
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        cols = range(x0, w, dx)
        if not cols:
            continue
        for y in range(y0, h, dy):
            raw += b"\0" + b"".join(bytes(px[x, y]) for x in cols)
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 1)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
