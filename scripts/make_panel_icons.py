#!/usr/bin/env python3
"""Draws the machining panel's button pictures and its logo (pure Python, no packages).

    python3 scripts/make_panel_icons.py runtime/File

writes Res/panel/<id>.png for every picture the panel names by resource id (16 x 16 for buttons
with a caption, 24 x 24 for the jog pad) and logo.bmp (240 x 110, 24 bits). The shapes come from
make_ribbon_icons.py.
"""
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_ribbon_icons import (BLUE, GREEN, GREY, INK, ORANGE, RED, WHITE, any_of, arc, arrow_head, box, disc,  # noqa: E402
                               lines, poly, rect, render, ring, seg, write_png)

PURPLE = (130, 60, 170)


def arrow(dx, dy, colour):
    """A straight arrow through the middle in direction (dx, dy)."""
    x1, y1 = 0.5 - 0.32 * dx, 0.5 - 0.32 * dy
    x2, y2 = 0.5 + 0.36 * dx, 0.5 + 0.36 * dy
    return [(seg(x1, y1, x2 - 0.1 * dx, y2 - 0.1 * dy, 0.16), colour), (arrow_head(x2, y2, dx, dy, 0.34), colour)]


def turn(plus, colour, label=None):
    """A three-quarter turn with its head: counter-clockwise for plus."""
    if plus:
        parts = [(arc(0.5, 0.52, 0.3, 180, 450, 0.12), colour), (arrow_head(0.2, 0.62, 0.0, 1.0, 0.3), colour)]
    else:
        parts = [(arc(0.5, 0.52, 0.3, 90, 360, 0.12), colour), (arrow_head(0.8, 0.62, 0.0, 1.0, 0.3), colour)]
    if label:
        parts += label
    return parts


def panel_icons():
    icons = {}
    # Output buttons: a lamp.
    icons[347] = (16, [(disc(0.5, 0.5, 0.42), INK), (disc(0.5, 0.5, 0.32), ORANGE), (disc(0.4, 0.4, 0.1), WHITE)])
    # Jog pad: X and Y in blue, Z in green, A orange, B purple, C red.
    icons[360] = (24, arrow(0, -1, BLUE))
    icons[362] = (24, arrow(0, 1, BLUE))
    icons[364] = (24, arrow(1, 0, BLUE))
    icons[366] = (24, arrow(-1, 0, BLUE))
    icons[391] = (24, arrow(0, -1, GREEN) + [(rect(0.15, 0.86, 0.85, 0.94), GREEN)])
    icons[392] = (24, arrow(0, 1, GREEN) + [(rect(0.15, 0.06, 0.85, 0.14), GREEN)])
    icons[474] = (24, turn(True, ORANGE))
    icons[475] = (24, turn(False, ORANGE))
    icons[480] = (24, turn(True, PURPLE))
    icons[481] = (24, turn(False, PURPLE))
    icons[482] = (24, turn(True, RED))
    icons[483] = (24, turn(False, RED))
    # Run group.
    icons[367] = (16, [(poly([(0.22, 0.12), (0.86, 0.5), (0.22, 0.88)]), GREEN)])
    icons[378] = (16, [(rect(0.22, 0.15, 0.4, 0.85), ORANGE), (rect(0.6, 0.15, 0.78, 0.85), ORANGE)])
    icons[376] = (16, [(rect(0.18, 0.18, 0.82, 0.82), RED)])
    icons[373] = (16, [(lines([(0.24, 0.15), (0.84, 0.5), (0.24, 0.85)], 0.1, True), GREEN)])
    icons[372] = (16, [(box(0.12, 0.2, 0.88, 0.8, 0.1), BLUE), (disc(0.12, 0.2, 0.1), INK), (disc(0.88, 0.8, 0.1), INK)])
    icons[374] = (16, [(ring(0.5, 0.5, 0.38, 0.1), BLUE), (poly([(0.38, 0.3), (0.7, 0.5), (0.38, 0.7)]), BLUE)])
    icons[462] = (16, [(seg(0.25, 0.08, 0.25, 0.92, 0.1), INK), (poly([(0.3, 0.1), (0.85, 0.28), (0.3, 0.48)]), RED)])
    icons[371] = (16, [(rect(0.15, 0.18, 0.27, 0.82), INK), (poly([(0.85, 0.15), (0.32, 0.5), (0.85, 0.85)]), BLUE)])
    icons[375] = (16, [(rect(0.73, 0.18, 0.85, 0.82), INK), (poly([(0.15, 0.15), (0.68, 0.5), (0.15, 0.85)]), BLUE)])
    # Teach group.
    icons[450] = (16, [(arc(0.5, 0.75, 0.42, 10, 170, 0.1), BLUE), (disc(0.1, 0.7, 0.08), INK), (disc(0.9, 0.7, 0.08), INK)])
    icons[451] = (16, [(ring(0.5, 0.5, 0.38, 0.1), BLUE), (disc(0.5, 0.12, 0.08), INK)])
    icons[452] = (16, [(seg(0.15, 0.85, 0.85, 0.15, 0.1), BLUE), (disc(0.15, 0.85, 0.09), INK), (disc(0.85, 0.15, 0.09), INK)])
    icons[453] = (16, [(arc(0.3, 0.5, 0.2, 0, 180, 0.1), BLUE), (arc(0.7, 0.5, 0.2, 180, 360, 0.1), BLUE)])
    icons[454] = (16, arrow(-1, 0, GREEN))
    icons[455] = (16, [(seg(0.2, 0.2, 0.8, 0.8, 0.14), RED), (seg(0.2, 0.8, 0.8, 0.2, 0.14), RED)])
    icons[456] = (16, arrow(1, 0, GREEN))
    icons[457] = (16, [(seg(0.2, 0.8, 0.75, 0.25, 0.16), ORANGE), (poly([(0.1, 0.9), (0.14, 0.7), (0.3, 0.86)]), INK)])
    icons[458] = (16, [(lines([(0.15, 0.5), (0.4, 0.78), (0.85, 0.2)], 0.14), GREEN)])
    icons[459] = (16, [(arc(0.5, 0.5, 0.34, 60, 360, 0.11), GREY), (arrow_head(0.67, 0.2, 1.0, 0.6, 0.3), GREY)])
    return icons


def logo_pixels(width, height):
    """The ring mark of the about box and the letters K7M on white."""
    shapes = [(rect(0, 0, 1, 1), WHITE)]
    mark = height / width
    shapes += [(ellipse_disc(0.05 + mark * 0.45, 0.5, mark * 0.42, 0.42), BLUE),
               (ellipse_disc(0.05 + mark * 0.45, 0.5, mark * 0.3, 0.3), WHITE)]
    x0 = 0.05 + mark
    for k, name in enumerate("K7M"):
        shapes.append((letter_wide(name, x0 + 0.02 + k * 0.17, 0.25, 0.5, width / height), INK))
    shapes.append((rect(x0 + 0.02, 0.82, 0.95, 0.86), RED))
    return render_rect(shapes, width, height)


def ellipse_disc(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def letter_wide(name, x, y, s, aspect):
    """A stroke letter in a picture that is `aspect` times wider than high."""
    strokes = {
        "K": [[(0, 0), (0, 1)], [(0.8, 0), (0, 0.55)], [(0.25, 0.38), (0.85, 1)]],
        "7": [[(0, 0), (0.85, 0), (0.3, 1)]],
        "M": [[(0, 1), (0, 0), (0.42, 0.6), (0.85, 0), (0.85, 1)]],
    }[name]
    sx = s * 0.6 / aspect
    segs = []
    for stroke in strokes:
        for (ax, ay), (bx, by) in zip(stroke, stroke[1:]):
            segs.append((x + ax * sx, y + ay * s, x + bx * sx, y + by * s))

    def inside(px, py):
        for x1, y1, x2, y2 in segs:
            # distance in pixels of the wide picture: scale x by the aspect
            dx, dy = (x2 - x1) * aspect, y2 - y1
            ll = dx * dx + dy * dy
            t = 0.0 if ll == 0 else max(0.0, min(1.0, ((px - x1) * aspect * dx + (py - y1) * dy) / ll))
            qx, qy = (x1 - px) * aspect + t * dx, y1 + t * dy - py
            if qx * qx + qy * qy <= 0.05 ** 2:
                return True
        return False
    return inside


def render_rect(shapes, width, height, sub=3):
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0]
            for sy in range(sub):
                for sx in range(sub):
                    x = (px + (sx + 0.5) / sub) / width
                    y = (py + (sy + 0.5) / sub) / height
                    colour = WHITE
                    for inside, c in shapes:
                        if inside(x, y):
                            colour = c
                    for i in range(3):
                        acc[i] += colour[i]
            row.append(tuple(round(a / (sub * sub)) for a in acc))
        rows.append(row)
    return rows


def write_bmp(path, rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) // 4 * 4
    data = b""
    for row in reversed(rows):
        line = b"".join(struct.pack("BBB", b, g, r) for r, g, b in row)
        data += line + b"\x00" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    Path(path).write_bytes(header + info + data)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "runtime/File")
    folder = out / "Res" / "panel"
    folder.mkdir(parents=True, exist_ok=True)
    for number, (size, shapes) in sorted(panel_icons().items()):
        write_png(folder / f"{number}.png", render(shapes, size))
    write_bmp(out / "logo.bmp", logo_pixels(240, 110))


if __name__ == "__main__":
    main()
