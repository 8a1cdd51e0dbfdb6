#!/usr/bin/env python3
"""Primitive dump of a G-code file as LinuxCNC's standalone interpreter reads it.

Runs `rs274 -g FILE OUT` (Debian package linuxcnc-uspace) and turns its canonical machining
commands into the dump lines of k7m-drawing-dump (layer 1, z 0, numbers %.9g, radians):
    SEGMENT 1 x1 y1 0 x2 y2 0          STRAIGHT_FEED
    ARC 1 cx cy r start sweep 0        ARC_FEED in the XY plane (sweep + counter-clockwise)
STRAIGHT_TRAVERSE only moves the current point; lengths are converted to mm.

    rs274_dump.py FILE            print the dump
    rs274_dump.py --record FILE...  write FILE's dump to FILE with the extension .rs274
"""
import math
import os
import re
import subprocess
import sys
import tempfile

CALL = re.compile(r"^\s*\d+\s+N\S*\s+([A-Z_0-9]+)\((.*)\)\s*$")


def numbers(args):
    return [float(a) for a in args.split(",")]


def dump(path):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "canon.txt")
        run = subprocess.run(["rs274", "-g", path, out], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            raise SystemExit("rs274 failed on %s:\n%s" % (path, run.stdout))
        with open(out) as f:
            canon = f.read().splitlines()
    scale = 1.0
    plane = "XY"
    x = y = 0.0
    lines = []
    fmt = lambda v: "%.9g" % (0.0 if abs(v) < 5e-10 else v)
    for text in canon:
        m = CALL.match(text)
        if not m:
            continue
        name, args = m.group(1), m.group(2)
        if name == "USE_LENGTH_UNITS":
            scale = 25.4 if "INCHES" in args else 1.0
        elif name == "SELECT_PLANE":
            plane = args.replace("CANON_PLANE_", "")
        elif name == "STRAIGHT_TRAVERSE":
            v = numbers(args)
            x, y = v[0] * scale, v[1] * scale
        elif name == "STRAIGHT_FEED":
            v = numbers(args)
            nx, ny = v[0] * scale, v[1] * scale
            lines.append("\t".join(["SEGMENT", "1", fmt(x), fmt(y), "0", fmt(nx), fmt(ny), "0"]))
            x, y = nx, ny
        elif name == "ARC_FEED":
            if plane != "XY":
                raise SystemExit("%s: arc outside the XY plane" % path)
            v = numbers(args)
            ex, ey, cx, cy = (w * scale for w in v[:4])
            turns = int(v[4])
            r = math.hypot(x - cx, y - cy)
            a0 = math.atan2(y - cy, x - cx)
            a1 = math.atan2(ey - cy, ex - cx)
            if turns > 0:
                sweep = (a1 - a0) % (2 * math.pi)
                if sweep < 1e-9:
                    sweep = 2 * math.pi
                sweep += (turns - 1) * 2 * math.pi
            else:
                sweep = -((a0 - a1) % (2 * math.pi))
                if sweep > -1e-9:
                    sweep = -2 * math.pi
                sweep -= (-turns - 1) * 2 * math.pi
            lines.append("\t".join(["ARC", "1", fmt(cx), fmt(cy), fmt(r), fmt(a0), fmt(sweep),
                                    "0"]))
            x, y = ex, ey
    return "".join(l + "\n" for l in lines)


def main(argv):
    if len(argv) >= 2 and argv[0] == "--record":
        for path in argv[1:]:
            with open(os.path.splitext(path)[0] + ".rs274", "w") as f:
                f.write(dump(path))
        return 0
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    sys.stdout.write(dump(argv[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
