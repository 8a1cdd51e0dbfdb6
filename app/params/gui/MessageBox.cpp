#include "app/params/gui/MessageBox.h"

#include <set>

#include <wx/toplevel.h>
#include <wx/translation.h>

CMessageBox::CMessageBox(wxWindow* parent, const wxString& text, long style)
    : wxGenericMessageDialog(parent, text, wxS("K7M"), style) {}

bool useToolkitLanguage(int language) {
  auto* translations = new wxTranslations();
  wxTranslations::Set(translations);  // owns it; the one before is deleted
  if (language != 0) {
    translations->SetLanguage(wxS("en"));
    return true;
  }
  translations->SetLanguage(wxS("zh_CN"));
  return translations->AddStdCatalog();
}

bool endModalDialogs() {
  // Dialogs asked to close by an earlier call.
  static std::set<wxDialog*> asked;
  std::set<wxDialog*> open;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = wxDynamicCast(window, wxDialog);
    if (dialog && dialog->IsModal()) open.insert(dialog);
  }
  for (wxDialog* dialog : open) {
    if (auto* box = dynamic_cast<CMessageBox*>(dialog)) {
      box->EndModal(box->defaultId());
    } else if (asked.count(dialog)) {
      dialog->EndModal(wxID_CANCEL);
    } else {
      dialog->Close();
    }
  }
  asked = open;
  return !open.empty();
}
