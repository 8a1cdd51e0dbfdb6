// Nesting tree and machining order of a drawing's contours: the tree's cases, the orderings
// through the graph manager and the import path, and both against plain forms on seeded drawings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "app/core/LoadProgress.h"
#include "app/model/drawing/ContourTopTree.h"
#include "app/model/drawing/PathLinkerPlan.h"
#include "tests/app/model/drawing/GraphFixtures.h"
#include "tests/planning/OrderingReference.h"

namespace {

using fixtures::chain;
using fixtures::seg;
using fixtures::xy;

std::unique_ptr<CGlyContour> circleAt(double x, double y, double r, double startAngle = 0.0) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(std::make_unique<CEditableCircle>(
      Point2d{x, y}, r, xy(x + r * std::cos(startAngle), y + r * std::sin(startAngle))));
  return chain(std::move(parts));
}

std::unique_ptr<CGlyContour> polyline(const std::vector<Point2d>& pts, bool close) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  for (size_t i = 1; i < pts.size(); ++i) parts.push_back(seg(xy(pts[i - 1].x, pts[i - 1].y), xy(pts[i].x, pts[i].y)));
  if (close) parts.push_back(seg(xy(pts.back().x, pts.back().y), xy(pts[0].x, pts[0].y)));
  return chain(std::move(parts));
}

// A drawing that owns its contours.
struct Drawing {
  std::vector<std::unique_ptr<CGlyContour>> owned;
  std::vector<IGraph*> graphs;
  IGraph* add(std::unique_ptr<CGlyContour> c) {
    graphs.push_back(c.get());
    owned.push_back(std::move(c));
    return graphs.back();
  }
  int indexOf(const IGraph* g) const {
    return static_cast<int>(std::find(graphs.begin(), graphs.end(), g) - graphs.begin());
  }
  std::vector<int> indicesOf(const std::vector<IGraph*>& list) const {
    std::vector<int> out;
    for (const IGraph* g : list) out.push_back(indexOf(g));
    return out;
  }
};

std::vector<IGraph*> childrenOf(const ContourTreeNode* n) {
  std::vector<IGraph*> out;
  for (const auto& c : n->children) out.push_back(c->graph);
  return out;
}

using G = std::vector<IGraph*>;

// ---- The tree ----

TEST(ContourTree, InnerContoursSitBelowTheirHolder) {
  Drawing d;
  IGraph* first = d.add(circleAt(0, 0, 10));
  IGraph* second = d.add(circleAt(30, 0, 10));
  IGraph* small = d.add(circleAt(0, 0, 2));
  CContourTopTree tree;
  tree.insertAll(d.graphs);
  ASSERT_EQ(childrenOf(tree.root()), (G{first, second}));
  EXPECT_EQ(childrenOf(tree.root()->children[0].get()), (G{small}));
  G flat;
  flattenContourTree(tree.root(), flat);
  EXPECT_EQ(flat, (G{small, first, second}));
  tree.setDepths(1);
  EXPECT_EQ(first->graphFlag, 1);
  EXPECT_EQ(small->graphFlag, 2);

  // Inserted before the contour around it: it moves below that one, order kept.
  Drawing e;
  IGraph* a = e.add(circleAt(0, 0, 2));
  IGraph* far = e.add(circleAt(50, 0, 2));
  IGraph* b = e.add(circleAt(3, 0, 0.5));
  IGraph* around = e.add(circleAt(0, 0, 10));
  CContourTopTree t2;
  t2.insertAll(e.graphs);
  ASSERT_EQ(childrenOf(t2.root()), (G{far, around}));
  EXPECT_EQ(childrenOf(t2.root()->children[1].get()), (G{a, b}));

  t2.deleteChildren();
  EXPECT_TRUE(t2.isEmpty());
  EXPECT_FALSE(t2.sorted);
}

TEST(ContourTree, OnlyClosedContoursHoldChildren) {
  Drawing d;
  IGraph* cup = d.add(polyline({{0, 20}, {0, 0}, {20, 0}, {20, 20}}, false));
  IGraph* inside = d.add(circleAt(10, 10, 2));
  CContourTopTree tree;
  tree.insertAll(d.graphs);
  EXPECT_EQ(childrenOf(tree.root()), (G{cup, inside}));
  EXPECT_FALSE(CContourTopTree::isInside(inside, cup));
  tree.insert(nullptr);
  EXPECT_EQ(tree.root()->children.size(), 2u);
}

TEST(ContourTree, EqualBoundsFirstInsertedIsTheParent) {
  // Two dented squares with the same bounds, each holding the other's start point.
  for (bool aFirst : {true, false}) {
    Drawing d;
    auto a = polyline({{3, 3}, {10, 0}, {10, 10}, {0, 10}, {0, 4}}, true);
    auto b = polyline({{7, 7}, {0, 10}, {0, 0}, {10, 0}, {10, 6}}, true);
    b->translateXY({0.005, -0.004});  // bounds equal within 0.01
    IGraph* pa = aFirst ? d.add(std::move(a)) : nullptr;
    IGraph* pb = d.add(std::move(b));
    if (!aFirst) pa = d.add(std::move(a));
    CContourTopTree tree;
    tree.insertAll(d.graphs);
    ASSERT_EQ(tree.root()->children.size(), 1u);
    EXPECT_EQ(tree.root()->children[0]->graph, aFirst ? pa : pb);
    EXPECT_EQ(childrenOf(tree.root()->children[0].get()), (G{aFirst ? pb : pa}));
  }
}

TEST(ContourTree, DeepNestingWithoutRecursion) {
  // 20k concentric squares, inner first: a chain 20k deep, ordered, flattened and deleted.
  Drawing d;
  constexpr int kDeep = 20000;
  for (int i = 0; i < kDeep; ++i) d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(-i - 1.0, -i - 1.0, 2.0 * i + 2.0)));
  auto tree = std::make_unique<CContourTopTree>();
  tree->insertAll(d.graphs);
  tree->setDepths(1);
  EXPECT_EQ(d.graphs.back()->graphFlag, 1);
  EXPECT_EQ(d.graphs.front()->graphFlag, kDeep);
  CPathLinkerPlan plan;
  plan.randomSeed = 1;
  for (int type = 1; type <= 8; ++type) {
    G out, reversed;
    ASSERT_TRUE(plan.sortContours(out, reversed, tree->root(), type));
    EXPECT_EQ(out, d.graphs) << type;  // innermost first
  }
  tree.reset();

  // Outer first: every insertion walks down the whole chain.
  Drawing outerFirst;
  for (int i = 600; i-- > 0;) outerFirst.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(-i - 1.0, -i - 1.0, 2.0 * i + 2.0)));
  CContourTopTree t2;
  t2.insertAll(outerFirst.graphs);
  t2.setDepths(1);
  EXPECT_EQ(outerFirst.graphs.back()->graphFlag, 600);
}

// ---- Ordering ----

TEST(PathOrder, KeyPointOfOpenContours) {
  // An open contour is keyed by its start when its ends lie within 2, else by its box centre;
  // left to right it then comes before or after a square at x = 50.
  for (double gap : {1.0, 3.0}) {
    Drawing d;
    IGraph* square = d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(50, 0, 5)));
    IGraph* open = d.add(polyline({{0, 0}, {200, 0}, {200, 5}, {gap, 0.0}}, false));
    CContourTopTree tree;
    tree.insertAll(d.graphs);
    CPathLinkerPlan plan;
    G out;
    ASSERT_TRUE(plan.sortContours(out, nullptr, tree.root(), 1));
    EXPECT_EQ(out, gap < 2 ? (G{open, square}) : (G{square, open})) << gap;
  }
}

TEST(PathOrder, OpenContoursTurnRoundWhenTheirFarEndIsNearer) {
  struct Case {
    Point2d from, to;
    bool reversed;
  };
  for (const Case& c : {Case{{10, 0}, {1, 0}, true}, Case{{1, 0}, {1.04, 0}, false}}) {
    Drawing d;
    d.add(polyline({{-20, 0}, {0, 0}}, false));  // ends at (0, 0)
    IGraph* open = d.add(polyline({c.from, c.to}, false));
    CContourTopTree tree;
    tree.insertAll(d.graphs);
    CPathLinkerPlan plan;
    G out, reversed;
    ASSERT_TRUE(plan.sortContours(out, reversed, tree.root(), 5));  // two keys: order kept
    ASSERT_EQ(out, d.graphs);
    EXPECT_EQ(reversed, c.reversed ? G{open} : G{});
    AxisPosition start;
    open->getStartPosition(start);
    EXPECT_DOUBLE_EQ(start.x, c.reversed ? c.to.x : c.from.x);
  }
}

TEST(PathOrder, UnknownTypeFlattensAndMissingTreeLeavesTheList) {
  Drawing d;
  IGraph* outer = d.add(circleAt(0, 0, 10));
  IGraph* inner = d.add(circleAt(0, 0, 5));
  IGraph* open = d.add(polyline({{100, 0}, {20, 0}}, false));
  CContourTopTree tree;
  tree.insertAll(d.graphs);
  CPathLinkerPlan plan;
  G out{outer}, reversed{outer};
  for (int type : {0, 9, -1}) {
    EXPECT_FALSE(plan.sortContours(out, reversed, tree.root(), type));
    EXPECT_EQ(out, (G{inner, outer, open}));
    EXPECT_TRUE(reversed.empty());
  }
  EXPECT_FALSE(plan.sortContours(out, reversed, nullptr, 1));
  EXPECT_EQ(out, (G{inner, outer, open}));
}

// Through the graph manager: one command, undone and redone with the reversals.
TEST_F(ManagerTest, AutoSortRecordsOrderAndReversals) {
  auto* square = fixtures::squareAt(0, 0, 10);       // ends where it starts, (0, 0)
  auto* open = polyline({{30, 0}, {12, 0}}, false).release();  // keyed at 21: after the square
  auto* right = fixtures::squareAt(60, 0, 10);
  fill({right, open, square});
  const int before = getCmdDeque().count();
  m.autoSort(1);
  EXPECT_EQ(m.graphs, (G{square, open, right}));
  EXPECT_EQ(getCmdDeque().count(), before + 1);
  EXPECT_TRUE(m.contourTree.sorted);
  EXPECT_DOUBLE_EQ(open->startPoint.x, 12.0);  // turned round
  getCmdDeque().undo();
  EXPECT_EQ(m.graphs, (G{right, open, square}));
  EXPECT_DOUBLE_EQ(open->startPoint.x, 30.0);
  getCmdDeque().redo();
  EXPECT_EQ(m.graphs, (G{square, open, right}));
  EXPECT_DOUBLE_EQ(open->startPoint.x, 12.0);
  // A type outside 1..8 keeps every graph.
  m.autoSort(12);
  EXPECT_EQ(m.graphs.size(), 3u);
}

// A drawing of every kind of case: circles, nests, equal bounds, open contours with near and far
// ends, small contours just outside a square's side; shuffled.
Drawing randomDrawing(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Drawing d;
  while (static_cast<int>(d.graphs.size()) < count) {
    const double x = std::round(u(rng) * 1000.0), y = std::round(u(rng) * 800.0);
    switch (rng() % 11) {
      case 0:
      case 1:
      case 2:
        d.add(circleAt(x, y, 2.0 + std::round(u(rng) * 20.0), u(rng) * 6.28));
        break;
      case 3:
        for (double r : {25.0, 14.0, 6.0, 2.0}) d.add(circleAt(x, y, r, u(rng) * 6.28));
        break;
      case 4: {
        auto a = polyline({{3, 3}, {10, 0}, {10, 10}, {0, 10}, {0, 4}}, true);
        auto b = polyline({{7, 7}, {0, 10}, {0, 0}, {10, 0}, {10, 6}}, true);
        a->translateXY({x, y});
        b->translateXY({x + 0.004, y});
        d.add(std::move(a));
        d.add(std::move(b));
        break;
      }
      case 5:
      case 6: {
        const double gap = (rng() % 2) ? 1.0 : 3.0;
        const double len = 5.0 + std::round(u(rng) * 30.0);
        auto c = polyline({{x, y}, {x + len, y}, {x + len, y + 4}, {x + gap, y}}, false);
        if (rng() % 2) c->reverse();
        d.add(std::move(c));
        break;
      }
      case 7:
        d.add(polyline({{x, y}, {x + 10 + std::round(u(rng) * 40), y + std::round(u(rng) * 20)}}, false));
        break;
      case 8:
        d.add(std::unique_ptr<CGlyContour>(fixtures::rectAt(x, y, 5 + std::round(u(rng) * 60), 5 + std::round(u(rng) * 40))));
        break;
      case 9: {
        // Closed within 0.01 with its gap at the lower left corner: a point just left of it
        // there counts as inside, though outside its bounds.
        auto gapped = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.008}}, false);
        gapped->translateXY({x, y});
        d.add(std::move(gapped));
        d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(x - 0.006, y + 0.003, 0.002)));
        break;
      }
      default:
        d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(x, y, 10)));
        d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(x + 10.004, y + 5, 0.004)));
        d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(x - 0.006, y + 2, 0.003)));
        break;
    }
  }
  std::shuffle(d.graphs.begin(), d.graphs.end(), rng);
  return d;
}

// ---- Plain forms of the tree and the ordering ----

struct RefNode {
  IGraph* g = nullptr;
  std::vector<std::unique_ptr<RefNode>> kids;
  std::vector<Rect2d> blocks;
};

bool refOverlap(const Rect2d& a, const Rect2d& b) {
  return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

bool refInside(const IGraph* g, const IGraph* h) {
  if (!g || !h) return false;
  const Rect2d &gb = g->bounds, &hb = h->bounds;
  if (!(gb.minX >= hb.minX - 0.01 && gb.minY >= hb.minY - 0.01 && gb.maxX <= hb.maxX + 0.01 && gb.maxY <= hb.maxY + 0.01)) {
    return false;
  }
  if (h->type != GlyphType::Contour) return false;
  const auto* c = static_cast<const CGlyContour*>(h);
  AxisPosition s;
  g->getStartPosition(s);
  return c->closed == 1 && c->vertices.size() >= 3 && c->containsPoint({s.x, s.y});
}

void refBlocks(RefNode& n) {
  n.blocks.clear();
  for (size_t i = 0; i < n.kids.size(); ++i) {
    if (i % 1000 == 0) {
      n.blocks.push_back(n.kids[i]->g->bounds);
    } else {
      n.blocks.back().include(n.kids[i]->g->bounds);
    }
  }
}

bool refInsert(IGraph* g, RefNode* n) {
  if (!g || !n || (n->g && !refInside(g, n->g))) return false;
  for (size_t b = 0; b < n->blocks.size(); ++b) {
    if (!refOverlap(n->blocks[b], g->bounds)) continue;
    for (size_t i = b * 1000; i < std::min(n->kids.size(), (b + 1) * 1000); ++i) {
      if (refInsert(g, n->kids[i].get())) return true;
    }
  }
  auto node = std::make_unique<RefNode>();
  node->g = g;
  std::vector<size_t> moving;
  for (size_t b = 0; b < n->blocks.size(); ++b) {
    if (!refOverlap(n->blocks[b], g->bounds)) continue;
    for (size_t i = b * 1000; i < std::min(n->kids.size(), (b + 1) * 1000); ++i) {
      if (refInside(n->kids[i]->g, g)) moving.push_back(i);
    }
  }
  for (size_t i : moving) node->kids.push_back(std::move(n->kids[i]));
  n->kids.erase(std::remove(n->kids.begin(), n->kids.end(), nullptr), n->kids.end());
  n->kids.push_back(std::move(node));
  refBlocks(*n);
  refBlocks(*n->kids.back());
  return true;
}

Point2d refKey(const IGraph* g, bool& centre) {
  AxisPosition s, e;
  g->getStartPosition(s);
  g->getPathEnd(e);
  centre = false;
  if (g->type == GlyphType::Contour && static_cast<const CGlyContour*>(g)->closed != 1) {
    for (int a = 0; a < 6; ++a) centre = centre || std::fabs(s.at(a) - e.at(a)) > 2;
  }
  return centre ? g->bounds.centre() : Point2d{s.x, s.y};
}

void refOrder(RefNode& n, int type, TourRandom& random) {
  for (auto& k : n.kids) refOrder(*k, type, random);
  if (n.kids.size() < 2) return;
  std::vector<SortKey> keys;
  size_t centred = 0;
  for (size_t i = 0; i < n.kids.size(); ++i) {
    bool c;
    const Point2d p = refKey(n.kids[i]->g, c);
    centred += c;
    keys.push_back({static_cast<int>(i), p.x, p.y});
  }
  if (type <= 4) ref::SSort().sort(keys, type, centred * 10 >= n.kids.size());
  if (type == 5) ref::tour(keys, false, random);
  if (type == 6 || type == 7) ref::ring(keys, type == 6);
  if (type == 8) {
    std::vector<double> sizes;
    for (auto& k : n.kids) sizes.push_back(k->g->bounds.height() + k->g->bounds.width() + k->g->bounds.height() * k->g->bounds.width());
    ref::smallFirst(keys, sizes, random);
  }
  std::vector<std::unique_ptr<RefNode>> next;
  for (const SortKey& k : keys) next.push_back(std::move(n.kids[k.index]));
  n.kids = std::move(next);
  if (type == 5) {
    std::vector<Rect2d> boxes;
    for (auto& k : n.kids) boxes.push_back(k->g->bounds);
    std::vector<std::unique_ptr<RefNode>> fixed;
    for (int i : ref::enclosedFirst(boxes)) fixed.push_back(std::move(n.kids[i]));
    n.kids = std::move(fixed);
  }
}

void refFlatten(const RefNode& n, G& out) {
  for (const auto& k : n.kids) refFlatten(*k, out);
  if (n.g) out.push_back(n.g);
}

void expectSameTree(const ContourTreeNode& a, const RefNode& b, const Drawing& da, const Drawing& db) {
  ASSERT_EQ(a.children.size(), b.kids.size());
  for (size_t i = 0; i < a.children.size(); ++i) {
    ASSERT_EQ(da.indexOf(a.children[i]->graph), db.indexOf(b.kids[i]->g));
    expectSameTree(*a.children[i], *b.kids[i], da, db);
  }
}

// The plain tree as child lists of drawing indices (the root last), to be set up again on a
// fresh copy of the drawing.
void shapeOf(const RefNode& n, const Drawing& d, std::vector<std::vector<int>>& shape) {
  const size_t at = n.g ? static_cast<size_t>(d.indexOf(n.g)) : d.graphs.size();
  for (const auto& k : n.kids) {
    shape[at].push_back(d.indexOf(k->g));
    shapeOf(*k, d, shape);
  }
}

void fromShape(RefNode& n, size_t at, const std::vector<std::vector<int>>& shape, const Drawing& d) {
  for (int i : shape[at]) {
    n.kids.push_back(std::make_unique<RefNode>());
    n.kids.back()->g = d.graphs[i];
    fromShape(*n.kids.back(), static_cast<size_t>(i), shape, d);
  }
}

TEST(ContourOrderDifferential, TreeAndOrderMatchThePlainForms) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const int count = seed == 3 ? 2100 : 500;  // over two blocks of 1000 at the root
    std::vector<std::vector<int>> shape(static_cast<size_t>(count) + 16);
    for (int type = 1; type <= 8; ++type) {
      Drawing real = randomDrawing(seed, count), plain = randomDrawing(seed, count);
      CContourTopTree tree;
      tree.insertAll(real.graphs);
      RefNode root;
      if (type == 1) {
        for (IGraph* g : plain.graphs) refInsert(g, &root);
        expectSameTree(*tree.root(), root, real, plain);
        if (HasFatalFailure()) return;
        shape.assign(plain.graphs.size() + 1, {});
        shapeOf(root, plain, shape);
      } else {
        fromShape(root, plain.graphs.size(), shape, plain);
      }
      CPathLinkerPlan plan;
      plan.randomSeed = seed * 31 + type;
      G out, reversed;
      ASSERT_TRUE(plan.sortContours(out, reversed, tree.root(), type));
      TourRandom random(seed * 31 + type);
      refOrder(root, type, random);
      G refOut, refReversed;
      refFlatten(root, refOut);
      for (size_t i = 1; i < refOut.size(); ++i) {
        IGraph* g = refOut[i];
        if (static_cast<CGlyContour*>(g)->closed == 1) continue;
        AxisPosition pe, s, e;
        refOut[i - 1]->getPathEnd(pe);
        g->getStartPosition(s);
        g->getPathEnd(e);
        if (std::hypot(pe.x - e.x, pe.y - e.y) * 1.05 < std::hypot(pe.x - s.x, pe.y - s.y)) {
          g->reverse();
          refReversed.push_back(g);
        }
      }
      ASSERT_EQ(real.indicesOf(out), plain.indicesOf(refOut)) << "seed " << seed << " type " << type;
      ASSERT_EQ(real.indicesOf(reversed), plain.indicesOf(refReversed)) << "seed " << seed << " type " << type;
      EXPECT_FALSE(reversed.empty());
    }
  }
}

// A crossing drawing: closed circles, rectangles and triangles and open lines and zigzags of
// every size from 1 to 200 (one in a hundred up to 800) lying across each other, and holders
// with a contour that counts as inside them though it lies outside their bounds, shuffled: later
// holders take over children at every level, leaving holes in the lists while the batch runs.
Drawing crossingDrawing(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto size = [&] { return u(rng) < 0.01 ? 300.0 + 500.0 * u(rng) : std::exp(std::log(200.0) * u(rng)); };
  Drawing d;
  while (static_cast<int>(d.graphs.size()) < count) {
    const double x = std::round(u(rng) * 2000.0 * 8.0) / 8.0, y = std::round(u(rng) * 2000.0 * 8.0) / 8.0;
    const double s = size(), a = u(rng) * 6.28;
    switch (rng() % 8) {
      case 0:
      case 1:
        d.add(circleAt(x, y, 0.5 * s, a));
        break;
      case 2:
        d.add(std::unique_ptr<CGlyContour>(fixtures::rectAt(x - 0.5 * s, y - 0.3 * s, s, s * (0.2 + u(rng)))));
        break;
      case 3:
        d.add(polyline({{x, y}, {x + s * std::cos(a), y + s * std::sin(a)}, {x + s * std::cos(a + 2), y + s * std::sin(a + 2)}},
                       true));
        break;
      case 4:
        d.add(polyline({{x, y}, {x + s * std::cos(a), y + s * std::sin(a)}}, false));
        break;
      case 5: {
        auto gapped = polyline({{0, 0}, {s, 0}, {s, s}, {0, s}, {0, 0.008}}, false);
        gapped->translateXY({x, y});
        d.add(std::move(gapped));
        d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(x - 0.006, y + 0.003, 0.002)));
        break;
      }
      default:
        d.add(polyline({{x, y}, {x + 0.3 * s, y + 0.2 * s}, {x + 0.6 * s, y - 0.1 * s}, {x + s, y + 0.3 * s}}, false));
        break;
    }
  }
  std::shuffle(d.graphs.begin(), d.graphs.end(), rng);
  return d;
}

TEST(ContourOrderDifferential, CrossingDrawingTreeMatchesThePlainTree) {
  for (uint32_t seed : {11u, 12u, 13u}) {
    const int count = seed == 13 ? 6000 : 2500;
    Drawing real = crossingDrawing(seed, count), plain = crossingDrawing(seed, count);
    RefNode root;
    for (IGraph* g : plain.graphs) refInsert(g, &root);
    CContourTopTree tree;
    tree.insertAll(real.graphs);
    expectSameTree(*tree.root(), root, real, plain);
    if (HasFatalFailure()) return;
    // One at a time, each insertion closing up its lists: the same tree.
    CContourTopTree single;
    for (IGraph* g : real.graphs) single.insert(g);
    expectSameTree(*single.root(), root, real, plain);
    if (HasFatalFailure()) return;
  }
}

TEST(ContourOrderDifferential, TreeGrowsTheSameAfterItsIndexesWereDropped) {
  // Half the drawing in one batch, the indexes dropped (as an import leaves its tree), then the
  // rest in a batch or one at a time: the lists' indexes are built again as they are needed and
  // the tree is the plain one.
  for (const bool batch : {true, false}) {
    const int count = 6000;
    Drawing real = crossingDrawing(14, count), plain = crossingDrawing(14, count);
    RefNode root;
    for (IGraph* g : plain.graphs) refInsert(g, &root);
    const std::vector<IGraph*> first(real.graphs.begin(), real.graphs.begin() + count / 2);
    const std::vector<IGraph*> rest(real.graphs.begin() + count / 2, real.graphs.end());
    CContourTopTree tree;
    tree.insertAll(first);
    tree.dropIndexes();
    if (batch) {
      tree.insertAll(rest);
    } else {
      for (IGraph* g : rest) tree.insert(g);
    }
    expectSameTree(*tree.root(), root, real, plain);
    if (HasFatalFailure()) return;
  }
}

TEST(ContourTree, BlocksCountChildrenNotTheHolesLeftByMovedOnes) {
  // The root's list while the batch runs: 1200 holes left by tiny squares that B took over,
  // 1300 fillers, B, then H at place 2501 but with 1301 children before it: it is in the second
  // block of 1000 children (fillers 1000 to 1299, B, H), not the third by places (fillers 800 on,
  // B, H). g lies outside H's bounds (by 0.004) yet counts as inside H, and H is searched for g
  // only when the box of H's block reaches g. Two fillers whose box spans g stand at 800 and 801
  // (in the first block: g stays at the root) or at 1000 and 1001 (in H's block: g goes below H).
  for (const int spanners : {800, 1000}) {
    Drawing d;
    for (int k = 0; k < 1200; ++k) {
      d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(9000 + (k % 40) * 2.0, 9000 + (k / 40) * 2.0, 0.5)));
    }
    for (int k = 0; k < 1300; ++k) {
      if (k == spanners) d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(-100, -100, 1)));
      else if (k == spanners + 1) d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(100, 100, 1)));
      else d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(5000 + 3.0 * (k % 100), 5000 + 3.0 * (k / 100), 1)));
    }
    IGraph* b = d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(8990, 8990, 100)));
    IGraph* h = d.add(polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.008}}, false));
    IGraph* g = d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(-0.006, 0.003, 0.002)));
    ASSERT_TRUE(CContourTopTree::isInside(g, h));
    CContourTopTree tree;
    tree.insertAll(d.graphs);
    const G top = childrenOf(tree.root());
    const bool below = spanners == 1000;
    ASSERT_EQ(top.size(), below ? 1302u : 1303u) << spanners;
    EXPECT_EQ(top[1300], b);
    EXPECT_EQ(top[1301], h);
    EXPECT_EQ(tree.root()->children[1300]->children.size(), 1200u);
    EXPECT_EQ(childrenOf(tree.root()->children[1301].get()), below ? G{g} : G{}) << spanners;
    for (size_t i = 0; i < top.size(); ++i) EXPECT_EQ(tree.root()->children[i]->slot, static_cast<int>(i));
    // The plain form agrees.
    Drawing plain;
    plain.graphs = d.graphs;
    RefNode root;
    for (IGraph* x : plain.graphs) refInsert(x, &root);
    expectSameTree(*tree.root(), root, d, plain);
  }
}

TEST(ContourTree, AStopLeavesThePlacedGraphsWithNoHoles) {
  // A stop at the third tick (8192 graphs placed, holes in many lists): the tree holds exactly
  // the graphs placed, as the plain tree of those graphs, every list closed up.
  Drawing real = crossingDrawing(21, 10000), plain = crossingDrawing(21, 10000);
  LoadProgress progress;
  uint64_t done = 0, total = 0;
  progress.onTick = [&](LoadProgress& p, ImportStage step, uint64_t d, uint64_t t) {
    done = d;
    total = t;
    if (step == ImportStage::Nesting && d >= 8192) p.cancel();
  };
  CContourTopTree tree;
  {
    LoadProgress::Scope scope(progress);
    EXPECT_THROW(tree.insertAll(real.graphs), LoadCancelled);
  }
  EXPECT_EQ(done, 8192u);
  EXPECT_EQ(total, 10000u);
  RefNode root;
  for (size_t i = 0; i < 8192; ++i) refInsert(plain.graphs[i], &root);
  expectSameTree(*tree.root(), root, real, plain);
  std::vector<const ContourTreeNode*> stack{tree.root()};
  size_t nodes = 0;
  while (!stack.empty()) {
    const ContourTreeNode* n = stack.back();
    stack.pop_back();
    EXPECT_EQ(n->holes, 0);
    for (size_t i = 0; i < n->children.size(); ++i) {
      ASSERT_NE(n->children[i], nullptr);
      EXPECT_EQ(n->children[i]->slot, static_cast<int>(i));
      stack.push_back(n->children[i].get());
      ++nodes;
    }
  }
  EXPECT_EQ(nodes, 8192u);
}

// One batch of a drawing's graphs gives the tree that inserting a copy of it plainly gives.
void expectBatchTreeIsPlain(Drawing& real, Drawing& plain, CContourTopTree& tree) {
  RefNode root;
  for (IGraph* g : plain.graphs) refInsert(g, &root);
  tree.insertAll(real.graphs);
  expectSameTree(*tree.root(), root, real, plain);
}

TEST(ContourTree, BoundsAHairInsideOrOutsideFarFromTheOriginGiveThePlainTree) {
  // 300 squares 3e6 mm from the origin (where single precision steps by a quarter), each with an
  // open line from its middle to just inside or just outside its bounds less the tolerance (by
  // 1e-7), shuffled: lines placed after their square and squares after their lines, in lists
  // long enough to be searched through their grids. Only the bounds tell the two apart.
  auto make = [] {
    std::mt19937 rng(41);
    Drawing d;
    for (int i = 0; i < 300; ++i) {
      const double x = 3.0e6 + 20.0 * (i % 20), y = -2.0e6 + 20.0 * (i / 20);
      d.add(polyline({{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}}, true));
      const double hair = (i % 2 ? 1e-7 : -1e-7) - 0.01;
      const Point2d end = i % 4 < 2 ? Point2d{x + hair, y + 5} : Point2d{x + 10 - hair, y + 7};
      d.add(polyline({{x + 5, y + 5}, end}, false));
    }
    std::shuffle(d.graphs.begin(), d.graphs.end(), rng);
    return d;
  };
  Drawing real = make(), plain = make();
  CContourTopTree tree;
  expectBatchTreeIsPlain(real, plain, tree);
  size_t held = 0;
  for (const auto& c : tree.root()->children) held += c->children.size();
  EXPECT_EQ(held, 150u);  // the lines a hair inside
}

TEST(ContourTree, HoldersOfManyVerticesAskedInTurnGiveThePlainTree) {
  // 120 round holders of 1000 vertices, some nested two deep, each around 80 small squares (a
  // holder asked that often files its edges), shuffled: the holders' filed edges take far more
  // than a batch keeps, so they are dropped and filed again while the batch runs, and every answer
  // stays the plain tree's.
  auto make = [] {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Drawing d;
    auto ring = [&](double x, double y, double r) {
      std::vector<Point2d> pts;
      for (int k = 0; k < 1000; ++k) {
        const double a = 6.283185307179586 * k / 1000.0;
        pts.push_back({x + r * std::cos(a), y + r * std::sin(a)});
      }
      pts.push_back(pts.front());
      d.add(polyline(pts, true));
    };
    for (int i = 0; i < 120; ++i) {
      const double x = 100.0 * (i % 12), y = 100.0 * (i / 12);
      ring(x, y, 40.0);
      if (i % 3 == 0) ring(x, y, 30.0 + 5.0 * u(rng));
      for (int k = 0; k < 80; ++k) {
        const double a = 0.7 * k, r = 15.0 * u(rng);
        d.add(std::unique_ptr<CGlyContour>(fixtures::squareAt(x + r * std::cos(a), y + r * std::sin(a), 2.0)));
      }
    }
    std::shuffle(d.graphs.begin(), d.graphs.end(), rng);
    return d;
  };
  Drawing real = make(), plain = make();
  CContourTopTree tree;
  expectBatchTreeIsPlain(real, plain, tree);
}

TEST_F(ManagerTest, EveryTypeThroughTheManagerAndTheImportPath) {
  for (int type = 1; type <= 8; ++type) {
    Drawing expected = randomDrawing(7, 300);
    Drawing drawing = randomDrawing(7, 300);
    CGraphManager manager;
    for (auto& c : drawing.owned) c.release();  // the manager owns them
    manager.graphs = drawing.graphs;
    manager.assignGraphIds();
    manager.linkerPlan.randomSeed = 5;
    const int before = getCmdDeque().count();
    manager.autoSort(type);
    EXPECT_EQ(getCmdDeque().count(), before + 1);
    CContourTopTree tree;
    tree.insertAll(expected.graphs);
    tree.setDepths(1);
    CPathLinkerPlan plan;
    plan.randomSeed = 5;
    G out, reversed;
    plan.sortContours(out, reversed, tree.root(), type);
    EXPECT_EQ(drawing.indicesOf(manager.graphs), expected.indicesOf(out)) << type;
    getCmdDeque().clear();

    // The import: a tree of its own, the contours in path order, none turned round.
    Drawing imported = randomDrawing(8, 200);
    CContourTopTree local;
    for (IGraph* g : imported.graphs) local.insert(g);
    local.setDepths(1);
    CPathLinkerPlan importPlan;
    G ordered;
    ordered.reserve(imported.graphs.size());
    std::vector<AxisPosition> starts;
    for (IGraph* g : imported.graphs) {
      starts.emplace_back();
      g->getStartPosition(starts.back());
    }
    ASSERT_TRUE(importPlan.sortContours(ordered, nullptr, local.root(), type));
    G sortedIn = ordered, all = imported.graphs;
    std::sort(sortedIn.begin(), sortedIn.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(sortedIn, all);
    for (size_t i = 0; i < imported.graphs.size(); ++i) {
      AxisPosition s;
      imported.graphs[i]->getStartPosition(s);
      EXPECT_EQ(s.x, starts[i].x);
    }
  }
}

}  // namespace
