#pragma once
// Spline definition records handed between the importers, the drawing tools, the spline
// primitive and the path planner: the two-dimensional NurbsCurve2d (its three-dimensional twin
// SplinePiece lives with the geometry records), the ellipse record, and the repairs applied to
// definitions read from other programs.
#include <cstdint>
#include <vector>

#include "app/model/Geometry.h"

struct NurbsCurve2d {
  std::vector<double> knots;
  std::vector<Point2d> controlPoints;
  std::vector<Point2d> fitPoints;
  Point2d startTangent, endTangent;
  int32_t degree = 0;
  int32_t flags = 0;

  // Drops a second control point (and the second knot) that lies within 0.01 of the first in x
  // and y, repeatedly, then the same at the end (the point and knot before the last); finally
  // clamps m = min(knots / 2, knots - control points) knots at each end when m >= 2.
  void trimDuplicateEnds();
  // Makes a usable clamped cubic knot vector for n control points: three control points get the
  // third doubled; n + 2 or n + 3 knots get their end knots repeated up to n + 4; then the first
  // and last four knots are made equal. Any other knot count is replaced by the clamped uniform
  // vector 0, 0, 0, 0, 1 / (n - 3) ... (n - 4) / (n - 3), 1, 1, 1, 1. Fewer than three control
  // points: nothing.
  void makeClampedKnots();
};

// Whole-value copy.
void assignSplineRecord(NurbsCurve2d& target, const NurbsCurve2d& source);

// The three-dimensional twins of the two repairs (x, y and z compared).
void trimDuplicateEnds(SplinePiece& piece);
void makeClampedKnots(SplinePiece& piece);

// An elliptic arc: centre, major axis end relative to the centre, minor-to-major ratio, start and
// end parameter in radians (the layout of the drawing reader's ellipse entity).
struct EllipseGeom {
  double centreX = 0.0, centreY = 0.0;
  double majorX = 1.0, majorY = 0.0;
  double ratio = 1.0;
  double startParam = 0.0, endParam = 0.0;
};
static_assert(sizeof(EllipseGeom) == 7 * sizeof(double));

// Every point (x, y) becomes (x cos a - y sin a, x sin a + y cos a): a counter-clockwise turn
// about the origin.
void rotatePoints2d(std::vector<Point2d>& points, double angle);
