#pragma once
// Arc geometry of bulge polylines: the arc a bulge describes between two points, the arc leaving
// a point in a given direction, the tessellation of a bulge vertex list, of a full circle and of
// an elliptic arc.
#include <vector>

#include "app/model/Geometry.h"

struct EllipseGeom;

// One vertex of a bulge polyline. The bulge belongs to the piece from this vertex to the next:
// tan(sweep / 4), positive counter-clockwise, below 1e-5 in magnitude straight.
struct LwpolyVertex {
  double bulge = 0.0;
  double x = 0.0;
  double y = 0.0;
  Point2d point() const { return {x, y}; }
  bool operator==(const LwpolyVertex&) const = default;
};

// The whole arc record for a bulge between two points; false (record untouched) when |bulge| is
// below 1e-5 or the values are not usable. Coincident ends give radius 1 and a zero sweep.
bool arcFromBulge(ArcGeom& arc, const Point2d& start, const Point2d& end, double bulge);
// Centre, radius and angles of the arc that leaves start along the unit direction and ends at end
// (end points not written). False, record untouched, when end lies on the line of the direction
// (a straight piece, bulge 0).
bool tangentArc(ArcGeom& arc, const Point2d& start, const Point2d& end, const Point2d& direction);
// The vertex list as points, joints once; bit 0 of closed adds the piece back to the first vertex.
// Tolerance at least 0.0001, maximum step at least 0.001.
void tessellateBulgeList(std::vector<Point2d>& out, const std::vector<LwpolyVertex>& vertices,
                         int closed, double tol, double maxStep);
// How many points tessellateBulgeList makes of the list, without making them.
std::size_t tessellatedBulgeListPoints(const std::vector<LwpolyVertex>& vertices, int closed, double tol,
                                       double maxStep);
// The circle as an arc from 0 to 2 pi, in at most maxCount segments (the step grows instead).
void tessellateCircle(std::vector<Point2d>& out, const Point2d& centre, double radius, double tol,
                      double maxStep, int maxCount = geo::kMaxSamplePoints - 1);
// How many points tessellateCircle makes, without making them.
std::size_t tessellatedCirclePoints(double radius, double tol, double maxStep, int maxCount = geo::kMaxSamplePoints - 1);
// The elliptic arc from its start to its end parameter: m + 1 points, m the sweep over the step
// (the smaller of maxStep over the larger semi-axis and the chord angle of tol), rounded, at
// least 1 and at most maxCount. Empty when a semi-axis, the sweep, tol or maxStep is below 1e-5.
void tessellateEllipse(std::vector<Point2d>& out, const EllipseGeom& ellipse, double tol, double maxStep,
                       int maxCount = geo::kMaxSamplePoints - 1);
