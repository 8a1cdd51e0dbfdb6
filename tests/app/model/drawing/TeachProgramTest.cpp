// Teach points: insertion rules, arc pairs, edits, stepping and picking, and the derived drawing.
#include <gtest/gtest.h>

#include <cmath>

#include "app/editing/EditableArc.h"
#include "app/model/drawing/TeachProgram.h"
#include "tests/app/model/drawing/TeachFixtures.h"

using namespace teachfix;

namespace {

std::vector<int> shapes(const CTeachProgram& t) {
  std::vector<int> out;
  for (const TeachPoint& p : t.points) out.push_back(p.shape);
  return out;
}

std::vector<int> primitiveTypes(const CTeachProgram& t) {
  std::vector<int> out;
  for (const auto& p : t.primitives) out.push_back(p->type);
  return out;
}

}  // namespace

TEST(TeachProgram, InsertionRules) {
  CTeachProgram t;
  EXPECT_TRUE(t.saved);
  EXPECT_FALSE(t.changed);

  // The first point is a Line point whatever it was taught as.
  EXPECT_EQ(t.insertPoint(arcPt(0, 0), false), TeachInsert::Inserted);
  ASSERT_EQ(t.points.size(), 1u);
  EXPECT_EQ(t.points[0].shape, TeachShape::Line);
  EXPECT_EQ(t.currentIndex, 0);
  EXPECT_FALSE(t.saved);
  EXPECT_TRUE(t.changed);

  // The same pose (within 0.01 on every axis) is refused, except an idle point after a point
  // that is not idle; a second idle point there is refused again.
  EXPECT_EQ(t.insertPoint(pt(0.005, -0.01), false), TeachInsert::SamePosition);
  EXPECT_EQ(t.points.size(), 1u);
  TeachPoint rotated = pt(0, 0);
  rotated.pose.a = 0.02;
  t.insertPoint(rotated, false);
  EXPECT_EQ(t.points.size(), 2u);
  TeachPoint idleThere = rotated;
  idleThere.motionKind = TeachMotionKind::IdleMove;
  t.insertPoint(idleThere, false);
  ASSERT_EQ(t.points.size(), 3u);
  EXPECT_EQ(t.currentIndex, 2);
  EXPECT_TRUE(t.points[2].isIdle());
  EXPECT_EQ(t.insertPoint(idleThere, false), TeachInsert::SamePosition);
  EXPECT_EQ(t.insertPoint(rotated, false), TeachInsert::SamePosition);
  EXPECT_EQ(t.points.size(), 3u);

  // Inserted after the current point; non-finite or out-of-range points are refused.
  t.setCurrentIndex(1);
  t.insertPoint(pt(5, 5, TeachShape::Line, TeachMotionKind::Process, 3), false);
  EXPECT_EQ(t.currentIndex, 2);
  EXPECT_EQ(t.points[2].pose.x, 5);
  EXPECT_TRUE(t.points[3].isIdle());
  TeachPoint bad = pt(9, 9);
  bad.pose.z = std::nan("");
  EXPECT_EQ(t.insertPoint(bad, false), TeachInsert::InvalidPoint);
  EXPECT_EQ(t.insertPoint(pt(9, 9, 3), false), TeachInsert::InvalidPoint);
  EXPECT_EQ(t.insertPoint(pt(9, 9, 0, 0, 11), false), TeachInsert::InvalidPoint);
  EXPECT_EQ(t.points.size(), 4u);

  // No current point in a non-empty program: nothing is inserted.
  t.currentIndex = -1;
  EXPECT_EQ(t.insertPoint(pt(20, 20), false), TeachInsert::NoCurrentPoint);
  EXPECT_EQ(t.points.size(), 4u);
}

TEST(TeachProgram, ArcPairs) {
  // Collinear start and pair: both points of the pair become Line points.
  CTeachProgram line;
  teachAll(line, {pt(0, 0), arcPt(5, 0), arcPt(10, 0)});
  EXPECT_EQ(shapes(line), (std::vector<int>{0, 0, 0}));

  // A real arc without closing stays a pair; one arc primitive.
  CTeachProgram open;
  teachAll(open, {pt(10, 0), arcPt(0, 10), arcPt(-10, 0)});
  EXPECT_EQ(shapes(open), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(primitiveTypes(open), (std::vector<int>{GlyphType::Arc}));

  // Close-circle on a semicircle: the opposite point of the arc's middle, then the start.
  CTeachProgram circle;
  teachAll(circle, {pt(10, 0), arcPt(0, 10), arcPt(-10, 0)}, true);
  ASSERT_EQ(circle.points.size(), 5u);
  EXPECT_EQ(shapes(circle), (std::vector<int>{0, 1, 1, 1, 1}));
  EXPECT_NEAR(circle.points[3].pose.x, 0.0, 1e-9);
  EXPECT_NEAR(circle.points[3].pose.y, -10.0, 1e-9);
  EXPECT_EQ(circle.points[4].pose.x, 10.0);
  EXPECT_EQ(circle.points[4].pose.y, 0.0);
  EXPECT_EQ(circle.currentIndex, 4);
  ASSERT_EQ(primitiveTypes(circle), (std::vector<int>{GlyphType::Arc, GlyphType::Arc}));
  double sweep = 0;
  for (const auto& p : circle.primitives) sweep += static_cast<const CEditableArc&>(*p).arc().sweep();
  EXPECT_NEAR(std::fabs(sweep), 2 * geo::kPi, 1e-9);

  // An arc that already ends at its start is not closed again.
  CTeachProgram back;
  teachAll(back, {pt(10, 0), arcPt(0, 10), arcPt(10.05, 0.05)}, true);
  EXPECT_EQ(back.points.size(), 3u);

  // A third Arc point starts a new pair instead of closing one.
  CTeachProgram third;
  teachAll(third, {pt(10, 0), arcPt(0, 10), arcPt(-10, 0), arcPt(0, -10)}, true);
  EXPECT_EQ(third.points.size(), 6u) << "the first pair closes its circle; the fourth point is a pair start";
}

TEST(TeachProgram, EditsAndStepping) {
  CTeachProgram t;
  EXPECT_EQ(t.stepBack(), -2);
  EXPECT_EQ(t.currentIndex, -1);
  teachAll(t, {pt(0, 0), pt(10, 0), pt(10, 10)});
  EXPECT_EQ(t.stepBack(), 1);
  EXPECT_EQ(t.stepBack(), 0);
  EXPECT_EQ(t.stepBack(), -1);
  EXPECT_EQ(t.currentIndex, 0);
  EXPECT_EQ(t.stepForward(), 1);
  EXPECT_EQ(t.stepForward(), 2);
  EXPECT_EQ(t.stepForward(), 2);
  t.setCurrentIndex(7);
  EXPECT_EQ(t.currentIndex, 2);

  // Replace keeps the shape; a point that is not a Line point stays a Process point.
  t.points[1].shape = TeachShape::Spline;
  t.setCurrentIndex(1);
  t.replaceCurrentPoint(idle(20, 0, 4));
  EXPECT_EQ(t.points[1].shape, TeachShape::Spline);
  EXPECT_EQ(t.points[1].motionKind, TeachMotionKind::Process);
  EXPECT_EQ(t.points[1].pose.x, 20);

  // Delete moves back one; deleting the first keeps index 0; the last leaves -1.
  t.deleteCurrentPoint();
  EXPECT_EQ(t.currentIndex, 0);
  EXPECT_EQ(t.points.size(), 2u);
  t.deleteCurrentPoint();
  EXPECT_EQ(t.currentIndex, 0);
  t.deleteCurrentPoint();
  EXPECT_EQ(t.currentIndex, -1);
  EXPECT_TRUE(t.points.empty());
  EXPECT_TRUE(t.primitives.empty() && t.pointMarks.empty());

  teachAll(t, {pt(0, 0), pt(10, 0)});
  t.saved = false;
  t.changed = false;
  t.clear();
  EXPECT_TRUE(t.points.empty() && t.primitives.empty());
  EXPECT_EQ(t.currentIndex, -1);
  EXPECT_TRUE(t.saved && t.changed);
}

TEST(TeachProgram, PickBoundsAndTranslate) {
  CTeachProgram t;
  EXPECT_EQ(t.getBounds(), Rect2d{});
  AxisPosition zero;
  EXPECT_EQ(t.firstPose().x, zero.x);
  TeachPoint up = pt(10, 0);
  up.pose.z = 5;
  teachAll(t, {pt(-5, 2), up, pt(10, 8)});
  EXPECT_EQ(t.getBounds(), Rect2d(-5, 0, 10, 8));
  AxisPosition pose;
  EXPECT_EQ(t.pickPoint(pose, 10.4, 0.3, 0.5), 1);
  EXPECT_EQ(pose.z, 5);
  EXPECT_EQ(t.pickedIndex, 1);
  EXPECT_EQ(t.pickPoint(pose, 10.6, 0.0, 0.5), -1);
  EXPECT_EQ(t.pickedIndex, -1);

  std::vector<TeachPoint> copy;
  int index = 0;
  t.copyPoints(copy, index);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(index, 2);

  t.translate(AxisPosition{1, 2, 3, 0, 0, 0});
  EXPECT_EQ(t.firstPose().x, -4);
  EXPECT_EQ(t.firstPose().z, 3);
  EXPECT_EQ(t.pointMarks[1], (Point2d{11, 2}));
  ASSERT_EQ(t.axisMarks.size(), 2u);
  EXPECT_EQ(t.axisMarks[0].mid, (Point2d{3.5, 3}));
  EXPECT_EQ(t.primitives[0]->startPos.x, -4);
  EXPECT_EQ(t.primitives[0]->startPos.z, 3);
}

TEST(TeachProgram, ShapesOfRunsAndKinds) {
  struct Case {
    const char* name;
    std::vector<TeachPoint> points;
    std::vector<int> types;
    std::vector<int> kinds;
  };
  const Case cases[] = {
      {"one spline point is a straight leg",
       {pt(0, 0), splinePt(10, 5), pt(20, 0)},
       {GlyphType::Segment, GlyphType::Segment},
       {0, 0}},
      {"two spline points give an arc", {pt(0, 0), splinePt(10, 5), splinePt(20, 0)}, {GlyphType::Arc}, {0}},
      {"two collinear spline points give a segment",
       {pt(0, 0), splinePt(10, 0), splinePt(20, 0)},
       {GlyphType::Segment},
       {0}},
      {"three spline points give a spline",
       {pt(0, 0), splinePt(10, 5), splinePt(20, 0), splinePt(30, 5)},
       {GlyphType::Spline},
       {0}},
      {"an arc pair without arc is not drawn", {pt(0, 0), arcPt(5, 0), arcPt(10, 0), pt(20, 0)}, {GlyphType::Segment}, {0}},
      {"laser off before an idle leg, not after another idle leg",
       {pt(0, 0), pt(10, 0), idle(20, 0), idle(30, 0), pt(40, 0), weld(50, 0)},
       {2, 2, 2, 2, 2},
       {10, 1, 1, 0, 2}},
      {"an idle leg in place still ends the leg before it",
       {pt(0, 0), pt(10, 0), idle(10, 0), pt(20, 0)},
       {2, 2},
       {10, 0}},
      {"an arc before an idle leg", {pt(10, 0), arcPt(0, 10), arcPt(-10, 0), idle(-20, 0)}, {3, 2}, {10, 1}},
  };
  for (const Case& c : cases) {
    CTeachProgram t;
    load(t, c.points);
    EXPECT_EQ(primitiveTypes(t), c.types) << c.name;
    EXPECT_EQ(t.primitiveKinds, c.kinds) << c.name;
    EXPECT_EQ(t.pointMarks.size(), c.points.size()) << c.name;
  }
}

TEST(TeachProgram, LayersOfRunsAndAxisMarks) {
  CTeachProgram t;
  std::vector<TeachPoint> list = {pt(0, 0, 0, 0, 2), pt(10, 0, 0, 0, 5), idle(20, 0, 7), pt(30, 0, 0, 0, 4),
                                  pt(40, 0, 0, 0, 9)};
  // z rises, then a falls with c rising, then b alone falls.
  list[1].pose.z = 1;
  list[2].pose.z = 1;
  list[2].pose.a = -30;
  list[2].pose.c = 2;
  list[3].pose.z = 1;
  list[3].pose.a = -30;
  list[3].pose.c = 2;
  list[3].pose.b = -0.5;
  list[4] = list[3];
  list[4].pose.x = 40;
  list[4].pose.b = -0.505;
  load(t, list);
  std::vector<int> layers;
  for (const TeachPoint& p : t.points) layers.push_back(p.layer);
  EXPECT_EQ(layers, (std::vector<int>{2, 2, 7, 4, 4}));
  ASSERT_EQ(t.axisMarks.size(), 3u);
  EXPECT_EQ(t.axisMarks[0].axisBits, 1 << 2);
  EXPECT_EQ(t.axisMarks[0].direction, 1);
  EXPECT_EQ(t.axisMarks[0].mid, (Point2d{5, 0}));
  EXPECT_EQ(t.axisMarks[1].axisBits, (1 << 3) | (1 << 5));
  EXPECT_EQ(t.axisMarks[1].direction, -1);
  EXPECT_EQ(t.axisMarks[2].axisBits, 1 << 4);
  EXPECT_EQ(t.axisMarks[2].direction, -1);
  EXPECT_EQ(t.primitives[0]->layer, 2);
}
