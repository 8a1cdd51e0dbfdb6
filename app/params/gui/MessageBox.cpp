#include "app/params/gui/MessageBox.h"

#include <memory>
#include <set>
#include <vector>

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

CMessageBox* CMessageBox::askModeless(wxWindow* parent, const wxString& text, long style,
                                      std::function<void(int id)> answered) {
  auto* box = new CMessageBox(parent, text, style);
  box->DoCreateMsgdialog();
  auto finish = [box, answered, done = std::make_shared<bool>(false)](int id) {
    if (*done) return;
    *done = true;
    box->Hide();
    box->Destroy();
    if (answered) answered(id);
  };
  // Before the box's own handlers, which end a modal loop.
  box->Bind(wxEVT_BUTTON, [finish](wxCommandEvent& event) { finish(event.GetId()); });
  box->Bind(wxEVT_CLOSE_WINDOW, [finish](wxCloseEvent&) { finish(wxID_CANCEL); });
  box->Show();
  return box;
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

bool endModalsForJob() {
  std::vector<wxDialog*> open;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = wxDynamicCast(window, wxDialog);
    if (dialog && dialog->IsModal()) open.push_back(dialog);
  }
  // The newest (innermost) first.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    wxDialog* dialog = *it;
    if (auto* box = dynamic_cast<CMessageBox*>(dialog)) {
      box->EndModal(box->HasFlag(wxCANCEL) ? wxID_CANCEL : box->HasFlag(wxYES_NO) ? wxID_NO : wxID_OK);
    } else {
      dialog->Close();
    }
  }
  return !open.empty();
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
