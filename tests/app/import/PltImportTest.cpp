// The PLT import driver: the reader's entities as primitives on layer 0, degenerate ones dropped,
// a failing one skipped with its log line, a missing file yielding nothing.
#include <gtest/gtest.h>

#include "ImportTestSupport.h"
#include "app/import/ImportErrors.h"
#include "app/import/GlyphDump.h"
#include "app/import/PltFileParse.h"
#include "app/import/PltFileRead.h"
#include "shared/DxfErrorTexts.h"
#include "tests/support/TestEnv.h"

using namespace importtest;
using namespace PltParse;

namespace {

GlyphList convert(PltEntityList entities) {
  GlyphList out;
  CPltFileParse::convert(out, entities, L"test.plt");
  return out;
}

template <class T, class... A>
std::unique_ptr<CPltEntity> make(int pen, A... args) {
  auto e = std::make_unique<T>(args...);
  e->pen = pen;
  return e;
}

std::unique_ptr<CPltEntity> arc(double r, double start, double end) {
  auto a = std::make_unique<CPltArc2d>();
  a->cx = 1;
  a->cy = 2;
  a->r = r;
  a->start = start;
  a->end = end;
  const ArcGeom g = a->geometry();
  a->startX = g.startPoint.x;
  a->startY = g.startPoint.y;
  a->endX = g.endPoint.x;
  a->endY = g.endPoint.y;
  return a;
}

std::unique_ptr<CPltEntity> ellipse(double ax, double ratio, double start, double end) {
  auto e = std::make_unique<CPltEllipseArc2d>();
  e->ax = ax;
  e->ratio = ratio;
  e->start = start;
  e->end = end;
  return e;
}

TEST(PltImport, Conversion) {
  PltEntityList in;
  in.push_back(make<CPltSegment2d>(3, 0.0, 0.0, 5.0, 0.0));
  in.push_back(make<CPltSegment2d>(3, 0.0, 0.0, 0.005, 0.005));  // ends within 0.01: dropped
  in.push_back(make<CPltRect2d>(2, 0.0, 0.0, 10.0, 5.0));
  in.push_back(make<CPltRect2d>(2, 0.0, 0.0, 0.01, 0.005));      // corners within 0.01: dropped
  in.push_back(make<CPltCircle2d>(1, 1.0, 1.0, 2.0));
  in.push_back(make<CPltCircle2d>(1, 1.0, 1.0, 0.01));           // dropped
  in.push_back(arc(3, 0.5, 2.0));
  in.push_back(arc(0.5, 0, 0.01));                                // 0.005 long: dropped
  in.push_back(arc(0.01, 0, 3));                                  // radius 0.01: dropped
  in.push_back(ellipse(10, 0.5, 0, geo::kPi));
  in.push_back(ellipse(0.005, 0.5, 0, geo::kPi));                 // no axis: dropped
  in.push_back(ellipse(10, 0.5, 0, 0.005));                       // no sweep: dropped
  auto spline = std::make_unique<CPltNubrs2d>();
  spline->curve.controlPoints = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
  spline->curve.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  in.push_back(std::move(spline));
  auto shortKnots = std::make_unique<CPltNubrs2d>();
  shortKnots->curve.controlPoints = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
  shortKnots->curve.knots = {0, 0, 0, 1, 1, 1, 1};
  in.push_back(std::move(shortKnots));  // knots do not fit: dropped

  const GlyphList g = convert(std::move(in));
  ASSERT_EQ(g.size(), 6u);
  for (const auto& p : g) EXPECT_EQ(p->layer, 0);
  EXPECT_EQ(import::dumpGlyphLine(*g[0]), "SEGMENT\t0\t0\t0\t0\t5\t0\t0");
  // The rectangle: five vertices ending on the first, not flagged closed, shape kind rectangle.
  EXPECT_EQ(import::dumpGlyphLine(*g[1]), "POLYLINE\t0\t0\t5\t0\t0\t0\t0\t5\t0\t10\t5\t0\t10\t0\t0\t0\t0\t0");
  EXPECT_EQ(glyphAs<CEditableLwpoly>(g[1])->shapeKind(), LwpolyShape::Rectangle);
  EXPECT_EQ(import::dumpGlyphLine(*g[2]), "CIRCLE\t0\t1\t1\t2\t0");
  EXPECT_EQ(import::dumpGlyphLine(*g[3]), "ARC\t0\t1\t2\t3\t0.5\t1.5\t0");
  const auto* e = glyphAs<CEditableSpline>(g[4]);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->definition().controlPoints.size(), 8u);
  EXPECT_NEAR(e->definition().controlPoints.back().x, -10, 1e-12);
  const auto* s = glyphAs<CEditableSpline>(g[5]);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->hasAnalyser());
  EXPECT_EQ(s->definition().controlPoints.size(), 4u);
}

TEST(PltImport, AnEntityThatFailsIsSkippedWithALogLine) {
  CapturedLog log;
  PltEntityList in;
  in.push_back(make<CPltSegment2d>(0, 0.0, 0.0, 5.0, 0.0));
  in.push_back(ellipse(10, 0.0, 0, 1));  // ratio 0: the ellipse conversion refuses it
  in.push_back(make<CPltCircle2d>(0, 0.0, 0.0, 2.0));
  in.push_back(ellipse(1e6, 1, 0, 1));  // 2 km across
  const GlyphList g = convert(std::move(in));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1]->type, GlyphType::Circle);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[1].find("entity 3 (ELLIPSE ARC) skipped: a curve larger than 100 m across"), std::string::npos);
  EXPECT_NE(log.lines[0].find("Error\tImport test.plt: entity 1 (ELLIPSE ARC)"), std::string::npos) << log.lines[0];
}

// Scaling that puts the plot some 1e38 mm away: its points lie within 2.3 mm of each other, so
// no curve is too large, but at that distance every length is rounding noise. Every entity
// beyond 100 m from the origin is skipped with its log line (the spline is never sampled).
TEST(PltImport, APlotBeyondTheCoordinateRangeIsSkipped) {
  CapturedLog log;
  const fs::path file = fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "regressions" / "plt_far_spline.plt";
  CPltFileRead reader;
  reader.mergeSegments = true;
  PltEntityList entities;
  ASSERT_TRUE(reader.read(entities, file.wstring(), nullptr));
  ASSERT_EQ(entities.size(), 2u);
  EXPECT_EQ(entities[1]->kind, PltKindSpline);
  EXPECT_GT(entities[1]->box().minX, 1e37);
  const GlyphList g = convert(std::move(entities));
  EXPECT_TRUE(g.empty());
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[0].find("entity 0 (SEGMENT) skipped: a curve beyond 100 m from the origin"), std::string::npos)
      << log.lines[0];
  EXPECT_NE(log.lines[1].find("entity 1 (SPLINE) skipped: a curve beyond 100 m from the origin"), std::string::npos)
      << log.lines[1];

  // The range is 100 m on each axis, its border included.
  PltEntityList edge;
  edge.push_back(make<CPltSegment2d>(0, -100000.0, 0.0, 100000.0, 100000.0));
  edge.push_back(make<CPltSegment2d>(0, 0.0, 0.0, 0.0, -100000.1));
  edge.push_back(make<CPltCircle2d>(0, 99999.0, 0.0, 2.0));
  edge.push_back(make<CPltRect2d>(0, 0.0, 0.0, 10.0, 1e300));
  EXPECT_EQ(convert(std::move(edge)).size(), 1u);
  EXPECT_EQ(log.lines.size(), 5u);
}

TEST(PltImport, Files) {
  k7mtest::TempDir dir;
  // Two segments of a chain: merged for the loaders, kept for the preview.
  k7mtest::writeAll(dir / "chain.plt", "IN;SP2;PU0,0;PD40,0,80,10;PU;SP1;CI400;");
  CPltFileParse plt;
  GlyphList out;
  out.push_back(std::make_unique<CEditablePoint>());
  std::wstring text;
  int code = -1;
  EXPECT_TRUE(plt.load(out, (dir / "chain.plt").wstring(), &text, true, &code));
  EXPECT_EQ(code, 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->type, GlyphType::Spline);
  EXPECT_EQ(out[0]->layer, 0);
  EXPECT_EQ(out[1]->type, GlyphType::Circle);
  EXPECT_TRUE(plt.load(out, (dir / "chain.plt").wstring(), nullptr, false));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]->type, GlyphType::Segment);

  // A missing file: no primitives, still true; the text and code of the failure.
  EXPECT_TRUE(plt.load(out, (dir / "missing.plt").wstring(), &text, true, &code));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(code, 2);
  EXPECT_EQ(text, dxfErrorMessage(2));
}

}  // namespace
