#pragma once
// A cubic spline in x, y, z between two machine positions (their a, b and c change linearly
// along it). The definition (knots, control points, fit points) is evaluated by a spline
// analyser; everything drawn, measured and hit-tested comes from its table of samples.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/editing/ExpansionBudget.h"
#include "app/spline/SplineAnalyer.h"
#include "app/spline/SplineRecords.h"

class CEditableSpline final : public IEditableGlyph {
 public:
  CEditableSpline();
  ~CEditableSpline() override;

  const SplinePiece& definition() const { return def; }
  const AxisPosition& splineStart() const { return startRec; }
  const AxisPosition& splineEnd() const { return endRec; }
  bool hasAnalyser() const { return analyser != nullptr; }
  const std::vector<SplineSample3d>& samples() const { return table; }
  double zMin() const { return zLow; }
  double zMax() const { return zHigh; }
  const std::vector<bool>& controlPointFlags() const { return cpFlags; }

  // Setters: each replaces the definition and rebuilds; false (nothing changes) for values that
  // are not finite.
  bool setSpline(const SplinePiece& definition, const AxisPosition& start, const AxisPosition& end);
  bool setSpline(const SplineSpec& s) { return setSpline(s.piece, s.startPos, s.endPos); }
  // As setSpline; x, y, z of the positions then come from the first and last control point.
  bool setSplineWithEnds(const SplinePiece& definition, const AxisPosition& start,
                         const AxisPosition& end);
  // Both positions zero, no samples: the control polygon is drawn and measured (preview loads).
  bool setControlPolygon(const SplinePiece& definition);
  // A two-dimensional definition at height 0, as a control polygon.
  bool setFitPoints(const NurbsCurve2d& curve);
  // A two-dimensional definition with the heights of the two positions.
  bool setFitPointsWithTangents(const NurbsCurve2d& curve, const AxisPosition& start,
                                const AxisPosition& end);
  // A chain of cubic Bezier pieces on the ellipse or arc. False for an unusable ellipse (axis or
  // ratio not positive, a sweep of more than two turns) or arc (radius not positive, a sweep of
  // more than two turns).
  bool setFromEllipse(const EllipseGeom& ellipse, const AxisPosition& start, const AxisPosition& end);
  bool setFromArc(const ArcGeom& arc, const AxisPosition& start, const AxisPosition& end);
  bool setFromArc(const ArcSpec& a) { return setFromArc(a.arc, a.startPos, a.endPos); }
  // The fewest samples a curve of at least that length is sampled into.
  static std::size_t leastSamples(double length);

  // The same knots, degree and flags; control and fit points with their x, y and a z rising
  // evenly from startZ to endZ along each list (0 everywhere when both are 0); zero tangents.
  static SplinePiece toSplinePiece(const NurbsCurve2d& curve, double startZ, double endZ);
  static NurbsCurve2d toNurbsCurve2d(const SplinePiece& piece);

  // The analyser's straightness test with the curve's two ends; false without analyser.
  bool isStraight(Point3d* ends, double tol) const;
  // The curve in smooth pieces, also cut where two control points coincide at a double knot;
  // true when more than one piece results. False (no pieces) without analyser.
  bool splitAt(std::vector<SplinePiece>& pieces) const;
  // Conversions through the samples (linear between them; 0 with fewer than two samples).
  double parameterAtLength(double fraction) const;
  double lengthAtParameter(double t) const;

  void rebuildAnalyser();
  void resample();

  std::unique_ptr<IEditableGlyph> clone() const override;
  void drawDragPreview(const Rect2d& view, double size) const override;
  void drawHandles(const Rect2d& view, double size) const override;
  void translate6d(const AxisPosition& offset) override;
  void translateXY(const Point2d& offset) override;
  void rotate(const Point2d& centre, double angle) override;
  void scaleAxes(const AxisPosition& centre, const AxisPosition& factors) override;
  void scale(const AxisPosition& centre, double factor) override;
  bool isPlanar() const override;
  void mirror(const Point2d& point, bool aboutHorizontal) override;
  bool hitTestPath(AxisPosition* outPoint, double* outFraction, const AxisPosition& point,
                   double tol, bool fromEnd) const override;
  bool hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& point, double tol,
                     bool fromEnd) const override;
  bool hitTest(const Point2d& point, double tol) const override;
  bool hitHandle(AxisPosition& outHandle, const Point2d& point, double tol) const override;
  bool beginDrag(const Point2d& point, double tol) override;
  bool endDrag(const Point2d& point) override;
  bool setHandleTarget(const Point2d& point) override;
  AxisPosition pointAt(double fraction) const override;
  AxisPosition directionAt(double fraction) const override;
  void deselectHandles() override;
  int memorySize() const override;
  bool load(CSerialEng& file, int version, bool light) override;
  void save(CSerialEng& file, int level) const override;
  bool isSameAs(const IEditableGlyph& other, double tol) const override;
  void getKeyPoints(std::vector<Point2d>& out) const override;
  void setEndPoint(const AxisPosition& point, bool atStart) override;
  bool isShorterThan(double baseDistance, double length) const override;
  bool hasArcs() const override { return false; }
  bool applyProperties(const GraphPropRecord& values) override;
  void fillProperties(GraphPropRecord& values, GraphPropMask& mask) const override;
  void sampleRange(std::vector<Point2d>& out, double from, double to, double chordTol,
                   double maxStep, double maxAngleDeg) const override;

 private:
  // The interval of the samples hit by the point (in x/y, or x/y/z with threeD), scanning from
  // the first or the last interval; its index and the hit parameter.
  bool hitSamples(const double* q, bool threeD, double tol, bool fromEnd, double& hitT) const;
  double footParameter(const double* q, bool threeD, double t, double lo, double hi) const;
  void setDefinitionOnly(const SplinePiece& definition);
  void endsFromControlPoints(AxisPosition& start, AxisPosition& end) const;
  int firstFlagged() const;
  void moveControlPoint(std::vector<Point3d>& points, const Point3d& at, const Point2d& to) const;

  SplinePiece def;
  AxisPosition startRec, endRec;
  double zLow = 0.0, zHigh = 0.0;
  std::vector<double> dragKnots;
  std::vector<Point3d> dragPoints, dragFitPoints;
  std::unique_ptr<ISpline3DAnalyer> analyser;
  std::vector<SplineSample3d> table;
  std::vector<bool> cpFlags, fitFlags;
};
