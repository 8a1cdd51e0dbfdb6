#pragma once
// The rules of the login and password dialogs without their windows: the check of a level's
// password (with the master password and a growing wait after repeated wrong passwords), the
// checks of a password change and the write of a changed password.
#include <chrono>
#include <filesystem>
#include <string>

#include "shared/SysParaBlock.h"

class LoginGate {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Answer {
    Accepted,
    EmptyPassword,  // above the Operator level: the focus goes back to the password box
    Wrong,
    Waiting,        // too many wrong passwords: no check until the wait is over
  };

  // Checks the password of a level 0..2: the Operator level takes an empty password; the level's
  // password or the master password (`masterHash`, empty for none) opens the level (salted
  // hashes, compared in constant time). From the third wrong password in a row each further
  // check waits 1 s, then 2, 4 ... up to 30 s.
  Answer check(const LevelPasswords& passwords, const std::wstring& masterHash, int level,
               const std::wstring& password, Clock::time_point now = Clock::now());
  // Time left before the next check; zero when none is due.
  std::chrono::milliseconds waitLeft(Clock::time_point now = Clock::now()) const;
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
  Clock::time_point waitUntil_{};
};

// The gate every login dialog of the program shares.
LoginGate& programLoginGate();

enum class PasswordChange {
  Changed,         // stored in memory and written to the file
  Unchanged,       // the new password equals the old one: nothing written
  OldWrong,        // "Level_OldPwError"
  NewNotEqual,     // "Level_NewPwNotEqual"
  BadFormat,       // "Level_NewPwFormat"
  WriteFailed,     // stored in memory, the file could not be written
};

// Four or more characters, each an ASCII digit or letter.
bool passwordFormatOk(const std::wstring& password);

// The key of a level's password entry ("Operator", "CraftDebug", "Admin", "System").
const wchar_t* levelPasswordKey(int level);
// <local application data>/K7M/LevelPassword.txt.
std::filesystem::path levelPasswordFile();

// The checks and the change of a level's (0..2) password: the old password must be the level's
// (the master password is no old password, except for a level whose entry holds no usable hash,
// such as a damaged one: that level is reset with `masterHash`), the two new ones equal and well
// formed. A changed password is kept as a salted hash in `passwords` and written to the file
// under section "LevelPW" (the file's other entries stay; a new file is readable by its owner only).
PasswordChange changeLevelPassword(LevelPasswords& passwords, int level, const std::wstring& oldPassword,
                                   const std::wstring& newPassword, const std::wstring& confirmPassword,
                                   const std::filesystem::path& file = levelPasswordFile(),
                                   const std::wstring& masterHash = {});
