#pragma once
// Small builders of taught points.
#include <vector>

#include "app/model/drawing/TeachProgram.h"

namespace teachfix {

inline TeachPoint pt(double x, double y, int shape = TeachShape::Line, int kind = TeachMotionKind::Process,
                     int layer = 0, double speed = 1.0) {
  TeachPoint p;
  p.pose.x = x;
  p.pose.y = y;
  p.shape = shape;
  p.motionKind = kind;
  p.layer = layer;
  p.speed = speed;
  return p;
}

inline TeachPoint idle(double x, double y, int layer = 0) {
  return pt(x, y, TeachShape::Line, TeachMotionKind::IdleMove, layer);
}
inline TeachPoint weld(double x, double y, int layer = 0) {
  return pt(x, y, TeachShape::Line, TeachMotionKind::PointWeld, layer);
}
inline TeachPoint arcPt(double x, double y) { return pt(x, y, TeachShape::Arc); }
inline TeachPoint splinePt(double x, double y) { return pt(x, y, TeachShape::Spline); }

// Teaches the points one after the other, as the teach commands do.
inline void teachAll(CTeachProgram& t, const std::vector<TeachPoint>& list, bool closeCircle = false) {
  for (const TeachPoint& p : list) t.insertPoint(p, closeCircle);
}

// Sets the points as a loaded file would, then rebuilds.
inline void load(CTeachProgram& t, const std::vector<TeachPoint>& list) {
  t.points = list;
  t.currentIndex = -1;
  t.rebuild();
}

}  // namespace teachfix
