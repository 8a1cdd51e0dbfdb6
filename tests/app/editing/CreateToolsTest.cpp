// The drawing tool interface and the point, segment, arc and circle tools: their states, click
// squares, previews and results.
#include <gtest/gtest.h>

#include <cmath>

#include "app/editing/CreateGlyph.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "tests/support/RecordingPainter.h"

// EXPECT_EQ compares inside gtest's own templates, which find this operator through the namespace
// of its argument type; in the unnamed namespace below it would not be found. The comparison is
// exact on all six axes.
static bool operator==(const AxisPosition& p, const AxisPosition& q) {
  return p.x == q.x && p.y == q.y && p.z == q.z && p.a == q.a && p.b == q.b && p.c == q.c;
}

using geo::kPi;
using geo::kTwoPi;
using k7mtest::Drawn;
using k7mtest::RecordingPainter;
using k7mtest::Rgb3;

namespace {

const Rgb3 kGreen{0.1, 0.8, 0.1};
const Rgb3 kGrey{0.4, 0.4, 0.4};

void clicks(ICreateGlyph& tool, std::initializer_list<Point2d> points) {
  for (const Point2d& p : points) tool.addPoint(p);
}

// Gives the largest distance of a point from the circle. An empty list gives 0, so callers also
// need a check that something was drawn. Only the points are measured, not the chords between
// them.
double maxRadiusError(const std::vector<Point2d>& points, const Point2d& centre, double radius) {
  double worst = 0;
  for (const Point2d& p : points) worst = std::max(worst, std::fabs(distance2d(p, centre) - radius));
  return worst;
}

TEST(CreateGlyphTest, ToleranceFollowsTheLargerSideOfTheBox) {
  struct Case {
    double w, h, tol;
  } cases[] = {{100, 30, 0.3}, {30, 20, 0.018}, {40, 10, 0.12}, {10, 39.9, 0.02394}, {0, 0, 0}};
  // The factor depends on the larger side: 0.003 from 40 upwards, 0.0006 below. So 100 x 30 gives
  // 0.3 and 10 x 39.9 gives 0.02394. Before any box is given the tolerance is 0.002.
  for (const Case& c : cases) {
    CCreateCircleOR tool;
    EXPECT_DOUBLE_EQ(tool.tolerance(), 0.002);
    // The box is shifted to (5, 5) so that a tolerance taken from its coordinates instead of its
    // size would fail.
    tool.updateTolerance(Rect2d(5, 5, 5 + c.w, 5 + c.h));
    EXPECT_NEAR(tool.tolerance(), c.tol, 1e-12) << c.w << " x " << c.h;
  }
}

TEST(CreateGlyphTest, GuideRunsFromTheAnchorAlongXAndTurnsToTheCursor) {
  CCreateSegment tool;
  tool.addPoint({2, 3});
  // The cursor practically coincides with the anchor, which leaves no direction to measure, so
  // there is no guide.
  EXPECT_FALSE(tool.guideGeometry({2.000001, 3}));
  const auto guide = tool.guideGeometry({2, 8});
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->reference.start, (Point2d{2, 3}));
  // The reference line is as long as the distance from anchor to cursor, here 5, and runs along
  // +x. Its end is therefore where the arc starts, and the arc ends at the cursor.
  EXPECT_EQ(guide->reference.end, (Point2d{7, 3}));
  EXPECT_DOUBLE_EQ(guide->arc.radius, 5);
  EXPECT_DOUBLE_EQ(guide->arc.startAngle, 0);
  EXPECT_DOUBLE_EQ(guide->arc.endAngle, kPi / 2);

  RecordingPainter painter;
  painter.setColor(1, 1, 0.4);
  tool.drawGuide({2, 8});
  // The guide consists of three pieces: the line from anchor to cursor first, the arc last.
  ASSERT_EQ(painter.drawn.size(), 3u);
  for (const Drawn& d : painter.drawn) {
    EXPECT_TRUE(d.stipple);
    EXPECT_EQ(d.stippleFactor, 2);
    EXPECT_EQ(d.stipplePattern, 0xAAAA);
    EXPECT_EQ(d.color, (Rgb3{0.9, 0.9, 0}));
  }
  EXPECT_EQ(painter.drawn[0].points, (std::vector<Point2d>{{2, 3}, {2, 8}}));
  const Drawn& arc = painter.drawn[2];
  EXPECT_EQ(arc.kind, Drawn::Strip);
  EXPECT_LT(maxRadiusError(arc.points, {2, 3}, 5), 1e-9);
  EXPECT_EQ(painter.attributeDepth(), 0);
  // Drawing a plain line afterwards shows that the guide put back both the solid line style and
  // the colour set before it.
  painter.clear();
  painter.drawLine({0, 0}, {1, 1});
  EXPECT_FALSE(painter.drawn[0].stipple);
  EXPECT_EQ(painter.drawn[0].color, (Rgb3{1, 1, 0.4}));
}

TEST(CreatePointTest, OneClickOrTypedPairCompletes) {
  CCreatePoint clicked;
  EXPECT_FALSE(clicked.isComplete());
  // A move before the click neither places the point nor starts a preview.
  clicked.movePoint({4, 4});
  clicked.addPoint({1.5, -2});
  EXPECT_TRUE(clicked.isComplete());
  EXPECT_FALSE(clicked.previewReady());
  // The tool is already complete, so a further click must not shift the point.
  clicked.addPoint({9, 9});
  EXPECT_EQ(clicked.point(), (Point2d{1.5, -2}));
  auto glyph = clicked.createGlyph();
  ASSERT_TRUE(glyph);
  EXPECT_EQ(glyph->type, GlyphType::Point);
  const AxisPosition& p = static_cast<CEditablePoint&>(*glyph).position();
  EXPECT_EQ(p, (AxisPosition{1.5, -2, 0, 0, 0, 0}));

  CCreatePoint typed;
  typed.addTypedPoint(3, 4);
  EXPECT_TRUE(typed.isComplete());
  RecordingPainter painter;
  typed.drawPreview(Rect2d(0, 0, 10, 10), 0.8);
  ASSERT_EQ(painter.drawn.size(), 1u);
  EXPECT_EQ(painter.drawn[0].kind, Drawn::FillSquare);
  // The marker size is half the second argument of drawPreview: 0.8 gives 0.4.
  EXPECT_DOUBLE_EQ(painter.drawn[0].size, 0.4);
  EXPECT_EQ(painter.drawn[0].points[0], (Point2d{3, 4}));
}

TEST(CreateSegmentTest, SecondClickInsideTheClickSquareIsIgnored) {
  struct Case {
    Point2d offset;
    bool taken;
  } cases[] = {{{0.1, 0.05}, false}, {{0.11, 0}, true}, {{-0.1, -0.1}, false}, {{0, 0.11}, true}, {{0.05, -0.2}, true}};
  // The square reaches 0.1 on each axis, edges included, and a click is ignored only when both
  // offsets are within it. So (-0.1, -0.1) is ignored, while (0.05, -0.2) is taken because of its
  // y.
  for (const Case& c : cases) {
    CCreateSegment tool;
    tool.addPoint({0, 0});
    tool.movePoint({5, 5});
    EXPECT_TRUE(tool.previewReady());
    tool.addPoint(c.offset);
    EXPECT_EQ(tool.isComplete(), c.taken) << c.offset.x << ", " << c.offset.y;
    // The move to (5, 5) had made the preview ready. A refused click withdraws it again, since the
    // end now coincides with the start.
    EXPECT_EQ(tool.previewReady(), c.taken);
  }
}

TEST(CreateSegmentTest, MovesPreviewAndLinesChainFromTheEnd) {
  RecordingPainter painter;
  CCreateSegment tool;
  // Without a start point a move has nothing to preview and is ignored.
  tool.movePoint({3, 3});
  EXPECT_FALSE(tool.previewReady());
  tool.addPoint({1, 1});
  EXPECT_EQ(tool.anchor(), (Point2d{1, 1}));
  tool.movePoint({4, 5});
  tool.drawPreview(Rect2d(0, 0, 10, 10), 1);
  ASSERT_EQ(painter.drawn.size(), 1u);
  EXPECT_EQ(painter.drawn[0].points, (std::vector<Point2d>{{1, 1}, {4, 5}}));
  tool.movePoint({1.05, 1.05});  // back inside the square: no preview
  EXPECT_FALSE(tool.previewReady());
  tool.addPoint({4, 1});
  ASSERT_TRUE(tool.isComplete());
  auto first = tool.createGlyph();
  ASSERT_TRUE(first);
  const auto& seg = static_cast<CEditableSegment&>(*first);
  EXPECT_EQ(seg.startPos, (AxisPosition{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(seg.endPos, (AxisPosition{4, 1, 0, 0, 0, 0}));

  // The follow-up starts at the end without a click; every finished one hands on another.
  std::unique_ptr<ICreateGlyph> next = tool.nextTool();
  ASSERT_TRUE(next);
  // The start counts as the first click, so a single further click completes the follow-up
  // segment.
  EXPECT_EQ(next->clickCount(), 1);
  EXPECT_FALSE(next->isComplete());
  next->addPoint({4, 6});
  ASSERT_TRUE(next->isComplete());
  auto second = next->createGlyph();
  EXPECT_EQ(second->startPos, (AxisPosition{4, 1, 0, 0, 0, 0}));
  EXPECT_EQ(second->endPos, (AxisPosition{4, 6, 0, 0, 0, 0}));
  // The hand-over works for a follow-up as well as for the first tool, so a chain can go on
  // without end, each start being the previous end.
  std::unique_ptr<ICreateGlyph> third = next->nextTool();
  ASSERT_TRUE(third);
  third->addPoint({0, 6});
  // The temporary glyph lives until the end of the full statement, so reading its start position
  // here is valid.
  EXPECT_EQ(third->createGlyph()->startPos, (AxisPosition{4, 6, 0, 0, 0, 0}));
}

// The three-point arc and circle share their clicks: collinear or coincident third points are
// waited out.
template <class Tool>
void collinearThirdWaits() {
  Tool tool;
  clicks(tool, {{0, 0}, {5, 0}});
  tool.addPoint({10, 0});    // collinear
  tool.addPoint({0.05, 0});  // in the first point's square
  // This point is off the line through the first two, so only the click square of the second point
  // can refuse it.
  tool.addPoint({5, 0.1});   // in the second point's square
  EXPECT_EQ(tool.clickCount(), 2);
  // Half a unit off the line is enough for a circle, so the wait ends and this becomes the third
  // point.
  tool.addPoint({10, 0.5});
  EXPECT_EQ(tool.clickCount(), 3);
  EXPECT_TRUE(tool.isComplete());
}

TEST(CreateArc3PtTest, CollinearClicksStayAtCountTwo) { collinearThirdWaits<CCreateArc3Pt>(); }
TEST(CreateCircle3PtTest, CollinearClicksStayAtCountTwo) { collinearThirdWaits<CCreateCircle3Pt>(); }

TEST(CreateArc3PtTest, ArcRunsThroughTheMiddlePointWithItsStartNormalised) {
  // Clockwise from (10, 0) over (0, -10) to (-10, 0).
  CCreateArc3Pt tool;
  clicks(tool, {{10, 0}, {0, -10}, {-10, 0}});
  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  const ArcGeom& arc = static_cast<CEditableArc&>(*glyph).arc();
  EXPECT_NEAR(arc.centre.x, 0, 1e-9);
  EXPECT_NEAR(arc.radius, 10, 1e-9);
  // The start angle is brought into (-pi, pi], with -pi excluded and pi included. The end angle
  // follows from the sweep and may lie outside that range.
  EXPECT_GT(arc.startAngle, -kPi);
  EXPECT_LE(arc.startAngle, kPi);
  EXPECT_NEAR(arc.sweep(), -kPi, 1e-9);
  // Going clockwise by a quarter turn from the start must reach the middle click at (0, -10). The
  // sweep alone would not show that the arc passes on the right side.
  EXPECT_NEAR(arc.pointAtAngle(arc.startAngle - kPi / 2).y, -10, 1e-9);
  // The start is the clicked point itself and compares exactly; the end is checked with a
  // tolerance.
  EXPECT_EQ(glyph->startPos, (AxisPosition{10, 0, 0, 0, 0, 0}));
  EXPECT_NEAR(glyph->endPos.x, -10, 1e-9);
  EXPECT_EQ(glyph->endPos.z, 0);
}

TEST(CreateArc3PtTest, PreviewFollowsTheCursorWithGuideLinesAndCentre) {
  RecordingPainter painter;
  painter.setColor(1, 1, 0.4);
  CCreateArc3Pt tool;
  tool.addPoint({10, 0});
  tool.movePoint({3, 3});
  tool.drawPreview(Rect2d(0, 0, 100, 30), 1);
  // drawPreview also refreshes the tolerance from the box it is given: the larger side is 100, so
  // 0.003 * 100.
  EXPECT_DOUBLE_EQ(tool.tolerance(), 0.3);
  auto grey = painter.of(Drawn::Line);
  ASSERT_EQ(grey.size(), 1u);  // first to cursor
  EXPECT_EQ(grey[0].points, (std::vector<Point2d>{{10, 0}, {3, 3}}));
  EXPECT_EQ(grey[0].color, kGrey);

  painter.clear();
  // The second click replaces the cursor end, and until the pointer moves again there is no third
  // point. Only the two guide lines are drawn, with no arc and no centre cross.
  tool.addPoint({0, 10});
  tool.drawPreview(Rect2d(-20, -20, 20, 20), 2);
  EXPECT_TRUE(painter.of(Drawn::Line).size() == 2);  // no centre before a third point
  painter.clear();
  tool.movePoint({-10, 0});
  tool.drawPreview(Rect2d(-20, -20, 20, 20), 2);
  auto strips = painter.of(Drawn::Strip);
  ASSERT_EQ(strips.size(), 1u);
  // The arc uses the colour that was current before the preview, while the cross is green and the
  // guide lines are grey. The tool must restore that colour between them.
  EXPECT_EQ(strips[0].color, (Rgb3{1, 1, 0.4}));
  EXPECT_EQ(strips[0].points.front(), (Point2d{10, 0}));
  EXPECT_NEAR(strips[0].points.back().x, -10, 1e-12);
  EXPECT_NEAR(strips[0].points.back().y, 0, 1e-12);
  EXPECT_LT(maxRadiusError(strips[0].points, {0, 0}, 10), 1e-9);
  auto lines = painter.of(Drawn::Line);
  ASSERT_EQ(lines.size(), 4u);  // the cross, then second to first and second to cursor
  EXPECT_EQ(lines[0].color, kGreen);
  EXPECT_EQ(lines[0].points, (std::vector<Point2d>{{-1, 0}, {1, 0}}));
  EXPECT_EQ(lines[2].points, (std::vector<Point2d>{{0, 10}, {10, 0}}));
  EXPECT_EQ(lines[3].points, (std::vector<Point2d>{{0, 10}, {-10, 0}}));
  EXPECT_EQ(lines[3].color, kGrey);
  EXPECT_EQ(painter.attributeDepth(), 0);
  // Moving and drawing leave the click count alone, so the arc in the preview is still not a
  // finished one.
  EXPECT_EQ(tool.clickCount(), 2);
}

TEST(CreateArc3PtTest, TypedFirstPointShowsNoPreview) {
  CCreateArc3Pt tool;
  tool.addTypedPoint(1, 1);
  EXPECT_EQ(tool.clickCount(), 1);
  // A typed point has no cursor position to go with it, so there is nothing to preview yet. The
  // remaining points can still be typed without any move, and the arc completes.
  EXPECT_FALSE(tool.previewReady());
  EXPECT_TRUE(tool.previewPoints().empty());
  tool.addTypedPoint(5, 5);
  tool.addTypedPoint(9, 1);
  EXPECT_TRUE(tool.isComplete());
}

TEST(CreateArcORATest, ArcRunsCounterClockwiseFromTheRadiusClick) {
  CCreateArcORA tool;
  tool.addPoint({1, 1});
  EXPECT_FALSE(tool.previewReady());
  // After the centre alone, the radius follows the pointer and the preview is a whole turn; the
  // start angle is fixed only by the second click.
  tool.movePoint({6, 1});  // the full circle follows the cursor
  EXPECT_DOUBLE_EQ(tool.arc().sweep(), kTwoPi);
  EXPECT_DOUBLE_EQ(tool.arc().radius, 5);
  tool.addPoint({1, 6});   // start at 90 degrees
  EXPECT_EQ(tool.clickCount(), 2);
  // The click is in the centre's square, where the direction for the end angle would be
  // unreliable, so it is not counted.
  tool.addPoint({1.05, 1.05});
  EXPECT_EQ(tool.clickCount(), 2);
  tool.addPoint({6, 1});   // end at 0 degrees: a turn added, three quarters swept
  ASSERT_TRUE(tool.isComplete());
  // The end angle 0 is below the start pi / 2, so 2 pi is added: 2 pi - pi / 2 = 1.5 pi.
  EXPECT_NEAR(tool.arc().sweep(), 1.5 * kPi, 1e-12);
  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  EXPECT_NEAR(static_cast<CEditableArc&>(*glyph).arc().sweep(), 1.5 * kPi, 1e-12);
}

TEST(CreateArcORATest, ThirdClickAlongTheSecondGivesZeroSweep) {
  CCreateArcORA tool;
  // (3, 4) and (6, 8) lie in the same direction from the centre, so end and start angle are equal.
  // A turn is added only when the end is below the start, so the sweep stays 0 and the preview is
  // just its two ends.
  clicks(tool, {{0, 0}, {3, 4}, {6, 8}});
  EXPECT_TRUE(tool.isComplete());
  EXPECT_DOUBLE_EQ(tool.arc().sweep(), 0);
  EXPECT_EQ(tool.previewPoints().size(), 2u);
}

TEST(CreateArcORATest, TypedInputTakesTheEndAngleInDegrees) {
  CCreateArcORA tool;
  tool.addTypedPoint(2, 2);
  tool.addTypedPoint(0.05, 0.05);  // both below the click distance
  EXPECT_EQ(tool.clickCount(), 1);
  tool.addTypedPoint(7, 2);        // radius 5, start 0
  EXPECT_EQ(tool.clickCount(), 2);
  // For the third typed pair the first number acts only as a flag and the second is the end angle
  // in degrees. With the flag at 0.04 the pair is not taken, even though 90 is a usable angle.
  tool.addTypedPoint(0.04, 90);    // the flag below 0.05
  EXPECT_EQ(tool.clickCount(), 2);
  // -90 degrees is below the start angle 0, so a full turn is added: -pi / 2 + 2 pi = 1.5 pi.
  tool.addTypedPoint(1, -90);      // below the start: a turn added
  ASSERT_TRUE(tool.isComplete());
  EXPECT_NEAR(tool.arc().endAngle, 1.5 * kPi, 1e-12);
}

TEST(CreateCircleORTest, TwoClicksGiveTheCircleOfTheClickedRadius) {
  RecordingPainter painter;
  CCreateCircleOR tool;
  tool.addPoint({10, 20});
  tool.movePoint({10.05, 20});
  EXPECT_FALSE(tool.previewReady());
  // The offset from the centre is (3, 4), so the previewed radius is 5.
  tool.movePoint({13, 24});
  tool.drawPreview(Rect2d(0, 0, 50, 50), 1);
  EXPECT_DOUBLE_EQ(tool.radius(), 5);
  auto strips = painter.of(Drawn::Strip);
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_LT(maxRadiusError(strips[0].points, {10, 20}, 5), 1e-9);
  auto lines = painter.of(Drawn::Line);
  // Two lines form the cross at the centre, and the third joins the centre to the cursor.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].points, (std::vector<Point2d>{{10, 20}, {13, 24}}));
  // The radius comes from the click, 27 - 20 = 7, and not from the last previewed radius of 5.
  tool.addPoint({10, 27});
  ASSERT_TRUE(tool.isComplete());
  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  const auto& circle = static_cast<CEditableCircle&>(*glyph);
  EXPECT_EQ(circle.centre(), (Point2d{10, 20}));
  EXPECT_DOUBLE_EQ(circle.radius(), 7);
  // The circle starts at angle 0, to the right of its centre, and not at the clicked point (10,
  // 27).
  EXPECT_EQ(circle.start(), (AxisPosition{17, 20, 0, 0, 0, 0}));
}

TEST(CreateCircle3PtTest, CircleThroughThreePoints) {
  Point2d centre;
  double radius = 0;
  // Three points give no unique circle when two practically coincide or when they lie on one line.
  // The function then returns false, so callers must test the result before using centre and
  // radius.
  EXPECT_FALSE(CCreateCircle3Pt::circleFrom3Points(centre, radius, {0, 0}, {0, 0.000001}, {1, 1}));
  EXPECT_FALSE(CCreateCircle3Pt::circleFrom3Points(centre, radius, {0, 0}, {1, 1}, {2, 2}));
  ASSERT_TRUE(CCreateCircle3Pt::circleFrom3Points(centre, radius, {5, 0}, {0, 5}, {-5, 0}));
  EXPECT_NEAR(centre.x, 0, 1e-12);
  EXPECT_NEAR(centre.y, 0, 1e-12);
  EXPECT_NEAR(radius, 5, 1e-12);

  CCreateCircle3Pt tool;
  clicks(tool, {{1, 0}, {0, 1}, {-1, 0}});
  auto glyph = tool.createGlyph();
  ASSERT_TRUE(glyph);
  EXPECT_NEAR(static_cast<CEditableCircle&>(*glyph).radius(), 1, 1e-12);
}

// A circle across the limit box previews with about one point per pixel, at most 100k; the
// circle made is exact.
TEST(CreateCircleORTest, PreviewPointsAreCappedNotTheResult) {
  CCreateCircleOR tool;
  tool.addPoint({0, 0});
  tool.movePoint({16000, 0});
  // The circumference is 2 pi * 16000, about 100531, so one point per unit would exceed the limit.
  // The extra 1 allows for the closing point after 100000 segments.
  EXPECT_LE(tool.previewPoints().size(), 100001u);
  EXPECT_GT(tool.previewPoints().size(), 50000u);
  tool.setPixelSize(10);
  // The move after setPixelSize rebuilds the preview with the new value. At 10 units per pixel the
  // circumference is about 10053 pixels, well below the limit, so the pixel size now decides the
  // count.
  tool.movePoint({0, 16000});
  const double perimeterPixels = kTwoPi * 16000 / 10;
  // The 2 leaves room for rounding the segment count and for the repeated end point.
  EXPECT_LE(tool.previewPoints().size(), perimeterPixels + 2);
  EXPECT_GT(tool.previewPoints().size(), perimeterPixels / 2);
  tool.addPoint({0, 16000});
  EXPECT_DOUBLE_EQ(static_cast<CEditableCircle&>(*tool.createGlyph()).radius(), 16000);
}

}  // namespace
