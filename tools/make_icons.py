#!/usr/bin/env python3
"""Draws the program's icon (a pen nib on a rounded teal square) as PNG files."""
import struct, zlib, sys, os, math

def png(w, h, pixels):
    raw = b''.join(b'\x00' + bytes(pixels[y*w*4:(y+1)*w*4]) for y in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + \
        chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')

def draw(n):
    px = bytearray(n * n * 4)
    r = n * 0.22
    ss = 4
    for y in range(n):
        for x in range(n):
            cov_bg = cov_fg = 0
            for sy in range(ss):
                for sx in range(ss):
                    fx = (x + (sx + .5) / ss) / n
                    fy = (y + (sy + .5) / ss) / n
                    # rounded square
                    dx = max(abs(fx - .5) - (.5 - r / n), 0)
                    dy = max(abs(fy - .5) - (.5 - r / n), 0)
                    if dx * dx + dy * dy <= (r / n) ** 2:
                        cov_bg += 1
                        # nib: a diamond with a slit and a hole
                        ux, uy = fx - .5, fy - .47
                        inside = abs(ux) * 1.6 + abs(uy) <= .30 and uy > -.30
                        slit = abs(ux) < .018 and -.02 < uy < .28
                        hole = ux * ux + (uy + .02) ** 2 < .045 ** 2
                        if inside and not slit and not hole:
                            cov_fg += 1
            i = (y * n + x) * 4
            a = cov_bg / (ss * ss)
            f = cov_fg / max(cov_bg, 1)
            bg = (22, 122, 120)
            fg = (250, 250, 245)
            for k in range(3):
                px[i + k] = int(bg[k] * (1 - f) + fg[k] * f)
            px[i + 3] = int(255 * a)
    return png(n, n, px)

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, n in [('32x32.png', 32), ('128x128.png', 128), ('128x128@2x.png', 256)]:
    open(os.path.join(out, 'icons', name) if False else os.path.join(out, name), 'wb').write(draw(n))
