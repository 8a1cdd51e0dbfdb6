// The shape tools: polyline (line and arc mode, enclose, finish), rectangle, rounded rectangle,
// polygon, star, ellipse and spline; and the ellipse tessellation.
#include <gtest/gtest.h>

#include <cmath>

#include "app/editing/CreateShapes.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "tests/support/RecordingPainter.h"

using geo::kPi;
using geo::kTwoPi;

namespace {

// Bulge is the tangent of a quarter of the sweep, so a 90 degree arc has tan(22.5 degrees), about
// 0.4142. A positive value turns counter-clockwise, a negative one clockwise.
const double kQuarterBulge = std::tan(kPi / 8);

// Clicks with no move between them. This suits the tools that count each click by itself; the
// polyline tests use drawThrough or explicit moves instead.
void clicks(ICreateGlyph& tool, std::initializer_list<Point2d> points) {
  for (const Point2d& p : points) tool.addPoint(p);
}

// The pointer moves to each point before the click, as in the view (a click without a move
// replaces the single vertex the polyline and spline tools hold).
void drawThrough(ICreateGlyph& tool, std::initializer_list<Point2d> points) {
  for (const Point2d& p : points) {
    tool.movePoint(p);
    tool.addPoint(p);
  }
}

// Drops the bulges, so a comparison through this helper checks positions and order only. Tests
// that care about the arcs check the bulge separately.
std::vector<Point2d> pointsOf(const std::vector<LwpolyVertex>& vertices) {
  std::vector<Point2d> out;
  for (const LwpolyVertex& v : vertices) out.push_back(v.point());
  return out;
}

// Unit tangent of the piece from a to b with a's bulge, at its start or end.
Point2d pieceTangent(const LwpolyVertex& a, const LwpolyVertex& b, bool atEnd) {
  ArcGeom arc;
  // arcFromBulge refuses a bulge near zero, so a straight piece takes the direction of its chord
  // at both ends.
  if (!arcFromBulge(arc, a.point(), b.point(), a.bulge)) return unitVector2d(b.point() - a.point());
  // The point at angle t moves along (-sin t, cos t) as t grows; g flips that for an arc whose
  // angle falls. For the quarter arc about (0, 10) the start angle is -pi/2, which gives (1, 0), a
  // start along +x.
  const double g = arc.endAngle > arc.startAngle ? 1.0 : -1.0;
  const double angle = atEnd ? arc.endAngle : arc.startAngle;
  return {-g * std::sin(angle), g * std::cos(angle)};
}

void expectNear(const Point2d& p, const Point2d& q, double tol = 1e-9) {
  EXPECT_NEAR(p.x, q.x, tol);
  EXPECT_NEAR(p.y, q.y, tol);
}

// ---- Polyline ----

TEST(CreateLwployTest, ArcModeStartsAlongXAndEnclosesTangentially) {
  CCreateLwploy tool;
  EXPECT_EQ(tool.glyphType(), GlyphType::Lwpoly);
  EXPECT_TRUE(tool.endsByCommand());
  tool.setArcMode(true);
  drawThrough(tool, {{0, 0}, {10, 10}});
  // A reference into the tool, not a copy: the later size and bulge checks see each change without
  // fetching the vertices again.
  const auto& v = tool.vertices();
  ASSERT_EQ(v.size(), 2u);
  // The first piece has no predecessor, so it leaves along +x. To be tangent to that at (0, 0) and
  // reach (10, 10), the centre must lie straight above the start at (0, 10), with radius 10 and a
  // 90 degree sweep.
  EXPECT_NEAR(v[0].bulge, kQuarterBulge, 1e-12);  // a quarter circle about (0, 10)
  expectNear(pieceTangent(v[0], v[1], false), {1, 0});
  drawThrough(tool, {{20, 0}});
  ASSERT_EQ(v.size(), 3u);
  // Each new arc continues the direction in which the previous one arrives. Here the first arc
  // reaches (10, 10) heading straight up, so the second must leave it along (0, 1).
  expectNear(pieceTangent(v[1], v[2], false), pieceTangent(v[0], v[1], true));
  tool.movePoint({5, -8});  // a rubber vertex, dropped by the enclose
  EXPECT_FALSE(tool.committed());
  EXPECT_EQ(v.size(), 4u);
  // Enclosing first removes the uncommitted vertex, then marks the polyline closed and gives the
  // last real vertex a bulge for the piece back to the first. The size therefore falls from 4 to
  // 3.
  tool.close();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(tool.closed(), 1);
  EXPECT_TRUE(tool.committed());
  // The closing piece leaves the last vertex along the piece arriving there.
  expectNear(pieceTangent(v[2], v[0], false), pieceTangent(v[1], v[2], true));

  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  const auto& poly = static_cast<CEditableLwpoly&>(*glyph);
  EXPECT_TRUE(poly.isClosed());
  EXPECT_EQ(poly.shapeKind(), LwpolyShape::Free);
  // A closed polyline holds each vertex once; the return to (0, 0) is carried by the closed flag
  // and not by a repeated vertex.
  EXPECT_EQ(pointsOf(poly.polyVertices()), (std::vector<Point2d>{{0, 0}, {10, 10}, {20, 0}}));
}

TEST(CreateLwployTest, VertexOnTheIncomingTangentGivesAStraightPiece) {
  CCreateLwploy tool;
  tool.setArcMode(true);
  // The three points lie on the starting direction +x, so no tangent arc exists and each piece
  // falls back to bulge 0 although arc mode is on.
  drawThrough(tool, {{0, 0}, {10, 0}, {20, 0}});
  ASSERT_EQ(tool.vertices().size(), 3u);
  for (const LwpolyVertex& v : tool.vertices()) EXPECT_EQ(v.bulge, 0);
  // The mode can change in the middle of a polyline. It affects the pieces drawn from then on, so
  // the piece from (20, 0) to (20, 10) is a right-angled corner instead of a tangent arc.
  tool.setArcMode(false);
  drawThrough(tool, {{20, 10}});
  ASSERT_EQ(tool.vertices().size(), 4u);
  EXPECT_EQ(tool.vertices()[2].bulge, 0);
  EXPECT_EQ(tool.nextBulge(), 0);
}

TEST(CreateLwployTest, RubberVertexFollowsAndIsLeftOutOfTheResult) {
  CCreateLwploy tool;
  tool.addPoint({0, 0});
  tool.addPoint({3, 3});  // one vertex held, no move: replaced
  EXPECT_EQ(pointsOf(tool.vertices()), (std::vector<Point2d>{{3, 3}}));
  // Only 0.05 away on each axis, so the move stays inside the click square and adds no rubber
  // vertex. The tool remains committed with one vertex.
  tool.movePoint({3.05, 3.05});
  EXPECT_TRUE(tool.committed());
  tool.movePoint({8, 3});
  // The second move shifts the existing rubber vertex from (8, 3) to (9, 4); moves never pile up
  // vertices.
  tool.movePoint({9, 4});
  EXPECT_EQ(pointsOf(tool.vertices()), (std::vector<Point2d>{{3, 3}, {9, 4}}));
  EXPECT_EQ(tool.previewPoints(), (std::vector<Point2d>{{3, 3}, {9, 4}}));
  // The click is measured against the last fixed vertex (3, 3), not against the rubber one at (9,
  // 4). It is refused and the rubber vertex stays uncommitted.
  tool.addPoint({3.05, 3});  // in the square of the vertex before the rubber one
  EXPECT_FALSE(tool.committed());
  // An accepted click puts the rubber vertex at the clicked position, so the result holds (9, 3)
  // and not the last pointer position (9, 4).
  tool.addPoint({9, 3});
  EXPECT_TRUE(tool.committed());
  // The count is 3 while only two vertices are fixed, so clickCount() must not be read as the
  // number of vertices.
  EXPECT_EQ(tool.clickCount(), 3);
  tool.addPoint({9.05, 3.05});  // in the last vertex's square
  // Starts a new rubber vertex just before the finish. createGlyph has to leave it out, otherwise
  // the open polyline would end at (9, 9).
  tool.movePoint({9, 9});
  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  const auto& poly = static_cast<CEditableLwpoly&>(*glyph);
  EXPECT_FALSE(poly.isClosed());
  EXPECT_EQ(pointsOf(poly.polyVertices()), (std::vector<Point2d>{{3, 3}, {9, 3}}));
}

TEST(CreateLwployTest, FewerThanTwoVerticesMakeNothing) {
  CCreateLwploy none;
  EXPECT_FALSE(none.createGlyph());
  // Enclosing with no vertex at all has no effect, and the closed flag stays 0.
  none.close();
  EXPECT_EQ(none.closed(), 0);

  CCreateLwploy one;
  one.addPoint({1, 1});
  one.movePoint({5, 5});
  EXPECT_FALSE(one.createGlyph());

  CCreateLwploy enclosed;
  enclosed.addPoint({1, 1});
  enclosed.movePoint({5, 5});
  // With the rubber vertex dropped only one vertex is left, too few for a polyline, so no glyph
  // results even after an enclose.
  enclosed.close();
  EXPECT_FALSE(enclosed.createGlyph());
}

// ---- Rectangles ----

TEST(CreateRectTest, CornersOfZeroWidthOrHeightAreRefused) {
  CCreateRect tool;
  EXPECT_FALSE(tool.endsByCommand());
  tool.addPoint({1, 1});
  EXPECT_FALSE(tool.previewReady());
  // Far enough away in x but only 0.05 high. Pointer input needs both a width and a height, so the
  // click does not count; the move after it fails the same way on its width.
  tool.addPoint({6, 1.05});
  tool.movePoint({1.05, 8});
  EXPECT_EQ(tool.clickCount(), 1);
  EXPECT_FALSE(tool.previewReady());
  tool.movePoint({6, 8});
  EXPECT_TRUE(tool.previewReady());
  tool.addPoint({-4, 3});
  ASSERT_TRUE(tool.isComplete());
  // The order starts at the first corner and runs along x before y, whatever the direction of the
  // drag. Dragging up and to the left therefore gives a clockwise rectangle.
  EXPECT_EQ(pointsOf(tool.vertices()), (std::vector<Point2d>{{1, 1}, {-4, 1}, {-4, 3}, {1, 3}}));
  // Four corners plus the first one again, which closes the outline when it is drawn as a strip.
  EXPECT_EQ(tool.previewPoints().size(), 5u);
  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  EXPECT_EQ(static_cast<CEditableLwpoly&>(*glyph).shapeKind(), LwpolyShape::Rectangle);
  EXPECT_TRUE(static_cast<CEditableLwpoly&>(*glyph).isClosed());

  // Typed corners are refused only inside the click square.
  CCreateRect typed;
  typed.addTypedPoint(1, 1);
  // The height is again 0.05, but x is 5 away, so the point is outside the click square and typed
  // input accepts this flat rectangle.
  typed.addTypedPoint(6, 1.05);
  EXPECT_TRUE(typed.isComplete());
}

TEST(CreateRoundRectTest, CornerRadiusIsAtMostHalfTheShorterSide) {
  CCreateRoundRect tool;
  clicks(tool, {{0, 0}, {20, 10}});
  EXPECT_EQ(tool.clickCount(), 2);
  // The third point sets the corner radius by its distance from the second corner. A distance of
  // 0.01 is too small, so the tool keeps waiting at two clicks.
  tool.addPoint({20.01, 10});  // radius 0.01
  EXPECT_EQ(tool.clickCount(), 2);
  tool.movePoint({20, 8});     // radius 2
  EXPECT_DOUBLE_EQ(tool.cornerRadius(), 2);
  EXPECT_EQ(tool.clickCount(), 2);
  // The distance is 8, but the radius is limited to min(20, 10) / 2 = 5. Beyond that the arcs on a
  // short side would overlap.
  tool.addPoint({20, 2});      // 8 away: half the shorter side
  ASSERT_TRUE(tool.isComplete());
  EXPECT_DOUBLE_EQ(tool.cornerRadius(), 5);
  const auto& v = tool.vertices();
  ASSERT_EQ(v.size(), 8u);
  // Two vertices per corner: bulge 0 starts a side, a quarter bulge starts a corner arc. At the
  // largest radius the short sides shrink to nothing, so (20, 5) and (0, 5) appear twice, yet the
  // count stays 8.
  const std::vector<LwpolyVertex> expected{{0, 5, 0},  {kQuarterBulge, 15, 0},  {0, 20, 5},  {kQuarterBulge, 20, 5},
                                           {0, 15, 10}, {kQuarterBulge, 5, 10}, {0, 0, 5}, {kQuarterBulge, 0, 5}};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(v[i].bulge, expected[i].bulge, 1e-12) << i;
    expectNear(v[i].point(), expected[i].point());
  }
  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  // The two long sides keep 20 - 2 * 5 = 10 each, the short sides keep nothing, and the four
  // quarter arcs add up to a full circle of radius 5, which is 10 pi.
  EXPECT_NEAR(glyph->xyLength, 2 * 10 + kPi * 10, 1e-6);

  // Corners drawn the other way turn the other way.
  CCreateRoundRect mirrored;
  // The outline again starts along x, now towards -x, so its corners turn right and the bulges
  // become negative. The third click is 1 away from the second corner.
  clicks(mirrored, {{0, 0}, {-20, 10}, {-20, 9}});
  EXPECT_NEAR(mirrored.vertices()[1].bulge, -kQuarterBulge, 1e-12);
}

// ---- Polygon and star ----

TEST(CreatePolygonTest, SidesAreClampedAndTheFirstVertexIsTheClickedCorner) {
  struct Case {
    int asked, sides;
  } cases[] = {{-5, 3}, {0, 3}, {2, 3}, {3, 3}, {4, 4}, {6, 6}, {359, 359}, {360, 360}, {400, 360}};
  // The side count is held in 3..360: -5 and 2 become 3, and 400 becomes 360. A star has an outer
  // and an inner vertex per point, hence twice as many. The vertices exist before any click.
  for (const Case& c : cases) {
    CCreatePolygon polygon(c.asked);
    EXPECT_EQ(polygon.sides(), c.sides);
    EXPECT_EQ(polygon.vertices().size(), static_cast<size_t>(c.sides)) << c.asked;
    CCreateStar star(c.asked);
    EXPECT_EQ(star.vertices().size(), 2u * c.sides) << c.asked;
  }
  CCreatePolygon tool(6);
  tool.addTypedPoint(1, 1);
  EXPECT_FALSE(tool.previewReady());
  tool.movePoint({1.05, 1});
  EXPECT_EQ(tool.clickCount(), 1);
  tool.addPoint({4, 5});
  ASSERT_TRUE(tool.isComplete());
  const auto& v = tool.vertices();
  EXPECT_EQ(v[0].point(), (Point2d{4, 5}));
  for (const LwpolyVertex& x : v) EXPECT_NEAR(distance2d(x.point(), {1, 1}), 5, 1e-12);
  // The offset of the clicked corner from the centre is (3, 4). The next vertex is that offset
  // turned by +60 degrees, about (-1.964, 4.598), so the polygon runs counter-clockwise.
  expectNear(v[1].point(), Point2d{1, 1} + Point2d{3 * 0.5 - 4 * std::sqrt(3.0) / 2, 3 * std::sqrt(3.0) / 2 + 4 * 0.5});
  auto glyph = tool.createGlyph();
  EXPECT_EQ(static_cast<CEditableLwpoly&>(*glyph).shapeKind(), LwpolyShape::Polygon);
}

TEST(CreateStarTest, DefaultInnerRadiusLinesUpWithTheOuterPoints) {
  CCreateStar tool(6);
  tool.addPoint({0, 0});
  EXPECT_TRUE(tool.previewReady());
  tool.addPoint({0, 10});
  // For n points the default is R * cos(2 pi / n) / cos(pi / n). With n = 6 and R = 10 that is 10
  // * 0.5 / 0.8660 = 5.7735.
  EXPECT_NEAR(tool.innerRadius(), 5.7735, 1e-4);
  const auto& v = tool.vertices();
  ASSERT_EQ(v.size(), 12u);
  // The inner vertex lies where the lines from each of its outer neighbours to the outer point
  // after the other one cross.
  EXPECT_NEAR(cross2d(v[4].point() - v[0].point(), v[1].point() - v[0].point()), 0, 1e-9);
  // Even indices are outer points and odd ones inner. A zero cross product means v[1] lies on the
  // line from v[10] to v[2]; with the check before it, this fixes v[1] at the crossing.
  EXPECT_NEAR(cross2d(v[10].point() - v[2].point(), v[1].point() - v[2].point()), 0, 1e-9);
  // The distance is about 0.018. So close to the centre the pointer does not set an inner radius,
  // and the default stays.
  tool.movePoint({0.01, -0.015});  // within 0.02 of the centre
  EXPECT_NEAR(tool.innerRadius(), 5.7735, 1e-4);
  tool.movePoint({3, 0});
  EXPECT_DOUBLE_EQ(tool.innerRadius(), 3);
  EXPECT_EQ(tool.clickCount(), 2);
  // This click lies inside the centre's click square and is not counted; the tool still waits for
  // the inner radius.
  tool.addPoint({0.05, 0.05});
  EXPECT_EQ(tool.clickCount(), 2);
  tool.addPoint({0, 4});
  ASSERT_TRUE(tool.isComplete());
  EXPECT_NEAR(distance2d(v[1].point(), {0, 0}), 4, 1e-12);
  EXPECT_EQ(tool.previewPoints().size(), 13u);
  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  EXPECT_EQ(static_cast<CEditableLwpoly&>(*glyph).shapeKind(), LwpolyShape::Star);
}

// ---- Ellipse ----

TEST(TessellateEllipseTest, PointsLieOnTheTurnedEllipse) {
  std::vector<Point2d> out;
  // The fields are the centre, the major axis as a vector, the ratio of minor to major, and the
  // parameter range. Here the half axes are 5 along y and 2.5 along x, and parameter 0 lies at (1,
  // 7).
  const EllipseGeom e{1, 2, 0, 5, 0.5, 0, kTwoPi};  // major axis along +y
  tessellateEllipse(out, e, 0.01, 10);
  ASSERT_GT(out.size(), 10u);
  expectNear(out.front(), {1, 7});
  expectNear(out.back(), {1, 7});
  for (const Point2d& p : out) {
    const double u = (p.y - 2) / 5, w = (p.x - 1) / 2.5;  // along the major, the minor axis
    EXPECT_NEAR(u * u + w * w, 1, 1e-9);
  }
  // The parameter step is the smaller of step / a and the angle whose chord departs from a circle
  // of radius a by the tolerance. Here that is min(2, 0.1265), so 2 pi / 0.1265 rounds to 50
  // segments and 51 points.
  const double step = std::min(10.0 / 5, 2 * std::acos(1 - 0.01 / 5));
  EXPECT_EQ(out.size(), static_cast<size_t>(std::lround(kTwoPi / step)) + 1);

  // The last argument caps the number of segments: 10 segments give 11 points, even though the
  // tolerance asks for 50.
  tessellateEllipse(out, e, 0.01, 10, 10);
  EXPECT_EQ(out.size(), 11u);
  struct Bad {
    EllipseGeom e;
    double tol, step;
  } bad[] = {{{0, 0, 1, 0, 0, 0, 1}, 0.01, 10},           {{0, 0, 0, 0, 1, 0, 1}, 0.01, 10},
             {{0, 0, 1, 0, 1, 1, 1}, 0.01, 10},           {{0, 0, 1, 0, 1, 0, 1}, 0, 10},
             {{0, 0, 1, 0, 1, 0, 1}, 0.01, 0},            {{0, 0, 1, 0, NAN, 0, 1}, 0.01, 10}};
  for (const Bad& b : bad) {
    // Filled beforehand, so the check proves that a refused input clears the list. The cases are a
    // zero ratio, a zero major axis, an empty parameter range, zero tolerance, zero step and a NaN
    // ratio.
    out = {{1, 1}};
    tessellateEllipse(out, b.e, b.tol, b.step);
    EXPECT_TRUE(out.empty());
  }
}

TEST(CreateEllipseTest, ThreeClicksGiveAnEllipseSpline) {
  // The painter is never passed to the tool, yet the drawing calls are recorded in it, so it has
  // to exist before the first drawPreview.
  k7mtest::RecordingPainter painter;
  CCreateEllipse tool;
  EXPECT_EQ(tool.glyphType(), GlyphType::EllipseArc);
  tool.addPoint({2, 2});
  tool.addPoint({2.05, 1.95});
  EXPECT_EQ(tool.clickCount(), 1);
  EXPECT_FALSE(tool.previewReady());
  tool.movePoint({5, 6});
  tool.drawPreview({}, 1);
  ASSERT_EQ(painter.of(k7mtest::Drawn::Line).size(), 1u);
  tool.addPoint({12, 2});
  EXPECT_EQ(tool.clickCount(), 2);
  // The second click fixed a major half axis of 10 along x. The pointer is 4 from the centre
  // across it, so the ratio is 4 / 10.
  tool.movePoint({2, 6});
  EXPECT_DOUBLE_EQ(tool.ellipse().ratio, 0.4);
  for (const Point2d& p : tool.previewPoints()) {
    const double u = (p.x - 2) / 10, w = (p.y - 2) / 4;
    EXPECT_NEAR(u * u + w * w, 1, 1e-9);
  }
  painter.clear();
  tool.drawPreview({}, 1);
  auto lines = painter.of(k7mtest::Drawn::Line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].points, (std::vector<Point2d>{{2, 2}, {12, 2}}));
  // A depth of 0 shows that each attribute push made while drawing was matched by a pop.
  EXPECT_EQ(painter.attributeDepth(), 0);
  tool.addPoint({2, 7});
  ASSERT_TRUE(tool.isComplete());
  EXPECT_DOUBLE_EQ(tool.ellipse().ratio, 0.5);
  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  // The tool reports EllipseArc as its own type, but the glyph it makes is a spline. Callers must
  // not take one for the other.
  EXPECT_EQ(glyph->type, GlyphType::Spline);
  EXPECT_NEAR(glyph->bounds.minX, -8, 1e-6);
  EXPECT_NEAR(glyph->bounds.maxY, 7, 1e-6);
}

// ---- Spline ----

TEST(CreateSplineTest, TwoPointsMakeASegmentFewerNothing) {
  CCreateSpline none;
  EXPECT_EQ(none.glyphType(), GlyphType::Spline);
  EXPECT_FALSE(none.createGlyph());

  CCreateSpline rubberOnly;
  rubberOnly.addPoint({1, 1});
  rubberOnly.movePoint({4, 4});
  EXPECT_EQ(rubberOnly.points().size(), 2u);
  // The second point only follows the pointer. Without a click on it the tool has one real point,
  // which makes nothing.
  EXPECT_FALSE(rubberOnly.createGlyph());

  CCreateSpline two;
  clicks(two, {{1, 1}});
  two.movePoint({4, 4});
  two.addPoint({4, 5});
  EXPECT_EQ(two.previewPoints(), (std::vector<Point2d>{{1, 1}, {4, 5}}));
  auto glyph = two.createGlyph();
  ASSERT_TRUE(glyph);
  // Two fixed points define only a straight line, so the result is a plain segment and not a
  // spline.
  EXPECT_EQ(glyph->type, GlyphType::Segment);
  EXPECT_EQ(glyph->endPos.y, 5);
}

TEST(CreateSplineTest, NearDuplicatesVanishAtTheNextPreview) {
  CCreateSpline tool;
  // Lowered so that a click 0.0005 from the previous point is accepted. At the distance the other
  // tests use, that click would be refused and no near duplicate could arise.
  tool.setMinClickDistance(0.0001);
  tool.addPoint({0, 0});
  tool.movePoint({0.0005, 0});
  tool.addPoint({0.0005, 0});
  EXPECT_EQ(tool.points().size(), 2u);
  // The next move removes the point that nearly coincides with (0, 0) and then adds the new rubber
  // point, which leaves two points and not three.
  tool.movePoint({5, 5});
  EXPECT_EQ(tool.points(), (std::vector<Point2d>{{0, 0}, {5, 5}}));
  EXPECT_FALSE(tool.committed());
  tool.addPoint({5, 5});
  drawThrough(tool, {{10, 0}});
  EXPECT_EQ(tool.points(), (std::vector<Point2d>{{0, 0}, {5, 5}, {10, 0}}));
  // The preview runs through the points.
  const auto& preview = tool.previewPoints();
  ASSERT_GT(preview.size(), 10u);
  expectNear(preview.front(), {0, 0}, 1e-9);
  expectNear(preview.back(), {10, 0}, 1e-9);
  // The preview is a sampled curve and need not contain (5, 5) itself, so the test asks only that
  // some sample comes within 1.
  double nearest = 1e9;
  for (const Point2d& p : preview) nearest = std::min(nearest, distance2d(p, {5, 5}));
  EXPECT_LT(nearest, 1.0);
}

TEST(CreateSplineTest, EncloseDropsTheRubberPointAndReturnsToTheFirst) {
  CCreateSpline tool;
  EXPECT_TRUE(tool.endsByCommand());
  drawThrough(tool, {{0, 0}, {10, 0}, {10, 10}});
  tool.movePoint({0, 10});
  tool.close();
  // Unlike the polyline, the spline encloses by repeating its first point as the last one, in
  // place of the rubber point at (0, 10).
  EXPECT_EQ(tool.points(), (std::vector<Point2d>{{0, 0}, {10, 0}, {10, 10}, {0, 0}}));
  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  ASSERT_EQ(glyph->type, GlyphType::Spline);
  const auto& spline = static_cast<CEditableSpline&>(*glyph);
  EXPECT_EQ(spline.definition().fitPoints.size(), 4u);
  EXPECT_EQ(spline.definition().degree, 3);
  EXPECT_NEAR(spline.splineStart().x, 0, 1e-9);
  EXPECT_NEAR(spline.splineEnd().x, 0, 1e-9);
  EXPECT_NEAR(spline.splineEnd().y, 0, 1e-9);

  // One point and a rubber one enclose to nothing.
  CCreateSpline single;
  single.addPoint({0, 0});
  single.movePoint({3, 0});
  single.close();
  EXPECT_FALSE(single.createGlyph());
}

}  // namespace
