/*
 * Creates the basic controls and fonts for the dialogs. Each maker asks the basic-controls module
 * for an object and falls back to the plain wxWidgets class when the module is absent, then calls
 * Create on it, so callers get a finished control either way.
 */
#include "app/ui/frame/Controls.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/font.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

namespace ui {

namespace {
// Looked up afresh for each control, with nothing cached; null means the plain classes are used.
IBasicControls* controls() { return findModuleAs<IBasicControls>(kModuleBasicControls); }
}  // namespace

wxButton* makeButton(wxWindow* parent, int id, const wxString& caption, const wxRect& rect, long style) {
  IBasicControls* c = controls();
  wxButton* b = c ? c->newButton(0) : new wxButton();
  // The object must arrive without a window, because Create makes it here. The parent then owns
  // the control and destroys it.
  b->Create(parent, id, caption, rect.GetPosition(), rect.GetSize(), style);
  return b;
}

wxStaticText* makeStatic(wxWindow* parent, const wxString& text, const wxRect& rect, long style, int id) {
  IBasicControls* c = controls();
  wxStaticText* s = c ? c->newStatic(0) : new wxStaticText();
  // The added style keeps the given rectangle when the text changes later.
  s->Create(parent, id, text, rect.GetPosition(), rect.GetSize(), style | wxST_NO_AUTORESIZE);
  return s;
}

wxTextCtrl* makeEdit(wxWindow* parent, int id, const wxRect& rect, long style) {
  IBasicControls* c = controls();
  wxTextCtrl* e = c ? c->newEdit(0) : new wxTextCtrl();
  e->Create(parent, id, wxEmptyString, rect.GetPosition(), rect.GetSize(), style);
  return e;
}

wxComboBox* makeCombo(wxWindow* parent, int id, const wxRect& rect, long style) {
  IBasicControls* c = controls();
  wxComboBox* box = c ? c->newCombo(0) : new wxComboBox();
  box->Create(parent, id, wxEmptyString, rect.GetPosition(), rect.GetSize(), 0, nullptr, style);
  return box;
}

wxFont uiFont(int height, int weight, const wchar_t* faceKey) {
  // The size is in pixels, and width 0 lets the platform choose a matching one. A height of 0 or
  // less becomes 12.
  wxFontInfo info(wxSize(0, height > 0 ? height : 12));
  info.Family(wxFONTFAMILY_SWISS).Weight(weight);
  const wxString face(tr(faceKey));
  // A face text that is empty or equal to its own key counts as no translation, and the Swiss
  // family then decides the font.
  if (!face.empty() && face != wxString(faceKey)) info.FaceName(face);
  return wxFont(info);
}

bool dialogsAllowed() { return promptsAreInteractive(); }

}  // namespace ui
