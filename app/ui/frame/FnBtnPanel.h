#pragma once
// The function-button panel of the main window's top pane (its buttons come with their own
// work; until then the panel is empty).
#include <wx/panel.h>

class CFnBtnPanel : public wxPanel {
 public:
  CFnBtnPanel(wxWindow* parent, int id) : wxPanel(parent, id) {}
};
