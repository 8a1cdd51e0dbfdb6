#!/usr/bin/python3
"""Makes the DXF corpus of the drawing reader tests, and its oracle dumps.

  /usr/bin/python3 make_corpus.py      (Debian's python3 with python3-ezdxf; pstoedit for the
                                        PostScript exports, skipped when it is missing)

Files written beside this script:
  ezdxf_r12.dxf, ezdxf_r2000.dxf ... ezdxf_r2018.dxf   one drawing in every DXF version ezdxf
      writes: lines, circles, arcs (one wrapping through 0, some seen from below), points,
      texts, faces, solids, traces, bulged polylines (also seen from below); from R2000 on also
      light-weight polylines, ellipses, splines by control and by fit points, a helix, short and
      long multi-line texts, xlines, rays and a hatch (not read); blocks with a base point,
      nested, mirrored (negative scale and extrusion -Z) and stretched INSERTs; an INSERT with
      attributes; paper-space entities (not read).
  ezdxf_degrees.dxf   splines of degree 4 and 5 (more knots than control points + 4): clamped,
      with uneven knots and unclamped, also inside a rotated block.
  pstoedit_dxf.dxf, pstoedit_dxf_s.dxf, pstoedit_lines.dxf   one PostScript drawing exported by
      pstoedit's "dxf" (R12 polylines), "dxf_s" (splines) and "dxf -polyaslines" (lines) drivers.
  <name>.oracle   what ezdxf reads from each file (dump_oracle.py).
"""
import os
import shutil
import subprocess
import sys
import tempfile

import ezdxf

from dump_oracle import dump

HERE = os.path.dirname(os.path.abspath(__file__))
VERSIONS = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]
BELOW = {"extrusion": (0, 0, -1)}


def add_part_block(doc, modern):
    part = doc.blocks.new("PART", base_point=(5, 5))
    part.add_line((5, 5), (15, 5), dxfattribs={"layer": "Weld"})
    part.add_arc((10, 10), 3, 0, 120)
    part.add_arc((12, 12), 2, 20, 200, dxfattribs=BELOW)
    part.add_circle((12, 8), 1.5, dxfattribs={"layer": "Cut"})
    part.add_point((7, 7))
    part.add_text("P", dxfattribs={"insert": (6, 9), "height": 1.2})
    part.add_polyline2d([(5, 12, 0.4), (9, 14, 0), (11, 12, -0.7)], format="xyb")
    if modern:
        part.add_lwpolyline([(14, 14, 0.3), (18, 14, 0), (18, 18, 0)], format="xyb", close=True)
        part.add_ellipse((8, 16), (3, 1), 0.5, 0.4, 2.6)
        part.add_open_spline([(5, 20), (7, 23), (10, 21), (12, 24)], degree=3)
        part.add_xline((6, 6), (1, 1))
        part.add_mtext("block text", dxfattribs={"insert": (9, 3), "char_height": 0.8})
    return part


def add_nest_block(doc):
    nest = doc.blocks.new("NEST")
    nest.add_blockref("PART", (20, 0), dxfattribs={"rotation": 30, "xscale": 0.5, "yscale": 0.5})
    nest.add_line((0, 0), (0, 20))
    return nest


def add_stretch_block(doc, modern):
    # Only what stays exact under unequal scales: lines, straight polylines, ellipses, splines.
    st = doc.blocks.new("STRETCH", base_point=(1, 1))
    st.add_line((1, 1), (6, 4))
    st.add_polyline2d([(0, 0), (4, 0), (4, 3)])
    if modern:
        st.add_ellipse((3, 3), (2, 1), 0.6, 0, 6.283185307179586)
        st.add_ellipse((3, 3), (0, 1.5), 0.3, 1.0, 4.0)
        st.add_spline(fit_points=[(0, 0), (2, 3), (5, 1), (7, 4)])
        st.add_lwpolyline([(0, 5), (3, 6), (5, 5)])
    return st


def add_attrib_block(doc):
    tag = doc.blocks.new("TAGGED")
    tag.add_line((0, 0), (3, 0))
    tag.add_attdef("NAME", (0, 1), dxfattribs={"height": 0.5})
    return tag


def build(version):
    modern = version != "R12"
    doc = ezdxf.new(version)
    doc.layers.add("Weld", color=1)
    doc.layers.add("Cut", color=3)
    doc.layers.add("Mark", color=5)
    msp = doc.modelspace()

    msp.add_line((0, 0), (100, 0), dxfattribs={"layer": "Weld"})
    msp.add_line((100, 0), (100, 50.125), dxfattribs={"layer": "Weld"})
    msp.add_circle((50, 25), 10, dxfattribs={"layer": "Cut"})
    msp.add_circle((5, 6), 2, dxfattribs=BELOW)
    msp.add_arc((20, 20), 5, 30, 250)
    msp.add_arc((20, 20), 6, 350, 10)
    msp.add_arc((30, 40), 7, 10, 100, dxfattribs=BELOW)
    msp.add_arc((-30, 40), 4, 300, 45, dxfattribs=BELOW)
    msp.add_point((3, 4), dxfattribs={"layer": "Mark"})
    msp.add_text("Weld seam 1", dxfattribs={"insert": (10, 60), "height": 3.5, "rotation": 15, "layer": "Mark"})
    msp.add_solid([(0, 70), (10, 70), (0, 80), (10, 80)])
    msp.add_trace([(20, 70), (30, 70), (20, 75), (30, 75)])
    msp.add_3dface([(40, 70, 0), (50, 70, 0), (50, 80, 1), (40, 80, 2)])
    msp.add_polyline2d([(60, 60, 0.5), (80, 60, 0), (80, 80, -1), (60, 80, 0)], format="xyb", close=True)
    msp.add_polyline2d([(60, 90, 0.25), (70, 95, 0)], format="xyb", dxfattribs=BELOW)
    if modern:
        msp.add_lwpolyline([(110, 0, 0), (130, 0, 0.5), (130, 20, 0), (110, 20, -0.3)], format="xyb", close=True,
                           dxfattribs={"layer": "Weld"})
        msp.add_lwpolyline([(110, 30, 0.6), (120, 35, 0), (125, 30, 0)], format="xyb", dxfattribs=BELOW)
        msp.add_ellipse((150, 50), (20, 5), 0.4, 0.3, 2.9)
        msp.add_ellipse((150, 90), (0, 10), 0.5)
        msp.add_ellipse((180, 50), (6, 2), 0.5, 0.5, 2.0, dxfattribs=BELOW)
        msp.add_open_spline([(0, 100), (10, 120), (20, 95), (30, 110), (40, 100)], degree=3)
        msp.add_spline(fit_points=[(50, 100), (60, 112), (70, 104), (80, 115)])
        helix = msp.add_helix(5, 2, 1.5)
        helix.translate(200, 100, 0)
        msp.add_mtext("Short note", dxfattribs={"insert": (0, 140), "char_height": 2.5, "layer": "Mark"})
        # 250 letters, then text: a blank starts the second 250-character piece.
        msp.add_mtext("A" * 250 + " long text" * 40, dxfattribs={"insert": (0, 150), "char_height": 2})
        msp.add_xline((0, 0), (1, 2))
        msp.add_ray((5, 5), (-1, 0.5))
        hatch = msp.add_hatch(color=2)
        hatch.paths.add_polyline_path([(0, 0), (5, 0), (5, 5)], is_closed=True)

    add_part_block(doc, modern)
    add_nest_block(doc)
    add_stretch_block(doc, modern)
    add_attrib_block(doc)
    msp.add_blockref("PART", (100, 50), dxfattribs={"rotation": 90, "xscale": 2, "yscale": 2})
    msp.add_blockref("PART", (150, 0), dxfattribs={"xscale": -1})
    msp.add_blockref("NEST", (-50, 20), dxfattribs={"rotation": 45, "xscale": 1.5, "yscale": 1.5})
    msp.add_blockref("NEST", (0, -60), dxfattribs={"yscale": -1})
    msp.add_blockref("PART", (60, -30), dxfattribs={"rotation": 20, **BELOW})
    msp.add_blockref("STRETCH", (200, 200), dxfattribs={"rotation": 10, "xscale": 2, "yscale": 0.5})
    msp.add_blockref("STRETCH", (250, 200), dxfattribs={"xscale": -1.5, "yscale": 3})
    tagged = msp.add_blockref("TAGGED", (0, -100))
    tagged.add_auto_attribs({"NAME": "seam 7"})

    paper = doc.layout("Layout1")
    paper.add_line((0, 0), (10, 10))
    paper.add_circle((5, 5), 3)
    return doc


def build_degrees():
    doc = ezdxf.new("R2018")
    msp = doc.modelspace()
    wave = [(0, 0), (4, 10), (8, -6), (12, 9), (16, -2), (20, 0)]
    msp.add_open_spline(wave, degree=4)
    msp.add_open_spline([(x, y + 30) for x, y in wave] + [(24, 36), (30, 30)], degree=5)
    uneven = msp.add_spline()
    uneven.dxf.degree = 4
    uneven.control_points = [(0, 60), (5, 70), (9, 58), (15, 66), (22, 61), (26, 72), (31, 60)]
    uneven.knots = [0, 0, 0, 0, 0, 0.5, 2.5, 3, 3, 3, 3, 3]
    unclamped = msp.add_spline()
    unclamped.dxf.degree = 4
    unclamped.control_points = [(40, 0), (45, 12), (52, -4), (58, 10), (63, 2), (70, 8)]
    unclamped.knots = list(range(11))
    part = doc.blocks.new("HIGH")
    part.add_open_spline([(0, 0), (3, 5), (6, -2), (9, 4), (12, 0)], degree=4)
    msp.add_blockref("HIGH", (40, 40), dxfattribs={"rotation": 30, "xscale": 1.5, "yscale": 1.5})
    return doc


POSTSCRIPT = """%!PS
/mm { 72 mul 25.4 div } def
1 setlinewidth
newpath 10 mm 10 mm moveto 60 mm 10 mm lineto 60 mm 40 mm lineto 10 mm 40 mm lineto closepath stroke
newpath 90 mm 30 mm 15 mm 0 360 arc closepath stroke
newpath 20 mm 60 mm moveto 40 mm 90 mm 70 mm 40 mm 90 mm 70 mm curveto stroke
newpath 100 mm 10 mm moveto 130 mm 10 mm lineto 115 mm 35 mm lineto closepath stroke
newpath 120 mm 60 mm 10 mm 30 150 arc stroke
/Helvetica findfont 12 scalefont setfont
10 mm 100 mm moveto (Weld) show
showpage
"""


def pstoedit_files():
    tool = shutil.which("pstoedit")
    if not tool:
        print("pstoedit not found: PostScript exports skipped", file=sys.stderr)
        return []
    made = []
    with tempfile.TemporaryDirectory() as tmp:
        ps = os.path.join(tmp, "drawing.ps")
        with open(ps, "w") as f:
            f.write(POSTSCRIPT)
        for name, args in (("pstoedit_dxf", ["-f", "dxf:-mm"]),
                           ("pstoedit_dxf_s", ["-f", "dxf_s:-mm"]),
                           ("pstoedit_lines", ["-f", "dxf:-mm -polyaslines"])):
            out = os.path.join(HERE, name + ".dxf")
            subprocess.run([tool, "-q"] + args + [ps, out], check=True, timeout=120,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            made.append(out)
    return made


def main():
    made = []
    for version in VERSIONS:
        path = os.path.join(HERE, f"ezdxf_{version.lower()}.dxf")
        build(version).saveas(path)
        made.append(path)
    path = os.path.join(HERE, "ezdxf_degrees.dxf")
    build_degrees().saveas(path)
    made.append(path)
    made += pstoedit_files()
    for path in made:
        dump(path, path.rsplit(".", 1)[0] + ".oracle")
        print("made", os.path.basename(path), os.path.getsize(path), "bytes")


if __name__ == "__main__":
    main()
