// The main window on a 1280 x 800 screen (ctest runs this program on such a display, with the
// window manager), maximised as an operator has it: the machining panel keeps every control
// reachable with both, one or no ribbon bar shown and in teach mode; the function buttons, the
// hardware status window of card type 1 and the parameter dialogs show every control whole; a
// disabled ribbon element's reason is shown once. Screenshots of each state.
#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/vlbox.h>
#include <wx/richtooltip.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/propgrid/propgrid.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <iostream>
#include <string>
#include <vector>

#include "app/core/AppServices.h"
#include "app/core/MainApp.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/ui/framecore/DocumentController.h"
#include "platform/Text.h"
#include "app/operation/gui/HardwareStatusDlg.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/params/GraphParaModel.h"
#include "app/params/SystemConfigModel.h"
#include "app/params/gui/GraphParaDlg.h"
#include "app/params/gui/SystemConfigDlg.h"
#include "app/model/drawing/GraphManager.h"
#include "app/params/gui/GraphPropPanel.h"
#include "app/ui/frame/FnBtnPanel.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/RibbonPane.h"
#include "app/ui/framecore/CommandTable.h"
#include "app/ui/framecore/FnButtons.h"
#include "shared/SysParaBlock.h"
#include "tests/app/params/gui/ControlsWhole.h"
#include "tests/app/params/gui/ScreenGrab.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/app/ui/frame/ProgramFrame.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"

namespace {

using frametest::waitUntil;


class LayoutGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new k7mtest::TempDir();
    frametest::makeProgramFolder(folder->path(), 3);  // no login
    app = frametest::startToolkit();
    if (!app->ok()) return;
    program = new CMainApp();
    frame = frametest::startProgramFrame(*program);
    if (!frame) return;
    ::unsetenv("K7M_NONINTERACTIVE");  // the dialogs are shown from here on
    frame->Maximize(true);
    const wxRect screen = wxDisplay(frame).GetClientArea();
    waitUntil([&] { return frame->GetSize().y >= screen.height - 40; });
    EXPECT_TRUE(k7mtest::waitFor("the maximised frame laid out", [] { return k7mtest::laidOut(frame); }));
  }

  static void TearDownTestSuite() {
    setPromptHandler(nullptr);
    frametest::stopProgramFrame(frame, program);
    delete program;
    delete app;
    delete folder;
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    ASSERT_NE(frame, nullptr);
    setPromptHandler([](const std::wstring&, PromptButtons buttons) { return defaultAnswer(buttons); });
  }

  void showRibbons(bool home, bool options) {
    frame->showHomeBar(home);
    frame->showOptionsBar(options);
    EXPECT_TRUE(k7mtest::waitFor("the frame laid out with its ribbons", [] { return k7mtest::laidOut(frame); }));
  }

  // The machining panel shorter than its controls, so that it scrolls: the frame restored from its
  // maximised state and 560 pixels high; `false` maximises it again.
  static void shortFrame(bool on) {
    CManuPanel* panel = frame->machiningPanel();
    if (on) {
      frame->Maximize(false);
      // (The window manager restores the size it had before the maximise: the new size after it.)
      ASSERT_TRUE(waitUntil([&] { return !frame->IsMaximized() && k7mtest::laidOut(frame); }));
      frame->SetSize(0, 0, 1280, 560);
      std::string why;
      ASSERT_TRUE(waitUntil([&] {
        return frame->GetSize().y == 560 && k7mtest::laidOut(frame, &why) && k7mtest::laidOut(panel, &why) &&
               panel->GetClientSize().y < panel->GetVirtualSize().y;
      })) << panel->GetClientSize().y << " of " << panel->GetVirtualSize().y << ": " << why;
    } else {
      frame->Maximize(true);
      const wxRect screen = wxDisplay(frame).GetClientArea();
      ASSERT_TRUE(waitUntil([&] { return frame->GetSize().y >= screen.height - 40; }));
    }
  }

  // Every shown control of the machining panel lies inside the panel's visible area, at once or
  // once the panel is scrolled to it; its caption fits it.
  static void expectEveryControlReachable(CManuPanel* panel, const std::string& state) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(panel->IsShownOnScreen());
    // The visible part of the panel: its client area within the frame's client area.
    const wxRect frameClient(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
    const wxRect visible = wxRect(panel->ClientToScreen(wxPoint(0, 0)), panel->GetClientSize()).Intersect(frameClient);
    ASSERT_GT(visible.height, 0);
    auto* scroller = dynamic_cast<wxScrollHelper*>(panel);
    int shown = 0;
    for (const manupanel::Control& c : panel->layout().controls) {
      if (c.kind == manupanel::Kind::FocusSink || c.kind == manupanel::Kind::Logo) continue;
      wxWindow* w = c.kind == manupanel::Kind::Label ? nullptr : panel->control(c.id);
      if (!w) w = panel->control(c.role, c.index);
      if (!w || !w->IsShown()) continue;
      ++shown;
      wxRect screen = w->GetScreenRect();
      if (!visible.Contains(screen) && scroller) {
        // Scrolled so that the control's top comes to the top of the pane.
        int ux = 0, uy = 0;
        scroller->CalcUnscrolledPosition(w->GetPosition().x, w->GetPosition().y, &ux, &uy);
        int stepX = 0, stepY = 1;
        scroller->GetScrollPixelsPerUnit(&stepX, &stepY);
        scroller->Scroll(-1, stepY > 0 ? uy / stepY : uy);
        EXPECT_TRUE(k7mtest::waitFor("the panel scrolled to " + k7mtest::describe(w),
                                     [&] { return visible.Contains(w->GetScreenRect()); }));
        screen = w->GetScreenRect();
      }
      EXPECT_TRUE(visible.Contains(screen)) << "not reachable: " << k7mtest::describe(w) << " in " << visible.x << ","
                                            << visible.y << " " << visible.width << "x" << visible.height;
      EXPECT_LE(k7mtest::captionWidth(w), screen.width) << "caption cut: " << k7mtest::describe(w);
    }
    EXPECT_GT(shown, 20);
    if (scroller) {
      scroller->Scroll(-1, 0);
      EXPECT_TRUE(k7mtest::waitFor("the panel scrolled back to its top", [&] { return k7mtest::laidOut(panel); }));
    }
  }

  // A small drawing opened into the (emptied) main drawing.
  static void openDrawing() {
    fixtures::clearMainDrawing();
    const std::wstring drawing =
        platform::fromUtf8((std::filesystem::path(K7M_TEST_DATA_DIR) / "dxf" / "ezdxf_r2000.dxf").string());
    bool chosen = false;
    frame->fileChooser = [&](IDocumentUi::Dialog) {
      if (chosen) return std::optional<FileChoice>();
      chosen = true;
      return std::optional<FileChoice>(FileChoice{drawing, L"ezdxf_r2000.dxf", 1});
    };
    ASSERT_TRUE(frame->runCommand(cmd::FileOpen));
    frame->document().waitForLoad();
    frame->fileChooser = nullptr;
    ASSERT_TRUE(k7mtest::waitFor("the read drawing taken over by the window (its loading dialog closed)",
                                 [] { return frame->loadingDialog() == nullptr; }));
    k7mtest::runPendingEvents();  // what taking it over queued
    ASSERT_GT(frametest::graphCount(), 0u);
  }

  static inline k7mtest::TempDir* folder = nullptr;
  static inline k7mtest::WxTestApp* app = nullptr;
  static inline CMainApp* program = nullptr;
  static inline CMainFrame* frame = nullptr;
};

TEST_F(LayoutGui, TheScreenIs1280By800) {
  EXPECT_EQ(wxGetDisplaySize(), wxSize(1280, 800));
}

TEST_F(LayoutGui, EveryMachiningButtonIsReachableInEveryRibbonState) {
  CManuPanel* panel = frame->machiningPanel();
  ASSERT_NE(panel, nullptr);
  struct State {
    bool home, options;
    const char* name;
  };
  const State states[] = {{false, false, "layout_1280x800_no_ribbon"},
                          {true, false, "layout_1280x800_home_ribbon"},
                          {false, true, "layout_1280x800_options_ribbon"},
                          {true, true, "layout_1280x800_both_ribbons"}};
  for (const State& s : states) {
    showRibbons(s.home, s.options);
    EXPECT_TRUE(k7mtest::saveScreenshot(frame, s.name));
    expectEveryControlReachable(panel, s.name);
  }
  // The bottom rows of the run group with both bars shown: Home, To start, Break pt., Back, Forward.
  for (manupanel::Role role : {manupanel::Role::FindHome, manupanel::Role::UserAxisHome, manupanel::Role::GoStartPt,
                               manupanel::Role::BreakPt, manupanel::Role::Backward, manupanel::Role::Forward}) {
    EXPECT_NE(panel->control(role), nullptr);
  }
  // Scrolled to its end the panel shows the last row whole.
  if (auto* scroller = dynamic_cast<wxScrollHelper*>(panel)) {
    // (At this size the panel may show all of its rows: then there is nothing to scroll.)
    const bool scrolls = panel->GetVirtualSize().y > panel->GetClientSize().y;
    scroller->Scroll(-1, 10000);
    std::string why;
    EXPECT_TRUE(k7mtest::waitFor("the panel scrolled to its end", [&] {
      int y = 0;
      scroller->GetViewStart(nullptr, &y);
      return (y > 0 || !scrolls) && k7mtest::laidOut(panel, &why);
    })) << why;
    EXPECT_TRUE(k7mtest::saveScreenshot(frame, "layout_1280x800_both_ribbons_scrolled"));
    scroller->Scroll(-1, 0);
  }

  // The teach set, taller than the run group, with both bars.
  panel->setTeachMode(true);
  k7mtest::runPendingEvents();  // what the switch queued
  EXPECT_TRUE(k7mtest::waitFor("the teach set laid out", [&] { return k7mtest::laidOut(panel); }));
  expectEveryControlReachable(panel, "teach, both ribbons");
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "layout_1280x800_teach"));
  panel->setTeachMode(false);
  showRibbons(false, false);
}

// A press on a button near the bottom of the scrolled panel leaves the panel where it is (the
// keyboard goes to the panel without scrolling it back to the top).
TEST_F(LayoutGui, APressOnAScrolledButtonKeepsThePanelWhereItIs) {
  ASSERT_NO_FATAL_FAILURE(shortFrame(true));
  CManuPanel* panel = frame->machiningPanel();
  auto* scroller = dynamic_cast<wxScrollHelper*>(panel);
  ASSERT_NE(scroller, nullptr) << "the panel does not scroll";
  scroller->Scroll(-1, 10000);
  int before = 0;
  std::string why;
  ASSERT_TRUE(k7mtest::waitFor("the panel scrolled to its end", [&] {
    scroller->GetViewStart(nullptr, &before);
    return before > 0 && k7mtest::laidOut(panel, &why);
  })) << before << " " << why;
  wxWindow* stop = panel->control(manupanel::Role::Stop);  // with no job: nothing to stop
  ASSERT_NE(stop, nullptr);
  frame->mainView()->SetFocus();
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return wxWindow::FindFocus() != panel->focusSink(); }));
  ASSERT_TRUE(k7mtest::clickAt(stop, wxPoint(stop->GetClientSize().x / 2, stop->GetClientSize().y / 2)));
  // The press has given the keyboard to the panel.
  EXPECT_TRUE(k7mtest::pumpUntil([&] { return wxWindow::FindFocus() == panel->focusSink(); }));
  int after = 0;
  scroller->GetViewStart(nullptr, &after);
  EXPECT_EQ(after, before);
  scroller->Scroll(-1, 0);
  shortFrame(false);
}

// The wheel over a button of the panel scrolls it (as over the panel's own background).
TEST_F(LayoutGui, TheWheelOverAButtonScrollsThePanel) {
  ASSERT_NO_FATAL_FAILURE(shortFrame(true));
  CManuPanel* panel = frame->machiningPanel();
  auto* scroller = dynamic_cast<wxScrollHelper*>(panel);
  ASSERT_NE(scroller, nullptr) << "the panel does not scroll";
  scroller->Scroll(-1, 0);
  ASSERT_TRUE(k7mtest::waitFor("the panel at its top", [&] {
    int y = -1;
    scroller->GetViewStart(nullptr, &y);
    return y == 0 && k7mtest::laidOut(panel);
  }));
  wxWindow* shutter = panel->control(manupanel::kStepCheckId);  // the step check box
  ASSERT_NE(shutter, nullptr);
  ASSERT_TRUE(k7mtest::moveTo(shutter, wxPoint(shutter->GetClientSize().x / 2, shutter->GetClientSize().y / 2)));
  ASSERT_TRUE(k7mtest::wheelDown(3));
  int start = 0;
  EXPECT_TRUE(k7mtest::pumpUntil([&] {
    scroller->GetViewStart(nullptr, &start);
    return start > 0;
  }));
  scroller->Scroll(-1, 0);
  shortFrame(false);
}

TEST_F(LayoutGui, TheFunctionButtonCaptionsFit) {
  CFnBtnPanel* panel = frame->functionPanel();
  for (int i = 0; i < FnButtons::Count; ++i) {
    wxButton* b = panel->button(i);
    if (!b->IsShown()) continue;
    EXPECT_LE(k7mtest::captionWidth(b), b->GetSize().x - 4) << k7mtest::describe(b);
  }
  EXPECT_TRUE(k7mtest::saveScreenshot(panel, "layout_1280x800_function_buttons"));
}

TEST_F(LayoutGui, TheHardwareStatusWindowOfCardType1ShowsEveryControlWhole) {
  SysParaBlock& block = *getSysParaBlock();
  const int cardType = block.soft.cardType;
  block.soft.cardType = 1;
  block.autoHeight.Enable = true;
  // Opened by its function button, as the operator opens it.
  wxButton* io = frame->functionPanel()->button(8);
  ASSERT_TRUE(k7mtest::clickAt(io, wxPoint(io->GetClientSize().x / 2, io->GetClientSize().y / 2)));
  ASSERT_TRUE(waitUntil([&] { return frame->hardwareStatusDialog() && frame->hardwareStatusDialog()->IsShown(); }));
  CHardwareStatusDlg* dialog = frame->hardwareStatusDialog();
  block.soft.cardType = cardType;
  ASSERT_TRUE(waitUntil([&] { return dialog->GetClientSize().y < dialog->GetSize().y; }));  // framed
  EXPECT_TRUE(k7mtest::waitFor("the framed window laid out with every control whole",
                               [&] { return k7mtest::laidOut(dialog) && k7mtest::clippedControls(dialog).empty(); }));
  const std::vector<std::string> clipped = k7mtest::clippedControls(dialog);
  EXPECT_TRUE(clipped.empty()) << ::testing::PrintToString(clipped);
  // The status list is wide enough for its rows' names and values.
  wxPropertyGrid* grid = dialog->statusGrid();
  EXPECT_GE(grid->GetSize().x, 200);
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "layout_1280x800_hardware_status_type1"));
  dialog->Close();
  EXPECT_TRUE(k7mtest::waitFor("the hardware status window hidden", [&] { return !dialog->IsShown(); }));
}

// Each parameter dialog the frame opens: every control whole, inside the screen.
TEST_F(LayoutGui, TheParameterDialogsShowEveryControlWhole) {
  struct Opener {
    std::string name;
    std::function<void()> open;
  };
  auto fnButton = [&](int index) {
    return [this, index] {
      wxButton* b = frame->functionPanel()->button(index);
      EXPECT_TRUE(k7mtest::clickAt(b, wxPoint(b->GetClientSize().x / 2, b->GetClientSize().y / 2)));
    };
  };
  std::vector<Opener> openers = {
      {"layer_parameters", fnButton(6)},
      {"work_parameters", fnButton(7)},
      {"system_configuration", [] { frame->runCommand(cmd::SystemConfig); }},
      {"software_parameters", [] { frame->runCommand(16001); }},
      {"sub_graph_files", [] { frame->runCommand(40011); }},
      // The editing dialogs on a selected drawing.
      {"graph_zoom", [] { frame->runCommand(10200); }},
      {"rotate_any_angle", [] { frame->runCommand(10226); }},
      {"array", [] { frame->runCommand(10300); }},
      {"over_cut", [] { frame->runCommand(10432); }},
      {"output_points_auto", [] { frame->runCommand(10453); }},
      // The view's generators.
      {"graph_template_0", [] { frame->mainView()->graphTemplateDialog(0); }},
      {"graph_template_1", [] { frame->mainView()->graphTemplateDialog(1); }},
  };
  // Every run of rows of the graph process parameters dialog.
  for (int mode = GraphParaModel::kGuideLine; mode <= GraphParaModel::kHeightCalib; ++mode) {
    openers.push_back({"graph_parameters_" + std::to_string(mode), [mode] {
                         CGraphParaDlg dialog(frame, mode);
                         dialog.ShowModal();
                       }});
  }
  // A drawing, all of it selected.
  ASSERT_NO_FATAL_FAILURE(openDrawing());
  frame->runCommand(10081);
  k7mtest::runPendingEvents();  // what the command queued
  for (const Opener& o : openers) {
    SCOPED_TRACE(o.name);
    bool seen = false;
    k7mtest::ModalWatch watch([&](wxDialog* dialog) {
      seen = true;
      waitUntil([&] { return dialog->GetClientSize().y < dialog->GetSize().y; });
      EXPECT_TRUE(k7mtest::waitFor("the framed dialog laid out with every control whole",
                                   [&] { return k7mtest::laidOut(dialog) && k7mtest::clippedControls(dialog).empty(); }));
      std::vector<std::string> clipped = k7mtest::clippedControls(dialog);
      if (auto* config = dynamic_cast<CSystemConfigDlg*>(dialog)) {
        // The page list draws its titles itself, inset by 8 pixels on each side.
        wxVListBox* pages = config->pageList();
        for (int page = 0; page < SystemConfigModel::kPageCount; ++page) {
          const wxString title(tr(SystemConfigModel::pageTitleKey(page)));
          if (pages->GetTextExtent(title).x + 16 > pages->GetClientSize().x)
            clipped.push_back("page title cut: " + title.ToStdString(wxConvUTF8));
        }
        for (int page = 0; page < SystemConfigModel::kPageCount; ++page) {
          config->selectPage(page);
          EXPECT_TRUE(k7mtest::waitFor("page " + std::to_string(page) + " laid out with every control whole", [&] {
            return k7mtest::laidOut(dialog) && k7mtest::clippedControls(dialog).empty();
          }));
          for (const std::string& c : k7mtest::clippedControls(dialog))
            clipped.push_back("page " + std::to_string(page) + ": " + c);
          k7mtest::saveScreenshot(dialog, "layout_1280x800_" + o.name + "_" + std::to_string(page));
        }
      } else {
        k7mtest::saveScreenshot(dialog, "layout_1280x800_" + o.name);
      }
      EXPECT_TRUE(clipped.empty()) << ::testing::PrintToString(clipped);
      dialog->EndModal(wxID_CANCEL);
    });
    o.open();
    EXPECT_TRUE(waitUntil([&] { return watch.done(); }, std::chrono::seconds(20)));
    for (wxWindow* w : wxTopLevelWindows)
      if (w->IsShown()) std::cerr << "shown: " << k7mtest::describe(w) << " modal " << (wxDynamicCast(w, wxDialog) && wxDynamicCast(w, wxDialog)->IsModal()) << "\n";
    k7mtest::runPendingEvents();  // the closed dialog gone before the next
    EXPECT_TRUE(seen);
  }
}

// The graph property rows of a contour picked in the graph list, in the message pane as wide as
// it starts: every row's name whole.
TEST_F(LayoutGui, TheGraphPropertyRowsShowTheirNamesWhole) {
  ASSERT_NO_FATAL_FAILURE(openDrawing());
  CSysMsgPanel* panel = frame->messagePanel();
  ASSERT_TRUE(k7mtest::clickTab(panel->outerTabs(), 1));
  ASSERT_TRUE(k7mtest::clickTab(panel->graphTabs(), 0));
  wxRect row;
  ASSERT_TRUE(panel->graphList()->GetItemRect(0, row));
  ASSERT_TRUE(k7mtest::clickAt(panel->graphList(), wxPoint(row.x + row.width / 2, row.y + row.height / 2)));
  ASSERT_TRUE(k7mtest::pumpUntil([] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return m.selection == std::vector<int>{0};
  }));
  ASSERT_TRUE(k7mtest::clickTab(panel->graphTabs(), 1));
  CGraphPropPanel* properties = panel->graphProperties();
  EXPECT_TRUE(k7mtest::waitFor("the property rows laid out, every name whole", [&] {
    return k7mtest::laidOut(properties) && k7mtest::clippedControls(properties).empty();
  }));
  const std::vector<std::string> clipped = k7mtest::clippedControls(properties);
  EXPECT_TRUE(clipped.empty()) << ::testing::PrintToString(clipped);
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "layout_1280x800_graph_properties"));
  ASSERT_TRUE(k7mtest::clickTab(panel->outerTabs(), 0));
}

// A click on a disabled ribbon element says why once: the hint, not the tool tip over it too.
TEST_F(LayoutGui, ADisabledElementSaysWhyOnce) {
  fixtures::clearMainDrawing();  // nothing to undo
  frame->refreshPanels();
  showRibbons(true, true);
  CRibbonPane* home = frame->homeRibbon();
  const wxRect undo = home->buttons()->GetItemRect(cmd::Undo);
  ASSERT_FALSE(undo.IsEmpty());
  const wxPoint middle(undo.x + undo.width / 2, undo.y + undo.height / 2);
  const std::wstring why = tr(L"Hint_Cmd_NothingToUndo");
  const auto hintShown = [&] {
    for (wxWindow* child : home->buttons()->GetChildren())
      if (child->IsTopLevel() && child->IsShown()) return true;
    return false;
  };
  ASSERT_TRUE(k7mtest::hoverAt(home->buttons(), middle + wxPoint(0, 1)));
  ASSERT_TRUE(k7mtest::hoverAt(home->buttons(), middle));
  EXPECT_EQ(home->buttons()->GetToolTipText().ToStdWstring(), why);  // pointing at it tells
  ASSERT_TRUE(k7mtest::clickAt(home->buttons(), middle));
  EXPECT_TRUE(k7mtest::waitFor("the hint shown", [&] { return home->lastHint() == why && hintShown(); }));
  EXPECT_EQ(home->lastHint(), why);
  // While the hint shows, the element has no tool tip of its own, also when the pointer moves on it.
  EXPECT_TRUE(home->buttons()->GetToolTipText().empty()) << home->buttons()->GetToolTipText();
  // (The hint takes the mouse while it shows: the move is read, the element does not see it.)
  ASSERT_TRUE(k7mtest::moveTo(home->buttons(), middle + wxPoint(2, 1)));
  k7mtest::runPendingEvents();  // what the move queued
  EXPECT_TRUE(home->buttons()->GetToolTipText().empty()) << home->buttons()->GetToolTipText();
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "layout_1280x800_ribbon_hint"));
  // Once the hint is gone, pointing at it tells again.
  ASSERT_TRUE(k7mtest::moveTo(frame->mainView(), wxPoint(200, 200)));
  EXPECT_TRUE(waitUntil([&] { return !hintShown(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(k7mtest::hoverAt(home->buttons(), middle));
  EXPECT_EQ(home->buttons()->GetToolTipText().ToStdWstring(), why);
  showRibbons(false, false);
}

}  // namespace
