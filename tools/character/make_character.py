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

The generator's three stages live beside it: shapes.py (the parts' signed-distance shapes),
images.py (parts drawn, packed and written as the PNG page) and spine_binary.py (the binary
skeleton writer with the animation timelines); build() below ties them together.
"""

import hashlib
import json
import sys
from pathlib import Path

from images import Part, pack, write_png
from spine_binary import Out, bezier_count, write_animation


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
