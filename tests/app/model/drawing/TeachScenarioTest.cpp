// A teach session from start to finish: poses read from a machine that is jogged between the
// recordings, the points they give, and the drawing that replaces the old one.
#include <gtest/gtest.h>

#include <cmath>

#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "tests/app/model/drawing/GraphFixtures.h"

namespace {

// Stands in for the machine: jogs move the position, recordings read it.
struct FakeMachine {
  AxisPosition position;
  int layer = 0;        // the current layer
  double speed = 1.0;   // the teach speed factor
  int motionKind = TeachMotionKind::Process;

  void moveTo(double x, double y) {
    position.x = x;
    position.y = y;
  }
  TeachPoint record(int shape) const {
    TeachPoint p;
    p.pose = position;
    p.shape = shape;
    // Arc and spline points are always process points.
    p.motionKind = shape == TeachShape::Line ? motionKind : TeachMotionKind::Process;
    p.layer = layer;
    p.speed = speed;
    return p;
  }
};

}  // namespace

TEST(TeachScenario, RecordedPosesBecomeTheDrawing) {
  CGraphManager m;
  m.insertGraph(fixtures::squareAt(500, 500, 10), -1);
  CTeachProgram& t = m.teachProgram;
  FakeMachine mc;
  auto teach = [&](int shape, bool closeCircle = false) { t.insertPoint(mc.record(shape), closeCircle); };

  // An L-shaped seam on layer 2, its second leg slower; the head rises by 2 on the way.
  mc.layer = 2;
  teach(TeachShape::Line);
  mc.moveTo(30, 0);
  teach(TeachShape::Line);
  mc.speed = 0.5;
  mc.moveTo(30, 40);
  mc.position.z = 2;
  teach(TeachShape::Line);
  // Off to a circle of radius 10 about (70, 40) on layer 3: idle move to its start, then half
  // an arc closed into a circle.
  mc.motionKind = TeachMotionKind::IdleMove;
  mc.speed = 1.0;
  mc.layer = 3;
  mc.moveTo(80, 40);
  teach(TeachShape::Line);
  mc.motionKind = TeachMotionKind::Process;
  mc.moveTo(70, 50);
  teach(TeachShape::Arc);
  mc.moveTo(60, 40);
  teach(TeachShape::Arc, true);
  // A spot weld further on, then a turn of the A axis by 20 degrees while moving 5 mm.
  mc.motionKind = TeachMotionKind::PointWeld;
  mc.moveTo(100, 40);
  teach(TeachShape::Line);
  mc.motionKind = TeachMotionKind::Process;
  mc.moveTo(105, 40);
  mc.position.a = 20;
  teach(TeachShape::Line);

  ASSERT_EQ(t.points.size(), 10u) << "the closed circle adds two points";
  EXPECT_EQ(t.currentIndex, 9);
  EXPECT_EQ(t.primitiveKinds, (std::vector<int>{0, 10, 1, 0, 0, 2, 0}));
  ASSERT_EQ(t.axisMarks.size(), 2u);
  EXPECT_EQ(t.axisMarks[0].axisBits, 1 << 2);
  EXPECT_EQ(t.axisMarks[1].axisBits, 1 << 3);

  ASSERT_TRUE(m.replaceWithTeachContours(1 << 3, {0, 0, 0, 50}));
  ASSERT_EQ(m.graphs.size(), 4u);
  auto contour = [&](size_t i) { return static_cast<CGlyContour*>(m.graphs[i]); };

  // The seam: two legs of 30 and 40 mm (the z travel is shorter), speeds by length.
  CGlyContour* seam = contour(0);
  EXPECT_EQ(seam->layer, 2);
  EXPECT_EQ(seam->elements.size(), 2u);
  EXPECT_EQ(seam->speedPoints(), (std::vector<SpeedPoint>{{30.0 / 70.0, 1.0}, {1.0, 0.5}}));
  EXPECT_EQ(seam->endPos.z, 2);

  // The circle: two arcs from the idle point round to it again, on layer 3, closed.
  CGlyContour* circle = contour(1);
  EXPECT_EQ(circle->layer, 3);
  ASSERT_EQ(circle->elements.size(), 2u);
  EXPECT_EQ(circle->elements[0].primitive->type, GlyphType::Arc);
  EXPECT_EQ(circle->closed, 1);
  EXPECT_NEAR(circle->pathLength, 2 * geo::kPi * 10, 1e-9);
  ASSERT_EQ(circle->speedPoints().size(), 4u);
  EXPECT_NEAR(circle->speedPoints()[0].fraction, 0.25, 1e-9);
  EXPECT_NEAR(circle->speedPoints()[1].fraction, 0.5, 1e-9);
  EXPECT_EQ(circle->speedPoints()[3].fraction, 1.0);

  // The spot weld on layer 0, then the rotary leg from it, on the layer of its run.
  CGlyContour* spot = contour(2);
  EXPECT_EQ(spot->layer, 0);
  ASSERT_EQ(spot->elements.size(), 1u);
  EXPECT_EQ(spot->elements[0].primitive->type, GlyphType::Point);
  EXPECT_EQ(xyOf(spot->startPos), (Point2d{100, 40}));
  CGlyContour* turn = contour(3);
  EXPECT_EQ(turn->layer, 3);
  EXPECT_EQ(xyOf(turn->startPos), (Point2d{100, 40}));
  EXPECT_EQ(turn->endPos.a, 20);
  EXPECT_EQ(turn->speedPoints(), (std::vector<SpeedPoint>{{1.0, 1.0}}));

  // The old drawing is gone; the bounds are the new ones; the points stay for the drawing file.
  EXPECT_EQ(m.bounds, Rect2d(0, 0, 105, 50));
  EXPECT_EQ(t.points.size(), 10u);
}
