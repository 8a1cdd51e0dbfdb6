#pragma once
// The program's main window for GUI tests: a program folder in a temp folder with the build's
// modules and shipped files, the toolkit with failing checks, the program started and its frame
// shown on the virtual card; and reads of the main drawing.
#include <gtest/gtest.h>

#include <wx/evtloop.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/VisionSrv.h"
#include "app/ui/frame/MainFrame.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WxTestApp.h"

namespace frametest {

// <root>/exe (the build's modules linked, its File folder copied, SoftConfig.ini at the user
// level) and <root>/appdata, with the program pointed at them. Questions take their default
// answers until the caller unsets K7M_NONINTERACTIVE.
inline void makeProgramFolder(const std::filesystem::path& root, int userLevel) {
  namespace fs = std::filesystem;
  const fs::path exe = root / "exe";
  const fs::path appData = root / "appdata";
  fs::create_directories(exe / "Module");
  fs::create_directories(appData);
  for (const auto& e : fs::directory_iterator(fs::path(K7M_BIN_DIR) / "Module"))
    fs::create_symlink(e.path(), exe / "Module" / e.path().filename());
  fs::copy(fs::path(K7M_BIN_DIR) / "File", exe / "File", fs::copy_options::recursive);
  k7mtest::writeAll(exe / "File" / "SoftConfig.ini",
                    "[SoftConfig]\nUserPermissionLevel=" + std::to_string(userLevel) + "\n");
  ::setenv("K7M_EXE_DIR", exe.c_str(), 1);
  ::setenv("K7M_LOCAL_APPDATA", appData.c_str(), 1);
  ::setenv("K7M_NONINTERACTIVE", "1", 1);
}

// The toolkit with an active event loop; a failed toolkit check is a failure of the test, never a
// dialog that waits.
inline k7mtest::WxTestApp* startToolkit() {
  auto* app = new k7mtest::WxTestApp();
  if (!app->ok()) return app;
  wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE() << file << ":" << line << " " << func << ": " << cond << " " << msg;
  });
  wxEventLoopBase::SetActive(new wxGUIEventLoop());
  return app;
}

// Starts the program and shows its frame, the virtual card on a free port of its own (tests run
// side by side). Null when the start-up refused.
inline CMainFrame* startProgramFrame(CMainApp& program, bool* panesMade = nullptr) {
  if (program.initInstance() != CMainApp::StartResult::run) return nullptr;
  if (auto* motion = findModuleAs<IMotionCore>(kModuleMotionCore)) motion->setVirtualCardOptions(0, false);
  auto* frame = new CMainFrame();
  const bool made = frame->create();
  if (panesMade) *panesMade = made;
  frame->SetSize(1280, 900);
  frame->Show();
  k7mtest::WxTestApp::pump(40);
  return frame;
}

// The frame closed as at the end of a session and the program ended (the frame may be null).
inline void stopProgramFrame(CMainFrame* frame, CMainApp* program) {
  if (frame) {
    frame->Close(true);
    k7mtest::WxTestApp::pump(10);
  }
  deleteVisionSrv();
  if (program) {
    program->exitInstance();
    clearSubGraphManagers();
  }
}

// Runs pending events until `cond` holds or the time is up; the last look decides.
template <class Cond>
bool waitUntil(Cond cond, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    k7mtest::WxTestApp::pump(2);
  }
  return cond();
}

inline size_t graphCount() {
  CGraphManager& m = getGraphManager();
  std::lock_guard guard(m.lock);
  return m.graphs.size();
}

inline Rect2d drawingBounds() {
  CGraphManager& m = getGraphManager();
  std::lock_guard guard(m.lock);
  Rect2d b;
  m.computeBounds(b, false);
  return b;
}

inline bool boxHolds(const Rect2d& outer, const Rect2d& inner) {
  const double tol = 1e-6 * (1.0 + outer.maxExtent());
  return outer.minX <= inner.minX + tol && outer.minY <= inner.minY + tol && outer.maxX >= inner.maxX - tol &&
         outer.maxY >= inner.maxY - tol;
}

}  // namespace frametest
