#pragma once
// The interface of the top-level graphs of a drawing (contours and bend-pipe groups). The graph
// manager, the views, the process-data engine and the commands reach a drawing only through it.
#include <memory>
#include <vector>

#include "app/model/Glyph.h"

class CSerialEng;

// What a graph's reference label shows: its number and the numbers of the graphs referring to it.
struct GraphLabelRequest {
  Rect2d view;
  int number = 0;
  const std::vector<int>* referrers = nullptr;  // may be absent
  int bracketKind = 0;                          // 0 "[...]", 1 "(...)", other: none
  double minSize = 0.0;
  double textOffset = 0.0;
};

class IGraph : public IGlyph {
 public:
  IGraph() = default;
  ~IGraph() override;

  int graphFlag = 1;  // kept with the graph: copied, saved and loaded
  int graphId = -1;   // unique in a drawing; -1 until the graph manager numbers the graph

  virtual std::unique_ptr<IGraph> clone() const = 0;
  virtual void draw(const Rect2d& view, double pixelSize) const = 0;
  virtual void drawPolyline() const = 0;
  virtual void drawHandles(int pass, double pixelSize) const = 0;
  virtual void setHandleSize(int pass, double pixelSize) = 0;
  virtual void drawLabels(const GraphLabelRequest& request) const = 0;
  virtual bool hitTestPath(AxisPosition* outPoint, double* outFraction, const AxisPosition& point,
                           double tol, bool endFirst) const = 0;
  virtual bool hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& point,
                             double tol, bool endFirst) const = 0;
  virtual bool hitTest(const Point2d& point, double tol) const = 0;
  virtual bool hitHandle(AxisPosition& outHandle, const Point2d& point, double tol) const = 0;
  virtual void translate6d(const AxisPosition& offset) = 0;
  virtual void translateXY(const Point2d& offset) = 0;
  virtual void rotate(const Point2d& centre, double angle) = 0;
  virtual void scaleAxes(const AxisPosition& centre, const AxisPosition& factors) = 0;
  virtual void scale(const AxisPosition& centre, double factor) = 0;
  virtual bool isPlanar() const = 0;
  virtual bool arcsToSplines() = 0;
  // Flag false: mirror about the vertical line through the point (x changes); true: about the
  // horizontal one (y changes).
  virtual void mirror(const Point2d& point, bool aboutHorizontal) = 0;
  virtual bool hitForDrag(const Point2d& point, double tol) = 0;
  virtual bool finishDragTest(int unused) = 0;
  virtual bool isDragging(int unused) const = 0;
  virtual void pointAt(AxisPosition& out, double fraction) const = 0;
  virtual void directionAt(AxisPosition& out, double fraction) const = 0;
  virtual void deselectHandles() = 0;
  virtual int memorySize() const = 0;
  virtual bool load(CSerialEng& file, int version, bool keepCaches) = 0;
  virtual void save(CSerialEng& file, int level) const = 0;
  virtual void setLayer(int layer) = 0;
  virtual bool hasArcs() const = 0;
  virtual bool applyProperties(const GraphPropRecord& values) = 0;
  virtual void fillProperties(GraphPropRecord& values, GraphPropMask& mask) const = 0;
  virtual void getStartPosition(AxisPosition& out) const = 0;
  virtual void getPathEnd(AxisPosition& out) const = 0;
  virtual void beginDrag(const Point2d& point) = 0;
  virtual void dragTo(const Point2d& point) = 0;
  virtual void endDrag(const Point2d& point) = 0;
  virtual bool isInsideRect(const Rect2d& box) const = 0;
  virtual bool touchesRect(const Rect2d& box) const = 0;
  virtual bool reverse() = 0;
  virtual void setLayerFromList(const std::vector<int>& layers) = 0;
  virtual std::vector<int> getLayers() const = 0;
  virtual void setSelected(bool selected) = 0;
  virtual void getExtentSize(AxisPosition& out) const = 0;
  virtual void getExtents6d(AxisPosition& outMin, AxisPosition& outMax) const = 0;

  // hitTestPath with the end-first flag clear.
  bool hitsPoint(double* outFraction, const AxisPosition& point, double tol,
                 AxisPosition* outPoint) const;

 protected:
  // Property exchange of a group and of a contour with several elements: type, ratio lock when
  // some part is an arc, anchor position and extents.
  void fillGroupProperties(GraphPropRecord& values, GraphPropMask& mask) const;
  // Moves the graph to the anchor position when that changed by more than 0.005 on an axis;
  // otherwise scales it per axis about the anchor to the edited extents. True when it changed.
  bool applyGroupProperties(const GraphPropRecord& values);
};
