#pragma once
// The spline analysers: one cubic curve in two or three dimensions, built from a definition
// (control points and knots) or through points, then evaluated, measured, sampled, tested for
// straightness and split. newSpline2DAnalyer and newSpline3DAnalyer hand out new objects that the
// caller owns and deletes. An analyser without a curve (never set, or its last definition or fit
// was refused) answers false, empty lists and zero values. Non-finite input, too few points and
// unusable knot vectors are refused; nothing throws.
//
// Operations that the callers name differently share one implementation: setCurve is setNurbs,
// fitThrough is fit, pointAt is evaluate; sample and buildLengthTable come from one sampling.
#include <cstddef>
#include <vector>

#include "app/model/Geometry.h"

// A sample of the curve: parameter, point, arc length from the first sample.
struct SplineSample2d {
  double t, x, y, s;
};
struct SplineSample3d {
  double t, x, y, z, s;
};

// An arc-length table entry: parameter, point, arc length from the curve start, speed |dC/dt|,
// unit tangent and curvature vector (towards the centre of curvature, its length the curvature).
struct SplineLengthEntry2d {
  double t, x, y, s, speed, tx, ty, kx, ky;
};
struct SplineLengthEntry3d {
  double t, x, y, z, s, speed, tx, ty, tz, kx, ky, kz;
};
static_assert(sizeof(SplineSample2d) == 4 * sizeof(double));
static_assert(sizeof(SplineSample3d) == 5 * sizeof(double));
static_assert(sizeof(SplineLengthEntry2d) == 9 * sizeof(double));
static_assert(sizeof(SplineLengthEntry3d) == 12 * sizeof(double));

class ISpline2DAnalyer {
 public:
  virtual ~ISpline2DAnalyer() = default;

  // The curve of n >= 4 control points and n + 4 knots. reserved: callers pass 0. degree must
  // be 3.
  virtual bool setNurbs(const std::vector<Point2d>& controlPoints,
                        const std::vector<double>& knots, int reserved, int degree) = 0;
  bool setCurve(const std::vector<Point2d>& controlPoints, const std::vector<double>& knots,
                int reserved, int degree) {
    return setNurbs(controlPoints, knots, reserved, degree);
  }
  // The C2 cubic through the points (parameter 0 to 1 by chord length; repeated points count
  // once; at least two distinct points). A given end tangent fixes the direction at that end (a
  // zero or non-finite one is refused); a free end has no curvature. degree must be 3.
  virtual bool fit(const std::vector<Point2d>& points, const Point2d* startTangent,
                   const Point2d* endTangent, int degree) = 0;
  bool fitThrough(const std::vector<Point2d>& points, const Point2d* startTangent,
                  const Point2d* endTangent, int degree) {
    return fit(points, startTangent, endTangent, degree);
  }

  virtual bool hasCurve() const = 0;
  // The definition of the curve built.
  virtual const std::vector<double>& knots() const = 0;
  virtual const std::vector<Point2d>& controlPoints() const = 0;
  virtual double startParameter() const = 0;
  virtual double endParameter() const = 0;

  // Parameters outside the curve's range are taken at the nearest end.
  virtual Point2d evaluate(double t) const = 0;
  Point2d pointAt(double t) const { return evaluate(t); }
  // First derivative dC/dt.
  virtual Point2d derivative(double t) const = 0;
  // Unit tangent (where the curve stops for an instant: the direction it moves on in).
  virtual Point2d tangentAt(double t) const = 0;
  // Curvature vector; a cusp gives a vector of length 1e12.
  virtual Point2d curvatureAt(double t) const = 0;

  virtual double length() const = 0;
  // Parameter at arc length s from the start (clamped to the curve).
  virtual double parameterAtLength(double s) const = 0;

  // Samples from the start to the end of the curve, at most maxStep apart along the curve and
  // turning by at most maxTurnDeg degrees from one to the next (callers pass 1.0, 1.0 or 1.0, 0.1).
  // Parameters and lengths never decrease. False (empty list) without a curve or for a step or
  // angle that is not positive and finite.
  virtual bool sample(std::vector<SplineSample2d>& out, double maxStep, double maxTurnDeg) const = 0;
  virtual bool buildLengthTable(std::vector<SplineLengthEntry2d>& table, double maxStep,
                                double maxTurnDeg) const = 0;
  // One point per fraction of the full length (the last table entry's length, or the curve's
  // own without a table); fractions are clamped to [0, 1].
  virtual bool pointsAtFractions(std::vector<Point2d>& out,
                                 const std::vector<SplineLengthEntry2d>& table,
                                 const std::vector<double>& fractions) const = 0;

  // True when the curve runs straight from end to end within tol (every control point within tol
  // of the line through the ends, advancing along it). ends (may be null) receives the two ends.
  virtual bool isStraight(Point2d* ends, double tol) const = 0;
};

class ISpline3DAnalyer {
 public:
  virtual ~ISpline3DAnalyer() = default;

  virtual bool setNurbs(const std::vector<Point3d>& controlPoints,
                        const std::vector<double>& knots, int reserved, int degree) = 0;
  bool setCurve(const std::vector<Point3d>& controlPoints, const std::vector<double>& knots,
                int reserved, int degree) {
    return setNurbs(controlPoints, knots, reserved, degree);
  }
  virtual bool fit(const std::vector<Point3d>& points, const Point3d* startTangent,
                   const Point3d* endTangent, int degree) = 0;
  bool fitThrough(const std::vector<Point3d>& points, const Point3d* startTangent,
                  const Point3d* endTangent, int degree) {
    return fit(points, startTangent, endTangent, degree);
  }

  virtual bool hasCurve() const = 0;
  virtual const std::vector<double>& knots() const = 0;
  virtual const std::vector<Point3d>& controlPoints() const = 0;
  virtual double startParameter() const = 0;
  virtual double endParameter() const = 0;

  virtual Point3d evaluate(double t) const = 0;
  Point3d pointAt(double t) const { return evaluate(t); }
  virtual Point3d derivative(double t) const = 0;
  virtual Point3d tangentAt(double t) const = 0;
  virtual Point3d curvatureAt(double t) const = 0;

  virtual double length() const = 0;
  virtual double parameterAtLength(double s) const = 0;

  virtual bool sample(std::vector<SplineSample3d>& out, double maxStep, double maxTurnDeg) const = 0;
  // The same with at most maxSamples samples beyond two per polynomial piece (sample has the
  // library's own bound, which also caps maxSamples); the step and angle relax to keep it.
  virtual bool sampleAtMost(std::vector<SplineSample3d>& out, double maxStep, double maxTurnDeg,
                            std::size_t maxSamples) const = 0;
  virtual bool buildLengthTable(std::vector<SplineLengthEntry3d>& table, double maxStep,
                                double maxTurnDeg) const = 0;
  virtual bool pointsAtFractions(std::vector<Point3d>& out,
                                 const std::vector<SplineLengthEntry3d>& table,
                                 const std::vector<double>& fractions) const = 0;

  virtual bool isStraight(Point3d* ends, double tol) const = 0;

  // The curve cut at every joint where it breaks or turns (a knot of multiplicity 3 or more with
  // a jump of position or tangent direction): one piece when it is smooth throughout. Each piece
  // has clamped knots (each end four times) on its own stretch of the curve's parameter, its
  // control points, no fit points, zero tangents, degree 3 and flags 0. False without a curve.
  virtual bool splitPieces(std::vector<SplinePiece>& pieces) const = 0;
  // The curve cut at the given parameters: one piece more than there are parameters, in order.
  // False (no pieces) when a parameter is not finite, not strictly inside the curve's range or
  // repeated.
  virtual bool splitAt(std::vector<SplinePiece>& pieces,
                       const std::vector<double>& parameters) const = 0;
};

ISpline2DAnalyer* newSpline2DAnalyer();
ISpline3DAnalyer* newSpline3DAnalyer();
