/*
 * Asks for the password of one user level in a modal dialog and reports whether it was accepted.
 * runLoginPrompt takes the passwords from the live parameter block, the dialog keeps its own copy
 * of them, and both the OK button and the Enter key end in tryAccept. The caller's level is
 * written only after the dialog has closed with wxID_OK.
 */
#include "app/core/gui/LoginPrompt.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/core/AppServices.h"
#include "app/core/MainApp.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"

namespace {

std::wstring levelName(int level) {
  switch (level) {
    case 0: return tr(L"UI_pwType_Operator");
    case 1: return tr(L"UI_pwType_CraftDebug");
    default: return tr(L"UI_pwType_Admin");
  }
}

}  // namespace

CLoginPrompt::CLoginPrompt(wxWindow* parent, const std::wstring& title, const LevelPasswords& passwords, int level)
    : wxDialog(parent, wxID_ANY, wxString(title)),
      passwords_(passwords),
      level_(level < 0 ? 0 : level > 2 ? 2 : level) {
  auto* rows = new wxFlexGridSizer(2, 5, 10);
  rows->AddGrowableCol(1);
  rows->Add(new wxStaticText(this, wxID_ANY, wxString(tr(L"UI_PwReset_type"))), 0, wxALIGN_CENTER_VERTICAL);
  rows->Add(new wxStaticText(this, wxID_ANY, wxString(levelName(level_))), 0, wxALIGN_CENTER_VERTICAL);
  rows->Add(new wxStaticText(this, wxID_ANY, wxString(tr(L"Level_PW"))), 0, wxALIGN_CENTER_VERTICAL);
  passwordBox_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(240, -1),
                                wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  rows->Add(passwordBox_, 1, wxEXPAND);

  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(rows, 1, wxEXPAND | wxALL, 10);
  outer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(outer);
  CentreOnScreen();

  // The handler does not skip the event, so wxDialog's own OK handling, which would close the
  // dialog unchecked, does not run.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { tryAccept(); }, wxID_OK);
  passwordBox_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { tryAccept(); });
  passwordBox_->SetFocus();
}

bool CLoginPrompt::tryAccept() {
  const std::wstring password = passwordBox_->GetValue().ToStdWstring();
  if (loginAccepts(passwords_, level_, password)) {
    // EndModal is valid only inside ShowModal; otherwise just the return code is recorded.
    if (IsModal()) EndModal(wxID_OK);
    else SetReturnCode(wxID_OK);
    return true;
  }
  // An empty box that was refused gets no message, only the focus back.
  if (!password.empty()) {
    showPrompt(tr(L"Msg_PasswardError_TryAgain"));
    passwordBox_->Clear();
  }
  passwordBox_->SetFocus();
  return false;
}

bool runLoginPrompt(int& level) {
  const SysParaBlock* block = getSysParaBlock();
  if (!block) return false;
  CLoginPrompt prompt(nullptr, tr(L"Level_LoginPasswaodTietle"), block->levelPasswords, level);
  if (prompt.ShowModal() != wxID_OK) return false;
  // This is the level after the constructor's clamp: 5 comes back as 2.
  level = prompt.level();
  return true;
}
