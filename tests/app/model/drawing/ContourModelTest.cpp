// Construction, ownership, copies and properties of contours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>

#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/support/RecordingPainter.h"

using namespace fixtures;

TEST(ContourModel, NewContourIsEmptyWithItsTolerance) {
  CGlyContour c(0.25);
  EXPECT_EQ(c.type, GlyphType::Contour);
  EXPECT_EQ(c.layer, 0);
  EXPECT_EQ(c.graphFlag, 1);
  // No id has been given yet; a clone goes back to this value too.
  EXPECT_EQ(c.graphId, -1);
  EXPECT_EQ(c.joinTolerance, 0.25);
  EXPECT_EQ(c.closed, 0);
  EXPECT_TRUE(c.elements.empty() && c.motionSegments.empty() && c.openCrafts().empty() && c.vision().nodes.empty());
  std::vector<PathSegment> out;
  c.buildMotionSegments(out, false);
  EXPECT_TRUE(out.empty());
  // Starts at ones, so the check fails if getPathEnd leaves its argument alone for an empty
  // contour.
  AxisPosition p{1, 1, 1, 1, 1, 1};
  c.getPathEnd(p);
  EXPECT_TRUE(isNearAxis(p, AxisPosition{}, 0));
}

TEST(ContourModel, ArrowShapesAreBuiltOnceAndShared) {
  CGlyContour a;
  // The address is kept and compared after another contour has been made, which must not build the
  // shapes again.
  const ContourArrowShapes* first = &CGlyContour::arrowShapes();
  CGlyContour b;
  EXPECT_EQ(first, &CGlyContour::arrowShapes());
  const ContourArrowShapes& s = *first;
  ASSERT_EQ(s.turnPositive.size(), 25u);
  EXPECT_NEAR(s.turnPositive.front().x, 1, 1e-12);
  EXPECT_NEAR(s.turnPositive.back().y, -1, 1e-12);
  ASSERT_EQ(s.turnNegative.size(), 25u);
  EXPECT_NEAR(s.turnNegative.front().y, -1, 1e-12);
  EXPECT_NEAR(s.turnNegative.back().x, -1, 1e-12);
  EXPECT_EQ(s.arrowHead.size(), 3u);
}

TEST(ContourModel, CreatePrimitiveKnowsTheStoredTypes) {
  for (int t : {1, 2, 3, 4, 6, 7}) {
    auto p = CGlyContour::createPrimitive(t);
    ASSERT_TRUE(p) << t;
    EXPECT_EQ(p->type, t);
  }
  // A number with no primitive behind it gives a null pointer, not a default primitive, so callers
  // must check the result.
  for (int t : {0, 5, 8, 10, -1}) EXPECT_FALSE(CGlyContour::createPrimitive(t)) << t;
}

// Leaks show under the sanitizer build.
TEST(ContourModel, DestructionFreesPreviewsAndSubGraphCopies) {
  auto c = square(10);
  c->setSelected(true);
  c->beginDrag({1, 1});
  c->dragTo({2, 3});
  // There is one preview for each of the four sides.
  EXPECT_EQ(c->drag().previews.size(), 4u);
  EXPECT_TRUE(c->isDragging(0));
  // The copies are lists of owned contours, one list for each placement set below, so both
  // containers are given two entries.
  c->subGraphCopies.resize(2);
  c->subGraphCopies[0].push_back(square(3));
  c->subGraphCopies[1].push_back(circle(2));
  c->extras().subGraphPlacements = {{1, 1}, {2, 2}};
  // The contour goes while the drag is still active and without endDrag, so its destructor has to
  // release the previews and the copies itself.
  c.reset();

  auto d = square(10);
  d->subGraphCopies.resize(1);
  d->subGraphCopies[0].push_back(square(1));
  d->extras().subGraphPlacements = {{0, 0}};
  // One call empties the copies and their placements together, which keeps the two lists matched.
  d->clearSubGraphCopies();
  EXPECT_TRUE(d->subGraphCopies.empty() && d->subGraphPlacements().empty());
}

TEST(ContourModel, DragMovesPreviewsThenTheContour) {
  auto c = square(10);
  // The drag starts at (1, 1) and reaches (4, 5), a shift of (3, 4). Only the difference counts,
  // not where the contour was grabbed.
  c->beginDrag({1, 1});
  c->dragTo({4, 5});
  // The previews stay and are drawn shifted by the drag.
  EXPECT_NEAR(c->drag().previews[0].primitive->startPos.x, 0, 1e-12);
  EXPECT_EQ(c->drag().point - c->drag().start, Point2d(3, 4));
  {
    // The painter is not passed to drawHandles, so it has to exist before the call and is dropped
    // with this block.
    k7mtest::RecordingPainter painter;
    c->drawHandles(0, 1.0);
    ASSERT_FALSE(painter.drawn.empty());
    for (const k7mtest::Drawn& d : painter.drawn) EXPECT_EQ(d.offset, Point2d(3, 4));
  }
  // The contour itself has not moved yet; endDrag applies the shift, taking the top edge from 10
  // to 14.
  EXPECT_NEAR(c->startPos.x, 0, 1e-12);
  c->endDrag({4, 5});
  EXPECT_TRUE(c->drag().previews.empty());
  EXPECT_FALSE(c->drag().active);
  EXPECT_NEAR(c->startPos.x, 3, 1e-12);
  EXPECT_NEAR(c->bounds.maxY, 14, 1e-12);
}

TEST(ContourModel, CloneCopiesProcessDataDeeply) {
  auto c = square(10);
  c->layer = 3;
  // The chosen start is separate from startPos: the path still begins at x = 0, as the last check
  // of this test relies on.
  c->setStartFraction(0.3);
  c->setOverCut(2);
  c->extras().openCrafts = {{0.1, {}, 4}};
  c->extras().closeCrafts = {{0.6, {}, 5}};
  c->extras().fixedPositions = {0.5};
  // The crafts above are written straight into the record with blank points, so the derived data
  // is refreshed before the copy is compared.
  c->refreshDerived();
  c->extras().headPlcNodes = {{1, 2, 3.5, 4.5}};
  c->extras().tailPlcNodes = {{6, 7, 8, 9}};
  VisionNode node;
  node.refs.byId.text = L"3,4";
  node.refs.byId.values = {3, 4};
  node.point = {1, 2};
  c->extras().vision.nodes.push_back(node);
  c->extras().vision.subGraph = 2;
  c->extras().height.destValue = 1.5;
  c->extras().height.heightId = 7;
  c->extras().height.refs.own().byNumber.values = {2, 5};
  c->doubleStationPort = 9;
  c->subGraphId = 11;
  c->upZ = true;
  c->extras().laserPower = {{0.0, 1.0}, {0.5, 0.8}};
  // The id and the selection below are set so that the copy can be seen to drop them instead of
  // inheriting them.
  c->graphId = 42;
  c->elements[0].primitive->selected = true;
  std::vector<PathSegment> segs;
  c->buildMotionSegments(segs, false);

  std::unique_ptr<IGraph> g = c->clone();
  // A view of the clone for the checks; g keeps the ownership, so k is valid for as long as g
  // lives.
  auto* k = dynamic_cast<CGlyContour*>(g.get());
  ASSERT_TRUE(k);
  EXPECT_EQ(k->graphId, -1);
  EXPECT_EQ(k->layer, 3);
  EXPECT_EQ(k->elements.size(), 4u);
  // A different address means that the clone made its own primitives and does not point at those
  // of the original.
  EXPECT_NE(k->elements[0].primitive.get(), c->elements[0].primitive.get());
  EXPECT_FALSE(k->elements[0].primitive->selected);
  EXPECT_EQ(k->closed, 1);
  EXPECT_EQ(k->startFraction, 0.3);
  EXPECT_TRUE(isNearAxis(k->startPoint, c->startPoint, 1e-12));
  EXPECT_EQ(k->overCut, 2);
  EXPECT_EQ(k->overCutTrack().size(), c->overCutTrack().size());
  EXPECT_TRUE(isNearAxis(k->openCrafts()[0].point, c->openCrafts()[0].point, 1e-12));
  EXPECT_EQ(k->openCrafts()[0].port, 4);
  EXPECT_EQ(k->fixedPositionPoints().size(), 1u);
  EXPECT_EQ(k->headPlcNodes(), c->headPlcNodes());
  EXPECT_EQ(k->tailPlcNodes(), c->tailPlcNodes());
  ASSERT_EQ(k->vision().nodes.size(), 1u);
  EXPECT_EQ(k->vision().nodes[0].refs.byId.values, (std::vector<int>{3, 4}));
  EXPECT_EQ(k->vision().nodes[0].refs.byId.text, L"3,4");
  EXPECT_EQ(k->height().heightId, 7);
  EXPECT_EQ(k->height().refs->byNumber.values, (std::vector<int>{2, 5}));
  k->extras().height.refs.own().byNumber.values.push_back(9);  // the copy's references are its own
  EXPECT_EQ(c->height().refs->byNumber.values, (std::vector<int>{2, 5}));
  EXPECT_EQ(k->doubleStationPort, 9);
  EXPECT_EQ(k->subGraphId, 11);
  EXPECT_TRUE(k->upZ);
  ASSERT_EQ(k->laserPower().size(), 2u);
  EXPECT_EQ(k->laserPower()[1].second, 0.8);
  EXPECT_TRUE(k->motionSegments.empty());
  // The copy is independent.
  c->translateXY({5, 0});
  EXPECT_NEAR(k->startPos.x, 0, 1e-12);
}

TEST(ContourModel, PropertiesUpZAloneThenGeometry) {
  auto c = square(10);
  GraphPropRecord values{};
  GraphPropMask mask{};
  // Fills in the current values and marks in the mask which of them apply. The test then edits the
  // same record and hands it back.
  c->fillProperties(values, mask);
  EXPECT_EQ(mask[GraphProp::UpZ], 1);
  EXPECT_EQ(values[GraphProp::UpZ], 0.0);
  EXPECT_NEAR(values[GraphProp::Len_x], 10, 1e-12);
  values[GraphProp::UpZ] = 1.0;
  values[GraphProp::Len_x] = 20;  // ignored while UpZ changes
  EXPECT_TRUE(c->applyProperties(values));
  EXPECT_TRUE(c->upZ);
  EXPECT_NEAR(c->bounds.maxX, 10, 1e-12);
  // The same record again: UpZ now agrees with the contour, so this time the length is taken up.
  EXPECT_TRUE(c->applyProperties(values));
  EXPECT_NEAR(c->bounds.maxX, 20, 1e-9);
  // Only x is stretched, from 10 to 20, while y stays 10, so the perimeter is 2 * (20 + 10) = 60.
  EXPECT_NEAR(c->pathLength, 60, 1e-9);
  // Nothing in the record differs from the contour any more, and the result says that nothing
  // changed.
  EXPECT_FALSE(c->applyProperties(values));
  CGlyContour empty;
  // An empty contour refuses the record even though it asks for a size and for UpZ.
  EXPECT_FALSE(empty.applyProperties(values));
}

TEST(ContourModel, LayersAndSelection) {
  auto c = square(4);
  // The first entry of the list is the one taken; the 2 is left aside.
  c->setLayerFromList({6, 2});
  EXPECT_EQ(c->getLayers(), std::vector<int>{6});
  c->setSelected(true);
  for (const ContourElement& e : c->elements) EXPECT_TRUE(e.primitive->selected);
  // The point lies on the bottom side. A drag can only pick up a selected contour, so the same
  // point misses once the handles are deselected.
  EXPECT_TRUE(c->hitForDrag({2, 0}, 0.1));
  c->deselectHandles();
  EXPECT_FALSE(c->selected);
  EXPECT_FALSE(c->hitForDrag({2, 0}, 0.1));
  EXPECT_GT(c->memorySize(), 0);
}

TEST(ContourModel, ElementsKeepTheirOrderThroughEveryChange) {
  // Random runs of additions at either end (alternating and in long runs), removals at either
  // end, erasures, insertions, reserves, moves and swaps, against a std::deque of the same: the
  // same primitives in the same order with the same directions every step; nothing is held before
  // the first element comes. Half of the runs stay short (a list of none, one or two elements
  // keeps the one in the list object itself and moves it with the list).
  std::mt19937 rng(11);
  // run % 4 picks the side and run % 8 the length, so each of the eight pairings gets five runs.
  for (int run = 0; run < 40; ++run) {
    ContourElements list;
    // Holds the bare address and direction of each element and owns nothing; the primitives belong
    // to the list under test.
    std::deque<std::pair<IEditableGlyph*, int>> expected;
    EXPECT_EQ(list.begin(), nullptr);
    int made = 0;
    // Odd elements get direction 1 and even ones -1, so a direction parted from its primitive
    // shows up in the comparison.
    auto element = [&] {
      ++made;
      return ContourElement{seg(xy(made, 0), xy(made, 1)), made % 2 ? 1 : -1};
    };
    // An ASSERT inside a lambda leaves only the lambda. The step loop therefore asks for a fatal
    // failure after each call and returns by itself.
    auto same = [&] {
      ASSERT_EQ(list.size(), expected.size());
      ASSERT_EQ(list.empty(), expected.empty());
      size_t i = 0;
      for (const ContourElement& e : list) {
        ASSERT_EQ(e.primitive.get(), expected[i].first) << i;
        ASSERT_EQ(e.direction, expected[i].second) << i;
        ++i;
      }
      if (!expected.empty()) {
        EXPECT_EQ(list.front().primitive.get(), expected.front().first);
        EXPECT_EQ(list.back().primitive.get(), expected.back().first);
      }
    };
    const int side = run % 4;  // 0: either end at random; 1: the back; 2: the front; 3: alternating
    const bool shortRun = run % 8 >= 4;
    for (int step = 0; step < 300; ++step) {
      // Of the twenty values, fourteen add an element, and one each stands for removing at the
      // back, removing at the front, erasing, inserting, reserving and moving. On an empty list
      // the three removals fall through to the insertion.
      unsigned what = rng() % 20;
      // From two elements on, half of the steps of a short run become a removal (14 to 16), which
      // holds the list near the size where it changes its way of storing.
      if (shortRun && expected.size() >= 2 && rng() % 2 == 0) what = 14 + rng() % 3;
      if (what < 14) {
        const bool front = side == 0 ? rng() % 2 == 0 : side == 2 || (side == 3 && step % 2 == 0);
        ContourElement e = element();
        // Taken before the move below, which leaves e without its primitive.
        const std::pair<IEditableGlyph*, int> key{e.primitive.get(), e.direction};
        if (front) {
          list.push_front(std::move(e));
          expected.push_front(key);
        } else {
          list.push_back(std::move(e));
          expected.push_back(key);
        }
      } else if (what < 15 && !expected.empty()) {
        list.pop_back();
        expected.pop_back();
      } else if (what < 16 && !expected.empty()) {
        list.pop_front();
        expected.pop_front();
      } else if (what < 17 && !expected.empty()) {
        const size_t at = rng() % expected.size();
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (what < 18) {
        std::vector<ContourElement> parts;
        // Makes none to three elements, so inserting an empty range is covered too.
        for (unsigned k = rng() % 4; k-- > 0;) parts.push_back(element());
        // The position may equal the size, which inserts at the end.
        const size_t at = expected.empty() ? 0 : rng() % (expected.size() + 1);
        // The expected list is filled first, because the addresses in parts are gone once the
        // elements have been moved into the list.
        for (size_t k = 0; k < parts.size(); ++k) {
          expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at + k), {parts[k].primitive.get(), parts[k].direction});
        }
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(parts.begin()),
                    std::make_move_iterator(parts.end()));
      } else if (what < 19) {
        // Asks for up to seven places more than are in use; the contents and their order must not
        // change.
        list.reserve(expected.size() + rng() % 8);
      } else {
        // Sends the elements through move construction, swap and move assignment in turn. The
        // emptied list must be fit for assignment and further use.
        ContourElements moved(std::move(list));
        EXPECT_TRUE(list.empty());
        ContourElements other;
        other.swap(moved);
        list = std::move(other);
      }
      same();
      if (::testing::Test::HasFatalFailure()) return;
    }
    // An element pushed from the list itself.
    if (!expected.empty()) {
      // Each round leaves the list two elements longer, so 20 rounds add 40 and the storage has to
      // grow along the way.
      for (int k = 0; k < 20; ++k) {
        // The argument refers to an element in the list's own storage. Should that storage be
        // replaced during the push, the element must be taken before the old place is given up.
        list.push_back(std::move(list.front()));
        expected.push_back(expected.front());
        // The element moved from stays in the list with its direction but without a primitive.
        expected.front().first = nullptr;
        list.push_front(std::move(list.back()));
        expected.push_front(expected.back());
        expected.back().first = nullptr;
      }
      same();
    }
    list.clear();
    EXPECT_TRUE(list.empty());
    // Clearing brings back the state before the first element, with no storage held.
    EXPECT_EQ(list.begin(), nullptr);
  }
}

// The outline a contour must show: its elements' outlines in path order.
static std::vector<Point2d> outlineOfElements(const CGlyContour& c) {
  std::vector<Point2d> out;
  for (const ContourElement& e : c.elements) {
    // A copy, so that turning it round for a reversed element leaves the primitive's own vertices
    // alone.
    std::vector<Point2d> v = e.primitive->vertices.toVector();
    if (e.direction < 0) std::reverse(v.begin(), v.end());
    // Each element after the first drops its first vertex, which repeats the end of the one
    // before: four outlines of two points give five points, not eight. Every outline must hold at
    // least one vertex for the step past it to be valid.
    out.insert(out.end(), v.begin() + (out.empty() ? 0 : 1), v.end());
  }
  return out;
}

TEST(ContourModel, ALonePrimitivesOutlineIsSharedAndEveryChangeStaysWithItsContour) {
  using Make = std::unique_ptr<CGlyContour> (*)();
  const std::vector<std::pair<const char*, Make>> shapes{
      {"arc",
       [] {
         std::vector<std::unique_ptr<IEditableGlyph>> parts;
         // The end position is worked out from the end angle of 2 radians, so that it agrees with
         // the arc's own geometry.
         parts.push_back(arc({10, 10}, 10, 0.0, 2.0, xy(20, 10), xy(10 + 10 * std::cos(2.0), 10 + 10 * std::sin(2.0))));
         return chain(std::move(parts));
       }},
      {"circle", [] { return circle(20); }},
      {"bulge polyline", bulgePolyline},
      {"spline", spline},
  };
  using Change = void (*)(CGlyContour&);
  // Each change has to alter the outline of each shape, as the loop also checks that the result
  // differs from the outline before.
  const std::vector<std::pair<const char*, Change>> changes{
      {"translateXY", [](CGlyContour& c) { c.translateXY({3.5, -2.25}); }},
      {"translate6d", [](CGlyContour& c) { c.translate6d({1, 2, 0.5, 0, 0, 0}); }},
      {"rotate", [](CGlyContour& c) { c.rotate({1, 1}, 0.7); }},
      {"mirror", [](CGlyContour& c) { c.mirror({5, 0}, false); }},
      {"scale", [](CGlyContour& c) { c.scale(xy(0, 0), 1.5); }},
      {"reverse", [](CGlyContour& c) { c.reverse(); }},
      {"reverse and move",
       [](CGlyContour& c) {
         c.reverse();
         c.translateXY({1, 1});
       }},
  };
  for (const auto& [shapeName, make] : shapes) {
    for (const auto& [changeName, change] : changes) {
      SCOPED_TRACE(std::string(shapeName) + ", " + changeName);
      // Made anew for each pair, since the original itself is changed at the end.
      std::unique_ptr<CGlyContour> c = make();
      ASSERT_EQ(c->elements.size(), 1u);
      // With a single element the contour holds no second outline but shares the primitive's. This
      // is why a change to either contour could reach the other if it wrote to the shared
      // vertices.
      EXPECT_TRUE(c->vertices.sharesWith(c->elements[0].primitive->vertices));
      // A separate copy of the points, which no later change to the shared outline can reach.
      const std::vector<Point2d> before = c->vertices.toVector();
      ASSERT_GE(before.size(), 2u);

      // The changed copy shows its own primitive; the original and its primitive are untouched.
      std::unique_ptr<IGraph> g = c->clone();
      auto* k = dynamic_cast<CGlyContour*>(g.get());
      ASSERT_TRUE(k);
      change(*k);
      // Compared without a tolerance: the contour must show the primitive's very numbers, not a
      // recalculation close to them.
      EXPECT_EQ(k->vertices.toVector(), outlineOfElements(*k));
      EXPECT_NE(k->vertices.toVector(), before);
      EXPECT_EQ(c->vertices.toVector(), before);
      EXPECT_EQ(c->elements[0].primitive->vertices.toVector(), before);
      // And the other way round: the original changed, the copy kept.
      std::unique_ptr<IGraph> g2 = c->clone();
      change(*c);
      EXPECT_EQ(c->vertices.toVector(), outlineOfElements(*c));
      EXPECT_EQ(static_cast<CGlyContour*>(g2.get())->vertices.toVector(), before);
    }
  }
}

// The process data few contours carry lives in one record made by the first change: a contour
// without any (most of a large import) holds one pointer for all of it, whatever is done to it.
static_assert(sizeof(CGlyContour) <= 376, "a contour object of a large drawing grows: keep rare members in ContourExtras");

TEST(ContourModel, AContourWithoutProcessDataMakesNoRecordWhateverChangesIt) {
  using Change = void (*)(CGlyContour&);
  const std::vector<std::pair<const char*, Change>> changes{
      {"translateXY", [](CGlyContour& c) { c.translateXY({3.5, -2.25}); }},
      {"translate6d", [](CGlyContour& c) { c.translate6d({1, 2, 0.5, 0, 0, 0}); }},
      {"rotate", [](CGlyContour& c) { c.rotate({1, 1}, 0.7); }},
      {"mirror", [](CGlyContour& c) { c.mirror({5, 0}, true); }},
      {"scale", [](CGlyContour& c) { c.scale(xy(0, 0), 1.5); }},
      {"reverse", [](CGlyContour& c) { c.reverse(); }},
      {"start", [](CGlyContour& c) { c.setStartFraction(0.3); }},
      {"no over-cut", [](CGlyContour& c) { c.setOverCut(0.0); }},
      {"update", [](CGlyContour& c) { c.update(); }},
      {"no crafts", [](CGlyContour& c) { c.fillCraftsEven(0, 0.5, 1); }},
      {"no fixed positions", [](CGlyContour& c) { c.setFixedPositionsEven(0, 0.5); }},
      {"a craft and away", [](CGlyContour& c) {
         // The second toggle at the same fraction takes the craft away again, and the record made
         // for it has to go as well.
         c.toggleCraftAt(0.4, 0, 0.01);
         c.toggleCraftAt(0.4, 0, 0.01);
       }},
      {"a fixed position and away", [](CGlyContour& c) {
         c.toggleCraftAt(0.6, 2, 0.01);
         c.toggleCraftAt(0.6, 2, 0.01);
       }},
      {"clone", [](CGlyContour& c) { EXPECT_FALSE(c.cloneContour()->hasExtras()); }},
      {"sub-graph copies", [](CGlyContour& c) { c.clearSubGraphCopies(); }},
      {"a drag", [](CGlyContour& c) {
         c.setSelected(true);
         c.beginDrag({1, 1});
         c.dragTo({2.5, -1});
         c.endDrag({3, -1});
       }},
      {"a drag dropped by the selection", [](CGlyContour& c) {
         // Deselecting in the middle of a drag ends it, so the endDrag that follows must cope with
         // having nothing to finish.
         c.setSelected(true);
         c.beginDrag({1, 1});
         c.setSelected(false);
         c.endDrag({1, 1});
       }},
      {"selected and not", [](CGlyContour& c) {
         c.setSelected(true);
         c.setSelected(false);
       }},
  };
  using Make = std::unique_ptr<CGlyContour> (*)();
  const std::vector<std::pair<const char*, Make>> shapes{
      {"square", [] { return square(10); }}, {"circle", [] { return circle(20); }},
      {"bulge polyline", bulgePolyline}, {"spline", spline}, {"reversed chain", reversedChain}};
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 rng(89);
  for (const auto& [shapeName, make] : shapes) {
    // One contour goes through all 60 steps, so the changes act on what earlier ones left behind.
    std::unique_ptr<CGlyContour> c = make();
    // Collects the shape and every change so far, so a failure message shows the whole road to it.
    std::string done = shapeName;
    ASSERT_FALSE(c->hasExtras()) << done;
    for (int step = 0; step < 60; ++step) {
      const auto& [name, change] = changes[rng() % changes.size()];
      done += std::string(", ") + name;
      change(*c);
      ASSERT_FALSE(c->hasExtras()) << done;
      // Without a record these lists can still be read and come back empty, so callers need not
      // ask hasExtras first.
      EXPECT_TRUE(c->openCrafts().empty() && c->fixedPositions().empty() && c->overCutTrack().empty()) << done;
    }
  }
  // A contour with switch points keeps them, their points and its record through the same roads.
  std::unique_ptr<CGlyContour> c = square(10);
  c->fillCraftsEven(2, 0.5, 1);
  ASSERT_TRUE(c->hasExtras());
  // Moving must carry the craft points along; the copy's points are compared with these moved ones
  // below.
  c->translateXY({5, 5});
  ASSERT_EQ(c->openCrafts().size(), 2u);
  std::unique_ptr<CGlyContour> copy = c->cloneContour();
  ASSERT_EQ(copy->openCrafts().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(copy->openCrafts()[i].fraction, c->openCrafts()[i].fraction);
    EXPECT_TRUE(isNearAxis(copy->openCrafts()[i].point, c->openCrafts()[i].point, 1e-9));
  }
  // Asking for no crafts removes both, and as nothing else is held in the record, it is dropped
  // too.
  c->fillCraftsEven(0, 0.5, 1);
  EXPECT_FALSE(c->hasExtras());
}
