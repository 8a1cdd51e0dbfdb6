#!/usr/bin/env python3
"""Draws the ribbon's 55 icons and the about box logo as PNG files (pure Python, no packages).

    python3 scripts/make_ribbon_icons.py runtime/File/Res

writes ribbon16.png (880 x 16), ribbon32.png (1760 x 32), fnbuttons32.png (480 x 32: the function
buttons' images 463 to 477, image n at x = (n - 463) * 32) and logo50.png (50 x 50). Each icon is
made of simple shapes in unit coordinates (x to the right, y downwards), sampled 4 x 4 per pixel.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

INK = (40, 52, 72)
BLUE = (30, 110, 200)
RED = (210, 50, 40)
GREEN = (40, 150, 60)
ORANGE = (230, 140, 20)
GREY = (130, 136, 146)
WHITE = (255, 255, 255)
W = 0.085  # line width


def seg(x1, y1, x2, y2, w=W):
    dx, dy = x2 - x1, y2 - y1
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / ll))
        px, py = x1 + t * dx - x, y1 + t * dy - y
        return px * px + py * py <= (w / 2) ** 2
    return inside


def ring(cx, cy, r, w=W):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= w / 2


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x1, y1, x2, y2):
    return lambda x, y: x1 <= x <= x2 and y1 <= y <= y2


def poly(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[i - 1]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
        return c
    return inside


def arc(cx, cy, r, a0, a1, w=W):
    """Angles in degrees, counter-clockwise on screen (y up), from a0 to a1."""
    def inside(x, y):
        if abs(math.hypot(x - cx, y - cy) - r) > w / 2:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        lo, hi = a0 % 360, (a1 - a0) % 360
        return (a - lo) % 360 <= hi
    return inside


def ellipse(cx, cy, rx, ry, w=W):
    def inside(x, y):
        d = math.hypot((x - cx) / rx, (y - cy) / ry)
        return abs(d - 1) * min(rx, ry) <= w / 2
    return inside


def any_of(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def lines(points, w=W, closed=False):
    pts = list(points) + ([points[0]] if closed else [])
    return any_of(*[seg(*pts[i], *pts[i + 1], w) for i in range(len(pts) - 1)])


def box(x1, y1, x2, y2, w=W):
    return lines([(x1, y1), (x2, y1), (x2, y2), (x1, y2)], w, True)


def arrow_head(x, y, dx, dy, size=0.2):
    n = math.hypot(dx, dy)
    dx, dy = dx / n, dy / n
    px, py = -dy, dx
    return poly([(x, y), (x - dx * size + px * size * 0.6, y - dy * size + py * size * 0.6),
                 (x - dx * size - px * size * 0.6, y - dy * size - py * size * 0.6)])


def ngon(cx, cy, r, n, rot=-90):
    return [(cx + r * math.cos(math.radians(rot + 360 * k / n)), cy + r * math.sin(math.radians(rot + 360 * k / n)))
            for k in range(n)]


def star(cx, cy, r1, r2, n):
    pts = []
    for k in range(2 * n):
        r = r1 if k % 2 == 0 else r2
        a = math.radians(-90 + 180 * k / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def cursor_arrow(x, y, s=1.0, colour=INK):
    p = [(x, y), (x, y + 0.62 * s), (x + 0.15 * s, y + 0.48 * s), (x + 0.26 * s, y + 0.72 * s),
         (x + 0.36 * s, y + 0.67 * s), (x + 0.25 * s, y + 0.44 * s), (x + 0.45 * s, y + 0.44 * s)]
    return [(poly(p), colour)]


def align_icon(kind):
    # kind: left, right, hcentre, top, bottom, vcentre
    parts = []
    if kind in ("left", "right", "hcentre"):
        x = {"left": 0.15, "right": 0.85, "hcentre": 0.5}[kind]
        parts.append((seg(x, 0.08, x, 0.92, 0.07), RED))
        for (w, y) in ((0.55, 0.22), (0.35, 0.5), (0.65, 0.78)):
            x1 = {"left": 0.2, "right": 0.8 - w, "hcentre": 0.5 - w / 2}[kind]
            parts.append((rect(x1, y - 0.09, x1 + w, y + 0.09), BLUE))
    else:
        y = {"top": 0.15, "bottom": 0.85, "vcentre": 0.5}[kind]
        parts.append((seg(0.08, y, 0.92, y, 0.07), RED))
        for (h, x) in ((0.55, 0.22), (0.35, 0.5), (0.65, 0.78)):
            y1 = {"top": 0.2, "bottom": 0.8 - h, "vcentre": 0.5 - h / 2}[kind]
            parts.append((rect(x - 0.09, y1, x + 0.09, y1 + h), BLUE))
    return parts


def icons():
    I = []
    # 0 undo, 1 redo
    I.append([(arc(0.52, 0.55, 0.3, -60, 180), BLUE), (arrow_head(0.22, 0.62, 0, 1, 0.22), BLUE)])
    I.append([(arc(0.48, 0.55, 0.3, 0, 240), BLUE), (arrow_head(0.78, 0.62, 0, 1, 0.22), BLUE)])
    # 2 select menu: arrow over a dashed box
    I.append([(box(0.1, 0.1, 0.75, 0.75, 0.06), GREY)] + cursor_arrow(0.4, 0.3, 0.95))
    # 3 show: an eye
    I.append([(ellipse(0.5, 0.5, 0.42, 0.24), INK), (disc(0.5, 0.5, 0.13), BLUE)])
    # 4 zoom: magnifier
    I.append([(ring(0.42, 0.42, 0.26, 0.1), INK), (seg(0.6, 0.6, 0.88, 0.88, 0.14), INK), (disc(0.42, 0.42, 0.17), (200, 225, 250))])
    # 5 contour select, 6 vertex edit, 7 view move
    I.append(cursor_arrow(0.25, 0.1, 1.1))
    I.append([(lines([(0.12, 0.8), (0.45, 0.25), (0.88, 0.6)]), INK),
              (rect(0.37, 0.17, 0.53, 0.33), RED), (rect(0.06, 0.74, 0.18, 0.86), BLUE), (rect(0.82, 0.54, 0.94, 0.66), BLUE)])
    I.append([(seg(0.5, 0.1, 0.5, 0.9), INK), (seg(0.1, 0.5, 0.9, 0.5), INK),
              (arrow_head(0.5, 0.05, 0, -1), INK), (arrow_head(0.5, 0.95, 0, 1), INK),
              (arrow_head(0.05, 0.5, -1, 0), INK), (arrow_head(0.95, 0.5, 1, 0), INK)])
    # 8 line, 9 polyline
    I.append([(seg(0.15, 0.85, 0.85, 0.15), BLUE), (disc(0.15, 0.85, 0.08), INK), (disc(0.85, 0.15, 0.08), INK)])
    I.append([(lines([(0.1, 0.8), (0.35, 0.3), (0.6, 0.7), (0.9, 0.2)]), BLUE)])
    # 10 rectangle, 11 polygon, 12 star
    I.append([(box(0.12, 0.22, 0.88, 0.78), BLUE)])
    I.append([(lines(ngon(0.5, 0.5, 0.4, 6, 0), closed=True), BLUE)])
    I.append([(lines(star(0.5, 0.53, 0.43, 0.18, 5), closed=True), BLUE)])
    # 13 circle, 14 three-point circle, 15 three-point arc, 16 arc by centre, 17 ellipse
    I.append([(ring(0.5, 0.5, 0.38), BLUE), (disc(0.5, 0.5, 0.06), INK)])
    I.append([(ring(0.5, 0.5, 0.36), BLUE)] + [(disc(0.5 + 0.36 * math.cos(math.radians(a)), 0.5 - 0.36 * math.sin(math.radians(a)), 0.08), RED) for a in (90, 210, 330)])
    I.append([(arc(0.5, 0.62, 0.38, 10, 170), BLUE)] + [(disc(0.5 + 0.38 * math.cos(math.radians(a)), 0.62 - 0.38 * math.sin(math.radians(a)), 0.08), RED) for a in (10, 90, 170)])
    I.append([(arc(0.3, 0.7, 0.5, 0, 90), BLUE), (seg(0.3, 0.7, 0.8, 0.7, 0.05), GREY), (seg(0.3, 0.7, 0.3, 0.2, 0.05), GREY), (disc(0.3, 0.7, 0.07), INK)])
    I.append([(ellipse(0.5, 0.5, 0.42, 0.26), BLUE)])
    # 18 point, 19 spline
    I.append([(disc(0.5, 0.5, 0.14), RED), (seg(0.5, 0.15, 0.5, 0.32, 0.06), INK), (seg(0.5, 0.68, 0.5, 0.85, 0.06), INK),
              (seg(0.15, 0.5, 0.32, 0.5, 0.06), INK), (seg(0.68, 0.5, 0.85, 0.5, 0.06), INK)])
    pts = [(0.1 + 0.8 * t, 0.5 - 0.32 * math.sin(t * 2 * math.pi)) for t in [k / 20 for k in range(21)]]
    I.append([(lines(pts), BLUE)])
    # 20 scale, 21 rotate, 22 mirror
    I.append([(box(0.1, 0.45, 0.5, 0.88, 0.07), GREY), (box(0.1, 0.12, 0.88, 0.88), BLUE), (seg(0.45, 0.55, 0.78, 0.22), INK), (arrow_head(0.82, 0.18, 1, -1), INK)])
    I.append([(arc(0.5, 0.5, 0.34, 100, 400 - 40), BLUE), (arrow_head(0.76, 0.28, -0.3, -1), BLUE), (rect(0.4, 0.4, 0.6, 0.6), INK)])
    I.append([(seg(0.5, 0.05, 0.5, 0.95, 0.05), RED), (poly([(0.42, 0.2), (0.42, 0.8), (0.1, 0.8)]), BLUE), (poly([(0.58, 0.2), (0.58, 0.8), (0.9, 0.8)]), GREY)])
    # 23..28 align
    for kind in ("left", "right", "hcentre", "top", "bottom", "vcentre"):
        I.append(align_icon(kind))
    # 29 array
    I.append([(box(x, y, x + 0.3, y + 0.3, 0.07), BLUE) for x in (0.1, 0.6) for y in (0.1, 0.6)])
    # 30 merge, 31 explode
    I.append([(seg(0.1, 0.3, 0.45, 0.5), BLUE), (seg(0.1, 0.7, 0.45, 0.5), BLUE), (seg(0.45, 0.5, 0.9, 0.5), INK), (arrow_head(0.93, 0.5, 1, 0), INK)])
    I.append([(rect(0.42, 0.42, 0.58, 0.58), INK)] + [(seg(0.5 + 0.2 * math.cos(a), 0.5 + 0.2 * math.sin(a), 0.5 + 0.42 * math.cos(a), 0.5 + 0.42 * math.sin(a)), RED) for a in [k * math.pi / 4 for k in range(8)]])
    # 32 over-cut: a circle running past its start
    I.append([(arc(0.5, 0.5, 0.34, 0, 330), BLUE), (arc(0.5, 0.5, 0.34, 300, 400, 0.14), RED)])
    # 33 output switch point / start point
    I.append([(ring(0.5, 0.55, 0.32), BLUE), (disc(0.5, 0.23, 0.12), RED), (seg(0.5, 0.05, 0.5, 0.23, 0.06), INK)])
    # 34 reverse direction
    I.append([(seg(0.12, 0.35, 0.88, 0.35), BLUE), (arrow_head(0.92, 0.35, 1, 0), BLUE), (seg(0.12, 0.7, 0.88, 0.7), RED), (arrow_head(0.08, 0.7, -1, 0), RED)])
    # 35 measure: a ruler
    ruler = [(poly([(0.05, 0.7), (0.7, 0.05), (0.95, 0.3), (0.3, 0.95)]), ORANGE)]
    ruler += [(seg(0.18 + k * 0.12, 0.57 - k * 0.12, 0.26 + k * 0.12, 0.65 - k * 0.12, 0.05), INK) for k in range(5)]
    I.append(ruler)
    # 36 options: a gear
    gear = [(poly(star(0.5, 0.5, 0.46, 0.33, 8)), GREY), (disc(0.5, 0.5, 0.16), WHITE)]
    I.append(gear)
    # 37 reconnect: a plug, 38 restart: power, 39 upgrade: chip with arrow, 40 PC IP: network, 41 test net
    I.append([(rect(0.2, 0.35, 0.55, 0.65), INK), (seg(0.55, 0.42, 0.8, 0.42, 0.07), INK), (seg(0.55, 0.58, 0.8, 0.58, 0.07), INK), (seg(0.05, 0.5, 0.2, 0.5, 0.1), GREEN)])
    I.append([(arc(0.5, 0.55, 0.33, 120, 420), GREEN), (seg(0.5, 0.1, 0.5, 0.5, 0.1), GREEN)])
    I.append([(rect(0.22, 0.4, 0.78, 0.9), INK), (seg(0.5, 0.05, 0.5, 0.35, 0.1), GREEN), (arrow_head(0.5, 0.0, 0, -1, 0.25), GREEN)])
    I.append([(box(0.35, 0.08, 0.65, 0.32, 0.07), BLUE), (seg(0.5, 0.32, 0.5, 0.6), INK), (seg(0.18, 0.6, 0.82, 0.6), INK),
              (box(0.06, 0.7, 0.3, 0.92, 0.07), BLUE), (box(0.7, 0.7, 0.94, 0.92, 0.07), BLUE), (seg(0.18, 0.6, 0.18, 0.7), INK), (seg(0.82, 0.6, 0.82, 0.7), INK)])
    I.append([(lines([(0.05, 0.55), (0.3, 0.55), (0.4, 0.2), (0.55, 0.85), (0.65, 0.55), (0.95, 0.55)]), GREEN)])
    # 42 software settings: sliders
    I.append([(seg(0.1, y, 0.9, y, 0.06), GREY) for y in (0.25, 0.5, 0.75)] + [(rect(x - 0.07, y - 0.1, x + 0.07, y + 0.1), BLUE) for x, y in ((0.3, 0.25), (0.65, 0.5), (0.45, 0.75))])
    # 43 recover: clock with a back arrow
    I.append([(arc(0.5, 0.5, 0.36, 60, 390), BLUE), (arrow_head(0.66, 0.16, -1, -0.6), BLUE), (seg(0.5, 0.5, 0.5, 0.28, 0.07), INK), (seg(0.5, 0.5, 0.66, 0.58, 0.07), INK)])
    # 44 export parameters, 45 import parameters
    I.append([(box(0.12, 0.1, 0.62, 0.9, 0.07), GREY), (seg(0.4, 0.5, 0.86, 0.5, 0.1), GREEN), (arrow_head(0.95, 0.5, 1, 0, 0.24), GREEN)])
    I.append([(box(0.38, 0.1, 0.88, 0.9, 0.07), GREY), (seg(0.05, 0.5, 0.5, 0.5, 0.1), BLUE), (arrow_head(0.6, 0.5, 1, 0, 0.24), BLUE)])
    # 46 log: a page with lines
    I.append([(box(0.18, 0.06, 0.82, 0.94, 0.07), INK)] + [(seg(0.3, y, 0.7, y, 0.06), GREY) for y in (0.3, 0.45, 0.6, 0.75)])
    # 47 zero coordinates: crosshair with a zero ring
    I.append([(ring(0.5, 0.5, 0.3, 0.09), RED), (seg(0.5, 0.05, 0.5, 0.95, 0.06), INK), (seg(0.05, 0.5, 0.95, 0.5, 0.06), INK)])
    # 48 sort: three bars of growing length with an arrow
    I.append([(rect(0.1, 0.15, 0.35, 0.3), BLUE), (rect(0.1, 0.42, 0.55, 0.57), BLUE), (rect(0.1, 0.7, 0.75, 0.85), BLUE),
              (seg(0.85, 0.12, 0.85, 0.8, 0.07), INK), (arrow_head(0.85, 0.9, 0, 1, 0.18), INK)])
    # 49..54: spare squares, circles and triangles for later commands
    I.append([(box(0.15, 0.15, 0.85, 0.85), GREEN)])
    I.append([(ring(0.5, 0.5, 0.35), GREEN)])
    I.append([(lines(ngon(0.5, 0.55, 0.4, 3), closed=True), GREEN)])
    I.append([(disc(0.5, 0.5, 0.3), ORANGE)])
    I.append([(rect(0.2, 0.2, 0.8, 0.8), GREY)])
    I.append([(poly(ngon(0.5, 0.55, 0.4, 3)), BLUE)])
    assert len(I) == 55, len(I)
    return I


def fn_icons():
    """The function buttons' images 463..477 (unused ids stay empty)."""
    page = [(poly([(0.2, 0.06), (0.62, 0.06), (0.82, 0.26), (0.82, 0.94), (0.2, 0.94)]), WHITE),
            (lines([(0.2, 0.06), (0.62, 0.06), (0.82, 0.26), (0.82, 0.94), (0.2, 0.94)], closed=True), INK),
            (lines([(0.62, 0.06), (0.62, 0.26), (0.82, 0.26)]), INK)]
    floppy = [(rect(0.1, 0.1, 0.9, 0.9), BLUE), (rect(0.28, 0.1, 0.72, 0.38), (215, 225, 235)), (rect(0.58, 0.15, 0.66, 0.33), INK),
              (rect(0.22, 0.55, 0.78, 0.9), (235, 240, 245))]
    pencil = [(poly([(0.55, 0.85), (0.95, 0.45), (0.85, 0.35), (0.45, 0.75)]), ORANGE), (poly([(0.45, 0.75), (0.55, 0.85), (0.4, 0.9)]), INK)]
    eye = [(ellipse(0.5, 0.5, 0.42, 0.26), INK), (disc(0.5, 0.5, 0.15), BLUE), (disc(0.5, 0.5, 0.06), INK)]
    gear = [(poly(star(0.42, 0.42, 0.36, 0.26, 8)), GREY), (disc(0.42, 0.42, 0.12), WHITE)]
    icons = {
        463: [(rect(0.25, 0.25, 0.75, 0.75), INK)] + [(seg(x, 0.08, x, 0.92, 0.06), GREY) for x in (0.35, 0.5, 0.65)]
             + [(seg(0.08, y, 0.92, y, 0.06), GREY) for y in (0.35, 0.5, 0.65)] + [(rect(0.3, 0.3, 0.7, 0.7), INK), (disc(0.5, 0.5, 0.1), GREEN)],
        464: floppy,
        465: [(poly([(0.06, 0.25), (0.38, 0.25), (0.46, 0.35), (0.94, 0.35), (0.94, 0.85), (0.06, 0.85)]), ORANGE),
              (poly([(0.06, 0.85), (0.2, 0.5), (0.99, 0.5), (0.86, 0.85)]), (250, 200, 90))],
        466: eye,
        467: [(disc(0.5, 0.5, 0.42), BLUE), (disc(0.5, 0.28, 0.07), WHITE), (rect(0.44, 0.42, 0.56, 0.76), WHITE)],
        468: [(lines([(0.08, 0.8), (0.3, 0.3), (0.5, 0.6)]), BLUE)] + pencil,
        469: gear + [(seg(0.45, 0.7, 0.95, 0.7, 0.06), INK), (rect(0.62, 0.62, 0.72, 0.78), BLUE), (seg(0.45, 0.88, 0.95, 0.88, 0.06), INK), (rect(0.8, 0.8, 0.9, 0.96), BLUE)],
        470: floppy + pencil,
        471: [(ring(0.45, 0.45, 0.3), RED), (disc(0.45, 0.45, 0.08), RED), (seg(0.45, 0.05, 0.45, 0.85, 0.05), INK),
              (seg(0.05, 0.45, 0.85, 0.45, 0.05), INK)] + cursor_arrow(0.6, 0.55, 0.5),
        473: page + [(seg(0.75, 0.62, 0.75, 0.94, 0.1), GREEN), (seg(0.59, 0.78, 0.91, 0.78, 0.1), GREEN)],
        476: [(arc(0.5, 0.55, 0.34, 120, 420, 0.1), RED), (seg(0.5, 0.08, 0.5, 0.5, 0.12), RED)],
        477: [(poly([(0.5, 0.15), (0.92, 0.35), (0.5, 0.55), (0.08, 0.35)]), BLUE),
              (lines([(0.08, 0.5), (0.5, 0.7), (0.92, 0.5)]), INK), (lines([(0.08, 0.65), (0.5, 0.85), (0.92, 0.65)]), INK)],
    }
    return [icons.get(463 + i, []) for i in range(15)]


def render(shapes, size, sub=4):
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(sub):
                for sx in range(sub):
                    x = (px + (sx + 0.5) / sub) / size
                    y = (py + (sy + 0.5) / sub) / size
                    colour = None
                    for inside, c in shapes:
                        if inside(x, y):
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), round(255 * n / (sub * sub))))
        pixels.append(row)
    return pixels


def write_png(path, rows):
    height = len(rows)
    width = len(rows[0])
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def strip(all_shapes, size):
    rendered = [render(s, size) for s in all_shapes]
    return [sum((r[y] for r in rendered), []) for y in range(size)]


def logo():
    shapes = [(disc(0.5, 0.5, 0.48), BLUE), (disc(0.5, 0.5, 0.36), WHITE),
              (seg(0.28, 0.25, 0.28, 0.75, 0.12), BLUE), (seg(0.3, 0.52, 0.68, 0.25, 0.12), BLUE),
              (seg(0.38, 0.46, 0.7, 0.75, 0.12), BLUE), (disc(0.74, 0.5, 0.06), RED)]
    return render(shapes, 50)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "runtime/File/Res")
    out.mkdir(parents=True, exist_ok=True)
    shapes = icons()
    write_png(out / "ribbon16.png", strip(shapes, 16))
    write_png(out / "ribbon32.png", strip(shapes, 32))
    write_png(out / "fnbuttons32.png", strip(fn_icons(), 32))
    write_png(out / "logo50.png", logo())


if __name__ == "__main__":
    main()
