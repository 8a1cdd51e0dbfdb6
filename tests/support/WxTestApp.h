#pragma once
// A wxWidgets GUI application for tests that create windows (run under xvfb-run):
// construct one WxTestApp before creating windows, keep it for the test's life.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

namespace k7mtest {

class WxTestApp {
 public:
  WxTestApp() {
    wxApp::SetInstance(new wxApp());
    static char name[] = "k7m-test";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    ok_ = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
  }
  ~WxTestApp() {
    if (wxTheApp) wxTheApp->OnExit();
    wxEntryCleanup();
  }
  bool ok() const { return ok_; }

  // Runs pending events (paint, size, idle) for a while.
  static void pump(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
      wxTheApp->ProcessPendingEvents();
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        while (loop->Pending()) loop->Dispatch();
      }
      wxTheApp->ProcessIdle();
      wxMilliSleep(5);
    }
  }

 private:
  bool ok_ = false;
};

// One toolkit start for the whole test program, never torn down, with an active event loop so
// that pumping events also draws the windows.
inline WxTestApp& sharedWxTestApp() {
  static auto* instance = [] {
    auto* started = new WxTestApp();
    wxEventLoopBase::SetActive(new wxGUIEventLoop());
    return started;
  }();
  return *instance;
}

}  // namespace k7mtest
