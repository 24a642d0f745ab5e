"""The Spine 4.2 binary skeleton format: the writer and the animation timelines."""

import math
import struct

from shapes import parse_colour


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
