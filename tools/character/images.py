"""Character parts drawn into premultiplied RGBA images, packed onto one atlas page and written
as PNG."""

import math
import struct
import zlib

from shapes import Shape, parse_colour


class Part:
    def __init__(self, name, desc, palette, texels_per_unit):
        self.name = name
        outline_colour = parse_colour(palette["outline"])
        shapes = desc["shapes"] if isinstance(desc, dict) else desc
        fills = [Shape(s, palette) for s in shapes]
        layers = []
        for shape, raw in zip(fills, shapes):
            if raw.get("outline"):
                layers.append(shape.grown(float(raw["outline"]), outline_colour))
        layers.extend(fills)
        self.layers = layers
        margin = 2.0 / texels_per_unit
        x0 = min(s.box[0] for s in layers) - margin
        y0 = min(s.box[1] for s in layers) - margin
        x1 = max(s.box[2] for s in layers) + margin
        y1 = max(s.box[3] for s in layers) + margin
        tpu = texels_per_unit
        self.tx0, self.ty0 = math.floor(x0 * tpu), math.floor(y0 * tpu)
        self.tx1, self.ty1 = math.ceil(x1 * tpu), math.ceil(y1 * tpu)
        self.width = self.tx1 - self.tx0
        self.height = self.ty1 - self.ty0
        self.tpu = tpu
        # the quad in skeleton space
        self.x0, self.y0 = self.tx0 / tpu, self.ty0 / tpu
        self.x1, self.y1 = self.tx1 / tpu, self.ty1 / tpu

    def render(self):
        """Rows top to bottom of premultiplied RGBA floats."""
        w, h, tpu = self.width, self.height, self.tpu
        pixel = 1.0 / tpu
        buf = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]
        for layer in self.layers:
            r, g, b, a = layer.colour
            a *= layer.alpha
            bx0, by0, bx1, by1 = layer.box
            i0 = max(0, int(math.floor(bx0 * tpu)) - self.tx0 - 1)
            i1 = min(w, int(math.ceil(bx1 * tpu)) - self.tx0 + 1)
            j0 = max(0, self.ty1 - int(math.ceil(by1 * tpu)) - 1)
            j1 = min(h, self.ty1 - int(math.floor(by0 * tpu)) + 1)
            for j in range(j0, j1):
                y = (self.ty1 - j - 0.5) / tpu
                row = j * w
                for i in range(i0, i1):
                    x = (self.tx0 + i + 0.5) / tpu
                    cov = layer.coverage(x, y, pixel)
                    if cov <= 0.0:
                        continue
                    sa = a * cov
                    px = buf[row + i]
                    keep = 1.0 - sa
                    px[0] = r * sa + px[0] * keep
                    px[1] = g * sa + px[1] * keep
                    px[2] = b * sa + px[2] * keep
                    px[3] = sa + px[3] * keep
        return buf


def pack(parts, padding=2):
    """Shelf packing, tallest first; returns page size and positions by name."""
    order = sorted(parts, key=lambda p: (-p.height, -p.width, p.name))
    for size in (128, 256, 512, 1024, 2048):
        x = y = padding
        shelf = 0
        places = {}
        fits = True
        for p in order:
            if x + p.width + padding > size:
                x = padding
                y += shelf + padding
                shelf = 0
            if p.width + 2 * padding > size or y + p.height + padding > size:
                fits = False
                break
            places[p.name] = (x, y)
            x += p.width + padding
            shelf = max(shelf, p.height)
        if fits:
            return size, places
    raise ValueError("parts do not fit on one page")


def write_png(path, width, height, rgba):
    raw = bytearray()
    stride = width * 4
    for y in range(height):
        raw.append(0)
        raw += rgba[y * stride:(y + 1) * stride]

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    path.write_bytes(data)
