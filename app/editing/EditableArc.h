#pragma once
// A circular arc whose two ends carry full machine positions, and a full circle that starts and
// ends at its rightmost point with one machine position.
#include "app/editing/EditableGlyph.h"

class CEditableArc final : public IEditableGlyph {
 public:
  CEditableArc();
  explicit CEditableArc(const ArcSpec& arc);

  // The arc with its stored positions; x/y of the positions always equal the arc's end points.
  const ArcSpec& arcSpec() const { return rec; }
  const ArcGeom& arc() const { return rec.arc; }
  // Copies the record, brings the start angle into (-pi, pi] and takes the positions' x/y from
  // the arc. False (nothing changes) for values that are not finite, a negative radius or a sweep
  // of more than one turn.
  bool setArc(const ArcSpec& arc);
  bool setArcWithEnds(const ArcGeom& arc, const AxisPosition& start, const AxisPosition& end);
  void rebuild();

  const ArcGeom& previewArc() const { return preview; }
  const Point2d& startHandle() const { return hStart; }
  const Point2d& endHandle() const { return hEnd; }
  const Point2d& middleHandle() const { return hMiddle; }
  const Point2d& centreHandle() const { return hCentre; }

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
  // The arc refitted through three points unless they are nearly collinear.
  static bool refit(ArcGeom& arc, const Point2d& a, const Point2d& b, const Point2d& c);
  bool setChecked(ArcSpec arc);

  ArcSpec rec;
  ArcGeom preview;
  Point2d hStart, hEnd, hMiddle, hCentre;
  bool startGrabbed = false, endGrabbed = false, middleGrabbed = false, centreGrabbed = false;
};

class CEditableCircle final : public IEditableGlyph {
 public:
  CEditableCircle();
  CEditableCircle(const Point2d& centre, double radius, const AxisPosition& start);

  const Point2d& centre() const { return cen; }
  double radius() const { return rad; }
  // The start position; its x/y are always (centre x + radius, centre y).
  const AxisPosition& start() const { return startRec; }
  // Each sets centre, radius and start and rebuilds; false (nothing changes) for values that are
  // not finite or a negative radius.
  bool setCircle(double centreX, double centreY, double radius, const AxisPosition& start);
  bool setCircleWithStart(const Point2d& centre, double radius, const AxisPosition& start);
  void rebuild();

  const Point2d& previewCentre() const { return prevCentre; }
  double previewRadius() const { return prevRadius; }
  // The points at 0, 90, 180 and 270 degrees, then the centre.
  const Point2d& handle(int i) const { return handles[i]; }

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
  bool radialHit(const Point2d& p, double tol) const;

  Point2d cen;
  double rad = 0.0;
  AxisPosition startRec;
  Point2d prevCentre;
  double prevRadius = 0.0;
  Point2d handles[5];
  bool grabbed[5] = {false, false, false, false, false};
};
