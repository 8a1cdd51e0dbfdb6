/*
 * These tests cover the data and helpers shared by all drawable shapes: type names, anchor points,
 * scale factors and the editing of position and size through a property record. CBoxGraph supplies
 * the virtual functions with a plain box that really moves and scales, and counts both. An edit
 * runs in a cycle: the alignment is written to the record, fillProperties completes it from the
 * shape, the caller changes entries, and applyProperties compares them with the shape and acts on
 * the difference. A move and a resize in the same record take two applies, so the order of those
 * calls matters.
 */
#include "app/model/Glyph.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "app/model/Graph.h"

TEST(Glyph, StartsEmpty) {
  const IGlyph g;
  EXPECT_EQ(g.type, 0);
  EXPECT_EQ(g.layer, 0);
  EXPECT_TRUE(g.vertices.empty());
  EXPECT_EQ(g.pathLength, 0.0);
  EXPECT_EQ(g.bounds, Rect2d());
  EXPECT_FALSE(g.selected);
}

TEST(Glyph, TypeTextKeys) {
  const struct {
    int type;
    const wchar_t* key;
  } cases[] = {{1, L"graphPara_gt_Point"},      {2, L"graphPara_gt_Segment"},
               {3, L"graphPara_gt_Arc"},        {4, L"graphPara_gt_Circle"},
               {5, L"graphPara_gt_EllipseArc"}, {6, L"graphPara_gt_Lwplygon"},
               {7, L"graphPara_gt_Spline"},     {8, L"graphPara_gt_CtPath"},
               {10, L"graphPara_gt_Group"},     {11, L"graphPara_gt_Graphs"},
               {12, L"graphPara_gt_Vision"},    {13, L"graphPara_gt_Height"},
               {0, L"graphPara_gt_Other"},      {9, L"graphPara_gt_Other"},
               {-3, L"graphPara_gt_Other"}};
  // Type 9 lies inside the range but has no text of its own, so it falls back to Other just like 0
  // and negative values.
  for (const auto& c : cases) {
    EXPECT_STREQ(glyphTypeTextKey(c.type), c.key) << c.type;
    // Without a language pack the name is the key itself.
    EXPECT_EQ(glyphTypeName(c.type), std::wstring(c.key));
  }
}

TEST(Glyph, AnchorPoints) {
  IGlyph g;
  g.bounds = Rect2d(0, 0, 10, 20);
  g.startPos = {3, 4, 5, 6, 7, 8};
  const struct {
    int anchor;
    double x, y;
  } cases[] = {{0, 3, 4},  {1, 0, 20}, {2, 5, 20}, {3, 10, 20}, {4, 0, 10}, {5, 5, 10},
               {6, 10, 10}, {7, 0, 0},  {8, 5, 0},  {9, 10, 0},  {10, 3, 4}, {-1, 3, 4}};
  // Anchors 1 to 9 run left to right in rows from maxY down to minY, so 1 is (0, 20), 5 the centre
  // and 9 (10, 0). Other numbers give the start position, whose 3 and 4 match no point of the box
  // grid.
  for (const auto& c : cases) {
    const AxisPosition p = g.getAnchorPoint(c.anchor);
    EXPECT_EQ(p.x, c.x) << c.anchor;
    EXPECT_EQ(p.y, c.y) << c.anchor;
    // The box has only x and y, so the remaining axes come from the start position whichever
    // anchor is chosen.
    EXPECT_EQ(p.z, 5);
    EXPECT_EQ(p.c, 8);
  }
}

TEST(Glyph, ScaleFactors) {
  GraphPropRecord v{};
  const AxisPosition extent{10, 20, 0, 4, 0, 0};
  // The targets are set equal to the current extent, so the first call must find nothing to do.
  // The six lengths lie in a row from Len_x, in the axis order of at().
  for (int i = 0; i < 6; ++i) v[GraphProp::Len_x + i] = extent.at(i);

  AxisPosition f{1, 1, 1, 1, 1, 1};
  EXPECT_FALSE(IGlyph::computeScaleFactors(f, extent, v));  // nothing changed

  v[GraphProp::Len_x + 1] = 40;  // only y, factor 2
  f = {1, 1, 1, 1, 1, 1};
  // The factor is target over extent, 40 / 20 for y; x stays at 10 / 10.
  EXPECT_TRUE(IGlyph::computeScaleFactors(f, extent, v));
  EXPECT_EQ(f.x, 1);
  EXPECT_EQ(f.y, 2);

  // Under the lock the single change in y also reaches the axes with extent 0, unlike the unlocked
  // case further down.
  v[GraphProp::IsLockRatio] = 1;  // locked: all six take the factor
  f = {1, 1, 1, 1, 1, 1};
  EXPECT_TRUE(IGlyph::computeScaleFactors(f, extent, v));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.at(i), 2) << i;

  // An axis whose extent is 0 always keeps factor 1; negative targets give 1 too.
  v = {};
  v[GraphProp::Len_x] = 10;
  v[GraphProp::Len_x + 1] = -20;
  v[GraphProp::Len_x + 2] = 5;
  v[GraphProp::Len_x + 3] = 4;
  // Starting from zeros shows that the function writes the neutral 1 itself rather than relying on
  // the caller's initial values.
  f = {0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(IGlyph::computeScaleFactors(f, extent, v));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.at(i), 1) << i;
}

namespace {

// The smallest real graph: a box with a start position, moved and scaled for real.
class CBoxGraph final : public IGraph {
 public:
  // The start position has z = 5 while the box is flat, so a test can tell which of the two a
  // coordinate was taken from.
  CBoxGraph() {
    type = GlyphType::Group;
    bounds = Rect2d(0, 0, 10, 20);
    startPos = {0, 0, 5, 0, 0, 0};
  }
  std::unique_ptr<IGraph> clone() const override { return std::make_unique<CBoxGraph>(*this); }
  void draw(const Rect2d&, double) const override {}
  void drawPolyline() const override {}
  void drawHandles(int, double) const override {}
  void setHandleSize(int, double) override {}
  void drawLabels(const GraphLabelRequest&) const override {}
  // Only the start position counts as the path. Both outputs are optional and stay untouched on a
  // miss.
  bool hitTestPath(AxisPosition* out, double* t, const AxisPosition& p, double tol, bool) const override {
    if (!isNearAxis(p, startPos, tol)) return false;
    if (out) *out = startPos;
    if (t) *t = 0;
    return true;
  }
  bool hitTestPath2d(Point2d*, double*, const Point2d&, double, bool) const override { return false; }
  bool hitTest(const Point2d& p, double tol) const override { return bounds.containsTol(p, tol); }
  bool hitHandle(AxisPosition&, const Point2d&, double) const override { return false; }
  // All six axes go into the start position, but the box follows only x and y. translateXY goes
  // through here too, so moves counts either kind of call.
  void translate6d(const AxisPosition& d) override {
    startPos = axisAdd(startPos, d);
    bounds = Rect2d(bounds.minX + d.x, bounds.minY + d.y, bounds.maxX + d.x, bounds.maxY + d.y);
    ++moves;
  }
  void translateXY(const Point2d& d) override { translate6d({d.x, d.y, 0, 0, 0, 0}); }
  void rotate(const Point2d&, double) override {}
  // Each edge v maps to c + f * (v - c), which leaves the centre c in place. The start position
  // isn't scaled, and scale with its single factor is counted here as well.
  void scaleAxes(const AxisPosition& c, const AxisPosition& f) override {
    bounds = Rect2d(c.x + f.x * (bounds.minX - c.x), c.y + f.y * (bounds.minY - c.y),
                    c.x + f.x * (bounds.maxX - c.x), c.y + f.y * (bounds.maxY - c.y));
    ++scales;
  }
  void scale(const AxisPosition& c, double f) override { scaleAxes(c, {f, f, f, f, f, f}); }
  bool isPlanar() const override { return true; }
  bool arcsToSplines() override { return false; }
  void mirror(const Point2d&, bool) override {}
  bool hitForDrag(const Point2d&, double) override { return false; }
  bool finishDragTest(int) override { return false; }
  bool isDragging(int) const override { return false; }
  void pointAt(AxisPosition& out, double) const override { out = startPos; }
  void directionAt(AxisPosition& out, double) const override { out = {1, 0, 0, 0, 0, 0}; }
  void deselectHandles() override { selected = false; }
  int memorySize() const override { return sizeof(*this); }
  bool load(CSerialEng&, int, bool) override { return false; }
  void save(CSerialEng&, int) const override {}
  void setLayer(int l) override { layer = l; }
  bool hasArcs() const override { return arcs; }
  // Hands the work to the helpers inherited from IGraph, so the tests below exercise the shared
  // logic and see its effect through bounds, moves and scales.
  bool applyProperties(const GraphPropRecord& v) override { return applyGroupProperties(v); }
  void fillProperties(GraphPropRecord& v, GraphPropMask& m) const override { fillGroupProperties(v, m); }
  void getStartPosition(AxisPosition& out) const override { out = startPos; }
  void getPathEnd(AxisPosition& out) const override { out = startPos; }
  void beginDrag(const Point2d&) override {}
  void dragTo(const Point2d&) override {}
  void endDrag(const Point2d&) override {}
  bool isInsideRect(const Rect2d&) const override { return false; }
  bool touchesRect(const Rect2d&) const override { return false; }
  bool reverse() override { return false; }
  // Takes the first entry, so the list must not be empty.
  void setLayerFromList(const std::vector<int>& l) override { layer = l.front(); }
  std::vector<int> getLayers() const override { return {layer}; }
  void setSelected(bool s) override { selected = s; }
  // The axes beyond x and y report extent 0, so without the lock they can't produce a scale factor
  // other than 1.
  void getExtentSize(AxisPosition& out) const override { out = {bounds.width(), bounds.height(), 0, 0, 0, 0}; }
  void getExtents6d(AxisPosition& lo, AxisPosition& hi) const override {
    lo = {bounds.minX, bounds.minY, startPos.z, 0, 0, 0};
    hi = {bounds.maxX, bounds.maxY, startPos.z, 0, 0, 0};
  }

  bool arcs = false;
  int moves = 0, scales = 0;
};

}  // namespace

TEST(Graph, NewGraphIsUnnumbered) {
  CBoxGraph g;
  EXPECT_EQ(g.graphFlag, 1);
  EXPECT_EQ(g.graphId, -1);
  // Starts at -1 so that the 0 expected below proves the parameter was written.
  double t = -1;
  AxisPosition hit;
  EXPECT_TRUE(g.hitsPoint(&t, {0, 0, 5, 0, 0, 0}, 0.1, &hit));
  EXPECT_EQ(t, 0);
}

TEST(Graph, GroupPropertiesMoveFirstThenScale) {
  CBoxGraph g;
  g.arcs = true;
  GraphPropRecord v{};
  GraphPropMask m{};
  // The alignment must be in the record before it is filled, because the coordinates are given for
  // that anchor: 5 is the centre, hence x 5 and y 10, with z from the start position.
  v[GraphProp::Align] = 5;
  g.fillProperties(v, m);
  EXPECT_EQ(v[GraphProp::GraphTye], GlyphType::Group);
  EXPECT_EQ(v[GraphProp::IsLockRatio], 1);
  EXPECT_EQ(v[GraphProp::Coord_x], 5);
  EXPECT_EQ(v[GraphProp::Coord_x + 1], 10);
  EXPECT_EQ(v[GraphProp::Coord_x + 2], 5);
  EXPECT_EQ(v[GraphProp::Len_x + 1], 20);
  EXPECT_EQ(m[GraphProp::Coord_x + 5], 1);
  EXPECT_EQ(m[GraphProp::Len_x], 1);

  EXPECT_FALSE(g.applyProperties(v));  // unchanged record

  // Releases the lock that the filled record carried. With it, doubling the width would double the
  // height too.
  v[GraphProp::IsLockRatio] = 0;
  v[GraphProp::Coord_x] = 15;          // position and size edited in one apply
  v[GraphProp::Len_x] = 20;
  // The anchor moves from x 5 to 15, shifting the box by 10. The new length stays pending in the
  // record, as the unchanged width shows.
  EXPECT_TRUE(g.applyProperties(v));
  EXPECT_EQ(g.moves, 1);
  EXPECT_EQ(g.scales, 0);
  EXPECT_EQ(g.bounds, Rect2d(10, 0, 20, 20));
  // The position now matches, so the length takes effect with factor 20 / 10 = 2 about x = 15: the
  // edges 10 and 20 go to 5 and 25. The centre anchor stays at 15, so no new move is triggered.
  EXPECT_TRUE(g.applyProperties(v));   // the second apply scales about the anchor
  EXPECT_EQ(g.scales, 1);
  EXPECT_EQ(g.bounds, Rect2d(5, 0, 25, 20));
  // Position and size both agree with the record now, so a further apply reports no change.
  EXPECT_FALSE(g.applyProperties(v));
}
