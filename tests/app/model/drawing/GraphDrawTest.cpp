// Drawing of contours and of the whole canvas through the glyph painter: colours, markers and
// their size thresholds, labels and their references, manual-sort colouring, start marks and
// jumps, teach mode, and the path batch that survives pans and zooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/DrawTexts.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/LabelGrid.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/GraphFixtures.h"
#include "tests/support/RecordingPainter.h"

using k7mtest::Drawn;
using k7mtest::Rgb3;
using namespace fixtures;

namespace {

// The block's options back at their defaults after each test.
class BlockOptions {
 public:
  BlockOptions() : saved_(getSysParaBlock()->graph), savedLayer_(getSysParaBlock()->layers[0].style),
                   savedTeach_(getSysParaBlock()->handwheel.teachMode) {}
  ~BlockOptions() {
    getSysParaBlock()->graph = saved_;
    getSysParaBlock()->layers[0].style = savedLayer_;
    getSysParaBlock()->handwheel.teachMode = savedTeach_;
  }
  GraphSetting& graph() { return getSysParaBlock()->graph; }

 private:
  GraphSetting saved_;
  LayerStyle savedLayer_;
  bool savedTeach_;
};

const Rect2d kView(-100, -100, 300, 300);

std::vector<std::wstring> labelsOf(const CGlyContour& c, int number, const std::vector<int>* refs, int kind,
                                   const Rect2d& view = kView) {
  k7mtest::RecordingPainter painter;
  GraphLabelRequest r;
  r.view = view;
  r.number = number;
  r.referrers = refs;
  r.bracketKind = kind;
  r.minSize = 1;
  r.textOffset = 0.5;
  c.drawLabels(r);
  return painter.texts();
}

}  // namespace

TEST(ContourDraw, LabelTexts) {
  const std::vector<int> vision{2, 7}, height{5}, none;
  EXPECT_EQ(graphLabelText(4, &vision, 0), L"4[2,7]");
  EXPECT_EQ(graphLabelText(4, &height, 1), L"4(5)");
  EXPECT_EQ(graphLabelText(4, &none, 0), L"4");
  EXPECT_EQ(graphLabelText(4, nullptr, 1), L"4");
  EXPECT_EQ(graphLabelText(4, &vision, 3), L"42,7,");  // another kind: no brackets
  EXPECT_EQ(craftPortText(3, L"Gas", true), L"3-Gas");
  EXPECT_EQ(craftPortText(3, L"Gas", false), L"3");
  EXPECT_EQ(craftPortText(3, L"", true), L"3");
  EXPECT_EQ(axisChangeText(1, -4), L"(1.00~-4.00: -5.00)");
}

// The label's length, which places it, is the length of its text.
TEST(ContourDraw, LabelLengthIsTheTextsLength) {
  const std::vector<std::vector<int>> lists{{}, {5}, {2, 7}, {9, 10, 99, 100, 123456}, {-3, 2147483647}, {-2147483647 - 1}};
  for (const int number : {1, 9, 10, 99, 100, 599749, 2147483647, 0, -1, -10, -2147483647 - 1})
    for (const std::vector<int>& refs : lists)
      for (const int kind : {0, 1, 3}) {
        EXPECT_EQ(graphLabelLength(number, &refs, kind), graphLabelText(number, &refs, kind).size())
            << number << " kind " << kind << " refs " << refs.size();
        EXPECT_EQ(graphLabelLength(number, nullptr, kind), graphLabelText(number, nullptr, kind).size());
      }
}

TEST(ContourDraw, LabelNeedsTheStartInView) {
  auto c = square(50);  // starts at (0, 0)
  const std::vector<int> refs{2, 7};
  EXPECT_EQ(labelsOf(*c, 4, &refs, 0), (std::vector<std::wstring>{L"4[2,7]"}));
  // Half the square visible, its start just outside: no label.
  EXPECT_TRUE(labelsOf(*c, 4, &refs, 0, Rect2d(0.001, -10, 100, 100)).empty());
  // A single point shows its label however small the minimum size is.
  auto p = onePoint();
  k7mtest::RecordingPainter painter;
  GraphLabelRequest r;
  r.view = kView;
  r.number = 1;
  r.minSize = 1000;
  p->drawLabels(r);
  ASSERT_EQ(painter.texts().size(), 1u);
  const Drawn text = painter.of(Drawn::Text)[0];
  EXPECT_EQ(text.size, 18);
}

TEST(ContourDraw, PathColourAndPointMarker) {
  BlockOptions options;
  std::unique_ptr<CGlyContour> open(openAt(0, 0, 50, 50));
  getSysParaBlock()->layers[0].style.red = 0.2;
  getSysParaBlock()->layers[0].style.green = 0.6;
  getSysParaBlock()->layers[0].style.blue = 0.8;
  {
    k7mtest::RecordingPainter painter;
    open->drawPath(kView, 1);
    EXPECT_EQ(painter.of(Drawn::Strip).at(0).color, (Rgb3{0.2, 0.6, 0.8}));
  }
  options.graph().IsShowEncolseWithRed = true;
  {
    k7mtest::RecordingPainter painter;
    open->drawPath(kView, 1);
    EXPECT_EQ(painter.of(Drawn::Strip).at(0).color, (Rgb3{1, 0, 0}));
    painter.clear();
    square(10)->drawPath(kView, 1);  // closed: the layer's colour
    EXPECT_EQ(painter.of(Drawn::Strip).at(0).color, (Rgb3{0.2, 0.6, 0.8}));
  }
  k7mtest::RecordingPainter painter;
  auto p = onePoint();
  p->draw(kView, 2);
  ASSERT_EQ(painter.of(Drawn::FillCircle).size(), 1u);
  EXPECT_DOUBLE_EQ(painter.of(Drawn::FillCircle)[0].size, 0.9);
  painter.clear();
  p->setSelected(true);
  p->draw(kView, 2);
  ASSERT_EQ(painter.of(Drawn::FillSquare).size(), 1u);
  EXPECT_DOUBLE_EQ(painter.of(Drawn::FillSquare)[0].size, 2.4);
  painter.clear();
  p->draw(Rect2d(100, 100, 200, 200), 2);  // out of view: nothing
  EXPECT_TRUE(painter.drawn.empty());
}

TEST(ContourDraw, CraftMarkersAndPortTextsBySize) {
  auto c = square(100);  // larger side 100
  c->fillCraftsEven(2, 0.5, 1);
  c->fillCraftsEven(1, 0.5, 0);
  ASSERT_EQ(c->openCrafts().size(), 2u);
  c->extras().openCrafts[0].port = 3;  // port 1 has no name in a fresh block
  c->extras().closeCrafts.at(0).port = 0;
  struct Case {
    double pixel;
    size_t circles;
    bool text;
  };
  for (const Case& k : {Case{11, 0, false}, Case{9, 3, true}, Case{1, 3, true}}) {
    k7mtest::RecordingPainter painter;
    c->draw(Rect2d(-500, -500, 500, 500), k.pixel);
    EXPECT_EQ(painter.of(Drawn::Circle12).size(), k.circles) << k.pixel;
    const auto texts = painter.of(Drawn::Text);
    EXPECT_EQ(texts.size(), k.text ? 1u : 0u) << k.pixel;  // the port-0 markers get no text
    if (!texts.empty()) {
      EXPECT_EQ(texts[0].text, L"3");
      EXPECT_EQ(texts[0].size, 18);
      EXPECT_NEAR(texts[0].points[0].x, c->openCrafts()[0].point.x + 1.2 * k.pixel, 1e-9);
      EXPECT_NEAR(texts[0].z, 0.5, 1e-12);
    }
    EXPECT_EQ(painter.attributeDepth(), 0);
    EXPECT_EQ(painter.matrixDepth(), 0);
  }
}

TEST(ContourDraw, AxisMarkLines) {
  k7mtest::RecordingPainter painter;
  AxisChangeMark mark;
  mark.axisMask = 8;
  mark.sign = -1;
  mark.mid = {5, 6};
  mark.startPos = {0, 0, 0, 10, 0, 0};
  mark.endPos = {0, 0, 0, 40, 0, 0};
  CGlyContour::drawAxisMarks({mark}, 2);
  const auto texts = painter.of(Drawn::Text);
  ASSERT_EQ(texts.size(), 2u);  // one line: the axis name and its values
  EXPECT_EQ(texts[0].text, L"A");
  EXPECT_EQ(texts[0].size, 18);
  EXPECT_EQ(texts[1].size, 18);
  EXPECT_EQ(texts[0].points[0], (Point2d{4, 0}));
  EXPECT_EQ(texts[0].offset, (Point2d{5, 6}));
  EXPECT_EQ(texts[1].text, L"(10.00~40.00: 30.00)");
  const auto strips = painter.of(Drawn::Strip);
  ASSERT_EQ(strips.size(), 2u);  // turn and head, mirrored for the negative sign
  const Point2d head = CGlyContour::arrowShapes().arrowHead.at(0);
  EXPECT_NEAR(strips[1].points[0].x, (-head.x - 1) * 3, 1e-12);
}

class GraphDraw : public ManagerTest {
 protected:
  void drawAll(const Rect2d& view = kView, bool handles = false) {
    m.draw(view, ViewportPx{0, 0, 400, 400}, {0, 0}, handles);
  }
  BlockOptions options;
};

TEST_F(GraphDraw, ManualSortCursorDrawsPlacedGraphsBlue) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), squareAt(40, 0, 10), squareAt(60, 0, 10)});
  k7mtest::RecordingPainter painter;
  m.manualSortCursor = 2;
  m.drawGraphs(kView, 1);
  ASSERT_EQ(painter.batches.size(), 1u);
  const StripBatch& b = *painter.batches[0];
  ASSERT_EQ(b.groups.size(), 2u);
  EXPECT_EQ(b.groups[0].blue, 0.99);
  EXPECT_EQ(b.groups[0].stripCount, 3u);
  EXPECT_EQ(b.groups[1].stripCount, 1u);
  EXPECT_EQ(b.groups[1].blue, 0.0);

  // The blue of the group each strip is drawn in (the cursor's moves restyle the batch).
  const auto blues = [&] {
    std::vector<double> out;
    for (const uint32_t g : painter.batches[0]->groupOfStrips()) out.push_back(painter.batches[0]->groups[g].blue);
    return out;
  };
  painter.clear();
  m.manualSortCursor = -1;
  m.drawGraphs(kView, 1);
  EXPECT_EQ(blues(), std::vector<double>(4, 0.0));
  m.manualSortCursor = 99;  // never beyond the last graph
  painter.clear();
  m.drawGraphs(kView, 1);
  EXPECT_EQ(blues(), std::vector<double>(4, 0.99));
}

TEST_F(GraphDraw, PathBatchSurvivesPanAndZoomButNotEdits) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10)});
  k7mtest::RecordingPainter painter;
  drawAll();
  const uint64_t builds = m.drawCache.builds();
  const uint64_t id = painter.batches.at(0)->id;
  drawAll(Rect2d(-50, -50, 50, 50));  // pan and zoom
  drawAll(Rect2d(-500, -500, 500, 500));
  EXPECT_EQ(m.drawCache.builds(), builds);
  EXPECT_EQ(painter.batches.back()->id, id);
  // Frames while nothing changes do not look at the graphs' looks at all.
  const uint64_t compared = m.drawCache.looksCompared();
  for (int i = 0; i < 3; ++i) drawAll();
  EXPECT_EQ(m.drawCache.looksCompared(), compared);
  static_cast<CGlyContour*>(m.graphs[0])->setLayer(static_cast<CGlyContour*>(m.graphs[0])->layer);  // no change
  drawAll();
  EXPECT_EQ(m.drawCache.looksCompared(), compared);
  EXPECT_EQ(m.drawCache.builds(), builds);

  m.selectOnly(1);  // selection changes the stipple: the batch is kept, its strip restyled
  drawAll();
  EXPECT_EQ(m.drawCache.builds(), builds);
  EXPECT_EQ(painter.batches.back()->id, id);
  EXPECT_TRUE(painter.batches.back()->groups.back().stipple);
  EXPECT_EQ(painter.batches.back()->groupOfStrips().back(), painter.batches.back()->groups.size() - 1);

  m.translateXY({5, 5}, false);  // a recorded edit
  drawAll();
  EXPECT_EQ(m.drawCache.builds(), builds + 1);
  EXPECT_NE(painter.batches.back()->id, id);
  static_cast<CGlyContour*>(m.graphs[0])->translateXY({1, 0});  // moved without a command
  drawAll();
  EXPECT_EQ(m.drawCache.builds(), builds + 2);  // its bounds moved
  getSysParaBlock()->layers[0].style.green = 0.5;  // a layer colour
  drawAll();
  EXPECT_EQ(m.drawCache.builds(), builds + 3);
}

// A large list's looks are compared in parts (on several threads): a change in any part is seen.
TEST(GraphDrawCacheTest, ALargeListsLooksAreComparedInEveryPart) {
  constexpr size_t kCount = 300000;
  std::vector<std::unique_ptr<CGlyContour>> owned;
  std::vector<IGraph*> graphs(kCount, nullptr);
  const size_t at[] = {0, kCount / 3, kCount / 2, 2 * kCount / 3 + 7, kCount - 1};
  for (size_t k : at) {
    owned.emplace_back(squareAt(static_cast<double>(k % 1000), 0, 10));
    graphs[k] = owned.back().get();
  }
  GraphDrawCache cache;
  cache.paths(graphs, -1);
  const uint64_t builds = cache.builds();
  cache.paths(graphs, -1);
  EXPECT_EQ(cache.builds(), builds);
  uint64_t expected = builds;
  for (size_t i = 0; i < owned.size(); ++i) {
    owned[i]->translateXY({1, 0});  // moved without a command
    cache.paths(graphs, -1);
    EXPECT_EQ(cache.builds(), ++expected) << "graph " << at[i];
    cache.paths(graphs, -1);
    EXPECT_EQ(cache.builds(), expected);
  }
}

// A selection or a layer changed on a large drawing: the frame compares the looks of the graphs
// that changed, not those of the whole drawing; a change the log cannot name compares all.
TEST(GraphDrawCacheTest, ALookChangeComparesOnlyTheGraphsThatChanged) {
  constexpr size_t kCount = 20000;
  std::vector<std::unique_ptr<CGlyContour>> owned;
  std::vector<IGraph*> graphs;
  for (size_t k = 0; k < kCount; ++k) {
    owned.emplace_back(squareAt(static_cast<double>(k % 200) * 20, static_cast<double>(k / 200) * 20, 10));
    graphs.push_back(owned.back().get());
  }
  GraphDrawCache cache;
  cache.paths(graphs, -1);
  const auto stippled = [&] {
    size_t n = 0;
    const StripBatch& batch = cache.paths(graphs, -1);
    for (const uint32_t g : batch.groupOfStrips())
      if (batch.groups[g].stipple) ++n;
    return n;
  };
  const uint64_t all = cache.looksCompared(), builds = cache.builds();
  uint64_t compared = cache.graphsCompared();

  owned[kCount / 2]->setSelected(true);
  EXPECT_EQ(stippled(), 1u);
  EXPECT_EQ(cache.graphsCompared() - compared, 1u);
  EXPECT_EQ(cache.builds(), builds);  // restyled in place
  EXPECT_EQ(cache.restyles(), 1u);
  compared = cache.graphsCompared();

  owned[kCount / 2]->setSelected(false);  // the selection moves to two others
  owned[7]->setSelected(true);
  owned[kCount - 1]->setSelected(true);
  owned[7]->setLayer(3);
  EXPECT_EQ(stippled(), 2u);
  EXPECT_EQ(cache.graphsCompared() - compared, 3u);
  EXPECT_EQ(cache.restyles(), 2u);
  compared = cache.graphsCompared();

  owned[9]->setSelected(true);  // changed and back before the frame: nothing to remake
  owned[9]->setSelected(false);
  cache.paths(graphs, -1);
  EXPECT_EQ(cache.graphsCompared() - compared, 1u);
  EXPECT_EQ(cache.builds(), builds);
  EXPECT_EQ(cache.restyles(), 2u);
  EXPECT_EQ(cache.looksCompared(), all);

  noteDrawingLooksChanged();  // of no one graph
  cache.paths(graphs, -1);
  EXPECT_EQ(cache.looksCompared(), all + 1);
  EXPECT_EQ(cache.builds(), builds);

  // More changes between two frames than the log keeps: all are compared, none is lost.
  for (size_t k = 0; k < kCount; ++k) owned[k]->setSelected(true);
  for (size_t k = 0; k < kCount; ++k) owned[k]->setSelected(k % 3 != 0);
  EXPECT_EQ(stippled(), kCount - (kCount + 2) / 3);
  EXPECT_EQ(cache.looksCompared(), all + 2);
  EXPECT_EQ(cache.builds(), builds + 1);  // too many to restyle
}

// Selections, layers and the manual sort cursor changed in any order, with outline changes and
// changes too large to restyle between them: each frame's batch draws every outline in the style
// a batch made anew draws it in; a small change of style alone keeps the batch (its id).
TEST(GraphDrawCacheTest, ARestyledBatchDrawsEveryOutlineAsABatchMadeAnew) {
  SysParaBlock* block = getSysParaBlock();
  LayerStyle saved[4];
  for (int l = 0; l < 4; ++l) {
    saved[l] = block->layers[l].style;
    block->layers[l].style = LayerStyle{0.25 * l, 1 - 0.25 * l, 0.5};
  }
  constexpr size_t kCount = 300;
  std::vector<std::unique_ptr<CGlyContour>> owned;
  std::vector<IGraph*> graphs;
  for (size_t k = 0; k < kCount; ++k) {
    const double x = static_cast<double>(k % 20) * 12, y = static_cast<double>(k / 20) * 12;
    owned.emplace_back(k % 7 == 3 ? openAt(x, y, 10, 10) : squareAt(x, y, 10));
    owned.back()->setLayer(static_cast<int>(k % 4));
    graphs.push_back(owned.back().get());
  }
  using Style = std::tuple<double, double, double, bool, int, uint16_t>;
  // The style of each outline the batch draws, by its points.
  const auto styles = [](const StripBatch& b) {
    std::map<const Point2d*, Style> out;
    const std::vector<uint32_t> groupOf = b.groupOfStrips();
    for (size_t i = 0; i < b.sources.size(); ++i) {
      const StripBatch::Group& g = b.groups[groupOf[i]];
      out[b.sources[i].data()] = {g.red, g.green, g.blue, g.stipple, g.stippleFactor, g.stipplePattern};
    }
    return out;
  };
  GraphDrawCache cache;
  int cursor = -1;
  cache.paths(graphs, cursor);
  std::mt19937 random(89);
  size_t kept = 0;
  for (int step = 0; step < 300; ++step) {
    const uint64_t id = cache.paths(graphs, cursor).id, builds = cache.builds();
    CGlyContour& c = *owned[random() % kCount];
    const int what = static_cast<int>(random() % 10);
    bool styleOnly = true;
    switch (what) {
      case 0:
      case 1:
      case 2:
        c.setSelected(!c.selected);
        break;
      case 3:
        c.setSelected(!c.selected);
        owned[random() % kCount]->setSelected(true);
        break;
      case 4:
        c.setLayer(static_cast<int>(random() % 4));
        break;
      case 5:  // a step or two of the manual sort
        cursor = std::clamp(cursor + static_cast<int>(random() % 5) - 2, -1, static_cast<int>(kCount) - 1);
        break;
      case 6:  // the cursor over most of the drawing
        cursor = cursor < 0 ? static_cast<int>(kCount) - 1 : -1;
        styleOnly = false;
        break;
      case 7:  // an outline moved
        c.translateXY({1, 0});
        styleOnly = false;
        break;
      case 8: {  // all selected or none
        const bool select = random() % 2 == 0;
        for (auto& g : owned) g->setSelected(select);
        styleOnly = false;
        break;
      }
      default:  // nothing changed
        break;
    }
    SCOPED_TRACE(testing::Message() << "step " << step << ", change " << what);
    const StripBatch& batch = cache.paths(graphs, cursor);
    GraphDrawCache anew;
    ASSERT_EQ(styles(batch), styles(anew.paths(graphs, cursor)));
    if (styleOnly) {
      EXPECT_EQ(batch.id, id);
      EXPECT_EQ(cache.builds(), builds);
      kept += batch.restyles.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(cache.restyles(), 0u);
  for (int l = 0; l < 4; ++l) block->layers[l].style = saved[l];
}

// A large list's label candidates are sought in parts: every part's, in list order.
TEST(GraphDrawCacheTest, ALargeListsLabelCandidatesComeFromEveryPartInOrder) {
  constexpr size_t kCount = 300000;
  std::vector<std::unique_ptr<CGlyContour>> owned;
  std::vector<IGraph*> graphs(kCount, nullptr);
  std::vector<uint32_t> expected;
  size_t k = 0;
  for (const size_t at : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, kCount / 4 - 1, kCount / 4,
                          kCount / 2, kCount / 2 + 1, 3 * kCount / 4, kCount - 2, kCount - 1}) {
    // In turn: in the view and large enough, outside the view, too small for a label.
    const int kind = static_cast<int>(k++ % 3);
    owned.emplace_back(kind == 1 ? squareAt(5000, 0, 10) : squareAt(static_cast<double>(at % 900), 50, kind == 2 ? 0.5 : 10));
    graphs[at] = owned.back().get();
    if (kind == 0) expected.push_back(static_cast<uint32_t>(at));
  }
  GraphDrawCache cache;
  cache.paths(graphs, -1);
  EXPECT_EQ(cache.labelCandidates(graphs, Rect2d(-10, -10, 1000, 1000), 2.0), expected);
  EXPECT_EQ(cache.labelCandidates(graphs, Rect2d(-10, -10, 1000, 1000), 2.0), expected);  // asked again
}

// The cache keeps a graph's bounds rounded outward to single precision: where a view's edge or a
// size threshold lies within that rounding, what is drawn is decided as by the graph's own bounds.
// Near x = 1000 a float step is 6.1e-5: 1000.00001 rounds down to 1000 and 1000.00001 + 1 up.
TEST_F(GraphDraw, BoundsWithinAFloatStepDecideAsTheGraphsOwn) {
  struct Case {
    const char* what;
    double x, w, h;
    bool beside, candidate, mark;  // beside: drawn with its arrows in a view that ends at 1000.000005
  };
  const Case cases[] = {
      {"right of the view's edge by less than a float step", 1000.00001, 20, 20, false, true, true},
      {"on the view's edge", 1000.000005, 20, 20, true, true, true},
      {"narrower than a label by less than a float step", 999.00001, 1.0, 1.0 - 1e-5, true, false, false},
      {"wider than a label by less than a float step", 999.00001, 1.0, 1.0 + 1e-5, true, true, false},
      {"shorter than a start mark needs by less than a float step", 990.00001, 9.99999, 2, true, true, false},
      {"as long as a start mark needs", 990, 10, 2, true, true, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    m.graphs.push_back(rectAt(cases[i].x, 10.0 * static_cast<double>(i), cases[i].w, cases[i].h));
  m.assignGraphIds();
  m.refreshBounds();
  m.drawCache.paths(m.graphs, -1);
  ASSERT_TRUE(m.drawCache.covers(m.graphs));
  const std::vector<uint32_t> beside = m.drawCache.drawnBeside(m.graphs, -1, Rect2d(0, 0, 1000.000005, 100), 0.01, true);
  const std::vector<uint32_t> candidates = m.drawCache.labelCandidates(m.graphs, Rect2d(0, 0, 2000, 100), 2.0);
  k7mtest::RecordingPainter painter;
  m.drawStartMarksAndJumps(true, false, 1.0);  // marks from a size of 10
  const auto diamonds = painter.of(Drawn::Diamond);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto has = [&](const std::vector<uint32_t>& v) { return std::count(v.begin(), v.end(), i) == 1; };
    EXPECT_EQ(has(beside), c.beside) << c.what;
    EXPECT_EQ(has(candidates), c.candidate) << c.what;
    const Point2d start = m.drawCache.startOf(i);
    EXPECT_EQ(start, (Point2d{c.x, 10.0 * static_cast<double>(i)})) << c.what;
    const bool marked =
        std::any_of(diamonds.begin(), diamonds.end(), [&](const Drawn& d) { return d.points.at(0) == start; });
    EXPECT_EQ(marked, c.mark) << c.what;
  }
}

TEST_F(GraphDraw, LabelsPreferHeightReferencesAndNeedSize) {
  // Graph 1 referred to by the vision node of graph 2 and by the height references of graph 3.
  auto* a = squareAt(0, 0, 100);
  auto* b = squareAt(150, 0, 10);
  auto* c = squareAt(0, 150, 10);
  b->extras().vision.nodes.resize(1);
  b->extras().vision.nodes[0].refs.byNumber.values = {1};
  c->extras().height.refs.own().byNumber.values = {1, 2};
  fill({a, b, c});
  b->extras().vision.nodes[0].refs.byNumber.values = {1};
  c->extras().height.refs.own().byNumber.values = {1, 2};
  k7mtest::RecordingPainter painter;
  m.drawGraphs(kView, 1);
  std::vector<std::wstring> labels;
  for (const Drawn& d : painter.of(Drawn::Text))
    if (d.size == 18) labels.push_back(d.text);
  EXPECT_EQ(labels, (std::vector<std::wstring>{L"1(3)", L"2(3)", L"3"}));

  painter.clear();
  m.drawGraphs(kView, 50);  // 6 x 50 is above the drawing's 160: no labels at all
  for (const Drawn& d : painter.of(Drawn::Text)) EXPECT_NE(d.size, 18);

  // A frame that draws a slice of paths coming in over several frames leaves the labels to the
  // frame that shows them at once, and keeps none of an earlier frame's (the start marks of
  // numbered graphs go by them).
  painter.clear();
  painter.inSlices = true;
  m.drawGraphs(kView, 1);
  for (const Drawn& d : painter.of(Drawn::Text)) EXPECT_NE(d.size, 18);
  EXPECT_TRUE(m.drawCache.labelled.empty());
  painter.clear();
  painter.inSlices = false;
  m.drawGraphs(kView, 1);
  labels.clear();
  for (const Drawn& d : painter.of(Drawn::Text))
    if (d.size == 18) labels.push_back(d.text);
  EXPECT_EQ(labels, (std::vector<std::wstring>{L"1(3)", L"2(3)", L"3"}));
}

// The screen room of a label: its text from its baseline, in pixels of a view from (0, 0) at one
// unit a pixel.
struct LabelBox {
  double x0, y0, x1, y1;
  bool covers(const LabelBox& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};
LabelBox labelBox(const Point2d& at, size_t chars) {
  return {at.x, at.y, at.x + LabelGrid::textWidthPx(chars), at.y + LabelGrid::kTextHeightPx};
}

TEST(LabelGrid, ATextIsPlacedOnlyWhereItCoversNoneBefore) {
  LabelGrid grid;
  grid.reset(Rect2d(0, 0, 1000, 500), 1.0);
  EXPECT_TRUE(grid.place({100, 100}, 3));   // 100..128 x 100..114
  EXPECT_FALSE(grid.place({100, 100}, 3));  // the same place
  EXPECT_FALSE(grid.place({125, 110}, 1));  // inside it
  EXPECT_FALSE(grid.place({80, 95}, 3));    // over its lower left corner
  EXPECT_FALSE(grid.fits({127, 118}, 1));
  EXPECT_TRUE(grid.fits({130, 100}, 2));    // taking nothing:
  EXPECT_TRUE(grid.place({130, 100}, 2));   // right beside it
  EXPECT_TRUE(grid.place({100, 126}, 5));   // above it
  EXPECT_TRUE(grid.place({995, 200}, 4));   // running out of the view
  EXPECT_FALSE(grid.place({999, 205}, 1));
  EXPECT_TRUE(grid.place({-25, 300}, 3));   // starting before it, ending on cell 0
  EXPECT_FALSE(grid.place({5, 301}, 1));
  // In drawing units: 0.5 a pixel, the view from (-100, -100).
  grid.reset(Rect2d(-100, -100, 400, 150), 0.5);
  EXPECT_TRUE(grid.place({0, 0}, 2));       // 10 x 7 units
  EXPECT_FALSE(grid.place({9, 6}, 2));
  EXPECT_TRUE(grid.place({12, 0}, 2));
  grid.reset(Rect2d(-100, -100, 400, 150), 0.5);  // every cell free again
  EXPECT_TRUE(grid.place({9, 8}, 2));

  // Texts of 1 to 8 characters thrown at random over a view of 1200 x 900 pixels: where they
  // are on the screen, none of the texts placed covers another, and the screen is well filled.
  std::mt19937 random(68);
  std::uniform_real_distribution<double> x(-30, 1200), y(-20, 900);
  std::uniform_int_distribution<size_t> chars(1, 8);
  grid.reset(Rect2d(0, 0, 1200, 900), 1.0);
  std::vector<LabelBox> placed;
  double area = 0;
  for (int i = 0; i < 20000; ++i) {
    const Point2d at{x(random), y(random)};
    const size_t n = chars(random);
    if (!grid.place(at, n)) continue;
    LabelBox box = labelBox(at, n);  // what of it the screen shows
    box = {std::max(box.x0, 0.0), std::max(box.y0, 0.0), std::min(box.x1, 1200.0), std::min(box.y1, 900.0)};
    for (const LabelBox& other : placed) ASSERT_FALSE(box.covers(other)) << i;
    placed.push_back(box);
    area += (box.x1 - box.x0) * (box.y1 - box.y0);
  }
  EXPECT_GT(area, 0.3 * 1200 * 900);
}

// A patch of small squares, packed tighter than their numbers, and one square on its own: the
// numbers drawn cover no other, the lone square's is drawn whatever the patch holds, and every
// contour whose number is drawn has its start mark though it is too small for one by its size.
TEST_F(GraphDraw, NumbersAreDrawnWhereTheyCoverNoOther) {
  options.graph().IsShowStartPt = true;
  options.graph().IsShowLinkerLine = false;
  for (const int side : {30, 40}) {  // 900 and 1600 squares
    SCOPED_TRACE(side);
    std::vector<IGraph*> list;
    for (int i = 0; i < side * side; ++i) list.push_back(squareAt(100.0 + 12 * (i % side), 100.0 + 12 * (i / side), 10));
    list.push_back(squareAt(1000, 900, 10));
    m.clear();
    for (IGraph* g : list) m.graphs.push_back(g);
    m.assignGraphIds();
    m.refreshBounds();
    k7mtest::RecordingPainter painter;
    m.draw(Rect2d(0, 0, 1240, 1000), ViewportPx{0, 0, 1240, 1000}, {0, 0}, false);  // 1 unit a pixel
    std::vector<LabelBox> boxes;
    std::vector<Point2d> numbered;
    bool lone = false;
    for (const Drawn& d : painter.of(Drawn::Text)) {
      if (d.size != 18) continue;
      const LabelBox box = labelBox(d.points[0], d.text.size());
      for (const LabelBox& other : boxes) ASSERT_FALSE(box.covers(other)) << platform::toUtf8(d.text);
      boxes.push_back(box);
      numbered.push_back({d.points[0].x - 4, d.points[0].y - 4});  // its contour's start
      lone |= d.text == std::to_wstring(side * side + 1);
    }
    EXPECT_TRUE(lone);
    EXPECT_EQ(m.drawCache.labelsDrawn, boxes.size());
    EXPECT_GT(boxes.size(), static_cast<size_t>(side * side) / 12);
    EXPECT_LT(boxes.size(), static_cast<size_t>(side * side) / 3);
    std::vector<Point2d> marks;
    for (const Drawn& d : painter.of(Drawn::Diamond)) marks.push_back(d.points[0]);
    EXPECT_EQ(marks, numbered);
  }
}

TEST_F(GraphDraw, ReverseReferencesFollowTheScanOrder) {
  std::vector<CGlyContour*> list;
  for (int i = 0; i < 5; ++i) list.push_back(squareAt(20.0 * i, 0, 10));
  fill({list[0], list[1], list[2], list[3], list[4]});
  list[3]->extras().vision.nodes.resize(2);
  list[3]->extras().vision.nodes[0].refs.byNumber.values = {1, 2};
  list[3]->extras().vision.nodes[1].refs.byNumber.values = {1, 9, -1};  // out of range: skipped
  list[1]->extras().vision.nodes.resize(1);
  list[1]->extras().vision.nodes[0].refs.byNumber.values = {1, 1};
  list[4]->extras().height.refs.own().byNumber.values = {2, 1};
  m.drawCache.prepareLabelRefs(m.graphs);
  EXPECT_EQ(m.drawCache.visionReferrers(0), (std::vector<int>{2, 2, 4, 4}));
  EXPECT_EQ(m.drawCache.visionReferrers(1), (std::vector<int>{4}));
  EXPECT_EQ(m.drawCache.heightReferrers(0), (std::vector<int>{5}));
  EXPECT_TRUE(m.drawCache.heightReferrers(2).empty());
}

TEST_F(GraphDraw, StartMarksAndJumps) {
  options.graph().IsShowStartPt = true;
  options.graph().IsShowLinkerLine = true;
  auto* low = squareAt(0, 0, 20);
  auto* high = squareAt(50, 0, 20);
  high->translate6d({0, 0, -5, 0, 0, 0});  // the second contour lies 5 lower
  auto* small = squareAt(100, 0, 3);
  fill({low, new BoxGroup(Rect2d(200, 200, 210, 210)), high, small});
  k7mtest::RecordingPainter painter;
  m.drawStartMarksAndJumps(true, true, 2);  // start marks from 20 up
  const auto diamonds = painter.of(Drawn::Diamond);
  ASSERT_EQ(diamonds.size(), 2u);  // not the 10-wide group nor the 3-wide square
  const auto lines = painter.of(Drawn::Line);
  ASSERT_EQ(lines.size(), 2u);  // the group does not break the jump line
  EXPECT_EQ(lines[0].points[0], (Point2d{0, 0}));
  EXPECT_EQ(lines[0].points[1], (Point2d{50, 0}));
  EXPECT_TRUE(lines[0].stipple);
  const auto texts = painter.of(Drawn::Text);
  ASSERT_EQ(texts.size(), 4u);  // "Z" and the values, twice: down by 5, up by 5
  EXPECT_EQ(texts[0].text, L"Z");
  EXPECT_EQ(texts[1].text, L"(0.00~-5.00: -5.00)");
  EXPECT_EQ(texts[0].offset, (Point2d{25, 0}));
}

// A frame that draws a slice of paths coming in over several frames leaves the marks of the
// contours in the batch (start marks, arrows) and the jumps to the frame that shows the paths
// whole, as it leaves the numbers.
TEST_F(GraphDraw, PathsInSlicesLeaveTheMarksToTheFrameThatShowsThemWhole) {
  options.graph().IsShowStartPt = true;
  options.graph().IsShowLinkerLine = true;
  options.graph().IsShowDirArrow = true;
  fill({squareAt(0, 0, 60), squareAt(100, 0, 60), squareAt(0, 100, 60)});
  k7mtest::RecordingPainter painter;
  const auto stippledLines = [&painter] {
    const auto lines = painter.of(Drawn::Line);
    return std::count_if(lines.begin(), lines.end(), [](const Drawn& d) { return d.stipple; });
  };
  for (const bool inSlices : {true, false, true}) {
    SCOPED_TRACE(inSlices ? "in slices" : "whole");
    painter.clear();
    painter.inSlices = inSlices;
    m.draw(kView, ViewportPx{0, 0, 400, 400}, {0, 0}, false);
    EXPECT_FALSE(painter.batches.empty());
    EXPECT_EQ(painter.of(Drawn::Diamond).size(), inSlices ? 0u : 3u);
    EXPECT_EQ(painter.of(Drawn::Arrow).empty(), inSlices);
    EXPECT_EQ(stippledLines(), inSlices ? 0 : 2);
  }
}

// While the paths' picture comes in over several frames, a contour moved without a command
// meanwhile shows on the next frame: the batch is made anew with the moved outline (and the
// frame that shows the paths whole marks its start where it now is).
TEST_F(GraphDraw, ALookChangedWhileThePathsComeInSlicesShowsOnTheNextFrame) {
  options.graph().IsShowStartPt = true;
  fill({squareAt(0, 0, 60), squareAt(100, 0, 60), squareAt(0, 100, 60)});
  k7mtest::RecordingPainter painter;
  painter.inSlices = true;
  drawAll();
  const uint64_t builds = m.drawCache.builds();
  ASSERT_EQ(painter.batches.size(), 1u);
  const auto strip = [&painter](size_t i) {
    const StripBatch& batch = *painter.batches.back();
    std::vector<Point2d> out;
    for (int k = 0; k < batch.counts.at(i); ++k) {
      const StripBatch::Vertex v = batch.vertex(i, static_cast<size_t>(batch.firsts[i] + k));
      out.push_back({v.x, v.y});
    }
    return out;
  };
  const std::vector<Point2d> before = strip(1);
  auto* changed = static_cast<CGlyContour*>(m.graphs[1]);
  changed->translateXY({0, 30});  // moved without a command
  const std::vector<Point2d> after(changed->vertices.begin(), changed->vertices.end());
  ASSERT_NE(after, before);

  painter.clear();
  drawAll();  // still in slices
  EXPECT_EQ(m.drawCache.builds(), builds + 1);
  EXPECT_EQ(strip(1), after);
  EXPECT_TRUE(painter.of(Drawn::Diamond).empty());

  painter.clear();
  painter.inSlices = false;
  drawAll();  // whole
  EXPECT_EQ(m.drawCache.builds(), builds + 1);
  EXPECT_EQ(strip(1), after);
  const auto diamonds = painter.of(Drawn::Diamond);
  ASSERT_EQ(diamonds.size(), 3u);
  EXPECT_EQ(diamonds[1].points.at(0), after.front());
}

TEST_F(GraphDraw, TeachModeDrawsOnlyTheCanvas) {
  fill({squareAt(0, 0, 10)});
  getSysParaBlock()->handwheel.teachMode = true;
  getSysParaBlock()->layers[0].style.red = 0.5;
  getSysParaBlock()->layers[0].style.green = 0.25;
  getSysParaBlock()->layers[0].style.blue = 0;
  const Rgb3 layer0{0.5, 0.25, 0};
  // A process leg, an idle leg (the laser goes off before it) and a spot-weld leg rising in z.
  CTeachProgram& teach = m.teachProgram;
  auto point = [](double x, double y, double z, int kind) {
    TeachPoint p;
    p.pose = {x, y, z, 0, 0, 0};
    p.motionKind = kind;
    return p;
  };
  teach.insertPoint(point(0, 0, 0, TeachMotionKind::Process), false);
  teach.insertPoint(point(50, 0, 0, TeachMotionKind::Process), false);
  teach.insertPoint(point(50, 50, 0, TeachMotionKind::IdleMove), false);
  teach.insertPoint(point(100, 50, 5, TeachMotionKind::PointWeld), false);
  AxisPosition picked;
  ASSERT_EQ(teach.pickPoint(picked, 50, 50, 1), 2);
  k7mtest::RecordingPainter painter;
  m.traces = {{{0, 0}, {5, 5}}};
  drawAll();  // 1 unit per pixel: p = 8, s = 3
  EXPECT_TRUE(painter.batches.empty());
  EXPECT_EQ(painter.texts().front(), L"X");  // the axes glyph still
  EXPECT_GT(painter.of(Drawn::Line).size(), 10u);  // and the grid
  for (const Drawn& d : painter.of(Drawn::Strip)) EXPECT_NE(d.color, (Rgb3{0.99, 0, 0}));
  EXPECT_EQ(painter.matrixDepth(), 0);
  EXPECT_EQ(painter.attributeDepth(), 0);

  // The legs: process solid in the layer's colour, idle near-white dotted, spot weld dashed.
  auto legFrom = [&](Point2d start) {
    for (const Drawn& d : painter.of(Drawn::Strip))
      if (d.mode == GlMode::LineStrip && d.points.size() == 2 && d.points[0] == start) return d;
    ADD_FAILURE() << "no leg from " << start.x << "," << start.y;
    return Drawn{};
  };
  const Drawn process = legFrom({0, 0}), idle = legFrom({50, 0}), spot = legFrom({50, 50});
  EXPECT_EQ(process.color, layer0);
  EXPECT_FALSE(process.stipple);
  EXPECT_EQ(idle.color, (Rgb3{0.99, 0.99, 0.99}));
  EXPECT_EQ(idle.stippleFactor, 2);
  EXPECT_EQ(idle.stipplePattern, 0xAAAA);
  EXPECT_EQ(spot.color, layer0);
  EXPECT_EQ(spot.stippleFactor, 1);
  EXPECT_EQ(spot.stipplePattern, 0x8888);
  // The red cross where the laser goes off, 5 p.
  const auto crosses = painter.of(Drawn::Cross);
  ASSERT_EQ(crosses.size(), 1u);
  EXPECT_EQ(crosses[0].color, (Rgb3{0.99, 0, 0}));
  EXPECT_EQ(crosses[0].points[0], (Point2d{50, 0}));
  EXPECT_DOUBLE_EQ(crosses[0].size, 40);
  // The axis name beside the mark of the rising leg, and the numbered points.
  bool zName = false;
  for (const Drawn& d : painter.of(Drawn::Text)) {
    if (d.text != L"Z") continue;
    zName = true;
    EXPECT_EQ(d.offset, (Point2d{75, 50}));
    EXPECT_EQ(d.points[0], (Point2d{16, 0}));
    EXPECT_EQ(d.size, 20);
  }
  EXPECT_TRUE(zName);
  std::vector<std::wstring> numbers;
  for (const Drawn& d : painter.of(Drawn::Text))
    if (d.text.size() == 1 && d.text[0] >= L'1' && d.text[0] <= L'4') numbers.push_back(d.text);
  EXPECT_EQ(numbers, (std::vector<std::wstring>{L"1", L"2", L"3", L"4"}));
  // Point marks: the spot weld larger in its layer's colour; the current point green on top.
  std::vector<Drawn> marks;
  for (const Drawn& d : painter.of(Drawn::FillCircle)) marks.push_back(d);
  ASSERT_EQ(marks.size(), 5u);
  EXPECT_EQ(marks[0].color, (Rgb3{0.99, 0.99, 0.99}));
  EXPECT_DOUBLE_EQ(marks[0].size, 3);
  EXPECT_EQ(marks[3].color, layer0);
  EXPECT_DOUBLE_EQ(marks[3].size, 4.5);
  EXPECT_EQ(marks[4].color, (Rgb3{0.1, 0.9, 0.1}));
  EXPECT_EQ(marks[4].points[0], (Point2d{100, 50}));
  EXPECT_DOUBLE_EQ(marks[4].size, 5);
  EXPECT_GT(marks[4].z, marks[3].z);
  std::vector<Drawn> frames;
  for (const Drawn& d : painter.of(Drawn::Square))
    if (d.color == Rgb3{0.1, 0.8, 0.1}) frames.push_back(d);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].points[0], (Point2d{50, 50}));
  EXPECT_DOUBLE_EQ(frames[0].size, 12);
  teach.clear();

  getSysParaBlock()->handwheel.teachMode = false;
  painter.clear();
  drawAll();
  EXPECT_EQ(painter.batches.size(), 1u);
  bool trace = false;
  for (const Drawn& d : painter.of(Drawn::Strip)) trace |= d.color == Rgb3{0.99, 0, 0} && d.z > 0.35;
  EXPECT_TRUE(trace);
}

TEST_F(GraphDraw, HandlesOnlyInVertexEdit) {
  fill({squareAt(0, 0, 10)});
  m.selectOnly(0);
  k7mtest::RecordingPainter painter;
  drawAll(kView, false);
  EXPECT_TRUE(painter.of(Drawn::FillSquare).empty());
  painter.clear();
  drawAll(kView, true);
  const auto handles = painter.of(Drawn::FillSquare);
  EXPECT_GE(handles.size(), 4u);
  EXPECT_EQ(handles.at(0).color, (Rgb3{0.4, 0.4, 0.4}));
  EXPECT_DOUBLE_EQ(handles.at(0).size, 8.0);  // 8 pixels of 1 unit

  // A selection drag shows the moved previews while the contour stays.
  painter.clear();
  ASSERT_TRUE(m.beginMoveSelection({5, 0}, 1));
  m.moveSelectionTo({105, 0}, 1);
  drawAll(kView, false);
  bool moved = false;
  for (const Drawn& d : painter.of(Drawn::Strip)) moved |= !d.points.empty() && d.points[0].x >= 100;
  EXPECT_TRUE(moved);
  m.endMoveSelection({105, 0}, 1, false);
}

TEST_F(GraphDraw, CatchMarks) {
  k7mtest::RecordingPainter painter;
  m.pointCatcher.trackedPoints = {{10, 0, false, true}, {0, 20, true, false}};
  m.pointCatcher.setCatchMark(Point2d{3, 4}, true);
  m.pointCatcher.drawMarks(Rect2d(-50, -60, 50, 60), 2);
  const auto squares = painter.of(Drawn::Square);
  ASSERT_EQ(squares.size(), 1u);
  EXPECT_DOUBLE_EQ(squares[0].size, 2.4);
  EXPECT_DOUBLE_EQ(squares[0].z, 1);
  EXPECT_EQ(painter.of(Drawn::Cross).size(), 2u);
  const auto lines = painter.of(Drawn::Line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points[0], (Point2d{10, -60}));  // the vertical line through x
  EXPECT_EQ(lines[1].points[1], (Point2d{50, 20}));
  EXPECT_TRUE(lines[0].stipple);
}

// A frame drawn with what the cache kept from earlier frames (the batch, the graphs drawn beside
// it, the labels placed) draws what a frame with an empty cache draws, whatever came between:
// pans and zooms, selections, recorded edits, a contour moved without a command, the arrows
// switched, the manual sort cursor moved, the same view again.
TEST_F(GraphDraw, AFrameFromTheKeptCacheDrawsWhatAFreshOneDraws) {
  options.graph().IsShowStartPt = true;
  std::mt19937 rng(72);
  auto uni = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<IGraph*> list;
  for (int i = 0; i < 40; ++i) {
    const double x = 37.0 * (i % 8), y = 41.0 * (i / 8);
    CGlyContour* c = i % 3 == 0 ? openAt(x, y, 5 + i, 3 + i % 7) : squareAt(x, y, i % 4 == 1 ? 30 : 2 + i % 5);
    if (i % 5 == 2) c->fillCraftsEven(2, 0.0, 1);  // markers of its own
    list.push_back(c);
  }
  list.push_back(new BoxGroup(Rect2d(400, 0, 420, 20)));  // drawn whole, not in the batch
  for (IGraph* g : list) m.graphs.push_back(g);
  m.assignGraphIds();
  m.refreshBounds();
  // (kView panned by half its width, and two zooms, one of them panned.)
  const Rect2d views[] = {kView, Rect2d(100, -100, 500, 300), Rect2d(-20, -20, 80, 80), Rect2d(30, 10, 130, 110),
                          Rect2d(-1000, -1000, 1500, 1500)};
  Rect2d view = kView;
  const auto same = [](const Drawn& a, const Drawn& b) {
    return a.kind == b.kind && a.mode == b.mode && a.points == b.points && a.size == b.size && a.text == b.text &&
           a.color == b.color && a.lineWidth == b.lineWidth && a.stipple == b.stipple && a.offset == b.offset && a.z == b.z;
  };
  for (int step = 0; step < 300; ++step) {
    switch (uni(9)) {
      case 0: view = views[uni(5)]; break;
      case 1: m.selectOnly(uni(static_cast<int>(m.graphs.size()))); break;
      case 2: m.translateXY({uni(2) ? 3.0 : -3.0, 0.5}, uni(2) != 0); break;
      case 3: static_cast<CGlyContour*>(m.graphs[static_cast<size_t>(uni(40))])->translateXY({0, 1}); break;
      case 4: options.graph().IsShowDirArrow = !options.graph().IsShowDirArrow; break;
      case 5: m.manualSortCursor = uni(6) - 2; break;
      case 6: {  // its start (and label) moved without a command
        CGlyContour* c = static_cast<CGlyContour*>(m.graphs[static_cast<size_t>(uni(40))]);
        if (c->closed) c->setStartFraction(uni(4) / 4.0);
        break;
      }
      case 7: {  // one more selected, or another layer
        IGraph* g = m.graphs[static_cast<size_t>(uni(40))];
        if (uni(2)) g->setSelected(!g->selected);
        else g->setLayer(uni(3));
        break;
      }
      default: break;  // the same frame again
    }
    k7mtest::RecordingPainter kept;
    drawAll(view);
    GraphDrawCache fresh;
    std::swap(m.drawCache, fresh);
    k7mtest::RecordingPainter anew;
    drawAll(view);
    std::swap(m.drawCache, fresh);
    ASSERT_EQ(kept.drawn.size(), anew.drawn.size()) << "step " << step;
    // The strips of the batch: the same in the same styles (a kept batch whose strips were
    // restyled holds them in another order, which the tiles of a picture do not show).
    ASSERT_EQ(kept.batchItems, anew.batchItems) << "step " << step;
    const auto inBatch = [&](size_t i) {
      for (const auto& [first, end] : kept.batchItems)
        if (i >= first && i < end) return true;
      return false;
    };
    const auto batchStrips = [&](const k7mtest::RecordingPainter& p) {
      std::vector<std::tuple<double, double, double, bool, int, int, std::vector<std::pair<double, double>>>> out;
      for (const auto& [first, end] : p.batchItems)
        for (size_t i = first; i < end; ++i) {
          const Drawn& d = p.drawn[i];
          auto& [r, g, b, stipple, factor, pattern, points] = out.emplace_back();
          r = d.color.r, g = d.color.g, b = d.color.b, stipple = d.stipple;
          factor = d.stippleFactor, pattern = d.stipplePattern;
          for (const Point2d& q : d.points) points.emplace_back(q.x, q.y);
          EXPECT_EQ(d.kind, Drawn::Strip);
        }
      std::sort(out.begin(), out.end());
      return out;
    };
    ASSERT_EQ(batchStrips(kept), batchStrips(anew)) << "step " << step;
    for (size_t i = 0; i < kept.drawn.size(); ++i)
      if (!inBatch(i)) {
        ASSERT_TRUE(same(kept.drawn[i], anew.drawn[i])) << "step " << step << " item " << i;
      }
  }
}
