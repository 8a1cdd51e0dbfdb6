#!/usr/bin/env python3
"""Writes the files of the import budget's benchmark into a folder (full sizes):

honest files (their entities stated in them) that must open whole, and small files that expand far
beyond what they state that must be refused. Run by scripts/bench-import-budget.sh.
"""
import math
import os
import sys


def g(code, value):
    return f"{code}\n{value}\n"


def honest_dxf(path, entities):
    """Lines, arcs and bulged LWPOLYLINEs of a CAD export, on a 3 m table."""
    with open(path, "w") as f:
        f.write(g(0, "SECTION") + g(2, "ENTITIES"))
        for k in range(entities):
            x = (k * 7.3) % 3000.0
            y = (k * 0.37) % 1500.0
            kind = k % 3
            if kind == 0:
                f.write(g(0, "LINE") + g(5, f"{k + 256:X}") + g(100, "AcDbEntity") + g(8, "0") + g(100, "AcDbLine") + g(10, f"{x:.6f}") + g(20, f"{y:.6f}") +
                        g(30, "0.0") + g(11, f"{x + 12.5:.6f}") + g(21, f"{y + 3.25:.6f}") + g(31, "0.0"))
            elif kind == 1:
                f.write(g(0, "ARC") + g(5, f"{k + 256:X}") + g(100, "AcDbEntity") + g(8, "0") + g(100, "AcDbCircle") + g(10, f"{x:.6f}") + g(20, f"{y:.6f}") +
                        g(30, "0.0") + g(40, f"{2.5 + k % 17:.6f}") + g(100, "AcDbArc") + g(50, f"{k % 90:.6f}") +
                        g(51, f"{180 + k % 90:.6f}"))
            else:
                f.write(g(0, "LWPOLYLINE") + g(5, f"{k + 256:X}") + g(100, "AcDbEntity") + g(8, "0") +
                        g(100, "AcDbPolyline") + g(90, 4) + g(70, 1) + g(43, "0.0"))
                for j, (dx, dy, b) in enumerate(((0, 0, 0.0), (20, 0, 0.4142), (20, 10, 0.0), (0, 10, -0.25))):
                    f.write(g(10, f"{x + dx:.6f}") + g(20, f"{y + dy:.6f}"))
                    if b:
                        f.write(g(42, f"{b:.6f}"))
        f.write(g(0, "ENDSEC") + g(0, "EOF"))


def honest_gcode(path, lines):
    """A CAM program: feeds, arcs and rapids."""
    with open(path, "w") as f:
        f.write("G21\nG90\n")
        x = y = 0.0
        for k in range(lines - 2):
            kind = k % 10
            nx = (k * 3.1) % 2000.0
            ny = (k * 0.71) % 1000.0
            if kind == 0:
                f.write(f"G0 X{nx:.3f} Y{ny:.3f}\n")
            elif kind in (3, 7):
                f.write(f"G{2 if kind == 3 else 3} X{nx:.3f} Y{ny:.3f} I{(nx - x) / 2:.3f} J{(ny - y) / 2:.3f}\n")
            else:
                f.write(f"G1 X{nx:.3f} Y{ny:.3f} F1200\n")
            x, y = nx, ny


def honest_plt(path, coordinates):
    """A plot of pen strokes: coordinates in 0.025 mm units."""
    with open(path, "w") as f:
        f.write("IN;SP1;")
        for k in range(coordinates):
            x = (k * 97) % 120000
            y = (k * 13) % 60000
            f.write(("PU" if k % 50 == 0 else "PD") + f"{x},{y};")


def grid_dxf(path):
    """Nested blocks placing 1 800 000 separate lines 0.5 mm long (some 2 kB)."""
    s = g(0, "SECTION") + g(2, "BLOCKS")
    s += g(0, "BLOCK") + g(8, "0") + g(2, "G0") + g(10, 0) + g(20, 0)
    s += g(0, "LINE") + g(8, "0") + g(10, 0) + g(20, 0) + g(11, 0.5) + g(21, 0)
    s += g(0, "ENDBLK")
    for level in range(1, 6):
        s += g(0, "BLOCK") + g(8, "0") + g(2, f"G{level}") + g(10, 0) + g(20, 0)
        step = 10 ** (level - 1)
        for k in range(10):
            dx, dy = (k, 0) if level % 2 else (0, k)
            s += g(0, "INSERT") + g(8, "0") + g(2, f"G{level - 1}") + g(10, dx * step) + g(20, dy * step)
        s += g(0, "ENDBLK")
    s += g(0, "ENDSEC") + g(0, "SECTION") + g(2, "ENTITIES")
    for k in range(18):
        s += g(0, "INSERT") + g(8, "0") + g(2, "G5") + g(10, 0) + g(20, 200000 * k)
    s += g(0, "ENDSEC") + g(0, "EOF")
    open(path, "w").write(s)


def splines_dxf(path, count=64000):
    """Splines of eight control points, each some 1.5 m long."""
    with open(path, "w") as f:
        f.write(g(0, "SECTION") + g(2, "ENTITIES"))
        for k in range(count):
            x0 = (k % 200) * 10.0
            y0 = (k // 200) * 5.0
            f.write(g(0, "SPLINE") + g(8, "0") + g(70, 8) + g(71, 3) + g(72, 12) + g(73, 8) + g(74, 0))
            for t in (0, 0, 0, 0, 0.2, 0.4, 0.6, 0.8, 1, 1, 1, 1):
                f.write(g(40, t))
            for j in range(8):
                f.write(g(10, f"{x0 + 200 * j:.3f}") + g(20, f"{y0 + (150 if j % 2 else 0):.3f}") + g(30, "0.0"))
        f.write(g(0, "ENDSEC") + g(0, "EOF"))


def ellipse_inserts_dxf(path, inserts=40):
    """INSERTs of a block holding one whole ellipse 98 m across (some 1 kB)."""
    s = g(0, "SECTION") + g(2, "BLOCKS") + g(0, "BLOCK") + g(8, "0") + g(2, "E") + g(10, 0) + g(20, 0)
    s += g(0, "ELLIPSE") + g(8, "0") + g(10, 0) + g(20, 0) + g(11, 49000) + g(21, 0) + g(40, 1) + g(41, 0)
    s += g(42, "6.283185307179586") + g(0, "ENDBLK") + g(0, "ENDSEC") + g(0, "SECTION") + g(2, "ENTITIES")
    for k in range(inserts):
        s += g(0, "INSERT") + g(8, "0") + g(2, "E") + g(10, k) + g(20, 0)
    s += g(0, "ENDSEC") + g(0, "EOF")
    open(path, "w").write(s)


def bezier_plt(path, curves=60):
    """BZ curves whose control points zigzag across 99 m (some 1.9 kB)."""
    s = "IN;SP1;PU0,0;PD;"
    for k in range(curves):
        s += "BZ3960000,0,0,3960000,3960000,3960000;" if k % 2 == 0 else "BZ0,3960000,3960000,0,0,0;"
    open(path, "w").write(s)


def calls_gcode(path):
    """63 bytes: a two-move sub-function called 999 999 times."""
    open(path, "w").write("G90 G0 X0 Y0\nN1 L1 999999\nM02\nN2 Q1\nG1 X1 Y0\nG1 X0 Y0\nM17\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    honest_dxf(p("honest_218367.dxf"), 218367)
    honest_dxf(p("honest_242601.dxf"), 242601)
    honest_dxf(p("honest_484864.dxf"), 484864)
    honest_gcode(p("honest_1000000.nc"), 1000000)
    honest_gcode(p("honest_1500000.nc"), 1500000)
    honest_gcode(p("honest_2000000.nc"), 2000000)
    honest_plt(p("honest_1000000.plt"), 1000000)
    grid_dxf(p("grid_nested_blocks.dxf"))
    splines_dxf(p("splines_64000.dxf"))
    ellipse_inserts_dxf(p("ellipse_inserts.dxf"))
    bezier_plt(p("bezier_curves.plt"))
    calls_gcode(p("calls_999999.nc"))


if __name__ == "__main__":
    main()
