#pragma once
// Real input for GUI tests: mouse moves, clicks and keys sent through the X server (the
// toolkit's input simulator), so that they reach the windows where the window manager put them
// and go through the toolkit's own event handling. Every call pumps the events afterwards.
#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <functional>

#include "tests/support/WxTestApp.h"

namespace k7mtest {

// Runs pending events until `done` holds or about `rounds` rounds have passed.
inline bool pumpUntil(const std::function<bool()>& done, int rounds = 400) {
  for (int i = 0; i < rounds; ++i) {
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
