#pragma once
// The login dialog (pick a user level and enter its password) and the password dialog (change a
// level's password). Both are modal and lay themselves out from the UI font heights; with the
// keypad flag a "..." button beside each password box opens the on-screen keypad.
#include <string>
#include <vector>

#include "app/params/gui/ParamDialog.h"

class wxComboBox;
class wxTextCtrl;

class CLoginDlg : public CBCGParaDlg {
 public:
  enum Ids : int { kIdKeypad = 10004, kIdLevel = 10020, kIdPassword = 10021 };

  CLoginDlg(wxWindow* parent, const std::wstring& title, bool keypadButton);

  // The level preselected in the list, brought into 0..2.
  void setLevel(int level);
  // Builds the controls (once, before the dialog is shown).
  void layout();
  int ShowModal() override;

  // The accepted level, valid after wxID_OK.
  int selectedLevel = 0;

  wxComboBox* levelBox() const { return levelBox_; }
  wxTextCtrl* passwordBox() const { return passwordBox_; }
  wxButton* keypadButton() const { return keypad_; }
  // OK as the button would run it.
  void onOk() override;

 protected:
  void onCancel() override;

 private:
  std::wstring title_;
  bool keypadFlag_;
  int level_ = 0;
  bool laidOut_ = false;
  wxComboBox* levelBox_ = nullptr;
  wxTextCtrl* passwordBox_ = nullptr;
  wxButton* keypad_ = nullptr;
  wxFont comboFont_;
};

class CPwdResetDlg : public CBCGParaDlg {
 public:
  enum Ids : int { kIdKeypadOld = 10010, kIdLevel = 10020, kIdOld = 10021, kIdNew = 10022, kIdConfirm = 10023 };

  CPwdResetDlg(wxWindow* parent, const std::wstring& title, bool keypadButton);
  void layout();
  int ShowModal() override;

  wxComboBox* levelBox() const { return levelBox_; }
  // 0 old, 1 new, 2 confirmation.
  wxTextCtrl* passwordBox(int index) const { return boxes_[static_cast<size_t>(index)]; }
  void onOk() override;

 protected:
  void onCancel() override;

 private:
  std::wstring title_;
  bool keypadFlag_;
  bool laidOut_ = false;
  wxComboBox* levelBox_ = nullptr;
  std::vector<wxTextCtrl*> boxes_;
  std::vector<wxButton*> keypads_;
  wxFont comboFont_;
};

// The start-up login: runs CLoginDlg with the title "Level_LoginPasswaodTietle", the keypad flag
// and `level` preselected; true with the accepted level in `level`.
bool runLoginDialog(wxWindow* parent, int& level);
