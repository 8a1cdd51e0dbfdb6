#pragma once
// Plain value records of positions, points, boxes and arcs, and the free helpers that compute
// with them. Lengths in mm, rotary axes in degrees, arc angles in radians counter-clockwise from
// +x; a clockwise arc runs with decreasing angle. 2D vectors shorter than 1e-8 count as zero.
// Tolerances are explicit. No helper keeps state.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shared/AxisPosition.h"

namespace geo {
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kHalfPi = 0.5 * kPi;
inline constexpr double kDegToRad = 0.017453292519943295;
// Upper bound of the points one tessellation or sampling of a primitive produces.
inline constexpr int kMaxSamplePoints = 1000000;
}  // namespace geo

bool isFiniteAxis(const AxisPosition& p);

struct Point2d {
  double x = 0.0, y = 0.0;

  // point -= origin; the result is also returned.
  Point2d subtractInPlace(const Point2d& origin);
  bool isFinite() const;
  bool operator==(const Point2d&) const = default;
};

inline Point2d operator+(const Point2d& p, const Point2d& q) { return {p.x + q.x, p.y + q.y}; }
inline Point2d operator-(const Point2d& p, const Point2d& q) { return {p.x - q.x, p.y - q.y}; }
inline Point2d operator*(const Point2d& p, double k) { return {p.x * k, p.y * k}; }
inline Point2d operator*(double k, const Point2d& p) { return {p.x * k, p.y * k}; }
inline double dot2d(const Point2d& u, const Point2d& v) { return u.x * v.x + u.y * v.y; }
inline double cross2d(const Point2d& u, const Point2d& v) { return u.x * v.y - u.y * v.x; }
inline Point2d xyOf(const AxisPosition& p) { return {p.x, p.y}; }

struct Point3d {
  double x = 0.0, y = 0.0, z = 0.0;
  bool operator==(const Point3d&) const = default;
};

// An axis-aligned box; all zero when freshly reset.
struct Rect2d {
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;

  Rect2d() = default;
  // The two corners, normalised.
  Rect2d(double x1, double y1, double x2, double y2);

  // minX - tol < x < maxX + tol and the same in y (strict).
  bool containsTol(const Point2d& p, double tol) const;
  // Inclusive.
  bool contains(const Point2d& p) const;
  void setCorners(const Point2d& a, const Point2d& b);
  void setCorners2(const Point2d& a, const Point2d& b);
  void normalize();
  Rect2d assignTo(const Rect2d& other);
  double maxExtent() const;
  double width() const { return maxX - minX; }
  double height() const { return maxY - minY; }
  Point2d centre() const { return {(minX + maxX) * 0.5, (minY + maxY) * 0.5}; }
  // Grows the box to hold the point.
  void include(const Point2d& p);
  void include(const Rect2d& r);
  // Sides move inwards by dx (left, right) and dy (bottom, top); the box collapses to its centre
  // line and never turns over.
  void shrink(double dx, double dy);
  // Every side moves inwards by that fraction of half the size; a negative fraction grows the box.
  void shrinkByFraction(double fraction);
  bool operator==(const Rect2d&) const = default;
};

struct Segment2d {
  Point2d start, end;
};

// A circular arc. The sweep is endAngle - startAngle (positive counter-clockwise); the end points
// follow centre, radius and angles through updateEndPoints.
struct ArcGeom {
  Point2d centre;
  double radius = 0.0;
  double startAngle = 0.0;
  double endAngle = 0.0;
  Point2d startPoint, endPoint;

  static ArcGeom make(const Point2d& centre, double radius, double startAngle, double endAngle);
  void updateEndPoints();
  // Shifts both angles by whole turns until the start lies in (-pi, pi]; the sweep stays.
  void normalizeStart();
  void normalize();
  void reverse();
  void bounds(Rect2d& out) const;
  // The same from the stored end points (current after updateEndPoints).
  void boundsFromEndPoints(Rect2d& out) const;
  double sweep() const { return endAngle - startAngle; }
  bool isClockwise() const { return endAngle < startAngle; }
  Point2d pointAtAngle(double angle) const;
  bool isFinite() const;
};

// An arc with the 6-axis positions of its two ends.
struct ArcSpec {
  ArcGeom arc;
  AxisPosition startPos, endPos;

  void reverse();
  void resetEnds();
};

// One piece of a polyline primitive: an arc when isArc is set, else the line; cumulativeLength is
// the length of this piece and all before it.
struct PolyPiece {
  bool isArc = false;
  ArcGeom arc;
  Segment2d line;
  double cumulativeLength = 0.0;
  double length = 0.0;
};

// One piece of a spline curve: knots, control points, fit points, end tangents, degree, flags.
struct SplinePiece {
  std::vector<double> knots;
  std::vector<Point3d> controlPoints;
  std::vector<Point3d> fitPoints;
  Point3d startTangent, endTangent;
  int32_t degree = 0;
  int32_t flags = 0;

  // Reversed knot vector (still increasing) and reversed point lists; tangents, degree and flags
  // stay.
  void reverse();
};

struct SplineSpec {
  SplinePiece piece;
  AxisPosition startPos, endPos;

  void reverse();
};

AxisPosition axisAdd(const AxisPosition& p, const AxisPosition& q);
AxisPosition axisSub(const AxisPosition& p, const AxisPosition& q);
AxisPosition axisScale(const AxisPosition& p, double factor);
// Euclidean distance over the first n axes (x first); when n < 6 the larger of that and every
// absolute difference of the remaining axes.
double axisDistance(const AxisPosition& p, const AxisPosition& q, int n);
bool isNearAxis(const AxisPosition& p, const AxisPosition& q, double tol);
bool isNear2d(const Point2d& p, const Point2d& q, double tol);
bool isNearPoint3d(const Point3d& p, const Point3d& q, double tol);

// Halves away from zero; values beyond the int range saturate, NaN gives 0.
int roundHalfAway(double x);
int roundHalfAwayInt(int x);

double length2d(const Point2d& v);
double distance2d(const Point2d& p, const Point2d& q);
// v / |v|; throws the text "try to calc normal of a zero vctor" (a const char*) when |v| < 1e-8.
Point2d unitVector2d(const Point2d& v);
// Angle from u to v in (-pi, pi]; 0 when |u - v| < 1e-8.
double signedAngle2d(const Point2d& u, const Point2d& v);
// Unsigned angle between u and v, or def when either is shorter than 1e-8.
double angleBetween2d(const Point2d& u, const Point2d& v, double def);
double clampedAcos(double x);
// Rotation by minus angleDeg, then separate scales.
Point2d rotateScale2d(const Point2d& v, const Point2d& scale, double angleDeg);
// 0 when p lies within tol of r in x and y, else the quadrant 1 to 4 of p about r.
int quadrantOf(const Point2d& r, const Point2d& p, double tol);
bool isNearlyCollinear(const Point2d& a, const Point2d& b, const Point2d& c, double tol);
// Box of the points 0, 1, 1 + step, 1 + 2 step ... (step = n / k, at least 1; k = 0 means n); an
// empty list leaves the box untouched.
void boundsOfPoints(const std::vector<Point2d>& points, int k, Rect2d& out);
Segment2d makeSegment2d(const Point2d& a, const Point2d& b);
// The angle reduced into (-pi, pi] when above pi, lifted once by 2 pi when below start, then
// compared with end. Callers pass start <= end.
bool isAngleInArc(double angle, double start, double end);
// Turns every point about the centre by the angle (radians, counter-clockwise).
void rotatePoints(std::vector<Point2d>& points, const Point2d& centre, double angle);

Point2d circleCentre3(const Point2d& p1, const Point2d& p2, const Point2d& p3);
bool arcFrom3Points(ArcGeom& out, const Point2d& start, const Point2d& middle, const Point2d& end);
bool arcFromChordRadius(ArcGeom& out, const Point2d& start, const Point2d& end, double radius,
                        bool clockwise);
bool arcFromCentre(ArcGeom& out, const Point2d& centre, const Point2d& start, const Point2d& end,
                   bool clockwise, double tol);
// count + 1 points from the exact start point to the exact end point; empty for degenerate input.
void tessellateArc(std::vector<Point2d>& out, const ArcGeom& arc, double chordTol, double maxStep);
// The same with at most maxCount segments (the step grows instead).
void tessellateArcCapped(std::vector<Point2d>& out, const ArcGeom& arc, double chordTol,
                         double maxStep, int maxCount);
// How many points tessellateArcCapped makes of that arc, without making them.
std::size_t tessellatedArcPoints(const ArcGeom& arc, double chordTol, double maxStep, int maxCount);
int reversePolyPieces(std::vector<PolyPiece>& pieces);
