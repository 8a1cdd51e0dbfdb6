#include "app/params/gui/MessageBox.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include <wx/modalhook.h>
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

namespace {

// The modal dialogs in the order their loops began. Only the innermost loop runs: a dialog below
// it that is ended is hidden while its loop goes on, and its ShowModal never returns. So the
// dialogs are ended innermost first, one at a time, each once the one above it has returned.
class ModalStack final : public wxModalDialogHook {
 public:
  ModalStack() { Register(); }
  // The innermost dialog whose loop runs; null when none does, or when the innermost was ended
  // and its loop has not returned yet (`waiting` is then set).
  wxDialog* innermost(bool& waiting) const {
    waiting = false;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      wxDialog* dialog = *it;
      if (!wxTopLevelWindows.Find(dialog)) continue;  // gone without its ShowModal returning
      if (dialog->IsModal()) return dialog;
      waiting = true;
      return nullptr;
    }
    return nullptr;
  }

 protected:
  int Enter(wxDialog* dialog) override {
    open_.push_back(dialog);
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    const auto it = std::find(open_.rbegin(), open_.rend(), dialog);
    if (it != open_.rend()) open_.erase(std::next(it).base());
  }

 private:
  std::vector<wxDialog*> open_;
};

ModalStack modalStack;

// The dialog to end now: the innermost modal one (any modal dialog the stack did not see when it
// holds none). Null when none is open; `waiting` when one was ended and has not returned yet.
wxDialog* dialogToEnd(bool& waiting) {
  if (wxDialog* dialog = modalStack.innermost(waiting)) return dialog;
  if (waiting) return nullptr;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = wxDynamicCast(window, wxDialog);
    if (dialog && dialog->IsModal()) return dialog;
  }
  return nullptr;
}

}  // namespace

bool endModalsForJob() {
  bool waiting = false;
  wxDialog* dialog = dialogToEnd(waiting);
  if (!dialog) return waiting;
  if (auto* box = dynamic_cast<CMessageBox*>(dialog)) {
    box->EndModal(box->idleId());
  } else {
    dialog->Close();
  }
  return true;
}

bool endModalDialogs() {
  // The dialog asked to close by an earlier call.
  static wxDialog* asked = nullptr;
  bool waiting = false;
  wxDialog* dialog = dialogToEnd(waiting);
  if (!dialog) return waiting;
  if (auto* box = dynamic_cast<CMessageBox*>(dialog)) {
    box->EndModal(box->idleId());
  } else if (dialog == asked) {
    dialog->EndModal(wxID_CANCEL);
  } else {
    dialog->Close();
  }
  asked = dialog;
  return true;
}
