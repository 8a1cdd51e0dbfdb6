// The main window in a real window under Xvfb with a window manager, started as the program
// starts it: the modules of the build, the shipped files, a login at level 2 typed into the login
// dialog, the motion module on its virtual card. The document commands open one file of every
// kind (the file dialog replaced by a path), save and reopen a drawing file, the alarm panel
// shows an alarm the virtual card raised and clears it, and the close asks what it must. The
// user's flows (graph list and properties, keys, ribbon elements, a failed add) go through real
// mouse and key input. Screenshots of the frame.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/aui/auibook.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/propgrid/propgrid.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/ExitRecord.h"
#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/Graph.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/operation/VisionSrv.h"
#include "app/operation/gui/HardwareStatusDlg.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/operation/gui/VisionPanelDlg.h"
#include "app/params/gui/SystemConfigDlg.h"
#include "app/params/gui/GraphPropPanel.h"
#include "app/params/gui/LayerPanel.h"
#include "app/params/gui/ParamPropList.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/FnBtnPanel.h"
#include "app/ui/frame/LoginDlg.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/RibbonPane.h"
#include "app/ui/frame/SysErrorPanel.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "app/ui/framecore/PanelTexts.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/app/ui/frame/ProgramFrame.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kData = K7M_TEST_DATA_DIR;

// The program's start-up with the login typed into the real login dialog, the first window of
// the program (the window manager frames it only once it is shown).
class TestProgram : public CMainApp {
 public:
  std::string password = "5907";
  int loginsRun = 0;
  // What the login dialog looked like once framed: children outside its client area, and where
  // its frame stood against where it belongs (centred, a quarter down).
  std::vector<std::string> loginChildrenOutside;
  wxRect loginFrame;
  wxSize loginPlacedOn;
  bool loginFramed = false;

 protected:
  bool runLogin(int& level) override {
    ++loginsRun;
    CLoginDlg dialog(nullptr, tr(L"Level_LoginPasswaodTietle"), false);
    dialog.setLevel(level);
    dialog.layout();
    dialog.Show();
    loginFramed = k7mtest::pumpUntil([&] { return dialog.GetClientSize().y < dialog.GetSize().y; });
    // Framed, the dialog is placed and laid out anew: a busy window manager may take a while.
    const auto look = [&] {
      loginChildrenOutside.clear();
      const wxRect client(wxPoint(0, 0), dialog.GetClientSize());
      for (wxWindow* child : dialog.GetChildren()) {
        if (child->IsShown() && !client.Contains(child->GetRect()))
          loginChildrenOutside.push_back(child->GetLabel().ToStdString() + " " + std::to_string(child->GetId()));
      }
      loginFrame = dialog.GetRect();
      loginPlacedOn = wxGetDisplaySize();
      return loginChildrenOutside.empty() && std::abs(loginFrame.x - (loginPlacedOn.x - loginFrame.width) / 2) <= 1 &&
             std::abs(loginFrame.y - (loginPlacedOn.y - loginFrame.height) / 4) <= 1;
    };
    k7mtest::pumpUntil(look);
    k7mtest::saveScreenshot(&dialog, "login_at_start");
    // The password typed into its box and Return.
    if (!k7mtest::clickAt(dialog.passwordBox(), wxPoint(10, dialog.passwordBox()->GetClientSize().y / 2))) return false;
    k7mtest::typeText(password.c_str());
    k7mtest::pressKey(WXK_RETURN);
    k7mtest::pumpUntil([&] { return !dialog.IsShown(); });
    if (dialog.GetReturnCode() != wxID_OK) return false;
    level = dialog.selectedLevel;
    return true;
  }
};

using frametest::boxHolds;
using frametest::drawingBounds;
using frametest::graphCount;
using frametest::waitUntil;

// A ribbon's button bar on the screen with its elements placed.
bool ribbonLaidOut(CRibbonPane* pane) {
  if (!pane || pane->elements().empty()) return false;
  wxWindow* bar = pane->buttons();
  const wxSize size = bar->GetClientSize();
  return bar->IsShownOnScreen() && size.x > 0 && size.y > 0 && !pane->buttons()->GetItemRect(pane->elements().front().id).IsEmpty();
}
bool ribbonsLaidOut(CMainFrame* frame) { return ribbonLaidOut(frame->homeRibbon()) && ribbonLaidOut(frame->optionsRibbon()); }

class FrameGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new k7mtest::TempDir();
    frametest::makeProgramFolder(folder->path(), 2);
    app = frametest::startToolkit();
    if (!app->ok()) return;
    program = new TestProgram();
    frame = frametest::startProgramFrame(*program, &panesMade);
    started = frame != nullptr;
    if (!started) return;
    // From here on the questions reach each test's answers.
    ::unsetenv("K7M_NONINTERACTIVE");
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
    ASSERT_TRUE(started);
    ASSERT_NE(frame, nullptr);
    answers.clear();
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked.push_back(text);
      if (!answers.empty()) {
        const PromptAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
      }
      return defaultAnswer(buttons);
    });
    asked.clear();
    // An empty, unchanged drawing; the tools' file dialogs are cancelled.
    frame->fileChooser = nullptr;
    frame->toolFileChooser = [](IFrameCommandPort::FileDialog) { return std::wstring(); };
    frame->document().waitForLoad();
    fixtures::clearMainDrawing();
    frame->document().renewParaBlockCopy();
  }

  void TearDown() override { setPromptHandler(nullptr); }

  // The next file dialog answers with this file; any later one is cancelled.
  void choose(const fs::path& path, int count = 1) {
    auto used = std::make_shared<bool>(false);
    frame->fileChooser = [path, count, used](IDocumentUi::Dialog) {
      if (*used) return std::optional<FileChoice>();
      *used = true;
      const std::wstring p = platform::fromUtf8(path.string());
      return std::optional<FileChoice>(FileChoice{p, platform::fromUtf8(path.filename().string()), count});
    };
  }
  // Open (9905) into the empty drawing: the background load.
  void openInBackground(const fs::path& path) {
    choose(path);
    ASSERT_TRUE(frame->runCommand(cmd::FileOpen));
    frame->document().waitForLoad();
    ASSERT_TRUE(k7mtest::waitFor("the read drawing taken over by the window (its loading dialog closed)",
                                 [&] { return frame->loadingDialog() == nullptr; }));
    k7mtest::runPendingEvents();  // what taking it over queued (the view's fit, the panels)
  }
  // Open into the empty drawing, then an edit (everything selected and turned), so that the
  // drawing has a change to save: a file as read has none.
  void openAndEdit(const fs::path& path) {
    openInBackground(path);
    ASSERT_GT(graphCount(), 0u);
    ASSERT_FALSE(frame->document().drawingChanged());
    frametest::chooseFromList(frame->homeRibbon(), 10080, 10081);
    frametest::chooseFromList(frame->homeRibbon(), 10220, 10222);
    ASSERT_TRUE(frame->document().drawingChanged());
  }
  // The file opened, and the graph list shown through its two tabs.
  void showGraphListOf(const fs::path& file) {
    openInBackground(file);
    ASSERT_GT(graphCount(), 0u);
    CSysMsgPanel* panel = frame->messagePanel();
    ASSERT_TRUE(k7mtest::clickTab(panel->outerTabs(), 1));
    ASSERT_TRUE(k7mtest::clickTab(panel->graphTabs(), 0));
  }
  bool askedFor(const wchar_t* key) const {
    const std::wstring text = tr(key);
    for (const std::wstring& a : asked)
      if (a == text) return true;
    return false;
  }

  static inline k7mtest::TempDir* folder = nullptr;
  static inline k7mtest::WxTestApp* app = nullptr;
  static inline TestProgram* program = nullptr;
  static inline CMainFrame* frame = nullptr;
  static inline bool started = false;
  static inline bool panesMade = false;
  std::vector<PromptAnswer> answers;
  std::vector<std::wstring> asked;
};

TEST_F(FrameGui, StartsLoggedInWithPanesRibbonsAndTheVirtualCard) {
  EXPECT_EQ(program->loginsRun, 1);
  EXPECT_EQ(getSysParaBlock()->soft.userLevel, 2);
  // The login, the first window of the program, has every control inside its client area once
  // the window manager framed it, and its frame stands centred, a quarter down the screen.
  EXPECT_TRUE(program->loginFramed);
  EXPECT_TRUE(program->loginChildrenOutside.empty()) << ::testing::PrintToString(program->loginChildrenOutside);
  const wxRect login = program->loginFrame;
  EXPECT_NEAR(login.x, (program->loginPlacedOn.x - login.width) / 2, 1);
  EXPECT_NEAR(login.y, (program->loginPlacedOn.y - login.height) / 4, 1);
  EXPECT_TRUE(panesMade);
  EXPECT_TRUE(numKeypadRunner());  // the keypad buttons of the parameter lists open the keypad
  // The title carries the level and the demonstration mode the card's silence led to.
  const std::wstring title = frame->GetTitle().ToStdWstring();
  EXPECT_NE(title.find(L"[" + tr(L"UI_pwType_Admin") + L"]"), std::wstring::npos) << title;
  EXPECT_NE(title.find(L" [" + tr(L"UI_Title_VCMode") + L"]"), std::wstring::npos) << title;
  IMotionCore* motion = frame->motionCore();
  ASSERT_NE(motion, nullptr);
  EXPECT_TRUE(waitUntil([&] { return motion->isConnected(); }));

  // Five panes with their ids; the ribbons start hidden; the function-button and machining panes
  // show their controls; the alarm pane shows while alarms are listed (no laser answers here: its
  // link alarm is one of them).
  wxAuiManager& panes = frame->panes();
  for (int id : {CMainFrame::kMsgBar, CMainFrame::kLayerBar, CMainFrame::kFnBtnBar, CMainFrame::kManuBar})
    EXPECT_TRUE(panes.GetPane(wxString::Format("pane%d", id)).IsShown()) << id;
  for (int id : {CMainFrame::kHomeBar, CMainFrame::kOptionsBar})
    EXPECT_FALSE(panes.GetPane(wxString::Format("pane%d", id)).IsShown()) << id;
  frame->alarmPanel()->refresh();
  EXPECT_EQ(panes.GetPane(wxString::Format("pane%d", CMainFrame::kAlarmBar)).IsShown(),
            !frame->alarmPanel()->noAlarms());
  EXPECT_EQ(frame->homeRibbon()->elements().size(), 28u);
  EXPECT_EQ(frame->optionsRibbon()->elements().size(), 12u);

  // Update rules at level 2 on an empty drawing.
  EXPECT_FALSE(frame->commandState(cmd::Undo).enabled);
  EXPECT_TRUE(frame->commandState(cmd::RecoverLastWork).enabled);
  EXPECT_TRUE(frame->commandState(cmd::ToolSelect).checked);
  EXPECT_TRUE(frame->commandState(cmd::SystemConfig).enabled);
  EXPECT_TRUE(frame->commandState(10130).enabled);
  EXPECT_TRUE(frame->runCommand(cmd::ExportParams));  // its file dialog cancelled

  frame->showHomeBar(true);
  frame->showOptionsBar(true);
  EXPECT_TRUE(k7mtest::waitFor("both ribbons laid out on the screen", [&] { return ribbonsLaidOut(frame); }));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "main_frame_ribbons"));
  frame->showHomeBar(false);
  frame->showOptionsBar(false);
}

TEST_F(FrameGui, OpensEveryFileKindAndFitsTheView) {
  const fs::path files[] = {kData / "dxf" / "ezdxf_r2000.dxf", kData / "plt" / "inkscape_hpgl.plt",
                            kData / "gcode" / "rs274" / "arcs.nc", kData / "drawing" / "format14.jwd"};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    fixtures::clearMainDrawing();
    openInBackground(file);
    EXPECT_FALSE(frame->document().loading());
    EXPECT_EQ(frame->loadingDialog(), nullptr);
    ASSERT_GT(graphCount(), 0u);
    // The view shows the whole drawing.
    EXPECT_TRUE(boxHolds(frame->mainView()->viewBox, drawingBounds()));
    // The file became the document; only a drawing file is a file of its own.
    EXPECT_EQ(frame->document().documentPath(), platform::fromUtf8(file.string()));
    EXPECT_EQ(frame->document().hasOwnFile(), file.extension() == ".jwd");
    EXPECT_NE(frame->GetTitle().ToStdWstring().find(L" - " + platform::fromUtf8(file.string())), std::wstring::npos);
    // The graph list follows the drawing.
    EXPECT_EQ(static_cast<size_t>(frame->messagePanel()->graphList()->GetItemCount()), graphCount());
    if (file.extension() == ".dxf") {
      EXPECT_TRUE(k7mtest::saveScreenshot(frame, "main_frame_dxf"));
    }
  }
}

TEST_F(FrameGui, SaveAsADrawingFileAndReopenIt) {
  openInBackground(kData / "dxf" / "ezdxf_r2000.dxf");
  const size_t count = graphCount();
  const Rect2d bounds = drawingBounds();
  ASSERT_GT(count, 0u);
  // As read, with the import's joining and ordering (undoable steps), the drawing has no change.
  EXPECT_FALSE(frame->document().drawingChanged());

  const fs::path saved = folder->path() / "saved.jwd";
  choose(saved);
  ASSERT_TRUE(frame->runCommand(cmd::FileSaveAs));
  ASSERT_TRUE(fs::is_regular_file(saved));
  EXPECT_EQ(frame->document().documentPath(), platform::fromUtf8(saved.string()));
  // A DXF export keeps the document's drawing file.
  const fs::path exported = folder->path() / "export.dxf";
  choose(exported);
  ASSERT_TRUE(frame->runCommand(cmd::FileSaveAs));
  EXPECT_TRUE(fs::is_regular_file(exported));
  EXPECT_EQ(frame->document().documentPath(), platform::fromUtf8(saved.string()));

  // The function buttons' Open replaces the drawing by the saved file; Save As wrote the
  // drawing, so there is no change to ask about.
  choose(saved);
  ASSERT_TRUE(frame->runCommand(cmd::FileOpenTeach));
  frame->document().waitForLoad();  // read in the background
  ASSERT_TRUE(waitUntil([] { return frame->loadingDialog() == nullptr; }));
  k7mtest::runPendingEvents();  // what taking the drawing over queued
  EXPECT_FALSE(askedFor(L"Msg_GraphChange_IsSave"));
  EXPECT_EQ(graphCount(), count);
  const Rect2d again = drawingBounds();
  EXPECT_NEAR(again.minX, bounds.minX, 1e-6);
  EXPECT_NEAR(again.minY, bounds.minY, 1e-6);
  EXPECT_NEAR(again.maxX, bounds.maxX, 1e-6);
  EXPECT_NEAR(again.maxY, bounds.maxY, 1e-6);
  EXPECT_TRUE(frame->document().hasOwnFile());
  EXPECT_FALSE(frame->document().drawingChanged());
  EXPECT_EQ(getSysParaBlock()->soft.currentFilePath, platform::fromUtf8(saved.string()));
}

TEST_F(FrameGui, ACloseAsksAboutUnsavedWorkFromLevelOne) {
  getSysParaBlock()->soft.userLevel = 1;
  ASSERT_NO_FATAL_FAILURE(openAndEdit(kData / "plt" / "inkscape_hpgl.plt"));
  const fs::path softPara = fileForWrite("softPara.ini");
  fs::remove(softPara);

  answers = {PromptAnswer::Cancel};
  EXPECT_FALSE(frame->document().queryClose(frame->motionCore()));
  EXPECT_TRUE(askedFor(L"Msg_GraphChange_IsSave"));
  EXPECT_FALSE(fs::exists(softPara));  // a refused close leaves NormalExit alone

  // Yes, and the save dialog cancelled: nothing was saved, so the program stays open.
  asked.clear();
  answers = {PromptAnswer::Yes};
  frame->fileChooser = [](IDocumentUi::Dialog) { return std::optional<FileChoice>(); };
  EXPECT_FALSE(frame->document().queryClose(frame->motionCore()));

  // No: no quit question follows; the outputs go off and the exit is noted, then recorded by the
  // shut-down once the kept positions are written.
  asked.clear();
  answers = {PromptAnswer::No};
  EXPECT_TRUE(frame->document().queryClose(frame->motionCore()));
  EXPECT_FALSE(askedFor(L"Msg_SureQuitApplication"));
  EXPECT_TRUE(finishExitRecord(frame->motionCore()->saveKeptPositions()));
  EXPECT_NE(k7mtest::readAll(softPara).find("NormalExit=1"), std::string::npos);

  // Without changes only the quit question is asked.
  fixtures::clearMainDrawing();
  asked.clear();
  answers = {PromptAnswer::Cancel};
  EXPECT_FALSE(frame->document().queryClose(frame->motionCore()));
  EXPECT_TRUE(askedFor(L"Msg_SureQuitApplication"));
  EXPECT_FALSE(askedFor(L"Msg_GraphChange_IsSave"));
  getSysParaBlock()->soft.userLevel = 2;
}

// The Operator cannot save: the Exit button with a changed drawing asks only whether to quit,
// and no save dialog opens.
TEST_F(FrameGui, TheOperatorsExitAsksOnlyWhetherToQuit) {
  CFnBtnPanel* panel = frame->functionPanel();
  ASSERT_TRUE(waitUntil([&] { return !panel->model().busy(); }));
  SysParaBlock& block = *getSysParaBlock();
  ASSERT_NO_FATAL_FAILURE(openAndEdit(kData / "plt" / "inkscape_hpgl.plt"));
  block.soft.userLevel = 0;
  panel->applyUserLevel();
  int dialogs = 0;
  frame->fileChooser = [&](IDocumentUi::Dialog) {
    ++dialogs;
    return std::optional<FileChoice>();
  };
  const fs::path softPara = fileForWrite("softPara.ini");
  fs::remove(softPara);
  asked.clear();
  answers = {PromptAnswer::Cancel};
  wxButton* exit = panel->button(FnButtons::Exit);
  ASSERT_TRUE(exit->IsShown() && exit->IsEnabled());
  const wxSize size = exit->GetClientSize();
  ASSERT_TRUE(k7mtest::clickAt(exit, wxPoint(size.x / 2, size.y / 2)));
  EXPECT_TRUE(waitUntil([&] { return !asked.empty(); }));
  EXPECT_EQ(asked, std::vector<std::wstring>{tr(L"Msg_SureQuitApplication")});
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(frame->IsShown());
  EXPECT_FALSE(fs::exists(softPara));  // Cancel: the program stays open
  block.soft.userLevel = 2;
  panel->applyUserLevel();
}

TEST_F(FrameGui, TheAlarmPanelShowsAnAlarmOfTheVirtualCardAndClearsIt) {
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected(); }));
  CSysErrorPanel* panel = frame->alarmPanel();
  ASSERT_NE(frame->machiningPanel()->controller(), nullptr);

  // A job whose last batch never comes runs the card's FIFO dry: the card raises its alarm bit 0,
  // which the machining controller's tick raises as code 92.
  ASSERT_TRUE(motion->resetRunState());
  MotionItem step;
  step.steps[0] = 10;
  std::vector<MotionItem> items(200, step);
  motion->appendMotionItems(false, &items, true, 0);
  ASSERT_TRUE(waitUntil([&] { return panel->hasAlarm(92); }, 60s)) << motion->getAlarmWord();
  motion->stopMotion();
  panel->refresh();
  int row = -1;
  for (int r = 0; r < panel->grid()->GetNumberRows(); ++r)
    if (panel->grid()->GetCellValue(r, 0) == "92") row = r;
  ASSERT_GE(row, 0);
  EXPECT_EQ(panel->grid()->GetCellValue(row, 1).ToStdWstring(), tr(L"Alarm_FIFO_IllegalEnd"));
  panel->selectRow(row);
  EXPECT_EQ(panel->selectedCode(), 92);
  EXPECT_TRUE(panel->repairButton()->IsShown());
  EXPECT_EQ(panel->repairButton()->GetLabel().ToStdWstring(), tr(L"Alarm_RepairBtn_RemoveAlarm"));
  EXPECT_TRUE(k7mtest::waitFor("the alarm pane shown", [&] {
    return frame->panes().GetPane(wxString::Format("pane%d", CMainFrame::kAlarmBar)).IsShown();
  }));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "main_frame_alarm"));

  // 801 (axis parameters not set, as shipped) offers the system configuration; its repair opens
  // it (cancelled here) and leaves the alarm listed. It is a real card's alarm: the demo card runs
  // unset axes with motors of its own.
  struct RealCard {
    bool was = getSysParaBlock()->soft.demoMode;
    RealCard() { getSysParaBlock()->soft.demoMode = false; }
    ~RealCard() { getSysParaBlock()->soft.demoMode = was; }
  } realCard;
  ASSERT_TRUE(waitUntil([&] { return panel->hasAlarm(801); }, 60s));
  panel->refresh();
  for (int r = 0; r < panel->grid()->GetNumberRows(); ++r)
    if (panel->grid()->GetCellValue(r, 0) == "801") panel->selectRow(r);
  EXPECT_TRUE(panel->repairButton()->IsShown());
  bool configOpened = false;
  frame->CallAfter([&] {  // runs inside the dialog's modal loop
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* dialog = dynamic_cast<CSystemConfigDlg*>(w); dialog && dialog->IsModal()) {
        configOpened = true;
        dialog->EndModal(wxID_CANCEL);
      }
    }
  });
  panel->onRepair();
  EXPECT_TRUE(configOpened);
  EXPECT_TRUE(panel->hasAlarm(801));
  EXPECT_TRUE(panel->hasAlarm(92));
  panel->selectRow(row);

  // The repair button clears the card's alarms and the list; the card's word stays clear, so 92
  // does not come back (alarms whose cause persists, such as a missing laser link, do).
  panel->onRepair();
  EXPECT_FALSE(panel->hasAlarm(92));
  EXPECT_TRUE(waitUntil([&] { return motion->getAlarmWord() == 0; }));
  frame->machiningPanel()->tickNow();  // a tick reads the clear word
  EXPECT_FALSE(panel->hasAlarm(92));
  // The pane is sized at once; checked before the next tick can list a persisting alarm again.
  panel->clearAlarms();
  panel->refresh();
  if (panel->noAlarms()) {
    EXPECT_FALSE(frame->panes().GetPane(wxString::Format("pane%d", CMainFrame::kAlarmBar)).IsShown());
  }
}

TEST_F(FrameGui, TheHardwareStatusWindowIsMadeOnceAndShownAtEveryUse) {
  SysParaBlock& block = *getSysParaBlock();
  block.soft.userLevel = 0;
  frame->showHardwareStatus();
  CHardwareStatusDlg* dialog = frame->hardwareStatusDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsShown());
  const int width = 840;  // every card type
  const wxSize screen = wxGetDisplaySize();
  // Placed by the window manager, at its size.
  EXPECT_TRUE(k7mtest::waitFor("the hardware status window at its place and size", [&] {
    return k7mtest::shownOnScreen(dialog) && dialog->GetClientSize() == wxSize(width, 700) &&
           dialog->GetPosition() == wxPoint((screen.x - width) / 2, (screen.y - 700) / 4);
  }));
  EXPECT_EQ(dialog->GetClientSize(), wxSize(width, 700));
  EXPECT_EQ(dialog->GetPosition(), wxPoint((screen.x - width) / 2, (screen.y - 700) / 4));
  EXPECT_FALSE(dialog->setZeroButton(0)->IsEnabled());

  // Closing hides it; the next use shows the same window, refreshed for the present level.
  dialog->Close();
  EXPECT_TRUE(k7mtest::waitFor("the hardware status window hidden", [&] { return !dialog->IsShown(); }));
  block.soft.userLevel = 2;
  frame->showHardwareStatus();
  EXPECT_EQ(frame->hardwareStatusDialog(), dialog);
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_TRUE(dialog->setZeroButton(0)->IsEnabled());
  dialog->Close();
  EXPECT_TRUE(k7mtest::waitFor("the hardware status window hidden", [&] { return !dialog->IsShown(); }));
}

// The card switched off: alarm 0. The alarm panel's reconnect button and the ribbon's command
// 53003 bring it back through one handler; the controller's connection actions clear alarm 0.
TEST_F(FrameGui, TheCardReconnectsFromTheAlarmPanelAndTheRibbon) {
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected(); }));
  CSysErrorPanel* panel = frame->alarmPanel();
  EXPECT_TRUE(frame->commandState(cmd::ReconnectCard).enabled);
  const auto reconnected = [&] {
    return motion->isConnected() && !panel->hasAlarm(0) && !getSysParaBlock()->soft.connectPending;
  };

  motion->stopVirtualCard();
  ASSERT_TRUE(waitUntil([&] { return panel->hasAlarm(0); }, 60s));
  panel->refresh();
  for (int r = 0; r < panel->grid()->GetNumberRows(); ++r)
    if (panel->grid()->GetCellValue(r, 0) == "0") panel->selectRow(r);
  ASSERT_EQ(panel->selectedCode(), 0);
  ASSERT_TRUE(panel->repairButton()->IsShown());
  EXPECT_EQ(panel->repairButton()->GetLabel().ToStdWstring(), tr(L"Alarm_RepairBtn_Reconnect"));
  wxCommandEvent click(wxEVT_BUTTON, panel->repairButton()->GetId());
  click.SetEventObject(panel->repairButton());
  panel->repairButton()->GetEventHandler()->ProcessEvent(click);
  EXPECT_TRUE(waitUntil(reconnected, 60s));

  motion->stopVirtualCard();
  ASSERT_TRUE(waitUntil([&] { return panel->hasAlarm(0); }, 60s));
  EXPECT_TRUE(frame->runCommand(cmd::ReconnectCard));
  EXPECT_TRUE(waitUntil(reconnected, 60s));
}

TEST_F(FrameGui, TheOperatorLogTakesStampedLinesFromAnyThread) {
  CSysMsgPanel* panel = frame->messagePanel();
  const long before = panel->logControl()->GetNumberOfLines();
  std::thread worker([panel] {
    for (int i = 0; i < 20; ++i) panel->appendLog(L"worker line " + std::to_wstring(i), 0x0000C8, false, true);
  });
  panel->appendLog(L"ui line", 0x1E1E1E, true, false);
  worker.join();
  EXPECT_TRUE(waitUntil([&] { return panel->logControl()->GetNumberOfLines() >= before + 21; }));
  const std::string text = panel->logControl()->GetValue().ToStdString();
  EXPECT_NE(("\n" + text).find("\nui line\n"), std::string::npos) << text;
  const size_t first = text.find("] worker line 0\n");
  const size_t last = text.find("] worker line 19\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(first, last);
  EXPECT_EQ(text[first - 9], '[');  // "[hh:mm:ss] "
}

TEST_F(FrameGui, TheVisionPanelIsMadeOnceAndLogsItsCalibrationAtEveryShow) {
  SysParaBlock& block = *getSysParaBlock();
  block.vision.VisionType = -1;
  frame->showVisionPanel();
  EXPECT_EQ(frame->visionPanel(), nullptr);

  block.vision.VisionType = 0;
  block.soft.userLevel = 1;
  frame->showVisionPanel();
  CVisionPanelDlg* panel = frame->visionPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->IsShown());
  EXPECT_TRUE(k7mtest::waitFor("the vision panel on the screen", [&] { return k7mtest::shownOnScreen(panel); }));
  EXPECT_EQ(panel->GetTitle(), wxString(tr(L"vt_Vision")));
  EXPECT_FALSE(panel->button(kVisionCalibrate)->IsEnabled());
  EXPECT_TRUE(panel->button(kVisionAddNode)->IsEnabled());
  const wxString scales = wxString(tr(L"vhint_Calibration_results")).BeforeFirst('%');
  auto shows = [&] {
    int n = 0;
    for (size_t at = 0; (at = panel->logView()->GetValue().find(scales, at)) != wxString::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(shows(), 1);

  // Closing hides it; the next use shows the same panel, logged again, enabled for the level.
  panel->Close();
  EXPECT_TRUE(k7mtest::waitFor("the vision panel hidden", [&] { return !panel->IsShown(); }));
  block.soft.userLevel = 2;
  frame->showVisionPanel();
  EXPECT_EQ(frame->visionPanel(), panel);
  EXPECT_TRUE(panel->IsShown());
  EXPECT_EQ(shows(), 2);
  EXPECT_TRUE(panel->button(kVisionCalibrate)->IsEnabled());
  panel->Close();
  EXPECT_TRUE(k7mtest::waitFor("the vision panel hidden", [&] { return !panel->IsShown(); }));
}

// ---- Command handlers and function buttons, driven by the toolkit's events ----

using frametest::chooseFromList;
using frametest::clickRibbon;

void pressFnButton(CMainFrame* frame, int index) {
  wxButton* button = frame->functionPanel()->button(index);
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
  k7mtest::runPendingEvents();  // what the command queued
}

bool paneShown(CMainFrame* frame, int id) { return frame->panes().GetPane(wxString::Format("pane%d", id)).IsShown(); }

TEST_F(FrameGui, EveryCommandFollowsOnlyItsUpdateRule) {
  const CommandContext context = frame->commandContext();
  for (int id : commandTableIds()) {
    const CommandUi state = frame->commandState(id);
    const CommandUi rule = commandUi(id, context);
    EXPECT_EQ(state.enabled, rule.enabled) << id;
    EXPECT_EQ(state.checked, rule.checked) << id;
  }
}

TEST_F(FrameGui, FunctionButtonsFollowTheLevelAndRunTheirCommands) {
  CFnBtnPanel* panel = frame->functionPanel();
  ASSERT_TRUE(waitUntil([&] { return !panel->model().busy(); }));  // the first idle report
  const bool vision = getSysParaBlock()->vision.CameraType != 0;
  int shown = 0;
  for (int i = 0; i < FnButtons::Count; ++i) shown += panel->button(i)->IsShown() ? 1 : 0;
  EXPECT_EQ(shown, vision ? 13 : 12);
  const wxRect exit = panel->button(FnButtons::Exit)->GetRect();
  EXPECT_EQ(exit.GetRight() + 1, panel->GetClientSize().x - 4);
  EXPECT_TRUE(k7mtest::saveScreenshot(panel, "function_buttons"));

  // The Operator: Save and its key refused with the strip's reason, nothing saved.
  SysParaBlock& block = *getSysParaBlock();
  block.soft.userLevel = 0;
  panel->applyUserLevel();
  EXPECT_FALSE(panel->button(FnButtons::Save)->IsEnabled());
  EXPECT_TRUE(panel->button(FnButtons::Open)->IsEnabled());
  int dialogs = 0;
  frame->fileChooser = [&](IDocumentUi::Dialog) {
    ++dialogs;
    return std::optional<FileChoice>();
  };
  wxCommandEvent key(wxEVT_MENU, cmd::FileSave);  // Ctrl+S
  frame->ProcessWindowEvent(key);
  EXPECT_TRUE(askedFor(L"HitBox_NoPermissionLevel"));
  EXPECT_EQ(dialogs, 0);
  block.soft.userLevel = 2;
  panel->applyUserLevel();
  EXPECT_TRUE(panel->button(FnButtons::Save)->IsEnabled());

  // IO state opens the hardware status window.
  pressFnButton(frame, FnButtons::IOState);
  ASSERT_NE(frame->hardwareStatusDialog(), nullptr);
  EXPECT_TRUE(frame->hardwareStatusDialog()->IsShown());
  frame->hardwareStatusDialog()->Close();
  EXPECT_TRUE(k7mtest::waitFor("the hardware status window hidden", [&] { return !frame->hardwareStatusDialog()->IsShown(); }));

  // A camera type shows the Vision button (the buttons read it at start-up), enabled: this
  // frame has a vision panel, which a click on the button opens.
  const VisionSetting savedVision = block.vision;
  block.vision.CameraType = 1;
  block.vision.VisionType = 0;
  panel->model().create();
  panel->sync();
  wxButton* visionButton = panel->button(FnButtons::Vision);
  EXPECT_TRUE(visionButton->IsShown());
  EXPECT_EQ(visionButton->GetToolTipText(), wxString());
  ASSERT_TRUE(visionButton->IsEnabled());
  const wxSize size = visionButton->GetClientSize();
  ASSERT_TRUE(k7mtest::clickAt(visionButton, wxPoint(size.x / 2, size.y / 2)));
  EXPECT_TRUE(waitUntil([&] { return frame->visionPanel() && frame->visionPanel()->IsShown(); }));
  if (frame->visionPanel()) frame->visionPanel()->Close();
  block.vision = savedVision;
  panel->model().create();
  panel->sync();
  EXPECT_TRUE(k7mtest::waitFor("the vision panel hidden", [&] { return !frame->visionPanel() || !frame->visionPanel()->IsShown(); }));
}

TEST_F(FrameGui, TheRibbonsTurnScaleAndUndoTheDrawing) {
  CFnBtnPanel* panel = frame->functionPanel();
  ASSERT_TRUE(waitUntil([&] { return !panel->model().busy(); }));
  openInBackground(kData / "dxf" / "ezdxf_r2000.dxf");
  ASSERT_GT(graphCount(), 0u);

  // Draw shows the Home bar.
  pressFnButton(frame, FnButtons::Draw);
  ASSERT_TRUE(paneShown(frame, CMainFrame::kHomeBar));
  EXPECT_EQ(panel->button(FnButtons::Draw)->GetLabel().ToStdWstring(), tr(L"fn_CloseDraw"));
  CRibbonPane* home = frame->homeRibbon();

  chooseFromList(home, 10080, 10081);  // select all
  {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    EXPECT_EQ(m.selection.size(), m.graphs.size());
  }
  const Rect2d before = drawingBounds();
  chooseFromList(home, 10220, 10222);  // 90 degrees
  Rect2d turned = drawingBounds();
  EXPECT_NEAR(turned.width(), before.height(), 1e-6);
  EXPECT_NEAR(turned.height(), before.width(), 1e-6);
  EXPECT_NEAR(turned.centre().x, before.centre().x, 1e-6);

  clickRibbon(home, cmd::Undo);
  Rect2d back = drawingBounds();
  EXPECT_NEAR(back.minX, before.minX, 1e-6);
  EXPECT_NEAR(back.maxY, before.maxY, 1e-6);
  EXPECT_TRUE(frame->commandState(cmd::Redo).enabled);
  clickRibbon(home, cmd::Redo);
  turned = drawingBounds();
  EXPECT_NEAR(turned.width(), before.height(), 1e-6);

  chooseFromList(home, 10080, 10081);
  chooseFromList(home, 10200, 10207);  // "10mm": the larger side becomes 10
  EXPECT_NEAR(drawingBounds().maxExtent(), 10.0, 1e-6);
  clickRibbon(home, cmd::ZoomMenu);  // a menu's own click sends nothing
  EXPECT_TRUE(k7mtest::waitFor("the Home bar laid out on the screen", [&] { return ribbonLaidOut(home); }));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "main_frame_home_bar"));

  pressFnButton(frame, FnButtons::Draw);
  EXPECT_FALSE(paneShown(frame, CMainFrame::kHomeBar));
  // Option shows the Options bar.
  pressFnButton(frame, FnButtons::Option);
  ASSERT_TRUE(paneShown(frame, CMainFrame::kOptionsBar));
  EXPECT_TRUE(k7mtest::waitFor("the Options bar laid out on the screen", [&] { return ribbonLaidOut(frame->optionsRibbon()); }));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "main_frame_options_bar"));
  pressFnButton(frame, FnButtons::Option);
  EXPECT_FALSE(paneShown(frame, CMainFrame::kOptionsBar));
}

TEST_F(FrameGui, ZeroingMovesTheDrawingByTheOldPosition) {
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected(); }));
  openInBackground(kData / "dxf" / "ezdxf_r2000.dxf");
  frametest::ConfiguredAxes axes(motion);
  const AxisPosition at{5, 7, 0, 0, 0, 0};
  ASSERT_TRUE(motion->resetAxisCoords(&at));
  const auto positionIs = [&](double x, double y) {
    return waitUntil([&] {
      AxisPosition p;
      motion->getAxisPositionKeep(&p);
      return std::fabs(p.x - x) < 1e-3 && std::fabs(p.y - y) < 1e-3;
    });
  };
  ASSERT_TRUE(positionIs(5, 7));
  const Rect2d before = drawingBounds();

  answers = {PromptAnswer::Ok};
  clickRibbon(frame->optionsRibbon(), cmd::ZeroAxisCoords);
  EXPECT_TRUE(askedFor(L"Msg_SureZeroAxisCoord"));
  EXPECT_TRUE(positionIs(0, 0));
  const Rect2d after = drawingBounds();
  EXPECT_NEAR(after.minX, before.minX - 5, 1e-6);
  EXPECT_NEAR(after.minY, before.minY - 7, 1e-6);
}

// New by a click on its button: the last job's break point and its marks go with the drawing.
TEST_F(FrameGui, NewForgetsTheBreakPointAndItsMarks) {
  CFnBtnPanel* panel = frame->functionPanel();
  ASSERT_TRUE(waitUntil([&] { return !panel->model().busy(); }));
  openInBackground(kData / "dxf" / "ezdxf_r2000.dxf");
  ASSERT_GT(graphCount(), 0u);
  // As a stopped job leaves them.
  ManuController* controller = frame->machiningPanel()->controller();
  ASSERT_NE(controller, nullptr);
  controller->engine().resumePointSet = true;
  CMainView* view = frame->mainView();
  view->setResumePoint({10, 10}, true);
  view->setBreakPoint({12, 10}, true);
  ASSERT_TRUE(view->overlay().breakShown);

  wxButton* newButton = panel->button(FnButtons::New);
  ASSERT_TRUE(newButton->IsEnabled());
  answers = {PromptAnswer::No};  // should the save question come: no save
  const wxSize size = newButton->GetClientSize();
  ASSERT_TRUE(k7mtest::clickAt(newButton, wxPoint(size.x / 2, size.y / 2)));
  ASSERT_TRUE(waitUntil([&] { return graphCount() == 0; })) << asked.size();
  EXPECT_FALSE(view->overlay().breakShown);
  EXPECT_FALSE(view->overlay().resumeShown);
  EXPECT_FALSE(controller->engine().resumePointSet);
}

TEST_F(FrameGui, DeactivatingTheFrameStopsAJog) {
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && motion->getMotionState() == 0; }));
  frametest::ConfiguredAxes axes(motion);
  // The virtual card reports state 2 while an axis jogs with a job started (which it holds).
  ASSERT_TRUE(motion->resetRunState());
  ASSERT_EQ(motion->jogAxis(0, 100.0, 20.0), 0);
  MotionItem step;
  step.steps[0] = 10;
  std::vector<MotionItem> items(200, step);
  motion->appendMotionItems(false, &items, true, 0);
  ASSERT_TRUE(waitUntil([&] { return motion->getMotionState() == 2; }));
  // Becoming active leaves it running; losing the activation stops it.
  wxActivateEvent active(wxEVT_ACTIVATE, true, frame->GetId());
  frame->ProcessWindowEvent(active);
  k7mtest::runPendingEvents();  // what the activation queued
  EXPECT_EQ(motion->getMotionState(), 2);
  AxisPosition going;
  motion->getAxisPosition(&going);
  EXPECT_TRUE(k7mtest::waitFor("the jog going on after the activation", [&] {
    AxisPosition p;
    motion->getAxisPosition(&p);
    return motion->getMotionState() == 2 && p.x != going.x;
  }));
  wxActivateEvent inactive(wxEVT_ACTIVATE, false, frame->GetId());
  frame->ProcessWindowEvent(inactive);
  EXPECT_TRUE(waitUntil([&] { return motion->getMotionState() == 0; }, 30s));
  AxisPosition stopped, later;
  motion->getAxisPosition(&stopped);
  k7mtest::observe(150ms);  // a jog still going would move the axis meanwhile
  motion->getAxisPosition(&later);
  EXPECT_EQ(stopped.x, later.x);  // the jog ended too
  motion->clearAlarms();
  frame->alarmPanel()->clearAlarms();
}

// ---- The user's flows, through real mouse and key input ----

// The middle of a rectangle.
wxPoint middle(const wxRect& r) { return wxPoint(r.x + r.width / 2, r.y + r.height / 2); }

// Puts the keyboard focus into the main window (a click on an empty corner of the view).
bool focusMainWindow() {
  CMainView* view = getMainFrame()->mainView();
  if (!k7mtest::clickAt(view, wxPoint(8, 8))) return false;
  const ::testing::AssertionResult focused = k7mtest::waitFor("the keyboard in the view", [view] { return wxWindow::FindFocus() == view; });
  EXPECT_TRUE(focused);
  return static_cast<bool>(focused);
}

TEST_F(FrameGui, EveryTabOfTheMessagePaneCanBeClicked) {
  CSysMsgPanel* panel = frame->messagePanel();
  // The pane as wide as it starts: three tabs fit in each group, two in the outer row.
  for (size_t page : {1u, 0u}) EXPECT_TRUE(k7mtest::clickTab(panel->outerTabs(), page)) << page;
  for (size_t page : {2u, 1u, 0u}) EXPECT_TRUE(k7mtest::clickTab(panel->systemTabs(), page)) << page;
  ASSERT_TRUE(k7mtest::clickTab(panel->outerTabs(), 1));
  for (size_t page : {2u, 1u, 0u}) EXPECT_TRUE(k7mtest::clickTab(panel->graphTabs(), page)) << page;
}

TEST_F(FrameGui, TheGraphPageShowsTheRowsOfALoadedDxf) {
  ASSERT_NO_FATAL_FAILURE(showGraphListOf(kData / "dxf" / "ezdxf_r2000.dxf"));
  CSysMsgPanel* panel = frame->messagePanel();
  // Painting the rows asks the toolkit no question it cannot answer (its checks fail the test).
  CGraphListCtrl* list = panel->graphList();
  EXPECT_TRUE(k7mtest::waitFor("a row for each graph", [&] { return list->GetItemCount() == static_cast<long>(graphCount()); }));
  k7mtest::runPendingEvents();  // the rows painted
  EXPECT_EQ(list->GetItemCount(), static_cast<long>(graphCount()));
  // Each row's text is made when the row is asked for.
  const long last = list->GetItemCount() - 1;
  const std::wstring lastText = [&] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return graphListRowText(static_cast<int>(last), *m.graphs[static_cast<size_t>(last)]);
  }();
  EXPECT_EQ(list->GetItemText(last).ToStdWstring(), lastText);
  wxRect row;
  ASSERT_TRUE(list->GetItemRect(0, row));
  EXPECT_TRUE(wxRect(list->GetClientSize()).Contains(row.GetTopLeft()));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "main_frame_graph_list"));
}

TEST_F(FrameGui, APropertyRowClickedAndEditedMovesTheContour) {
  ASSERT_NO_FATAL_FAILURE(showGraphListOf(kData / "plt" / "inkscape_hpgl.plt"));
  CSysMsgPanel* panel = frame->messagePanel();
  // The first row of the list selects the first contour.
  wxRect row;
  ASSERT_TRUE(panel->graphList()->GetItemRect(0, row));
  ASSERT_TRUE(k7mtest::clickAt(panel->graphList(), middle(row)));
  ASSERT_TRUE(k7mtest::pumpUntil([] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return m.selection == std::vector<int>{0};
  }));
  ASSERT_TRUE(k7mtest::clickTab(panel->graphTabs(), 1));
  CGraphPropPanel* properties = panel->graphProperties();
  EXPECT_TRUE(properties->IsEnabled());  // the panel's id 10020 is also a command's
  wxPropertyGrid* grid = properties->list();
  wxPGProperty* x = properties->propertyOf(GraphProp::Coord_x);
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(grid->IsPropertyShown(x));
  // A click on the value opens its editor; the new value typed over the old one and Return. The
  // contour moves by the change of its anchor's x.
  const double oldX = x->GetValue().GetDouble();
  const Rect2d before = getGraphManager().graphs[0]->bounds;
  const wxRect cell = grid->GetPropertyRect(x, x);
  ASSERT_TRUE(k7mtest::clickAt(grid, wxPoint(grid->GetSplitterPosition() + 20, cell.y + cell.height / 2)));
  k7mtest::pressKey('A', wxMOD_CONTROL);
  k7mtest::typeText("42.5");
  k7mtest::pressKey(WXK_RETURN);
  EXPECT_TRUE(k7mtest::pumpUntil([&] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return std::fabs(m.graphs[0]->bounds.minX - before.minX - (42.5 - oldX)) < 1e-6;
  }));
  EXPECT_NEAR(getGraphManager().graphs[0]->bounds.minY, before.minY, 1e-9);
  EXPECT_NEAR(x->GetValue().GetDouble(), 42.5, 1e-9);
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "main_frame_graph_properties"));
  // Without a selection the rows go, and so does the editor of the row last edited.
  fixtures::clearMainDrawing();
  frame->refreshPanels();
  EXPECT_TRUE(k7mtest::waitFor("the property rows and their editor gone", [&] {
    return !grid->IsPropertyShown(x) && grid->GetSelection() == nullptr && grid->GetEditorControl() == nullptr;
  }));
  EXPECT_FALSE(grid->IsPropertyShown(x));
  EXPECT_EQ(grid->GetSelection(), nullptr);
  EXPECT_EQ(grid->GetEditorControl(), nullptr);
}

TEST_F(FrameGui, AFailedAddKeepsTheUnsavedChangeAndSaveAsCountsAsSaved) {
  ASSERT_NO_FATAL_FAILURE(openAndEdit(kData / "plt" / "inkscape_hpgl.plt"));
  const size_t count = graphCount();
  const int top = getCmdDeque().top();
  ASSERT_GE(top, 0);
  const fs::path broken = folder->path() / "broken.dxf";
  k7mtest::writeAll(broken, "0\nSECTION\n2\nENTITIES\nX\nLINE\n");
  ASSERT_TRUE(focusMainWindow());

  // Ctrl+O adds the broken file to the drawing: it cannot be read, and nothing changes.
  choose(broken);
  k7mtest::pressKey('O', wxMOD_CONTROL);
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !asked.empty(); }));
  EXPECT_NE(asked.back().find(platform::fromUtf8(broken.string())), std::wstring::npos);
  EXPECT_NE(asked.back().find(tr(L"DxfError_Format")), std::wstring::npos);
  EXPECT_EQ(graphCount(), count);
  EXPECT_EQ(getCmdDeque().top(), top);
  EXPECT_TRUE(frame->document().drawingChanged());

  // Ctrl+N asks about the unsaved change; Cancel keeps the drawing.
  asked.clear();
  answers = {PromptAnswer::Cancel};
  k7mtest::pressKey('N', wxMOD_CONTROL);
  EXPECT_TRUE(askedFor(L"Msg_GraphChange_IsSave"));
  EXPECT_EQ(graphCount(), count);

  // Ctrl+Shift+S writes a drawing file: the drawing counts as saved, so New asks nothing more.
  const fs::path kept = folder->path() / "kept.jwd";
  choose(kept);
  k7mtest::pressKey('S', wxMOD_CONTROL | wxMOD_SHIFT);
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return fs::is_regular_file(kept); }));
  EXPECT_NE(frame->GetTitle().ToStdWstring().find(platform::fromUtf8(kept.string())), std::wstring::npos);

  // The file is the document's own now: after an edit (the drawing added once more), Ctrl+S
  // writes it without asking for a name.
  choose(kData / "plt" / "inkscape_hpgl.plt");
  k7mtest::pressKey('O', wxMOD_CONTROL);
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return graphCount() == 2 * count; }));
  ASSERT_TRUE(frame->document().drawingChanged());
  int dialogs = 0;
  frame->fileChooser = [&dialogs](IDocumentUi::Dialog) {
    ++dialogs;
    return std::optional<FileChoice>();
  };
  k7mtest::pressKey('S', wxMOD_CONTROL);
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !frame->document().drawingChanged() || dialogs > 0; }));
  EXPECT_EQ(dialogs, 0) << "Save asked for a file name again";
  std::vector<std::unique_ptr<IGraph>> written;
  ASSERT_TRUE(readDrawingGraphs(kept, written, false));
  EXPECT_EQ(written.size(), 2 * count);
  asked.clear();
  k7mtest::pressKey('N', wxMOD_CONTROL);
  EXPECT_FALSE(askedFor(L"Msg_GraphChange_IsSave"));
  EXPECT_EQ(graphCount(), 0u);

  // The operator log named both files.
  const std::wstring log = frame->messagePanel()->logControl()->GetValue().ToStdWstring();
  EXPECT_NE(log.find(tr(L"Msg_Log_FileReadFailed") + L" " + platform::fromUtf8(broken.string())), std::wstring::npos);
  EXPECT_NE(log.find(tr(L"Msg_Log_FileSaved") + L" " + platform::fromUtf8(kept.string())), std::wstring::npos);
}

TEST_F(FrameGui, PanelsWhoseIdsAreCommandIdsKeepTheirOwnState) {
  std::set<int> commands = {cmd::FileNew, cmd::FileOpenTeach, cmd::FileSave,        cmd::FileSaveAs,
                            cmd::FileOpen, cmd::About,         cmd::RecoverLastWork, cmd::ReconnectCard};
  for (const auto* list : {&homeRibbonElements(), &optionsRibbonElements()}) {
    for (const RibbonElement& e : *list) {
      commands.insert(e.id);
      for (const RibbonSubItem& item : e.items) commands.insert(item.id);
    }
  }
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  k7mtest::runPendingEvents();  // what the update queued
  // Every window of the frame outside the ribbons whose id is a command's stays enabled.
  std::set<int> found;
  std::function<void(wxWindow*)> walk = [&](wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
      if (child->IsTopLevel() || dynamic_cast<CRibbonPane*>(child)) continue;
      if (commands.count(child->GetId())) {
        found.insert(child->GetId());
        EXPECT_TRUE(child->IsEnabled()) << child->GetId() << " " << child->GetClassInfo()->GetClassName();
      }
      walk(child);
    }
  };
  walk(frame);
  // The graph property panel and the contour PLC panel are among them.
  EXPECT_TRUE(found.count(10020));
  EXPECT_TRUE(found.count(10021));
}

TEST_F(FrameGui, TheViewKeysShowTheRibbonsAndTheAboutBoxAndADisabledElementSaysWhy) {
  wxAuiManager& panes = frame->panes();
  const auto shown = [&](int id) { return panes.GetPane(wxString::Format("pane%d", id)).IsShown(); };
  ASSERT_TRUE(focusMainWindow());
  k7mtest::pressKey(WXK_F9);
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return shown(CMainFrame::kHomeBar) && shown(CMainFrame::kOptionsBar); }));
  ASSERT_TRUE(k7mtest::waitFor("both ribbons laid out on the screen", [&] { return ribbonsLaidOut(frame); }));

  // Undo with nothing to undo: pointing at it tells so, and so does a click on it.
  CRibbonPane* home = frame->homeRibbon();
  const wxRect undo = home->buttons()->GetItemRect(cmd::Undo);
  ASSERT_FALSE(undo.IsEmpty());
  const std::wstring why = tr(L"Hint_Cmd_NothingToUndo");
  ASSERT_TRUE(k7mtest::hoverAt(home->buttons(), middle(undo) + wxPoint(0, 1)));
  ASSERT_TRUE(k7mtest::hoverAt(home->buttons(), middle(undo)));
  EXPECT_EQ(home->buttons()->GetToolTipText().ToStdWstring(), why);
  ASSERT_TRUE(k7mtest::clickAt(home->buttons(), middle(undo)));
  EXPECT_TRUE(k7mtest::waitFor("the reason shown at the click", [&] { return home->lastHint() == why; }));
  EXPECT_EQ(home->lastHint(), why);
  EXPECT_TRUE(k7mtest::waitFor("the hint's tip shown", [&] {
    for (wxWindow* child : home->buttons()->GetChildren())
      if (child->IsTopLevel() && child->IsShown()) return true;
    return false;
  }));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "main_frame_ribbon_hint"));

  ASSERT_TRUE(focusMainWindow());
  k7mtest::pressKey(WXK_F9);
  EXPECT_TRUE(k7mtest::pumpUntil([&] { return !shown(CMainFrame::kHomeBar) && !shown(CMainFrame::kOptionsBar); }));

  // F1 opens the about box, with its title.
  wxString title;
  k7mtest::ModalWatch watch([&](wxDialog* dialog) {
    EXPECT_TRUE(k7mtest::waitFor("the about box on the screen", [&] { return k7mtest::shownOnScreen(dialog); }));
    title = dialog->GetTitle();
    k7mtest::saveScreenshot(dialog, "about_box_from_key");
    dialog->EndModal(wxID_OK);
  });
  k7mtest::pressKey(WXK_F1);
  EXPECT_TRUE(k7mtest::pumpUntil([&] { return watch.done(); }));
  EXPECT_EQ(title.ToStdWstring(), tr(L"UI_Title_About"));
}

TEST_F(FrameGui, TheGaugesKeepTheirValuesWhenThePaneIsResized) {
  CSysMsgPanel* panel = frame->messagePanel();
  panel->setGaugeValue(L"SUM", L"7");
  const wxSize size = panel->GetSize();
  panel->SetSize(size.x + 60, size.y);
  k7mtest::runPendingEvents();  // the layout after the size
  EXPECT_EQ(panel->gaugeText(L"SUM"), L"7");
  panel->SetSize(size);
  k7mtest::runPendingEvents();
  EXPECT_EQ(panel->gaugeText(L"SUM"), L"7");
}

// Each pane laid out while it has next to no size (as the frame has for a moment when a busy
// window manager maps it) and then at its size again: no list is ever sized below what its
// scroll bars need, which the toolkit reports as a critical (fatal in this test program).
TEST_F(FrameGui, PanesLaidOutAtNoSizeAndBackKeepTheirListsWhole) {
  wxAuiManager& panes = frame->panes();
  wxAuiPaneInfo& alarmPane = panes.GetPane(wxString::Format("pane%d", CMainFrame::kAlarmBar));
  ASSERT_TRUE(alarmPane.IsOk());
  const bool alarmShown = alarmPane.IsShown();
  // Alarms enough for the list to scroll both ways.
  CSysErrorPanel* alarms = frame->alarmPanel();
  for (int code = 9901; code <= 9912; ++code) alarms->setAlarm(code, true, L"a test alarm whose line is long enough to scroll");
  alarms->refresh();
  alarmPane.Show(true);
  panes.Update();
  const std::vector<wxWindow*> panels = {frame->alarmPanel(), frame->messagePanel(), frame->machiningPanel(),
                                         frame->layerPanel(), frame->functionPanel()};
  for (wxWindow* panel : panels) {
    ASSERT_NE(panel, nullptr);
    wxWindow* bar = panel->GetParent();
    SCOPED_TRACE(bar->GetId());
    ASSERT_TRUE(k7mtest::waitFor("the pane shown", [&] { return bar->IsShownOnScreen(); }));
    const wxRect rect = bar->GetRect();
    // Each size laid out before the next.
    for (int h = 0; h < 500; h += 7) for (int w : {30, 60, 120, 224}) ASSERT_TRUE(k7mtest::sizeWindow(bar, wxSize(w, h)));
    for (const wxSize tiny : {wxSize(2, 0), wxSize(0, 0), wxSize(2, 1)}) {
      ASSERT_TRUE(k7mtest::sizeWindow(bar, tiny));
      ASSERT_TRUE(k7mtest::sizeWindow(bar, rect.GetSize()));
      bar->Move(rect.GetPosition());
    }
    EXPECT_TRUE(k7mtest::waitFor("the panel filling its pane", [&] { return panel->GetSize() == bar->GetClientSize(); }));
    EXPECT_EQ(panel->GetSize(), bar->GetClientSize());
  }
  // Laid out at its size, the alarm list fills the pane beside the repair button.
  const wxSize alarmSize = alarms->GetClientSize();
  EXPECT_EQ(alarms->grid()->GetSize().x, alarmSize.x - std::min(alarmSize.x / 8, 140));
  for (int code = 9901; code <= 9912; ++code) alarms->setAlarm(code, false);
  alarms->refresh();
  alarmPane.Show(alarmShown);
  panes.Update();
  k7mtest::runPendingEvents();  // the panes laid out again before the next test
}

// Shows the Options bar (and the Home bar) by F9 in the view, unless it is shown already.
void showRibbonsByKey(CMainFrame* frame) {
  if (paneShown(frame, CMainFrame::kHomeBar) && paneShown(frame, CMainFrame::kOptionsBar)) return;
  ASSERT_TRUE(focusMainWindow());
  k7mtest::pressKey(WXK_F9);
  ASSERT_TRUE(k7mtest::pumpUntil(
      [&] { return paneShown(frame, CMainFrame::kHomeBar) && paneShown(frame, CMainFrame::kOptionsBar); }));
  ASSERT_TRUE(k7mtest::waitFor("both ribbons laid out on the screen", [&] { return ribbonsLaidOut(frame); }));
}

void hideRibbonsByKey(CMainFrame* frame) {
  if (!paneShown(frame, CMainFrame::kHomeBar) && !paneShown(frame, CMainFrame::kOptionsBar)) return;
  ASSERT_TRUE(focusMainWindow());
  k7mtest::pressKey(WXK_F9);
  if (paneShown(frame, CMainFrame::kHomeBar) || paneShown(frame, CMainFrame::kOptionsBar)) k7mtest::pressKey(WXK_F9);
  ASSERT_TRUE(k7mtest::pumpUntil(
      [&] { return !paneShown(frame, CMainFrame::kHomeBar) && !paneShown(frame, CMainFrame::kOptionsBar); }));
}

// A click on a ribbon element, by the mouse.
bool clickElement(CRibbonPane* pane, int id) {
  const wxRect rect = pane->buttons()->GetItemRect(id);
  return !rect.IsEmpty() && k7mtest::clickAt(pane->buttons(), middle(rect));
}

TEST_F(FrameGui, ZeroingEmptiesTheUndoHistorySoCtrlZLeavesTheDrawingInPlace) {
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected(); }));
  openInBackground(kData / "dxf" / "ezdxf_r2000.dxf");
  frametest::ConfiguredAxes axes(motion);
  const AxisPosition at{5, 7, 0, 0, 0, 0};
  ASSERT_TRUE(motion->resetAxisCoords(&at));
  const auto positionIs = [&](double x, double y) {
    return waitUntil([&] {
      AxisPosition p;
      motion->getAxisPositionKeep(&p);
      return std::fabs(p.x - x) < 1e-3 && std::fabs(p.y - y) < 1e-3;
    });
  };
  ASSERT_TRUE(positionIs(5, 7));
  // A turn recorded before the zero: its centre lies in the old frame.
  chooseFromList(frame->homeRibbon(), 10080, 10081);
  chooseFromList(frame->homeRibbon(), 10220, 10222);
  ASSERT_GE(getCmdDeque().top(), 0);
  const Rect2d turned = drawingBounds();

  // The zero element of the Options bar, clicked and confirmed.
  ASSERT_NO_FATAL_FAILURE(showRibbonsByKey(frame));
  answers = {PromptAnswer::Ok};
  ASSERT_TRUE(clickElement(frame->optionsRibbon(), cmd::ZeroAxisCoords));
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return askedFor(L"Msg_SureZeroAxisCoord"); }));
  ASSERT_TRUE(positionIs(0, 0));
  const Rect2d zeroed = drawingBounds();
  EXPECT_NEAR(zeroed.minX, turned.minX - 5, 1e-6);
  EXPECT_NEAR(zeroed.minY, turned.minY - 7, 1e-6);

  // Ctrl+Z in the view: nothing is left to undo, the drawing stays where the machine has it.
  ASSERT_TRUE(focusMainWindow());
  k7mtest::pressKey('Z', wxMOD_CONTROL);
  k7mtest::pressKey('Z', wxMOD_CONTROL);
  k7mtest::runPendingEvents();  // what the keys queued
  const Rect2d after = drawingBounds();
  EXPECT_NEAR(after.minX, zeroed.minX, 1e-6);
  EXPECT_NEAR(after.minY, zeroed.minY, 1e-6);
  EXPECT_NEAR(after.maxX, zeroed.maxX, 1e-6);
  EXPECT_NEAR(after.maxY, zeroed.maxY, 1e-6);
  EXPECT_EQ(getCmdDeque().count(), 0);
  EXPECT_FALSE(frame->commandState(cmd::Undo).enabled);
  EXPECT_FALSE(frame->commandState(cmd::Redo).enabled);
  EXPECT_TRUE(positionIs(0, 0));
  ASSERT_NO_FATAL_FAILURE(hideRibbonsByKey(frame));
}

// Align moves the drawing to the machine and the taught points with it, as one undo step: Ctrl+Z
// in the view puts both back, Ctrl+Y moves both again.
TEST_F(FrameGui, CtrlZAfterAlignPutsTheTaughtPointsBackWithTheDrawing) {
  IMotionCore* motion = frame->motionCore();
  CManuPanel* panel = frame->machiningPanel();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && motion->getMotionState() == 0; }));
  openInBackground(kData / "dxf" / "ezdxf_r2000.dxf");
  ASSERT_GT(graphCount(), 0u);
  frametest::ConfiguredAxes axes(motion);
  CGraphManager& manager = getGraphManager();
  const auto drawingStart = [&] {
    std::lock_guard guard(manager.lock);
    AxisPosition p;
    manager.graphs.front()->getStartPosition(p);
    return p;
  };
  const auto taught = [&] {
    std::lock_guard guard(manager.lock);
    std::vector<AxisPosition> out;
    for (const TeachPoint& t : manager.teachProgram.points) out.push_back(t.pose);
    return out;
  };
  const AxisPosition start = drawingStart();
  {
    std::lock_guard guard(manager.lock);
    for (const auto& [dx, dy] : {std::pair{5.0, 5.0}, std::pair{25.0, 5.0}, std::pair{25.0, 15.0}}) {
      TeachPoint p;
      p.pose = {start.x + dx, start.y + dy, 0, 0, 0, 0};
      manager.teachProgram.points.push_back(p);
    }
    manager.teachProgram.rebuild();
  }
  const std::vector<AxisPosition> before = taught();
  const auto movedBy = [](const std::vector<AxisPosition>& now, const std::vector<AxisPosition>& was, double dx,
                          double dy) {
    if (now.size() != was.size()) return false;
    for (size_t k = 0; k < now.size(); ++k)
      if (std::fabs(now[k].x - was[k].x - dx) > 1e-6 || std::fabs(now[k].y - was[k].y - dy) > 1e-6) return false;
    return true;
  };
  const auto startAt = [&](double x, double y) {
    const AxisPosition p = drawingStart();
    return std::fabs(p.x - x) < 1e-6 && std::fabs(p.y - y) < 1e-6;
  };

  // The machine beside the drawing; Align clicked.
  const double dx = 41.37, dy = 79.46;
  const AxisPosition machine{start.x + dx, start.y + dy, 0, 0, 0, 0};
  ASSERT_TRUE(motion->resetAxisCoords(&machine));
  ASSERT_TRUE(waitUntil([&] {
    AxisPosition p;
    motion->getAxisPositionKeep(&p);
    return std::fabs(p.x - machine.x) < 1e-3 && std::fabs(p.y - machine.y) < 1e-3;
  }));
  wxWindow* align = panel->control(manupanel::Role::Align);
  ASSERT_TRUE(waitUntil([&] { return align->IsEnabled(); }));
  ASSERT_TRUE(k7mtest::clickAt(align, wxPoint(align->GetClientSize().x / 2, align->GetClientSize().y / 2)));
  ASSERT_TRUE(waitUntil([&] { return startAt(machine.x, machine.y); }));
  EXPECT_TRUE(movedBy(taught(), before, dx, dy));

  // Ctrl+Z in the view: the drawing and the taught points back where they were.
  ASSERT_TRUE(focusMainWindow());
  k7mtest::pressKey('Z', wxMOD_CONTROL);
  EXPECT_TRUE(waitUntil([&] { return startAt(start.x, start.y) && movedBy(taught(), before, 0, 0); }))
      << "taught point " << taught().front().x << "," << taught().front().y;
  EXPECT_TRUE(startAt(start.x, start.y));
  // Ctrl+Y: both moved again.
  k7mtest::pressKey('Y', wxMOD_CONTROL);
  EXPECT_TRUE(waitUntil([&] { return startAt(machine.x, machine.y) && movedBy(taught(), before, dx, dy); }))
      << "taught point " << taught().front().x << "," << taught().front().y;
  {
    std::lock_guard guard(manager.lock);
    manager.teachProgram.clear();
  }
  const AxisPosition zero;
  motion->resetAxisCoords(&zero);
}

TEST_F(FrameGui, DuringAJobF9ShowsTheRibbonsWithNoDrawingEditEnabled) {
  CFnBtnPanel* panel = frame->functionPanel();
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && motion->getMotionState() == 0 && !panel->model().busy(); }));
  openInBackground(kData / "dxf" / "ezdxf_r2000.dxf");
  // Everything selected and a turn to undo: the selection and undo rules alone enable the edits.
  chooseFromList(frame->homeRibbon(), 10080, 10081);
  chooseFromList(frame->homeRibbon(), 10220, 10222);
  const Rect2d turned = drawingBounds();
  ASSERT_TRUE(frame->commandState(cmd::Undo).enabled);
  frametest::ConfiguredAxes axes(motion);

  // A job on the card: its FIFO runs, the machine is busy. A minute of card time (one item a
  // millisecond), so the job is still under way at the last click on a loaded machine.
  ASSERT_TRUE(motion->resetRunState());
  MotionItem step;
  step.steps[0] = 10;
  std::vector<MotionItem> items(60000, step);
  motion->appendMotionItems(false, &items, true, 0);
  ASSERT_TRUE(waitUntil([&] { return panel->model().busy(); }, 60s));
  ASSERT_NO_FATAL_FAILURE(showRibbonsByKey(frame));
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  k7mtest::runPendingEvents();  // what the update queued

  // What only looks at the drawing or the view stays; everything that edits the drawing or
  // rewrites the machine's coordinates is disabled.
  const std::set<int> viewOnly = {10050, 10052, 10063, 10064, 10065, 10066, 10080, 10081, 10082, 10083,
                                  10084, 10085, 10100, 10110, 10111, 10112, 10113, 10114, 10115, 10650};
  const std::set<int> optionEdits = {cmd::RecoverLastWork, cmd::ZeroAxisCoords};
  for (const auto* list : {&homeRibbonElements(), &optionsRibbonElements()}) {
    const bool home = list == &homeRibbonElements();
    for (const RibbonElement& e : *list) {
      std::vector<int> ids = {e.id};
      for (const RibbonSubItem& item : e.items) ids.push_back(item.id);
      for (int id : ids) {
        if (viewOnly.count(id) || (!home && !optionEdits.count(id))) continue;
        EXPECT_FALSE(frame->commandState(id).enabled) << id;
      }
    }
  }
  // A click on Undo undoes nothing and says why; a click on the line tool starts no tool.
  const std::wstring why = tr(L"Msg_SystemIsMoving_CannotExecuteCommand");
  ASSERT_TRUE(clickElement(frame->homeRibbon(), cmd::Undo));
  EXPECT_EQ(frame->homeRibbon()->lastHint(), why);
  ASSERT_TRUE(clickElement(frame->homeRibbon(), 10130));
  EXPECT_EQ(frame->mainView()->core().tool(), nullptr);
  ASSERT_TRUE(clickElement(frame->optionsRibbon(), cmd::ZeroAxisCoords));
  EXPECT_FALSE(askedFor(L"Msg_SureZeroAxisCoord"));
  const Rect2d during = drawingBounds();
  EXPECT_NEAR(during.minX, turned.minX, 1e-6);
  EXPECT_NEAR(during.maxY, turned.maxY, 1e-6);
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "main_frame_ribbons_during_a_job"));

  // The job stopped: the edits come back.
  motion->stopMotion();
  ASSERT_TRUE(waitUntil([&] { return motion->getMotionState() == 0 && !panel->model().busy(); }, 60s));
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_TRUE(frame->commandState(cmd::Undo).enabled);
  EXPECT_TRUE(frame->commandState(10130).enabled);
  EXPECT_TRUE(frame->commandState(cmd::ZeroAxisCoords).enabled);
  motion->clearAlarms();
  frame->alarmPanel()->clearAlarms();
  ASSERT_NO_FATAL_FAILURE(hideRibbonsByKey(frame));
}

}  // namespace
