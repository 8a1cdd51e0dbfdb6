#pragma once
// Drawings built in code for the graph manager tests and benchmarks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"
#include "tests/app/model/drawing/ContourFixtures.h"

namespace fixtures {

// A closed square with its lower left corner at (x, y).
inline CGlyContour* squareAt(double x, double y, double side) {
  auto c = square(side);
  c->translateXY({x, y});
  return c.release();
}

// A closed rectangle w x h with its lower left corner at (x, y).
inline CGlyContour* rectAt(double x, double y, double w, double h) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(seg(xy(x, y), xy(x + w, y)));
  parts.push_back(seg(xy(x + w, y), xy(x + w, y + h)));
  parts.push_back(seg(xy(x + w, y + h), xy(x, y + h)));
  parts.push_back(seg(xy(x, y + h), xy(x, y)));
  return chain(std::move(parts)).release();
}

// An open two-segment polyline.
inline CGlyContour* openAt(double x, double y, double w, double h) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(seg(xy(x, y), xy(x + w, y)));
  parts.push_back(seg(xy(x + w, y), xy(x + w, y + h)));
  return chain(std::move(parts)).release();
}

// A closed contour with an arc: a half disc of radius r standing on (x, y)-(x + 2r, y).
inline CGlyContour* halfDiscAt(double x, double y, double r) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(seg(xy(x, y), xy(x + 2 * r, y)));
  parts.push_back(arc({x + r, y}, r, 0.0, geo::kPi, xy(x + 2 * r, y), xy(x, y)));
  return chain(std::move(parts)).release();
}

// A graph of type 10 standing for a group: a box with no primitives of its own.
class BoxGroup : public IGraph {
 public:
  explicit BoxGroup(const Rect2d& box) {
    type = GlyphType::Group;
    bounds = box;
    startPos = endPos = AxisPosition{box.minX, box.minY, 0, 0, 0, 0};
  }
  std::unique_ptr<IGraph> clone() const override { return std::make_unique<BoxGroup>(bounds); }
  void draw(const Rect2d&, double) const override {}
  void drawPolyline() const override {}
  void drawHandles(int, double) const override {}
  void setHandleSize(int, double) override {}
  void drawLabels(const GraphLabelRequest&) const override {}
  bool hitTestPath(AxisPosition*, double*, const AxisPosition&, double, bool) const override { return false; }
  bool hitTestPath2d(Point2d*, double*, const Point2d&, double, bool) const override { return false; }
  bool hitTest(const Point2d& p, double tol) const override { return bounds.containsTol(p, tol); }
  bool hitHandle(AxisPosition&, const Point2d&, double) const override { return false; }
  void translate6d(const AxisPosition& o) override { translateXY({o.x, o.y}); }
  void translateXY(const Point2d& o) override {
    bounds.minX += o.x;
    bounds.maxX += o.x;
    bounds.minY += o.y;
    bounds.maxY += o.y;
  }
  void rotate(const Point2d&, double) override {}
  void scaleAxes(const AxisPosition&, const AxisPosition&) override {}
  void scale(const AxisPosition&, double) override {}
  bool isPlanar() const override { return true; }
  bool arcsToSplines() override { return false; }
  void mirror(const Point2d&, bool) override {}
  bool hitForDrag(const Point2d& p, double tol) override { return hitTest(p, tol); }
  bool finishDragTest(int) override { return false; }
  bool isDragging(int) const override { return false; }
  void pointAt(AxisPosition& out, double) const override { out = startPos; }
  void directionAt(AxisPosition& out, double) const override { out = {}; }
  void deselectHandles() override {}
  int memorySize() const override { return 0; }
  bool load(CSerialEng&, int, bool) override { return false; }
  void save(CSerialEng&, int) const override {}
  void setLayer(int l) override { layer = l; }
  bool hasArcs() const override { return false; }
  bool applyProperties(const GraphPropRecord&) override { return false; }
  void fillProperties(GraphPropRecord&, GraphPropMask&) const override {}
  void getStartPosition(AxisPosition& out) const override { out = startPos; }
  void getPathEnd(AxisPosition& out) const override { out = endPos; }
  void beginDrag(const Point2d&) override {}
  void dragTo(const Point2d&) override {}
  void endDrag(const Point2d&) override {}
  bool isInsideRect(const Rect2d&) const override { return false; }
  bool touchesRect(const Rect2d&) const override { return false; }
  bool reverse() override { return false; }
  void setLayerFromList(const std::vector<int>&) override {}
  std::vector<int> getLayers() const override { return {layer}; }
  void setSelected(bool s) override { selected = s; }
  void getExtentSize(AxisPosition& out) const override { out = {}; }
  void getExtents6d(AxisPosition& lo, AxisPosition& hi) const override { lo = hi = startPos; }
};

// Gives a contour a vision node referring to graph ids (kept in both forms after a remap).
inline void referTo(CGlyContour& c, std::vector<int> ids) {
  c.extras().vision.nodes.resize(1);
  c.extras().vision.nodes[0].refs.byId.values = std::move(ids);
  c.extras().vision.nodes[0].refs.byId.convert(true);
}

inline std::vector<int> numbersOf(const CGlyContour& c) { return c.vision().nodes.at(0).refs.byNumber.values; }

}  // namespace fixtures

// A local manager on the shared store; the store is emptied before and after each test.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { getCmdDeque().clear(); }
  void TearDown() override { getCmdDeque().clear(); }

  // Appends graphs without a refresh or a command and gives them ids 1, 2, ...
  void fill(std::initializer_list<IGraph*> list) {
    for (IGraph* g : list) m.graphs.push_back(g);
    m.assignGraphIds();
    m.refreshBounds();
  }
  // The list as ids.
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const IGraph* g : m.graphs) out.push_back(g->graphId);
    return out;
  }
  IGraph* at(int i) const { return m.graphs.at(i); }

  CGraphManager m;
};
