#!/usr/bin/env python3
"""Builds a Spine 4.2 character from its source description.

Run from the repository root:

    python3 tools/character/make_character.py [SOURCE.json] [OUT_DIR]

Defaults: tools/character/fennoura.json into assets/spine/fennoura. Writes NAME.skel.bytes
(binary skeleton), NAME.atlas.txt (one page, premultiplied) and NAME.png (8-bit RGBA,
premultiplied). The output depends only on the source, so two runs give identical files.

The source (see fennoura.json) holds:
- palette: colour names used by the parts ("#rrggbb").
- bones: {name, parent, at: [x, y]} in setup order; `at` is the setup position in skeleton
  space (y up), so parts and pivots share one coordinate system. Bones are unrotated in the
  setup pose.
- slots: draw order back to front: {name, bone, attachment (setup, or null), attachments}.
- parts: one per attachment name: a list of shapes drawn in skeleton space. Every shape with an
  `outline` first lays down its silhouette grown by that width in the outline colour; then the
  fills are drawn in order, so overlapping shapes share one outer line.
- animations: {duration, bones: {bone: {timeline: keys}}, slots: {slot: {timeline: keys}}}.
  Bone timelines: rotate, x, y, scaleX, scaleY (keys [t, value, curve?]) and translate, scale
  (keys [t, x, y, curve?]); rotate/x/y are offsets from the setup pose, scales are factors.
  A single-value timeline may be {"wave": {amp, cycles, phase, offset}}: offset + amp *
  cos(2 pi (cycles t / duration + phase)), sampled with exact slopes so it loops seamlessly.
  Slot timelines: attachment ([t, name or null]) and rgba ([t, "#rrggbbaa", curve?]).
  Curves: "smooth" (ease in and out, the default), "linear", "stepped".
"""
import copy
import hashlib
import json
import math
import struct
import sys
import zlib
from pathlib import Path

# ---------------------------------------------------------------------------------------------
# Shapes: signed distances in skeleton units (negative inside).


def _len(x, y):
    return math.sqrt(x * x + y * y)


class Shape:
    def __init__(self, desc, palette):
        self.kind = desc["type"]
        self.desc = desc
        self.grow = 0.0
        self.ring = False
        fill = desc.get("fill", "outline")
        self.colour = parse_colour(palette.get(fill, fill))
        self.alpha = float(desc.get("alpha", 1.0))
        self.soft = float(desc.get("soft", 0.0))
        self.clip = Shape(desc["clip"], palette) if "clip" in desc else None
        self._prepare()

    def _prepare(self):
        s = self.desc
        k = self.kind
        if k == "ellipse":
            self.cx, self.cy = s["c"]
            r = s["r"]
            self.rx, self.ry = (r, r) if isinstance(r, (int, float)) else r
            self.rot = math.radians(s.get("rotate", 0.0))
            ex, ey = (self.rx, self.ry) if not self.rot else (max(self.rx, self.ry),) * 2
            self.box = (self.cx - ex, self.cy - ey, self.cx + ex, self.cy + ey)
        elif k in ("path", "polyline", "spiral"):
            if k == "spiral":
                cx, cy = s["c"]
                turns, radius = s["turns"], s["size"]
                steps = max(8, int(turns * 24))
                pts = []
                for i in range(steps + 1):
                    f = i / steps
                    a = f * turns * 2 * math.pi + s.get("start", 0.0)
                    pts.append([cx + math.cos(a) * radius * f, cy + math.sin(a) * radius * f])
                self.points = [(p[0], p[1], s["radius"]) for p in pts]
            elif k == "polyline":
                self.points = [(p[0], p[1], s["radius"]) for p in s["points"]]
            else:
                self.points = [tuple(p) for p in s["points"]]  # x, y, radius
                if s.get("smooth"):
                    self.points = _catmull_rom(self.points, 6)
            self.segments = []
            for a, b in zip(self.points, self.points[1:]):
                self.segments.append(_uneven_capsule(a, b))
            if len(self.points) == 1:
                x, y, r = self.points[0]
                self.segments.append(_uneven_capsule((x, y, r), (x, y + 1e-6, r)))
            xs = [p[0] - p[2] for p in self.points] + [p[0] + p[2] for p in self.points]
            ys = [p[1] - p[2] for p in self.points] + [p[1] + p[2] for p in self.points]
            self.box = (min(xs), min(ys), max(xs), max(ys))
        elif k in ("polygon", "star"):
            if k == "star":
                cx, cy = s["c"]
                n, outer, inner = int(s.get("points", 5)), s["r"], s["r"] * s.get("inner", 0.45)
                self.points = []
                for i in range(2 * n):
                    a = math.pi / 2 + i * math.pi / n
                    r = outer if i % 2 == 0 else inner
                    self.points.append((cx + math.cos(a) * r, cy + math.sin(a) * r))
            else:
                self.points = [tuple(p) for p in s["points"]]
            self.round = float(s.get("round", 0.0))
            xs = [p[0] for p in self.points]
            ys = [p[1] for p in self.points]
            self.box = (min(xs) - self.round, min(ys) - self.round,
                        max(xs) + self.round, max(ys) + self.round)
        else:
            raise ValueError("unknown shape type " + k)
        pad = self.grow + self.soft
        x0, y0, x1, y1 = self.box
        self.box = (x0 - pad, y0 - pad, x1 + pad, y1 + pad)
        if self.clip:
            cx0, cy0, cx1, cy1 = self.clip.box
            self.box = (max(self.box[0], cx0), max(self.box[1], cy0),
                        min(self.box[2], cx1), min(self.box[3], cy1))

    def grown(self, width, colour):
        other = copy.copy(self)
        other.grow = width
        # under a see-through fill the outline must be a ring, not a solid silhouette
        other.ring = self.alpha < 1.0
        other.colour = colour
        other.alpha = 1.0
        other._prepare()
        return other

    def distance(self, x, y):
        k = self.kind
        if k == "ellipse":
            px, py = x - self.cx, y - self.cy
            if self.rot:
                c, s = math.cos(-self.rot), math.sin(-self.rot)
                px, py = px * c - py * s, px * s + py * c
            if self.rx == self.ry:
                d = _len(px, py) - self.rx
            else:
                # first-order distance to an ellipse: good near its edge, where it matters
                k0 = _len(px / self.rx, py / self.ry)
                k1 = _len(px / (self.rx * self.rx), py / (self.ry * self.ry))
                d = k0 * (k0 - 1.0) / k1 if k1 > 1e-9 else -min(self.rx, self.ry)
        elif k in ("path", "polyline", "spiral"):
            d = min(seg(x, y) for seg in self.segments)
        else:
            d = _polygon_distance(self.points, x, y) - self.round
        if self.ring:
            d = max(d - self.grow, -d)
        else:
            d -= self.grow
        if self.clip:
            d = max(d, self.clip.distance(x, y))
        return d

    def coverage(self, x, y, pixel):
        d = self.distance(x, y)
        if self.soft > 0:
            t = min(1.0, max(0.0, 0.5 - d / (self.soft * 2)))
            return t * t * (3 - 2 * t)
        return min(1.0, max(0.0, 0.5 - d / pixel))


def _catmull_rom(points, steps):
    """Points of a smooth curve through the given ones (each value interpolated alike)."""
    ext = [points[0]] + list(points) + [points[-1]]
    out = [points[0]]
    for i in range(1, len(ext) - 2):
        p0, p1, p2, p3 = ext[i - 1], ext[i], ext[i + 1], ext[i + 2]
        for k in range(1, steps + 1):
            t = k / steps
            t2, t3 = t * t, t * t * t
            out.append(tuple(0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 +
                                    (3 * b - a - 3 * c + d) * t3)
                             for a, b, c, d in zip(p0, p1, p2, p3)))
    return out


def _uneven_capsule(a, b):
    """Distance to the hull of two circles (a round-ended cone)."""
    ax, ay, ra = a
    bx, by, rb = b
    dx, dy = bx - ax, by - ay
    h = _len(dx, dy)
    if h <= abs(ra - rb) + 1e-9:
        return lambda x, y: min(_len(x - ax, y - ay) - ra, _len(x - bx, y - by) - rb)
    ux, uy = dx / h, dy / h
    sb = (ra - rb) / h
    ca = math.sqrt(1.0 - sb * sb)

    def dist(x, y):
        px, py = x - ax, y - ay
        along = px * ux + py * uy
        side = abs(px * uy - py * ux)
        k = -side * sb + along * ca
        if k < 0.0:
            return _len(side, along) - ra
        if k > ca * h:
            return _len(side, along - h) - rb
        return side * ca + along * sb - ra

    return dist


def _polygon_distance(pts, x, y):
    d = float("inf")
    inside = False
    n = len(pts)
    j = n - 1
    for i in range(n):
        xi, yi = pts[i]
        xj, yj = pts[j]
        ex, ey = xj - xi, yj - yi
        wx, wy = x - xi, y - yi
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        d = min(d, _len(wx - ex * t, wy - ey * t))
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return -d if inside else d


def parse_colour(text):
    text = text.lstrip("#")
    values = [int(text[i:i + 2], 16) / 255.0 for i in range(0, len(text), 2)]
    return tuple(values[:3]) + ((values[3],) if len(values) > 3 else (1.0,))


# ---------------------------------------------------------------------------------------------
# Parts -> premultiplied RGBA images.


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


# ---------------------------------------------------------------------------------------------
# Spine 4.2 binary writer.


class Out:
    def __init__(self):
        self.buf = bytearray()
        self.strings = []
        self.string_index = {}

    def byte(self, v):
        self.buf += struct.pack(">b" if v < 0 else ">B", v)

    def bool(self, v):
        self.byte(1 if v else 0)

    def int32(self, v):
        self.buf += struct.pack(">i", v)

    def uint32(self, v):
        self.buf += struct.pack(">I", v & 0xFFFFFFFF)

    def varint(self, v):
        if v < 0:
            raise ValueError("negative varint")
        while True:
            b = v & 0x7F
            v >>= 7
            if v:
                self.buf.append(b | 0x80)
            else:
                self.buf.append(b)
                return

    def float(self, v):
        self.buf += struct.pack(">f", v)

    def string(self, s):
        if s is None:
            self.varint(0)
            return
        data = s.encode("utf-8")
        self.varint(len(data) + 1)
        self.buf += data

    def ref(self, s):
        self.varint(0 if s is None else self.string_index[s] + 1)

    def intern(self, s):
        if s is not None and s not in self.string_index:
            self.string_index[s] = len(self.strings)
            self.strings.append(s)


TIMELINE_VALUES = {"rotate": 1, "x": 1, "y": 1, "scaleX": 1, "scaleY": 1,
                   "translate": 2, "scale": 2}
BONE_TYPES = {"rotate": 0, "translate": 1, "x": 2, "y": 3, "scale": 4, "scaleX": 5, "scaleY": 6}
SLOT_ATTACHMENT, SLOT_RGBA = 0, 1
CURVE_LINEAR, CURVE_STEPPED, CURVE_BEZIER = 0, 1, 2


def expand_keys(kind, desc, duration):
    """Keys as (time, values, slopes or None, curve) with curve applying to the next segment."""
    arity = TIMELINE_VALUES[kind]
    if isinstance(desc, dict):
        if arity != 1 or "wave" not in desc:
            raise ValueError("only single-value timelines take a wave")
        w = desc["wave"]
        amp, cycles = float(w["amp"]), int(w.get("cycles", 1))
        phase, offset = float(w.get("phase", 0.0)), float(w.get("offset", 0.0))
        steps = 8 * cycles
        keys = []
        for k in range(steps + 1):
            t = duration * k / steps
            angle = 2 * math.pi * (cycles * k / steps + phase)
            value = offset + amp * math.cos(angle)
            slope = -amp * math.sin(angle) * 2 * math.pi * cycles / duration
            keys.append((t, [value], [slope], "hermite"))
        return keys
    keys = []
    for key in desc:
        t = float(key[0])
        values = [float(v) for v in key[1:1 + arity]]
        curve = key[1 + arity] if len(key) > 1 + arity else "smooth"
        keys.append((t, values, None, curve))
    return keys


def write_curve(out, key, nxt):
    t1, v1, s1, curve = key
    t2, v2, s2, _ = nxt
    if curve == "linear":
        out.byte(CURVE_LINEAR)
        return 0
    if curve == "stepped":
        out.byte(CURVE_STEPPED)
        return 0
    if curve not in ("smooth", "hermite"):
        raise ValueError("unknown curve " + str(curve))
    out.byte(CURVE_BEZIER)
    dt = t2 - t1
    for i in range(len(v1)):
        a = s1[i] if (curve == "hermite" and s1) else 0.0
        b = s2[i] if (curve == "hermite" and s2) else 0.0
        out.float(t1 + dt / 3)
        out.float(v1[i] + a * dt / 3)
        out.float(t2 - dt / 3)
        out.float(v2[i] - b * dt / 3)
    return len(v1)


def bezier_count(keys):
    return sum(len(k[1]) for k in keys[:-1] if k[3] in ("smooth", "hermite"))


def build(source_path, out_dir):
    src = json.loads(Path(source_path).read_text())
    name = src["name"]
    palette = src["palette"]
    tpu = float(src.get("texelsPerUnit", 1.0))

    # bones
    bones = src["bones"]
    bone_index = {}
    world = {}
    for i, b in enumerate(bones):
        if (i == 0) != (b.get("parent") is None):
            raise ValueError("the first bone, and only it, has no parent")
        bone_index[b["name"]] = i
        world[b["name"]] = tuple(b.get("at", (0.0, 0.0)))

    # parts
    slots = src["slots"]
    parts = {}
    for slot in slots:
        for att in slot["attachments"]:
            if att not in parts:
                parts[att] = Part(att, src["parts"][att], palette, tpu)
    page_size, places = pack(list(parts.values()))

    page = bytearray(page_size * page_size * 4)
    for part in parts.values():
        px, py = places[part.name]
        image = part.render()
        for j in range(part.height):
            for i in range(part.width):
                r, g, b, a = image[j * part.width + i]
                alpha = round(a * 255)
                o = ((py + j) * page_size + px + i) * 4
                page[o:o + 4] = bytes((min(alpha, round(r * 255)), min(alpha, round(g * 255)),
                                       min(alpha, round(b * 255)), alpha))

    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    write_png(out_dir / (name + ".png"), page_size, page_size, page)

    atlas = ["", name + ".png", "size:%d,%d" % (page_size, page_size), "filter:Linear,Linear",
             "pma:true"]
    for part_name in sorted(parts):
        p = parts[part_name]
        x, y = places[part_name]
        atlas += [part_name, "bounds:%d,%d,%d,%d" % (x, y, p.width, p.height)]
    (out_dir / (name + ".atlas.txt")).write_text("\n".join(atlas) + "\n")

    # setup-pose bounds: the quads of the attachments shown in the setup pose
    shown = [parts[s["attachment"]] for s in slots if s.get("attachment")]
    bx0 = min(p.x0 for p in shown)
    by0 = min(p.y0 for p in shown)
    bx1 = max(p.x1 for p in shown)
    by1 = max(p.y1 for p in shown)

    body = Out()
    for slot in slots:
        body.intern(slot.get("attachment"))
    for slot in slots:
        for att in slot["attachments"]:
            body.intern(att)
    animations = src["animations"]
    for anim in animations.values():
        for slot_tl in anim.get("slots", {}).values():
            for key in slot_tl.get("attachment", []):
                body.intern(key[1])

    w = body
    w.varint(len(w.strings))
    for s in w.strings:
        w.string(s)
    w.varint(len(bones))
    for i, b in enumerate(bones):
        w.string(b["name"])
        if i:
            w.varint(bone_index[b["parent"]])
        px, py = world[b["parent"]] if i else (0.0, 0.0)
        x, y = world[b["name"]]
        for v in (0.0, x - px, y - py, 1.0, 1.0, 0.0, 0.0, float(b.get("length", 0.0))):
            w.float(v)
        w.byte(0)  # normal inheritance
        w.bool(False)  # not skin-specific
        w.uint32(0x9B9B9BFF)
        w.string(None)
        w.bool(True)
    slot_index = {}
    w.varint(len(slots))
    for i, s in enumerate(slots):
        slot_index[s["name"]] = i
        w.string(s["name"])
        w.varint(bone_index[s["bone"]])
        w.uint32(0xFFFFFFFF)
        w.int32(-1)  # no dark colour
        w.ref(s.get("attachment"))
        w.varint(0)  # normal blending
        w.bool(True)
    for _ in range(4):  # IK, transform, path and physics constraints
        w.varint(0)

    # default skin: region attachments centred on their quads, relative to the slot's bone
    with_attachments = [s for s in slots if s["attachments"]]
    w.varint(len(with_attachments))
    for s in with_attachments:
        w.varint(slot_index[s["name"]])
        w.varint(len(s["attachments"]))
        bx, by = world[s["bone"]]
        for att in s["attachments"]:
            p = parts[att]
            w.ref(att)
            w.byte(0)  # region, same name and path, white, no sequence, no rotation
            for v in ((p.x0 + p.x1) / 2 - bx, (p.y0 + p.y1) / 2 - by, 1.0, 1.0,
                      p.x1 - p.x0, p.y1 - p.y0):
                w.float(v)
    w.varint(0)  # other skins
    w.varint(0)  # events

    w.varint(len(animations))
    for anim_name, anim in animations.items():
        w.string(anim_name)
        write_animation(w, anim, anim_name, bone_index, slot_index, slots)

    header = Out()
    digest = hashlib.sha256(bytes(body.buf)).digest()
    header.buf += digest[:8]
    header.string(src.get("version", "4.2.40"))
    for v in (bx0, by0, bx1 - bx0, by1 - by0):
        header.float(v)
    header.float(float(src.get("referenceScale", 100)))
    header.bool(True)  # nonessential data
    header.float(float(src.get("fps", 30)))
    header.string(src.get("imagesPath"))
    header.string(None)
    (out_dir / (name + ".skel.bytes")).write_bytes(bytes(header.buf + body.buf))
    return {"page": page_size, "bounds": (bx0, by0, bx1 - bx0, by1 - by0)}


def write_animation(w, anim, anim_name, bone_index, slot_index, slots):
    duration = float(anim["duration"])
    slot_tls = anim.get("slots", {})
    bone_tls = anim.get("bones", {})
    count = sum(len(v) for v in slot_tls.values()) + sum(len(v) for v in bone_tls.values())
    last_time = 0.0
    w.varint(count)

    w.varint(len(slot_tls))
    for slot_name, tls in slot_tls.items():
        w.varint(slot_index[slot_name])
        w.varint(len(tls))
        allowed = set(next(s for s in slots if s["name"] == slot_name)["attachments"])
        for kind, keys in tls.items():
            if kind == "attachment":
                w.byte(SLOT_ATTACHMENT)
                w.varint(len(keys))
                for t, att in keys:
                    if att is not None and att not in allowed:
                        raise ValueError("%s: slot %s has no attachment %s" % (anim_name, slot_name, att))
                    w.float(float(t))
                    w.ref(att)
                    last_time = max(last_time, float(t))
            elif kind == "rgba":
                frames = [(float(k[0]), list(parse_colour(k[1])), None,
                           k[2] if len(k) > 2 else "smooth") for k in keys]
                w.byte(SLOT_RGBA)
                w.varint(len(frames))
                w.varint(bezier_count(frames))
                for i, frame in enumerate(frames):
                    w.float(frame[0])
                    for c in frame[1]:
                        w.buf.append(int(round(c * 255)))
                    if i:
                        write_curve(w, frames[i - 1], frame)
                    last_time = max(last_time, frame[0])
            else:
                raise ValueError("unknown slot timeline " + kind)

    w.varint(len(bone_tls))
    for bone_name, tls in bone_tls.items():
        w.varint(bone_index[bone_name])
        w.varint(len(tls))
        for kind, desc in tls.items():
            keys = expand_keys(kind, desc, duration)
            w.byte(BONE_TYPES[kind])
            w.varint(len(keys))
            w.varint(bezier_count(keys))
            t, v, _, _ = keys[0]
            w.float(t)
            for x in v:
                w.float(x)
            for i in range(1, len(keys)):
                t, v, _, _ = keys[i]
                if t < keys[i - 1][0]:
                    raise ValueError("%s: keys of %s.%s out of order" % (anim_name, bone_name, kind))
                w.float(t)
                for x in v:
                    w.float(x)
                write_curve(w, keys[i - 1], keys[i])
            last_time = max(last_time, keys[-1][0])

    for _ in range(4):  # IK, transform, path and physics timelines
        w.varint(0)
    w.varint(0)  # deform
    w.varint(0)  # draw order
    w.varint(0)  # events
    if abs(last_time - duration) > 1e-6:
        raise ValueError("%s: last key at %g, duration %g" % (anim_name, last_time, duration))


def main(argv):
    here = Path(__file__).resolve().parent
    source = Path(argv[1]) if len(argv) > 1 else here / "fennoura.json"
    out = Path(argv[2]) if len(argv) > 2 else here.parent.parent / "assets" / "spine" / "fennoura"
    info = build(source, out)
    x, y, w, h = info["bounds"]
    print("%s: page %d px, setup bounds x %.2f y %.2f w %.2f h %.2f" %
          (out, info["page"], x, y, w, h))


if __name__ == "__main__":
    main(sys.argv)
