/*
 * Holds a straight move as two six-axis positions kept in the base glyph, with x/y vertices,
 * bounds and lengths derived from them by rebuild. New positions come in through setEnds, which
 * checks, copies and rebuilds; setLine and setEnds3d only prepare arguments for it. While a handle
 * is held, a separate Drag record carries the rubber line, so the stored move stays as it was
 * until endDrag commits it.
 */
#pragma once
// A straight move between two machine positions.
#include "app/editing/EditableGlyph.h"

class CEditableSegment final : public IEditableGlyph {
 public:
  CEditableSegment();
  CEditableSegment(const AxisPosition& start, const AxisPosition& end);

  // The two positions are kept as the glyph's start and end positions.
  const AxisPosition& start() const { return startPos; }
  const AxisPosition& end() const { return endPos; }
  // Each copies the positions (then, for setLine and setEnds3d, takes x/y or x/y/z from the
  // given line or points) and rebuilds; false (nothing changes) for values that are not finite.
  bool setEnds(const AxisPosition& start, const AxisPosition& end);
  bool setLine(const AxisPosition& start, const AxisPosition& end, double x1, double y1, double x2,
               double y2);
  bool setEnds3d(const AxisPosition& start, const AxisPosition& end, const Point3d& p1,
                 const Point3d& p2);
  // Needed after writing startPos or endPos directly; setEnds already calls it.
  void rebuild();

  // The rubber line of a drag in progress (zero without one).
  Point2d previewStart() const { return drag ? drag->start : Point2d{}; }
  Point2d previewEnd() const { return drag ? drag->end : Point2d{}; }
  Point2d startHandle() const { return xyOf(startPos); }
  Point2d endHandle() const { return xyOf(endPos); }
  // Computed from the stored ends, so it does not follow a drag before endDrag.
  Point2d middleHandle() const { return (xyOf(startPos) + xyOf(endPos)) * 0.5; }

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
  // The fromEnd argument has no effect on a straight line, in this test or the two-dimensional
  // one.
  bool hitTestPath(AxisPosition* outPoint, double* outFraction, const AxisPosition& point,
                   double tol, bool fromEnd) const override;
  bool hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& point, double tol,
                     bool fromEnd) const override;
  bool hitTest(const Point2d& point, double tol) const override;
  bool hitHandle(AxisPosition& outHandle, const Point2d& point, double tol) const override;
  // Succeeds only on a selected segment with the start or end handle in reach.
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
  // Ignores baseDistance and compares the x/y length alone.
  bool isShorterThan(double baseDistance, double length) const override;
  bool hasArcs() const override { return false; }
  bool applyProperties(const GraphPropRecord& values) override;
  void fillProperties(GraphPropRecord& values, GraphPropMask& mask) const override;
  // The chord tolerance and the angle limit play no part, since a straight line has no curvature
  // to follow.
  void sampleRange(std::vector<Point2d>& out, double from, double to, double chordTol,
                   double maxStep, double maxAngleDeg) const override;

 private:
  // Held only while a handle is grabbed.
  struct Drag {
    // The x/y ends of the preview line; both start at the stored ends and only the grabbed one
    // moves.
    Point2d start, end;
    bool startGrabbed = false, endGrabbed = false, middleGrabbed = false;
  };

  // Empty outside a drag, so its presence must be tested before use, as the preview getters do.
  editing::HeapOptional<Drag> drag;
};
