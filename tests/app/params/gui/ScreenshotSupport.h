#pragma once
// Saves what a shown window looks like on the (virtual) screen to build/screenshots/<name>.png.
#include <filesystem>
#include <string>

#include <cstring>

#include <wx/image.h>
#include <wx/window.h>

#include "tests/app/params/gui/ScreenGrab.h"
#include "tests/support/InputSeen.h"
#include "tests/support/WxTestApp.h"

namespace k7mtest {

inline bool saveScreenshot(wxWindow* window, const std::string& name) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
  window->Raise();
  auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(window));
  if (top && !waitFor("the window to picture on the screen", [top] { return shownOnScreen(top); })) return false;
  window->Refresh();
  window->Update();
  WxTestApp::pump(30);  // nothing to wait for: the picture is for the eye, no assertion reads its pixels
  // The part of the window on the screen (a framed window may reach beyond its edges).
  const wxRect rect = window->GetScreenRect().Intersect(wxRect(wxPoint(0, 0), wxGetDisplaySize()));
  std::vector<uint8_t> rgb;
  if (!grabScreen(rect.x, rect.y, rect.width, rect.height, rgb)) return false;
  wxImage image(rect.width, rect.height, false);
  std::memcpy(image.GetData(), rgb.data(), rgb.size());
  const std::filesystem::path dir = K7M_SCREENSHOT_DIR;
  std::filesystem::create_directories(dir);
  return image.SaveFile(wxString::FromUTF8((dir / (name + ".png")).string()), wxBITMAP_TYPE_PNG);
}

}  // namespace k7mtest
