#!/usr/bin/env python3
"""Draws the 32 x 32 application icon (the character's face) and writes it as an RGBA PNG
and as raw RGBA rows. Run: python3 tools/icon/make_icon.py assets/icons"""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 32
SS = 4  # supersampling per axis


def coverage(fn, x, y):
    hits = 0
    for sy in range(SS):
        for sx in range(SS):
            if fn(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                hits += 1
    return hits / (SS * SS)


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def triangle(a, b, c):
    def inside(x, y):
        def side(p, q):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
        s1, s2, s3 = side(a, b), side(b, c), side(c, a)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


# Layers from back to front: (shape, colour rgb).
OUTLINE = (58, 42, 66)
FUR = (255, 176, 92)
CREAM = (255, 236, 206)
LAYERS = [
    (triangle((5, 3), (13, 11), (4, 15)), OUTLINE),
    (triangle((27, 3), (19, 11), (28, 15)), OUTLINE),
    (ellipse(16, 18.5, 13.5, 12), OUTLINE),
    (triangle((6.3, 5.5), (12, 11.5), (5.6, 13.5)), FUR),
    (triangle((25.7, 5.5), (20, 11.5), (26.4, 13.5)), FUR),
    (ellipse(16, 18.5, 12, 10.5), FUR),
    (ellipse(16, 22, 7.5, 6), CREAM),
    (ellipse(11.2, 17.5, 1.6, 2.2), OUTLINE),
    (ellipse(20.8, 17.5, 1.6, 2.2), OUTLINE),
    (ellipse(16, 21, 1.4, 1.0), OUTLINE),
    (ellipse(8.5, 21.5, 1.8, 1.1), (255, 138, 128)),
    (ellipse(23.5, 21.5, 1.8, 1.1), (255, 138, 128)),
]


def render():
    pixels = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            r = g = b = a = 0.0
            for shape, (cr, cg, cb) in LAYERS:
                cov = coverage(shape, x, y)
                if cov == 0:
                    continue
                # "over" compositing, straight alpha kept in floats
                out_a = cov + a * (1 - cov)
                r = (cr * cov + r * a * (1 - cov)) / out_a
                g = (cg * cov + g * a * (1 - cov)) / out_a
                b = (cb * cov + b * a * (1 - cov)) / out_a
                a = out_a
            pixels += bytes((round(r), round(g), round(b), round(a * 255)))
    return bytes(pixels)


def png(rgba):
    raw = b"".join(b"\x00" + rgba[y * SIZE * 4:(y + 1) * SIZE * 4] for y in range(SIZE))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "assets/icons")
    out.mkdir(parents=True, exist_ok=True)
    rgba = render()
    (out / "tovelin-32.rgba").write_bytes(rgba)
    (out / "tovelin-32.png").write_bytes(png(rgba))


if __name__ == "__main__":
    main()
