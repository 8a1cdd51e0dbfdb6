// The PLC step dialog and the step list editor without their windows.
#include "app/params/PlcStepModels.h"

#include "app/core/AppServices.h"
#include "tests/app/params/ParamTestSupport.h"

namespace {

using Close = ParamDialogModel::Close;
using Steps = std::vector<PlcNode>;

// The fourth member is 0 in every step built here, and the value is 0 unless a test gives one.
PlcNode step(int type, int port, double value = 0) { return {type, port, value, 0}; }

// Holds one step dialog and one list editor at a time. Both keep a pointer to the base fixture's
// services_, which outlives them because derived members are destroyed first.
class PlcEditorModels : public k7mtest::ParamDialogTest {
 protected:
  // Each call builds a new model, so no edit carries over from the last one, and a reference
  // returned earlier dangles. The node is set before open().
  PlcStepDialogModel& dialog(const PlcNode& node, bool hideAnalogue = false, bool processStep = false) {
    dialog_ = std::make_unique<PlcStepDialogModel>(L"", hideAnalogue, processStep, &services_);
    dialog_->setNode(node);
    dialog_->open();
    return *dialog_;
  }
  // Plays a user's edit in the grid's order: the number goes into the item first, then the handler
  // runs on that item.
  void enter(int item, double value) {
    dialog_->setNumber(item, value);
    dialog_->onPropertyChanged(item);
  }
  // The option is a zero-based index. For ports and axes it is one less than the stored port, so
  // option 6 gives port 7; for the kind item it equals the kind's number.
  void pick(int item, int option) {
    dialog_->selectOption(item, option);
    dialog_->onPropertyChanged(item);
  }
  // Collects the ids in ascending order, so the expected lists must be written in that order too.
  std::vector<int> shownItems() const {
    std::vector<int> out;
    for (int i = 0; i < kStepItemCount; ++i) {
      if (dialog_->item(i).shown) out.push_back(i);
    }
    return out;
  }
  // A list editor whose step dialog answers from `stepAnswers` (nothing: cancelled).
  PlcListEditorModel& editor(PlcListMode mode, Steps nodes) {
    editor_ = std::make_unique<PlcListEditorModel>(mode, false, &services_);
    editor_->setNodes(std::move(nodes));
    // Stands in for the step dialog's window. Title and step are recorded before the answer is
    // looked up, so a cancelled call leaves its trace as well.
    editor_->editStep = [this](const std::wstring& title, const PlcNode& node) -> std::optional<PlcNode> {
      stepTitles.push_back(title);
      stepInputs.push_back(node);
      // An exhausted queue and a queued nullopt both count as Cancel.
      if (stepAnswers.empty()) return std::nullopt;
      std::optional<PlcNode> a = stepAnswers.front();
      stepAnswers.pop_front();
      return a;
    };
    return *editor_;
  }

  std::unique_ptr<PlcStepDialogModel> dialog_;
  std::unique_ptr<PlcListEditorModel> editor_;
  // Used up from the front, one per opened step dialog; an answer left over shows that no dialog
  // was opened.
  std::deque<std::optional<PlcNode>> stepAnswers;
  std::vector<std::wstring> stepTitles;
  Steps stepInputs;
};

}  // namespace

TEST_F(PlcEditorModels, TheKindsOfferedAndTheItemsOfEachKind) {
  EXPECT_EQ(dialog({}).kindCount(), 8);
  EXPECT_EQ(dialog_->title(), tr(L"UI_Title_BasicProcessParaConfig"));
  EXPECT_EQ(dialog_->item(kStepKind).options.back(), L"Set analogue output");
  // A new step confirmed at once: OpenIO on port 0, no output chosen.
  EXPECT_EQ(dialog_->getNode(), step(0, 0, 0));
  // Port 0 means nothing chosen yet: the port item is shown, but with no option selected and an
  // empty text.
  EXPECT_EQ(shownItems(), (std::vector<int>{kStepKind, kStepDoPort}));
  EXPECT_EQ(dialog_->item(kStepDoPort).selected, -1);
  EXPECT_EQ(dialog_->item(kStepDoPort).text, L"");

  // Card type 1: seven kinds, and a SetDA step opens as OpenIO with port and value kept.
  EXPECT_EQ(dialog(step(CPlcNodeEditType::SetDA, 2, 40), true).kindCount(), 7);
  EXPECT_EQ(dialog_->getNode(), step(CPlcNodeEditType::OpenIO, 2, 40));
  EXPECT_EQ(dialog_->item(kStepDoPort).text, L"2");

  struct Case {
    PlcNode node;
    std::vector<int> shown;
  };
  // WaitDI and the two other input kinds share one port item, but only WaitDI shows the trigger.
  // Kind 42 is not on offer, so just the kind item remains.
  const Case cases[] = {
      {step(CPlcNodeEditType::CloseIO, 4), {kStepKind, kStepDoPort}},
      {step(CPlcNodeEditType::Delay, 0, 250.5), {kStepKind, kStepDelay}},
      {step(CPlcNodeEditType::WaitDI, 3, 2), {kStepKind, kStepDiPort, kStepTrigger}},
      {step(CPlcNodeEditType::WaitAdjustPos, 3), {kStepKind, kStepDiPort}},
      {step(CPlcNodeEditType::Select, 3), {kStepKind, kStepDiPort}},
      {step(CPlcNodeEditType::SetAxisVel, 4, -300), {kStepKind, kStepAxis, kStepAxisSpeed}},
      {step(CPlcNodeEditType::SetDA, 2, 40.4), {kStepKind, kStepDaPort, kStepLevel}},
      {step(42, 1), {kStepKind}},
  };
  for (const Case& c : cases) {
    dialog(c.node);
    EXPECT_EQ(shownItems(), c.shown) << c.node.type;
  }
  dialog(step(CPlcNodeEditType::Delay, 0, 250.5));
  // Delays are shown in whole numbers with halves rounded up, so 250.5 becomes 251.
  EXPECT_EQ(dialog_->item(kStepDelay).number, 251);
  dialog(step(CPlcNodeEditType::SetAxisVel, 4, -300));
  // An axis step keeps its axis in the port member; 4 is shown as A.
  EXPECT_EQ(dialog_->item(kStepAxis).text, L"A");
  EXPECT_EQ(dialog_->item(kStepAxisSpeed).number, -300);
  dialog(step(CPlcNodeEditType::WaitDI, 3, 2));
  EXPECT_EQ(dialog_->item(kStepTrigger).text, L"High level");
}

TEST_F(PlcEditorModels, EditsChangeTheStepAtOnceWithinTheLimits) {
  // Delay 100 switched to WaitDI keeps 100 until a trigger is picked.
  dialog(step(CPlcNodeEditType::Delay, 0, 100));
  pick(kStepKind, CPlcNodeEditType::WaitDI);
  EXPECT_EQ(dialog_->getNode().value, 100);
  // The 100 carried over from the delay matches no trigger option, so none is selected.
  EXPECT_EQ(dialog_->item(kStepTrigger).selected, -1);
  pick(kStepTrigger, 1);
  EXPECT_EQ(dialog_->getNode().value, 1);
  pick(kStepDiPort, 6);
  EXPECT_EQ(dialog_->getNode().port, 7);

  struct Entry {
    int item;
    double entered;
    double stored;  // the step's value afterwards, also what the item shows
  };
  // Delays end at 0 and 300000, levels at 0 and 100, speeds at -8000 and 8000. Delays and levels
  // are rounded (20.4 to 20, 49.5 to 50), while a speed keeps its fraction, as -12.5 shows.
  const Entry entries[] = {
      {kStepDelay, -5, 0},         {kStepDelay, 9999, 9999},     {kStepDelay, 12000, 12000},
      {kStepDelay, 4e5, 300000},   {kStepDelay, 1e12, 300000},   {kStepDelay, 20.4, 20},
      {kStepLevel, 150, 100},      {kStepLevel, 12000, 100},     {kStepLevel, -3, 0},
      {kStepLevel, 49.5, 50},      {kStepAxisSpeed, 9000, 8000}, {kStepAxisSpeed, 1e7, 8000},
      {kStepAxisSpeed, -12.5, -12.5}, {kStepAxisSpeed, -9000, -8000},
  };
  for (const Entry& e : entries) {
    const int kind = e.item == kStepDelay ? CPlcNodeEditType::Delay
                                          : (e.item == kStepLevel ? CPlcNodeEditType::SetDA : CPlcNodeEditType::SetAxisVel);
    // The same dialog serves all rows, so the kind is picked only where it differs from the row
    // before.
    if (dialog_->getNode().type != kind) pick(kStepKind, kind);
    enter(e.item, e.entered);
    EXPECT_EQ(dialog_->getNode().value, e.stored) << e.item << " " << e.entered;
    EXPECT_EQ(dialog_->item(e.item).number, e.stored) << e.item << " " << e.entered;
  }

  // The machine's counts lower the port shown and kept.
  block().portCounts.doPortCount = 8;
  // Port 15 is cut to the count of 8 without any edit. SetUp renews the live block, so the count
  // does not reach other tests.
  dialog(step(CPlcNodeEditType::OpenIO, 15));
  EXPECT_EQ(dialog_->getNode().port, 8);
  EXPECT_EQ(dialog_->item(kStepDoPort).text, L"8");
}

TEST_F(PlcEditorModels, OkNeedsThePortOrAxisOfTheStepsKind) {
  // A new step confirmed at once would be an output step on port 0: refused and told why.
  struct Case {
    int kind;
    int item;  // the port or axis item, -1 none
  };
  const Case cases[] = {
      {CPlcNodeEditType::OpenIO, kStepDoPort},     {CPlcNodeEditType::CloseIO, kStepDoPort},
      {CPlcNodeEditType::WaitDI, kStepDiPort},     {CPlcNodeEditType::WaitAdjustPos, kStepDiPort},
      {CPlcNodeEditType::Select, kStepDiPort},     {CPlcNodeEditType::SetAxisVel, kStepAxis},
      {CPlcNodeEditType::SetDA, kStepDaPort},      {CPlcNodeEditType::Delay, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The services outlive the dialogs of the single cases; without clearing, the exact comparison
    // below would also see earlier messages.
    services_.messages.clear();
    dialog({});
    // OpenIO is already the kind of a new step, so that case checks a dialog nobody has touched.
    if (c.kind != CPlcNodeEditType::OpenIO) pick(kStepKind, c.kind);
    // A delay uses no port, so port 0 must not hold it back.
    if (c.item < 0) {
      EXPECT_EQ(dialog_->ok(), Close::ok);
      EXPECT_TRUE(services_.messages.empty());
      continue;
    }
    EXPECT_EQ(dialog_->ok(), Close::stay);
    EXPECT_EQ(services_.messages, std::vector<std::wstring>{tr(L"plcNodePara_Msg_ChoosePort")});
    // The refused dialog stays usable: picking option 1 stores port 2, and the same model then
    // accepts OK.
    pick(c.item, 1);
    EXPECT_EQ(dialog_->ok(), Close::ok);
    EXPECT_EQ(dialog_->getNode().port, 2);
  }
  // A step of a kind this dialog does not offer is kept as it is.
  dialog(step(42, 0));
  EXPECT_EQ(dialog_->ok(), Close::ok);
}

TEST_F(PlcEditorModels, AProcessStepOffersWhatOneNumberHolds) {
  dialog(step(CPlcNodeEditType::OpenIO, 2), false, true);
  EXPECT_EQ(dialog_->kindCount(), 3);
  // A stored wait step is shown by name and kept as it is.
  dialog(step(CPlcNodeEditType::WaitDI, 40, 40), false, true);
  EXPECT_EQ(shownItems(), std::vector<int>{kStepKind});
  EXPECT_EQ(dialog_->item(kStepKind).text, L"Wait for input");
  EXPECT_EQ(dialog_->getNode(), step(CPlcNodeEditType::WaitDI, 40, 40));
  pick(kStepKind, CPlcNodeEditType::Delay);
  // Changing the kind replaces only the type; port 40 and value 40 stay.
  EXPECT_EQ(dialog_->getNode(), step(CPlcNodeEditType::Delay, 40, 40));
}

TEST_F(PlcEditorModels, ListEditorButtonsAndSelection) {
  PlcListEditorModel& e = editor(PlcListMode::SingleContourTail, {});
  EXPECT_EQ(e.title(), tr(L"slp_title_SingleCtTail"));
  auto b = e.buttons();
  // With no rows there is nothing to select, yet inserting is allowed, otherwise a list could
  // never be started.
  EXPECT_TRUE(b.insertBefore && b.insertAfter);
  EXPECT_FALSE(b.modify || b.remove);

  stepAnswers = {step(CPlcNodeEditType::Delay, 0, 5)};
  ASSERT_TRUE(e.insertAfter());  // an empty list inserts at 0
  EXPECT_EQ(stepTitles.back(), tr(L"slp_Btn_InsertNext"));
  EXPECT_EQ(stepInputs.back(), step(0, 0, 0));
  EXPECT_EQ(e.selected(), 0);

  stepAnswers = {step(CPlcNodeEditType::OpenIO, 1), step(CPlcNodeEditType::OpenIO, 3)};
  ASSERT_TRUE(e.insertBefore());  // before row 0
  ASSERT_TRUE(e.insertAfter());   // after the new row 0
  // The delay starts at row 0. Port 1 goes in before it and becomes the selection, then port 3
  // goes in after that, which pushes the delay to row 2.
  EXPECT_EQ(e.getNodes(), (Steps{step(0, 1), step(0, 3), step(2, 0, 5)}));
  EXPECT_EQ(e.selected(), 1);
  EXPECT_EQ(e.rowTexts()[2], L"Wait 5 ms");

  // A cancelled step dialog keeps the steps.
  EXPECT_FALSE(e.modify());
  EXPECT_EQ(stepInputs.back(), step(0, 3));
  EXPECT_EQ(e.getNodes().size(), 3u);

  e.select(-1);
  b = e.buttons();
  // Rows without a selection block inserting too, unlike the empty list above.
  EXPECT_FALSE(b.insertBefore || b.insertAfter || b.modify || b.remove);
  stepAnswers = {step(0, 9)};
  EXPECT_FALSE(e.insertBefore());
  // The answer is still queued, so the insert was refused before the step dialog was asked.
  EXPECT_EQ(stepAnswers.size(), 1u);

  // Delete asks; deleting the last row selects the new last, the only row leaves none.
  e.select(2);
  // One answer per remove() call: the first refuses, the other three empty the list.
  services_.answers = {false, true, true, true};
  EXPECT_FALSE(e.remove());
  EXPECT_EQ(services_.questions.back(), tr(L"slp_msg_SureDeleteProcess"));
  ASSERT_TRUE(e.remove());
  EXPECT_EQ(e.selected(), 1);
  e.select(0);
  ASSERT_TRUE(e.remove());
  // Removing row 0 of two moves the remaining row up, and the selection stays on 0.
  EXPECT_EQ(e.selected(), 0);
  ASSERT_TRUE(e.remove());
  EXPECT_EQ(e.selected(), -1);
  EXPECT_TRUE(e.getNodes().empty());
}

TEST_F(PlcEditorModels, SelectStepsOnlyFirstInContourHeadLists) {
  const Steps first{step(CPlcNodeEditType::Select, 7), step(0, 1)};
  const Steps second{step(0, 1), step(CPlcNodeEditType::Select, 7)};
  // Runs through the modes by number, so a mode added within the count is checked as a list that
  // refuses Select steps unless it is named in head.
  for (int m = 0; m < kPlcListModeCount; ++m) {
    const auto mode = static_cast<PlcListMode>(m);
    const bool head = mode == PlcListMode::SingleContourHead || mode == PlcListMode::MultiContourHead;
    services_.messages.clear();
    EXPECT_EQ(editor(mode, first).ok(), head ? Close::ok : Close::stay) << m;
    EXPECT_EQ(editor(mode, second).ok(), Close::stay) << m;
    // The last message belongs to the second list, since editor() built a new model for it and
    // both report to the same services.
    EXPECT_EQ(services_.messages.back(),
              tr(head ? L"slp_msg_CnnotPutJumpCmdGraphFrist" : L"slp_msg_DonotAcceptJumpCmd"));
    EXPECT_EQ(editor_->getNodes(), second);  // kept for mending
    EXPECT_NE(editor_->title(), plcListModeTitleKey(mode));  // every title has a text
  }
}

TEST_F(PlcEditorModels, TheOperatorOnlyLooks) {
  // Set before the editor is built; level 0 makes it read-only.
  block().soft.userLevel = 0;
  PlcListEditorModel& e = editor(PlcListMode::GlobalHead, {step(0, 1)});
  EXPECT_TRUE(e.readOnly());
  e.select(0);
  const auto b = e.buttons();
  EXPECT_FALSE(b.insertBefore || b.insertAfter || b.modify || b.remove);
  // Answers are queued so that a refusal below cannot come from a cancelled dialog or a declined
  // question.
  stepAnswers = {step(0, 2), step(0, 3)};
  services_.answers = {true};
  // The chain goes on only while each call returns false, so a pass means all three were tried and
  // refused.
  EXPECT_FALSE(e.insertAfter() || e.modify() || e.remove());
  EXPECT_EQ(e.getNodes(), Steps{step(0, 1)});
  EXPECT_EQ(e.ok(), Close::ok);
}
