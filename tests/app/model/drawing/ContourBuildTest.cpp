// Building the chain: append, joins, extraction, reverse, update, setters, transforms and the
// upkeep of the derived data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/app/model/drawing/ContourFixtures.h"

using namespace fixtures;

namespace {

std::vector<std::unique_ptr<IEditableGlyph>> list(std::unique_ptr<IEditableGlyph> a,
                                                  std::unique_ptr<IEditableGlyph> b = nullptr,
                                                  std::unique_ptr<IEditableGlyph> c = nullptr) {
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  for (auto* p : {&a, &b, &c}) {
    if (*p) out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

TEST(ContourBuild, AppendTakesTheFirstMatchingEnd) {
  struct Case {
    const char* what;
    AxisPosition a, b;
    int index, direction;
    AxisPosition start, end;
  } cases[] = {
      {"end to start", xy(10, 0), xy(10, 5), 1, 1, xy(0, 0), xy(10, 5)},
      {"end to end", xy(10, 5), xy(10, 0), 1, -1, xy(0, 0), xy(10, 5)},
      {"start to start", xy(0, 0), xy(0, 5), 0, -1, xy(0, 5), xy(10, 0)},
      {"start to end", xy(0, 5), xy(0, 0), 0, 1, xy(0, 5), xy(10, 0)},
  };
  for (const Case& k : cases) {
    auto c = chain(list(seg(xy(0, 0), xy(10, 0))));
    c->startFraction = 0.0;
    std::unique_ptr<IEditableGlyph> p = seg(k.a, k.b);
    IEditableGlyph* raw = p.get();
    ASSERT_TRUE(c->appendElement(p, true)) << k.what;
    EXPECT_FALSE(p) << k.what;
    ASSERT_EQ(c->elements.size(), 2u);
    EXPECT_EQ(c->elements[k.index].primitive.get(), raw) << k.what;
    EXPECT_EQ(c->elements[k.index].direction, k.direction) << k.what;
    EXPECT_TRUE(isNearAxis(c->startPos, k.start, 1e-12)) << k.what;
    EXPECT_TRUE(isNearAxis(c->endPos, k.end, 1e-12)) << k.what;
    EXPECT_NEAR(c->pathLength, 15, 1e-12);
    EXPECT_EQ(c->vertices.size(), 3u) << k.what;
    EXPECT_TRUE(isNearAxis(c->startPoint, c->startPos, 0));
  }
  // Both ends of the primitive match endPos: appended forward.
  auto c = chain(list(seg(xy(0, 0), xy(10, 0))));
  ASSERT_TRUE(c->appendElement(seg(xy(10, 0), xy(10, 0.001)), false));
  EXPECT_EQ(c->elements.back().direction, 1);
  // No matching end: refused, kept by the caller.
  std::unique_ptr<IEditableGlyph> far = seg(xy(50, 50), xy(60, 60));
  EXPECT_FALSE(c->appendElement(far, false));
  EXPECT_TRUE(far);
  EXPECT_EQ(c->elements.size(), 2u);
}

TEST(ContourBuild, ClosingPointsAndShortPieces) {
  // Appending the closing side of a ring closes it and sets the orientation.
  auto ring = chain(list(seg(xy(0, 0), xy(10, 0)), seg(xy(10, 0), xy(10, 10)), seg(xy(10, 10), xy(0, 10))));
  EXPECT_EQ(ring->closed, 0);
  ASSERT_TRUE(ring->appendElement(seg(xy(0, 0), xy(0, 10)), true));
  EXPECT_EQ(ring->closed, 1);
  EXPECT_TRUE(ring->interiorLeft);
  ring->update();
  EXPECT_EQ(ring->closed, 1);
  EXPECT_TRUE(ring->interiorLeft);
  EXPECT_FALSE(ring->appendElement(seg(xy(0, 0), xy(-5, 0)), false));

  // A single point closes its contour and takes nothing more.
  auto p = onePoint();
  EXPECT_EQ(p->closed, 1);
  EXPECT_FALSE(p->appendElement(std::make_unique<CEditablePoint>(AxisPosition{5, 6, 7, 8, 9, 10}), false));
  // A point is never added to a chain.
  auto s = chain(list(seg(xy(0, 0), xy(1, 0))));
  EXPECT_FALSE(s->appendElement(std::make_unique<CEditablePoint>(xy(1, 0)), false));

  // A segment shorter than the tolerance stays open although its ends agree.
  CGlyContour tiny;
  ASSERT_TRUE(tiny.appendElement(seg(xy(0, 0), xy(0.005, 0)), true));
  EXPECT_EQ(tiny.closed, 0);
}

TEST(ContourBuild, SplinesAreTakenAsNewPieces) {
  // A straight spline becomes a segment; the given spline stays the caller's.
  std::unique_ptr<IEditableGlyph> straight = splineThrough({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, xy(0, 0), xy(10, 0));
  straight->layer = 4;
  CGlyContour c;
  ASSERT_TRUE(c.appendElement(straight, true));
  ASSERT_TRUE(straight);
  ASSERT_EQ(c.elements.size(), 1u);
  EXPECT_EQ(c.elements[0].primitive->type, GlyphType::Segment);
  EXPECT_EQ(c.elements[0].primitive->layer, 4);
  EXPECT_EQ(c.layer, 4);
  EXPECT_NEAR(c.pathLength, 10, 1e-6);

  // A curved spline stays a spline (a new one); a piece of two control points becomes a
  // segment, one whose ends coincide is dropped.
  SplinePiece def;
  def.controlPoints = {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 5, 0}, {15, 10, 0}, {20, 10, 0}};
  def.knots = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
  def.degree = 3;
  auto corner = std::make_unique<CEditableSpline>();
  ASSERT_TRUE(corner->setSpline(def, xy(0, 0), xy(20, 10)));
  std::unique_ptr<IEditableGlyph> given = std::move(corner);
  CGlyContour d;
  ASSERT_TRUE(d.appendElement(given, true));
  ASSERT_EQ(d.elements.size(), 2u);
  EXPECT_EQ(d.elements[0].primitive->type, GlyphType::Segment);
  EXPECT_EQ(d.elements[1].primitive->type, GlyphType::Spline);
  EXPECT_NE(d.elements[1].primitive.get(), given.get());
  EXPECT_TRUE(isNearAxis(d.endPos, xy(20, 10), 1e-9));
}

TEST(ContourBuild, ChainUpkeep) {
  // Junction vertices appear once; a reversed arc gives its vertices from its end.
  auto r = reversedChain();
  ASSERT_EQ(r->elements[1].direction, -1);
  const auto& arcVerts = r->elements[1].primitive->vertices;
  EXPECT_EQ(r->vertices.size(), 2 + arcVerts.size() - 1 + 1);
  EXPECT_EQ(r->vertices[1], arcVerts.back());
  EXPECT_EQ(r->vertices[arcVerts.size()], arcVerts.front());

  // Axis markers: 0.005 no, 0.02 yes; the sign is the element's own, whatever its direction.
  auto m = chain(list(seg({0, 0, 0, 0, 0, 0}, {10, 0, 0.005, 0, 0, 0}), seg({10, 0, 0.005, 0, 0, 0}, {20, 0, 0.025, 0, 0, 0}),
                      seg({30, 0, 0.5, 0, 0, 0}, {20, 0, 0.025, 0, 0, 0})));
  m->rebuildVertexBuffer();
  ASSERT_EQ(m->axisMarks().size(), 2u);
  EXPECT_EQ(m->axisMarks()[0].axisMask, 4);
  EXPECT_EQ(m->axisMarks()[0].sign, 1);
  EXPECT_NEAR(m->axisMarks()[0].mid.x, 15, 1e-12);
  EXPECT_EQ(m->elements[2].direction, -1);
  EXPECT_EQ(m->axisMarks()[1].sign, -1);
  auto z = changingAxes();
  ASSERT_EQ(z->axisMarks().size(), 3u);
  EXPECT_EQ(z->axisMarks()[1].axisMask, 8);
  EXPECT_EQ(z->axisMarks()[2].axisMask, 4 | 8);
  EXPECT_EQ(z->axisMarks()[2].sign, -1);
  // A ramp cut into pieces is one mark, from its first start to its last end, at the middle
  // piece; a turn of direction or another axis starts the next mark.
  std::vector<std::unique_ptr<IEditableGlyph>> pieces;
  for (const auto& [from, to] : std::vector<std::pair<AxisPosition, AxisPosition>>{
           {{0, 0, 0, 0, 0, 0}, {10, 0, 1, 0, 0, 0}},
           {{10, 0, 1, 0, 0, 0}, {20, 0, 2, 0, 0, 0}},
           {{20, 0, 2, 0, 0, 0}, {30, 0, 3, 0, 0, 0}},
           {{30, 0, 3, 0, 0, 0}, {40, 0, 1, 0, 0, 0}},
           {{40, 0, 1, 0, 0, 0}, {50, 0, 1, 5, 0, 0}}})
    pieces.push_back(seg(from, to));
  auto ramp = chain(std::move(pieces));
  ramp->rebuildVertexBuffer();
  ASSERT_EQ(ramp->axisMarks().size(), 3u);
  EXPECT_EQ(ramp->axisMarks()[0].axisMask, 4);
  EXPECT_EQ(ramp->axisMarks()[0].startPos.z, 0.0);
  EXPECT_EQ(ramp->axisMarks()[0].endPos.z, 3.0);
  EXPECT_NEAR(ramp->axisMarks()[0].mid.x, 15, 1e-12);
  EXPECT_EQ(ramp->axisMarks()[1].sign, -1);
  EXPECT_NEAR(ramp->axisMarks()[1].mid.x, 35, 1e-12);
  EXPECT_EQ(ramp->axisMarks()[2].axisMask, 8);

  // closeIfNear: first a segment, last an arc; the segment gives way.
  CGlyContour gapped(0.001);
  auto* gap = &gapped;
  ASSERT_TRUE(gap->appendElement(seg(xy(0.005, 0), xy(10, 0)), false));
  ASSERT_TRUE(gap->appendElement(arc({0, 0}, 10, 0.0, geo::kPi), false));
  ASSERT_TRUE(gap->appendElement(arc({-5, 0}, 5, geo::kPi, geo::kTwoPi), true));
  EXPECT_EQ(gap->closed, 0);
  const double arcR = static_cast<CEditableArc*>(gap->elements[2].primitive.get())->arc().radius;
  EXPECT_FALSE(gap->closeIfNear(0.001));
  ASSERT_TRUE(gap->closeIfNear(0.01));
  EXPECT_EQ(gap->closed, 1);
  EXPECT_TRUE(isNearAxis(gap->elements.front().primitive->startPos, gap->endPos, 1e-12));
  EXPECT_TRUE(isNearAxis(gap->startPos, gap->endPos, 1e-12));
  EXPECT_EQ(static_cast<CEditableArc*>(gap->elements[2].primitive.get())->arc().radius, arcR);

  // simplify: segment, 0.005 piece, collinear segment: one segment.
  auto s = chain(list(seg(xy(0, 0), xy(10, 0)), seg(xy(10, 0), xy(10.005, 0)), seg(xy(10.005, 0), xy(20, 0))));
  EXPECT_TRUE(s->simplify());
  s->update();
  ASSERT_EQ(s->elements.size(), 1u);
  EXPECT_TRUE(isNearAxis(s->endPos, xy(20, 0), 1e-12));
  EXPECT_NEAR(s->pathLength, 20, 1e-12);

  // arcsToSplines leaves segments alone; replaces arcs, circles and bulged polylines.
  auto sq = square(5);
  EXPECT_FALSE(sq->arcsToSplines());
  auto poly = bulgePolyline();
  const double before = poly->pathLength;
  ASSERT_TRUE(poly->arcsToSplines());
  poly->update();
  ASSERT_EQ(poly->elements.size(), 3u);
  EXPECT_EQ(poly->elements[1].primitive->type, GlyphType::Spline);
  EXPECT_NEAR(poly->pathLength, before, 0.01);
  EXPECT_NEAR(poly->elements[0].primitive->startPos.z, 2, 1e-12);

  // needsSmoothing: a single short segment never does.
  auto one = chain(list(seg(xy(0, 0), xy(0.02, 0))));
  EXPECT_FALSE(one->needsSmoothing(1));
  auto tangent = chain(list(seg(xy(0, 0), xy(10, 0)), seg(xy(10, 0), xy(10.5, 0))));
  EXPECT_TRUE(tangent->needsSmoothing(0.1));
  EXPECT_FALSE(tangent->needsSmoothing(0.01));
  auto cornered = chain(list(seg(xy(0, 0), xy(10, 0)), seg(xy(10, 0), xy(10, 0.5))));
  EXPECT_FALSE(cornered->needsSmoothing(0.1));

  // coversElements: every vertex and the middle of every piece between them must lie on the
  // contour; ends on it are not enough.
  struct Cover {
    const char* what;
    std::unique_ptr<CGlyContour> other;
    bool covered;
  };
  Cover covers[] = {
      {"a piece of a side", chain(list(seg(xy(2, 0), xy(8, 0)))), true},
      {"a parallel beside it", chain(list(seg(xy(2, 1), xy(8, 1)))), false},
      {"the diagonal", chain(list(seg(xy(0, 0), xy(10, 10)))), false},
      {"a chord across", chain(list(seg(xy(5, 0), xy(5, 10)))), false},
      {"a stub from a side", chain(list(seg(xy(5, 0), xy(5, 4)))), false},
      {"an L half", chain(list(seg(xy(0, 0), xy(10, 0)), seg(xy(10, 10), xy(10, 0)))), true},
      {"a point on a side", chain(list(std::make_unique<CEditablePoint>(xy(10, 3)))), true},
      {"a point inside", chain(list(std::make_unique<CEditablePoint>(xy(5, 5)))), false},
  };
  auto big = square(10);
  for (const Cover& k : covers) EXPECT_EQ(big->coversElements(k.other->elements, 0.01), k.covered) << k.what;
  // The other L half does not cover the first.
  auto half = chain(list(seg(xy(10, 10), xy(0, 10)), seg(xy(0, 0), xy(0, 10))));
  EXPECT_FALSE(half->coversElements(covers[5].other->elements, 0.01));
  // An arc of a circle lies on the circle below the arc's own chord height.
  auto round = circle(10);
  auto quarter = chain(list(arc({0, 0}, 10, 0.0, geo::kHalfPi, xy(10, 0), xy(0, 10))));
  EXPECT_TRUE(round->coversElements(quarter->elements, 0.0005));
  auto wider = chain(list(arc({0, 0}, 10.01, 0.0, geo::kHalfPi, xy(10.01, 0), xy(0, 10.01))));
  EXPECT_FALSE(round->coversElements(wider->elements, 0.005));
}

TEST(ContourBuild, Joins) {
  // A->B joined with C->B: C's elements come reversed and the chain ends at C.
  auto a = chain(list(seg(xy(0, 0), xy(10, 0))));
  auto c = chain(list(seg(xy(10, 10), xy(10, 0))));
  ASSERT_TRUE(a->joinContour(*c, true));
  EXPECT_TRUE(c->elements.empty());
  EXPECT_EQ(c->pathLength, 0);
  ASSERT_EQ(a->elements.size(), 2u);
  EXPECT_EQ(a->elements[1].direction, -1);
  EXPECT_TRUE(isNearAxis(a->endPos, xy(10, 10), 0));
  EXPECT_NEAR(a->pathLength, 20, 1e-12);
  EXPECT_EQ(a->vertices.size(), 3u);
  auto far = chain(list(seg(xy(50, 0), xy(60, 0))));
  EXPECT_FALSE(a->joinContour(*far, true));
  EXPECT_EQ(far->elements.size(), 1u);

  // Snapped join: the other contour's primitive moves to this contour's arc.
  auto withArc = chain(list(seg(xy(-10, 0), xy(10, 0)), arc({0, 0}, 10, 0.0, geo::kHalfPi, xy(10, 0), xy(0, 10))));
  auto other = chain(list(seg(xy(0.05, 10.02), xy(-5, 10))));
  const ArcGeom arcBefore = static_cast<CEditableArc*>(withArc->elements[1].primitive.get())->arc();
  ASSERT_TRUE(withArc->joinContourSnapped(*other, 0.1, true));
  EXPECT_TRUE(other->elements.empty());
  const ArcGeom arcAfter = static_cast<CEditableArc*>(withArc->elements[1].primitive.get())->arc();
  EXPECT_EQ(arcAfter.endAngle, arcBefore.endAngle);
  EXPECT_EQ(arcAfter.radius, arcBefore.radius);
  EXPECT_TRUE(isNearAxis(withArc->elements[2].primitive->startPos, withArc->elements[1].primitive->endPos, 1e-9));
  EXPECT_TRUE(isNearAxis(withArc->endPos, xy(-5, 10), 1e-12));

  // Without an arc this contour's end gives way; ends within tol then close.
  auto u = chain(list(seg(xy(0, 0), xy(10, 0)), seg(xy(10, 0), xy(10, 10))));
  auto v = chain(list(seg(xy(10.05, 10), xy(0, 10)), seg(xy(0, 10), xy(0, 0.05))));
  ASSERT_TRUE(u->joinContourSnapped(*v, 0.1, true));
  EXPECT_TRUE(isNearAxis(u->elements[1].primitive->endPos, xy(10.05, 10), 1e-12));
  EXPECT_EQ(u->closed, 1);
  EXPECT_TRUE(isNearAxis(u->startPos, u->endPos, 1e-12));
  EXPECT_NEAR(u->pathLength, u->elements[0].primitive->pathLength + u->elements[1].primitive->pathLength +
                                 u->elements[2].primitive->pathLength + u->elements[3].primitive->pathLength, 1e-12);
}

TEST(ContourBuild, ExtractRange) {
  auto sq = square(10);
  sq->setStartFraction(0.3);
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  ASSERT_TRUE(sq->extractRange(out, 0.8, 0.2));
  // From (0, 8) down through the start, then along the bottom to (8, 0).
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(isNearAxis(out[0]->startPos, xy(0, 8), 1e-12));
  EXPECT_TRUE(isNearAxis(out[0]->endPos, xy(0, 0), 1e-12));
  EXPECT_TRUE(isNearAxis(out[1]->endPos, xy(8, 0), 1e-12));
  double total = 0;
  for (auto& p : out) total += p->pathLength;
  EXPECT_NEAR(total, 16, 1e-9);

  // Reversed arc and segment come out in path direction; a reversed spline is cut at the
  // mirrored lengths and reversed.
  auto r = reversedChain();
  const double L = r->pathLength;
  ASSERT_TRUE(r->extractRange(out, 5 / L, (15 + 5 * geo::kPi) / L));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(isNearAxis(out[0]->startPos, xy(5, 0), 1e-9));
  EXPECT_EQ(out[1]->type, GlyphType::Arc);
  EXPECT_TRUE(isNearAxis(out[1]->startPos, xy(10, 0), 1e-9));
  EXPECT_TRUE(isNearAxis(out[1]->endPos, xy(20, 10), 1e-9));
  EXPECT_TRUE(isNearAxis(out[2]->startPos, xy(20, 10), 1e-9));
  EXPECT_TRUE(isNearAxis(out[2]->endPos, xy(25, 10), 1e-9));

  auto sp = spline();
  sp->reverse();
  const AxisPosition p30 = [&] { AxisPosition p; sp->pointAt(p, 0.3); return p; }();
  const AxisPosition p60 = [&] { AxisPosition p; sp->pointAt(p, 0.6); return p; }();
  ASSERT_TRUE(sp->extractRange(out, 0.3, 0.6));
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0]->type, GlyphType::Spline);
  EXPECT_NEAR(out[0]->startPos.x, p30.x, 1e-3);
  EXPECT_NEAR(out[0]->startPos.y, p30.y, 1e-3);
  EXPECT_NEAR(out[0]->endPos.x, p60.x, 1e-3);
  EXPECT_NEAR(out[0]->endPos.y, p60.y, 1e-3);
  EXPECT_NEAR(out[0]->pathLength, 0.3 * sp->pathLength, 0.01);

  // Circle and polyline pieces.
  auto ci = circle(5);
  ASSERT_TRUE(ci->extractRange(out, 0.25, 0.5));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0]->pathLength, 0.25 * ci->pathLength, 1e-9);
  EXPECT_TRUE(isNearAxis(out[0]->startPos, xy(0, 5), 1e-9));
  auto poly = bulgePolyline();
  ASSERT_TRUE(poly->extractRange(out, 0.0, 1.0));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1]->type, GlyphType::Arc);
  EXPECT_NEAR(out[1]->startPos.z, 2, 0);
  EXPECT_FALSE(poly->extractRange(out, std::nan(""), 1.0));
}

TEST(ContourBuild, ReverseSettersAndTransforms) {
  auto sq = square(10);
  sq->extras().openCrafts = {{0.1, {}, 1}};
  sq->reverse();
  EXPECT_EQ(sq->startFraction, 0.0);
  EXPECT_FALSE(sq->interiorLeft);
  EXPECT_TRUE(isNearAxis(sq->startPoint, xy(0, 0), 1e-12));
  EXPECT_EQ(sq->openCrafts()[0].fraction, 0.1);
  EXPECT_TRUE(isNearAxis(sq->openCrafts()[0].point, xy(0, 4), 1e-12));
  sq->setStartFraction(0.25);
  sq->reverse();
  EXPECT_EQ(sq->startFraction, 0.75);

  // Setters on an open contour store 0; an over-cut of 0.04 draws no track.
  auto open = chain(list(seg(xy(0, 0), xy(10, 0))));
  open->setStartFraction(0.5);
  open->setOverCut(3);
  EXPECT_EQ(open->startFraction, 0.0);
  EXPECT_EQ(open->overCut, 0.0);
  auto c = square(10);
  c->setOverCut(0.04);
  EXPECT_TRUE(c->overCutTrack().empty());
  c->setOverCut(5);
  ASSERT_FALSE(c->overCutTrack().empty());
  EXPECT_NEAR(c->overCutTrack().back().x, 5, 1e-9);
  c->setStartFraction(0.9);
  c->setOverCut(-6);
  EXPECT_NEAR(c->overCutTrack().front().x, 0, 1e-9);
  EXPECT_NEAR(c->overCutTrack().front().y, 10, 1e-9);
  EXPECT_NEAR(c->overCutTrack().back().y, 4, 1e-9);
  // Crossing the start: the stretch wraps.
  c->setStartFraction(0.95);
  c->setOverCut(5);
  EXPECT_NEAR(c->overCutTrack().front().y, 2, 1e-9);
  EXPECT_NEAR(c->overCutTrack().back().x, 3, 1e-9);
  // An over-cut far longer than the contour (a drawing file may hold any number): the track runs
  // to the path's end and no further (it took a million samples of the last element before).
  auto longCut = square(10);
  longCut->setStartFraction(0.5);
  longCut->setOverCut(4.4e80);
  ASSERT_FALSE(longCut->overCutTrack().empty());
  EXPECT_LE(longCut->overCutTrack().size(), 100u);
  for (const Point2d& p : longCut->overCutTrack())
    EXPECT_TRUE(p.x >= -1e-9 && p.x <= 10 + 1e-9 && p.y >= -1e-9 && p.y <= 10 + 1e-9) << p.x << " " << p.y;

  // Non-finite values change nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rect2d b = c->bounds;
  c->setStartFraction(nan);
  c->setOverCut(nan);
  c->translateXY({nan, 0});
  c->translate6d({0, 0, nan, 0, 0, 0});
  c->rotate({0, 0}, nan);
  c->scale({0, 0, 0, 0, 0, 0}, std::numeric_limits<double>::infinity());
  c->scaleAxes({}, {1, nan, 1, 1, 1, 1});
  c->mirror({nan, 0}, false);
  EXPECT_EQ(c->bounds, b);
  EXPECT_EQ(c->startFraction, 0.95);
  EXPECT_EQ(c->overCut, 5);

  // Transforms keep the derived data.
  c->translate6d({1, 2, 3, 0, 0, 0});
  EXPECT_NEAR(c->bounds.minX, 1, 1e-12);
  EXPECT_NEAR(c->startPos.z, 3, 1e-12);
  EXPECT_NEAR(c->vertices[0].y, 2, 1e-12);
  c->rotate({1, 2}, geo::kHalfPi);
  EXPECT_NEAR(c->bounds.minX, -9, 1e-9);
  EXPECT_EQ(c->closed, 1);
  c->scale({1, 2, 0, 0, 0, 0}, 2);
  EXPECT_NEAR(c->pathLength, 80, 1e-9);
  const bool left = c->interiorLeft;
  c->mirror({0, 0}, true);
  EXPECT_NE(c->interiorLeft, left);

  // A single circle keeps its orientation when mirrored.
  auto ci = circle(3);
  ci->computeOrientation();
  const bool ciLeft = ci->interiorLeft;
  EXPECT_TRUE(ciLeft);
  ci->mirror({10, 0}, false);
  EXPECT_EQ(ci->interiorLeft, ciLeft);
  EXPECT_NEAR(ci->bounds.minX, 17, 1e-9);
}
