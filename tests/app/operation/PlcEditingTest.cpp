// The PLC step panel over a drawing (lists shown, remove, edit head and tail of one contour, of
// several and of the drawing), the contour output positions and the steps of user input
// processes as the controller reads them.
#include <gtest/gtest.h>

#include <deque>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyBendPipe.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/CtDoPosModel.h"
#include "app/operation/PlcPanelModel.h"
#include "app/operation/PlcSteps.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "platform/Text.h"
#include "tests/support/CapturedLog.h"

namespace {

using Steps = std::vector<PlcNode>;

// Fills the four PlcNode members in order and fixes the last at 0, so nodes built here differ only
// in type, port and value. The value defaults to 0 for steps that need just a port.
PlcNode step(int type, int port, double value = 0) { return {type, port, value, 0}; }
PlcNode open(int port) { return step(CPlcNodeEditType::OpenIO, port); }
// A delay carries its time in value and leaves the port at 0: delay(250.5) is {Delay, 0, 250.5,
// 0}.
PlcNode delay(double ms) { return step(CPlcNodeEditType::Delay, 0, ms); }

// Ports count up from firstPort: steps(3, 20) opens ports 20, 21 and 22. Lists given different
// first ports can be told apart when nodes are compared. A count of 0 gives an empty list.
Steps steps(int count, int firstPort = 1) {
  Steps out;
  for (int i = 0; i < count; ++i) out.push_back(open(firstPort + i));
  return out;
}

// A drawing of contours (and a group that is not a contour) in its own manager; the store is
// emptied before and after, since its commands name these graphs.
class PlcEditing : public ::testing::Test {
 protected:
  void SetUp() override { getCmdDeque().clear(); }
  void TearDown() override {
    // The fixture's members are destroyed only after TearDown, so the commands go while the
    // manager and its graphs still exist.
    getCmdDeque().clear();
    // The store is shared by the whole process. Without this, a test that sets the lock, or stops
    // early at an ASSERT, would leave it locked for the tests that follow.
    getCmdDeque().setJobLock(false);
  }

  // Builds a square contour with the given step lists and hands it to the manager. The returned
  // pointer is only a view for the checks; a test that takes the contour out with removeAt has to
  // delete it itself.
  CGlyContour* addContour(Steps head = {}, Steps tail = {}) {
    auto c = fixtures::square(100);
    c->headPlcNodes = std::move(head);
    c->tailPlcNodes = std::move(tail);
    CGlyContour* raw = c.release();
    // The tests count on -1 adding at the end: the first graph added has index 0, the next 1, and
    // select() is called with those numbers.
    manager.insertGraph(raw, -1);
    manager.assignGraphIds();
    return raw;
  }
  // Selects the graphs at these indices, in this order.
  void select(std::initializer_list<int> indices) {
    // A selection is held twice, as a flag on each graph and as an index list in the manager. Both
    // are set here so that they agree, and the index list keeps the order given.
    manager.deselectAll();
    for (int i : indices) {
      manager.graphs[i]->setSelected(true);
      manager.selection.push_back(i);
    }
  }
  // Makes a panel whose dialogs are answered by the fixture. The callbacks capture the fixture and
  // not the local model, so they stay valid when the model is returned by value.
  PlcPanelModel panel(bool global) {
    PlcPanelModel model(global, &manager);
    model.ask = [this](const std::wstring& text) {
      questions.push_back(text);
      // With no answer queued the reply is No, so a question a test did not expect changes
      // nothing, yet still shows up in questions.
      if (answers.empty()) return false;
      const bool a = answers.front();
      answers.pop_front();
      return a;
    };
    model.tell = [this](const std::wstring& text) { told.push_back(text); };
    // Plays the step editor: notes the mode and the list it was opened with, then returns
    // editorResult. That result is not used up, so it serves later openings until a test replaces
    // or resets it.
    model.editor = [this](PlcListMode mode, const Steps& list) -> std::optional<Steps> {
      editorModes.push_back(mode);
      editorInputs.push_back(list);
      return editorResult;
    };
    return model;
  }
  static std::vector<std::pair<std::wstring, std::wstring>> columns(const PlcPanelModel& m) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (const auto& r : m.rows()) out.emplace_back(r.head, r.tail);
    return out;
  }

  CGraphManager manager;
  std::vector<std::wstring> questions;
  // Replies for ask, taken from the front, one for each question.
  std::deque<bool> answers;
  std::vector<std::wstring> told;
  // Grows together with editorInputs, one entry for each opening, so back() of both describes the
  // latest one.
  std::vector<PlcListMode> editorModes;
  std::vector<Steps> editorInputs;
  // An empty optional stands for an editor that was cancelled; an empty list would be a real
  // result.
  std::optional<Steps> editorResult;
};

}  // namespace

// The number of rows follows the longer of the two columns, and the shorter column is filled up
// with empty texts. With several contours, head and tail are chosen separately, so the two columns
// may come from different contours.
TEST_F(PlcEditing, PanelShowsTheLongestListsOfTheSelection) {
  CGlyContour* one = addContour(steps(2), steps(5, 10));
  CGlyContour* a = addContour(steps(3), {});
  CGlyContour* b = addContour(steps(1, 7), steps(4, 12));
  PlcPanelModel contours = panel(false);

  select({0});
  contours.refresh();
  // Two head steps and five tail steps give max(2, 5) = 5 rows; from row 2 on the head column is
  // blank.
  ASSERT_EQ(contours.rows().size(), 5u);
  // Expected texts come from describePlcNodeShort and not from literals, so the check does not
  // depend on a language pack being loaded.
  EXPECT_EQ(contours.rows()[1].head, describePlcNodeShort(one->headPlcNodes[1]));
  EXPECT_TRUE(contours.rows()[2].head.empty());
  EXPECT_EQ(contours.rows()[4].tail, describePlcNodeShort(one->tailPlcNodes[4]));

  select({1, 2});  // A (3, 0) and B (1, 4): A's head, B's tail
  contours.refresh();
  ASSERT_EQ(contours.rows().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    // A has only three head steps, so the fourth row shows B's last tail step beside an empty
    // head.
    EXPECT_EQ(contours.rows()[i].head, i < 3 ? describePlcNodeShort(a->headPlcNodes[i]) : L"");
    EXPECT_EQ(contours.rows()[i].tail, describePlcNodeShort(b->tailPlcNodes[i]));
  }

  select({});
  contours.refresh();
  EXPECT_TRUE(contours.rows().empty());

  // The selection is still empty here: the global panel reads the manager's own lists and needs no
  // selected graph.
  manager.headPlcNodes = {delay(250.5)};
  PlcPanelModel global = panel(true);
  global.refresh();
  ASSERT_EQ(global.rows().size(), 1u);
  EXPECT_EQ(global.rows()[0].head, describePlcNodeShort(delay(250.5)));
  EXPECT_TRUE(global.rows()[0].tail.empty());
}

// refresh() does more than read: it changes the drawing's selection. Graphs that are not contours
// are dropped from it when a contour is selected too, both from the index list and in their own
// flag.
TEST_F(PlcEditing, AMixedSelectionLosesItsOtherGraphsButALoneOneStays) {
  addContour(steps(1));
  manager.insertGraph(new CGlyBendPipe(), -1);
  const int pipe = static_cast<int>(manager.graphs.size()) - 1;
  PlcPanelModel contours = panel(false);

  select({pipe, 0});
  contours.refresh();
  EXPECT_FALSE(manager.graphs[pipe]->selected);
  EXPECT_EQ(manager.selection, std::vector<int>{0});
  EXPECT_EQ(contours.rows().size(), 1u);

  // With no contour beside it the pipe keeps its selection, and the panel just shows no rows.
  select({pipe});
  contours.refresh();
  EXPECT_TRUE(manager.graphs[pipe]->selected);
  EXPECT_TRUE(contours.rows().empty());
}

// Covers both panels: the question comes before any change, No leaves the lists as they are, and
// Yes clears head and tail of the whole selection in one undoable command.
TEST_F(PlcEditing, RemoveAsksFirstAndRecordsOneCommand) {
  CGlyContour* a = addContour(steps(2), steps(1));
  CGlyContour* b = addContour({}, {});
  CGlyContour* c = addContour({}, steps(3));
  PlcPanelModel contours = panel(false);

  select({});
  answers = {true};
  contours.removeSteps();  // nothing selected: asked, then nothing
  EXPECT_EQ(questions, std::vector<std::wstring>{L"slp_msg_IsDeleteProcess"});
  EXPECT_EQ(getCmdDeque().count(), 0);

  select({0, 1, 2});
  // The queued No leaves the selection in place, so the next call works on the same three
  // contours.
  answers = {false};
  contours.removeSteps();
  EXPECT_EQ(a->headPlcNodes.size(), 2u);

  answers = {true};
  contours.removeSteps();
  // b had no steps from the start; it must not disturb the removal for the other two.
  for (CGlyContour* k : {a, b, c}) EXPECT_TRUE(k->headPlcNodes.empty() && k->tailPlcNodes.empty());
  // One command covers all three contours, so the single undo below brings back a's head and c's
  // tail together.
  ASSERT_EQ(getCmdDeque().count(), 1);
  EXPECT_TRUE(contours.rows().empty());
  ASSERT_TRUE(getCmdDeque().undo());
  EXPECT_EQ(a->headPlcNodes, steps(2));
  EXPECT_EQ(c->tailPlcNodes, steps(3));

  // The drawing's lists: nothing to remove asks nothing; otherwise one command, undone whole.
  PlcPanelModel global = panel(true);
  // The contour removals above have left their questions here; they are cleared so that the next
  // check sees only the global panel. Unlike the contour panel with nothing selected, that one
  // does not ask when both lists are empty.
  questions.clear();
  global.removeSteps();
  EXPECT_TRUE(questions.empty());
  manager.headPlcNodes = steps(2);
  manager.tailPlcNodes = {delay(5)};
  answers = {true};
  global.removeSteps();
  EXPECT_TRUE(manager.headPlcNodes.empty() && manager.tailPlcNodes.empty());
  ASSERT_TRUE(getCmdDeque().undo());
  EXPECT_EQ(manager.headPlcNodes, steps(2));
  EXPECT_EQ(manager.tailPlcNodes, Steps{delay(5)});
}

// Goes through the refusals first, then one contour, several contours and the drawing's lists. The
// steps build on each other: the lists and the command count left by one part are the starting
// point of the next.
TEST_F(PlcEditing, EditingOneContourOrSeveral) {
  k7mtest::CapturedLog log;
  CGlyContour* a = addContour(steps(1), steps(2));
  CGlyContour* b = addContour(steps(2, 5), steps(5, 10));
  CGlyContour* c = addContour({}, steps(3, 20));
  // The pipe gets index 3, behind the three contours.
  manager.insertGraph(new CGlyBendPipe(), -1);
  PlcPanelModel contours = panel(false);

  select({});
  contours.editHead();
  EXPECT_TRUE(log.has("Cmd", "PLC Process - no selected contour"));
  // Three refusals differ only in their log text: nothing selected, a single graph that is no
  // contour, and several graphs without a contour among them. In none of them does the editor
  // open.
  select({3});
  contours.editTail();
  EXPECT_TRUE(log.has("Cmd", "PLC Process - select graph is not contour"));
  manager.insertGraph(new CGlyBendPipe(), -1);
  select({3, 4});
  contours.editTail();
  EXPECT_TRUE(log.has("Cmd", "PLC Process - no contour"));
  EXPECT_TRUE(editorModes.empty());

  // One contour: its own list, no question.
  select({0});
  editorResult = Steps{delay(20), open(4)};
  contours.editHead();
  ASSERT_EQ(editorModes.back(), PlcListMode::SingleContourHead);
  // The editor starts from the contour's present head, open port 1, and what it returns replaces
  // the list whole.
  EXPECT_EQ(editorInputs.back(), steps(1));
  EXPECT_EQ(a->headPlcNodes, *editorResult);
  EXPECT_EQ(a->tailPlcNodes, steps(2));
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(getCmdDeque().count(), 1);

  // Several: the longest tail opens; after Yes every contour has it, heads untouched.
  select({0, 1, 2, 3});
  // The tails have 2, 5 and 3 steps, so b's list, ports 10 to 14, is the one opened. The pipe in
  // the selection is passed over.
  editorResult = steps(6, 1);
  answers = {true};
  contours.editTail();
  EXPECT_EQ(editorModes.back(), PlcListMode::MultiContourTail);
  EXPECT_EQ(editorInputs.back(), steps(5, 10));
  EXPECT_EQ(questions, std::vector<std::wstring>{L"slp_msg_IsChangeAllSelectGraphProcess"});
  for (CGlyContour* k : {a, b, c}) EXPECT_EQ(k->tailPlcNodes, steps(6, 1));
  EXPECT_EQ(b->headPlcNodes, steps(2, 5));
  EXPECT_TRUE(c->headPlcNodes.empty());
  // The first command is the head edit of a; the second holds the new tails of all three contours,
  // and one undo takes them back.
  ASSERT_EQ(getCmdDeque().count(), 2);
  ASSERT_TRUE(getCmdDeque().undo());
  EXPECT_EQ(b->tailPlcNodes, steps(5, 10));
  EXPECT_EQ(c->tailPlcNodes, steps(3, 20));

  // No, or a cancelled editor, changes nothing.
  answers = {false};
  contours.editTail();
  EXPECT_EQ(c->tailPlcNodes, steps(3, 20));
  // From here on the editor returns nothing, as after Cancel, while three contours are still
  // selected.
  editorResult.reset();
  contours.editHead();
  EXPECT_EQ(a->headPlcNodes, (Steps{delay(20), open(4)}));
  // Still 2 although the last command was undone: it stays in the store for redo, and an edit
  // answered No or cancelled neither adds a command nor drops that one.
  EXPECT_EQ(getCmdDeque().count(), 2);

  // The drawing's lists: the other list stays.
  manager.tailPlcNodes = {delay(9)};
  PlcPanelModel global = panel(true);
  editorResult = steps(2, 3);
  global.editHead();
  EXPECT_EQ(editorModes.back(), PlcListMode::GlobalHead);
  EXPECT_EQ(manager.headPlcNodes, steps(2, 3));
  EXPECT_EQ(manager.tailPlcNodes, Steps{delay(9)});
  // The drawing had no head steps before the edit, so undo must leave that list empty.
  ASSERT_TRUE(getCmdDeque().undo());
  EXPECT_TRUE(manager.headPlcNodes.empty());
}

// The lock has to stop all four ways of editing, contour and global, edit and remove, each with a
// message to the operator.
TEST_F(PlcEditing, EditsAreRefusedAndToldWhileAJobRuns) {
  CGlyContour* a = addContour(steps(1), {});
  manager.headPlcNodes = steps(1);
  PlcPanelModel contours = panel(false);
  PlcPanelModel global = panel(true);
  getCmdDeque().setJobLock(true);
  select({0});
  editorResult = steps(3);
  contours.editHead();
  // Yes is queued for both removals. With an empty queue ask would answer No, and unchanged lists
  // would then prove nothing about the lock.
  answers = {true, true};
  contours.removeSteps();
  global.removeSteps();
  global.editTail();
  EXPECT_EQ(a->headPlcNodes, steps(1));
  EXPECT_EQ(manager.headPlcNodes, steps(1));
  EXPECT_TRUE(manager.tailPlcNodes.empty());
  // One message for each of the four calls above.
  EXPECT_EQ(told.size(), 4u);
  EXPECT_EQ(told.front(), L"Msg_SystemIsRuning_StopFrist");
  EXPECT_EQ(getCmdDeque().count(), 0);
}

// The drawing can change while the editor is open, so the contours selected at its opening may be
// gone when it returns. The new list must reach only those still in the drawing.
TEST_F(PlcEditing, AContourDeletedWhileTheEditorIsOpenIsLeftAlone) {
  CGlyContour* a = addContour(steps(1), {});
  addContour(steps(2), {});
  PlcPanelModel contours = panel(false);
  select({0, 1});
  // Replaces the fixture's editor with one that takes the first contour out before it returns. The
  // second contour moves to index 0, so an index remembered from the opening would no longer fit.
  contours.editor = [&](PlcListMode, const Steps&) -> std::optional<Steps> {
    manager.removeAt(0);  // now owned here
    return steps(4);
  };
  // Two contours were selected, so the change to all of them has to be confirmed.
  answers = {true};
  contours.editHead();
  EXPECT_EQ(manager.graphs.size(), 1u);
  EXPECT_EQ(static_cast<CGlyContour*>(manager.graphs[0])->headPlcNodes, steps(4));
  EXPECT_EQ(a->headPlcNodes, steps(1));
  // The store is emptied before the contour is deleted, so no command can be left pointing at it.
  getCmdDeque().clear();
  delete a;
}

TEST(PlcProcessSteps, ReadAsTheControllerRunsThemAndWrittenBackByKind) {
  // A stored step has one number, and reading it fills both port and value. The port is rounded:
  // 250.5 gives port 251 and 2.6 gives port 3, while value keeps 250.5.
  const std::vector<UserDiProcessStep> stored{{0, 3}, {2, 250.5}, {3, 7}, {1, 2.6}};
  const std::vector<PlcNode> nodes = processStepsToNodes(stored);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0], (PlcNode{0, 3, 3.0, 0}));
  EXPECT_EQ(nodes[1], (PlcNode{2, 251, 250.5, 0}));
  EXPECT_EQ(nodes[3].port, 3);
  // Unedited, every step reads back as it was stored (a wait step keeps its number).
  std::vector<UserDiProcessStep> back = nodesToProcessSteps(nodes);
  back[3].value = 2.6;  // an output's port is whole: 3 is written for it
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(back[i].code, stored[i].code);
    EXPECT_EQ(back[i].value, stored[i].value);
  }
  // What is written depends on the kind: open(9) has value 0, so the 9 comes from its port, while
  // delay(120) has port 0 and is written from its value.
  EXPECT_EQ(nodesToProcessSteps({open(9)})[0].value, 9.0);
  EXPECT_EQ(nodesToProcessSteps({delay(120)})[0].value, 120.0);
}

// ---- Output positions ----

namespace {

// Reuses the manager and command handling of PlcEditing and adds a saved copy of the parameter
// block, which is shared by the whole process. These tests change port names, port counts and the
// job state in it, and later tests must not see that.
class OutputPositions : public PlcEditing {
 protected:
  void SetUp() override {
    PlcEditing::SetUp();
    saved_ = *getSysParaBlock();
  }
  void TearDown() override {
    *getSysParaBlock() = saved_;
    PlcEditing::TearDown();
  }
  // A 200 mm open line with switch points.
  CGlyContour* line(std::vector<std::pair<double, int>> open, std::vector<std::pair<double, int>> close) {
    std::vector<std::unique_ptr<IEditableGlyph>> parts;
    // One segment from (0, 0) to (200, 0), so a switch point at fraction f lies at x = 200 f: 0.25
    // is at 50 mm.
    parts.push_back(fixtures::seg(fixtures::xy(0, 0), fixtures::xy(200, 0)));
    CGlyContour* c = fixtures::chain(std::move(parts)).release();
    // Only fraction and port are given; the point stays blank until updateCraftPoints works it
    // out. Here open is the parameter, not the step helper of the same name.
    for (auto [f, port] : open) c->extras().openCrafts.push_back({f, {}, port});
    for (auto [f, port] : close) c->extras().closeCrafts.push_back({f, {}, port});
    // Has to come after both lists are filled, since it sets their points from the fractions.
    c->updateCraftPoints(0);
    manager.insertGraph(c, -1);
    manager.assignGraphIds();
    return c;
  }
  SysParaBlock saved_;
};

}  // namespace

TEST_F(OutputPositions, RowsPortTextsAndOptions) {
  SysParaBlock& b = *getSysParaBlock();
  // Names port 3 through the laser entry, so the row for port 3 reads "3 - Laser" while port 5,
  // without a name, is shown as the bare number.
  b.doGroup.doPorts[kDoLaser].port = 3;
  b.doGroup.doPorts[kDoLaser].name = L"Laser";
  CGlyContour* c = line({{0.25, 3}}, {});
  CtDoPosModel model(&manager);
  model.setContour(*c);
  ASSERT_TRUE(model.loaded());
  ASSERT_EQ(model.rows(CtDoPosModel::kOpen).size(), 1u);
  EXPECT_TRUE(model.rows(CtDoPosModel::kClose).empty());
  const CtDoPosModel::Row& row = model.rows(CtDoPosModel::kOpen)[0];
  // Fraction 0.25 of the 200 mm line: 25 percent, 50 mm.
  EXPECT_DOUBLE_EQ(row.percent, 25.0);
  EXPECT_DOUBLE_EQ(row.length, 50.0);
  EXPECT_EQ(row.port, L"3 - Laser");
  EXPECT_EQ(CtDoPosModel::portText(5), L"5");
  EXPECT_EQ(CtDoPosModel::portText(0), L"0 - ph_IO_Close_Desc");

  // The list begins with port 0, so 8 ports give 9 entries. With 32 ports there are 21, port 0 and
  // 20 more: the list is capped.
  b.portCounts.doPortCount = 32;
  EXPECT_EQ(CtDoPosModel::portOptions().size(), 21u);
  b.portCounts.doPortCount = 8;
  const std::vector<std::wstring> eight = CtDoPosModel::portOptions();
  ASSERT_EQ(eight.size(), 9u);
  EXPECT_EQ(eight.back(), L"8");

  // The port is the number at the start of the text, after any blanks; what follows is ignored.
  // Text without a number gives 0, and one too large is held at 999999 instead of overflowing.
  for (auto [text, port] : std::vector<std::pair<std::wstring, int>>{
           {L"12 - Gas", 12}, {L"  7", 7}, {L"0 - None", 0}, {L"none", 0}, {L"", 0}, {L"99999999999999", 999999}})
    EXPECT_EQ(CtDoPosModel::portOfText(text), port) << platform::toUtf8(text);
}

// ok() compares before it records: with nothing changed the store stays empty. Changes in the open
// and the close list go into one command.
TEST_F(OutputPositions, OkRecordsOnlyAChangeAndItsUndoRestoresBothLists) {
  CGlyContour* c = line({{0.25, 2}, {0.5, 3}}, {{0.75, 4}});
  CtDoPosModel model(&manager);
  model.setContour(*c);
  // An unchanged OK also unloads the model, so the contour has to be set again before the next
  // edit.
  EXPECT_EQ(model.ok(), CtDoPosModel::OkResult::unchanged);
  EXPECT_FALSE(model.loaded());
  EXPECT_EQ(getCmdDeque().count(), 0);

  model.setContour(*c);
  model.setPortText(CtDoPosModel::kClose, 0, CtDoPosModel::portText(6));
  // Port 0 is a choice like the others: the switch point stays at fraction 0.5 and only its port
  // changes.
  model.setPortText(CtDoPosModel::kOpen, 1, CtDoPosModel::portText(0));
  model.setPortText(CtDoPosModel::kOpen, 5, L"9");  // no such row: nothing
  EXPECT_EQ(model.ok(), CtDoPosModel::OkResult::saved);
  ASSERT_EQ(getCmdDeque().count(), 1);
  EXPECT_EQ(c->closeCrafts()[0].port, 6);
  EXPECT_EQ(c->openCrafts()[1].port, 0);
  EXPECT_DOUBLE_EQ(c->openCrafts()[1].fraction, 0.5);
  // The saved point keeps its place: 0.75 of 200 mm is x = 150.
  EXPECT_DOUBLE_EQ(c->closeCrafts()[0].point.x, 150.0);
  ASSERT_TRUE(getCmdDeque().undo());
  EXPECT_EQ(c->closeCrafts()[0].port, 4);
  EXPECT_EQ(c->openCrafts()[1].port, 3);
  ASSERT_TRUE(getCmdDeque().redo());
  EXPECT_EQ(c->closeCrafts()[0].port, 6);
}

TEST_F(OutputPositions, FollowsItsContourThroughDrawingChanges) {
  CGlyContour* c = line({{0.5, 2}}, {});
  CtDoPosModel model(&manager);
  model.setContour(*c);
  EXPECT_EQ(model.syncWithDrawing(), CtDoPosModel::Sync::same);

  // A change of the contour shows at once; the operator's unsaved choice goes with it.
  model.setPortText(CtDoPosModel::kOpen, 0, L"7");
  // Changed directly, without a command, so noteDrawingChanged has to follow for syncWithDrawing
  // to notice it.
  c->extras().openCrafts.push_back({0.9, {}, 5});
  noteDrawingChanged();
  EXPECT_EQ(model.syncWithDrawing(), CtDoPosModel::Sync::reloaded);
  ASSERT_EQ(model.rows(CtDoPosModel::kOpen).size(), 2u);
  // Back to the contour's port 2; the 7 chosen above was never saved.
  EXPECT_EQ(model.rows(CtDoPosModel::kOpen)[0].port, L"2");

  // Refused while a job runs: still loaded, nothing written.
  model.setPortText(CtDoPosModel::kOpen, 1, L"1");
  getCmdDeque().setJobLock(true);
  EXPECT_EQ(model.ok(), CtDoPosModel::OkResult::refusedJob);
  EXPECT_TRUE(model.loaded());
  EXPECT_EQ(c->openCrafts()[1].port, 5);
  // The lock is released first, so the next refusal can come only from the paused job state.
  getCmdDeque().setJobLock(false);
  // And while a paused job holds the drawing.
  getSysParaBlock()->work.JobState = kJobPaused;
  EXPECT_EQ(model.ok(), CtDoPosModel::OkResult::refusedJob);
  EXPECT_EQ(c->openCrafts()[1].port, 5);
  // Back to idle, so that the OK below reports the missing contour and not a job.
  getSysParaBlock()->work.JobState = kJobIdle;

  // Gone from the drawing: closed, and OK writes nothing.
  manager.removeAt(0);
  EXPECT_EQ(model.syncWithDrawing(), CtDoPosModel::Sync::closed);
  EXPECT_FALSE(model.loaded());
  EXPECT_EQ(model.ok(), CtDoPosModel::OkResult::contourGone);
  // removeAt does not delete the contour, so the test can still look at it, and deletes it at the
  // end.
  EXPECT_EQ(c->openCrafts()[1].port, 5);
  delete c;
}
