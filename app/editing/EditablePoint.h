#pragma once
// A single machine position: a spot weld or a taught point. Always the only element of its contour.
#include "app/editing/EditableGlyph.h"

class CEditablePoint final : public IEditableGlyph {
 public:
  CEditablePoint();
  explicit CEditablePoint(const AxisPosition& position);

  // The position is kept as the glyph's start position.
  const AxisPosition& position() const { return startPos; }
  // Sets the position and rebuilds; false (nothing changes) when a value is not finite.
  bool setPosition(const AxisPosition& position);
  // Start, end, handle, bounds and the one-point vertex buffer from the position.
  void rebuild();
  // Where a drag in progress would put the point (zero without one).
  Point2d previewPoint() const { return drag ? drag->preview : Point2d{}; }
  bool isGrabbed() const { return static_cast<bool>(drag); }

  std::unique_ptr<IEditableGlyph> clone() const override;
  void draw(const Rect2d& view, double size) const override;
  void drawDirection(const Rect2d& view, double size, int count, bool forward) const override;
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
  bool liesOn(const IEditableGlyph& other, double tol) const override;
  void getKeyPoints(std::vector<Point2d>& out) const override;
  void setEndPoint(const AxisPosition& point, bool atStart) override;
  bool isShorterThan(double, double) const override { return false; }
  bool hasArcs() const override { return false; }
  bool applyProperties(const GraphPropRecord& values) override;
  void fillProperties(GraphPropRecord& values, GraphPropMask& mask) const override;
  void sampleRange(std::vector<Point2d>& out, double from, double to, double chordTol,
                   double maxStep, double maxAngleDeg) const override;

 private:
  // Held only while the point is grabbed.
  struct Drag {
    Point2d preview;
  };

  editing::HeapOptional<Drag> drag;
};
