#pragma once
// Finds the controls of a shown window that are not shown whole: a control reaching beyond the
// visible area of its parent (the client area; a scrolled parent's whole scrolled area), a
// caption wider than its control (measured with the control's font), a property grid row whose
// label is wider than its column, a top-level window reaching beyond the screen.
#include <string>
#include <vector>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/propgrid/propgrid.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

namespace k7mtest {

inline std::string describe(wxWindow* w) {
  return wxString(w->GetClassInfo() ? w->GetClassInfo()->GetClassName() : L"?").ToStdString() + " \"" +
         w->GetLabel().ToStdString(wxConvUTF8) + "\" id " + std::to_string(w->GetId()) + " at " +
         std::to_string(w->GetRect().x) + "," + std::to_string(w->GetRect().y) + " " +
         std::to_string(w->GetRect().width) + "x" + std::to_string(w->GetRect().height);
}

// The width the caption needs inside its control.
inline int captionWidth(wxWindow* w) {
  wxString label = wxControl::RemoveMnemonics(w->GetLabel());
  if (label.empty()) return 0;
  wxCoord width = 0, height = 0;
  w->GetTextExtent(label, &width, &height);  // one line
  if (label.Contains(wxS("\n"))) {
    int widest = 0;
    for (const wxString& line : wxSplit(label, '\n', '\0')) {
      wxCoord lw = 0, lh = 0;
      w->GetTextExtent(line, &lw, &lh);
      widest = std::max(widest, static_cast<int>(lw));
    }
    width = widest;
  }
  if (wxDynamicCast(w, wxCheckBox) || wxDynamicCast(w, wxRadioButton)) width += 16;  // the box
  if (auto* button = wxDynamicCast(w, wxButton)) {
    const wxBitmap bitmap = button->GetBitmap();
    // A picture beside the caption takes its width too.
    if (bitmap.IsOk() && (button->GetWindowStyle() & wxBU_EXACTFIT) && button->GetLabel().size() > 0) {
      const wxSize size = button->GetSize();
      if (size.y < bitmap.GetHeight() + height) width += bitmap.GetWidth();
    }
  }
  return width;
}

inline void collectClipped(wxWindow* parent, std::vector<std::string>& out) {
  wxRect area(wxPoint(0, 0), parent->GetClientSize());
  if (auto* scrolled = dynamic_cast<wxScrollHelper*>(parent)) {
    const wxSize virt = scrolled->GetTargetWindow()->GetVirtualSize();
    area = wxRect(scrolled->CalcScrolledPosition(wxPoint(0, 0)), wxSize(std::max(virt.x, area.width), std::max(virt.y, area.height)));
  }
  for (wxWindow* child : parent->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown()) continue;
    const wxRect r = child->GetRect();
    if (r.width <= 1 && r.height <= 1) continue;  // a focus sink
    if (!area.Contains(r)) out.push_back("outside its parent: " + describe(child));
    if (wxDynamicCast(child, wxStaticText) || wxDynamicCast(child, wxButton) || wxDynamicCast(child, wxCheckBox) ||
        wxDynamicCast(child, wxRadioButton)) {
      if (captionWidth(child) > r.width) {
        out.push_back("caption wider than the control (" + std::to_string(captionWidth(child)) + " px): " +
                      describe(child));
      }
      continue;
    }
    if (auto* grid = wxDynamicCast(child, wxPropertyGrid)) {
      const int column = grid->GetSplitterPosition();
      for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_VISIBLE); !it.AtEnd(); ++it) {
        wxPGProperty* p = *it;
        if (p->IsCategory()) continue;
        wxCoord w = 0, h = 0;
        grid->GetTextExtent(p->GetLabel(), &w, &h);
        // The row's indent: the margin column and one step per depth.
        const int indent = grid->GetMarginWidth() + static_cast<int>(p->GetDepth() - 1) * 10 + 4;
        if (indent + w > column) {
          out.push_back("grid row label wider than its column: \"" + p->GetLabel().ToStdString(wxConvUTF8) + "\" in " +
                        describe(grid));
        }
      }
      continue;
    }
    if (auto* book = wxDynamicCast(child, wxBookCtrlBase)) {
      if (wxWindow* page = book->GetCurrentPage()) collectClipped(page, out);
      continue;
    }
    if (!wxDynamicCast(child, wxControl)) collectClipped(child, out);  // panels hold controls
  }
}

// Every control of the shown window whole; the clipped ones described.
inline std::vector<std::string> clippedControls(wxWindow* window) {
  std::vector<std::string> out;
  if (window->IsTopLevel()) {
    const wxRect screen = wxDisplay(window).GetClientArea();
    if (!screen.Contains(window->GetScreenRect())) out.push_back("window beyond the screen: " + describe(window));
  }
  collectClipped(window, out);
  return out;
}

}  // namespace k7mtest
