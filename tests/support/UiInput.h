#pragma once
// Real mouse and keyboard input for GUI tests (wxUIActionSimulator: the X test extension under
// Xvfb), the screen places of property grid and grid cells, and a script of steps run from a
// timer: a step waits for its condition (a dialog shown, a row filled) and then acts, also while
// a modal dialog runs its own event loop. A step that waits too long fails the script, and every
// modal dialog still open is ended with Cancel, so the test gets its control back. Besides, free
// helpers that wait after each input until the program has it (InputSeen.h) and make sure the
// pointer came to rest over the window it aims at (the layout around it may still move), notebook
// tabs by the notebook's own hit test, a notch of the mouse wheel, and a watch that acts on the
// next modal dialog.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/notebook.h>
#include <wx/propgrid/propgrid.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include "tests/support/InputSeen.h"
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
  // Moves the pointer to a point of a window (client coordinates) and clicks there. Outside a
  // script step each input waits until the program has it (inside one the step's event loop must
  // not run: the next step waits for what the input does).
  void clickAt(wxWindow* window, const wxPoint& point, bool twice = false) {
    if (insideScriptStep()) {
      sim_.MouseMove(window->ClientToScreen(point));
      wxTheApp->ProcessPendingEvents();
      if (twice) {
        sim_.MouseDblClick();
      } else {
        sim_.MouseClick();
      }
      // The window manager holds a click until it has focused the window; the keys sent after it
      // must not overtake it. Here the event loop must not run: the X server is asked until it
      // has let the click through (the program reads it later, before the keys).
      const auto until = std::chrono::steady_clock::now() + kWaitLimit;
      while (wxGetMouseState().ButtonIsDown(wxMOUSE_BTN_ANY)) {
        if (std::chrono::steady_clock::now() > until) {
          ADD_FAILURE() << "timed out after 60 s waiting for: the X server to let a click through";
          break;
        }
        wxMilliSleep(2);
      }
      wxTheApp->ProcessPendingEvents();
      return;
    }
    if (!restOver(window, point)) {
      ADD_FAILURE() << "the pointer did not come to rest over the window to click (" << window->GetName() << ")";
      return;
    }
    inputClick(sim_, wxMOUSE_BTN_LEFT, twice);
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
  // current, the next opens the editor, Down moves on and Return closes the editor. Outside a
  // script step each input waits for what it does.
  void pickNextChoice(wxGrid* grid, int row, int col) {
    if (insideScriptStep()) {
      clickCell(grid, row, col);
      clickCell(grid, row, col);
      key(WXK_DOWN);
      key(WXK_RETURN);
      return;
    }
    clickCell(grid, row, col);
    if (!expectWait("the clicked cell current", [&] { return grid->GetGridCursorRow() == row && grid->GetGridCursorCol() == col; })) return;
    clickCell(grid, row, col);
    wxWindow* editor = nullptr;
    if (!expectWait("the cell's editor open with the keyboard", [&] {
          if (!grid->IsCellEditControlShown()) return false;
          wxGridCellEditor* e = grid->GetCellEditor(row, col);
          editor = e->GetWindow();
          e->DecRef();
          wxWindow* focus = wxWindow::FindFocus();
          return editor && focus && (focus == editor || editor->IsDescendant(focus));
        }))
      return;
    auto* items = dynamic_cast<wxItemContainer*>(editor);
    const int before = items ? items->GetSelection() : wxNOT_FOUND;
    key(WXK_DOWN);
    if (items && !expectWait("the next choice in the cell's editor", [&] { return items->GetSelection() != before; })) return;
    key(WXK_RETURN);
    expectWait("the cell's editor closed", [&] { return !grid->IsCellEditControlShown(); });
  }
  // The label of a row (selects the whole row).
  void clickRowLabel(wxGrid* grid, int row) {
    const wxRect rect = grid->CellToRect(row, 0);
    const wxPoint at = grid->CalcScrolledPosition(rect.GetPosition());
    clickAt(grid->GetGridRowLabelWindow(), wxPoint(grid->GetRowLabelSize() / 2, at.y + rect.height / 2));
  }
  void key(int code, int modifiers = wxMOD_NONE) {
    if (insideScriptStep()) {
      sim_.Char(code, modifiers);
      wxTheApp->ProcessPendingEvents();
    } else {
      inputKey(sim_, code, modifiers);
    }
  }
  void keys(int code, int times) {
    for (int i = 0; i < times; ++i) key(code);
  }
  void text(const char* text) {
    if (insideScriptStep()) {
      sim_.Text(text);
      wxTheApp->ProcessPendingEvents();
    } else {
      inputText(sim_, text);
    }
  }

 private:
  static bool expectWait(const std::string& what, const std::function<bool()>& done) {
    ::testing::AssertionResult r = waitFor(what, done);
    if (!r) ADD_FAILURE() << r.message();
    return static_cast<bool>(r);
  }
  bool restOver(wxWindow* window, const wxPoint& client);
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
  // A click on a point of a window (client coordinates, asked anew at each poll) once `ready`
  // holds: the pointer is moved there, again while the point still moves (a dialog the window
  // manager is still placing, a list laid out anew), and the click is sent once the pointer
  // rests over the point.
  UiScript& thenClick(std::string name, std::function<bool()> ready,
                      std::function<std::pair<wxWindow*, wxPoint>()> target, UiInput& input);

  // Runs the steps; true when every step ran. A failed step is reported to the test.
  bool run(int stepTimeoutMs = 60000) {
    timeoutMs_ = stepTimeoutMs;
    failed_.clear();
    since_ = std::chrono::steady_clock::now();
    Start(20);
    while (!steps_.empty() && failed_.empty()) WxTestApp::pump(1);
    Stop();
    runPendingEvents();  // what the last step's input queued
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

// ---- Single steps: each moves, clicks or types once and waits until the program has it ----

// Runs pending events until `done` holds or the time is up (long enough for a busy machine).
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWaitLimit) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    WxTestApp::pump(1);
  }
  return done();
}

namespace input_detail {
// Where the toolkit finds the window at a screen point (wxFindWindowAtPoint), with a top-level
// window only while it is on the screen.
inline wxWindow* windowAt(wxWindow* window, const wxPoint& screen) {
  if (!window->IsShown() || window->IsBeingDeleted()) return nullptr;
  if (auto* top = dynamic_cast<wxTopLevelWindow*>(window); top && !shownOnScreen(top)) return nullptr;
  // (Every page of a notebook counts as shown: its selected page first.)
  if (auto* book = dynamic_cast<wxNotebook*>(window); book && book->GetSelection() != wxNOT_FOUND) {
    if (wxWindow* at = windowAt(book->GetPage(static_cast<size_t>(book->GetSelection())), screen)) return at;
  }
  for (auto node = window->GetChildren().GetLast(); node; node = node->GetPrevious()) {
    if (wxWindow* at = windowAt(node->GetData(), screen)) return at;
  }
  wxPoint position = window->GetPosition();
  if (!window->IsTopLevel() && window->GetParent()) position = window->GetParent()->ClientToScreen(position);
  return wxRect(position, window->GetSize()).Contains(screen) ? window : nullptr;
}
}  // namespace input_detail

// True while the pointer is over the window or one of its children. (A top-level window the
// toolkit counts as shown though it is not on the screen, as after a hide that crossed its map,
// covers nothing.)
inline bool pointerOver(const wxWindow* window) {
  const wxPoint screen = wxGetMousePosition();
  const wxWindow* at = nullptr;
  for (auto node = wxTopLevelWindows.GetLast(); node && !at; node = node->GetPrevious())
    at = input_detail::windowAt(node->GetData(), screen);
  while (at && at != window) at = at->GetParent();
  return at == window;
}

inline UiScript& UiScript::thenClick(std::string name, std::function<bool()> ready,
                                     std::function<std::pair<wxWindow*, wxPoint>()> target, UiInput& input) {
  auto movedTo = std::make_shared<std::optional<wxPoint>>();
  auto mover = std::make_shared<wxUIActionSimulator>();
  auto over = [ready = std::move(ready), target, movedTo, mover] {
    if (ready && !ready()) return false;
    const auto [window, client] = target();
    const wxPoint screen = window->ClientToScreen(client);
    if (*movedTo == screen && wxGetMousePosition() == screen && pointerOver(window)) return true;
    mover->MouseMove(screen);
    *movedTo = screen;
    return false;
  };
  return then(std::move(name), std::move(over), [target, &input] {
    const auto [window, client] = target();
    input.clickAt(window, client);
  });
}

// Moves the pointer to a client point of the window and waits until the program has read the
// move; false when the pointer did not come to rest over the window in time (the layout kept
// moving, or another window covers the point).
inline bool moveTo(wxWindow* window, const wxPoint& client, wxUIActionSimulator& input) {
  const auto until = std::chrono::steady_clock::now() + kWaitLimit;
  do {
    const wxPoint screen = window->ClientToScreen(client);
    if (!inputMove(input, screen)) return false;
    if (window->ClientToScreen(client) == screen && pointerOver(window)) return true;
    WxTestApp::pump(1);  // the window moved meanwhile: again to where it is now
  } while (std::chrono::steady_clock::now() < until);
  return false;
}
inline bool moveTo(wxWindow* window, const wxPoint& client) {
  wxUIActionSimulator input;
  return moveTo(window, client, input);
}

inline bool hoverAt(wxWindow* window, const wxPoint& client) {
  struct Moves : wxEventFilter {
    wxWindow* window;
    wxPoint at;
    bool seen = false;
    Moves(wxWindow* w, const wxPoint& p) : window(w), at(p) { wxEvtHandler::AddFilter(this); }
    ~Moves() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
      if (event.GetEventType() == wxEVT_MOTION && event.GetEventObject() == window &&
          static_cast<wxMouseEvent&>(event).GetPosition() == at)
        seen = true;
      return Event_Skip;
    }
  } moves(window, client);
  wxUIActionSimulator input;
  if (!moveTo(window, client, input)) return false;
  const ::testing::AssertionResult r = waitFor("the window following the pointer to (" + std::to_string(client.x) + ", " +
                                                   std::to_string(client.y) + ")",
                                               [&] { return moves.seen; });
  EXPECT_TRUE(r);
  return static_cast<bool>(r);
}

inline bool UiInput::restOver(wxWindow* window, const wxPoint& client) { return moveTo(window, client, sim_); }

// Moves the pointer to a client point of the window and clicks the left button there.
inline bool clickAt(wxWindow* window, const wxPoint& client) {
  wxUIActionSimulator input;
  return moveTo(window, client, input) && inputClick(input);
}

inline void typeText(const char* text) {
  wxUIActionSimulator input;
  inputText(input, text);
}

// Turns the mouse wheel under the pointer by one notch, away from the user (up) or towards the
// user; false when the X test extension cannot be reached or the turn did not reach the program.
inline bool turnWheel(bool up) { return inputWheel(up); }

inline void pressKey(int key, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator input;
  inputKey(input, key, modifiers);
}

// Clicks the middle of the tab of a notebook page (found by the notebook's own hit test, again
// after the pointer came to rest: the layout around the notebook may still move).
inline bool clickTab(wxBookCtrlBase* book, size_t page) {
  const long onTab = wxBK_HITTEST_ONITEM | wxBK_HITTEST_ONLABEL | wxBK_HITTEST_ONICON;
  const auto onPageTab = [&](const wxPoint& client) {
    long flags = 0;
    return book->HitTest(client, &flags) == static_cast<int>(page) && (flags & onTab);
  };
  wxUIActionSimulator input;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const wxSize size = book->GetSize();
    wxRect tab;
    for (int y = 0; y < size.y; y += 2) {
      for (int x = 0; x < size.x; x += 2) {
        if (onPageTab(wxPoint(x, y))) tab = tab.IsEmpty() ? wxRect(x, y, 1, 1) : tab.Union(wxRect(x, y, 1, 1));
      }
    }
    if (tab.IsEmpty()) return false;
    if (!moveTo(book, wxPoint(tab.x + tab.width / 2, tab.y + tab.height / 2), input)) continue;
    if (!onPageTab(book->ScreenToClient(wxGetMousePosition()))) continue;
    if (!inputClick(input)) return false;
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
