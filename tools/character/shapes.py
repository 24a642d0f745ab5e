"""Character parts as shapes: signed distances in skeleton units (negative inside), and the
palette's colour texts."""

import copy
import math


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

