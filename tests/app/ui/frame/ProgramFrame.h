#pragma once
// The program's main window for GUI tests: a program folder in a temp folder with the build's
// modules and shipped files, the toolkit with failing checks, the program started and its frame
// shown on the virtual card; ribbon clicks, the view's pixels and its context menu; and reads of
// the main drawing.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/VisionSrv.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/RibbonPane.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"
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
  EXPECT_TRUE(k7mtest::showOnScreen(frame));
  CMainView* view = frame->mainView();
  EXPECT_TRUE(k7mtest::waitFor("the main view laid out on the screen", [view] {
    return !view || (view->IsShownOnScreen() && view->GetClientSize().x > 0 && view->GetClientSize().y > 0);
  }));
  k7mtest::runPendingEvents();  // what the first layout queued
  return frame;
}

// The frame closed as at the end of a session and the program ended (the frame may be null).
inline void stopProgramFrame(CMainFrame* frame, CMainApp* program) {
  if (frame) {
    frame->Close(true);
    EXPECT_TRUE(k7mtest::waitFor("the main window destroyed", [frame] { return !wxTopLevelWindows.Find(frame); }));
  }
  deleteVisionSrv();
  if (program) {
    program->exitInstance();
    clearSubGraphManagers();
  }
}

// Runs pending events until `cond` holds or the time is up; the last look decides.
template <class Cond>
bool waitUntil(Cond cond, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    k7mtest::WxTestApp::pump(2);
  }
  return cond();
}

// Runs `act` once a popup menu is open, from a timer inside the menu's own event loop.
class InMenu : public wxTimer, public wxEventFilter {
 public:
  explicit InMenu(std::function<void(wxMenu*)> act) : act_(std::move(act)) {
    wxEvtHandler::AddFilter(this);
    Start(20);
  }
  ~InMenu() override { wxEvtHandler::RemoveFilter(this); }
  bool done() const { return done_; }

 private:
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_MENU_OPEN && !menu_) menu_ = static_cast<wxMenuEvent&>(event).GetMenu();
    return Event_Skip;
  }
  void Notify() override {
    if (!menu_ || done_) return;
    Stop();
    done_ = true;
    act_(menu_);
  }
  std::function<void(wxMenu*)> act_;
  wxMenu* menu_ = nullptr;
  bool done_ = false;
};

// Runs `act` once, from a timer, while a popup menu (or anything else) holds its own event loop.
class Later : public wxTimer {
 public:
  explicit Later(std::function<void()> act) : act_(std::move(act)) { StartOnce(300); }
  bool done() const { return done_; }

 private:
  void Notify() override {
    done_ = true;
    act_();
  }
  std::function<void()> act_;
  bool done_ = false;
};

// The view's client pixel of a world point.
inline wxPoint viewPixel(const CMainView* view, const Point2d& w) {
  const Rect2d& b = view->viewBox;
  const wxSize size = view->GetClientSize();
  return {static_cast<int>(std::lround((w.x - b.minX) / b.width() * size.x)),
          static_cast<int>(std::lround((b.maxY - w.y) / b.height() * size.y))};
}

// A right click where the pointer stands, never taken with the one before for a double click
// (which opens no menu): it waits until the toolkit's double-click time since that one has passed.
inline void rightClick(wxUIActionSimulator& input) {
  static std::chrono::steady_clock::time_point last;
  const auto doubleClick = std::chrono::milliseconds(std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC), 500) + 100);
  EXPECT_TRUE(k7mtest::waitFor("the double-click time past since the last right click",
                               [&] { return std::chrono::steady_clock::now() - last > doubleClick; }));
  input.MouseClick(wxMOUSE_BTN_RIGHT);
  last = std::chrono::steady_clock::now();
}

// Opens the view's context menu at the pixel with the right button; `inMenu` runs while it is
// open and must close it.
inline bool rightClickMenu(CMainView* view, const wxPoint& pixel, std::function<void()> inMenu) {
  wxUIActionSimulator input;
  if (!k7mtest::moveTo(view, pixel, input)) return false;
  InMenu open([&](wxMenu*) { inMenu(); });
  rightClick(input);
  const ::testing::AssertionResult opened = k7mtest::waitFor("the context menu open", [&] { return open.done(); });
  EXPECT_TRUE(opened);
  k7mtest::runPendingEvents();  // what the chosen item queued
  return static_cast<bool>(opened);
}

// The screen rectangle of a popup menu's item (empty when it is not shown).
inline wxRect menuItemRect(wxMenu* menu, int id) {
  struct Allocation {
    int x, y, width, height;
  };
  using GetAllocation = void (*)(GtkWidget*, Allocation*);
  using GetWindow = void* (*)(GtkWidget*);
  using GetOrigin = int (*)(void*, int*, int*);
  static const auto allocation = reinterpret_cast<GetAllocation>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
  static const auto window = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static const auto origin = reinterpret_cast<GetOrigin>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
  wxMenuItem* item = menu ? menu->FindItem(id) : nullptr;
  if (!item || !item->GetMenuItem() || !allocation || !window || !origin) return {};
  void* parent = window(item->GetMenuItem());
  if (!parent) return {};
  Allocation a{};
  allocation(item->GetMenuItem(), &a);
  int x = 0, y = 0;
  origin(parent, &x, &y);
  return {x + a.x, y + a.y, a.width, a.height};
}

// Opens the view's context menu at the pixel with the right button and clicks its item `id` with
// the left button: the pointer goes down the open menu until the toolkit highlights that item.
// False when the menu did not open or the item was not found (the menu is then closed).
inline bool chooseFromContextMenu(CMainView* view, const wxPoint& pixel, int id) {
  struct Highlight : wxEvtHandler {
    int id = -1;
    void on(wxMenuEvent& event) {
      id = event.GetMenuId();
      event.Skip();
    }
  } highlight;
  bool clicked = false;
  view->Bind(wxEVT_MENU_HIGHLIGHT, &Highlight::on, &highlight);
  wxUIActionSimulator input;
  bool opened = k7mtest::moveTo(view, pixel, input);
  if (opened) {
    InMenu open([&](wxMenu* menu) {
      // The pointer to the middle of the item; clicked once the toolkit highlights it.
      const wxRect item = menuItemRect(menu, id);
      if (!item.IsEmpty() && k7mtest::inputMove(input, wxPoint(item.x + item.width / 2, item.y + item.height / 2)) &&
          k7mtest::waitFor("the menu item highlighted", [&] { return highlight.id == id; })) {
        clicked = k7mtest::inputClick(input);
      } else {
        input.Char(WXK_ESCAPE);
      }
    });
    rightClick(input);
    const ::testing::AssertionResult shown = k7mtest::waitFor("the context menu open", [&] { return open.done(); });
    EXPECT_TRUE(shown);
    opened = static_cast<bool>(shown);
    k7mtest::runPendingEvents();  // what the chosen item queued
  }
  view->Unbind(wxEVT_MENU_HIGHLIGHT, &Highlight::on, &highlight);
  return opened && clicked;
}

// A ribbon element's click as its button bar sends it.
inline void clickRibbon(CRibbonPane* pane, int id) {
  wxRibbonButtonBarEvent click(wxEVT_RIBBONBUTTONBAR_CLICKED, id, pane->buttons());
  click.SetEventObject(pane->buttons());
  pane->buttons()->ProcessWindowEvent(click);
  k7mtest::runPendingEvents();  // what the command queued
}

// An item of an element's drop-down list, as the list's menu sends it to the bar that opened it.
inline void chooseFromList(CRibbonPane* pane, int elementId, int itemId) {
  const RibbonElement* element = pane->elementOf(elementId);
  ASSERT_NE(element, nullptr);
  std::unique_ptr<wxMenu> menu(pane->buildMenu(*element));
  ASSERT_NE(menu->FindItem(itemId), nullptr) << itemId;
  wxCommandEvent choice(wxEVT_MENU, itemId);
  choice.SetEventObject(menu.get());
  pane->buttons()->ProcessWindowEvent(choice);
  k7mtest::runPendingEvents();  // what the command queued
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

// Four axes on the card's first ports, 1000 pulses per mm, for the tests that move the machine;
// the shipped axes are restored when it ends.
class ConfiguredAxes {
 public:
  explicit ConfiguredAxes(IMotionCore* motion) : motion_(motion) {
    SysParaBlock& b = *getSysParaBlock();
    for (int i = 0; i < 4; ++i) {
      saved_[i] = b.axes[i];
      b.axes[i].AxisNO = i + 1;
      b.axes[i].DoubleDriver = 0;
      b.axes[i].pulsesPerUnit = 1000.0;
      b.axes[i].pulsesPerMm = 1000.0;
    }
    motion_->writeAxisConfig();
  }
  ~ConfiguredAxes() {
    SysParaBlock& b = *getSysParaBlock();
    for (int i = 0; i < 4; ++i) b.axes[i] = saved_[i];
    motion_->writeAxisConfig();
  }
  ConfiguredAxes(const ConfiguredAxes&) = delete;
  ConfiguredAxes& operator=(const ConfiguredAxes&) = delete;
  AxisPosition position() const {
    AxisPosition p;
    motion_->getAxisPosition(&p);
    return p;
  }

 private:
  IMotionCore* motion_;
  AxisSetting saved_[4];
};

}  // namespace frametest
