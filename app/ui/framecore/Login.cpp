/*
 * Decides whether a password opens a level and whether a level's password may be replaced. The
 * gate remembers the failures in a row and the time until which checks are held back, so callers
 * must share one gate for the wait to apply to them all. A password change does not go through the
 * gate; it runs its own checks in order and reports the first that fails.
 */
#include "app/ui/framecore/Login.h"

#include <algorithm>

#include "app/core/AppPaths.h"
#include "app/core/PasswordHash.h"

LoginGate& programLoginGate() {
  static LoginGate gate;
  return gate;
}

std::chrono::milliseconds LoginGate::waitLeft(Clock::time_point now) const {
  if (now >= waitUntil_) return std::chrono::milliseconds(0);
  // Rounded up, so a remainder below one millisecond still counts as waiting and does not read as
  // zero.
  return std::chrono::ceil<std::chrono::milliseconds>(waitUntil_ - now);
}

LoginGate::Answer LoginGate::check(const LevelPasswords& passwords, const std::wstring& masterHash, int level,
                                   const std::wstring& password, Clock::time_point now) {
  // Levels outside the range are moved to the nearest end: -1 becomes 0 and 3 becomes 2.
  if (level < 0 || level > 2) level = level < 0 ? 0 : 2;
  if (level == 0 && password.empty()) {
    failures_ = 0;
    return Answer::Accepted;
  }
  if (password.empty()) return Answer::EmptyPassword;
  // An attempt during the wait is not verified, adds no failure and does not extend the wait.
  if (waitLeft(now).count() > 0) return Answer::Waiting;
  const std::wstring* hash = passwords.forLevel(level);
  const bool levelOk = hash && verifyPassword(*hash, password);
  // Both hashes are always computed, so the time taken does not tell which one matched.
  const bool masterOk = !masterHash.empty() && verifyPassword(masterHash, password);
  if (levelOk || masterOk) {
    failures_ = 0;
    return Answer::Accepted;
  }
  ++failures_;
  if (failures_ >= 3) {
    // The third failure waits 1 s, the fourth 2 s, the seventh 16 s. The cap of 5 doublings keeps
    // the shift small, and its 32 s is cut to 30.
    const int doublings = std::min(failures_ - 3, 5);
    const auto wait = std::chrono::seconds(std::min(1 << doublings, 30));
    waitUntil_ = now + wait;
  }
  return Answer::Wrong;
}

bool passwordFormatOk(const std::wstring& password) {
  if (password.size() < 4) return false;
  return std::all_of(password.begin(), password.end(), [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
  });
}

const wchar_t* levelPasswordKey(int level) {
  static constexpr const wchar_t* keys[] = {L"Operator", L"CraftDebug", L"Admin", L"System"};
  return level >= 0 && level < 4 ? keys[level] : L"";
}

std::filesystem::path levelPasswordFile() { return userDataDir() / "LevelPassword.txt"; }

PasswordChange changeLevelPassword(LevelPasswords& passwords, int level, const std::wstring& oldPassword,
                                   const std::wstring& newPassword, const std::wstring& confirmPassword,
                                   const std::filesystem::path& file, const std::wstring& masterHash) {
  std::wstring* stored = level >= 0 && level <= 2 ? passwords.forLevel(level) : nullptr;
  if (!stored) return PasswordChange::OldWrong;
  // The master password is consulted only when the stored entry is not a hash; a level with a
  // proper hash needs its own old password.
  const bool oldOk = isPasswordHash(*stored) ? verifyPassword(*stored, oldPassword)
                                             : !masterHash.empty() && verifyPassword(masterHash, oldPassword);
  if (!oldOk) return PasswordChange::OldWrong;
  if (newPassword != confirmPassword) return PasswordChange::NewNotEqual;
  if (!passwordFormatOk(newPassword)) return PasswordChange::BadFormat;
  if (newPassword == oldPassword) return PasswordChange::Unchanged;
  const std::wstring hash = hashPassword(newPassword);
  // Without a hash the change stops here, before the stored entry is touched.
  if (hash.empty()) return PasswordChange::WriteFailed;
  *stored = hash;
  return writeLevelPassword(file, passwords, level) ? PasswordChange::Changed : PasswordChange::WriteFailed;
}
