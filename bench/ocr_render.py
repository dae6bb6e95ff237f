"""Renders the text recognition benchmark's page: 40 lines, Thai and Latin
alternating, 11 pt at 150 dpi, in the page's own fonts (Inter, Noto Serif Thai),
with pango-view. Also a blank 40 × 1999 picture.

Usage: ocr_render.py REPO_DIR OUT_DIR
Writes page.png, page-thai.txt and page-latin.txt (the lines of each script) and
tall.png into OUT_DIR.
"""
import os
import subprocess
import sys
import zlib
import struct

THAI = [
    "ภาษาไทยเป็นภาษาราชการของประเทศไทย",
    "วันนี้อากาศดีมากเราจะไปเที่ยวทะเลกัน",
    "การอ่านหนังสือทุกวันช่วยให้ความรู้เพิ่มขึ้น",
    "โปรแกรมนี้อ่านข้อความจากรูปภาพได้อย่างรวดเร็ว",
    "กรุงเทพมหานครเป็นเมืองหลวงของประเทศไทย",
    "น้ำใสไหลเย็นเห็นตัวปลาในลำธาร",
    "เขากำลังเขียนบันทึกการประชุมประจำสัปดาห์",
    "ตลาดนัดวันเสาร์มีผลไม้สดจำหน่ายมากมาย",
]
LATIN = [
    "The quick brown fox jumps over the lazy dog.",
    "Meeting notes are saved beside the picture they describe.",
    "Invoice 2041 was paid on 14 March for 3,250 baht.",
    "Every scanned page keeps its lines in reading order.",
    "Backups run at night and rotate after seven days.",
    "Send the draft to Anna before Friday afternoon.",
    "Version 1.12 adds text recognition to the viewer.",
    "Please check the totals in the second column again.",
]


def fonts(repo, out):
    folder = os.path.join(out, "fonts")
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(repo, "node_modules", "@fontsource")
    for src in ["inter/files/inter-latin-400-normal.woff2",
                "noto-serif-thai/files/noto-serif-thai-thai-400-normal.woff2"]:
        dst = os.path.join(folder, os.path.basename(src))
        with open(dst, "wb") as f:
            f.write(open(os.path.join(base, src), "rb").read())
        subprocess.run(["woff2_decompress", dst], check=True, capture_output=True)
    conf = os.path.join(out, "fonts.conf")
    with open(conf, "w") as f:
        f.write(f"""<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>{folder}</dir><cachedir>{out}/fc-cache</cachedir></fontconfig>""")
    return conf


def blank_png(path, w, h):
    rows = b"".join(b"\0" + b"\xff" * (w * 3) for _ in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main(repo, out):
    os.makedirs(out, exist_ok=True)
    thai = [THAI[i % len(THAI)] for i in range(20)]
    latin = [LATIN[i % len(LATIN)] for i in range(20)]
    lines = [x for pair in zip(thai, latin) for x in pair]
    with open(os.path.join(out, "page.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    for name, part in [("page-thai.txt", thai), ("page-latin.txt", latin)]:
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write("\n".join(part) + "\n")
    env = dict(os.environ, FONTCONFIG_FILE=fonts(repo, out))
    subprocess.run(["pango-view", "-q", "--font=Inter, Noto Serif Thai 11", "--dpi=150",
                    "--margin=60", "--background=white", "--foreground=black",
                    "--line-spacing=1.3", "-o", os.path.join(out, "page.png"),
                    os.path.join(out, "page.txt")], check=True, env=env)
    blank_png(os.path.join(out, "tall.png"), 40, 1999)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
