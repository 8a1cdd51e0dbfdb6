// One element of a contour's motion path, shared by the drawing model (which builds it) and path
// planning (which smooths, plans and samples it).
#pragma once

#include <cstdint>
#include <vector>

#include "app/model/Geometry.h"

enum class PathSegmentKind : int32_t { Point = 0, Line = 1, Arc = 2, Spline = 3 };

struct PathSegment {
  // PathSegmentKind as its integer code.
  int32_t kind = 0;
  // Length in mm.
  double length = 0.0;
  // Kind 0: the single pose; kind 1: start and end pose.
  std::vector<AxisPosition> points;
  // Kind 2: the arc in path direction with its end poses.
  ArcSpec arc;
  // Kind 3: the spline in path direction with the poses at the ends of the whole spline.
  SplineSpec spline;
  // Kind 3: the used stretch, as length fractions of the spline.
  double fromFraction = 0.0;
  double toFraction = 0.0;

  PathSegmentKind segmentKind() const { return static_cast<PathSegmentKind>(kind); }
  void copyFrom(const PathSegment& other) { *this = other; }
};
