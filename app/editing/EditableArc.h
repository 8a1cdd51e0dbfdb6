#pragma once
// A circular arc whose two ends carry full machine positions, and a full circle that starts and
// ends at its rightmost point with one machine position.
#include "app/editing/EditableGlyph.h"

class CEditableArc final : public IEditableGlyph {
 public:
  CEditableArc();
  explicit CEditableArc(const ArcSpec& arc);

  // The arc with its stored positions (kept as the glyph's start and end positions); x/y of the
  // positions always equal the arc's end points.
  ArcSpec arcSpec() const { return {geom, startPos, endPos}; }
  const ArcGeom& arc() const { return geom; }
  // Copies the record, brings the start angle into (-pi, pi] and takes the positions' x/y from
  // the arc. False (nothing changes) for values that are not finite, a negative radius or a sweep
  // of more than one turn.
  bool setArc(const ArcSpec& arc);
  bool setArcWithEnds(const ArcGeom& arc, const AxisPosition& start, const AxisPosition& end);
  void rebuild();
  // The points the outline of such an arc is sampled into.
  static std::size_t outlinePoints(const ArcGeom& arc);

  // The arc as a drag in progress would leave it (zero without one).
  ArcGeom previewArc() const { return drag ? drag->preview : ArcGeom{}; }
  const Point2d& startHandle() const { return geom.startPoint; }
  const Point2d& endHandle() const { return geom.endPoint; }
  // The point at the middle angle.
  Point2d middleHandle() const;
  const Point2d& centreHandle() const { return geom.centre; }

  std::unique_ptr<IEditableGlyph> clone() const override;
  void drawDirection(const Rect2d& view, double size, int count, bool forward) const override;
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
  bool hasArcs() const override { return true; }
  bool applyProperties(const GraphPropRecord& values) override;
  void fillProperties(GraphPropRecord& values, GraphPropMask& mask) const override;
  void sampleRange(std::vector<Point2d>& out, double from, double to, double chordTol,
                   double maxStep, double maxAngleDeg) const override;

 private:
  // Held only while a handle is grabbed.
  struct Drag {
    ArcGeom preview;
    bool startGrabbed = false, endGrabbed = false, middleGrabbed = false, centreGrabbed = false;
  };

  // The arc refitted through three points unless they are nearly collinear.
  static bool refit(ArcGeom& arc, const Point2d& a, const Point2d& b, const Point2d& c);
  bool setChecked(ArcSpec arc);
  // The rebuild after the end points were computed.
  void rebuildFromEndPoints();

  ArcGeom geom;
  editing::HeapOptional<Drag> drag;
};

class CEditableCircle final : public IEditableGlyph {
 public:
  CEditableCircle();
  CEditableCircle(const Point2d& centre, double radius, const AxisPosition& start);

  const Point2d& centre() const { return cen; }
  double radius() const { return rad; }
  // The start position (kept as the glyph's start position); its x/y are always (centre x +
  // radius, centre y).
  const AxisPosition& start() const { return startPos; }
  // Each sets centre, radius and start and rebuilds; false (nothing changes) for values that are
  // not finite or a negative radius.
  bool setCircle(double centreX, double centreY, double radius, const AxisPosition& start);
  bool setCircleWithStart(const Point2d& centre, double radius, const AxisPosition& start);
  void rebuild();
  // The points the outline of a circle of that radius is sampled into.
  static std::size_t outlinePoints(double radius);

  // The circle as a drag in progress would leave it (zero without one).
  Point2d previewCentre() const { return drag ? drag->centre : Point2d{}; }
  double previewRadius() const { return drag ? drag->radius : 0.0; }
  // The points at 0, 90, 180 and 270 degrees, then the centre (other indices give the centre).
  Point2d handle(int i) const;

  std::unique_ptr<IEditableGlyph> clone() const override;
  void drawDirection(const Rect2d& view, double size, int count, bool forward) const override;
  void drawDragPreview(const Rect2d& view, double size) const override;
  void drawHandles(const Rect2d& view, double size) const override;
  void translate6d(const AxisPosition& offset) override;
  void translateXY(const Point2d& offset) override;
  void rotate(const Point2d& centre, double angle) override;
  void scaleAxes(const AxisPosition& centre, const AxisPosition& factors) override;
  void scale(const AxisPosition& centre, double factor) override;
  bool isPlanar() const override { return true; }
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
  void setEndPoint(const AxisPosition&, bool) override {}
  bool isShorterThan(double, double) const override { return false; }
  bool hasArcs() const override { return true; }
  bool applyProperties(const GraphPropRecord& values) override;
  void fillProperties(GraphPropRecord& values, GraphPropMask& mask) const override;
  void sampleRange(std::vector<Point2d>& out, double from, double to, double chordTol,
                   double maxStep, double maxAngleDeg) const override;

 private:
  // Held only while a handle is grabbed.
  struct Drag {
    Point2d centre;
    double radius = 0.0;
    bool grabbed[5] = {false, false, false, false, false};
  };

  bool radialHit(const Point2d& p, double tol) const;
  bool quadrantGrabbed() const;

  Point2d cen;
  double rad = 0.0;
  editing::HeapOptional<Drag> drag;
};
