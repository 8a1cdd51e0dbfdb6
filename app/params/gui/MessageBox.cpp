#include "app/params/gui/MessageBox.h"

#include <set>

#include <wx/stockitem.h>
#include <wx/toplevel.h>
#include <wx/translation.h>

wxString toolkitButtonLabel(int id) {
  // Without its mnemonic a translated label is no stock label, which the platform would show in
  // its own language instead.
  return wxGetStockLabel(id, wxSTOCK_NOFLAGS);
}

CMessageBox::CMessageBox(wxWindow* parent, const wxString& text, long style)
    : wxGenericMessageDialog(parent, text, wxS("K7M"), style) {
  SetYesNoCancelLabels(toolkitButtonLabel(wxID_YES), toolkitButtonLabel(wxID_NO), toolkitButtonLabel(wxID_CANCEL));
  SetOKLabel(toolkitButtonLabel(wxID_OK));
}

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
