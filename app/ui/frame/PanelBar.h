#pragma once
// A docking pane of the main window that hosts exactly one panel, kept as large as the pane's
// client area. The panel is a child window of the bar (control id 10000) and goes with it.
#include <wx/dcclient.h>
#include <wx/panel.h>

class CPanelBar : public wxPanel {
 public:
  static constexpr int kViewId = 10000;

  CPanelBar(wxWindow* parent, int id, const wxSize& size);

  // Takes a panel created with this bar as its parent (null: none) and sizes it to the bar.
  void setView(wxWindow* view);
  wxWindow* view() const { return view_; }
  // The bar's own id (also where the toolkit's window ids end before it).
  int barId() const { return barId_; }

 private:
  void onSize(wxSizeEvent& event);
  void layoutView();

  wxWindow* view_ = nullptr;
  int barId_ = 0;
};
