#pragma once
// Real mouse and keyboard input for GUI tests (wxUIActionSimulator: the X test extension under
// Xvfb), the screen places of property grid and grid cells, and a script of steps run from a
// timer: a step waits for its condition (a dialog shown, a row filled) and then acts, also while
// a modal dialog runs its own event loop. A step that waits too long fails the script, and every
// modal dialog still open is ended with Cancel, so the test gets its control back. Besides, free
// helpers that pump after each input and make sure the pointer came to rest over the window it
// aims at (the layout around it may still move), notebook tabs by the notebook's own hit test,
// a notch of the mouse wheel, and a watch that acts on the next modal dialog.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/propgrid/propgrid.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include "tests/support/WxTestApp.h"

namespace k7mtest {

// Set while a script step acts: the action must not run the event loop there (the script's
// timer does not fire again inside its own callback, so a modal dialog opened there would wait
// for ever).
inline bool& insideScriptStep() {
  static bool inside = false;
  return inside;
}

// The shown top-level window of a class (the newest first), null when there is none.
template <class T>
T* shownWindow() {
  for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
    if (auto* w = dynamic_cast<T*>(*it); w && w->IsShown()) return w;
  }
  return nullptr;
}

class UiInput {
 public:
  // Moves the pointer to a point of a window (client coordinates) and clicks there.
  void clickAt(wxWindow* window, const wxPoint& point, bool twice = false) {
    sim_.MouseMove(window->ClientToScreen(point));
    settle();
    if (twice) {
      sim_.MouseDblClick();
    } else {
      sim_.MouseClick();
    }
    settle();
  }
  void click(wxWindow* window) {
    const wxSize size = window->GetClientSize();
    clickAt(window, wxPoint(size.x / 2, size.y / 2));
  }
  // The value column of a property.
  void clickValue(wxPropertyGrid* grid, wxPGProperty* property) {
    const wxRect rect = grid->GetPropertyRect(property, property);
    const wxPoint at = grid->CalcScrolledPosition(rect.GetPosition());
    clickAt(grid, wxPoint(grid->GetSplitterPosition() + 20, at.y + rect.height / 2));
  }
  // A cell of a grid (twice: opens its editor).
  void clickCell(wxGrid* grid, int row, int col, bool twice = false) {
    const wxRect rect = grid->CellToRect(row, col);
    const wxPoint at = grid->CalcScrolledPosition(rect.GetPosition());
    clickAt(grid->GetGridWindow(), wxPoint(at.x + rect.width / 2, at.y + rect.height / 2), twice);
  }
  // Picks the choice after the current one in a cell's choice editor: a click makes the cell
  // current, the next opens the editor, Down moves on and Return closes the editor.
  void pickNextChoice(wxGrid* grid, int row, int col) {
    clickCell(grid, row, col);
    clickCell(grid, row, col);
    key(WXK_DOWN);
    key(WXK_RETURN);
  }
  // The label of a row (selects the whole row).
  void clickRowLabel(wxGrid* grid, int row) {
    const wxRect rect = grid->CellToRect(row, 0);
    const wxPoint at = grid->CalcScrolledPosition(rect.GetPosition());
    clickAt(grid->GetGridRowLabelWindow(), wxPoint(grid->GetRowLabelSize() / 2, at.y + rect.height / 2));
  }
  void key(int code, int modifiers = wxMOD_NONE) {
    sim_.Char(code, modifiers);
    settle();
  }
  void keys(int code, int times) {
    for (int i = 0; i < times; ++i) key(code);
  }
  void text(const char* text) {
    sim_.Text(text);
    settle();
  }

 private:
  // The input reaches the windows through the X server: outside a script, a few rounds of the
  // event loop.
  static void settle() {
    if (insideScriptStep()) {
      wxTheApp->ProcessPendingEvents();
    } else {
      WxTestApp::pump(3);
    }
  }
  wxUIActionSimulator sim_;
};

class UiScript : public wxTimer {
 public:
  // A step: `ready` is asked every 20 ms; once it holds, `act` runs (a step without `ready` acts
  // at once).
  UiScript& then(std::string name, std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(name), std::move(ready), std::move(act)});
    return *this;
  }
  UiScript& then(std::string name, std::function<void()> act) { return then(std::move(name), nullptr, std::move(act)); }

  // Runs the steps; true when every step ran. A failed step is reported to the test.
  bool run(int stepTimeoutMs = 60000) {
    timeoutMs_ = stepTimeoutMs;
    failed_.clear();
    since_ = std::chrono::steady_clock::now();
    Start(20);
    while (!steps_.empty() && failed_.empty()) WxTestApp::pump(1);
    Stop();
    WxTestApp::pump(5);
    EXPECT_TRUE(failed_.empty()) << "step timed out: " << failed_;
    return failed_.empty();
  }

  void Notify() override {
    if (steps_.empty() || !failed_.empty()) return;
    Step& step = steps_.front();
    if (!step.ready || step.ready()) {
      Step done = std::move(step);
      steps_.pop_front();
      since_ = std::chrono::steady_clock::now();
      if (done.act) {
        insideScriptStep() = true;
        done.act();
        insideScriptStep() = false;
      }
    } else if (std::chrono::steady_clock::now() - since_ > std::chrono::milliseconds(timeoutMs_)) {
      failed_ = step.name;
      steps_.clear();
      endModals();
    }
  }

 private:
  struct Step {
    std::string name;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  static void endModals() {
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
    }
  }

  std::deque<Step> steps_;
  std::string failed_;
  std::chrono::steady_clock::time_point since_;
  int timeoutMs_ = 60000;
};

// ---- Single steps: each moves, clicks or types once and pumps the events afterwards ----

// Runs pending events until `done` holds or the time is up (long enough for a busy machine).
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    WxTestApp::pump(1);
  }
  return done();
}

// True while the pointer is over the window or one of its children.
inline bool pointerOver(const wxWindow* window) {
  const wxWindow* at = wxFindWindowAtPoint(wxGetMousePosition());
  while (at && at != window) at = at->GetParent();
  return at == window;
}

// Moves the pointer to a client point of the window; false when the pointer did not come to rest
// over it (the layout kept moving, or another window covers the point).
inline bool moveTo(wxWindow* window, const wxPoint& client) {
  wxUIActionSimulator input;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const wxPoint screen = window->ClientToScreen(client);
    input.MouseMove(screen);
    WxTestApp::pump(5);
    if (window->ClientToScreen(client) == screen && pointerOver(window)) return true;
  }
  return false;
}

// Moves the pointer to a client point of the window and clicks the left button there.
inline bool clickAt(wxWindow* window, const wxPoint& client) {
  if (!moveTo(window, client)) return false;
  wxUIActionSimulator input;
  input.MouseClick();
  WxTestApp::pump(10);
  return true;
}

inline void typeText(const char* text) {
  wxUIActionSimulator input;
  input.Text(text);
  WxTestApp::pump(10);
}

// Turns the mouse wheel under the pointer by one notch, away from the user (up) or towards the
// user, as the X server's test extension sends it (buttons 4 and 5). The extension's library
// comes with the toolkit; false when it is not loaded.
inline bool turnWheel(bool up) {
  using OpenDisplay = void* (*)(const char*);
  using FakeButton = int (*)(void*, unsigned int, int, unsigned long);
  using Flush = int (*)(void*);
  static const auto fake = reinterpret_cast<FakeButton>(dlsym(RTLD_DEFAULT, "XTestFakeButtonEvent"));
  static const auto flush = reinterpret_cast<Flush>(dlsym(RTLD_DEFAULT, "XFlush"));
  static void* const display = [] {
    const auto open = reinterpret_cast<OpenDisplay>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    return open ? open(nullptr) : nullptr;
  }();
  if (!fake || !flush || !display) return false;
  const unsigned int button = up ? 4 : 5;
  fake(display, button, 1, 0);
  fake(display, button, 0, 0);
  flush(display);
  WxTestApp::pump(3);
  return true;
}

inline void pressKey(int key, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator input;
  input.Char(key, modifiers);
  WxTestApp::pump(10);
}

// Clicks the middle of the tab of a notebook page (found by the notebook's own hit test, again
// after the pointer came to rest: the layout around the notebook may still move).
inline bool clickTab(wxBookCtrlBase* book, size_t page) {
  const long onTab = wxBK_HITTEST_ONITEM | wxBK_HITTEST_ONLABEL | wxBK_HITTEST_ONICON;
  const auto onPageTab = [&](const wxPoint& client) {
    long flags = 0;
    return book->HitTest(client, &flags) == static_cast<int>(page) && (flags & onTab);
  };
  for (int attempt = 0; attempt < 10; ++attempt) {
    const wxSize size = book->GetSize();
    wxRect tab;
    for (int y = 0; y < size.y; y += 2) {
      for (int x = 0; x < size.x; x += 2) {
        if (onPageTab(wxPoint(x, y))) tab = tab.IsEmpty() ? wxRect(x, y, 1, 1) : tab.Union(wxRect(x, y, 1, 1));
      }
    }
    if (tab.IsEmpty()) return false;
    if (!moveTo(book, wxPoint(tab.x + tab.width / 2, tab.y + tab.height / 2))) continue;
    if (!onPageTab(book->ScreenToClient(wxGetMousePosition()))) continue;
    wxUIActionSimulator input;
    input.MouseClick();
    WxTestApp::pump(10);
    return pumpUntil([&] { return book->GetSelection() == static_cast<int>(page); });
  }
  return false;
}

// Runs `act` once on the first modal dialog that shows, from inside the dialog's own event loop
// (a test that opens a modal dialog through real input cannot reach it otherwise).
class ModalWatch : public wxTimer {
 public:
  explicit ModalWatch(std::function<void(wxDialog*)> act) : act_(std::move(act)) { Start(50); }
  bool done() const { return done_; }

 private:
  void Notify() override {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = wxDynamicCast(window, wxDialog);
      if (!dialog || !dialog->IsModal() || !dialog->IsShown()) continue;
      Stop();
      done_ = true;
      act_(dialog);
      return;
    }
  }

  std::function<void(wxDialog*)> act_;
  bool done_ = false;
};

}  // namespace k7mtest
