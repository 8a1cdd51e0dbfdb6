// Behaviour every primitive shares, checked on one primitive of each kind.
#include <gtest/gtest.h>

#include <cmath>

#include "Samples.h"

namespace {

// Derived data and geometry unchanged.
void expectSame(const IEditableGlyph& a, const IEditableGlyph& b, const std::string& name) {
  // Only the geometry gets a tolerance here. Bounds, vertices, ends and path length are compared
  // without one, so a glyph that was needlessly recomputed and came out a rounding error away
  // fails as well.
  EXPECT_TRUE(a.isSameAs(b, 1e-9)) << name;
  EXPECT_EQ(a.bounds, b.bounds) << name;
  EXPECT_EQ(a.vertices, b.vertices) << name;
  EXPECT_TRUE(isNearAxis(a.startPos, b.startPos, 0)) << name;
  EXPECT_TRUE(isNearAxis(a.endPos, b.endPos, 0)) << name;
  EXPECT_EQ(a.pathLength, b.pathLength) << name;
}

}  // namespace

TEST(Primitive, CloneIsTheSamePathWithDefaultState) {
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    // Layer and selection leave their defaults first. With layer 0 and no selection, a clone that
    // copied them could not be told from one that reset them.
    g->layer = 4;
    g->selected = true;
    auto c = g->clone();
    EXPECT_EQ(c->type, g->type) << s.name;
    EXPECT_EQ(c->layer, 0) << s.name;
    EXPECT_FALSE(c->selected) << s.name;
    EXPECT_TRUE(c->isSameAs(*g, 1e-12)) << s.name;
    EXPECT_EQ(c->vertices, g->vertices) << s.name;
    EXPECT_GT(g->memorySize(), static_cast<int>(sizeof(IGlyph))) << s.name;
  }
}

TEST(Primitive, PointsAlongThePathHitAtTheirFraction) {
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    EXPECT_TRUE(isNearAxis(g->pointAt(0), g->startPos, 1e-9)) << s.name;
    EXPECT_TRUE(isNearAxis(g->pointAt(1), g->endPos, 1e-9)) << s.name;
    for (double t : {0.0, 0.2, 0.5, 0.77, 1.0}) {
      const AxisPosition p = g->pointAt(t);
      Point2d foot;
      // Starts outside the range 0 to 1, so that for a segment or an arc a hit which left the
      // fraction unset would fail the comparison with t further down.
      double f = -1;
      ASSERT_TRUE(g->hitTestPath2d(&foot, &f, xyOf(p), 0.01, false)) << s.name << " " << t;
      EXPECT_TRUE(g->hitTest(xyOf(p), 0.01)) << s.name << " " << t;
      EXPECT_LT(distance2d(foot, xyOf(p)), 1e-9) << s.name << " " << t;
      AxisPosition hit;
      ASSERT_TRUE(g->hitTestPath(&hit, &f, p, 0.01, false)) << s.name << " " << t;
      EXPECT_TRUE(isNearAxis(hit, p, 1e-6)) << s.name << " " << t;
      // A point has a single place, so neither a fraction nor a direction means anything for it;
      // the checks that follow need a path.
      if (g->type == GlyphType::Point) continue;
      // The fraction found names the same place (a closed path's end is also its start).
      EXPECT_TRUE(isNearAxis(g->pointAt(f), p, 1e-6)) << s.name << " " << t;
      // Other kinds may close or pass the same place twice and can rightly answer with another
      // fraction, such as 0 for t = 1. Only for these two is the fraction itself compared.
      if (g->type == GlyphType::Segment || g->type == GlyphType::Arc) {
        EXPECT_NEAR(f, t, 1e-9) << s.name;
      }
      // Moved off the path by more than the tolerance (outwards for the round kinds), no hit.
      const AxisPosition d = g->directionAt(t);
      // The direction turned a quarter to the left: {1, 0} gives {0, 1}.
      const Point2d normal{-d.y, d.x};
      // The offset of 0.05 is five times the tolerance. The test fails only if both sides hit,
      // because at a corner or beside another stretch of the path one of the two moved points may
      // still lie close enough.
      EXPECT_FALSE(g->hitTestPath2d(nullptr, nullptr, xyOf(p) + normal * 0.05, 0.01, false) &&
                   g->hitTestPath2d(nullptr, nullptr, xyOf(p) - normal * 0.05, 0.01, false))
          << s.name << " " << t;
    }
    EXPECT_TRUE(g->liesOn(*g, 0.001) || g->type == GlyphType::Point) << s.name;
  }
}

TEST(Primitive, TranslateXYKeepsTheMachineAxes) {
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    auto before = g->clone();
    g->translateXY({3, -2});
    // Indices 2 to 5 are the axes after x and y. They are compared exactly, since a move in the
    // plane has no reason to do arithmetic on them.
    for (int i = 2; i < 6; ++i) {
      EXPECT_EQ(g->startPos.at(i), before->startPos.at(i)) << s.name;
      EXPECT_EQ(g->endPos.at(i), before->endPos.at(i)) << s.name;
    }
    EXPECT_NEAR(g->startPos.x, before->startPos.x + 3, 1e-9) << s.name;
    EXPECT_NEAR(g->bounds.minY, before->bounds.minY - 2, 1e-9) << s.name;
    EXPECT_NEAR(g->pathLength, before->pathLength, 1e-9) << s.name;
    // Takes back the x and y shift of the first move and adds 1 to each other axis, so the
    // differences from the untouched clone are exactly those 1s.
    g->translate6d({-3, 2, 1, 1, 1, 1});
    EXPECT_NEAR(g->startPos.z, before->startPos.z + 1, 1e-12) << s.name;
    EXPECT_NEAR(g->endPos.c, before->endPos.c + 1, 1e-12) << s.name;
  }
}

// Derived data recomputed from the geometry as it stands.
void rebuildAny(IEditableGlyph& g) {
  // A cast to the wrong kind gives null, so one branch acts on each of these kinds. A new kind
  // without a branch here would pass through unchanged, and the test below would compare it with a
  // mere copy of itself.
  if (auto* p = dynamic_cast<CEditablePoint*>(&g)) p->rebuild();
  if (auto* p = dynamic_cast<CEditableSegment*>(&g)) p->rebuild();
  if (auto* p = dynamic_cast<CEditableArc*>(&g)) p->rebuild();
  if (auto* p = dynamic_cast<CEditableCircle*>(&g)) p->rebuild();
  if (auto* p = dynamic_cast<CEditableLwpoly*>(&g)) p->rebuild();
  // The spline is given its own definition and ends once more, which takes the place of a rebuild.
  if (auto* p = dynamic_cast<CEditableSpline*>(&g)) p->setSpline(p->definition(), p->splineStart(), p->splineEnd());
}

TEST(Primitive, MovedDerivedDataMatchesARebuild) {
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    // Only the clone is rebuilt after this move, so each comparison sets data carried along by the
    // move against data computed afresh at the new place. The two ways round differently, hence
    // tolerances instead of equality.
    g->translate6d({1234.5, -987.25, 1, 2, 3, 4});
    auto rebuilt = g->clone();
    rebuildAny(*rebuilt);
    ASSERT_EQ(g->vertices.size(), rebuilt->vertices.size()) << s.name;
    for (size_t i = 0; i < g->vertices.size(); ++i) {
      ASSERT_LT(distance2d(g->vertices[i], rebuilt->vertices[i]), 1e-9) << s.name << " " << i;
    }
    // These two points hold differences, not positions: how far the lower and the upper corners of
    // the two boxes lie apart.
    for (const Point2d& corner : {Point2d{g->bounds.minX - rebuilt->bounds.minX, g->bounds.minY - rebuilt->bounds.minY},
                                  Point2d{g->bounds.maxX - rebuilt->bounds.maxX, g->bounds.maxY - rebuilt->bounds.maxY}}) {
      EXPECT_LT(length2d(corner), 1e-9) << s.name;
    }
    EXPECT_TRUE(isNearAxis(g->startPos, rebuilt->startPos, 1e-9)) << s.name;
    EXPECT_TRUE(isNearAxis(g->endPos, rebuilt->endPos, 1e-9)) << s.name;
    EXPECT_NEAR(g->xyLength, rebuilt->xyLength, 1e-9) << s.name;
    // A moved spline takes its ends' heights from its control points; its travels are kept.
    if (g->type != GlyphType::Spline) {
      EXPECT_NEAR(g->pathLength, rebuilt->pathLength, 1e-9) << s.name;
    }
    std::vector<Point2d> keys, rebuiltKeys;
    g->getKeyPoints(keys);
    rebuilt->getKeyPoints(rebuiltKeys);
    ASSERT_EQ(keys.size(), rebuiltKeys.size()) << s.name;
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_LT(distance2d(keys[i], rebuiltKeys[i]), 1e-9) << s.name;
  }
}

TEST(Primitive, CopiesKeepADragCloneDropsIt) {
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    g->selected = true;
    // Where nothing can be grabbed at the start there is no drag to copy, so that kind is passed
    // over.
    if (!g->beginDrag(xyOf(g->startPos), 0.01)) continue;
    auto clone = g->clone();
    // Selected again because clone() drops the selection; otherwise the refusal below could be put
    // down to that instead of to the missing drag.
    clone->selected = true;
    EXPECT_FALSE(clone->setHandleTarget(xyOf(g->startPos) + Point2d{1, 1})) << s.name;
    if (auto* seg = dynamic_cast<CEditableSegment*>(g.get())) {
      // Copy construction, unlike clone(), takes the running drag along. Moving the copy's handle
      // must leave the preview of the original at its start, where its own drag still stands.
      CEditableSegment copy = *seg;
      EXPECT_TRUE(copy.setHandleTarget({-1, -1}));
      EXPECT_EQ(copy.previewStart(), (Point2d{-1, -1}));
      EXPECT_EQ(seg->previewStart(), xyOf(seg->startPos));  // the original's drag is its own
    }
    EXPECT_TRUE(g->endDrag(xyOf(g->startPos) + Point2d{0.5, 0.25})) << s.name;
    EXPECT_FALSE(g->setHandleTarget(xyOf(g->startPos))) << s.name;  // the drag ended
  }
}

TEST(Primitive, NeutralTransformsChangeNothing) {
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    auto before = g->clone();
    const AxisPosition c{2, 3, 1, 0, 0, 0};
    // The calls run one after another on the same glyph, so an effect of any of them would still
    // show in the single comparison at the end.
    for (double f : {1.0, 0.0, -2.0, double(NAN)}) g->scale(c, f);
    if (g->type != GlyphType::Point) g->scale(c, 1e-6);
    g->rotate({5, 5}, 0.0);
    g->rotate({5, 5}, NAN);
    g->scaleAxes(c, {1, 1, 1, 1, 1, 1});
    expectSame(*g, *before, s.name);
  }
  // Only exactly 1 is ignored by the point; the segment ignores factors within 1e-5 of 1.
  CEditablePoint p(AxisPosition{10, 0, 0, 0, 0, 0});
  // 10 * 1.000001 is 10.00001, so the point moves. The same factor is only 1e-6 away from 1,
  // inside the 1e-5 the segment ignores, and its start stays exactly 10.
  p.scale({}, 1.000001);
  EXPECT_NE(p.position().x, 10.0);
  CEditableSegment seg({10, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0});
  seg.scale({}, 1.000001);
  EXPECT_EQ(seg.start().x, 10.0);
}

TEST(Primitive, ValuesThatAreNotFiniteAreRefused) {
  const double bad[] = {NAN, INFINITY, -INFINITY};
  for (const auto& s : samplePrimitives()) {
    for (double v : bad) {
      auto g = s.make();
      auto before = g->clone();
      g->translate6d({v, 0, 0, 0, 0, 0});
      g->translateXY({0, v});
      g->rotate({v, 0}, 1.0);
      g->scale({0, 0, 0, 0, 0, 0}, v);
      g->scale({v, 0, 0, 0, 0, 0}, 2.0);
      g->scaleAxes({0, 0, 0, 0, 0, 0}, {2, v, 2, 2, 2, 2});
      g->mirror({v, v}, true);
      // Both values of the flag are tried. The finite 1s beside the bad coordinate would show up
      // in the comparison if only that coordinate were skipped and the rest taken over.
      g->setEndPoint({v, 1, 1, 1, 1, 1}, true);
      g->setEndPoint({1, v, 1, 1, 1, 1}, false);
      g->selected = true;
      if (g->beginDrag(xyOf(g->startPos), 0.01)) {
        EXPECT_FALSE(g->setHandleTarget({v, 0})) << s.name;
        EXPECT_FALSE(g->endDrag({0, v})) << s.name;
      }
      GraphPropRecord values{};
      GraphPropMask mask{};
      // Filled from the glyph itself, so the z row spoiled next is the only bad value. One such
      // row must refuse the whole record, even for the point, which otherwise answers true.
      g->fillProperties(values, mask);
      values[GraphProp::Coord_x + 2] = v;
      EXPECT_FALSE(g->applyProperties(values)) << s.name;
      g->deselectHandles();
      EXPECT_TRUE(g->isSameAs(*before, 1e-12)) << s.name << " " << v;
      EXPECT_TRUE(isFiniteAxis(g->startPos) && isFiniteAxis(g->endPos)) << s.name;
      for (const Point2d& p : g->vertices) ASSERT_TRUE(p.isFinite()) << s.name;
    }
  }
}

TEST(Primitive, FillThenApplyChangesNothing) {
  for (const auto& s : samplePrimitives()) {
    for (int anchor : {0, 1, 5, 9}) {
      auto g = s.make();
      auto before = g->clone();
      GraphPropRecord values{};
      GraphPropMask mask{};
      // The anchor goes in before the fill, so that the same record carries it through both the
      // fill and the apply.
      values[GraphProp::Align] = anchor;
      g->fillProperties(values, mask);
      EXPECT_EQ(values[GraphProp::GraphTye], g->type) << s.name;
      EXPECT_EQ(mask[GraphProp::Coord_x], 1) << s.name;
      // The point always answers true; nothing moves either way.
      EXPECT_EQ(g->applyProperties(values), g->type == GlyphType::Point) << s.name << " " << anchor;
      expectSame(*g, *before, s.name);
    }
  }
}

TEST(Primitive, EditedPositionMovesByTheAnchorOffset) {
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    GraphPropRecord values{};
    GraphPropMask mask{};
    values[GraphProp::Align] = 5;
    g->fillProperties(values, mask);
    const AxisPosition centre = g->getAnchorPoint(5);
    // x and z are edited and y is not, so the checks show that edited rows move the glyph by their
    // difference and an untouched row leaves it in place.
    values[GraphProp::Coord_x] += 7;
    values[GraphProp::Coord_x + 2] += 1;
    const double length = g->xyLength;
    EXPECT_TRUE(g->applyProperties(values)) << s.name;
    const AxisPosition moved = g->getAnchorPoint(5);
    if (g->type == GlyphType::Point) continue;  // the point takes the rows as they stand
    EXPECT_NEAR(moved.x, centre.x + 7, 1e-9) << s.name;
    EXPECT_NEAR(moved.y, centre.y, 1e-9) << s.name;
    EXPECT_NEAR(g->startPos.z, centre.z + 1, 1e-9) << s.name;
    EXPECT_NEAR(g->xyLength, length, 1e-9) << s.name;
  }
}

TEST(Primitive, ReversedSampleRangeLeavesTheListUntouched) {
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    // The marker point shows both faults at once: a call that appended to the list or one that
    // cleared it would break the comparison.
    std::vector<Point2d> out{{42, 42}};
    g->sampleRange(out, 0.6, 0.4, 0.01, 1, 10);
    EXPECT_EQ(out, (std::vector<Point2d>{{42, 42}})) << s.name;
    g->sampleRange(out, NAN, 0.4, 0.01, 1, 10);
    EXPECT_EQ(out.size(), 1u) << s.name;
  }
}

TEST(Primitive, SamplingIsBoundedWhateverTheLimits) {
  // Steps of 0 or less, chord tolerances beyond the radius, tiny angles: finite, bounded lists
  // from the start to the end of the range.
  const struct {
    double chordTol, maxStep, maxAngleDeg;
  } limits[] = {{0.01, 0, 0}, {0, -1, -5}, {1e6, 1e6, 1e6}, {1e-300, 1e-300, 1e-300}, {NAN, NAN, NAN}};
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    // The smallest limits are the hard case: a path 10 long cut into steps of 1e-300 asks for
    // 1e301 points, more than an integer type holds, so the count has to be bounded before it is
    // converted. The capped list must still reach both ends of the range.
    for (const auto& l : limits) {
      std::vector<Point2d> out;
      g->sampleRange(out, 0, 1, l.chordTol, l.maxStep, l.maxAngleDeg);
      ASSERT_FALSE(out.empty()) << s.name;
      EXPECT_LE(out.size(), static_cast<size_t>(geo::kMaxSamplePoints)) << s.name;
      for (const Point2d& p : out) ASSERT_TRUE(p.isFinite()) << s.name;
      EXPECT_LT(distance2d(out.front(), xyOf(g->startPos)), 1e-9) << s.name;
      EXPECT_LT(distance2d(out.back(), xyOf(g->endPos)), 1e-9) << s.name;
    }
  }
}

// While a budget is the thread's own, a curve takes the points of its outline from it before it
// makes them (a point or a segment takes none): exactly as many as it makes, or, when fewer are
// left, none at all, its ends standing for its outline (a spline's control polygon), and the
// budget is spent.
TEST(Primitive, CurvesTakeTheirOutlineFromTheThreadsBudget) {
  for (const auto& s : samplePrimitives()) {
    SCOPED_TRACE(s.name);
    // Made before a budget is in scope, so n is the size of the unrestricted outline that the
    // budgets below are measured against.
    const auto free = s.make();
    const std::size_t n = free->vertices.size();
    const bool curve = free->type != GlyphType::Point && free->type != GlyphType::Segment;
    // The count foretold from the geometry must equal the number of points really made, because
    // the budget is charged before they exist.
    if (const auto* a = dynamic_cast<const CEditableArc*>(free.get())) {
      EXPECT_EQ(CEditableArc::outlinePoints(a->arc()), n);
    } else if (const auto* c = dynamic_cast<const CEditableCircle*>(free.get())) {
      EXPECT_EQ(CEditableCircle::outlinePoints(c->radius()), n);
    } else if (const auto* p = dynamic_cast<const CEditableLwpoly*>(free.get())) {
      EXPECT_EQ(CEditableLwpoly::outlinePoints(p->polyVertices(), p->closedFlags()), n);
    }
    {
      // Exactly enough: a curve brings the budget down to 0 without marking it spent, since spent
      // means that a request was turned down, not that nothing is left. The inner block ends this
      // scope before the next budget opens its own.
      ExpansionBudget budget(kMaxImportEntities, n);
      ExpansionBudget::Scope scope(budget);
      const auto within = s.make();
      EXPECT_EQ(within->vertices, free->vertices);
      EXPECT_EQ(budget.pointsLeft(), curve ? 0u : n);
      EXPECT_FALSE(budget.spent());
    }
    if (!curve) continue;
    // One point short. The request fails as a whole, so n - 1 points remain instead of 0. The
    // subtraction is unsigned and relies on each sample curve having at least one vertex.
    ExpansionBudget budget(kMaxImportEntities, n - 1);
    ExpansionBudget::Scope scope(budget);
    const auto beyond = s.make();
    EXPECT_TRUE(budget.spent());
    EXPECT_EQ(budget.pointsLeft(), n - 1);
    if (const auto* sp = dynamic_cast<const CEditableSpline*>(beyond.get())) {
      EXPECT_TRUE(sp->samples().empty());
      EXPECT_EQ(sp->vertices.size(), sp->definition().controlPoints.size());
    } else {
      EXPECT_LE(beyond->vertices.size(), 2u);
    }
  }
}

TEST(Primitive, UnselectedPrimitivesGrabNothing) {
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    std::vector<Point2d> keys;
    g->getKeyPoints(keys);
    ASSERT_FALSE(keys.empty()) << s.name;
    // Tried right on the glyph's own key points, so a refusal cannot come from having missed them;
    // a grab index of 0 stands for no handle held.
    for (const Point2d& k : keys) {
      EXPECT_FALSE(g->beginDrag(k, 0.1)) << s.name;
      EXPECT_EQ(g->grabIndex(), 0) << s.name;
      EXPECT_FALSE(g->setHandleTarget(k + Point2d{1, 1})) << s.name;
      EXPECT_FALSE(g->endDrag(k + Point2d{1, 1})) << s.name;
    }
    // Selected but nothing grabbed: the end of a drag moves nothing.
    g->selected = true;
    auto before = g->clone();
    EXPECT_FALSE(g->endDrag({100, 100})) << s.name;
    EXPECT_TRUE(g->isSameAs(*before, 1e-12)) << s.name;
  }
}

TEST(Primitive, DerivedDataFollowsADraggedStart) {
  for (const auto& s : samplePrimitives()) {
    auto g = s.make();
    if (g->type == GlyphType::Circle) continue;  // its start is not a handle of its own
    g->selected = true;
    const Point2d from = xyOf(g->startPos);
    ASSERT_TRUE(g->beginDrag(from, 0.01)) << s.name;
    const Point2d to = from + Point2d{0.5, -0.75};
    EXPECT_TRUE(g->setHandleTarget(to)) << s.name;
    ASSERT_TRUE(g->endDrag(to)) << s.name;
    EXPECT_LT(distance2d(xyOf(g->startPos), to), 1e-9) << s.name;
    EXPECT_TRUE(isNearAxis(g->pointAt(0), g->startPos, 1e-9)) << s.name;
    EXPECT_TRUE(isNearAxis(g->pointAt(1), g->endPos, 1e-9)) << s.name;
    Rect2d box;
    // A box built afresh from the dragged outline has to lie within the stored bounds. They may be
    // larger, as a curve can bulge beyond the chords between its vertices.
    boundsOfPoints(g->vertices.toVector(), 0, box);
    EXPECT_TRUE(g->bounds.containsTol({box.minX, box.minY}, 1e-9) &&
                g->bounds.containsTol({box.maxX, box.maxY}, 1e-9))
        << s.name;
    std::vector<Point2d> keys;
    g->getKeyPoints(keys);
    // For the kinds tested here the start is the first key point, so it must have followed the
    // drag too.
    EXPECT_LT(distance2d(keys.front(), to), 1e-9) << s.name;
  }
}
