#pragma once
// The password prompt of the start-up for a configured user level below 3: one masked box for
// the password of the level, checked against the level's salted hash.
#include <wx/dialog.h>

#include <string>

#include "shared/SysParaBlock.h"

class wxTextCtrl;

class CLoginPrompt : public wxDialog {
 public:
  // `level` is brought into 0..2.
  CLoginPrompt(wxWindow* parent, const std::wstring& title, const LevelPasswords& passwords, int level);

  int level() const { return level_; }
  wxTextCtrl* passwordBox() const { return passwordBox_; }

  // The OK button: true, and the dialog ends with wxID_OK, when the password is accepted. An
  // empty password (above the Operator level) keeps the dialog open; a wrong one shows
  // "Msg_PasswardError_TryAgain" and empties the box. There is no limit on attempts.
  bool tryAccept();

 private:
  LevelPasswords passwords_;
  int level_;
  wxTextCtrl* passwordBox_ = nullptr;
};

// Runs the prompt modally with the title "Level_LoginPasswaodTietle" and the live block's
// passwords; true with the accepted level in `level`.
bool runLoginPrompt(int& level);
