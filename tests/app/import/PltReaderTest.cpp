// The PLT command reader: commands, the scaling window, polygons, labels, pages and the chain
// merge, on plots held in memory; the file errors on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ImportTestSupport.h"
#include "app/import/ImportErrors.h"
#include "app/import/PltFileRead.h"
#include "shared/DxfErrorTexts.h"
#include "tests/support/TestEnv.h"

using namespace importtest;
using namespace PltParse;

namespace {

struct Plot {
  CPltFileRead reader;
  PltEntityList entities;
  bool ok = false;

  explicit Plot(const std::string& text, bool merge = false) {
    reader.mergeSegments = merge;
    ok = reader.readData(entities, std::vector<char>(text.begin(), text.end()), nullptr);
  }
  template <class T>
  const T& at(size_t i) const {
    const T* e = dynamic_cast<const T*>(entities.at(i).get());
    if (!e) throw std::runtime_error("entity " + std::to_string(i) + " has kind " + std::to_string(entities.at(i)->kind));
    return *e;
  }
  size_t count(int kind) const {
    size_t n = 0;
    for (const auto& e : entities) n += e->kind == kind;
    return n;
  }
};

void expectSegment(const CPltSegment2d& s, double x1, double y1, double x2, double y2, double tol = 1e-9) {
  EXPECT_NEAR(s.x1, x1, tol);
  EXPECT_NEAR(s.y1, y1, tol);
  EXPECT_NEAR(s.x2, x2, tol);
  EXPECT_NEAR(s.y2, y2, tol);
}

TEST(PltReader, PenMoves) {
  Plot p("IN;SP1;PU0,0;PD400,0,400,400;");
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.entities.size(), 2u);
  expectSegment(p.at<CPltSegment2d>(0), 0, 0, 10, 0);
  expectSegment(p.at<CPltSegment2d>(1), 10, 0, 10, 10);
  EXPECT_EQ(p.entities[0]->pen, 1);

  // Without ";" the list of PU takes the P of PD with it: D is no command.
  EXPECT_TRUE(Plot("PU0,0PD400,0;").entities.empty());
  // Lower case is no command.
  EXPECT_TRUE(Plot("pd;pa400,0,400,400;").entities.empty());

  // Relative moves with the pen down, then absolute again; blanks, signs and "+" separate.
  Plot r("IN;PD;PR400,0 0+400;PA40-40;");
  ASSERT_EQ(r.entities.size(), 3u);
  expectSegment(r.at<CPltSegment2d>(0), 0, 0, 10, 0);
  expectSegment(r.at<CPltSegment2d>(1), 10, 0, 10, 10);
  expectSegment(r.at<CPltSegment2d>(2), 10, 10, 1, -1);
  EXPECT_TRUE(r.reader.isAbsolute());
  // The last command without its terminator at the end of the data is not carried out.
  EXPECT_EQ(Plot("PD400,0;PD400,400").entities.size(), 1u);
}

TEST(PltReader, CirclesArcsAndWedges) {
  Plot c("CI400;CI0.005;CI-200;");
  ASSERT_EQ(c.entities.size(), 2u);
  EXPECT_NEAR(c.at<CPltCircle2d>(0).r, 10, 1e-12);
  EXPECT_NEAR(c.at<CPltCircle2d>(1).r, 5, 1e-12);

  // A quarter arc from user (400, 0) about the origin: radius 10 mm, ending at (0, 10) mm.
  Plot a("PU400,0;PD;AA0,0,90;");
  ASSERT_EQ(a.entities.size(), 1u);
  const auto& arc = a.at<CPltEllipseArc2d>(0);
  EXPECT_NEAR(arc.ax, 10, 1e-12);
  EXPECT_EQ(arc.ay, 0);
  EXPECT_EQ(arc.ratio, 1);
  EXPECT_NEAR(arc.start, 0, 1e-12);
  EXPECT_NEAR(arc.end, geo::kHalfPi, 1e-12);
  EXPECT_NEAR(a.reader.position().x, 0, 1e-12);
  EXPECT_NEAR(a.reader.position().y, 10, 1e-12);
  // Clockwise (negative degrees) and relative: the same points, angles in increasing order.
  Plot cw("PU0,400;PD;AR0,-400,-90;");
  ASSERT_EQ(cw.entities.size(), 1u);
  EXPECT_NEAR(cw.at<CPltEllipseArc2d>(0).start, 0, 1e-12);
  EXPECT_NEAR(cw.at<CPltEllipseArc2d>(0).end, geo::kHalfPi, 1e-12);
  EXPECT_NEAR(cw.reader.position().x, 10, 1e-12);
  // Pen up: only the position moves. Centre on the pen: nothing at all.
  Plot up("PU400,0;AA0,0,90;");
  EXPECT_TRUE(up.entities.empty());
  EXPECT_NEAR(up.reader.position().y, 10, 1e-12);
  Plot same("PU400,0;PD;AA400,0.005,90;");
  EXPECT_TRUE(same.entities.empty());
  EXPECT_NEAR(same.reader.position().x, 10, 1e-12);
  // A sweep is limited to one turn.
  Plot turns("PU400,0;PD;AA0,0,1000;");
  ASSERT_EQ(turns.entities.size(), 1u);
  EXPECT_NEAR(turns.at<CPltEllipseArc2d>(0).end - turns.at<CPltEllipseArc2d>(0).start, geo::kTwoPi, 1e-12);

  // Through three points; nearly collinear points give a segment; an end on the pen nothing.
  Plot t("PU0,0;PD;AT400,400,800,0;AT1200,0,1600,0;RT0,0,0.001,0.001;");
  ASSERT_EQ(t.entities.size(), 2u);
  const auto& through = t.at<CPltEllipseArc2d>(0);
  EXPECT_NEAR(through.cx, 10, 1e-9);
  EXPECT_NEAR(through.cy, 0, 1e-9);
  EXPECT_NEAR(through.ax, 10, 1e-9);
  EXPECT_NEAR(through.start, 0, 1e-9);
  EXPECT_NEAR(through.end, geo::kPi, 1e-9);
  expectSegment(t.at<CPltSegment2d>(1), 20, 0, 40, 0);

  // A wedge: two radius segments and the arc; WG only in polygon mode.
  Plot w("EW400,0,90;WG400,0,90;");
  ASSERT_EQ(w.entities.size(), 3u);
  expectSegment(w.at<CPltSegment2d>(0), 0, 0, 10, 0);
  expectSegment(w.at<CPltSegment2d>(1), 0, 0, 0, 10, 1e-12);
  EXPECT_NEAR(w.at<CPltEllipseArc2d>(2).end, geo::kHalfPi, 1e-12);
  EXPECT_EQ(Plot("PM0;WG400,0,90;PM2;EP;").entities.size(), 3u);
  EXPECT_TRUE(Plot("EW0.04,0,90;").entities.empty());
}

TEST(PltReader, RectanglesAndPolygons) {
  EXPECT_TRUE(Plot("EA0.04,0.04;").entities.empty());
  EXPECT_TRUE(Plot("RA400,400;RR400,400;").entities.empty());
  Plot e("PU40,40;EA400,200;ER400,200;");
  ASSERT_EQ(e.entities.size(), 2u);
  const auto& r = e.at<CPltRect2d>(1);
  EXPECT_NEAR(r.x1, 1, 1e-12);
  EXPECT_NEAR(r.x2, 11, 1e-12);
  EXPECT_NEAR(r.y2, 6, 1e-12);
  EXPECT_NEAR(e.reader.position().x, 1, 1e-12);

  // A polygon: its rectangle reaches the page at EP, once even when drawn twice.
  Plot poly("PM0;RA400,400;RA400,400;RA200,200;PM2;EP;");
  ASSERT_EQ(poly.entities.size(), 2u);
  EXPECT_NEAR(poly.at<CPltRect2d>(0).x2, 10, 1e-12);
  EXPECT_NEAR(poly.at<CPltRect2d>(1).x2, 5, 1e-12);
  // PM0 starts over; without EP nothing is drawn.
  EXPECT_EQ(Plot("PM0;RA400,400;PM0;RA200,200;PM2;EP;").entities.size(), 1u);
  EXPECT_TRUE(Plot("PM0;RA400,400;PM2;").entities.empty());
}

TEST(PltReader, Curves) {
  Plot b("PU0,0;PD;BZ0,400,400,400,400,0,800,0,800,400,1200,400;");
  ASSERT_EQ(b.entities.size(), 2u);
  const auto& first = b.at<CPltNubrs2d>(0);
  ASSERT_EQ(first.curve.controlPoints.size(), 4u);
  EXPECT_EQ(first.curve.controlPoints[0], (Point2d{0, 0}));
  EXPECT_EQ(first.curve.controlPoints[3], (Point2d{10, 0}));
  EXPECT_EQ(first.curve.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(b.at<CPltNubrs2d>(1).curve.controlPoints[0], (Point2d{10, 0}));
  EXPECT_NEAR(b.reader.position().x, 30, 1e-12);
  // Relative: each curve from where the last one ended.
  Plot r("PD;BR0,400,400,400,400,0,0,400,400,400,400,0;");
  ASSERT_EQ(r.entities.size(), 2u);
  EXPECT_NEAR(r.at<CPltNubrs2d>(1).curve.controlPoints[3].x, 20, 1e-12);
}

TEST(PltReader, ScalingWindow) {
  // Isotropic: scale 20, the drawing placed 1000 units in from P1 in x.
  Plot iso("IP0,0,4000,2000;SC0,100,0,100,1;");
  EXPECT_EQ(iso.reader.transform().xScale, 20);
  EXPECT_EQ(iso.reader.transform().yScale, 20);
  EXPECT_EQ(iso.reader.transform().plotterXmin, 1000);
  EXPECT_TRUE(iso.reader.transform().equalScales);
  // Anisotropic: 40 and 20.
  Plot an("IP0,0,4000,2000;SC0,100,0,100,0;PU100,100;");
  EXPECT_EQ(an.reader.transform().xScale, 40);
  EXPECT_EQ(an.reader.transform().yScale, 20);
  EXPECT_FALSE(an.reader.transform().equalScales);
  EXPECT_NEAR(an.reader.position().x, 100, 1e-12);
  EXPECT_NEAR(an.reader.position().y, 50, 1e-12);
  // Left and bottom placement, IP with two numbers, and P1/P2 given the other way round.
  EXPECT_EQ(Plot("IP0,0,4000,2000;SC0,100,0,100,1,0,0;").reader.transform().plotterXmin, 0);
  EXPECT_EQ(Plot("IP4000,2000,0,0;SC0,100,0,100,1;").reader.transform().plotterXmin, 1000);
  Plot moved("IP0,0,4000,2000;IP100,100;SC0,100,0,100,0;");
  EXPECT_EQ(moved.reader.transform().plotterXmin, 100);
  EXPECT_EQ(moved.reader.transform().plotterXmax, 4100);
  // Scaling needs both IP and SC; IN and DF reset it.
  EXPECT_EQ(Plot("SC0,100,0,100,0;").reader.transform().xScale, 1);
  EXPECT_EQ(Plot("IP0,0,4000,2000;SC0,100,0,100,0;IN;").reader.transform().xScale, 1);
  EXPECT_EQ(Plot("IP0,0,4000,2000;SC0,100,0,100,0;DF;").reader.transform().xScale, 1);
  // Point factors.
  Plot pf("IP0,0,4000,4000;SC0,2,0,3,2;PU400,400;");
  EXPECT_NEAR(pf.reader.position().x, 20, 1e-12);
  EXPECT_NEAR(pf.reader.position().y, 30, 1e-12);
  // A factor of 0 cannot be inverted: the reset transform.
  Plot zero("IP0,0,4000,4000;SC0,0,0,0,2;PU400,400;");
  EXPECT_EQ(zero.reader.transform().xScale, 1);
  EXPECT_NEAR(zero.reader.position().x, 10, 1e-12);
  EXPECT_TRUE(std::isfinite(zero.reader.toUser({1, 1}).x));
}

TEST(PltReader, MirroredAndStretchedWindows) {
  // A window given backwards in x: circles and arcs keep their size, the mirror is in the angles.
  Plot m("IP0,0,4000,4000;SC100,0,0,100,1;PU50,0;CI10;PD;AA0,0,90;");
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.reader.transform().xScale, -40);
  ASSERT_EQ(m.entities.size(), 2u);
  EXPECT_NEAR(m.at<CPltCircle2d>(0).r, 10, 1e-12);
  const auto& arc = m.at<CPltEllipseArc2d>(1);
  EXPECT_NEAR(arc.cx, 100, 1e-9);
  EXPECT_NEAR(arc.ax, 50, 1e-9);
  EXPECT_EQ(arc.ratio, 1);
  EXPECT_NEAR(arc.start, geo::kHalfPi, 1e-12);
  EXPECT_NEAR(arc.end, geo::kPi, 1e-12);
  // Unequal scales: an elliptic arc whose ratio carries them.
  Plot s("IP0,0,4000,2000;SC0,100,0,100,0;PU10,0;PD;AA0,0,90;");
  ASSERT_EQ(s.entities.size(), 1u);
  EXPECT_NEAR(s.at<CPltEllipseArc2d>(0).ax, 10, 1e-12);
  EXPECT_NEAR(s.at<CPltEllipseArc2d>(0).ratio, 0.5, 1e-12);
  EXPECT_NEAR(s.reader.position().y, 5, 1e-12);
}

TEST(PltReader, NumbersThatDoNotFit) {
  // An overflowing field makes its command do nothing; the next one works.
  const std::string huge = "1" + std::string(400, '0');
  Plot o("PD400,0," + huge + ",0;PD400,400;");
  ASSERT_EQ(o.entities.size(), 1u);
  expectSegment(o.at<CPltSegment2d>(0), 0, 0, 10, 10);
  // A position that comes out infinite likewise.
  Plot inf("IP0,0,4000,4000;SC0,1" + std::string(300, '0') + ",0,1,2;PD10000000000,0;PD0,400;");
  ASSERT_EQ(inf.entities.size(), 1u);
  expectSegment(inf.at<CPltSegment2d>(0), 0, 0, 0, 10);

  std::vector<double> v;
  EXPECT_EQ(CPltFileRead::parseNumbers("1.5,-2,,.,3.25.7", v), 4);
  EXPECT_EQ(v, (std::vector<double>{1.5, -2, 0, 3.25}));
  EXPECT_EQ(CPltFileRead::parseNumbers(huge, v), -1);
  // A parameter list longer than the buffer ends early and reads what it holds.
  std::string longList = "PD";
  for (int i = 0; i < 20000; ++i) longList += "4,4,";
  longList += "400,400;PU;";
  Plot l(longList);
  EXPECT_TRUE(l.ok);
}

TEST(PltReader, LabelsAndSkippedCommands) {
  // DT sets the label terminator; LB skips the label text up to it.
  Plot lb("DT*;LBAB PD400,0;*PD400,400;");
  EXPECT_EQ(lb.reader.labelTerminator(), '*');
  ASSERT_EQ(lb.entities.size(), 1u);
  expectSegment(lb.at<CPltSegment2d>(0), 0, 0, 10, 10);
  EXPECT_EQ(Plot("DT**;").reader.labelTerminator(), 3);
  // An empty label ends at once.
  EXPECT_EQ(Plot("LB\x03PD400,0;").entities.size(), 1u);
  // A DT or LB without an end at the end of the data: what was drawn stays.
  Plot dt("PD400,0;DT*");
  EXPECT_TRUE(dt.ok);
  EXPECT_EQ(dt.entities.size(), 1u);
  EXPECT_EQ(Plot("PD400,0;LBno end").entities.size(), 1u);
  // Output and comment commands are passed over whole.
  EXPECT_EQ(Plot("OI;OS;PE<=;CO \"PD400,0;\";SM*PD400,400;").entities.size(), 1u);
}

TEST(PltReader, PagesStandSideBySide) {
  Plot p("IN;PU0,0;PD4000,0,4000,2000;PG;PU0,400;PD800,1200;PG;PG;PU0,0;PD400,0;");
  ASSERT_EQ(p.entities.size(), 4u);
  expectSegment(p.at<CPltSegment2d>(2), 110, 0, 130, 20);
  expectSegment(p.at<CPltSegment2d>(3), 140, 0, 150, 0);
}

// Points of a gentle curve, 1 mm apart, turning by `turn` radians at each point.
std::string chainPlot(int segments, double turn, double length = 1.0) {
  std::string out = "PU0,0;PD";
  double x = 0, y = 0, a = 0;
  for (int i = 0; i < segments; ++i) {
    x += length * std::cos(a);
    y += length * std::sin(a);
    a += turn;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.6f,%.6f", i ? "," : "", x * 40, y * 40);
    out += buf;
  }
  return out + ";";
}

TEST(PltReader, ChainMerge) {
  // Ten 1 mm segments of a gentle curve: one spline through the eleven points.
  Plot ten(chainPlot(10, 0.2), true);
  ASSERT_EQ(ten.entities.size(), 1u);
  const auto& s = ten.at<CPltNubrs2d>(0);
  ASSERT_EQ(s.curve.controlPoints.size(), 11u);
  EXPECT_EQ(s.curve.knots.size(), 15u);
  EXPECT_EQ(s.curve.knots[4], 1.0 / 8);
  EXPECT_EQ(s.curve.knots[11], 1.0);
  EXPECT_NEAR(s.curve.controlPoints[10].x, Plot(chainPlot(10, 0.2)).at<CPltSegment2d>(9).x2, 1e-12);
  // Without the merge every segment stays.
  EXPECT_EQ(Plot(chainPlot(10, 0.2)).entities.size(), 10u);
  // Two segments: four control points, the middle one twice.
  Plot two(chainPlot(2, 0.3), true);
  ASSERT_EQ(two.entities.size(), 1u);
  const auto& t = two.at<CPltNubrs2d>(0);
  ASSERT_EQ(t.curve.controlPoints.size(), 4u);
  EXPECT_EQ(t.curve.controlPoints[1], t.curve.controlPoints[2]);
  EXPECT_EQ(t.curve.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  // A single segment stays a segment.
  EXPECT_EQ(Plot("PD40,0;", true).count(PltKindSegment), 1u);
  // A 3 mm segment splits a chain of 1 mm segments and stays a segment.
  Plot split("PD40,0,80,0,120,0,240,0,280,0,320,0,360,0;", true);
  EXPECT_EQ(split.count(PltKindSegment), 1u);
  EXPECT_EQ(split.count(PltKindSpline), 2u);
  // A right-angle corner splits a chain into two splines.
  Plot corner("PD40,0,80,0,120,0,120,40,120,80,120,120;", true);
  ASSERT_EQ(corner.entities.size(), 2u);
  EXPECT_EQ(corner.at<CPltNubrs2d>(0).curve.controlPoints.back(), (Point2d{3, 0}));
  EXPECT_EQ(corner.at<CPltNubrs2d>(1).curve.controlPoints.front(), (Point2d{3, 0}));
  // Chains break where the pen lifts or another entity stands between.
  EXPECT_EQ(Plot("PD40,0,80,0;PU200,0;PD240,0,280,0;CI40;PD320,0,360,0;", true).count(PltKindSpline), 3u);
}

TEST(PltReaderFiles, FileErrors) {
  k7mtest::TempDir dir;
  struct Case {
    const char* what;
    std::string name;
    int code;
  };
  k7mtest::writeAll(dir / "empty.plt", "");
  std::filesystem::create_directories(dir / "folder.plt");
  // Larger than the reader holds (a sparse file: no data is written).
  const auto big = dir / "big.plt";
  k7mtest::writeAll(big, "IN;");
  std::filesystem::resize_file(big, kMaxPltFileBytes + 1);
  k7mtest::writeAll(dir / "readonly.plt", "IN;PD400,0;");
  ::chmod((dir / "readonly.plt").c_str(), 0444);
  for (const Case& k : {Case{"missing", "missing.plt", 2}, Case{"empty", "empty.plt", 4}, Case{"folder", "folder.plt", 2},
                        Case{"too large", "big.plt", 8}, Case{"read-only", "readonly.plt", 0}}) {
    CPltFileRead reader;
    PltEntityList entities;
    std::wstring text;
    EXPECT_EQ(reader.read(entities, (dir / k.name).wstring(), &text), k.code == 0) << k.what;
    EXPECT_EQ(reader.errorCode(), k.code) << k.what;
    if (k.code) {
      EXPECT_EQ(text, dxfErrorMessage(k.code)) << k.what;
      EXPECT_TRUE(entities.empty()) << k.what;
    } else {
      EXPECT_EQ(entities.size(), 1u) << k.what;
    }
  }
}

}  // namespace
