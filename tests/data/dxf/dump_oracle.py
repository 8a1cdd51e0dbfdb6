#!/usr/bin/python3
"""Oracle dump of a DXF file as ezdxf reads it: the model-space entities the drawing reader
keeps, with every INSERT expanded (recursively) into its block's entities, all in world
coordinates, plus the layer names of the file's LAYER table.

Usage: dump_oracle.py FILE.dxf [OUT.oracle]   (default: FILE.oracle beside the file)

Line format (tab separated):
  ezdxf  <version>
  file   <name>
  layer  <name>
  entity <kind> <layer> <numbers, blank separated> <text>
Kinds and numbers (x y pairs in world coordinates):
  1 POINT      x y
  2 XLINE      base x y, unit direction x y           3 RAY: the same
  4 LINE       start x y, end x y
  5 CIRCLE     centre x y, radius
  6 ARC        centre x y, radius, then start, middle and end point
  7 ELLIPSE    centre x y, full (1/0), major length, minor length, then 5 points from the start
               to the end parameter
  8 SPLINE     degree, knot count, control point count, fit point count, knots, control
               points, fit points (HELIX too)
               followed by a line "curve <x y pairs>": 101 points of the curve as ezdxf
               evaluates it, evenly spaced in the parameter over the curve's domain (splines
               given by control points only)
  9 LWPOLYLINE closed (1/0), vertex count, vertices, then the middle of every piece (the arc
               middle for a bulged piece; the closing piece included when closed)
  10 TEXT      insertion x y, height; text        11 MTEXT: the same
  12 3DFACE    four corners x y                   13 SOLID, 14 TRACE: the same
  15 POLYLINE  as LWPOLYLINE (2-D polylines)
"""
import math
import sys

import ezdxf
from ezdxf.math import Vec3, bulge_to_arc

KINDS = {
    "POINT": 1, "XLINE": 2, "RAY": 3, "LINE": 4, "CIRCLE": 5, "ARC": 6, "ELLIPSE": 7,
    "SPLINE": 8, "HELIX": 8, "LWPOLYLINE": 9, "TEXT": 10, "MTEXT": 11, "3DFACE": 12,
    "SOLID": 13, "TRACE": 14, "POLYLINE": 15,
}


def xy(v):
    return [v[0], v[1]]


def polyline_numbers(ocs, points, closed):
    """points: (x, y, bulge) in OCS."""
    out = [1 if closed else 0, len(points)]
    for x, y, _ in points:
        out += xy(ocs.to_wcs(Vec3(x, y, 0)))
    n = len(points)
    pieces = n if closed else n - 1
    for i in range(max(pieces, 0)):
        x0, y0, b = points[i]
        x1, y1, _ = points[(i + 1) % n]
        if abs(b) > 1e-12:
            c, a0, a1, r = bulge_to_arc((x0, y0), (x1, y1), b)
            span = (a1 - a0) % (2 * math.pi)
            mid = a0 + span / 2
            m = Vec3(c[0] + r * math.cos(mid), c[1] + r * math.sin(mid), 0)
        else:
            m = Vec3((x0 + x1) / 2, (y0 + y1) / 2, 0)
        out += xy(ocs.to_wcs(m))
    return out


def numbers_of(e):
    t = e.dxftype()
    if t == "POINT":
        return xy(e.dxf.location), ""
    if t in ("XLINE", "RAY"):
        d = Vec3(e.dxf.unit_vector).normalize()
        return xy(e.dxf.start) + xy(d), ""
    if t == "LINE":
        return xy(e.dxf.start) + xy(e.dxf.end), ""
    if t == "CIRCLE":
        return xy(e.ocs().to_wcs(e.dxf.center)) + [abs(e.dxf.radius)], ""
    if t == "ARC":
        s, end = e.dxf.start_angle, e.dxf.end_angle
        span = (end - s) % 360.0
        pts = list(e.vertices([s, s + span / 2, s + span]))
        out = xy(e.ocs().to_wcs(e.dxf.center)) + [abs(e.dxf.radius)]
        for p in pts:
            out += xy(p)
        return out, ""
    if t == "ELLIPSE":
        s, end = e.dxf.start_param, e.dxf.end_param
        span = (end - s) % (2 * math.pi)
        if span < 1e-12:
            span = 2 * math.pi
        full = 1 if abs(span - 2 * math.pi) < 1e-9 else 0
        major = Vec3(e.dxf.major_axis).magnitude
        out = xy(e.dxf.center) + [full, major, major * e.dxf.ratio]
        for p in e.vertices([s + span * i / 4 for i in range(5)]):
            out += xy(p)
        return out, ""
    if t in ("SPLINE", "HELIX"):
        knots = list(e.knots)
        cps = list(e.control_points)
        fits = list(e.fit_points)
        out = [e.dxf.degree, len(knots), len(cps), len(fits)] + knots
        for p in cps:
            out += xy(p)
        for p in fits:
            out += xy(p)
        return out, ""
    if t == "LWPOLYLINE":
        pts = [(x, y, b) for x, y, b in e.get_points("xyb")]
        return polyline_numbers(e.ocs(), pts, e.closed), ""
    if t == "POLYLINE":
        pts = [(v.dxf.location[0], v.dxf.location[1], v.dxf.bulge) for v in e.vertices]
        return polyline_numbers(e.ocs(), pts, e.is_closed), ""
    if t == "TEXT":
        return xy(e.ocs().to_wcs(e.dxf.insert)) + [e.dxf.height], e.dxf.text
    if t == "MTEXT":
        return xy(e.dxf.insert) + [e.dxf.char_height], e.text
    if t == "3DFACE":
        return sum((xy(e.dxf.get(f"vtx{i}")) for i in range(4)), []), ""
    if t in ("SOLID", "TRACE"):
        ocs = e.ocs()
        return sum((xy(ocs.to_wcs(e.dxf.get(f"vtx{i}"))) for i in range(4)), []), ""
    raise ValueError(t)


def curve_points(e, count=101):
    """The curve as ezdxf evaluates it, over its domain: knot p to knot n."""
    knots = list(e.knots)
    p, n = e.dxf.degree, len(e.control_points)
    t0, t1 = knots[p], knots[n]
    curve = e.construction_tool()
    return list(curve.points([t0 + (t1 - t0) * i / (count - 1) for i in range(count)]))


def flatten(entities):
    for e in entities:
        if e.dxftype() == "INSERT":
            yield from flatten(e.virtual_entities())
        elif e.dxftype() in KINDS:
            if e.dxftype() == "POLYLINE" and not e.is_2d_polyline:
                continue
            yield e


def fmt(v):
    if isinstance(v, int):
        return str(v)
    return repr(float(v))


def dump(path, out_path):
    doc = ezdxf.readfile(path)
    lines = [f"ezdxf\t{ezdxf.__version__}", f"file\t{path.split('/')[-1]}"]
    for layer in doc.layers:
        lines.append(f"layer\t{layer.dxf.name}")
    for e in flatten(doc.modelspace()):
        numbers, text = numbers_of(e)
        text = text.replace("\t", " ").replace("\n", " ")
        lines.append("\t".join(["entity", str(KINDS[e.dxftype()]), e.dxf.layer,
                                " ".join(fmt(n) for n in numbers), text]))
        if e.dxftype() in ("SPLINE", "HELIX") and len(e.control_points) > e.dxf.degree:
            lines.append("curve\t" + " ".join(fmt(n) for p in curve_points(e) for n in xy(p)))
    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    src = sys.argv[1]
    dst = sys.argv[2] if len(sys.argv) > 2 else src.rsplit(".", 1)[0] + ".oracle"
    dump(src, dst)
