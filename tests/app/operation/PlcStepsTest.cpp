// PLC step texts, the placement of select steps and the undoable edits of step lists.
#include <gtest/gtest.h>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/PlcSteps.h"

namespace {

using Args = std::vector<std::wstring>;

// The last member is fixed at 0 and value defaults to 0, so expected nodes can be built the same
// way and compared whole.
PlcNode step(int type, int port, double value = 0) { return {type, port, value, 0}; }

}  // namespace

// Checks the arguments put into the step texts, apart from the texts themselves. The short form
// rounds to whole numbers, the long form keeps the decimals: a delay of 250.5 gives 251 and 250.5.
TEST(PlcSteps, TextArguments) {
  SysParaBlock& block = *getSysParaBlock();
  // A copy, not a reference: the block is shared by the whole process and is put back at the end.
  const SysParaBlock saved = block;
  block.doGroup.doPorts[kDoLaser].port = 3;
  block.doGroup.doPorts[kDoLaser].name = L"Laser";
  struct Case {
    PlcNode node;
    Args shortArgs, longArgs;
  };
  const Case cases[] = {
      {step(CPlcNodeEditType::OpenIO, 3), {L"3", L"-Laser"}, {L"3", L"-Laser"}},
      {step(CPlcNodeEditType::CloseIO, 4), {L"4", L""}, {L"4", L""}},  // no name: no "-"
      {step(CPlcNodeEditType::Delay, 0, 250.5), {L"251"}, {L"250.5"}},
      {step(CPlcNodeEditType::WaitDI, 6, 2), {L"6", L""}, {L"6", L""}},
      {step(CPlcNodeEditType::SetAxisVel, 4, -12.5), {L"A", L"-12.5"}, {L"A", L"-12.5"}},
      {step(CPlcNodeEditType::SetDA, 2, 100), {L"0", L"100"}, {L"2", L"100"}},
      {step(CPlcNodeEditType::SetDA, 1, 40.4), {L"1", L"40"}, {L"1", L"40.4"}},
  };
  // The step type is added to each message, since the failing line is the same for all cases.
  for (const Case& c : cases) {
    EXPECT_EQ(plcNodeShortArgs(c.node), c.shortArgs) << c.node.type;
    EXPECT_EQ(plcNodeLongArgs(c.node), c.longArgs) << c.node.type;
  }
  // Without a language pack the key itself is the format; a damaged kind still has a text.
  EXPECT_EQ(describePlcNodeShort(step(CPlcNodeEditType::Delay, 0, 250.5)), L"slpDes_Simple_Delay_x");
  EXPECT_EQ(describePlcNodeLong(step(42, 0)), L"slpDes_UnknownStep_x");
  // The checks above are EXPECTs, which do not leave the test on failure, so this restore is
  // reached.
  block = saved;
}

// checkSelectPlacement returns null when the list is allowed and otherwise the key of the message
// to show.
TEST(PlcSteps, SelectOnlyFirstInAContourHeadList) {
  const std::vector<PlcNode> first{step(CPlcNodeEditType::Select, 7), step(CPlcNodeEditType::OpenIO, 1)};
  const std::vector<PlcNode> second{step(CPlcNodeEditType::OpenIO, 1), step(CPlcNodeEditType::Select, 7)};
  EXPECT_EQ(checkSelectPlacement(first, PlcListKind::ContourHead), nullptr);
  EXPECT_STREQ(checkSelectPlacement(second, PlcListKind::ContourHead), L"slp_msg_CnnotPutJumpCmdGraphFrist");
  // The same list that a contour head accepts is refused by the other four kinds, so being first
  // does not help there.
  for (PlcListKind kind : {PlcListKind::ContourTail, PlcListKind::GlobalHead, PlcListKind::GlobalTail,
                           PlcListKind::UserProcess})
    EXPECT_STREQ(checkSelectPlacement(first, kind), L"slp_msg_DonotAcceptJumpCmd");
  // A list without a select step passes even where select steps are refused.
  EXPECT_EQ(checkSelectPlacement({step(CPlcNodeEditType::Delay, 0, 5)}, PlcListKind::GlobalTail), nullptr);
}

// Steps given to a contour that had none and taken back leave it without the record of rare
// data, as it was read.
TEST(PlcSteps, StepsTakenBackLeaveNoRecord) {
  CCmdDeque& store = getCmdDeque();
  store.clear();
  CGlyContour plain;
  // The arguments hold the new heads, then the new tails, with one list for each contour.
  ASSERT_TRUE(applyContourPlcEdit({&plain}, {{step(CPlcNodeEditType::Delay, 0, 5)}}, {{}}));
  EXPECT_TRUE(plain.hasExtras());
  ASSERT_TRUE(store.undo());
  EXPECT_TRUE(plain.headPlcNodes().empty());
  EXPECT_FALSE(plain.hasExtras());
  ASSERT_TRUE(store.redo());
  EXPECT_EQ(plain.headPlcNodes().size(), 1u);
  // Undone a second time, since redo has created the record again and it must go again.
  ASSERT_TRUE(store.undo());
  EXPECT_FALSE(plain.hasExtras());
  // The store outlives this test and the contour is a local, so its command has to go before the
  // contour does.
  store.clear();
}

TEST(PlcSteps, EditsAreUndoneWholeAndRefusedWhileAJobRuns) {
  CCmdDeque& store = getCmdDeque();
  store.clear();
  CGlyContour a, b, c;
  std::vector<CGlyContour*> contours{&a, &b, &c};
  for (CGlyContour* k : contours) {
    // Every contour starts with one step in each list, so an undo that restored only one list, or
    // only some contours, would show.
    k->extras().headPlcNodes = {step(CPlcNodeEditType::OpenIO, 1)};
    k->extras().tailPlcNodes = {step(CPlcNodeEditType::CloseIO, 1)};
  }
  // The same two-step head for all three contours.
  const std::vector<std::vector<PlcNode>> heads(3, {step(CPlcNodeEditType::Delay, 0, 20), step(CPlcNodeEditType::OpenIO, 2)});
  // The tails cover three cases: emptied, left as it was, and the port changed from 1 to 5.
  const std::vector<std::vector<PlcNode>> tails{{}, {step(CPlcNodeEditType::CloseIO, 1)}, {step(CPlcNodeEditType::CloseIO, 5)}};
  ASSERT_TRUE(applyContourPlcEdit(contours, heads, tails));
  ASSERT_EQ(store.count(), 1);
  EXPECT_EQ(c.tailPlcNodes()[0].port, 5);
  ASSERT_TRUE(store.undo());
  for (CGlyContour* k : contours) {
    EXPECT_EQ(k->headPlcNodes(), (std::vector<PlcNode>{step(CPlcNodeEditType::OpenIO, 1)}));
    EXPECT_EQ(k->tailPlcNodes(), (std::vector<PlcNode>{step(CPlcNodeEditType::CloseIO, 1)}));
  }
  ASSERT_TRUE(store.redo());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(contours[i]->headPlcNodes(), heads[i]);
    EXPECT_EQ(contours[i]->tailPlcNodes(), tails[i]);
  }
  // An edit that changes nothing records nothing; a port change does count.
  ASSERT_TRUE(applyContourPlcEdit(contours, heads, tails));
  // The call still returns true: false is kept for a refusal, not for an edit with nothing to do.
  EXPECT_EQ(store.count(), 1);
  auto moved = tails;
  // Only the port of b's tail step changes, from 1 to 9; type and value stay, and that alone must
  // count as a change.
  moved[1][0].port = 9;
  ASSERT_TRUE(applyContourPlcEdit(contours, heads, moved));
  EXPECT_EQ(store.count(), 2);

  // The drawing's own lists.
  CGraphManager& m = getGraphManager();
  m.headPlcNodes = {step(CPlcNodeEditType::OpenIO, 4)};
  m.tailPlcNodes = {step(CPlcNodeEditType::CloseIO, 4)};
  ASSERT_TRUE(applyGlobalPlcEdit(m, {}, {}));
  ASSERT_TRUE(store.undo());
  EXPECT_EQ(m.headPlcNodes.size(), 1u);
  EXPECT_EQ(m.tailPlcNodes.size(), 1u);
  // Leaves both lists of the drawing empty, which is the state the refused calls below must not
  // alter.
  ASSERT_TRUE(store.redo());
  EXPECT_TRUE(m.headPlcNodes.empty());

  // While a job runs: no edit, no undo, no redo.
  store.setJobLock(true);
  // Heads and tails are exchanged, so an accepted edit would visibly change the contours.
  EXPECT_FALSE(applyContourPlcEdit(contours, tails, heads));
  EXPECT_FALSE(applyGlobalPlcEdit(m, heads[0], {}));
  EXPECT_FALSE(store.undo());
  EXPECT_TRUE(m.headPlcNodes.empty());
  EXPECT_EQ(contours[1]->tailPlcNodes()[0].port, 9);
  store.setJobLock(false);
  // Succeeds on the same store that refused before, so the refusal came from the lock and not from
  // an empty history.
  EXPECT_TRUE(store.undo());
  // Emptied while the local contours still exist, as the commands refer to them.
  store.clear();
}
