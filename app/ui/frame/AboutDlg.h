#pragma once
// The about box (the program's title and the controller's version; switching the user level and
// changing a level's password) and the prompt dialog (one line of free text or of a signed whole
// number).
#include <string>

#include <wx/dialog.h>

#include "app/params/gui/ParamDialog.h"

class wxButton;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

class CAboutDlg : public wxDialog {
 public:
  enum Ids : int { kIdOk = 9000, kIdChangePassword = 10003, kIdSwitch = 10004 };

  explicit CAboutDlg(wxWindow* parent);

  // The level really changed through the switch button.
  bool levelChanged = false;

  wxButton* okButton() const { return ok_; }
  wxButton* switchButton() const { return switch_; }
  wxButton* changePasswordButton() const { return change_; }
  wxStaticText* titleLine() const { return titleLine_; }

  void onSwitchLevel();
  void onChangePassword();

  // The dialog's title line: the program's title, and " [" + the card version + "]" with a link.
  static std::wstring titleText(const std::wstring& programTitle, bool connected, int cardVersion);

 private:
  wxFont font_;
  wxButton* ok_ = nullptr;
  wxButton* switch_ = nullptr;
  wxButton* change_ = nullptr;
  wxStaticText* titleLine_ = nullptr;
  wxStaticBitmap* logo_ = nullptr;
  ClientLayout clientLayout_{*this, 12 + 30};  // the bottom row: margin and button height
};

class CCodeInputDlg : public CBCGParaDlg {
 public:
  static constexpr int kIdEdit = 10000;

  // Mode 1: any text; mode 2: a signed whole number or nothing.
  CCodeInputDlg(wxWindow* parent, const std::wstring& prompt, int mode, const std::wstring& title = {});
  void layout();
  int ShowModal() override;

  const std::wstring& resultText() const { return result_; }
  wxTextCtrl* editBox() const { return edit_; }
  void onOk() override;

 protected:
  void onCancel() override;

 private:
  std::wstring prompt_;
  int mode_;
  std::wstring result_;
  bool laidOut_ = false;
  wxTextCtrl* edit_ = nullptr;
};
