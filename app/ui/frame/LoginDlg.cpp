/*
 * Runs two modal dialogs over the user levels: one checks a level's password, the other changes
 * it. Each builds its controls once in layout(), which ShowModal() and onOk() both call first, so
 * onOk() also works on a dialog that was never shown. The index in the level list is the level
 * number itself and goes unchanged to the password functions. onOk() maps each answer either to a
 * prompt that leaves the dialog open or to finish(), which ends it. Settings and stored passwords
 * come from the shared parameter block, which may be absent.
 */
#include "app/ui/frame/LoginDlg.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "app/core/AppServices.h"
#include "app/core/PasswordHash.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/ui/frame/Controls.h"
#include "app/ui/frame/NumTouchKeyboard.h"
#include "app/ui/framecore/Login.h"

namespace {

// The order is the level number, 0 to 2: fillLevels() appends the keys in this order and onOk()
// reads the selection back as the level.
constexpr const wchar_t* kLevelKeys[3] = {L"UI_pwType_Operator", L"UI_pwType_CraftDebug", L"UI_pwType_Admin"};

int largeFontHeight() {
  const SysParaBlock* block = getSysParaBlock();
  // 16 stands in while there is no parameter block, so the dialog can still be sized.
  return block ? block->soft.uiLargeFontSize : 16;
}

bool keypadFlagOfBlock() {
  const SysParaBlock* block = getSysParaBlock();
  return block && block->displayOptions.numKeyboardForLogin;
}

// The row the keypad of a password box edits: text, 0 to 999999999.
ParaDef passwordKeypadRow() {
  ParaDef row;
  row.type = kParaText;
  row.minValue = 0;
  row.maxValue = 999999999;
  return row;
}

void openKeypadFor(wxWindow* parent, wxTextCtrl* box) {
  std::wstring value;
  // The keypad starts empty, not with the present text, and its value replaces the whole content.
  // If it returns false the box is unchanged. ChangeValue sends no text event.
  if (runNumKeypad(parent, passwordKeypadRow(), L"", value)) box->ChangeValue(wxString(value));
}

void fillLevels(wxComboBox* box, int selection) {
  for (const wchar_t* key : kLevelKeys) box->Append(wxString(tr(key)));
  box->SetSelection(selection);
}

}  // namespace

// ---- Login ----

CLoginDlg::CLoginDlg(wxWindow* parent, const std::wstring& title, bool keypadButton)
    : CBCGParaDlg(parent, nullptr), title_(title), keypadFlag_(keypadButton) {
  // passwordBox_ is still null here; it is read when the event comes, and the controls that send
  // these events exist only after layout().
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { openKeypadFor(this, passwordBox_); }, kIdKeypad);
  Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { passwordBox_->SetFocus(); }, kIdLevel);
}

// Out-of-range values go to the nearest end: -1 gives 0, 5 gives 2. Call it before layout(), which
// reads level_ once to preselect the list.
void CLoginDlg::setLevel(int level) { level_ = level < 0 ? 0 : level > 2 ? 2 : level; }

void CLoginDlg::layout() {
  if (laidOut_) return;
  laidOut_ = true;
  const int f = largeFontHeight();
  const int m = margin;
  const int d = buttonHeight;
  dialogWidth = 25 * f;
  dialogHeight = 2 * (3 * m + 2 * f + d);
  styleDialog();
  SetTitle(wxString(title_));
  comboFont_ = ui::uiFont(18, wxFONTWEIGHT_MEDIUM);
  const int wc = dialogWidth;
  const int hc = dialogHeight;
  // The gap between rows. With margin 10, button height 30 and font height 16, the height is 2 *
  // (30 + 32 + 30) = 184 and the gap (184 - 90 - 10) / 3 = 28, which puts the password row at y =
  // 86.
  const int s = (hc - 3 * d - m) / 3;

  const int labelRight = m + (wc - 2 * m) / 4;
  addStatic(wxString(tr(L"UI_PwReset_type")), wxRect(m, s, labelRight - m, d), largeFont,
            wxALIGN_LEFT);
  levelBox_ = ui::makeCombo(this, kIdLevel, wxRect(labelRight + s, s, wc - m - labelRight - s, d), wxCB_READONLY);
  levelBox_->SetFont(comboFont_);
  fillLevels(levelBox_, level_);

  const int y2 = s + d + s;
  addStatic(wxString(tr(L"Level_PW")), wxRect(m, y2, labelRight - m, d), largeFont, wxALIGN_LEFT);
  int editRight = wc - m;
  if (keypadFlag_) {
    // The keypad button is a third wider than high, and the edit box gives up that width plus 3
    // pixels.
    const int w = 4 * d / 3;
    keypad_ = ui::makeButton(this, kIdKeypad, wxS("..."), wxRect(wc - m - w, y2, w, d));
    keypad_->SetFont(normalFont);
    editRight = wc - m - w - 3;
  }
  // Without wxTE_PROCESS_ENTER the box would send no wxEVT_TEXT_ENTER, and the handler below would
  // not run.
  passwordBox_ = ui::makeEdit(this, kIdPassword, wxRect(labelRight + s, y2, editRight - labelRight - s, d),
                              wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  passwordBox_->SetFont(largeFont);
  passwordBox_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { onOk(); });
  passwordBox_->SetFocus();
}

int CLoginDlg::ShowModal() {
  layout();
  return CBCGParaDlg::ShowModal();
}

void CLoginDlg::onOk() {
  layout();
  // No selection is -1 and counts as level 0.
  const int level = levelBox_->GetSelection() < 0 ? 0 : levelBox_->GetSelection();
  const std::wstring password = passwordBox_->GetValue().ToStdWstring();
  const SysParaBlock* block = getSysParaBlock();
  const LevelPasswords passwords = block ? block->levelPasswords : LevelPasswords{};
  // The gate lives outside the dialog, so its waiting time does not end when the dialog is closed
  // and opened again.
  LoginGate& gate = programLoginGate();
  switch (gate.check(passwords, loadMasterPasswordHash(), level, password)) {
    case LoginGate::Answer::Accepted:
      // Set before finish(), because runLoginDialog() reads it as soon as ShowModal() returns.
      selectedLevel = level;
      finish(ParamDialogModel::Close::ok);
      return;
    // No message for an empty box; the focus just goes back to it.
    case LoginGate::Answer::EmptyPassword:
      break;
    case LoginGate::Answer::Wrong:
      showPrompt(tr(L"Msg_PasswardError_TryAgain"));
      passwordBox_->Clear();
      break;
    case LoginGate::Answer::Waiting: {
      // Rounded up, so the operator never reads 0 while time is left: 1 gives 1 s, 1000 gives 1 s,
      // 1001 gives 2 s.
      const long long seconds = (gate.waitLeft().count() + 999) / 1000;
      showPrompt(tr(L"Msg_LoginWait") + L" (" + std::to_wstring(seconds) + L" s)");
      passwordBox_->Clear();
      break;
    }
  }
  passwordBox_->SetFocus();
}

void CLoginDlg::onCancel() { finish(ParamDialogModel::Close::cancel); }

bool runLoginDialog(wxWindow* parent, int& level) {
  CLoginDlg dialog(parent, tr(L"Level_LoginPasswaodTietle"), keypadFlagOfBlock());
  dialog.setLevel(level);
  // On Cancel `level` keeps the caller's value.
  if (dialog.ShowModal() != wxID_OK) return false;
  level = dialog.selectedLevel;
  return true;
}

// ---- Password change ----

CPwdResetDlg::CPwdResetDlg(wxWindow* parent, const std::wstring& title, bool keypadButton)
    : CBCGParaDlg(parent, nullptr), title_(title), keypadFlag_(keypadButton) {
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent& event) {
        const int index = event.GetId() - kIdKeypadOld;
        // The bound range has ten ids but there are three boxes, so the index is checked: 10012
        // opens the keypad for the confirmation, 10013 to 10019 do nothing.
        if (index >= 0 && index < static_cast<int>(boxes_.size())) openKeypadFor(this, boxes_[static_cast<size_t>(index)]);
      },
      kIdKeypadOld, kIdKeypadOld + 9);
}

void CPwdResetDlg::layout() {
  if (laidOut_) return;
  laidOut_ = true;
  const int f = largeFontHeight();
  const int m = margin;
  const int d = buttonHeight;
  dialogWidth = 25 * f;
  dialogHeight = 2 * (m + 2 * (d + m) + 2 * f);
  styleDialog();
  SetTitle(wxString(title_));
  comboFont_ = ui::uiFont(18, wxFONTWEIGHT_MEDIUM);
  const int wc = dialogWidth;
  const int hc = dialogHeight;
  // Five rows share the height here. With margin 10, button height 30 and font height 16, the
  // height is 2 * (10 + 80 + 32) = 244 and the gap 84 / 5 = 16, so the rows start at y = 16, 62,
  // 108 and 154.
  const int s = (hc - 5 * d - m) / 5;
  const int labelRight = m + (wc - 2 * m) / 4;

  addStatic(wxString(tr(L"UI_PwReset_type")), wxRect(m, s, labelRight - m, d), largeFont, wxALIGN_LEFT);
  levelBox_ = ui::makeCombo(this, kIdLevel, wxRect(labelRight + s, s, wc - m - labelRight - s, d), wxCB_READONLY);
  levelBox_->SetFont(comboFont_);
  fillLevels(levelBox_, 0);

  // The order fixes the meaning of boxes_: onOk() reads index 0 as the old password, 1 as the new
  // one and 2 as the confirmation.
  static constexpr const wchar_t* labels[3] = {L"UI_PwReset_OldPw", L"UI_PwReset_NewPw", L"UI_PwReset_ConfirmPw"};
  int y = s;
  for (int i = 0; i < 3; ++i) {
    y += d + s;
    addStatic(wxString(tr(labels[i])), wxRect(m, y, labelRight - m, d), largeFont, wxALIGN_LEFT);
    int editRight = wc - m;
    if (keypadFlag_) {
      const int w = 4 * d / 3;
      wxButton* b = ui::makeButton(this, kIdKeypadOld + i, wxS("..."), wxRect(wc - m - w, y, w, d));
      b->SetFont(normalFont);
      keypads_.push_back(b);
      editRight = wc - m - w - 3;
    }
    wxTextCtrl* box =
        ui::makeEdit(this, kIdOld + i, wxRect(labelRight + s, y, editRight - labelRight - s, d), wxTE_PASSWORD);
    box->SetFont(largeFont);
    boxes_.push_back(box);
  }
}

int CPwdResetDlg::ShowModal() {
  layout();
  return CBCGParaDlg::ShowModal();
}

void CPwdResetDlg::onOk() {
  layout();
  SysParaBlock* block = getSysParaBlock();
  // Without the block there are no passwords to change; the dialog stays open.
  if (!block) return;
  const int level = levelBox_->GetSelection() < 0 ? 0 : levelBox_->GetSelection();
  const PasswordChange result =
      changeLevelPassword(block->levelPasswords, level, boxes_[0]->GetValue().ToStdWstring(),
                          boxes_[1]->GetValue().ToStdWstring(), boxes_[2]->GetValue().ToStdWstring(),
                          levelPasswordFile(), loadMasterPasswordHash());
  switch (result) {
    // The three refusals leave the dialog open with the typed text in place, so the operator can
    // correct one box.
    case PasswordChange::OldWrong:
      showPrompt(tr(L"Level_OldPwError"));
      boxes_[0]->SetFocus();
      return;
    case PasswordChange::NewNotEqual:
      showPrompt(tr(L"Level_NewPwNotEqual"));
      return;
    case PasswordChange::BadFormat:
      showPrompt(tr(L"Level_NewPwFormat"));
      return;
    case PasswordChange::WriteFailed:
      appLog("Error", L"LevelPassword.txt: the new password could not be written");
      showPrompt(tr(L"Level_pwWriteFailed"));
      finish(ParamDialogModel::Close::ok);
      return;
    case PasswordChange::Changed:
    // A new password equal to the stored state is reported as success too.
    case PasswordChange::Unchanged:
      showPrompt(tr(L"Level_pwChangeSuccess"));
      finish(ParamDialogModel::Close::ok);
      return;
  }
}

void CPwdResetDlg::onCancel() { finish(ParamDialogModel::Close::cancel); }
