#!/usr/bin/python3
"""Makes the PLT (HP-GL) corpus of the import tests.

  /usr/bin/python3 make_corpus.py   (Debian's python3; needs pstoedit, inkscape with
                                     python3-lxml, python3-numpy and python3-cssselect,
                                     plotutils and hp2xx)

Files written beside this script:
  pstoedit_hpgl.plt     the PostScript drawing of the DXF corpus (tests/data/dxf/make_corpus.py)
                        through pstoedit's "hpgl" driver
  drawing.svg           one SVG drawing (lines, a rectangle, circle, ellipse, Bezier paths, an
                        elliptic arc, a zigzag)
  inkscape_hpgl.plt     drawing.svg through Inkscape's HPGL export (its extension hpgl_output.py,
                        no tool offset, overcut or precut, not aligned to the origin)
  inkscape_dxf.dxf      drawing.svg through Inkscape's DXF export (dxf_outlines.py, R14)
  plotutils_hpgl1.plt   a plot of plotutils' graph with HPGL_VERSION=1 (HP-GL/1): frame, ticks,
                        Hershey-font labels as strokes, a curve and circle markers
  <name>.hp2xx.dxf      each PLT file converted by hp2xx to DXF at true size with the plotter's
                        origin kept (-t -x 0 -y 0), an independent reader of the same file;
                        label text (LB) and line types (LT) are taken out of the input first, as the
                        import skips labels and draws every line solid
"""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dxf"))
from make_corpus import POSTSCRIPT  # noqa: E402  (the DXF corpus's PostScript drawing)

INKSCAPE_EXTENSIONS = "/usr/share/inkscape/extensions"
# Debian's python with the extensions' modules, whatever python comes first on PATH.
ENV = dict(os.environ, PATH="/usr/bin:/bin", PYTHONPATH=INKSCAPE_EXTENSIONS)

SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="160mm" height="100mm" viewBox="0 0 160 100">
  <g fill="none" stroke="black" stroke-width="0.3">
    <line x1="10" y1="10" x2="60" y2="10"/>
    <rect x="10" y="20" width="40" height="25"/>
    <circle cx="90" cy="30" r="15"/>
    <ellipse cx="130" cy="30" rx="20" ry="10"/>
    <path d="M 10 70 C 30 50 50 90 70 70 S 110 50 130 80"/>
    <path d="M 70 95 A 12 8 30 0 1 95 80"/>
    <path d="M 80 90 L 100 60 L 120 90 L 140 60 L 150 90"/>
  </g>
</svg>
"""


def run(args, stdout=None, env=None, cwd=None):
    subprocess.run(args, check=True, timeout=300, stdout=stdout, stderr=subprocess.DEVNULL,
                   env=env or ENV, cwd=cwd)


def need(tool):
    path = shutil.which(tool, path="/usr/bin:/bin")
    if not path:
        sys.exit(f"{tool} not found (apt-get install pstoedit inkscape plotutils hp2xx)")
    return path


def pstoedit_file(tmp):
    ps = os.path.join(tmp, "drawing.ps")
    with open(ps, "w") as f:
        f.write(POSTSCRIPT)
    out = os.path.join(HERE, "pstoedit_hpgl.plt")
    run([need("pstoedit"), "-q", "-f", "hpgl", ps, out])
    return out


def inkscape_files():
    svg = os.path.join(HERE, "drawing.svg")
    with open(svg, "w") as f:
        f.write(SVG)
    plt = os.path.join(HERE, "inkscape_hpgl.plt")
    with open(plt, "wb") as f:
        run(["/usr/bin/python3", "hpgl_output.py", "--overcut=0", "--toolOffset=0", "--precut=false",
             "--autoAlign=false", "--flat=0.1", svg], stdout=f, cwd=INKSCAPE_EXTENSIONS)
    dxf = os.path.join(HERE, "inkscape_dxf.dxf")
    with open(dxf, "wb") as f:
        run(["/usr/bin/python3", "dxf_outlines.py", "--POLY=true", svg], stdout=f, cwd=INKSCAPE_EXTENSIONS)
    return [plt]


def plotutils_file(tmp):
    data = os.path.join(tmp, "sine.dat")
    with open(data, "w") as f:
        for i in range(21):
            f.write(f"{i} {3 * math.sin(i / 2.5):.6f}\n")
    out = os.path.join(HERE, "plotutils_hpgl1.plt")
    with open(out, "wb") as f:
        run([need("graph"), "-T", "hpgl", "-F", "HersheySans", "-C", "-S", "4", "0.1", data], stdout=f,
            env=dict(ENV, HPGL_VERSION="1"))
    return out


def hp2xx_reference(plt, tmp):
    with open(plt, "rb") as f:
        data = f.read()
    # Label text (LB up to the label terminator, ETX here) and line types (LT): the import skips
    # labels and draws every line solid.
    data = re.sub(rb"LB[^\x03]*\x03", b"", data)
    data = re.sub(rb"LT[^;A-Z]*;?", b"", data)
    stripped = os.path.join(tmp, "input.plt")
    with open(stripped, "wb") as f:
        f.write(data)
    out = plt[:-len(".plt")] + ".hp2xx.dxf"
    run([need("hp2xx"), "-q", "-m", "dxf", "-t", "-P", "1:1", "-x", "0", "-y", "0", "-X", "40000",
         "-Y", "40000", "-f", out, stripped])
    return out


def main():
    need("inkscape")
    with tempfile.TemporaryDirectory() as tmp:
        plts = [pstoedit_file(tmp)] + inkscape_files() + [plotutils_file(tmp)]
        made = list(plts) + [os.path.join(HERE, "drawing.svg"), os.path.join(HERE, "inkscape_dxf.dxf")]
        for plt in plts:
            made.append(hp2xx_reference(plt, tmp))
    # hp2xx writes a file for every page it starts; the plots have one page with content.
    for name in os.listdir(HERE):
        if re.fullmatch(r".*\.hp2xx\.\d+\.dxf", name):
            os.remove(os.path.join(HERE, name))
    for path in made:
        print("made", os.path.basename(path), os.path.getsize(path), "bytes")


if __name__ == "__main__":
    main()
