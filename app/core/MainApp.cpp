// K7MApp: the application object. Start-up: single instance, module load, logs, main window;
// shut-down: the modules stop in reverse start order.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/Version.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/Text.h"
#include "shared/ILanguagePack.h"
#include "shared/IParamEngine.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"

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
  wxMessageDialog dlg(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxString(text), wxString(L"K7M"), style);
  switch (dlg.ShowModal()) {
    case wxID_CANCEL: return PromptAnswer::Cancel;
    case wxID_YES: return PromptAnswer::Yes;
    case wxID_NO: return PromptAnswer::No;
    default: return PromptAnswer::Ok;
  }
}

PromptAnswer guiPrompt(const std::wstring& text, PromptButtons buttons) {
  if (wxThread::IsMain()) return showDialogOnUiThread(text, buttons);
  auto done = std::make_shared<std::promise<PromptAnswer>>();
  auto answer = done->get_future();
  wxTheApp->CallAfter([done, text, buttons] { done->set_value(showDialogOnUiThread(text, buttons)); });
  return answer.get();
}

// Ends the process at once, without the shut-down sequence.
[[noreturn]] void terminateNow() {
  std::fflush(nullptr);
  std::_Exit(0);
}

class CMainFrameShell : public wxFrame {
 public:
  explicit CMainFrameShell(const wxString& title)
      : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1280, 800)), closeWatch_(this) {
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (closeRequested.exchange(false)) Close();
    });
    closeWatch_.Start(100);
  }

 private:
  wxTimer closeWatch_;
};

}  // namespace

class CMainApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;

 private:
  void startLogs();
  std::wstring buildTitle() const;

  platform::SingleInstanceLock instanceLock_;
  IParamEngine* paramEngine_ = nullptr;
  ISystemLog* systemLog_ = nullptr;
  IModule* motionCore_ = nullptr;
  std::wstring exeDir_;
  std::wstring localAppDataDir_;
  std::string logFilePath_;
};

wxDECLARE_APP(CMainApp);
wxIMPLEMENT_APP_NO_MAIN(CMainApp);

bool CMainApp::OnInit() {
  setPromptHandler(guiPrompt);
  CLeanModuleManager::setMessageSink([](const std::wstring& text) { showPrompt(text); });

  // Single instance.
  if (!instanceLock_.acquire("Calderwyn_K7")) {
    showPrompt(L"K7系列应用程序正在运行，请关闭之后再重新打开！");
    secondInstanceRefused = true;
    return false;
  }

  // Modules.
  IModuleManager* host = getModuleManager();
  if (!host->LoadModules()) {
    showPrompt(L"系统主框架加载失败！(App load failed!)");
    terminateNow();
  }
  paramEngine_ = static_cast<IParamEngine*>(host->FindModule(kModuleParamEngine));
  systemLog_ = static_cast<ISystemLog*>(host->FindModule(kModuleSystemLog));
  motionCore_ = host->FindModule(kModuleMotionCore);
  // The outside modules are required; without one the start ends in order.
  if (!paramEngine_ || !systemLog_ || !host->FindModule(kModuleLanguagePack) ||
      !host->FindModule(kModuleBasicControls)) {
    showPrompt(L"系统主框架加载失败！(App load failed!)");
    terminateNow();
  }
  setAppSystemLog(systemLog_);

  exeDir_ = platform::getExeDir();
  localAppDataDir_ = platform::getLocalAppDataDir();
  startLogs();
  if (!motionCore_) appLog("Error", std::wstring(L"Module ") + kModuleMotionCore + L" not found");

  std::signal(SIGTERM, onTerminateSignal);
  std::signal(SIGINT, onTerminateSignal);

  auto* frame = new CMainFrameShell(wxString(buildTitle()));
  SetTopWindow(frame);
  frame->Maximize(true);
  frame->Show(true);
  return true;
}

void CMainApp::startLogs() {
  const std::string folder = platform::getLocalAppDataDirA() + "/K7M/Log/";
  const std::string fileName = platform::localDateTextA() + ".log";
  for (const char* channel : {"Warning", "Info", "Error", "Cmd", "Wheel"})
    systemLog_->openChannel(channel, folder, fileName, 1);
  systemLog_->write("Info", L"--- Start Sys ---", 1);
  systemLog_->write("Info", L"K7M" + getSoftwareVersion(), 1);
  logFilePath_ = folder + fileName;
}

std::wstring CMainApp::buildTitle() const { return L"K7M" + tr(L"UI_ProductTitle") + getSoftwareVersion(); }

int CMainApp::OnExit() {
  appLog("Info", L"--- Exit Sys ---", 1);
  setAppSystemLog(nullptr);
  deleteModuleManager();
  setPromptHandler(nullptr);
  return wxApp::OnExit();
}

int main(int argc, char** argv) {
  const int rc = wxEntry(argc, argv);
  // A refused second instance is a normal end.
  return secondInstanceRefused ? 0 : rc;
}
