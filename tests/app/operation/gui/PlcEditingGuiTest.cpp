// PLC step editing in real windows with real input (mouse and keys through the X test
// extension, openbox managing the windows): the drawing's PLC panel of the message panel through
// the list editor and the step dialog, undo and redo; the select placement refusal, a tail edit of
// several contours and the Operator's look-only editor on the contour panel; the output positions
// dialog the main view opens; the user IO grids of the system configuration. A screenshot each.
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/aui/auibook.h>
#include <wx/vlbox.h>

#include "app/core/AppServices.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/gui/CtDoPosDlg.h"
#include "app/operation/gui/ProcessPanel.h"
#include "app/params/ParamGrid.h"
#include "app/params/SystemConfigModel.h"
#include "app/params/gui/ProcessParaDlg.h"
#include "app/params/gui/SimplePlcDlg.h"
#include "app/params/gui/SystemConfigDlg.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "shared/IoPorts.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/params/ParamTestSupport.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/support/UiInput.h"

namespace {

using Steps = std::vector<PlcNode>;
using k7mtest::shownWindow;

// The type is a plain int, so the tests pass either a CPlcNodeEditType constant or its bare code.
// The last member stays 0, which lets whole lists be compared with == further down.
PlcNode step(int type, int port, double value = 0) { return {type, port, value, 0}; }

// The drawing and the command history are reached through global getters and outlive a single
// test, so the fixture empties both before and after each one. The services_ object of the base
// class stands in for the user: it records messages and questions and hands out prepared answers.
class PlcEditingGui : public k7mtest::ParamDialogTest {
 protected:
  void SetUp() override {
    // The base class goes first because the lines below write into the parameter block it
    // provides. If an ASSERT here fails, the test body is skipped but TearDown still runs, with
    // frame still null.
    ParamDialogTest::SetUp();
    ASSERT_TRUE(k7mtest::sharedWxTestApp().ok());
    // A wxWidgets assertion becomes a test failure instead of a dialog that would block the
    // scripted input. ADD_FAILURE is not fatal, so the test carries on and can report more.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) { ADD_FAILURE() << file << ":" << line << " " << func << ": " << cond << " " << msg; });
    block().soft.uiFontSize = 14;
    block().soft.uiLargeFontSize = 16;
    // Level 2 lets the editors change lists. The Operator test lowers it to 0 before it creates
    // its panel.
    block().soft.userLevel = 2;
    // Several tests check for exactly 0 or 1 commands in the history, so one left over from an
    // earlier test would break those counts.
    getCmdDeque().clear();
    clearDrawing();
  }
  void TearDown() override {
    // The window goes before the drawing is emptied, so no panel is left showing contours that are
    // about to disappear. The frame is null in tests that create none, such as the system
    // configuration one.
    if (frame) {
      EXPECT_TRUE(k7mtest::destroyTopLevel(frame));
    }
    getCmdDeque().clear();
    clearDrawing();
  }
  static void clearDrawing() {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    m.clear();
    m.headPlcNodes.clear();
    m.tailPlcNodes.clear();
  }
  // Contours of the main drawing with these head and tail lists; the ones named are selected.
  std::vector<CGlyContour*> contours(const std::vector<std::pair<Steps, Steps>>& lists, std::vector<int> selected) {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    std::vector<CGlyContour*> out;
    for (size_t i = 0; i < lists.size(); ++i) {
      auto c = fixtures::square(50);
      // Contours are shifted by 0, 60, 120 and so on, so that they do not lie on top of each
      // other.
      c->translateXY({60.0 * static_cast<double>(i), 0});
      c->headPlcNodes = lists[i].first;
      c->tailPlcNodes = lists[i].second;
      // The raw pointer is taken before release() empties the smart pointer. From the insert on
      // the drawing owns the contour, and the returned pointers are good only while it stays
      // there.
      out.push_back(c.get());
      m.insertGraph(c.release(), -1);
    }
    m.assignGraphIds();
    // Indexes in selected match the order of lists. The flags are set first, because
    // rebuildSelection then brings the drawing's selection in line with them.
    for (int i : selected) m.graphs[i]->setSelected(true);
    m.rebuildSelection();
    return out;
  }
  wxFrame* makeFrame(const wxSize& size) {
    frame = new wxFrame(nullptr, wxID_ANY, "PLC", wxPoint(20, 20), size);
    return frame;
  }
  // With global set the panel edits the drawing's own head and tail lists, otherwise those of the
  // selected contours. Fill the drawing and set the user level before calling this, since the list
  // is loaded once here, after the window is shown.
  CProcessPanel* standalonePanel(bool global) {
    makeFrame(wxSize(420, 420));
    auto* panel = new CProcessPanel(frame, global ? 10022 : 10021, global, nullptr, &services_);
    EXPECT_TRUE(k7mtest::showOnScreen(frame));
    panel->SetSize(frame->GetClientSize());
    panel->refreshList();
    return panel;
  }
  // Two steps: once the step dialog shows, Delay is picked as its kind and the time typed.
  void delayInStepDialog(k7mtest::UiScript& script, const char* ms) {
    // The actions run later, inside script.run(), and keep only the pointer ms, so the text must
    // live until then. String literals do.
    script
        .then("step dialog for a delay", stepDialogReady, [this] {
          // The number of Down presses is the type code itself. This works because a new step
          // starts at the first kind and the choices follow the order of the codes; reordering
          // them would make the script pick another kind.
          input.clickValue(stepDialog()->list(), stepDialog()->propertyOf(kStepKind));
          input.keys(WXK_DOWN, CPlcNodeEditType::Delay);
        })
        .then("delay picked", [] { return stepDialog()->stepModel().item(kStepDelay).shown; }, [this, ms] {
          // The delay row is shown only for the Delay kind, so the script waits for it before
          // looking up its property and clicking.
          input.clickValue(stepDialog()->list(), stepDialog()->propertyOf(kStepDelay));
          // Selecting the old text first makes the typed digits replace it instead of adding to
          // it. Return then commits the value, which the caller waits for in getNode().
          input.key('A', wxMOD_CONTROL);
          input.text(ms);
          input.key(WXK_RETURN);
        });
  }
  // The editor stays shown underneath the step dialog, so its visibility alone does not tell that
  // the step dialog has closed. Steps that go on in the editor need both halves of this test.
  static bool editorOpen() { return shownWindow<CSimplePlcDlg>() && !shownWindow<CProcessParaDlg>(); }
  // A dialog takes input once the window manager has given it the focus (shown, it may not be on
  // the screen yet).
  static bool editorReady() { return editorOpen() && editor()->IsActive(); }
  static bool stepDialogReady() { return stepDialog() && stepDialog()->IsActive(); }
  // The window is looked up afresh on each call and is null while none is shown. Script actions
  // may use the result directly only because an earlier condition has already found the dialog.
  static CSimplePlcDlg* editor() { return shownWindow<CSimplePlcDlg>(); }
  static CProcessParaDlg* stepDialog() { return shownWindow<CProcessParaDlg>(); }

  wxFrame* frame = nullptr;
  k7mtest::UiInput input;
};

}  // namespace

TEST_F(PlcEditingGui, TheDrawingsPanelEditsItsHeadListThroughTheEditor) {
  makeFrame(wxSize(420, 720));
  auto* messages = new CSysMsgPanel(frame, wxID_ANY, 0);
  ASSERT_TRUE(k7mtest::showOnScreen(frame));
  messages->SetSize(frame->GetClientSize());
  // The PLC panel sits on an inner tab of an outer tab, so both are selected before the refresh
  // and the panel counts as shown on screen only after that.
  messages->outerTabs()->SetSelection(0);
  messages->systemTabs()->SetSelection(2);
  messages->refreshGraphTabs();
  CProcessPanel* panel = messages->globalPlcPanel();
  ASSERT_TRUE(k7mtest::waitFor("the drawing's PLC panel shown", [&] { return panel->IsShownOnScreen(); }));
  // The tail gets a step of its own so that the checks below can tell that editing the head leaves
  // it alone.
  getGraphManager().tailPlcNodes = {step(CPlcNodeEditType::CloseIO, 2)};

  // The steps are only queued here. script.run() works through them, waiting for each condition
  // before it performs the action, so the dialogs can be driven while they are open. The lambdas
  // capture locals by reference, which must therefore outlive run().
  k7mtest::UiScript script;
  script.then("edit head", [&] { input.click(panel->button(CProcessPanel::kIdEditHead)); })
      .then("editor open", editorReady, [&] {
        EXPECT_EQ(editor()->GetTitle(), wxString(tr(L"slp_title_TheFirst")));
        // Insert after is usable on an empty list without a selection. Once there are rows it
        // needs a selected one, as the next test checks.
        input.click(editor()->button(CSimplePlcDlg::kIdInsertAfter));
      });
  delayInStepDialog(script, "250");
  script.then("delay entered", [] { return stepDialog()->getNode().value == 250; }, [&] {
        EXPECT_EQ(stepDialog()->getNode().type, CPlcNodeEditType::Delay);
        EXPECT_TRUE(k7mtest::saveScreenshot(stepDialog(), "plc_step_dialog"));
        input.click(stepDialog()->okButton());
      })
      .then("one row", [] { return editorReady() && editor()->grid()->GetNumberRows() == 1; },
            [&] { input.click(editor()->button(CSimplePlcDlg::kIdInsertAfter)); })
      .then("step dialog for an output", stepDialogReady, [&] {
        // The second step starts again as an output step and does not take over the Delay kind of
        // the one before.
        EXPECT_EQ(stepDialog()->getNode().type, CPlcNodeEditType::OpenIO);
        input.clickValue(stepDialog()->list(), stepDialog()->propertyOf(kStepDoPort));
        // Three presses lead to port 3, counted from the first choice, which stands for port 0.
        input.keys(WXK_DOWN, 3);
      })
      .then("output 3", [] { return stepDialog()->getNode().port == 3; },
            [&] { input.click(stepDialog()->okButton()); })
      .then("two rows", [] { return editorReady() && editor()->grid()->GetNumberRows() == 2; }, [&] {
        EXPECT_EQ(editor()->grid()->GetCellValue(1, 1), wxString(describePlcNodeLong(step(0, 3))));
        EXPECT_TRUE(k7mtest::saveScreenshot(editor(), "plc_list_editor"));
        input.click(editor()->okButton());
      })
      .then("editor closed", [] { return shownWindow<CSimplePlcDlg>() == nullptr; }, nullptr);
  ASSERT_TRUE(script.run());

  // No row was clicked between the two inserts, so this order also shows that the freshly inserted
  // step becomes the selected row and the next one goes in behind it.
  const Steps edited{step(CPlcNodeEditType::Delay, 0, 250), step(CPlcNodeEditType::OpenIO, 3)};
  EXPECT_EQ(getGraphManager().headPlcNodes, edited);
  EXPECT_EQ(getGraphManager().tailPlcNodes, Steps{step(CPlcNodeEditType::CloseIO, 2)});
  // The panel has as many rows as the longer list, with the head in column 1 and the tail in
  // column 2. Two head steps and one tail step give 2 rows; after the undo the head is empty and 1
  // row remains for the tail.
  ASSERT_EQ(panel->grid()->GetNumberRows(), 2);
  EXPECT_EQ(panel->grid()->GetCellValue(0, 1), wxString(describePlcNodeShort(edited[0])));
  EXPECT_EQ(panel->grid()->GetCellValue(1, 1), wxString(describePlcNodeShort(edited[1])));
  EXPECT_EQ(panel->grid()->GetCellValue(0, 2), wxString(describePlcNodeShort(step(CPlcNodeEditType::CloseIO, 2))));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "plc_step_panel"));

  // Both inserts count as one command, because the list is applied as a whole when the editor is
  // accepted. A single undo therefore takes both steps away.
  ASSERT_EQ(getCmdDeque().count(), 1);
  ASSERT_TRUE(getCmdDeque().undo());
  // Undo changes the drawing behind the panel's back, so the grid has to be refreshed before its
  // rows are counted.
  messages->refreshGraphTabs();
  EXPECT_TRUE(getGraphManager().headPlcNodes.empty());
  EXPECT_EQ(panel->grid()->GetNumberRows(), 1);
  ASSERT_TRUE(getCmdDeque().redo());
  messages->refreshGraphTabs();
  EXPECT_EQ(getGraphManager().headPlcNodes, edited);
  EXPECT_EQ(panel->grid()->GetNumberRows(), 2);
}

TEST_F(PlcEditingGui, ASelectStepSecondInAContourHeadListIsRefused) {
  // The outer braces hold one contour, given as a pair of head and tail: the head opens output 1
  // and the tail is empty.
  std::vector<CGlyContour*> c = contours({{{step(CPlcNodeEditType::OpenIO, 1)}, {}}}, {0});
  CProcessPanel* panel = standalonePanel(false);
  bool stayed = false;
  k7mtest::UiScript script;
  script.then("edit head", [&] { input.click(panel->button(CProcessPanel::kIdEditHead)); })
      .then("editor open", editorReady, [&] {
        EXPECT_FALSE(editor()->button(CSimplePlcDlg::kIdInsertAfter)->IsEnabled());  // rows, none selected
        input.clickCell(editor()->grid(), 0, 1);
      })
      .then("row selected", [] { return editor()->editorModel().selected() == 0; },
            [&] { input.click(editor()->button(CSimplePlcDlg::kIdInsertAfter)); })
      .then("step dialog", stepDialogReady, [&] {
        input.clickValue(stepDialog()->list(), stepDialog()->propertyOf(kStepKind));
        input.keys(WXK_DOWN, CPlcNodeEditType::Select);
      })
      .then("select picked", [] { return stepDialog()->getNode().type == CPlcNodeEditType::Select; },
            [&] {
              input.clickValue(stepDialog()->list(), stepDialog()->propertyOf(kStepDiPort));
              input.keys(WXK_DOWN, 1);
            })
      .then("input 1", [] { return stepDialog()->getNode().port == 1; },
            [&] { input.click(stepDialog()->okButton()); })
      .then("two rows", [] { return editorReady() && editor()->grid()->GetNumberRows() == 2; },
            [&] { input.click(editor()->okButton()); })
      .then("refused", [&] { return !services_.messages.empty(); }, [&] {
        // This is recorded before Cancel is pressed, since afterwards the editor is gone. It shows
        // that the refusal leaves the editor open for correction.
        stayed = editorOpen();
        input.click(editor()->cancelButton());
      })
      .then("editor closed", [] { return shownWindow<CSimplePlcDlg>() == nullptr; }, nullptr);
  ASSERT_TRUE(script.run());
  EXPECT_TRUE(stayed);
  EXPECT_EQ(services_.messages, std::vector<std::wstring>{tr(L"slp_msg_CnnotPutJumpCmdGraphFrist")});
  // The step dialog accepted the select step; the refusal came from the editor's OK. Neither the
  // contour nor the history may have changed by then.
  EXPECT_EQ(c[0]->headPlcNodes, Steps{step(CPlcNodeEditType::OpenIO, 1)});
  EXPECT_EQ(getCmdDeque().count(), 0);
}

TEST_F(PlcEditingGui, ATailEditOfSeveralContoursAsksAndGivesAllTheLongest) {
  // The three tails have 1, 3 and 2 steps, so the second contour supplies the longest one and the
  // panel shows 3 rows.
  const Steps longest{step(0, 1), step(2, 0, 30), step(1, 1)};
  std::vector<CGlyContour*> c =
      contours({{{step(0, 5)}, {step(1, 4)}}, {{}, longest}, {{step(0, 6)}, {step(2, 0, 9), step(1, 2)}}}, {0, 1, 2});
  CProcessPanel* panel = standalonePanel(false);
  EXPECT_EQ(panel->grid()->GetNumberRows(), 3);
  // The answer is laid down in advance because the question comes up while the editor's OK is
  // being handled.
  services_.answers = {true};
  k7mtest::UiScript script;
  script.then("edit tail", [&] { input.click(panel->button(CProcessPanel::kIdEditTail)); })
      .then("editor with the longest tail", [] { return editorReady() && editor()->grid()->GetNumberRows() == 3; },
            [&] {
              EXPECT_EQ(editor()->editorModel().mode(), PlcListMode::MultiContourTail);
              // Nothing is edited here. Accepting the unchanged list is enough to write it to all
              // three contours, once the question is answered with yes.
              input.click(editor()->okButton());
            })
      .then("editor closed", [] { return shownWindow<CSimplePlcDlg>() == nullptr; }, nullptr);
  ASSERT_TRUE(script.run());
  EXPECT_EQ(services_.questions, std::vector<std::wstring>{tr(L"slp_msg_IsChangeAllSelectGraphProcess")});
  for (CGlyContour* k : c) EXPECT_EQ(k->tailPlcNodes, longest);
  EXPECT_EQ(c[0]->headPlcNodes, Steps{step(0, 5)});
  EXPECT_TRUE(c[1]->headPlcNodes.empty());
  ASSERT_TRUE(getCmdDeque().undo());
  EXPECT_EQ(c[0]->tailPlcNodes, Steps{step(1, 4)});
}

TEST_F(PlcEditingGui, AtTheOperatorLevelTheEditorOnlyShows) {
  // This has to come before the panel and the editor are created, so that both open at the lower
  // level.
  block().soft.userLevel = 0;
  getGraphManager().headPlcNodes = {step(0, 1), step(2, 0, 5)};
  CProcessPanel* panel = standalonePanel(true);
  k7mtest::UiScript script;
  script.then("edit head", [&] { input.click(panel->button(CProcessPanel::kIdEditHead)); })
      .then("editor open", editorReady, [&] { input.clickCell(editor()->grid(), 1, 1); })
      .then("row clicked", [] { return editor()->editorModel().selected() == 1; }, [&] {
        // A row is selected by now, so the buttons cannot be disabled merely for want of a
        // selection; the user level is what blocks them.
        for (int id : {CSimplePlcDlg::kIdInsertBefore, CSimplePlcDlg::kIdInsertAfter, CSimplePlcDlg::kIdModify,
                       CSimplePlcDlg::kIdDelete})
          EXPECT_FALSE(editor()->button(id)->IsEnabled()) << id;
        EXPECT_FALSE(editor()->grid()->IsEditable());
        input.click(editor()->okButton());
      })
      .then("editor closed", [] { return shownWindow<CSimplePlcDlg>() == nullptr; }, nullptr);
  ASSERT_TRUE(script.run());
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping and would
  // split the macro argument at the comma between the two steps.
  EXPECT_EQ(getGraphManager().headPlcNodes, (Steps{step(0, 1), step(2, 0, 5)}));
}

TEST_F(PlcEditingGui, TheOutputPositionsOfAContourOpenedByTheMainView) {
  std::vector<CGlyContour*> c = contours({{{}, {}}}, {0});
  CGlyContour* square = c[0];
  {
    // The lock is held only for this block, so that it is free again when the view and its dialog
    // work with the drawing.
    std::lock_guard guard(getGraphManager().lock);
    square->extras().openCrafts = {{0.25, {}, 2}, {0.5, {}, 3}};
    square->extras().closeCrafts = {{0.75, {}, 4}};
    square->updateCraftPoints(0);
  }
  makeFrame(wxSize(600, 400));
  auto* view = new CMainView(frame);
  // The view gets its dialog through this hook, which lets the test hand in its own services.
  view->makeOutputPositionsDialog = [this](wxWindow* parent) -> IOutputPositionsDialog* {
    return new CCtDoPosDlg(parent, nullptr, &services_);
  };
  ASSERT_TRUE(k7mtest::showOnScreen(frame));
  // The call returns while the dialog is open, so this test can use plain waits where the modal
  // editors need a script.
  ASSERT_TRUE(view->openOutputPositions());
  auto* dialog = shownWindow<CCtDoPosDlg>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(k7mtest::waitFor("the output positions dialog on the screen", [&] { return k7mtest::shownOnScreen(dialog); }));
  EXPECT_TRUE(view->outputPositionsBusy());
  wxGrid* off = dialog->grid(CtDoPosModel::kClose);
  ASSERT_EQ(dialog->grid(CtDoPosModel::kOpen)->GetNumberRows(), 2);
  ASSERT_EQ(off->GetNumberRows(), 1);
  // Row 0 is the entry at 0.25. Column 0 shows it as 25 percent, and the 50 in column 1 fits a
  // quarter of the 200 long outline of a square with side 50.
  EXPECT_EQ(dialog->grid(CtDoPosModel::kOpen)->GetCellValue(0, 0), "25");
  EXPECT_EQ(dialog->grid(CtDoPosModel::kOpen)->GetCellValue(0, 1), "50");
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "output_positions"));

  // The switch-off entry starts at port 4, so the next choice is 5. Column 2 holds the port.
  input.pickNextChoice(off, 0, 2);
  EXPECT_TRUE(k7mtest::waitFor("output 5 in the switch-off row",
                               [&] { return off->GetCellValue(0, 2) == wxString(CtDoPosModel::portText(5)); }));
  EXPECT_EQ(off->GetCellValue(0, 2), wxString(CtDoPosModel::portText(5)));
  input.click(dialog->okButton());
  EXPECT_TRUE(k7mtest::waitFor("the dialog hidden by OK", [&] { return !dialog->IsShown(); }));
  EXPECT_FALSE(view->outputPositionsBusy());
  ASSERT_EQ(getCmdDeque().count(), 1);
  EXPECT_EQ(square->closeCrafts()[0].port, 5);
  EXPECT_EQ(square->openCrafts()[1].port, 3);
  ASSERT_TRUE(getCmdDeque().undo());
  EXPECT_EQ(square->closeCrafts()[0].port, 4);
  EXPECT_EQ(square->openCrafts()[0].port, 2);

  // Shown again, then the contour leaves the drawing: the dialog goes with it.
  ASSERT_TRUE(view->openOutputPositions());
  // OK only hid the dialog. Opening it again shows the same object, which is why the old pointer
  // can still be used.
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_TRUE(k7mtest::waitFor("the dialog on the screen again", [&] { return k7mtest::shownOnScreen(dialog); }));
  {
    std::lock_guard guard(getGraphManager().lock);
    getGraphManager().removeAt(0);
  }
  EXPECT_TRUE(k7mtest::waitFor("the dialog hidden with its contour", [&] { return !dialog->IsShown(); }));
  // The history still knows the edit made to this contour, so it is emptied before the contour is
  // deleted. Taking the contour out of the drawing did not free it, which leaves that to the test.
  getCmdDeque().clear();
  delete square;
}

TEST_F(PlcEditingGui, TheUserIoGridsOfTheSystemConfiguration) {
  SysParaBlock& b = block();
  for (int n = 0; n < kAxisCount; ++n) b.axes[n].AxisNO = n + 1;
  b.diGroup.userDiList = {{5, L"Door", 0}};
  b.diGroup.userDiProcessList = {{6, L"Clamp", 0, {{0, 4}}}};
  auto* dialog = new CSystemConfigDlg(nullptr, &services_);
  ASSERT_TRUE(k7mtest::showOnScreen(dialog));
  UserIoGrids& io = dialog->configModel().userIo();
  wxVListBox* pages = dialog->pageList();
  // The click is aimed by pixels: rows are 50 high, so row 3 spans 150 to 200 and 175 is its
  // middle. Another row height or page order would hit a different page.
  input.clickAt(pages, wxPoint(40, 3 * 50 + 25));  // IO
  ASSERT_TRUE(k7mtest::waitFor("the IO page chosen", [&] { return pages->GetSelection() == 3; }));
  wxGrid* doGrid = dialog->ioGrid(UserIoGrids::kDo);
  ASSERT_TRUE(k7mtest::waitFor("the DO grid shown", [&] { return doGrid->IsShownOnScreen(); }));

  // A DO row added, a port picked from its choices.
  input.click(static_cast<wxButton*>(dialog->FindWindow(CSystemConfigDlg::kIdAddDo)));
  ASSERT_EQ(doGrid->GetNumberRows(), 1);
  // Entry 0 is the choice a new row starts with, so entry 1 is what pickNextChoice will take. The
  // text is copied because the choices change once a port is taken.
  const std::wstring firstFreeDo = io.rows(UserIoGrids::kDo)[0].options[1];
  input.pickNextChoice(doGrid, 0, 1);
  ASSERT_TRUE(k7mtest::waitFor("a user DO in the settings", [&] { return b.doGroup.userDoList.size() == 1u; }));
  EXPECT_EQ(b.doGroup.userDoList[0].port, textToInt(firstFreeDo));
  EXPECT_EQ(b.doGroup.userDoList[0].option, 1);

  // A DI port taken in the alarm grid leaves the user DI and process choices.
  wxGrid* alarmGrid = dialog->ioGrid(UserIoGrids::kAlarmDi);
  input.click(static_cast<wxButton*>(dialog->FindWindow(CSystemConfigDlg::kIdAddAlarm)));
  const std::wstring firstFreeDi = io.rows(UserIoGrids::kAlarmDi)[0].options[1];
  // The options are read again on every call, as taking a port in one grid changes what the others
  // offer. Each kind asked about needs at least one row, which the lists filled at the start
  // provide.
  auto offered = [&](UserIoGrids::Kind kind) {
    const auto& options = io.rows(kind)[0].options;
    return std::find(options.begin(), options.end(), firstFreeDi) != options.end();
  };
  EXPECT_TRUE(offered(UserIoGrids::kUserDi));
  input.pickNextChoice(alarmGrid, 0, 1);
  ASSERT_TRUE(k7mtest::waitFor("an alarm DI in the settings", [&] { return b.diGroup.alarmDiList.size() == 1u; }));
  EXPECT_EQ(b.diGroup.alarmDiList[0].port, textToInt(firstFreeDi));
  EXPECT_FALSE(offered(UserIoGrids::kUserDi));
  EXPECT_FALSE(offered(UserIoGrids::kProcess));
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "system_config_io_grids"));

  // Edit on a process row opens the editor in its process mode; a delay goes in.
  input.clickAt(pages, wxPoint(40, 4 * 50 + 25));  // advanced
  wxGrid* processGrid = dialog->ioGrid(UserIoGrids::kProcess);
  ASSERT_TRUE(k7mtest::waitFor("the advanced page with the process grid", [&] { return processGrid->IsShownOnScreen(); }));
  // Clicking the label selects the whole row, and that selection tells the Edit button which
  // process to open.
  input.clickRowLabel(processGrid, 0);
  ASSERT_EQ(processGrid->GetSelectedRows().size(), 1u);
  k7mtest::UiScript script;
  script.then("edit", [&] { input.click(static_cast<wxButton*>(dialog->FindWindow(CSystemConfigDlg::kIdEditProcess))); })
      .then("editor open", editorReady, [&] {
        EXPECT_EQ(editor()->editorModel().mode(), PlcListMode::UserDiProcess);
        input.clickCell(editor()->grid(), 0, 1);
      })
      .then("row selected", [] { return editor()->editorModel().selected() == 0; },
            [&] { input.click(editor()->button(CSimplePlcDlg::kIdInsertAfter)); });
  delayInStepDialog(script, "500");
  script
      .then("delay entered", [] { return stepDialog()->getNode().value == 500; }, [&] {
        EXPECT_EQ(stepDialog()->stepModel().kindCount(), 3);  // what one number holds
        input.click(stepDialog()->okButton());
      })
      .then("two steps", [] { return editorReady() && editor()->grid()->GetNumberRows() == 2; },
            [&] { input.click(editor()->okButton()); })
      .then("editor closed", [] { return shownWindow<CSimplePlcDlg>() == nullptr; }, nullptr);
  ASSERT_TRUE(script.run());
  // The new step is already in the parameter block although the configuration dialog has not been
  // accepted yet; its OK below is what the file checks rely on.
  ASSERT_EQ(b.diGroup.userDiProcessList[0].steps.size(), 2u);
  EXPECT_EQ(b.diGroup.userDiProcessList[0].steps[1].code, CPlcNodeEditType::Delay);
  EXPECT_EQ(b.diGroup.userDiProcessList[0].steps[1].value, 500);

  // OK saves them, and they read back. (The dialog is sized before the window manager adds its
  // frame, so the bottom row of buttons is partly cut off: the button is pressed near its top.)
  input.clickAt(dialog->okButton(), wxPoint(dialog->okButton()->GetClientSize().x / 2, 6));
  EXPECT_TRUE(k7mtest::waitFor("the dialog ended with OK", [&] { return dialog->GetReturnCode() == wxID_OK; }));
  dialog->Destroy();
  // The lists are emptied first, so that the sizes checked at the end can only come from decoding
  // the strings.
  b.doGroup.userDoList.clear();
  b.diGroup.alarmDiList.clear();
  b.diGroup.userDiProcessList.clear();
  b.doGroup.CustomDOStr = platform::fromUtf8(fileValue(hardFile(), "IO.CustomDOStr"));
  b.diGroup.AlarmDIStr = platform::fromUtf8(fileValue(hardFile(), "IO.AlarmDIStr"));
  // Port, a number, name and steps are separated by #, the steps by $, and code and value within a
  // step by &. So 0&4$2&500 is the original step followed by the 500 delay. The text is written
  // out here because the raw file value holds each & in its escaped form, as the next check shows.
  b.diGroup.UserDIProcessStr = L"6#0#Clamp#0&4$2&500";
  EXPECT_EQ(fileValue(hardFile(), "IO.UserDIProcessStr"), "6#0#Clamp#0&amp;4$2&amp;500");
  decodeUserIoLists(b);
  ASSERT_EQ(b.doGroup.userDoList.size(), 1u);
  EXPECT_EQ(b.doGroup.userDoList[0].port, textToInt(firstFreeDo));
  ASSERT_EQ(b.diGroup.alarmDiList.size(), 1u);
  EXPECT_EQ(b.diGroup.alarmDiList[0].port, textToInt(firstFreeDi));
  ASSERT_EQ(b.diGroup.userDiProcessList.size(), 1u);
  EXPECT_EQ(b.diGroup.userDiProcessList[0].steps.size(), 2u);
}
