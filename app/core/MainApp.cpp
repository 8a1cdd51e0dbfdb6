// K7MApp: the wx application over the application object (app/core/MainApp.h). Start-up up to the
// login runs in CMainApp::initInstance; this file adds the login dialog, the main window and the
// message boxes on the UI thread.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/CrashDump.h"
#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/VisionSrv.h"
#include "app/params/gui/MessageBox.h"
#include "app/ui/frame/LoginDlg.h"
#include "app/ui/frame/MainFrame.h"
#include "platform/IniFile.h"
#include "shared/ModuleNames.h"
#ifdef K7M_TEST_CRASH_SWITCH
#include "app/core/ForcedCrash.h"
#endif

namespace {

std::atomic<bool> closeRequested{false};
bool secondInstanceRefused = false;

extern "C" void onTerminateSignal(int) { closeRequested = true; }

PromptAnswer showDialogOnUiThread(const std::wstring& text, PromptButtons buttons) {
  long style = wxOK;
  switch (buttons) {
    case PromptButtons::Ok: style = wxOK; break;
    case PromptButtons::OkCancel: style = wxOK | wxCANCEL; break;
    case PromptButtons::YesNo: style = wxYES_NO; break;
    case PromptButtons::YesNoCancel: style = wxYES_NO | wxCANCEL; break;
  }
  CMessageBox dlg(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxString(text), style);
  switch (dlg.ShowModal()) {
    case wxID_CANCEL: return PromptAnswer::Cancel;
    case wxID_YES: return PromptAnswer::Yes;
    case wxID_NO: return PromptAnswer::No;
    default: return PromptAnswer::Ok;
  }
}

PromptAnswer guiPrompt(const std::wstring& text, PromptButtons buttons) {
  if (wxThread::IsMain()) return showDialogOnUiThread(text, buttons);
  if (workerPromptsClosed()) return defaultAnswer(buttons);
  auto done = std::make_shared<std::promise<PromptAnswer>>();
  auto answer = done->get_future();
  wxTheApp->CallAfter([done, text, buttons] {
    if (workerPromptsClosed()) done->set_value(defaultAnswer(buttons));
    else done->set_value(showDialogOnUiThread(text, buttons));
  });
  // A window that closes joins this thread and answers nothing more.
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (workerPromptsClosed()) return defaultAnswer(buttons);
  }
  return answer.get();
}

// A close request of the session, one step per tick of the close watch: no more questions; the
// open dialogs end one at a time, the innermost first (questions with the answer that does
// nothing, a login at start with Cancel); once none is open and the main loop runs, the main
// window closes without questions.
void answerCloseRequest() {
  closeAllPrompts();
  if (endModalDialogs()) return;
  if (!wxTheApp->IsMainLoopRunning()) return;
  static bool closed = false;
  if (closed) return;
  closed = true;
  if (CMainFrame* main = getMainFrame()) main->Close(true);
  else wxTheApp->ExitMainLoop();
}

// Ends the process at once, without the shut-down sequence.
[[noreturn]] void terminateNow() {
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

class CK7MApp : public wxApp, public CMainApp {
 public:
  CK7MApp() : closeWatch_(this) {}
  bool OnInit() override;
  int OnExit() override;

 protected:
  bool runLogin(int& level) override {
    return promptsAreInteractive() ? runLoginDialog(nullptr, level) : CMainApp::runLogin(level);
  }
  bool modulesComplete(IModuleManager& host) override {
    return CMainApp::modulesComplete(host) && host.FindModule(kModuleBasicControls);
  }
  void languageChosen(int language) override {
    if (!useToolkitLanguage(language)) appLog("Error", L"The toolkit's Chinese texts are not installed (wx3.2-i18n)");
  }

 private:
  // A close request from the session (SIGTERM, SIGINT) ends the program without questions.
  wxTimer closeWatch_;
};

wxDECLARE_APP(CK7MApp);
wxIMPLEMENT_APP_NO_MAIN(CK7MApp);

bool CK7MApp::OnInit() {
  setPromptHandler(guiPrompt);
  CLeanModuleManager::setMessageSink([](const std::wstring& text) { showPrompt(text); });
  // From the start on, so that a close request also ends the login and the questions of the
  // start-up (their dialogs run event loops of their own, in which the watch ticks too).
  std::signal(SIGTERM, onTerminateSignal);
  std::signal(SIGINT, onTerminateSignal);
  Bind(wxEVT_TIMER, [](wxTimerEvent&) {
    if (closeRequested) answerCloseRequest();
  });
  closeWatch_.Start(100);

  switch (initInstance()) {
    case StartResult::refused:
      secondInstanceRefused = true;
      return false;
    case StartResult::terminate:
      terminateNow();
    case StartResult::failed:
      return false;
    case StartResult::run:
      break;
  }

  auto* frame = new CMainFrame();
  SetTopWindow(frame);
  frame->create();
  frame->Maximize(true);
  frame->Show(true);
  frame->updateTitle(L"");
#ifdef K7M_TEST_CRASH_SWITCH
  // Only in the test build of the program: K7M_TEST_CRASH=1 crashes it once the window shows.
  if (const char* v = std::getenv("K7M_TEST_CRASH"); v && std::string_view(v) == "1") {
    CallAfter([] {
      appLog("Info", L"Crash forced for a test");
      forceCrashForTest();
    });
  }
#endif
  return true;
}

int CK7MApp::OnExit() {
  closeWatch_.Stop();
  // The vision service ends the external vision application it started.
  deleteVisionSrv();
  exitInstance();
  clearSubGraphManagers();
  setPromptHandler(nullptr);
  return wxApp::OnExit();
}

int main(int argc, char** argv) {
  // Before the toolkit starts, so that a crash in its start is dumped too.
  installCrashDumpHandler();
  const int rc = wxEntry(argc, argv);
  // A refused second instance is a normal end.
  return secondInstanceRefused ? 0 : rc;
}
