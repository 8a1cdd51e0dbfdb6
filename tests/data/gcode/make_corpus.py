#!/usr/bin/env python3
"""Writes the generated programs of the corpus: rs274/mixed_1.nc and rs274/mixed_2.nc.

Random walks (fixed seeds) of rapid moves, lines and arcs (centre or radius) in the dialect
that this system shares with RS-274: G0 G1 G2 G3 in G17, modal lines, G90 and G91, G20 and
G21, F, N words and comments to the line end. Every written number is rounded the way the
file shows it, and the walk goes on from the rounded position, so arcs stay on their circles.

    cd tests/data/gcode && python3 make_corpus.py && python3 rs274_dump.py --record rs274/*.nc
"""
import math
import random


class Walk:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.x = self.y = 0.0  # mm, as the interpreter holds them
        self.inch = False
        self.absolute = True
        self.motion = None
        self.out = []
        self.n = 0
        self.feed = False

    def digits(self):
        return 5 if self.inch else 4

    def scale(self):
        return 25.4 if self.inch else 1.0

    def word(self, letter, mm_value):
        """The word for a length in mm in the current units, and its value back in mm."""
        v = round(mm_value / self.scale(), self.digits())
        text = ("%." + str(self.digits()) + "f") % v
        text = text.rstrip("0").rstrip(".") if "." in text else text
        if text in ("-0", ""):
            text = "0"
        return letter + text, float(text) * self.scale()

    def target(self, tx, ty):
        """X and Y words for an absolute target in mm; returns the words and the reached point."""
        if self.absolute:
            wx, rx = self.word("X", tx)
            wy, ry = self.word("Y", ty)
        else:
            wx, dx = self.word("X", tx - self.x)
            wy, dy = self.word("Y", ty - self.y)
            rx, ry = self.x + dx, self.y + dy
        return wx + " " + wy, rx, ry

    def emit(self, code, body, comment=None):
        if code != "G0" and not self.feed:
            body += " F600"
        if " F" in body:
            self.feed = True
        prefix = ""
        if self.rng.random() < 0.15:
            self.n += 10
            prefix = "N%d " % self.n
        modal = code is not None and code == self.motion and self.rng.random() < 0.5
        line = prefix + ("" if modal else code + " ") + body
        if code is not None:
            self.motion = code
        if comment is not None:
            line += " " + comment
        self.out.append(line)

    def step(self):
        r = self.rng.random()
        if r < 0.04:
            self.out.append(self.rng.choice(["; pass %d" % len(self.out), "(lead in)",
                                             "; check %d" % self.rng.randint(1, 99)]))
        elif r < 0.08:
            self.absolute = not self.absolute
            self.out.append("G90" if self.absolute else "G91")
        elif r < 0.10:
            self.inch = not self.inch
            self.out.append("G20" if self.inch else "G21")
            self.motion = None
        elif r < 0.16:
            body, self.x, self.y = self.target(self.x + self.rng.uniform(-30, 30),
                                               self.y + self.rng.uniform(-30, 30))
            self.emit("G0", body)
        elif r < 0.55:
            body, self.x, self.y = self.target(self.x + self.rng.uniform(-20, 20),
                                               self.y + self.rng.uniform(-20, 20))
            if self.rng.random() < 0.2:
                body += " F%d" % self.rng.choice([300, 600, 1200, 2400])
            self.emit("G1", body, "; cut" if self.rng.random() < 0.05 else None)
        elif r < 0.85:
            self.arc_centre()
        else:
            self.arc_radius()

    def arc_centre(self):
        code = self.rng.choice(["G2", "G3"])
        wi, ci = self.word("I", self.rng.uniform(-10, 10))
        wj, cj = self.word("J", self.rng.uniform(-10, 10))
        radius = math.hypot(ci, cj)
        if radius < 0.5:
            return
        cx, cy = self.x + ci, self.y + cj
        a = self.rng.uniform(-math.pi, math.pi)
        body, ex, ey = self.target(cx + radius * math.cos(a), cy + radius * math.sin(a))
        if math.hypot(ex - self.x, ey - self.y) < 0.5 and math.hypot(ex - self.x, ey - self.y) > 0:
            return
        # The end rounded onto the file keeps within 1e-4 of the circle.
        self.emit(code, body + " " + wi + " " + wj)
        self.x, self.y = ex, ey

    def arc_radius(self):
        code = self.rng.choice(["G2", "G3"])
        body, ex, ey = self.target(self.x + self.rng.uniform(-15, 15),
                                   self.y + self.rng.uniform(-15, 15))
        chord = math.hypot(ex - self.x, ey - self.y)
        if chord < 1.0:
            return
        wr, r = self.word("R", chord / 2 * self.rng.uniform(1.2, 3.0) *
                          self.rng.choice([1, -1]))
        self.emit(code, body + " " + wr)
        self.x, self.y = ex, ey

    def program(self, lines):
        self.out.append("G21 G17 G90 (generated)")
        while len(self.out) < lines:
            self.step()
        self.out.append("M2")
        return "\n".join(self.out) + "\n"


for name, seed, lines in (("rs274/mixed_1.nc", 1, 1500), ("rs274/mixed_2.nc", 2, 1500)):
    with open(name, "w") as f:
        f.write(Walk(seed).program(lines))
