#pragma once
// Window controls made by the basic-controls module ("基础控件") and created as children at a
// pixel rectangle; plain toolkit controls when the module is missing.
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxButton;
class wxComboBox;
class wxFont;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace ui {

wxButton* makeButton(wxWindow* parent, int id, const wxString& caption, const wxRect& rect, long style = 0);
wxStaticText* makeStatic(wxWindow* parent, const wxString& text, const wxRect& rect, long style = 0, int id = -1);
wxTextCtrl* makeEdit(wxWindow* parent, int id, const wxRect& rect, long style = 0);
wxComboBox* makeCombo(wxWindow* parent, int id, const wxRect& rect, long style = 0);

// A font of `height` pixels with the translated face of `faceKey`.
wxFont uiFont(int height, int weight, const wchar_t* faceKey = L"UI_Font_SongTi");

// Whether message boxes and dialogs may be shown (false under K7M_NONINTERACTIVE).
bool dialogsAllowed();

}  // namespace ui
