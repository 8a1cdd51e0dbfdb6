// The PLT import driver: the reader's entities as primitives on layer 0, degenerate ones dropped,
// a failing one left out and counted, a missing file yielding nothing.
#include <gtest/gtest.h>

#include "ImportTestSupport.h"
#include "app/import/ImportErrors.h"
#include "app/import/GlyphDump.h"
#include "app/import/ImportGuard.h"
#include "app/import/PltFileParse.h"
#include "app/import/PltFileRead.h"
#include "platform/Text.h"
#include "shared/DxfErrorTexts.h"
#include "tests/support/ExpandingFiles.h"
#include "tests/support/TestEnv.h"

using namespace importtest;
using namespace PltParse;

namespace {

GlyphList convert(PltEntityList entities, import::LeftOutEntities* leftOut = nullptr) {
  GlyphList out;
  import::LeftOutEntities counted;
  CPltFileParse::convert(out, entities, leftOut ? *leftOut : counted);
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

TEST(PltImport, AnEntityThatFailsIsLeftOutAndCounted) {
  CapturedLog log;
  PltEntityList in;
  in.push_back(make<CPltSegment2d>(0, 0.0, 0.0, 5.0, 0.0));
  in.push_back(ellipse(10, 0.0, 0, 1));  // ratio 0: the ellipse conversion refuses it
  in.push_back(make<CPltCircle2d>(0, 0.0, 0.0, 2.0));
  in.push_back(ellipse(1e6, 1, 0, 1));  // 2 km across
  import::LeftOutEntities leftOut;
  const GlyphList g = convert(std::move(in), &leftOut);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1]->type, GlyphType::Circle);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(leftOut.count(), 2u);
  EXPECT_EQ(leftOut.count(import::LeftOutReason::Unusable), 1u);
  EXPECT_EQ(leftOut.count(import::LeftOutReason::TooLarge), 1u);
  const std::string text = platform::toUtf8(leftOut.logText(L"test.plt"));
  EXPECT_NE(text.find("1 larger than 100 m across (the first: entity 3, ELLIPSE ARC)"), std::string::npos) << text;
  EXPECT_NE(text.find("(the first: entity 1, ELLIPSE ARC)"), std::string::npos) << text;
}

// Scaling that puts the plot some 1e38 mm away: its points lie within 2.3 mm of each other, so
// no curve is too large, but at that distance every length is rounding noise. Every entity
// beyond 1e8 mm from the origin on an axis is left out (the spline is never sampled); a plot at
// absolute coordinates short of that imports.
TEST(PltImport, APlotBeyondTheCoordinateRangeIsLeftOut) {
  const fs::path file = fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "regressions" / "plt_far_spline.plt";
  CPltFileRead reader;
  reader.mergeSegments = true;
  PltEntityList entities;
  ASSERT_TRUE(reader.read(entities, file.wstring(), nullptr));
  ASSERT_EQ(entities.size(), 2u);
  EXPECT_EQ(entities[1]->kind, PltKindSpline);
  EXPECT_GT(entities[1]->box().minX, 1e37);
  import::LeftOutEntities leftOut;
  const GlyphList g = convert(std::move(entities), &leftOut);
  EXPECT_TRUE(g.empty());
  EXPECT_EQ(leftOut.count(import::LeftOutReason::TooFar), 2u);
  const std::string text = platform::toUtf8(leftOut.logText(L"far.plt"));
  EXPECT_NE(text.find("2 beyond 100 km from the origin (the first: entity 0, SEGMENT)"), std::string::npos) << text;

  // The range is 1e8 mm on each axis, its border included.
  PltEntityList edge;
  edge.push_back(make<CPltSegment2d>(0, -1e8, 0.0, 1e8, 1e8));
  edge.push_back(make<CPltSegment2d>(0, 0.0, 0.0, 0.0, -100000000.1));
  edge.push_back(make<CPltCircle2d>(0, 99999999.0, 0.0, 2.0));
  edge.push_back(make<CPltRect2d>(0, 0.0, 0.0, 10.0, 1e300));
  edge.push_back(make<CPltCircle2d>(0, 100000.5, -200000.25, 2.0));
  import::LeftOutEntities edgeOut;
  EXPECT_EQ(convert(std::move(edge), &edgeOut).size(), 2u);
  EXPECT_EQ(edgeOut.count(import::LeftOutReason::TooFar), 3u);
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

// A plot of 4500 circles 98 m across (45 kB asking for gigabytes of outline points) is refused,
// with the text that it expands beyond what a drawing can hold, before a primitive is made: with
// the chain merge (the loaders) and without (the preview). Two of the circles import.
TEST(PltImport, APlotThatExpandsBeyondADrawingIsRefused) {
  k7mtest::TempDir dir;
  const std::string plot = k7mtest::largeCirclesPlt();
  ASSERT_LT(plot.size(), 50000u);
  k7mtest::writeAll(dir / "large.plt", plot);
  for (bool merge : {true, false}) {
    SCOPED_TRACE(merge ? "merged" : "preview");
    CPltFileParse plt;
    GlyphList out;
    std::wstring text;
    int code = 0;
    EXPECT_TRUE(plt.load(out, (dir / "large.plt").wstring(), &text, merge, &code));
    EXPECT_EQ(code, DxfErrTooLarge);
    EXPECT_EQ(text.substr(0, text.find(L'\n')), dxfErrorMessage(DxfErrTooLarge));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(plt.leftOut().empty());
  }
  // The conversion alone appends nothing to what the list held.
  CPltFileRead reader;
  PltEntityList entities;
  ASSERT_TRUE(reader.readData(entities, std::vector<char>(plot.begin(), plot.end()), nullptr));
  GlyphList out;
  out.push_back(std::make_unique<CEditablePoint>());
  import::LeftOutEntities leftOut;
  EXPECT_EQ(CPltFileParse::convert(out, entities, leftOut), DxfErrTooLarge);
  EXPECT_EQ(out.size(), 1u);

  k7mtest::writeAll(dir / "two.plt", "IN;SP1;PU0,0;CI1960000;CI1960000;");
  CPltFileParse plt;
  int code = -1;
  EXPECT_TRUE(plt.load(out, (dir / "two.plt").wstring(), nullptr, false, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.size(), 2u);
}

// 60 BZ curves zigzagging across 99 m (1.9 kB) are weighed by their control polygons before any is
// sampled: refused, and the text names the outline points they ask for and those this program
// opens. One such curve imports.
TEST(PltImport, BezierCurvesAreWeighedBeforeTheyAreSampled) {
  k7mtest::TempDir dir;
  const std::string plot = k7mtest::bezierCurvesPlt();
  ASSERT_LT(plot.size(), 2000u);
  k7mtest::writeAll(dir / "bz.plt", plot);
  CPltFileParse plt;
  GlyphList out;
  std::wstring text;
  int code = 0;
  EXPECT_TRUE(plt.load(out, (dir / "bz.plt").wstring(), &text, false, &code));
  EXPECT_EQ(code, DxfErrTooLarge);
  EXPECT_TRUE(out.empty());
  const std::wstring detail = tr(L"FileError_ExpandsToPoints");
  EXPECT_EQ(text.substr(0, text.find(L'\n')), dxfErrorMessage(DxfErrTooLarge));
  EXPECT_EQ(text.substr(text.find(L'\n') + 1, detail.find(L'%')), detail.substr(0, detail.find(L'%')))
      << platform::toUtf8(text);

  k7mtest::writeAll(dir / "one.plt", "IN;SP1;PU0,0;PD;BZ3960000,0,0,3960000,3960000,3960000;");
  code = -1;
  EXPECT_TRUE(plt.load(out, (dir / "one.plt").wstring(), &text, false, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace
