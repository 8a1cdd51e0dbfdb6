// Transforms of the entity classes: the geometry after a transform must be the transformed
// geometry (sampled points), plus the cases the reader's users rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "shared/DxfFileParse.h"

using namespace DxfParse;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Coordinates in these tests reach about a hundred, where rounding stays far below this bound.
constexpr double kTol = 1e-9;

struct P {
  double x, y;
};

// An affine map x' = A x + t built from the entity operations, applied in order.
struct Step {
  // Scale takes a and b as the x and y factors, Rotate takes a as an angle in radians and ignores
  // b, and Translate takes a and b as the offsets.
  enum Kind { Scale, Rotate, Translate } kind;
  double a, b;
};

// Each case builds the new point from the old p before assigning it. Setting x and then y in place
// would feed the turned x into the formula for y.
P apply(const std::vector<Step>& steps, P p) {
  for (const auto& s : steps) {
    switch (s.kind) {
      case Step::Scale: p = {p.x * s.a, p.y * s.b}; break;
      case Step::Rotate: p = {p.x * std::cos(s.a) - p.y * std::sin(s.a), p.x * std::sin(s.a) + p.y * std::cos(s.a)}; break;
      case Step::Translate: p = {p.x + s.a, p.y + s.b}; break;
    }
  }
  return p;
}

// Runs the same steps through the entity's own methods, so apply() on sampled points gives an
// independent result to compare with. The z factor is 1 and the z offset 0, which leaves heights
// alone.
void transform(CDxfEntity& e, const std::vector<Step>& steps) {
  for (const auto& s : steps) {
    switch (s.kind) {
      case Step::Scale: e.scale(s.a, s.b, 1); break;
      case Step::Rotate: e.rotate(s.a); break;
      case Step::Translate: {
        const double d[3] = {s.a, s.b, 0};
        e.translate(d);
        break;
      }
    }
  }
}

// Only the parity counts: factors of opposite sign flip the orientation, two such steps cancel
// out, and (-1, -1) is a half turn and no mirror.
bool mirrors(const std::vector<Step>& steps) {
  bool m = false;
  for (const auto& s : steps)
    if (s.kind == Step::Scale && ((s.a < 0) != (s.b < 0))) m = !m;
  return m;
}

// Five points at equal angle steps, both ends included: 0..pi/2 gives 0, pi/8, pi/4, 3pi/8 and
// pi/2. They come from the centre, radius and angles and not from the stored end points, which may
// be out of date.
std::vector<P> arcSamples(const CDxfArc2d& a) {
  std::vector<P> out;
  for (int i = 0; i <= 4; ++i) {
    const double t = a.startAngle + (a.endAngle - a.startAngle) * i / 4.0;
    out.push_back({a.cx + a.radius * std::cos(t), a.cy + a.radius * std::sin(t)});
  }
  return out;
}

std::vector<P> ellipseSamples(const CDxfEllipseArc2d& e) {
  std::vector<P> out;
  for (int i = 0; i <= 4; ++i) {
    const double t = e.startParam + (e.endParam - e.startParam) * i / 4.0;
    // The minor half axis is the major one turned a quarter counter-clockwise and shortened by the
    // ratio, so major (2, 0) with ratio 0.5 gives (0, 1). The parameter t weighs the two axes and
    // is not the angle seen from the centre.
    const double mx = -e.majorY * e.ratio, my = e.majorX * e.ratio;
    out.push_back({e.cx + e.majorX * std::cos(t) + mx * std::sin(t), e.cy + e.majorY * std::cos(t) + my * std::sin(t)});
  }
  return out;
}

// Vertices and the middle of every piece (arc middle for bulged pieces).
template <class Poly>
std::vector<P> polylineSamples(const Poly& p) {
  std::vector<P> out;
  const auto& v = p.vertices;
  for (std::size_t i = 0; i < v.size(); ++i) {
    out.push_back({v[i].x, v[i].y});
    if (i + 1 < v.size()) {
      const double dx = v[i + 1].x - v[i].x, dy = v[i + 1].y - v[i].y;
      const double mx = (v[i].x + v[i + 1].x) / 2, my = (v[i].y + v[i + 1].y) / 2;
      // The arc's middle lies off the chord's middle by half the bulge times the chord, to the
      // right of the direction of travel for a positive bulge. From (0, 0) to (10, 0) with bulge
      // 0.5 it is (5, -2.5). The last vertex starts no piece here, so its bulge is not sampled.
      out.push_back({mx + v[i].bulge / 2 * dy, my - v[i].bulge / 2 * dx});
    }
  }
  return out;
}

// True when q lies on the whole ellipse of e.
bool onEllipse(const CDxfEllipseArc2d& e, P q) {
  const double mx = -e.majorY * e.ratio, my = e.majorX * e.ratio;
  // Writes q relative to the centre as c times the major plus s times the minor half axis and
  // solves for both by Cramer's rule; on the ellipse c and s are a cosine and a sine. The
  // determinant is the ratio times the squared major length, so neither may be zero.
  const double det = e.majorX * my - mx * e.majorY;
  const double dx = q.x - e.cx, dy = q.y - e.cy;
  const double c = (dx * my - mx * dy) / det;
  const double s = (e.majorX * dy - e.majorY * dx) / det;
  return std::fabs(c * c + s * s - 1) < 1e-9;
}

// Compares point by point, either in the given order or, if allowed, wholly back to front. A
// mirrored counter-clockwise arc runs from the image of its old end to the image of its old start,
// hence the second order.
void expectSame(const std::vector<P>& got, const std::vector<P>& want, bool maybeReversed, const std::string& what) {
  // A failed ASSERT leaves this function only; the caller's loop goes on to its next case.
  ASSERT_EQ(got.size(), want.size()) << what;
  auto close = [&](bool reversed) {
    for (std::size_t i = 0; i < got.size(); ++i) {
      const P& w = want[reversed ? want.size() - 1 - i : i];
      if (std::fabs(got[i].x - w.x) > 1e-9 || std::fabs(got[i].y - w.y) > 1e-9) return false;
    }
    return true;
  };
  const bool ok = close(false) || (maybeReversed && close(true));
  EXPECT_TRUE(ok) << what << ": first point got (" << got[0].x << ", " << got[0].y << ") want (" << want[0].x << ", "
                  << want[0].y << ")";
}

std::vector<P> applyAll(const std::vector<Step>& steps, std::vector<P> pts) {
  for (auto& p : pts) p = apply(steps, p);
  return pts;
}

// The x and y factors have the same size in each entry, so circles stay circles. Other tests pick
// entry 5, "insert-like", by its index, so add new entries at the end.
const std::vector<std::pair<std::string, std::vector<Step>>> kSimilarTransforms = {
    {"mirror x", {{Step::Scale, -1, 1}}},
    {"mirror y", {{Step::Scale, 1, -1}}},
    {"turn half", {{Step::Scale, -1, -1}}},
    {"grow", {{Step::Scale, 2.5, 2.5}}},
    {"grow mirrored", {{Step::Scale, -2, 2}}},
    {"insert-like", {{Step::Translate, -3, 1}, {Step::Scale, 2, -2}, {Step::Rotate, 0.7, 0}, {Step::Translate, 100, 50}}},
    {"rotate", {{Step::Rotate, 2.5, 0}}},
};

TEST(DxfEntityModel, ArcsFollowEverySimilarTransformIncludingMirrors) {
  // The cases include a start below zero, a range across pi, full turns that start at 0 and at
  // pi/2, and an end exactly at 0.
  struct ArcCase {
    double start, end;
  } arcs[] = {{0, kPi / 2}, {-kPi / 3, kPi / 4}, {3.0, 3.5}, {kPi / 2, kPi / 2 + 2 * kPi}, {0, 2 * kPi}, {-kPi, 0}};
  for (const auto& c : arcs) {
    for (const auto& [name, steps] : kSimilarTransforms) {
      CDxfArc2d a;
      a.cx = 3;
      a.cy = -2;
      a.radius = 1.5;
      a.startAngle = c.start;
      a.endAngle = c.end;
      // The wanted points must be taken first, since transform() changes the arc in place.
      const auto want = applyAll(steps, arcSamples(a));
      transform(a, steps);
      const std::string what = name + " of arc " + std::to_string(c.start) + ".." + std::to_string(c.end);
      EXPECT_GT(a.radius, 0) << what;
      // Only the difference is compared, because a turn or mirror may move both angles, also by a
      // full turn.
      EXPECT_NEAR(a.endAngle - a.startAngle, c.end - c.start, 1e-9) << what << ": the sweep is kept";
      expectSame(arcSamples(a), want, mirrors(steps), what);
    }
  }
}

TEST(DxfEntityModel, EllipsesFollowSimilarAndStretchingTransforms) {
  // This is a copy, so the uneven stretches added here do not reach the tests for arcs and
  // polylines.
  auto stretches = kSimilarTransforms;
  stretches.push_back({"stretch", {{Step::Scale, 2, 0.5}}});
  stretches.push_back({"stretch mirrored", {{Step::Scale, -3, 1}}});
  stretches.push_back({"rotate then stretch", {{Step::Rotate, 0.4, 0}, {Step::Scale, 1, 3}}});
  struct EllipseCase {
    // The ratio 1.0 case forces a change of axes: major (0, 3) under the stretch 2, 0.5 has half
    // axes of 6 along x and 1.5 along y, so the major one must become the x axis and the ratio
    // 0.25.
    double mx, my, ratio, start, end;
  } ellipses[] = {{2, 0, 0.5, 0, 2 * kPi}, {1, 1, 0.3, 0.5, 2.0}, {0, 3, 1.0, -1, 1}, {-1, 2, 0.8, 4.0, 7.0}};
  for (const auto& c : ellipses) {
    for (const auto& [name, steps] : stretches) {
      CDxfEllipseArc2d e;
      e.cx = -1;
      e.cy = 4;
      e.majorX = c.mx;
      e.majorY = c.my;
      e.ratio = c.ratio;
      e.startParam = c.start;
      e.endParam = c.end;
      const auto want = applyAll(steps, ellipseSamples(e));
      transform(e, steps);
      const std::string what = name + " of ellipse " + std::to_string(c.start) + ".." + std::to_string(c.end);
      EXPECT_GT(e.ratio, 0) << what;
      // The small allowance covers rounding when both half axes stay equal in length.
      EXPECT_LE(e.ratio, 1 + 1e-12) << what;
      EXPECT_NEAR(e.endParam - e.startParam, c.end - c.start, 1e-9) << what << ": the swept part is kept";
      // With a change of axes the samples of a closed curve would start at another point and no
      // longer match in either order, so only the centre and the curve itself are compared.
      if (std::fabs(c.end - c.start - 2 * kPi) < 1e-12) {
        // A full ellipse may start elsewhere: every transformed point must lie on it.
        const P centre = apply(steps, {-1, 4});
        EXPECT_NEAR(e.cx, centre.x, kTol) << what;
        EXPECT_NEAR(e.cy, centre.y, kTol) << what;
        for (const P& q : want) EXPECT_TRUE(onEllipse(e, q)) << what << " (" << q.x << ", " << q.y << ")";
      } else {
        expectSame(ellipseSamples(e), want, mirrors(steps), what);
      }
    }
  }
}

TEST(DxfEntityModel, RotatingAnEllipseMovesItsCentreLikeAPoint) {
  CDxfEllipseArc2d e;
  e.cx = 10;
  e.cy = 5;
  e.majorX = 2;
  e.ratio = 0.5;
  CDxfPoint2d p;
  p.x = 10;
  p.y = 5;
  // The turn is about the origin and not about the ellipse's own centre, so the centre moves as
  // well as the major axis.
  e.rotate(1.1);
  p.rotate(1.1);
  EXPECT_NEAR(e.cx, p.x, kTol);
  EXPECT_NEAR(e.cy, p.y, kTol);
  EXPECT_NEAR(e.majorX, 2 * std::cos(1.1), kTol);
  EXPECT_NEAR(e.majorY, 2 * std::sin(1.1), kTol);
}

TEST(DxfEntityModel, ArcAndCircleCasesOfTheScaleRule) {
  // A mirror in x turns an angle t into pi - t and swaps the ends, so 0..pi/2 becomes pi/2..pi. A
  // mirror in y negates and swaps, giving -pi/2..0, and a half turn subtracts pi. Plain negation
  // would put the full turn at -2pi..0, but 0..2pi is expected.
  struct ArcCase {
    double sx, sy, start, end, wantStart, wantEnd, wantCx;
  } cases[] = {
      {-1, 1, 0, kPi / 2, kPi / 2, kPi, -2},
      {-1, -1, 0, kPi / 2, -kPi, -kPi / 2, -2},
      {1, -1, 0, kPi / 2, -kPi / 2, 0, 2},
      {1, -1, 0, 2 * kPi, 0, 2 * kPi, 2},  // a full turn stays a full turn
      {2, 2, 0.3, 0.6, 0.3, 0.6, 4},
  };
  for (const auto& c : cases) {
    CDxfArc2d a;
    a.cx = 2;
    a.radius = 1;
    a.startAngle = c.start;
    a.endAngle = c.end;
    a.scale(c.sx, c.sy, 1);
    EXPECT_NEAR(a.startAngle, c.wantStart, kTol) << c.sx << " " << c.sy;
    EXPECT_NEAR(a.endAngle, c.wantEnd, kTol) << c.sx << " " << c.sy;
    EXPECT_NEAR(a.cx, c.wantCx, kTol);
    // scale() must refresh the stored end points from the new centre, radius and angles, unlike
    // translate() and rotate().
    EXPECT_NEAR(a.startX, a.cx + a.radius * std::cos(a.startAngle), kTol) << "end points are recomputed";
    EXPECT_NEAR(a.endY, a.cy + a.radius * std::sin(a.endAngle), kTol);
  }

  // The radius grows by the size of the factor, without its sign, when both factors are equally
  // large: -2 and 2 turn 3 into 6. With 2 and 1 the radius stays 3, yet the centre still moves to
  // (2, 1).
  struct CircleCase {
    double sx, sy, radius;
  } circles[] = {{-1, -1, 3}, {2, 1, 3}, {-2, 2, 6}, {0.5, -0.5, 1.5}, {1, 1, 3}};
  for (const auto& c : circles) {
    CDxfCircle2d circle;
    circle.cx = 1;
    circle.cy = 1;
    circle.radius = 3;
    circle.scale(c.sx, c.sy, 1);
    EXPECT_DOUBLE_EQ(circle.radius, c.radius) << c.sx << " " << c.sy;
    EXPECT_DOUBLE_EQ(circle.cx, c.sx);
    EXPECT_DOUBLE_EQ(circle.cy, c.sy);
  }
}

TEST(DxfEntityModel, TranslatingOrRotatingAnArcLeavesItsStoredEndPoints) {
  CDxfArc2d a;
  a.radius = 1;
  a.endAngle = 1;
  // These four values do not lie on the arc, so a recomputation of the end points would change
  // them and show up. The angles do turn with the arc, from 0..1 to 0.5..1.5.
  a.startX = 7;
  a.startY = 8;
  a.endX = 9;
  a.endY = 10;
  const double d[3] = {5, 5, 0};
  a.translate(d);
  a.rotate(0.5);
  EXPECT_EQ(a.startX, 7);
  EXPECT_EQ(a.startY, 8);
  EXPECT_EQ(a.endX, 9);
  EXPECT_EQ(a.endY, 10);
  EXPECT_DOUBLE_EQ(a.startAngle, 0.5);
  EXPECT_DOUBLE_EQ(a.endAngle, 1.5);
}

TEST(DxfEntityModel, PolylineBulgesChangeSignOnlyUnderAMirror) {
  struct Case {
    double sx, sy, bulge;
  } cases[] = {{1, -1, -0.5}, {-1, 1, -0.5}, {-1, -1, 0.5}, {3, 3, 0.5}};
  for (const auto& c : cases) {
    CDxfLWPloyLine2d lw;
    // The vertex fields come in the order bulge, x, y, so this is bulge 0.5 at (0, 0), followed by
    // a vertex at (10, 0).
    lw.vertices = {{0.5, 0, 0}, {0, 10, 0}};
    CDxfPloyLine2d pl;
    pl.vertices = lw.vertices;
    lw.scale(c.sx, c.sy, 1);
    pl.scale(c.sx, c.sy, 1);
    EXPECT_DOUBLE_EQ(lw.vertices[0].bulge, c.bulge);
    EXPECT_DOUBLE_EQ(pl.vertices[0].bulge, c.bulge);
    EXPECT_DOUBLE_EQ(lw.vertices[1].x, 10 * c.sx);
  }
  // The geometry, arcs included, follows any similar transform.
  for (const auto& [name, steps] : kSimilarTransforms) {
    CDxfLWPloyLine2d lw;
    lw.vertices = {{0.5, 0, 0}, {-1.2, 10, 0}, {0, 10, 5}, {0.1, 3, 7}};
    const auto want = applyAll(steps, polylineSamples(lw));
    transform(lw, steps);
    // Reversed order is not accepted here: a polyline keeps its vertex order under a mirror, and
    // the sign of the bulge alone carries the change of side.
    expectSame(polylineSamples(lw), want, false, name);
  }
}

TEST(DxfEntityModel, SplineKnotsAndTangentsStayWhileItsPointsMove) {
  CDxfNubrs2d s;
  s.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  s.controlPoints = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
  s.fitPoints = {{0, 0}, {4, 0}};
  const auto steps = kSimilarTransforms[5].second;
  transform(s, steps);
  // A further uneven scale comes after the listed steps, so the wanted points below are multiplied
  // by 2 and 0.5 once more.
  s.scale(2, 0.5, 1);
  EXPECT_EQ(s.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  // Start tangent x still has its default of 1 although the steps include a turn by 0.7.
  EXPECT_EQ(s.startTangentX, 1);
  EXPECT_EQ(s.endTangentY, 0);
  P want = apply(steps, {1, 2});
  EXPECT_NEAR(s.controlPoints[1].x, want.x * 2, kTol);
  EXPECT_NEAR(s.controlPoints[1].y, want.y * 0.5, kTol);
  want = apply(steps, {4, 0});
  EXPECT_NEAR(s.fitPoints[1].x, want.x * 2, kTol);
}

TEST(DxfEntityModel, PointsSegmentsFacesAndLinesMoveAsPoints) {
  const auto steps = kSimilarTransforms[5].second;
  CDxfSegment2d seg;
  seg.x1 = 1;
  seg.y1 = 2;
  seg.x2 = -3;
  seg.y2 = 4;
  transform(seg, steps);
  P a = apply(steps, {1, 2}), b = apply(steps, {-3, 4});
  EXPECT_NEAR(seg.x1, a.x, kTol);
  EXPECT_NEAR(seg.y1, a.y, kTol);
  EXPECT_NEAR(seg.x2, b.x, kTol);
  EXPECT_NEAR(seg.y2, b.y, kTol);

  CDxfSolid solid;
  solid.corners[2] = {1, 2, 3};
  transform(solid, steps);
  // transform() passes 1 as the z factor, so this extra call is what tests z: the corner's height
  // of 3 becomes 6, while x and y stay as they were.
  solid.scale(1, 1, 2);
  EXPECT_NEAR(solid.corners[2].x, a.x, kTol);
  EXPECT_NEAR(solid.corners[2].y, a.y, kTol);
  EXPECT_NEAR(solid.corners[2].z, 6, kTol);
  CDxfTrace trace;
  EXPECT_EQ(trace.kind, DxfKindTrace);

  // Lines keep a direction of the same length that turns and mirrors with the geometry.
  CDxfXLine2d xl;
  xl.baseX = 1;
  xl.baseY = 2;
  xl.dirX = 0.6;
  xl.dirY = 0.8;
  CDxfRayLine2d ray;
  ray.baseX = 1;
  ray.baseY = 2;
  ray.dirX = 0.6;
  ray.dirY = 0.8;
  transform(xl, steps);
  transform(ray, steps);
  const P base = apply(steps, {1, 2});
  // The tip is the base plus the direction, (1 + 0.6, 2 + 0.8). Taking base from tip after the
  // steps cancels the translations, and dividing by the length removes the scale of 2, which
  // leaves the wanted unit direction.
  const P tip = apply(steps, {1.6, 2.8});
  const double len = std::hypot(tip.x - base.x, tip.y - base.y);
  for (auto [bx, by, dx, dy] : {std::tuple{xl.baseX, xl.baseY, xl.dirX, xl.dirY},
                                std::tuple{ray.baseX, ray.baseY, ray.dirX, ray.dirY}}) {
    EXPECT_NEAR(bx, base.x, kTol);
    EXPECT_NEAR(by, base.y, kTol);
    EXPECT_NEAR(dx, (tip.x - base.x) / len, kTol);
    EXPECT_NEAR(dy, (tip.y - base.y) / len, kTol);
  }
}

TEST(DxfEntityModel, TextsTurnAndScaleWithTheirInsertionPoint) {
  CDxfText t;
  t.x = 1;
  t.y = 0;
  t.height = 2;
  t.rotate(kPi / 2);
  EXPECT_NEAR(t.x, 0, kTol);
  EXPECT_NEAR(t.y, 1, kTol);
  // CDxfText holds its rotation in degrees although rotate() takes radians; CDxfMText below holds
  // radians.
  EXPECT_NEAR(t.rotation, 90, kTol);
  t.scale(3, 3, 1);
  EXPECT_NEAR(t.y, 3, kTol);
  EXPECT_NEAR(t.height, 6, kTol);
  // An even scale goes into the height alone, so the width factor stays 1.
  EXPECT_NEAR(t.widthFactor, 1, kTol);
  EXPECT_NEAR(t.rotation, 90, kTol);
  // Stretching along the baseline widens the text; along its height, raises it.
  CDxfText w;
  w.scale(2, 1, 1);
  EXPECT_NEAR(w.widthFactor, 2, kTol);
  // The height is still the default 2.5, since the factor across the baseline is 1.
  EXPECT_NEAR(w.height, 2.5, kTol);

  CDxfMText m;
  m.x = 1;
  m.y = 0;
  m.rotate(kPi / 2);
  EXPECT_NEAR(m.x, 0, kTol);
  EXPECT_NEAR(m.y, 1, kTol);
  EXPECT_NEAR(m.rotation, kPi / 2, kTol);
  // The text's x axis direction turns from (1, 0) to (0, 1) and has to agree with the rotation
  // angle.
  EXPECT_NEAR(m.xAxisX, 0, kTol);
  EXPECT_NEAR(m.xAxisY, 1, kTol);
  m.scale(-2, 2, 1);
  EXPECT_NEAR(m.y, 2, kTol);
  // The default height of 4 doubles to 8; the mirror in x must not make it negative.
  EXPECT_NEAR(m.height, 8, kTol);
}

TEST(DxfEntityModel, DefaultsOfNewEntities) {
  CDxfEllipseArc2d e;
  EXPECT_EQ(e.startParam, 0);
  EXPECT_DOUBLE_EQ(e.endParam, 2 * kPi);
  CDxfNubrs2d s;
  EXPECT_EQ(s.degree, 3);
  EXPECT_EQ(s.startTangentX, 1);
  CDxfText t;
  EXPECT_EQ(t.height, 2.5);
  EXPECT_EQ(t.widthFactor, 1.0);
  CDxfMText m;
  EXPECT_EQ(m.height, 4.0);
  EXPECT_EQ(m.attachmentPoint, 1);
  EXPECT_EQ(m.lineSpacingFactor, 0.8);
  // The order of this list is the numbering of the kinds, from 1 for a point to 15 for a polyline.
  // A new class has to go to the place that its kind number gives it.
  const CDxfEntity* all[] = {new CDxfPoint2d,       new CDxfXLine2d,   new CDxfRayLine2d, new CDxfSegment2d,
                             new CDxfCircle2d,      new CDxfArc2d,     new CDxfEllipseArc2d, new CDxfNubrs2d,
                             new CDxfLWPloyLine2d,  new CDxfText,      new CDxfMText,     new CDxf3DFace,
                             new CDxfSolid,         new CDxfTrace,     new CDxfPloyLine2d};
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ(all[k]->kind, k + 1);
    EXPECT_EQ(all[k]->layer, 0);
    // The objects are freed through a pointer to the base class, which requires a virtual
    // destructor in CDxfEntity.
    delete all[k];
  }
}

}  // namespace
