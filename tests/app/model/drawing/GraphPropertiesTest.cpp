// The graph property exchange, the vision reference checks and the contour attribute operations
// of the graph manager, with their undo steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/EditCmds.h"
#include "app/model/drawing/GlyBendPipe.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/GraphFixtures.h"

namespace {

using namespace fixtures;

// Checks how the graph manager reads properties from the selection into a record and applies an
// edited record back, and how its attribute operations behave under undo. A test usually fills the
// list, selects by index, takes a record, changes one entry and applies it, then inspects graphs
// and command deque. The fixture saves the system parameter block and puts it back afterwards,
// since the tests change it freely. Prompts go into a list instead of to a user and are answered
// with Ok.
class PropertiesTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    saved = *getSysParaBlock();
    setPromptHandler([this](const std::wstring& text, PromptButtons) {
      prompts.push_back(platform::toUtf8(text));
      return PromptAnswer::Ok;
    });
  }
  void TearDown() override {
    // The handler captures this fixture, so it is taken away before the fixture is gone.
    setPromptHandler(nullptr);
    *getSysParaBlock() = saved;
    ManagerTest::TearDown();
  }
  // Sets the flag on the graph and the index in the list together, as the manager keeps the
  // selection in both. The order of the indices is kept, so a test can select out of drawing
  // order.
  void select(std::initializer_list<int> indices) {
    m.deselectAll();
    for (int i : indices) {
      m.graphs[i]->setSelected(true);
      m.selection.push_back(i);
    }
  }
  // The cast is unchecked: use it only where a contour is known to be at that index. An index out
  // of range throws.
  CGlyContour* contourAt(int i) { return static_cast<CGlyContour*>(m.graphs.at(i)); }
  // Reads the current selection into a fresh record. The mask is dropped, and the link text is
  // handed out only on request. Take a new record after a change, because applying compares it
  // with the state of the graphs.
  GraphPropRecord record(std::wstring* link = nullptr) {
    GraphPropRecord r{};
    GraphPropMask k{};
    std::wstring t;
    EXPECT_TRUE(m.fillGraphProperties(r, k, t));
    if (link) *link = t;
    return r;
  }

  SysParaBlock saved;
  std::vector<std::string> prompts;
};

// ---- Graph number, position and size ----

TEST_F(PropertiesTest, GraphNumberMovesTheGraphAndClamps) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), squareAt(40, 0, 10), squareAt(60, 0, 10), squareAt(80, 0, 10)});
  auto* vision = squareAt(100, 0, 5);
  // Pushed straight into the list, so the id has to be assigned by hand before other graphs' ids
  // are used as references.
  m.graphs.push_back(vision);
  m.assignGraphIds();
  referTo(*vision, {at(1)->graphId, at(2)->graphId});
  m.remapNodeRefs(nullptr, VisionNodeRefs, false);
  const std::vector<int> before = ids();

  select({4});
  GraphPropRecord r = record();
  EXPECT_EQ(r[GraphProp::GraphNO], 5);
  // Number 5 becomes 2, so the graph goes from index 4 to 1 and the three it passes move back by
  // one. The vision references, numbers 2 and 3 before, read 3 and 4 while their ids stay.
  r[GraphProp::GraphNO] = 2;
  r[GraphProp::Coord_x] += 50;  // not applied with a new number
  EXPECT_TRUE(m.applyGraphProperties(r, L""));
  EXPECT_EQ(ids(), (std::vector<int>{before[0], before[4], before[1], before[2], before[3], before[5]}));
  EXPECT_EQ(m.selection, (std::vector<int>{1}));
  EXPECT_EQ(numbersOf(*vision), (std::vector<int>{3, 4}));
  EXPECT_NEAR(at(1)->bounds.minX, 80, 1e-9);

  // Numbers below 1 clamp to the first place and 99 to the last of six. The -3 arrives when the
  // graph is already first, so it moves nothing.
  for (const auto& [number, index] : {std::pair{0.0, 0}, std::pair{-3.0, 0}, std::pair{99.0, 5}}) {
    r = record();
    r[GraphProp::GraphNO] = number;
    m.applyGraphProperties(r, L"");
    EXPECT_EQ(m.selection, (std::vector<int>{index}));
    EXPECT_EQ(at(index)->graphId, before[4]);
  }
  // Each move is one undo step.
  for (int i = 0; i < 3; ++i) getCmdDeque().undo();
  EXPECT_EQ(ids(), before);
}

TEST_F(PropertiesTest, SeveralGraphsMoveOrResize) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), squareAt(40, 0, 10)});
  select({0, 1});
  GraphPropRecord r = record();
  EXPECT_EQ(r[GraphProp::GraphTye], GlyphType::Graphs);
  // The record describes the common box of the selection: squares at 0..10 and 20..30 give a
  // length of 30.
  EXPECT_EQ(r[GraphProp::Len_x], 30);
  r[GraphProp::Coord_x] += 10;
  EXPECT_TRUE(m.applyGraphProperties(r, L""));
  EXPECT_NEAR(at(0)->bounds.minX, 10, 1e-9);
  EXPECT_NEAR(at(2)->bounds.minX, 40, 1e-9);
  EXPECT_NE(dynamic_cast<COpTranslateCmd*>(getCmdDeque().current()), nullptr);

  // A move under 0.005 moves nothing: the sizes are looked at instead.
  r = record();
  r[GraphProp::Coord_x] += 0.004;
  EXPECT_FALSE(m.applyGraphProperties(r, L""));
  EXPECT_NEAR(at(0)->bounds.minX, 10, 1e-9);
  // The record still carries the 0.004 shift, which is too small to count as a move, so the new
  // length is applied: the box grows from 30 to 60.
  r[GraphProp::Len_x] = 60;
  EXPECT_TRUE(m.applyGraphProperties(r, L""));
  EXPECT_NEAR(at(1)->bounds.maxX - at(0)->bounds.minX, 60, 1e-6);
}

// ---- Node references ----

TEST_F(PropertiesTest, LinkTextEditTakesTwoUndoSteps) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), squareAt(40, 0, 10), squareAt(60, 0, 10), squareAt(80, 0, 10)});
  CGlyContour* vision = contourAt(0);
  referTo(*vision, {at(1)->graphId});
  m.remapNodeRefs(nullptr, VisionNodeRefs, false);
  select({0});
  std::wstring link;
  GraphPropRecord r = record(&link);
  EXPECT_EQ(r[GraphProp::GraphTye], GlyphType::Vision);
  EXPECT_EQ(link, L"2");
  // The text is normalised on the way in: 0 is dropped, the repeated 5 counts once and the rest is
  // sorted, leaving 3,5. The ids are updated along with it, so the link survives later moves.
  EXPECT_TRUE(m.applyGraphProperties(r, L"5,3,5,0"));
  EXPECT_EQ(numbersOf(*vision), (std::vector<int>{3, 5}));
  EXPECT_EQ(vision->vision.nodes[0].refs.byNumber.text, L"3,5");
  EXPECT_EQ(vision->vision.nodes[0].refs.byId.values, (std::vector<int>{at(2)->graphId, at(4)->graphId}));
  EXPECT_NE(dynamic_cast<CGraphPropCmd*>(getCmdDeque().current()), nullptr);
  // The property command is on top and the link change lies below it, so the first undo leaves the
  // references alone and only the second brings back 2.
  getCmdDeque().undo();
  EXPECT_EQ(numbersOf(*vision), (std::vector<int>{3, 5}));
  getCmdDeque().undo();
  EXPECT_EQ(numbersOf(*vision), (std::vector<int>{2}));
}

TEST_F(PropertiesTest, VisionReferenceChecks) {
  // Each case: graphs 1..n; the vision contours by number with their node type and references.
  struct Vision {
    int number;
    bool sub;
    std::vector<int> refs;
  };
  struct Case {
    const char* name;
    int graphs;
    std::vector<Vision> vision;
    // The result pair is the number of the contour at fault and a reason: 1 refers to itself, 2
    // main without references, 3 number beyond the drawing, 4 sub behind a referenced graph, 5 sub
    // without a main directly before it or followed by another sub. In the valid row sub 3 stands
    // before 4, the first graph its main refers to; with references 2 and 5 it would come too
    // late.
    int number, code;  // 0, 0: valid
  } cases[] = {
      {"main 1 -> 4, 5; sub 3", 6, {{1, false, {4, 5}}, {3, true, {}}}, 0, 0},
      {"reference to itself", 8, {{2, false, {2}}}, 2, 1},
      {"reference beyond the drawing", 8, {{2, false, {9}}}, 2, 3},
      {"main without references", 4, {{1, false, {}}}, 1, 2},
      {"sub behind a referenced graph", 6, {{1, false, {2, 5}}, {3, true, {}}}, 3, 4},
      {"sub first", 4, {{2, true, {3}}}, 2, 5},
      {"sub after sub", 6, {{1, false, {5}}, {2, true, {6}}, {3, true, {6}}}, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.clear();
    for (int i = 0; i < c.graphs; ++i) m.graphs.push_back(squareAt(20.0 * i, 0, 10));
    for (const Vision& v : c.vision) {
      CGlyContour* g = contourAt(v.number - 1);
      g->vision.nodes.resize(1);
      g->vision.nodeType = v.sub ? 1 : 0;
      // The check works on numbers, so these are set directly and no ids are needed.
      g->vision.nodes[0].refs.byNumber.values = v.refs;
    }
    int number = 0, code = 0;
    EXPECT_EQ(m.checkVisionNodes(&number, &code), c.code == 0);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(code, c.code);
    // Also called on the invalid lists, where it only has to return; the mark itself is expected
    // for the valid one.
    m.markVisionChains();
    if (c.code == 0) {
      EXPECT_TRUE(contourAt(0)->vision.chained);
    }
  }
}

// ---- Double-station input ----

TEST_F(PropertiesTest, DoubleStationPortIsAnUndoableStep) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), squareAt(40, 0, 10)});
  contourAt(0)->doubleStationPort = 3;
  contourAt(1)->doubleStationPort = 3;
  contourAt(2)->doubleStationPort = 7;
  select({0, 1});
  GraphPropRecord r = record();
  EXPECT_EQ(r[GraphProp::D_WorkS], 3);
  select({0, 1, 2});
  r = record();
  // The ports are 3, 3 and 7, so there is no common value and the record shows -1. Applying that
  // -1 unchanged must not write it to the contours.
  EXPECT_EQ(r[GraphProp::D_WorkS], -1);
  EXPECT_FALSE(m.applyGraphProperties(r, L""));
  EXPECT_EQ(contourAt(2)->doubleStationPort, 7);
  r[GraphProp::D_WorkS] = 0;
  EXPECT_TRUE(m.applyGraphProperties(r, L""));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(contourAt(i)->doubleStationPort, 0);
  // One step covers the three contours, yet each gets its own former port back, not a shared one.
  getCmdDeque().undo();
  EXPECT_EQ(contourAt(0)->doubleStationPort, 3);
  EXPECT_EQ(contourAt(2)->doubleStationPort, 7);
}

// ---- Contour attributes ----

TEST_F(PropertiesTest, OverCutRules) {
  SysParaBlock& b = *getSysParaBlock();
  b.graphTool.LoopGapLength = 5;
  b.graphTool.overWeldKind = 1;
  fill({squareAt(0, 0, 3.75), squareAt(20, 0, 4), squareAt(40, 0, 10)});
  contourAt(2)->setOverCut(2.01);
  select({0, 1});
  // The over-cut may not exceed 0.33 of the contour's length. The second square has a length of
  // 16, so 5.28 allows 5, and one changed contour is enough for a true result.
  EXPECT_TRUE(m.setSelectionOverCut());
  EXPECT_EQ(contourAt(0)->overCut, 0);  // 0.33 x 15 = 4.95 < 5
  EXPECT_EQ(contourAt(1)->overCut, 5);

  b.graphTool.LoopGapLength = 2;
  select({2});
  // A difference of 0.01 counts as no change, so the old value stays and the call reports that it
  // did nothing.
  EXPECT_FALSE(m.setSelectionOverCut());  // 2.01 against 2
  EXPECT_EQ(contourAt(2)->overCut, 2.01);

  contourAt(2)->setOverCut(3);
  // Kind 0 takes the over-cut away, whatever length is set.
  b.graphTool.overWeldKind = 0;
  EXPECT_TRUE(m.setSelectionOverCut());
  EXPECT_EQ(contourAt(2)->overCut, 0);
  getCmdDeque().undo();
  EXPECT_EQ(contourAt(2)->overCut, 3);

  // A group in the selection is passed over and named.
  auto group = std::make_unique<CGlyBendPipe>();
  // The template generates the members of the group; a default one is enough, as only its kind
  // matters here.
  group->setTemplate(BendPipeTemplate{});
  m.graphs.push_back(group.release());
  select({3});
  // Earlier calls may have prompted too; emptied so that the count below belongs to this one call.
  prompts.clear();
  EXPECT_FALSE(m.setSelectionOverCut());
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], "(" + platform::toUtf8(tr(L"Group")) + ")" + platform::toUtf8(tr(L"do not deal")));
  // Bit 16 has no kind assigned, so there is no answer and no further prompt.
  EXPECT_FALSE(CGraphManager::reportSkippedKinds(16).has_value());
  EXPECT_EQ(prompts.size(), 1u);
}

TEST_F(PropertiesTest, CraftsAndStartPosition) {
  fill({openAt(100, 0, 10, 10), squareAt(0, 0, 10)});
  // Two clicks at one point: a craft added, then removed; two commands.
  const int top = getCmdDeque().top();
  // The click is 5 along a perimeter of 40 from the corner at (0, 0), hence the fraction 0.125.
  // The open contour comes first in the list but is out of reach of the point.
  EXPECT_TRUE(m.editCraftAt({5, 0}, 0.5, CraftOpen));
  ASSERT_EQ(contourAt(1)->openCrafts().size(), 1u);
  EXPECT_NEAR(contourAt(1)->openCrafts()[0].fraction, 0.125, 1e-9);
  EXPECT_TRUE(m.editCraftAt({5, 0}, 0.5, CraftOpen));
  EXPECT_TRUE(contourAt(1)->openCrafts().empty());
  EXPECT_EQ(getCmdDeque().top(), top + 2);
  EXPECT_FALSE(m.editCraftAt({50, 50}, 0.5, CraftOpen));

  select({1});
  // A craft with port 6 is placed first, to see what becomes of a port when the crafts are spread
  // anew.
  contourAt(1)->extras().openCrafts = {{0.1, {}, 6}};
  // Three crafts with offset 0.5 sit at (i + 0.5) / 3 of the length. The old craft's position is
  // replaced, but its port 6 passes to the first new one; the others start with 0.
  EXPECT_TRUE(m.setSelectionCrafts(3, 0.5, CraftOpen));
  ASSERT_EQ(contourAt(1)->openCrafts().size(), 3u);
  const double half[] = {1.0 / 6, 0.5, 5.0 / 6};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(contourAt(1)->openCrafts()[i].fraction, half[i], 1e-12);
  EXPECT_EQ(contourAt(1)->openCrafts()[0].port, 6);
  EXPECT_EQ(contourAt(1)->openCrafts()[1].port, 0);
  // An offset of 2 gives (i + 1) / 3, the same as an offset of 1 would, so the last position is
  // the end of the contour and not beyond it.
  EXPECT_TRUE(m.setSelectionCrafts(3, 2, CraftFixed));
  const double two[] = {1.0 / 3, 2.0 / 3, 1.0};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(contourAt(1)->fixedPositions()[i], two[i], 1e-12);
  getCmdDeque().undo();
  EXPECT_TRUE(contourAt(1)->fixedPositions().empty());

  // The start moves on the first closed contour hit; open ones are passed over.
  EXPECT_FALSE(m.setStartPositionAt({105, 0}, 0.5));
  // The point is 10 + 5 = 15 along the perimeter of 40, so the start fraction becomes 0.375.
  EXPECT_TRUE(m.setStartPositionAt({10, 5}, 0.5));
  EXPECT_NEAR(contourAt(1)->startFraction, 0.375, 1e-9);
  getCmdDeque().undo();
  EXPECT_EQ(contourAt(1)->startFraction, 0);

  // Layer 11 is refused as a whole and leaves no step, so the undo below takes back layer 5.
  EXPECT_FALSE(m.setSelectionLayer(11));
  EXPECT_TRUE(m.setSelectionLayer(5));
  EXPECT_EQ(at(1)->layer, 5);
  getCmdDeque().undo();
  EXPECT_EQ(at(1)->layer, 0);

  // A generated group's end spokes and rails are on layer 1, the rest on 0 like the group:
  // undo gives every member its own layer back.
  auto group = std::make_unique<CGlyBendPipe>();
  group->setTemplate(BendPipeTemplate{});
  // Copied before the change, because the members' mixed layers cannot be worked out again from
  // the group's single layer.
  const std::vector<int> generated = group->getLayers();
  ASSERT_EQ(generated, (std::vector<int>{1, 0, 0, 0, 0, 1, 1, 1}));
  m.graphs.push_back(group.release());
  select({1, 2});
  EXPECT_TRUE(m.setSelectionLayer(4));
  EXPECT_EQ(at(2)->getLayers(), std::vector<int>(8, 4));
  EXPECT_EQ(at(2)->layer, 4);
  getCmdDeque().undo();
  EXPECT_EQ(at(2)->getLayers(), generated);
  EXPECT_EQ(at(2)->layer, 0);
  EXPECT_EQ(at(1)->layer, 0);
  // Redo has to write the new layer to the group's eight members again, not only to the group
  // itself.
  getCmdDeque().redo();
  EXPECT_EQ(at(2)->getLayers(), std::vector<int>(8, 4));
  EXPECT_EQ(at(1)->layer, 4);
}

TEST_F(PropertiesTest, BindingMovesTheVisionContourFirst) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), squareAt(40, 0, 10), squareAt(60, 0, 10), squareAt(80, 0, 10)});
  CGlyContour* vision = contourAt(4);
  vision->vision.nodes.resize(1);
  const int plainA = at(1)->graphId, plainB = at(2)->graphId;
  // The vision contour is selected first although it is last in the drawing, so the outcome must
  // rest on the kind of contour and not on the selection order.
  select({4, 1, 2});
  const int top = getCmdDeque().top();
  // The vision contour moves in front of the earliest selected one, to index 1. The plain contours
  // shift to indices 2 and 3 and are referred to by their new numbers 3 and 4. The move and the
  // references are two undo steps.
  EXPECT_EQ(m.bindSelectionToVisionContour(), 0);
  EXPECT_EQ(m.graphs[1], vision);
  EXPECT_EQ(at(2)->graphId, plainA);
  EXPECT_EQ(at(3)->graphId, plainB);
  EXPECT_EQ(numbersOf(*vision), (std::vector<int>{3, 4}));
  EXPECT_EQ(getCmdDeque().top(), top + 2);
  // Repeating the call right away answers 2 instead of 0.
  EXPECT_EQ(m.bindSelectionToVisionContour(), 2);

  select({0, 3});
  EXPECT_EQ(m.bindSelectionToVisionContour(), 1);  // no vision contour
}

TEST_F(PropertiesTest, PlcAxisStepCheck) {
  SysParaBlock& b = *getSysParaBlock();
  // Switched off for a known start, so that only the axis turned on below can make the check fail.
  for (auto& axis : b.axes) axis.IsAssociated = false;
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), squareAt(40, 0, 10)});
  contourAt(2)->tailPlcNodes = {{1, 2, 0, 0}, {6, 7, 0, 0}, {6, 2, 50, 0}};
  int axis = 0, place = 0;
  // Starts as true so that the later false can only have been written by the check.
  bool head = true;
  EXPECT_TRUE(m.checkPlcAxisSteps(axis, place, head));
  b.axes[1].IsAssociated = true;
  // The node {6, 2, ...} concerns axis 2, which is axes[1] in the 0-based array. The place is the
  // 1-based number of the contour, here the third, and head is false as the step is in its tail
  // list.
  EXPECT_FALSE(m.checkPlcAxisSteps(axis, place, head));
  EXPECT_EQ(axis, 2);
  EXPECT_EQ(place, 3);
  EXPECT_FALSE(head);
  // The contour's step still fails, but the drawing's own head steps come first and are the ones
  // reported, with 0 as their place.
  m.headPlcNodes = {{6, 2, 0, 0}};
  EXPECT_FALSE(m.checkPlcAxisSteps(axis, place, head));
  EXPECT_EQ(place, 0);
  EXPECT_TRUE(head);
}

}  // namespace
