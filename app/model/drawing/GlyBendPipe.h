#pragma once
// The bend-pipe group: a top-level graph made of contours generated from a small template (a
// segmented pipe bend around an origin). Every graph operation is forwarded to the member
// contours; the group adds setMembers. The template is neither saved nor cloned.
#include <memory>
#include <vector>

#include "app/model/Graph.h"

class CGlyContour;
struct GraphSetting;

struct BendPipeTemplate {
  AxisPosition origin;      // centre of the bend; all six axes are carried to every point
  double InnerD = 300.0;    // inner diameter of the pipe
  double BendAngle_deg = 90.0;
  double BendRadius = 300.0;  // radius of the bend's centre line
  double EndExtraLen = 10.0;  // straight extension at both ends
  int BendSectionNum = 4;
  double Thickness = 1.0;

  // The template the parameter block holds (graph.templateBasePos, graph.InnerD ..).
  static BendPipeTemplate fromSettings(const GraphSetting& graph);
};

class CGlyBendPipe final : public IGraph {
 public:
  CGlyBendPipe();
  ~CGlyBendPipe() override;
  CGlyBendPipe(const CGlyBendPipe&) = delete;
  CGlyBendPipe& operator=(const CGlyBendPipe&) = delete;

  Point2d dragPoint;
  bool dragging = false;

  const BendPipeTemplate& getTemplate() const { return pipe; }
  const std::vector<std::unique_ptr<CGlyContour>>& getMembers() const { return members; }

  // Copies the template and generates the members from it. A template that cannot give a bend
  // (no sections, values that are not finite) leaves the group without members.
  void setTemplate(const BendPipeTemplate& t);
  // Deletes the members and builds them again: n + 2 spokes, the inner and the outer polyline.
  void generate();
  void clearMembers();
  // False for an empty list (the members stay). Otherwise the group owns the list, everything
  // is deselected, bounds and lengths are recomputed and every member takes the first one's layer.
  bool setMembers(std::vector<std::unique_ptr<CGlyContour>> list);

  // ---- IGraph ----
  // Every member cloned with its own layer; the group's layer.
  std::unique_ptr<IGraph> clone() const override;
  void draw(const Rect2d& view, double pixelSize) const override;
  void drawPolyline() const override;
  void drawHandles(int pass, double pixelSize) const override;
  void setHandleSize(int, double) override {}
  void drawLabels(const GraphLabelRequest& request) const override;
  bool hitTestPath(AxisPosition* outPoint, double* outFraction, const AxisPosition& point, double tol,
                   bool endFirst) const override;
  bool hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& point, double tol,
                     bool endFirst) const override;
  bool hitTest(const Point2d& point, double tol) const override;
  bool hitHandle(AxisPosition& outHandle, const Point2d& point, double tol) const override;
  void translate6d(const AxisPosition& offset) override;
  void translateXY(const Point2d& offset) override;
  void rotate(const Point2d& centre, double angle) override;
  void scaleAxes(const AxisPosition& centre, const AxisPosition& factors) override;
  void scale(const AxisPosition& centre, double factor) override;
  bool isPlanar() const override;
  bool arcsToSplines() override;
  void mirror(const Point2d& point, bool aboutHorizontal) override;
  bool hitForDrag(const Point2d& point, double tol) override;
  bool finishDragTest(int unused) override;
  bool isDragging(int unused) const override;
  void pointAt(AxisPosition& out, double fraction) const override;
  void directionAt(AxisPosition& out, double fraction) const override;
  void deselectHandles() override;
  int memorySize() const override;
  // The group record of the drawing file: lengths, bounds, ends, the members' contour records,
  // layer and flag. A member record without elements is dropped; each member keeps the layer of
  // its own record.
  bool load(CSerialEng& file, int version, bool quick) override;
  void save(CSerialEng& file, int level) const override;
  void setLayer(int layer) override;
  bool hasArcs() const override;
  bool applyProperties(const GraphPropRecord& values) override;
  void fillProperties(GraphPropRecord& values, GraphPropMask& mask) const override;
  void getStartPosition(AxisPosition& out) const override;
  void getPathEnd(AxisPosition& out) const override;
  void beginDrag(const Point2d& point) override;
  void dragTo(const Point2d& point) override;
  void endDrag(const Point2d& point) override;
  bool isInsideRect(const Rect2d& box) const override;
  bool touchesRect(const Rect2d& box) const override;
  bool reverse() override;
  void setLayerFromList(const std::vector<int>& layers) override;
  std::vector<int> getLayers() const override;
  void setSelected(bool selected) override;
  void getExtentSize(AxisPosition& out) const override;
  void getExtents6d(AxisPosition& outMin, AxisPosition& outMax) const override;

 private:
  // Bounds: union of the members' (the zero box without members). Lengths: the members' sums.
  void computeBounds();
  void sumLengths();

  BendPipeTemplate pipe;
  std::vector<std::unique_ptr<CGlyContour>> members;
};
