#pragma once
// What the PLT (HP-GL) reader records of a plot, in millimetres and radians: segments,
// rectangles, circles, circular and elliptic arcs and cubic splines, each with its pen number.
#include <memory>
#include <vector>

#include "app/model/Geometry.h"
#include "app/spline/SplineRecords.h"

namespace PltParse {

enum PltEntityKind : int {
  PltKindSegment = 1,
  PltKindRect = 2,
  PltKindCircle = 3,
  PltKindArc = 4,
  PltKindEllipseArc = 5,
  PltKindSpline = 6,
};

class CPltEntity {
 public:
  explicit CPltEntity(int kind) : kind(kind) {}
  virtual ~CPltEntity() = default;
  virtual void translate(double dx, double dy) = 0;
  // Points and lengths times the factors; a negative factor mirrors.
  virtual void scale(double sx, double sy) = 0;
  // The other entity describes the same shape (rectangles only).
  virtual bool isSame(const CPltEntity& /*other*/) const { return false; }
  // The entity's axis-aligned box.
  virtual Rect2d box() const = 0;

  int kind;
  int pen = 0;
};

class CPltSegment2d final : public CPltEntity {
 public:
  CPltSegment2d() : CPltEntity(PltKindSegment) {}
  CPltSegment2d(double x1, double y1, double x2, double y2)
      : CPltEntity(PltKindSegment), x1(x1), y1(y1), x2(x2), y2(y2) {}
  void translate(double dx, double dy) override;
  void scale(double sx, double sy) override;
  Rect2d box() const override { return Rect2d(x1, y1, x2, y2); }

  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// (x1, y1) the pen position when it was drawn, (x2, y2) the opposite corner.
class CPltRect2d final : public CPltEntity {
 public:
  CPltRect2d() : CPltEntity(PltKindRect) {}
  CPltRect2d(double x1, double y1, double x2, double y2) : CPltEntity(PltKindRect), x1(x1), y1(y1), x2(x2), y2(y2) {}
  void translate(double dx, double dy) override;
  void scale(double sx, double sy) override;
  // All four values within 0.01.
  bool isSame(const CPltEntity& other) const override;
  Rect2d box() const override { return Rect2d(x1, y1, x2, y2); }

  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class CPltCircle2d final : public CPltEntity {
 public:
  CPltCircle2d() : CPltEntity(PltKindCircle) {}
  CPltCircle2d(double cx, double cy, double r) : CPltEntity(PltKindCircle), cx(cx), cy(cy), r(r) {}
  void translate(double dx, double dy) override;
  // The radius scales only when the two factors agree within 1e-8.
  void scale(double sx, double sy) override;
  Rect2d box() const override { return Rect2d(cx - r, cy - r, cx + r, cy + r); }

  double cx = 0, cy = 0, r = 0;
};

// Counter-clockwise from start to end.
class CPltArc2d final : public CPltEntity {
 public:
  CPltArc2d() : CPltEntity(PltKindArc) {}
  void translate(double dx, double dy) override;
  void scale(double sx, double sy) override;
  Rect2d box() const override;
  ArcGeom geometry() const;

  double cx = 0, cy = 0, r = 0;
  double start = 0, end = 0;
  double startX = 0, startY = 0, endX = 0, endY = 0;
};

// Centre, major axis end relative to the centre, axis ratio, start and end parameter.
class CPltEllipseArc2d final : public CPltEntity {
 public:
  CPltEllipseArc2d() : CPltEntity(PltKindEllipseArc) {}
  void translate(double dx, double dy) override;
  // Exact for an axis-aligned major axis (as the reader records them).
  void scale(double sx, double sy) override;
  Rect2d box() const override;
  EllipseGeom geometry() const { return EllipseGeom{cx, cy, ax, ay, ratio, start, end}; }

  double cx = 0, cy = 0, ax = 0, ay = 0, ratio = 1;
  double start = 0, end = 0;
};

class CPltNubrs2d final : public CPltEntity {
 public:
  CPltNubrs2d();
  void translate(double dx, double dy) override;
  void scale(double sx, double sy) override;
  // The box of the control points.
  Rect2d box() const override;

  NurbsCurve2d curve;
};

using PltEntityList = std::vector<std::unique_ptr<CPltEntity>>;

// Start and end angles of an arc mirrored by negative factors (x: a -> pi - a, y: a -> -a, the
// two swapped when exactly one factor is negative), counter-clockwise again.
void mirrorArcAngles(double& start, double& end, bool mirrorX, bool mirrorY);

}  // namespace PltParse
