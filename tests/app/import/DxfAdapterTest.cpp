// The DXF adapter on small files: the conversion rules of every entity kind, the failures the
// reader reports, the guard around each entity, batches, and curves that other programs write in
// forms the spline primitive does not take as they are (fit points only, degree 2, periodic).
#include <gtest/gtest.h>

#include "ImportTestSupport.h"
#include "app/import/ImportErrors.h"
#include "app/import/GlyphDump.h"
#include "app/import/ImportGuard.h"
#include "shared/DxfErrorTexts.h"
#include "tests/drawing_reader/DxfTestSupport.h"
#include "tests/support/ExpandingFiles.h"

using namespace importtest;
using dxftest::Groups;
using dxftest::operator+;

namespace {

std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

Groups arc(double cx, double cy, double r, double startDeg, double endDeg) {
  return {{0, "ARC"}, {8, "0"}, {10, num(cx)}, {20, num(cy)}, {30, "0"}, {40, num(r)}, {50, num(startDeg)}, {51, num(endDeg)}};
}

Groups ellipse(double cx, double cy, double mx, double my, double ratio, double start, double end) {
  return {{0, "ELLIPSE"}, {8, "0"}, {10, num(cx)}, {20, num(cy)}, {30, "0"}, {11, num(mx)}, {21, num(my)},
          {31, "0"},      {40, num(ratio)}, {41, num(start)}, {42, num(end)}};
}

Groups spline(int flags, int degree, const std::vector<double>& knots, const std::vector<Point2d>& cps,
              const std::vector<Point2d>& fits = {}) {
  Groups g{{0, "SPLINE"}, {8, "0"}, {70, std::to_string(flags)}, {71, std::to_string(degree)},
           {72, std::to_string(knots.size())}, {73, std::to_string(cps.size())}, {74, std::to_string(fits.size())}};
  for (double k : knots) g.push_back({40, num(k)});
  for (const Point2d& p : cps) g = g + Groups{{10, num(p.x)}, {20, num(p.y)}, {30, "0"}};
  for (const Point2d& p : fits) g = g + Groups{{11, num(p.x)}, {21, num(p.y)}, {31, "0"}};
  return g;
}

class DxfAdapter : public dxftest::DxfFilesTest {
 protected:
  GlyphList load(const Groups& entities, bool preview = false) {
    return importDxf(writeFile("case.dxf", dxftest::dxfFile(entities)), preview);
  }
};

TEST_F(DxfAdapter, EntityKindsBecomePrimitivesOnLayerZero) {
  const Groups layers = dxftest::layerTable({"0", "Weld"});
  const Groups entities = dxftest::point(1, 2, "Weld") + dxftest::line(0, 0, 10, 0, "Weld") +
                          Groups{{0, "CIRCLE"}, {8, "Weld"}, {10, "5"}, {20, "5"}, {30, "0"}, {40, "2"}} +
                          arc(0, 0, 3, 0, 90) +
                          Groups{{0, "XLINE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}} +
                          Groups{{0, "TEXT"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "2"}, {1, "x"}} +
                          Groups{{0, "LWPOLYLINE"}, {8, "0"}, {90, "3"}, {70, "1"}, {10, "0"}, {20, "0"}, {10, "5"},
                                 {20, "0"}, {42, "0.5"}, {10, "5"}, {20, "5"}};
  const GlyphList g = importDxf(writeFile("kinds.dxf", dxftest::dxfFile(entities, layers)));
  ASSERT_EQ(g.size(), 5u);
  const char* expected[] = {"POINT\t0\t1\t2\t0", "SEGMENT\t0\t0\t0\t0\t10\t0\t0", "CIRCLE\t0\t5\t5\t2\t0",
                            "ARC\t0\t0\t0\t3\t0\t1.57079633\t0", "POLYLINE\t0\t1\t3\t0\t0\t0\t5\t0\t0.5\t5\t5\t0"};
  for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(import::dumpGlyphLine(*g[i]), expected[i]);
  // Every primitive starts and ends at height 0 with the rotary axes at 0.
  const auto* c = glyphAs<CEditableCircle>(g[2]);
  EXPECT_EQ(c->start().x, 7);
  EXPECT_EQ(c->start().z, 0);
}

TEST_F(DxfAdapter, ConversionRules) {
  // An ARC with equal angles is a full turn.
  GlyphList g = load(arc(1, 1, 2, 30, 30));
  ASSERT_EQ(g.size(), 1u);
  EXPECT_NEAR(glyphAs<CEditableArc>(g[0])->arc().sweep(), geo::kTwoPi, 1e-12);

  // ELLIPSE parameters: 4.0 / 1.0 become 4.0 - 2 pi / 1.0; 1.0 / 0.5 become 1.0 / 0.5 + 2 pi.
  struct EllipseCase {
    double start, end, wantStart, wantEnd;
    size_t pieces;
  };
  for (const EllipseCase& k : {EllipseCase{4.0, 1.0, 4.0 - geo::kTwoPi, 1.0, 3},
                               EllipseCase{1.0, 0.5, 1.0, 0.5 + geo::kTwoPi, 5},
                               EllipseCase{2.0, 2.0, 2.0, 2.0 + geo::kTwoPi, 5}}) {
    g = load(ellipse(0, 0, 10, 0, 0.5, k.start, k.end));
    ASSERT_EQ(g.size(), 1u) << k.start;
    const auto* s = glyphAs<CEditableSpline>(g[0]);
    ASSERT_TRUE(s);
    const auto& cp = s->definition().controlPoints;
    // Quarter-turn pieces at most, each within 3e-4 of the radius of the ellipse.
    EXPECT_EQ(cp.size(), 4 * k.pieces) << k.start;
    EXPECT_NEAR(cp.front().x, 10 * std::cos(k.wantStart), 1e-9);
    EXPECT_NEAR(cp.front().y, 5 * std::sin(k.wantStart), 1e-9);
    EXPECT_NEAR(cp.back().x, 10 * std::cos(k.wantEnd), 1e-9);
    EXPECT_NEAR(cp.back().y, 5 * std::sin(k.wantEnd), 1e-9);
    for (const Point2d& p : splinePoints(*s)) {
      const double t = std::atan2(p.y / 5, p.x / 10);
      EXPECT_LT(distance2d(p, {10 * std::cos(t), 5 * std::sin(t)}), 3e-3) << k.start;
    }
  }

  // ELLIPSE parameters far from 0 (41 and 42 about 1e16): the import ends, with one spline.
  g = load(ellipse(0, 0, 10, 0, 0.5, 1e16, 1e16 + 3) + ellipse(0, 0, 10, 0, 0.5, -4e17, -4e17));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE(glyphAs<CEditableSpline>(g[0]));

  // A SPLINE of two control points, and one whose points lie on a line: segments.
  const std::vector<double> clamped4 = {0, 0, 0, 0, 1, 1, 1, 1};
  g = load(spline(8, 3, {0, 0, 1, 1}, {{0, 0}, {4, 3}}) +
           spline(8, 3, clamped4, {{0, 0}, {1, 1}, {2, 2}, {5, 5}}));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(import::dumpGlyphLine(*g[0]), "SEGMENT\t0\t0\t0\t0\t4\t3\t0");
  EXPECT_EQ(import::dumpGlyphLine(*g[1]), "SEGMENT\t0\t0\t0\t0\t5\t5\t0");

  // The preview's option: a spline of five control points as an open polyline through them.
  const std::vector<Point2d> five = {{0, 0}, {10, 20}, {20, -5}, {30, 10}, {40, 0}};
  g = load(spline(8, 3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, five), true);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(import::dumpGlyphLine(*g[0]), "POLYLINE\t0\t0\t5\t0\t0\t0\t10\t20\t0\t20\t-5\t0\t30\t10\t0\t40\t0\t0");

  // A LINE of 0.0005 is dropped, a POINT is kept.
  g = load(dxftest::line(0, 0, 0.0005, 0) + dxftest::point(3, 3) + dxftest::line(0, 0, 0.002, 0));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0]->type, GlyphType::Point);
  EXPECT_EQ(g[1]->type, GlyphType::Segment);
}

TEST_F(DxfAdapter, ReaderCodes) {
  // Code 7 (an INSERT of a block the file does not define) loads without the block.
  CDxfParse missingBlock;
  std::wstring text = L"untouched";
  ASSERT_TRUE(missingBlock.read(writeFile("block.dxf", dxftest::dxfFile(dxftest::insert("NOPE", 0, 0) + dxftest::line(0, 0, 1, 1))).wstring(), &text));
  EXPECT_EQ(text, L"untouched");
  EXPECT_EQ(missingBlock.entityCount(), 1u);

  struct Case {
    const char* what;
    std::string content;  // empty name: no file at all
    int code;
  };
  const std::vector<Case> cases = {
      {"missing file", "", 2},
      {"empty file", "\x01", 4},
      {"broken off inside a record", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n8\n0\n10\n1\n20\n", 3},
      {"code line that is not a number", "0\nSECTION\n2\nENTITIES\nX\nLINE\n", 5},
  };
  for (const Case& k : cases) {
    fs::path path = work("missing.dxf");
    if (!k.content.empty()) path = writeFile("bad.dxf", k.content == "\x01" ? "" : k.content);
    CDxfParse dxf;
    std::wstring error;
    EXPECT_FALSE(dxf.read(path.wstring(), &error)) << k.what;
    EXPECT_EQ(dxf.errorCode(), k.code) << k.what;
    EXPECT_EQ(error, dxfErrorMessage(k.code)) << k.what;
    GlyphList out;
    EXPECT_EQ(dxf.nextGlyphs(out, 10), 0) << k.what;
    EXPECT_TRUE(out.empty()) << k.what;
    EXPECT_FALSE(dxf.read(path.wstring(), nullptr)) << k.what;
  }
}

// The open dialog closes while a large file is read: the read asks its stop check as it goes and
// ends as cancelled, with no entities and no error text, as soon as the check says so.
TEST_F(DxfAdapter, AStopCheckEndsTheReadAsCancelled) {
  Groups entities;
  for (int i = 0; i < 3000; ++i) entities = entities + dxftest::line(i, 0, i, 5);
  const std::wstring path = writeFile("large.dxf", dxftest::dxfFile(entities)).wstring();
  struct Case {
    const char* what;
    int stopAtQuestion;  // 0: never
  };
  for (const Case& c : {Case{"stop at once", 1}, Case{"stop while reading", 3}, Case{"no stop", 0}}) {
    SCOPED_TRACE(c.what);
    CDxfParse dxf;
    int questions = 0;
    dxf.stopRequested = [&] { return ++questions == c.stopAtQuestion; };
    std::wstring error = L"untouched";
    const bool read = dxf.read(path, &error);
    if (c.stopAtQuestion == 0) {
      EXPECT_TRUE(read);
      EXPECT_FALSE(dxf.cancelled());
      EXPECT_EQ(dxf.entityCount(), 3000u);
      EXPECT_GT(questions, 10);  // asked all along the file, not only at its end
      continue;
    }
    EXPECT_FALSE(read);
    EXPECT_TRUE(dxf.cancelled());
    EXPECT_EQ(dxf.errorCode(), DxfErrCancelled);
    EXPECT_EQ(error, L"");
    EXPECT_EQ(dxf.entityCount(), 0u);
    EXPECT_EQ(questions, c.stopAtQuestion);  // the read ended at the answer
    GlyphList out;
    EXPECT_EQ(dxf.nextGlyphs(out, 10), 0);
  }
}

TEST_F(DxfAdapter, BatchesContinueWhereTheyStopped) {
  Groups entities;
  for (int i = 0; i < 7; ++i) entities = entities + dxftest::line(i, 0, i, 5);
  CDxfParse dxf;
  ASSERT_TRUE(dxf.read(writeFile("batches.dxf", dxftest::dxfFile(entities)).wstring(), nullptr));
  GlyphList out;
  EXPECT_EQ(dxf.nextGlyphs(out, 3), 4);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(glyphAs<CEditableSegment>(out[0])->start().x, 0);
  EXPECT_EQ(dxf.nextGlyphs(out, 3), 1);
  EXPECT_EQ(glyphAs<CEditableSegment>(out[0])->start().x, 3);
  EXPECT_EQ(dxf.nextGlyphs(out, 3), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(dxf.nextGlyphs(out, 3), 0);
  EXPECT_TRUE(out.empty());
}

// Entities whose conversion fails are left out and counted by reason, the first of each kept
// for the log; nothing is logged per entity.
TEST_F(DxfAdapter, AnEntityThatFailsIsLeftOutAndCounted) {
  CapturedLog log;
  // A degenerate ellipse (ratio 0) and one without a major axis between good entities; a circle
  // and a bulged piece far larger than any drawing.
  const fs::path file = writeFile(
      "degenerate.dxf",
      dxftest::dxfFile(dxftest::line(0, 0, 1, 0) + ellipse(0, 0, 5, 0, 0, 0, 1) + dxftest::point(2, 2) +
                       ellipse(0, 0, 0, 0, 0.5, 0, 1) + dxftest::line(0, 0, 0, 1) +
                       Groups{{0, "CIRCLE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1e9"}} +
                       Groups{{0, "LWPOLYLINE"}, {8, "0"}, {90, "2"}, {70, "0"}, {10, "0"}, {20, "0"}, {42, "1e12"},
                              {10, "1"}, {20, "0"}} +
                       Groups{{0, "CIRCLE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "40000"}}));
  CDxfParse dxf;
  ASSERT_TRUE(dxf.read(file.wstring(), nullptr));
  GlyphList g;
  EXPECT_EQ(dxf.nextGlyphs(g, 100), 0);
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0]->type, GlyphType::Segment);
  EXPECT_EQ(g[1]->type, GlyphType::Point);
  EXPECT_EQ(g[2]->type, GlyphType::Segment);
  EXPECT_EQ(g[3]->type, GlyphType::Circle);
  EXPECT_TRUE(log.lines.empty());
  const import::LeftOutEntities& out = dxf.leftOut();
  EXPECT_EQ(out.count(), 4u);
  EXPECT_EQ(out.count(import::LeftOutReason::TooLarge), 2u);
  EXPECT_EQ(out.count(import::LeftOutReason::Unusable), 2u);
  const std::string text = platform::toUtf8(out.logText(L"d.dxf"));
  EXPECT_EQ(text.rfind("Import d.dxf: 4 entities left out: 2 larger than 100 m across (the first: entity 5, CIRCLE), "
                       "2 ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("(the first: entity 1, ELLIPSE)"), std::string::npos) << text;
  // A new read starts a new count.
  ASSERT_TRUE(dxf.read(writeFile("one.dxf", dxftest::dxfFile(dxftest::point(0, 0))).wstring(), nullptr));
  EXPECT_TRUE(dxf.leftOut().empty());
}

// A bulge too small to matter is a straight piece, and a bulged piece is measured by its arc,
// not by the circle it lies on: a nearly straight piece of 20 mm (its circle some 200 m across)
// is no curve larger than 100 m.
TEST_F(DxfAdapter, NearlyStraightBulgesAreMeasuredByTheirArc) {
  auto lwpoly = [](double x0, double y0, double bulge, double x1, double y1) {
    return Groups{{0, "LWPOLYLINE"}, {8, "0"}, {90, "2"}, {70, "0"}, {10, num(x0)}, {20, num(y0)},
                  {42, num(bulge)}, {10, num(x1)}, {20, num(y1)}};
  };
  CDxfParse dxf;
  ASSERT_TRUE(dxf.read(writeFile("bulges.dxf", dxftest::dxfFile(lwpoly(0, 0, 1e-5, 20, 0) + lwpoly(0, 0, 4.4e-5, 20, 0) +
                                                                  lwpoly(0, 0, 1e-3, 20, 0) + lwpoly(0, 0, 5e-5, 150000, 0) +
                                                                  lwpoly(0, 0, 0.2, 150000, 0)))
                           .wstring(),
                       nullptr));
  GlyphList g;
  dxf.nextGlyphs(g, 100);
  ASSERT_EQ(g.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* p = glyphAs<CEditableLwpoly>(g[i]);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->pathLength, 20.0, 1e-3) << i;
    EXPECT_NEAR(p->bounds.maxX, 20.0, 1e-9) << i;
  }
  EXPECT_FALSE(glyphAs<CEditableLwpoly>(g[0])->pieces()[0].isArc);
  EXPECT_TRUE(glyphAs<CEditableLwpoly>(g[2])->pieces()[0].isArc);
  // 150 m long: straight it is kept (as a line would be), bent it is a curve too large.
  EXPECT_NEAR(g[3]->pathLength, 150000.0, 1e-3);
  EXPECT_EQ(dxf.leftOut().count(import::LeftOutReason::TooLarge), 1u);
  EXPECT_EQ(dxf.leftOut().count(), 1u);
}

// Drawings made at absolute CAD coordinates (1e7 mm and more) import whole; the loaders move them
// to the table. Only what lies beyond 1e8 mm on an axis (1e30, 1e38) is left out.
TEST_F(DxfAdapter, AbsoluteCadCoordinatesImport) {
  const Groups farPoly = {{0, "LWPOLYLINE"}, {8, "0"}, {90, "3"}, {70, "1"}, {10, "100000.5"}, {20, "-200000.25"},
                          {10, "100020.5"}, {20, "-200000.25"}, {42, "0.5"}, {10, "100020.5"}, {20, "-199990.25"}};
  // Two half circles: a circle of radius 5 about (99999998, 5), reaching past 1e8.
  const Groups bulgePast = {{0, "LWPOLYLINE"}, {8, "0"},  {90, "2"}, {70, "1"},  {10, "99999998"}, {20, "0"},
                            {42, "1"},         {10, "99999998"}, {20, "10"}, {42, "1"}};
  CDxfParse dxf;
  ASSERT_TRUE(dxf.read(writeFile("far.dxf", dxftest::dxfFile(
                                                farPoly + dxftest::point(1e7, -1e7) + dxftest::point(1e8, -1e8) +
                                                dxftest::line(-5e7, 3e7, -5e7 + 10, 3e7) + arc(2e7, 0, 2, -10, 10) +
                                                dxftest::point(100000001, 0) + dxftest::line(0, 0, 0, -1e38) +
                                                bulgePast + ellipse(1e30, 0, 5, 0, 0.5, 0, 1) +
                                                spline(8, 3, {0, 0, 0, 0, 1, 1, 1, 1},
                                                       {{1e38, 0}, {1e38, 1}, {1e38, 2}, {1e38, 3}})))
                           .wstring(),
                       nullptr));
  GlyphList g;
  dxf.nextGlyphs(g, 100);
  ASSERT_EQ(g.size(), 5u);
  const auto* poly = glyphAs<CEditableLwpoly>(g[0]);
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->polyVertices()[0].x, 100000.5);
  EXPECT_EQ(poly->polyVertices()[0].y, -200000.25);
  EXPECT_EQ(g[2]->bounds.minX, 1e8);
  EXPECT_NEAR(g[3]->pathLength, 10.0, 1e-6);
  EXPECT_EQ(g[4]->type, GlyphType::Arc);
  EXPECT_EQ(dxf.leftOut().count(import::LeftOutReason::TooFar), 5u);
  EXPECT_EQ(dxf.leftOut().count(), 5u);
}

// Splines written in forms the primitive does not take as they are import as the same curve.
TEST_F(DxfAdapter, SplinesKeepTheirCurve) {
  struct Case {
    const char* what;
    int flags, degree;
    std::vector<double> knots;
    std::vector<Point2d> points;
  };
  const std::vector<Point2d> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Case> cases = {
      {"degree 2, clamped", 8, 2, {0, 0, 0, 1, 2, 3, 3, 3}, {{0, 0}, {10, 5}, {20, -5}, {30, 8}, {40, 0}}},
      {"degree 2, uneven knots", 8, 2, {0, 0, 0, 0.2, 1.5, 1.5, 1.5}, {{0, 0}, {5, 9}, {12, -3}, {20, 4}}},
      {"degree 1", 8, 1, {0, 0, 1, 2, 2}, {{0, 0}, {10, 0}, {10, 10}}},
      {"periodic cubic, points repeated", 11, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}},
      {"unclamped cubic", 8, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {{0, 0}, {3, 7}, {9, 8}, {12, 0}, {20, 3}}},
      {"degree 5", 8, 5, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, {{0, 0}, {4, 10}, {8, -6}, {12, 9}, {16, -2}, {20, 0}}},
  };
  for (const Case& k : cases) {
    const GlyphList g = load(spline(k.flags, k.degree, k.knots, k.points));
    ASSERT_EQ(g.size(), 1u) << k.what;
    const auto* s = glyphAs<CEditableSpline>(g[0]);
    ASSERT_TRUE(s) << k.what;
    std::unique_ptr<ISpline3DAnalyer> curve(newSpline3DAnalyer());
    ASSERT_TRUE(curve->setNurbs(s->definition().controlPoints, s->definition().knots, 0, 3)) << k.what;
    const int n = static_cast<int>(k.points.size());
    const double t0 = k.knots[k.degree], t1 = k.knots[n];
    EXPECT_DOUBLE_EQ(curve->startParameter(), t0) << k.what;
    EXPECT_DOUBLE_EQ(curve->endParameter(), t1) << k.what;
    double worst = 0;
    for (int i = 0; i <= 400; ++i) {
      const double t = t0 + (t1 - t0) * i / 400;
      const Point3d p = curve->evaluate(t);
      worst = std::max(worst, distance2d({p.x, p.y}, referenceSpline(k.degree, k.knots, k.points, t)));
    }
    EXPECT_LT(worst, 1e-3) << k.what;
    if (k.degree <= 3) {
      EXPECT_LT(worst, 1e-9) << k.what;
    }
  }

  // A periodic spline stored the other way (n points, n + 1 knots): the closed curve of the
  // points repeated.
  GlyphList g = load(spline(11, 3, {0, 1, 2, 3, 4}, square));
  ASSERT_EQ(g.size(), 1u);
  const auto* closed = glyphAs<CEditableSpline>(g[0]);
  ASSERT_TRUE(closed);
  const std::vector<double> wrappedKnots = {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<Point2d> wrapped = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}};
  const std::vector<Point2d> pts = splinePoints(*closed, 20);
  ASSERT_FALSE(pts.empty());
  EXPECT_LT(distance2d(pts.front(), pts.back()), 1e-9);
  for (int i = 0; i <= 40; ++i) {
    const Point2d want = referenceSpline(3, wrappedKnots, wrapped, 4.0 * i / 40);
    EXPECT_LT(distanceToPolyline(want, pts), 1e-3);
  }

  // Given by fit points only: the curve through them.
  g = load(spline(8, 3, {}, {}, {{0, 0}, {10, 12}, {20, 4}, {30, 15}}));
  ASSERT_EQ(g.size(), 1u);
  const auto* through = glyphAs<CEditableSpline>(g[0]);
  ASSERT_TRUE(through);
  // The curve passes through each fit point at one of its knots.
  std::unique_ptr<ISpline3DAnalyer> fitted(newSpline3DAnalyer());
  ASSERT_TRUE(fitted->setNurbs(through->definition().controlPoints, through->definition().knots, 0, 3));
  std::vector<double> params;
  for (double k : through->definition().knots)
    if (params.empty() || k > params.back()) params.push_back(k);
  const std::vector<Point2d> fits = {{0, 0}, {10, 12}, {20, 4}, {30, 15}};
  ASSERT_EQ(params.size(), fits.size());
  for (size_t i = 0; i < fits.size(); ++i) {
    const Point3d p = fitted->evaluate(params[i]);
    EXPECT_LT(distance2d({p.x, p.y}, fits[i]), 1e-9);
  }
  // Two fit points, or points on a line: a segment.
  g = load(spline(8, 3, {}, {}, {{0, 0}, {3, 4}}) + spline(8, 3, {}, {}, {{0, 0}, {1, 1}, {3, 3}}));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(import::dumpGlyphLine(*g[0]), "SEGMENT\t0\t0\t0\t0\t3\t4\t0");
  EXPECT_EQ(import::dumpGlyphLine(*g[1]), "SEGMENT\t0\t0\t0\t0\t3\t3\t0");
}

// Small files that expand beyond what a drawing can hold are refused with that text before their
// primitives are made, for the loaders and for the preview alike: a thousand copies of one ellipse
// 98 m across and two thousand of one such circle in nested blocks (gigabytes of outline points),
// and a file padded with comments that places a block of a million lines seven times. Fewer
// copies of the same circle import.
TEST_F(DxfAdapter, AFileThatExpandsBeyondADrawingIsRefused) {
  EXPECT_EQ(std::wstring(dxfErrorTextKey(DxfErrTooLarge)), L"FileError_ExpandsBeyondDrawing");
  const struct {
    const char* what;
    std::string text;
  } files[] = {{"nested ellipses", k7mtest::nestedEllipsesDxf()},
               {"nested circles", k7mtest::nestedCirclesDxf()},
               {"padded INSERTs", k7mtest::paddedInsertsDxf()}};
  for (const auto& f : files) {
    for (bool preview : {false, true}) {
      SCOPED_TRACE(std::string(f.what) + (preview ? ", preview" : ""));
      const fs::path path = writeFile("expanding.dxf", f.text);
      CDxfParse dxf;
      dxf.splinesAsPolylines = preview;
      std::wstring error;
      EXPECT_FALSE(dxf.read(path.wstring(), &error));
      EXPECT_EQ(dxf.errorCode(), DxfErrTooLarge);
      EXPECT_EQ(error.substr(0, error.find(L'\n')), dxfErrorMessage(DxfErrTooLarge));
      EXPECT_EQ(dxf.entityCount(), 0u);
      GlyphList out;
      EXPECT_EQ(dxf.nextGlyphs(out, 600), 0);
      EXPECT_TRUE(out.empty());
    }
  }
  EXPECT_LT(k7mtest::nestedEllipsesDxf().size(), 1500u);
  EXPECT_LT(k7mtest::nestedCirclesDxf().size(), 1500u);
  const std::string circle = "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n49000\n";
  const GlyphList eight = importDxf(writeFile("eight.dxf", k7mtest::expanding::nestedBlocksAround(circle, 3)));
  EXPECT_EQ(eight.size(), 8u);
}

// A file pays for what it states. Honest files beyond the former fixed budget of 8 000 000
// outline points open whole: 5200 circles 5 m across with lines, arcs and bulged polylines. Small
// files that make far more than they state are refused by the reader before anything is copied or
// sampled, and the text says what the file asks for and what this program opens: 1 800 000
// separate lines placed by nested blocks (2 kB), 40 INSERTs of an ellipse 98 m across (1 kB), and
// 2000 splines each sampled into thousands of points (the estimate of a spline is its control
// polygon, never below its samples).
TEST_F(DxfAdapter, AFilePaysForWhatItStates) {
  const fs::path honest = writeFile("honest.dxf", k7mtest::honestCirclesDxf());
  CDxfParse dxf;
  std::wstring error;
  ASSERT_TRUE(dxf.read(honest.wstring(), &error)) << platform::toUtf8(error);
  GlyphList all, part;
  std::size_t points = 0;
  for (;;) {
    const int left = dxf.nextGlyphs(part, 600);
    for (auto& g : part) {
      points += g->vertices.size();
      all.push_back(std::move(g));
    }
    if (left == 0) break;
  }
  EXPECT_EQ(dxf.errorCode(), 0);
  EXPECT_EQ(all.size(), 4u * k7mtest::kHonestCircles);
  EXPECT_GT(points, 8'000'000u);

  const std::wstring base = dxfErrorMessage(DxfErrTooLarge);
  const struct {
    const char* what;
    std::string text;
    const wchar_t* detailKey;
  } files[] = {{"grid of nested blocks", k7mtest::gridNestedBlocksDxf(), L"FileError_ExpandsToEntities"},
               {"INSERTs of an ellipse", k7mtest::ellipseInsertsDxf(), L"FileError_ExpandsToPoints"},
               {"long splines", k7mtest::longSplinesDxf(2000), L"FileError_ExpandsToPoints"}};
  for (const auto& f : files) {
    for (bool preview : {false, true}) {
      SCOPED_TRACE(std::string(f.what) + (preview ? ", preview" : ""));
      CDxfParse refused;
      refused.splinesAsPolylines = preview;
      std::wstring text;
      EXPECT_FALSE(refused.read(writeFile("expanding.dxf", f.text).wstring(), &text));
      EXPECT_EQ(refused.errorCode(), DxfErrTooLarge);
      EXPECT_EQ(refused.entityCount(), 0u);
      // "The file expands to N ...; this program opens up to M for it." after the general text.
      const std::wstring detail = tr(f.detailKey);
      const std::wstring head = detail.substr(0, detail.find(L'%'));
      EXPECT_EQ(text.substr(0, base.size() + 1 + head.size()), base + L"\n" + head) << platform::toUtf8(text);
    }
  }
  EXPECT_LT(k7mtest::gridNestedBlocksDxf().size(), 2600u);
  EXPECT_LT(k7mtest::ellipseInsertsDxf().size(), 1500u);
}

// The reader's estimate of the outline points is never below what the primitives sample: arcs
// and circles of every scale, bulges, ellipses thin and round, whole and in part, and splines by
// control points and by fit points (sampled as the open samples them).
TEST_F(DxfAdapter, TheEstimateIsNeverBelowTheSampling) {
  const struct {
    const char* what;
    Groups entity;
  } cases[] = {
      {"small arc", arc(0, 0, 0.05, 0, 350)},
      {"arc", arc(0, 0, 40, 10, 200)},
      {"large arc", arc(0, 0, 49000, 0, 359)},
      {"circle", Groups{{0, "CIRCLE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "2500"}}},
      {"small circle", Groups{{0, "CIRCLE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "0.3"}}},
      {"round ellipse", ellipse(0, 0, 300, 0, 1, 0, 6.283185307179586)},
      {"thin ellipse", ellipse(0, 0, 3000, 400, 0.02, 0, 6.283185307179586)},
      {"part of an ellipse", ellipse(0, 0, 0, 40000, 0.3, 1, 2.5)},
      {"spline", spline(8, 3, {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}, {{0, 0}, {100, 300}, {200, -300}, {300, 300}, {400, 0}, {500, 10}})},
      {"spline by fit points", spline(8, 3, {}, {}, {{0, 0}, {10, 120}, {20, 4}, {300, 15}, {310, 400}})},
      {"degree 2", spline(8, 2, {0, 0, 0, 1, 2, 3, 3, 3}, {{0, 0}, {50, 80}, {100, -80}, {150, 80}, {200, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CDxfParse dxf;
    ASSERT_TRUE(dxf.read(writeFile("one.dxf", dxftest::dxfFile(c.entity)).wstring(), nullptr));
    GlyphList g;
    dxf.nextGlyphs(g, 10);
    ASSERT_EQ(g.size(), 1u);
    std::size_t sampled = g[0]->vertices.size();
    if (auto* s = dynamic_cast<CEditableSpline*>(g[0].get())) {
      std::vector<SplineSample3d> table;
      std::unique_ptr<ISpline3DAnalyer> a(newSpline3DAnalyer());
      ASSERT_TRUE(a->setNurbs(s->definition().controlPoints, s->definition().knots, 0, 3));
      a->sample(table, 1.0, 1.0);
      sampled = std::max(sampled, table.size());
    }
    EXPECT_GE(dxf.weight().outlinePoints, sampled);
    EXPECT_GT(sampled, 2u);
  }
  // Bulges: 200 half turns of 5 mm radius.
  Groups poly{{0, "LWPOLYLINE"}, {8, "0"}, {90, "200"}, {70, "0"}};
  for (int k = 0; k < 200; ++k) poly = poly + Groups{{10, num(10.0 * k)}, {20, "0"}, {42, k % 2 ? "1" : "-1"}};
  CDxfParse dxf;
  ASSERT_TRUE(dxf.read(writeFile("bulges.dxf", dxftest::dxfFile(poly)).wstring(), nullptr));
  GlyphList g;
  dxf.nextGlyphs(g, 10);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_GE(dxf.weight().outlinePoints, g[0]->vertices.size());
  EXPECT_GT(g[0]->vertices.size(), 2000u);
}

// What the conversion leaves out weighs nothing in the budget: twenty circles far larger than any
// drawing (600 000 outline points each, were they sampled) are left out, the rest imports.
TEST_F(DxfAdapter, EntitiesLeftOutWeighNothingInTheBudget) {
  Groups entities = dxftest::line(0, 0, 1, 0);
  for (int i = 0; i < 20; ++i)
    entities = entities + Groups{{0, "CIRCLE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1e9"}};
  CDxfParse dxf;
  ASSERT_TRUE(dxf.read(writeFile("huge.dxf", dxftest::dxfFile(entities)).wstring(), nullptr));
  GlyphList g;
  EXPECT_EQ(dxf.nextGlyphs(g, 100), 0);
  EXPECT_EQ(dxf.errorCode(), 0);
  EXPECT_EQ(g.size(), 1u);
  EXPECT_EQ(dxf.leftOut().count(import::LeftOutReason::TooLarge), 20u);
}

// Out of memory is no entity left out: it goes on to the import, which fails.
TEST(ImportGuard, OutOfMemoryIsNoEntityLeftOut) {
  import::LeftOutEntities leftOut;
  EXPECT_THROW(import::convertGuarded(leftOut, 3, "CIRCLE", []() -> bool { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_TRUE(leftOut.empty());
  EXPECT_FALSE(import::convertGuarded(leftOut, 4, "CIRCLE", []() -> bool { throw std::length_error("too long"); }));
  EXPECT_EQ(leftOut.count(import::LeftOutReason::Unusable), 1u);
}

}  // namespace
