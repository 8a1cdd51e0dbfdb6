#pragma once
// The drawing tools whose result is a bulge polyline, an ellipse-shaped spline or a free spline:
// the polyline (line and arc mode, ended by the finish or enclose command), rectangle, rounded
// rectangle, regular polygon and star (complete by their clicks), ellipse and spline (ended by
// the commands).
#include "app/editing/BulgeGeometry.h"
#include "app/editing/CreateGlyph.h"
#include "app/spline/SplineRecords.h"

class CCreateLwploy : public ICreateGlyph {
 public:
  CCreateLwploy();

  std::unique_ptr<IEditableGlyph> createGlyph() override;
  void drawPreview(const Rect2d& view, double catchSize) override;
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return false; }
  void addTypedPoint(double, double) override {}
  bool endsByCommand() const override { return shapeKind_ == 0; }

  // Ends the shape closed: a pending rubber vertex is dropped, the closing piece gets its bulge.
  void close();
  // The bulge of the piece that ends at the last vertex: 0 in line mode; in arc mode the arc
  // that leaves the vertex before tangent to the piece arriving there (+x for the first).
  double nextBulge() const;

  bool arcMode() const { return arcMode_; }
  void setArcMode(bool on) { arcMode_ = on; }
  const std::vector<LwpolyVertex>& vertices() const { return vertices_; }
  int closed() const { return closed_; }
  int shapeKind() const { return shapeKind_; }
  // The last vertex is a clicked one, not the rubber vertex that follows the cursor.
  bool committed() const { return committed_; }

 protected:
  // A closed shape of `count` zero vertices.
  CCreateLwploy(int shapeKind, size_t count);
  void tessellatePreview(double tol);
  // Preview points: the vertices and the first again.
  void outlinePreview();

  std::vector<LwpolyVertex> vertices_;
  int closed_ = 0;
  bool arcMode_ = false;
  int shapeKind_ = 0;
  bool committed_ = false;
};

// One corner, then the opposite corner.
class CCreateRect : public CCreateLwploy {
 public:
  CCreateRect();
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return clickCount_ == 2; }
  void addTypedPoint(double x, double y) override;

 protected:
  CCreateRect(size_t count);
  // True when p can be the second corner; typed: refused only within the click square.
  bool cornerUsable(const Point2d& p, bool typed) const;
  void cornerInput(const Point2d& p, bool typed);
  void updateRect();

  Point2d first_, second_;
};

// The rectangle's two corners, then a point whose distance from the second corner sets the
// corner radius (at most half the shorter side).
class CCreateRoundRect : public CCreateRect {
 public:
  CCreateRoundRect();
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return clickCount_ == 3; }
  void addTypedPoint(double x, double y) override;

  double cornerRadius() const { return radius_; }

 private:
  // False (nothing changed) below a radius of 0.02.
  bool radiusInput(const Point2d& p);

  double radius_ = 0.0;
};

// Centre, then the first corner; 3 to 360 sides.
class CCreatePolygon : public CCreateLwploy {
 public:
  explicit CCreatePolygon(int sides);
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return clickCount_ == 2; }
  void addTypedPoint(double x, double y) override;

  int sides() const { return sides_; }

 private:
  void input(const Point2d& p, bool typed, bool click);
  void update();

  Point2d centre_, corner_;
  int sides_;
};

// Centre, the first outer point, then the inner radius; 3 to 360 points.
class CCreateStar : public CCreateLwploy {
 public:
  explicit CCreateStar(int points);
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return clickCount_ == 3; }
  void addTypedPoint(double x, double y) override;

  double innerRadius() const { return innerRadius_; }
  int points() const { return points_; }

 private:
  void input(const Point2d& p, bool typed);
  void update();

  Point2d centre_, outer_;
  double innerRadius_ = 0.0;
  int points_;
};

// Centre, end of the major axis, then a point whose distance from the centre sets the minor axis.
// The result is a spline.
class CCreateEllipse : public ICreateGlyph {
 public:
  CCreateEllipse();
  std::unique_ptr<IEditableGlyph> createGlyph() override;
  void drawPreview(const Rect2d& view, double catchSize) override;
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return clickCount_ == 3; }
  void addTypedPoint(double x, double y) override;

  const EllipseGeom& ellipse() const { return ellipse_; }

 private:
  void input(const Point2d& p, bool typed);
  void tessellatePreview(double tol);
  Point2d centre() const { return {ellipse_.centreX, ellipse_.centreY}; }

  EllipseGeom ellipse_;
  Point2d cursor_;
};

// A spline through the clicked points.
class CCreateSpline : public ICreateGlyph {
 public:
  CCreateSpline();
  // None below two points, a segment for two, else the spline.
  std::unique_ptr<IEditableGlyph> createGlyph() override;
  void drawPreview(const Rect2d& view, double catchSize) override;
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return false; }
  void addTypedPoint(double, double) override {}
  bool endsByCommand() const override { return true; }

  // Ends the spline closed through its first point again.
  void close();
  // Drops every point within 0.001 in x and y of the previous kept point.
  void removeNearDuplicates();

  const std::vector<Point2d>& points() const { return definition_.fitPoints; }
  bool committed() const { return committed_; }

 private:
  void dropRubberPoint();
  void rebuildPreview();

  NurbsCurve2d definition_;
  bool committed_ = false;
};
