#pragma once
// Real input for GUI tests: mouse moves, clicks and keys sent through the X server (the
// toolkit's input simulator), so that they reach the windows where the window manager put them
// and go through the toolkit's own event handling. Every call pumps the events afterwards.
#include <wx/notebook.h>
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

// Moves the pointer to a client point of the window and clicks the left button there.
inline void clickAt(wxWindow* window, const wxPoint& client) {
  wxUIActionSimulator input;
  input.MouseMove(window->ClientToScreen(client));
  WxTestApp::pump(5);
  input.MouseClick();
  WxTestApp::pump(10);
}

// Moves the pointer to a client point of the window (hover).
inline void moveTo(wxWindow* window, const wxPoint& client) {
  wxUIActionSimulator input;
  input.MouseMove(window->ClientToScreen(client));
  WxTestApp::pump(10);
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

// Clicks the middle of the tab of a notebook page (found by the notebook's own hit test).
inline bool clickTab(wxNotebook* book, size_t page) {
  const wxSize size = book->GetSize();
  wxRect tab;
  for (int y = 0; y < size.y; y += 3) {
    for (int x = 0; x < size.x; x += 3) {
      if (book->HitTest(wxPoint(x, y)) != static_cast<int>(page)) continue;
      tab = tab.IsEmpty() ? wxRect(x, y, 1, 1) : tab.Union(wxRect(x, y, 1, 1));
    }
  }
  if (tab.IsEmpty()) return false;
  clickAt(book, wxPoint(tab.x + tab.width / 2, tab.y + tab.height / 2));
  return pumpUntil([&] { return book->GetSelection() == static_cast<int>(page); });
}

}  // namespace k7mtest
