#!/usr/bin/python3
"""Writes one drawing file (.jwd) per format number 1 to 14 and, beside each, the content a
reader must find in it (.dump).

The files are written line by line from the description of the drawing file, its contour and
group records and the primitive records (not by the program's writer). Every format holds the
same drawing; what a format cannot hold is left out of its file and takes the reader's default
in its dump. Run: cd tests/data/drawing && /usr/bin/python3 make_fixtures.py
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


# ---- Line forms of the text record file ----

def fmt_double(v):
    a = abs(v)
    if a < 1e-10:
        return "0.0"
    if a < 1e-6:
        return "%12.10f" % v
    return "%f" % v


class Out:
    def __init__(self):
        self.lines = ["KSevFlie"]

    def text(self, t):
        self.lines.append(t)

    def text_int(self, t, n):
        self.lines.append("%s%d" % (t, n))

    def int(self, n):
        self.lines.append("%d" % n)

    def bool(self, b):
        self.lines.append("1" if b else "0")

    def double(self, v):
        self.lines.append(fmt_double(v))

    def point2(self, x, y):
        self.lines.append("%f,%f" % (x, y))

    def point3(self, x, y, z):
        self.lines.append("%f,%f,%f" % (x, y, z))

    def pose(self, p):
        self.lines.append(",".join("%f" % v for v in p))

    def data(self):
        return ("\r\n".join(self.lines + ["eof"]) + "\r\n").encode("utf-8")


# ---- Dump forms ----

def d(v):
    return "%.6f" % v


def pose_tokens(p):
    return [d(v) for v in p]


def refs_text(values):
    return ",".join(str(v) for v in sorted(set(v for v in values if v >= 1)))


# ---- The drawing ----

def pose(x, y, z=0.0, a=0.0, b=0.0, c=0.0):
    return [float(x), float(y), float(z), float(a), float(b), float(c)]


class Prim:
    """A primitive: kind, record fields, its start and end in its own direction, sample points."""

    def __init__(self, kind, **kw):
        self.kind = kind
        self.version_start = True  # the polyline's stored start (formats 7 on)
        self.__dict__.update(kw)

    def ends(self):
        k = self.kind
        if k == 1:
            return self.pos, self.pos
        if k == 2:
            return self.start, self.end
        if k == 3:
            # From the angles as the file holds them (six decimals).
            a0 = float(fmt_double(self.a0))
            a1 = float(fmt_double(self.a1))
            s = list(self.start)
            e = list(self.end)
            s[0] = self.cx + self.r * math.cos(a0)
            s[1] = self.cy + self.r * math.sin(a0)
            e[0] = self.cx + self.r * math.cos(a1)
            e[1] = self.cy + self.r * math.sin(a1)
            return s, e
        if k == 4:
            s = list(self.start)
            s[0] = self.cx + self.r
            s[1] = self.cy
            return s, s
        if k == 6:
            s = list(self.start) if self.version_start else pose(0, 0)
            s[0], s[1] = self.verts[0][0], self.verts[0][1]
            if self.flags & 1:
                return s, s
            e = list(s)
            e[0], e[1] = self.verts[-1][0], self.verts[-1][1]
            return s, e
        if k == 7:
            s = list(self.start)
            e = list(self.end)
            s[0:3] = self.ctrl[0]
            e[0:3] = self.ctrl[-1]
            return s, e
        raise ValueError(k)

    def samples(self):
        s, e = self.ends()
        if self.kind == 3:
            return [(self.cx + self.r * math.cos(self.a0 + (self.a1 - self.a0) * i / 16),
                     self.cy + self.r * math.sin(self.a0 + (self.a1 - self.a0) * i / 16)) for i in range(17)]
        if self.kind == 4:
            return [(self.cx + self.r * math.cos(2 * math.pi * i / 16),
                     self.cy + self.r * math.sin(2 * math.pi * i / 16)) for i in range(17)]
        if self.kind == 6:
            return [(v[0], v[1]) for v in self.verts]
        if self.kind == 7:
            return [(p[0], p[1]) for p in self.ctrl]
        return [(s[0], s[1]), (e[0], e[1])]

    def write(self, o, version):
        k = self.kind
        if k == 1:
            o.pose(self.pos)
        elif k == 2:
            o.pose(self.start)
            o.pose(self.end)
        elif k == 3:
            o.point2(self.cx, self.cy)
            o.double(self.r)
            o.double(self.a0)
            o.double(self.a1)
            # The stored x/y are not used by readers: write them off the arc on purpose.
            o.pose(self.start)
            o.pose(self.end)
        elif k == 4:
            o.point2(self.cx, self.cy)
            o.double(self.r)
            o.pose(self.start)
        elif k == 6:
            o.int(self.flags)
            o.int(len(self.verts))
            for x, y, b in self.verts:
                o.point2(x, y)
                o.double(b)
            if version >= 7:
                o.pose(self.start)
        elif k == 7:
            o.int(self.flags)
            o.int(self.degree)
            o.int(len(self.ctrl))
            for p in self.ctrl:
                o.point3(*p)
            o.int(len(self.knots))
            for t in self.knots:
                o.double(t)
            o.pose(self.start)
            o.pose(self.end)

    def dump(self, version):
        k = self.kind
        s, e = self.ends()
        if k == 1:
            return pose_tokens(self.pos)
        if k == 2:
            return pose_tokens(self.start) + pose_tokens(self.end)
        if k == 3:
            return [d(self.cx), d(self.cy), d(self.r), d(self.a0), d(self.a1)] + pose_tokens(s) + pose_tokens(e)
        if k == 4:
            return [d(self.cx), d(self.cy), d(self.r)] + pose_tokens(s)
        if k == 6:
            t = [str(self.flags), str(len(self.verts))]
            for x, y, b in self.verts:
                t += [d(x), d(y), d(b)]
            return t + pose_tokens(s)
        if k == 7:
            t = [str(self.flags), str(self.degree), str(len(self.ctrl))]
            for p in self.ctrl:
                t += [d(v) for v in p]
            t.append(str(len(self.knots)))
            t += [d(v) for v in self.knots]
            return t + pose_tokens(self.start) + pose_tokens(self.end)


class Contour:
    def __init__(self, elems, **kw):
        self.elems = elems  # (direction, Prim)
        self.tol = 0.01
        self.layer = 0
        self.flag = 1
        self.start_fraction = 0.0
        self.overcut = 0.0
        self.fixed = []
        self.open = []
        self.close = []
        self.head = []
        self.tail = []
        self.subgraph_id = 0
        self.vision_subgraph = 0
        self.node_type = 0
        self.nodes = []  # (x, y, x2, y2, [numbers], [ids])
        self.height_id = 0
        self.height_dest = 0.0
        self.height_refs = ([], [])  # numbers, ids
        self.station = 0
        self.upz = 0
        self.power = []
        self.gid = -1
        self.__dict__.update(kw)

    def path_ends(self, version):
        for _, p in self.elems:
            p.version_start = version >= 7
        dfirst, first = self.elems[0]
        dlast, last = self.elems[-1]
        s = first.ends()[0] if dfirst > 0 else first.ends()[1]
        e = last.ends()[1] if dlast > 0 else last.ends()[0]
        return s, e

    def closed(self, version):
        s, e = self.path_ends(version)
        return all(abs(a - b) <= self.tol for a, b in zip(s, e))

    def box(self):
        pts = [q for _, p in self.elems for q in p.samples()]
        return (min(p[0] for p in pts), min(p[1] for p in pts), max(p[0] for p in pts), max(p[1] for p in pts))

    def xy_length(self):
        total = 0.0
        for _, p in self.elems:
            pts = p.samples()
            total += sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(pts, pts[1:]))
        return total

    def write(self, o, v):
        self.path_ends(v)
        o.double(self.tol)
        o.text("<Glyphs>")
        length = self.xy_length()
        for x in (length, length, 0.0, 0.0, 0.0, 0.0):
            o.double(x)
        bx = self.box()
        o.point2(bx[0], bx[1])
        o.point2(bx[2], bx[3])
        s, e = self.path_ends(v)
        o.pose(s)
        o.pose(e)
        o.int(len(self.elems))
        for i, (direction, p) in enumerate(self.elems):
            o.text_int("####Gly: ", i + 1)
            o.int(direction)
            o.int(p.kind)
            p.write(o, v)
        o.text("<End Glyphs>")
        o.int(self.layer)
        o.int(self.flag)
        o.text("<Crafts>")
        o.double(self.start_fraction)
        o.double(self.overcut)
        if v >= 8:
            o.text("FixedPos")
            o.int(len(self.fixed))
            for f in self.fixed:
                o.double(f)
            for marker, lst in (("CtOutDo_open", self.open), ("CtOutDo_close", self.close)):
                o.text(marker)
                o.int(len(lst))
                for f, port in lst:
                    o.double(f)
                    o.int(port)
        o.text("<End Crafts>")
        if v >= 3:
            o.text("<PLC Nodes>")
            o.text("--Head Plc node")
            write_plc(o, self.head, v)
            o.text("--Tail Plc node")
            write_plc(o, self.tail, v)
            o.text("<End PLC Nodes>")
        if v >= 13:
            o.int(self.subgraph_id)
        if v >= 7:
            o.text("<Vision Nodes>")
            if v >= 13:
                o.int(self.vision_subgraph)
            o.bool(self.node_type)
            o.int(len(self.nodes))
            for x, y, x2, y2, nums, ids in self.nodes:
                o.point2(x, y)
                o.point2(x2, y2)
                o.text(",".join(str(n) for n in (ids if v >= 12 else nums)))
            o.text("<End Vision Nodes>")
        if v >= 9:
            o.text("<Height Adjust Nodes>")
            o.int(self.height_id)
            o.double(self.height_dest)
            nums, ids = self.height_refs
            o.text(",".join(str(n) for n in (ids if v >= 12 else nums)))
            o.text("<End Height Adjust Nodes>")
        if v >= 10:
            o.text("<Mult Station work>")
            o.int(self.station)
            if v >= 14:
                o.bool(self.upz)
        # The line after the multi-station data (or where it would stand in older formats).
        o.text("<End MultStation>")
        if v >= 12:
            o.text("<LaserPower>")
            o.int(len(self.power))
            for a, b in self.power:
                o.double(a)
                o.double(b)
            o.text("<End LaserPower>")
            o.int(self.gid)

    def expected(self, v, gid, id_of_number, number_of_id):
        """The dump lines of the contour as a reader of format v holds it."""
        closed = self.closed(v)
        layer = self.layer
        subgraph_id = self.subgraph_id if v >= 13 else 0
        nodes = self.nodes if v >= 7 else []
        height_id = self.height_id if v >= 9 else 0
        if subgraph_id > 0 or nodes or height_id > 0:
            layer = 10
        lines = ["contour id %d layer %d flag %d closed %d tol %s start %s overcut %s subgraph %d station %d upz %d" % (
            gid, layer, self.flag, 1 if closed else 0, d(self.tol), d(self.start_fraction if closed else 0.0),
            d(self.overcut), subgraph_id, self.station if v >= 10 else 0, self.upz if v >= 14 else 0)]
        for direction, p in self.elems:
            lines.append(" ".join(["elem", str(direction), str(p.kind)] + p.dump(v)))
        fixed = self.fixed if v >= 8 else []
        lines.append(" ".join(["fixed", str(len(fixed))] + [d(f) for f in fixed]))
        for name, lst in (("open", self.open), ("close", self.close)):
            lst = lst if v >= 8 else []
            lines.append(" ".join([name, str(len(lst))] + [t for f, port in lst for t in (d(f), str(port))]))
        for name, lst in (("head", self.head), ("tail", self.tail)):
            lines.append(plc_dump(name, lst if v >= 3 else [], v))
        lines.append("vision %d %d %d" % (self.vision_subgraph if v >= 13 else 0,
                                           self.node_type if v >= 7 else 0, len(nodes)))
        for x, y, x2, y2, nums, ids in nodes:
            if v >= 12:
                num_list = [number_of_id.get(i, 0) for i in sorted(set(ids))]
                id_list = sorted(set(ids))
            else:
                num_list = sorted(set(nums))
                id_list = [id_of_number(n) for n in num_list]
            lines.append("node %s %s %s %s num=%s id=%s" % (d(x), d(y), d(x2), d(y2), refs_text(num_list),
                                                           refs_text(id_list)))
        nums, ids = self.height_refs if v >= 9 else ([], [])
        if v >= 12:
            id_list = sorted(set(ids))
            num_list = [number_of_id.get(i, 0) for i in id_list]
        else:
            num_list = sorted(set(nums))
            id_list = [id_of_number(n) for n in num_list] if height_id != 0 else []
            if height_id == 0:
                num_list = num_list
        lines.append("height %d %s num=%s id=%s" % (height_id, d(self.height_dest if v >= 9 else 0.0),
                                                   refs_text(num_list), refs_text(id_list)))
        power = self.power if v >= 12 else []
        lines.append(" ".join(["power", str(len(power))] + [d(x) for pair in power for x in pair]))
        return lines


class Group:
    def __init__(self, members, layer, flag=1):
        self.members = members
        self.layer = layer
        self.flag = flag

    def write(self, o, v):
        boxes = [m.box() for m in self.members]
        total = sum(m.xy_length() for m in self.members)
        for x in (total, total, 0.0, 0.0, 0.0, 0.0):
            o.double(x)
        o.point2(min(b[0] for b in boxes), min(b[1] for b in boxes))
        o.point2(max(b[2] for b in boxes), max(b[3] for b in boxes))
        o.pose(self.members[0].path_ends(v)[0])
        o.pose(self.members[-1].path_ends(v)[1])
        o.int(len(self.members))
        for i, m in enumerate(self.members):
            o.text_int("####Group elem NO:", i + 1)
            m.write(o, v)
        o.int(self.layer)
        o.int(self.flag)


def write_plc(o, nodes, v):
    o.int(len(nodes))
    for t, port, a, b in nodes:
        o.int(t)
        o.int(port)
        if v >= 14:
            o.double(a)
            o.double(b)


def plc_dump(name, nodes, v):
    tokens = [name, str(len(nodes))]
    for t, port, a, b in nodes:
        tokens += [str(t), str(port), d(a if v >= 14 else 0.0), d(b if v >= 14 else 0.0)]
    return " ".join(tokens)


def build_drawing():
    z = 1.5
    a = 2.25
    seg1 = Prim(2, start=pose(0, 0, z, a), end=pose(40, 0, z, a))
    arc = Prim(3, cx=40.0, cy=20.0, r=20.0, a0=-math.pi / 2, a1=math.pi / 2,
               start=pose(99, 99, z, a), end=pose(-99, -99, z, a))
    seg2 = Prim(2, start=pose(0, 0, z, a), end=pose(40, 40, z, a))  # run backwards
    contour_a = Contour([(1, seg1), (1, arc), (-1, seg2)], layer=2, start_fraction=0.25, overcut=2.5,
                        fixed=[0.1, 0.6], open=[(0.2, 3), (0.7, 4)], close=[(0.5, 5)],
                        head=[(1, 2, 1.5, 2.5)], tail=[(6, 3, 10.0, 0.0)], station=4, upz=1,
                        power=[(10.0, 50.0), (90.0, 80.0)], gid=7)
    poly = Prim(6, flags=0, verts=[(100.0, 0.0, 0.0), (120.0, 0.0, 0.5), (120.0, 30.0, 0.0)],
                start=pose(0, 0, 0.5))
    contour_b = Contour([(1, poly)], layer=3, gid=3)
    circle = Prim(4, cx=200.0, cy=50.0, r=10.0, start=pose(0, 0, 0.75))
    contour_c = Contour([(1, circle)], layer=0, node_type=0, vision_subgraph=2,
                        nodes=[(1.5, 2.5, 3.5, 4.5, [4, 5], [14, 15]), (5.5, 6.5, 7.5, 8.5, [], [])], gid=12)
    spline = Prim(7, flags=8, degree=3, ctrl=[(0.0, 100.0, 0.0), (10.0, 120.0, 0.0), (30.0, 120.0, 0.0),
                                              (40.0, 100.0, 0.0)],
                  knots=[0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0], start=pose(0, 0, 0, 0, 1.0), end=pose(0, 0, 0, 0, 1.0))
    contour_d = Contour([(1, spline)], layer=4, gid=14)
    point = Prim(1, pos=pose(300, 300, 2.0))
    contour_e = Contour([(1, point)], layer=5, height_id=2, height_dest=1.25, height_refs=([4], [14]), gid=15)
    member1 = Contour([(1, Prim(2, start=pose(500, 0), end=pose(520, 0)))], layer=1)
    member2 = Contour([(-1, Prim(2, start=pose(500, 10), end=pose(520, 10)))], layer=1)
    group = Group([member1, member2], layer=1)
    rect = Prim(6, flags=1, verts=[(600.0, 0.0, 0.0), (650.0, 0.0, 0.0), (650.0, 20.0, 0.0), (600.0, 20.0, 0.0)],
                start=pose(0, 0, 3.0))
    contour_f = Contour([(1, rect)], layer=6, subgraph_id=2, gid=9)
    return [contour_a, contour_b, contour_c, contour_d, contour_e, group, contour_f]


DRAWING_HEAD = [(2, 7, 0.5, 1.5)]
DRAWING_TAIL = [(3, 1, 0.0, 0.0), (6, 2, 3.0, 4.0)]
# Taught points (pose, shape, motion kind, layer, speed). Their layers are already what the teach
# program makes of them (each run between idle moves takes its first point's layer).
TEACH = [(pose(0, 0, 1.5, 2.25), 0, 0, 2, 0.5), (pose(10, 5, 1.5), 0, 1, 3, 1.25), (pose(20, 0, 0), 2, 2, 3, 2.0)]

# Layer record fields in file order: (key, kind, first format). Kinds: d double, i int, b bool,
# c curve, s spacer lines, t text.
LAYER_FIELDS_FULL = [
    ("MaunSpeed", "d"), ("NoManu", "b"), ("NoCloseGasInManu", "b"), ("IsPulseMode", "b"),
    ("PulseWidth", "i"), ("PulseIntervalLenght", "d"), ("IsEnableLaser", "b"), ("PeakPower", "i"),
    ("PWMDuty", "i"), ("PWMFreq", "i"), ("LaserOnParkingTime", "i"), ("LaserOnLagTime", "i"),
    ("LaserOffInAdvanceTime", "i"), ("IsEnableAuxLaser", "b"), ("AuxPeakPower", "i"), ("AuxPWMDuty", "i"),
    ("AuxPWMFreq", "i"), ("IsPowerAdjustWithSpeed", "b"), ("pwmCurve", "c"), ("IsFreqAdjustWithSpeed", "b"),
    ("freqCurve", "c"), ("ManuProtectGasPressure", "d"), ("HeadProtectGasPressure", "d"),
    ("GasReachDelay", "i"), ("GasKeepDelay", "i"), ("WireFeedSpeed", "d"), ("WireFeedDelay", "i"),
    ("WireFeedAdvanceStopTime", "i"), ("SwingHeadWorkVel", "d"), ("SlowStartType", "i"),
    ("SlowStartTime", "i"), ("SlowStartTimeDelay", "i"), ("SlowStartMinPowerPrecent", "i"),
    ("SlowStartMinDAPrecent", "i"), ("SlowStartLen", "d"), ("SlowStartLenDelay", "d"), ("SlowEndType", "i"),
    ("SlowEndTime", "i"), ("SlowEndTimeDelay", "i"), ("SlowEndMinPowerPrecent", "i"),
    ("SlowEndMinDAPrecent", "i"), ("SlowEndLen", "d"), ("SlowEndLenDelay", "d"), ("IsPreHeatMaun", "b"),
    ("PreHeatWeldPower", "i"), ("LaserMarkPointTime", "i"), ("spacers", "s"), ("Note", "t"),
]
SHORT_ONLY_ABSENT = {"IsPulseMode", "PulseWidth", "PulseIntervalLenght", "IsEnableLaser", "IsEnableAuxLaser",
                     "AuxPeakPower", "AuxPWMDuty", "AuxPWMFreq", "WireFeedAdvanceStopTime", "SwingHeadWorkVel"}


def layer_fields(v):
    if v >= 11:
        return LAYER_FIELDS_FULL
    out = []
    for key, kind in LAYER_FIELDS_FULL:
        if key in SHORT_ONLY_ABSENT or key in ("GasReachDelay", "GasKeepDelay", "WireFeedSpeed", "WireFeedDelay"):
            if key == "GasReachDelay":
                out += [("WireFeedSpeed", "d"), ("GasReachDelay", "i"), ("GasKeepDelay", "i"), ("WireFeedDelay", "i")]
            continue
        out.append((key, kind))
    return out


def layer_value(k, key, kind):
    """Layer k (1 to 11): values inside every row's limits."""
    if kind == "b":
        return (k + len(key)) % 2
    if kind == "c":
        return [(10 * k % 100, 20 + k), (100, 90)] if k % 3 else []
    if kind == "t":
        return "note%d" % k
    if kind == "s":
        return None
    special = {"MaunSpeed": 10.0 + k, "PWMFreq": 1000 + k, "AuxPWMFreq": 2000 + k, "SlowStartType": k % 3,
               "SlowEndType": (k + 1) % 3, "PulseIntervalLenght": 0.5 * k, "SlowStartTimeDelay": k,
               "SlowEndTimeDelay": 2 * k, "SlowStartLenDelay": 0.25 * k, "SlowEndLenDelay": 0.5 * k,
               "PulseWidth": 5 * k}
    if key in special:
        return special[key]
    return float(k + len(key) % 7) if kind == "d" else (k + len(key)) % 50


def write_layers(o, v):
    o.text("Is_Write_LayerPara")
    o.bool(1)
    for k in range(1, 12):
        o.text_int("Layer NO:", k)
        for key, kind in layer_fields(v):
            val = layer_value(k, key, kind)
            if kind == "d":
                o.double(val)
            elif kind in "ib":
                o.int(val)
            elif kind == "c":
                o.int(len(val))
                for x, y in val:
                    o.int(x)
                    o.int(y)
            elif kind == "s":
                for _ in range(4):
                    o.text(" ")
            else:
                o.text(val)


def dump_layers(v):
    lines = []
    for k in range(1, 12):
        tokens = ["layer", str(k)]
        for key, kind in layer_fields(v):
            val = layer_value(k, key, kind)
            if kind == "d":
                tokens.append(d(val))
            elif kind in "ib":
                tokens.append(str(val))
            elif kind == "c":
                tokens.append(str(len(val)))
                tokens += [str(x) for pair in val for x in pair]
            elif kind == "t":
                tokens.append("note=" + val)
        lines.append(" ".join(tokens))
    return lines


def make(v):
    graphs = build_drawing()
    o = Out()
    if v >= 2:
        o.int(v)
    o.text("<Begin Graphs>")
    o.int(len(graphs))
    for k, g in enumerate(graphs):
        o.text_int("####graph NO:", k + 1)
        o.int(8 if isinstance(g, Contour) else 10)
        g.write(o, v)
    o.text("<End Graphs>")
    if v >= 3:
        o.text("<Manu PLC Nodes>")
        o.text("--Head Plc node")
        write_plc(o, DRAWING_HEAD, v)
        o.text("--Tail Plc node")
        write_plc(o, DRAWING_TAIL, v)
        o.text("<End Manu PLC Nodes>")
    if v >= 4:
        o.text("<Begin Teach data>")
        o.int(len(TEACH))
        for k, (p, shape, kind, layer, speed) in enumerate(TEACH):
            o.text_int("##Node:", k + 1)
            o.pose(p)
            o.int(shape)
            o.int(kind)
            if v >= 5:
                o.int(layer)
            if v >= 12:
                o.double(speed)
                o.text("")
                o.text("")
        o.text("<End Teach data>")
    if v >= 6:
        write_layers(o, v)

    # Ids after reading: from format 12 the file's own (the group has none and gets the
    # smallest free one); before, 1 to n in list order.
    if v >= 12:
        taken = sorted(g.gid for g in graphs if isinstance(g, Contour))
        free = 1
        while free in taken:
            free += 1
        ids = [g.gid if isinstance(g, Contour) else free for g in graphs]
    else:
        ids = list(range(1, len(graphs) + 1))
    number_of_id = {gid: k + 1 for k, gid in enumerate(ids)}

    def id_of_number(n):
        return ids[n - 1] if 1 <= n <= len(ids) else 0

    dump = ["format %d" % v, "graphs %d" % len(graphs)]
    for k, g in enumerate(graphs):
        if isinstance(g, Contour):
            dump.append("graph %d type 8" % (k + 1))
            dump += g.expected(v, ids[k], id_of_number, number_of_id)
        else:
            dump.append("graph %d type 10 id %d layer %d flag %d members %d" % (k + 1, ids[k], g.layer, g.flag,
                                                                               len(g.members)))
            for m in g.members:
                m.layer = g.layer
                dump += m.expected(v, -1, id_of_number, number_of_id)
    dump.append(plc_dump("drawing_head", DRAWING_HEAD if v >= 3 else [], v))
    dump.append(plc_dump("drawing_tail", DRAWING_TAIL if v >= 3 else [], v))
    teach = TEACH if v >= 4 else []
    dump.append("teach %d" % len(teach))
    for p, shape, kind, layer, speed in teach:
        dump.append(" ".join(["tpoint"] + pose_tokens(p) + [str(shape), str(kind), str(layer if v >= 5 else 0),
                                                            d(speed if v >= 12 else 1.0)]))
    dump.append("layers %d" % (1 if v >= 6 else 0))
    if v >= 6:
        dump += dump_layers(v)
    return o.data(), ("\n".join(dump) + "\n").encode("utf-8")


def main():
    for v in range(1, 15):
        data, dump = make(v)
        with open(os.path.join(HERE, "format%02d.jwd" % v), "wb") as f:
            f.write(data)
        with open(os.path.join(HERE, "format%02d.dump" % v), "wb") as f:
            f.write(dump)


if __name__ == "__main__":
    main()
