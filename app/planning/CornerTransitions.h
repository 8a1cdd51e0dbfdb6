#pragma once
// Corner transitions of a planar path: tiny pieces are dropped, nearly collinear runs become one
// fitted spline, single pieces are trimmed, and every corner between runs is cut by a short
// spline that leaves and joins the path tangentially and passes the corner within the
// tolerance. A run whose fitted spline would leave its pieces by more than the tolerance is
// split at its joints, which become corners of their own. Time and memory grow linearly with the
// pieces.
#include <memory>
#include <vector>

#include "app/planning/NurbsContour.h"

// A planar copy of one motion path element.
struct SmoothSegment {
  int kind = 0;  // 0 point, 1 line, 2 arc, 3 spline
  double length = 0.0;
  std::vector<Point2d> points;  // a line's start and end, a point's one point
  ArcGeom arc;
  NurbsCurve2d spline;
  double startFraction = 0.0, endFraction = 1.0;  // the used stretch of a spline
};

using ContourList = std::vector<std::unique_ptr<CNurbsContour>>;

namespace transitions {
enum SegmentKind { kPoint = 0, kLine = 1, kArc = 2, kSpline = 3 };
}  // namespace transitions

// The contours of the smoothed path, appended to out in path order; t is the tolerance (mm).
void buildCornerTransitions(const std::vector<SmoothSegment>& segments, double t, ContourList& out);

// The spline across the corner between two lines: control points l and l/2 before the corner on
// A, the corner, l/2 and l after it on B.
std::unique_ptr<CNurbsContour> lineCornerTransition(const SmoothSegment& a, const SmoothSegment& b,
                                                    double l);

// The spline fitted across the corner between any two pieces (contours: those of spline pieces,
// else null): from l before the corner to l after it, passing h = l * o / lmax from the corner
// on the inner side (less for obtuse corners). Null when no curve could be fitted.
std::unique_ptr<CNurbsContour> generalCornerTransition(const SmoothSegment& a, const CNurbsContour* ca,
                                                       const SmoothSegment& b, const CNurbsContour* cb,
                                                       double l, double lmax, double o);

// A single piece without s0 at its start and l at its end. A spline piece's own contour gets that
// stretch and is moved into the result when it is at least 0.01 long (else it stays in own);
// lines and arcs give a new contour when the rest is at least 0.001 long.
std::unique_ptr<CNurbsContour> trimSegment(const SmoothSegment& piece,
                                           std::unique_ptr<CNurbsContour>& own, double s0, double l);

// The spline through the points of a run; null for fewer than two distinct points or a failed fit.
std::unique_ptr<CNurbsContour> fitRun(const std::vector<Point2d>& points, const Point2d& startTangent,
                                      const Point2d& endTangent);

// The points a run of lines and arcs (at least two) is fitted through, from s0 after the start of
// the first to l before the end of the last, about 15 t apart where the pieces are long.
std::vector<Point2d> resampleRun(const std::vector<const SmoothSegment*>& run, double s0, double l,
                                 double t);
