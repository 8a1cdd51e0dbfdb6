// The login and password rules: levels and the master password, the wait after wrong passwords,
// the checks of a password change and the password file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/core/PasswordHash.h"
#include "app/ui/framecore/Login.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "tests/support/TestEnv.h"

namespace {

using Clock = LoginGate::Clock;
using Answer = LoginGate::Answer;

LevelPasswords shippedPasswords() {
  LevelPasswords p;
  p.operatorPassword = hashPassword(L"7351");
  p.craftDebugPassword = hashPassword(L"8624");
  p.adminPassword = hashPassword(L"5907");
  return p;
}

TEST(Login, LevelsAndTheMasterPassword) {
  const LevelPasswords passwords = shippedPasswords();
  const std::wstring master = hashPassword(L"vokd");
  LoginGate gate;
  const auto t = Clock::now();
  EXPECT_EQ(gate.check(passwords, master, 0, L"", t), Answer::Accepted);  // the Operator needs none
  EXPECT_EQ(gate.check(passwords, master, 1, L"", t), Answer::EmptyPassword);
  EXPECT_EQ(gate.check(passwords, master, 2, L"", t), Answer::EmptyPassword);
  EXPECT_EQ(gate.check(passwords, master, 1, L"8624", t), Answer::Accepted);
  EXPECT_EQ(gate.check(passwords, master, 2, L"5907", t), Answer::Accepted);
  for (int level = 0; level <= 2; ++level) EXPECT_EQ(gate.check(passwords, master, level, L"vokd", t), Answer::Accepted);
  EXPECT_EQ(gate.check(passwords, master, 2, L"8624", t), Answer::Wrong);  // another level's password
  EXPECT_EQ(gate.check(passwords, master, 2, L"5907 ", t), Answer::Wrong);
  EXPECT_EQ(gate.check(passwords, master, 2, L"VOKD", t), Answer::Wrong);
  // Without a master password in the settings only the level's own opens it.
  LoginGate plain;
  EXPECT_EQ(plain.check(passwords, L"", 2, L"vokd", t), Answer::Wrong);
}

TEST(Login, WrongPasswordsInARowMakeTheNextTryWait) {
  const LevelPasswords passwords = shippedPasswords();
  LoginGate gate;
  auto t = Clock::now();
  EXPECT_EQ(gate.check(passwords, L"", 2, L"1", t), Answer::Wrong);
  EXPECT_EQ(gate.check(passwords, L"", 2, L"2", t), Answer::Wrong);
  EXPECT_EQ(gate.waitLeft(t).count(), 0);
  EXPECT_EQ(gate.check(passwords, L"", 2, L"3", t), Answer::Wrong);
  EXPECT_EQ(gate.waitLeft(t), std::chrono::milliseconds(1000));
  // While waiting even the right password is not checked.
  EXPECT_EQ(gate.check(passwords, L"", 2, L"5907", t + std::chrono::milliseconds(500)), Answer::Waiting);
  t += std::chrono::seconds(1);
  EXPECT_EQ(gate.check(passwords, L"", 2, L"4", t), Answer::Wrong);
  EXPECT_EQ(gate.waitLeft(t), std::chrono::milliseconds(2000));
  // The wait doubles and stops growing at 30 s.
  for (int i = 0; i < 10; ++i) {
    t += gate.waitLeft(t);
    EXPECT_EQ(gate.check(passwords, L"", 2, L"x", t), Answer::Wrong);
  }
  EXPECT_EQ(gate.waitLeft(t), std::chrono::milliseconds(30000));
  t += gate.waitLeft(t);
  EXPECT_EQ(gate.check(passwords, L"", 2, L"5907", t), Answer::Accepted);
  EXPECT_EQ(gate.failures(), 0);
  EXPECT_EQ(gate.check(passwords, L"", 2, L"x", t), Answer::Wrong);
  EXPECT_EQ(gate.waitLeft(t).count(), 0);
}

TEST(Login, NewPasswordFormat) {
  for (const wchar_t* ok : {L"abcd", L"Ab12", L"ZZZZZZZZZZZZZZZZZZZZZZZZ9"}) EXPECT_TRUE(passwordFormatOk(ok)) << ok;
  for (const wchar_t* bad : {L"", L"abc", L"ab_cd", L"ab cd", L"abc\u00e9", L"\u5bc6\u7801\u5bc6\u7801"})
    EXPECT_FALSE(passwordFormatOk(bad)) << std::wstring(bad).size();
}

TEST(Login, PasswordChangeChecksAndTheFile) {
  k7mtest::TempDir dir;
  const auto file = dir.path() / "LevelPassword.txt";
  LevelPasswords passwords = shippedPasswords();

  EXPECT_EQ(changeLevelPassword(passwords, 1, L"vokd", L"abcd", L"abcd", file), PasswordChange::OldWrong);
  EXPECT_EQ(changeLevelPassword(passwords, 1, L"8624", L"abcd", L"abce", file), PasswordChange::NewNotEqual);
  EXPECT_EQ(changeLevelPassword(passwords, 1, L"8624", L"abc", L"abc", file), PasswordChange::BadFormat);
  EXPECT_EQ(changeLevelPassword(passwords, 1, L"8624", L"", L"", file), PasswordChange::BadFormat);
  EXPECT_EQ(changeLevelPassword(passwords, 1, L"8624", L"8624", L"8624", file), PasswordChange::Unchanged);
  EXPECT_FALSE(std::filesystem::exists(file));  // nothing written yet

  EXPECT_EQ(changeLevelPassword(passwords, 1, L"8624", L"New1", L"New1", file), PasswordChange::Changed);
  EXPECT_TRUE(verifyPassword(passwords.craftDebugPassword, L"New1"));
  const std::string text = k7mtest::readAll(file);
  EXPECT_NE(text.find("[LevelPW]"), std::string::npos) << text;
  EXPECT_NE(text.find("CraftDebug=pbkdf2-sha256$"), std::string::npos) << text;
  EXPECT_EQ(text.find("New1"), std::string::npos) << text;  // never in the clear
  // A new file holds every level's entry (a missing one refuses its level): the others keep
  // the passwords they had.
  EXPECT_EQ(platform::getProfileStringW(file, L"LevelPW", L"Admin", L""), passwords.adminPassword);
  EXPECT_TRUE(verifyPassword(platform::getProfileStringW(file, L"LevelPW", L"Admin", L""), L"5907"));
  EXPECT_TRUE(verifyPassword(platform::getProfileStringW(file, L"LevelPW", L"Operator", L""), L"7351"));
  EXPECT_EQ(platform::getProfileStringW(file, L"LevelPW", L"CraftDebug", L""), passwords.craftDebugPassword);

  // The old password is the new one now.
  EXPECT_EQ(changeLevelPassword(passwords, 1, L"8624", L"abcd", L"abcd", file), PasswordChange::OldWrong);
  EXPECT_EQ(changeLevelPassword(passwords, 0, L"7351", L"0000", L"0000", file), PasswordChange::Changed);
  EXPECT_EQ(platform::getProfileStringW(file, L"LevelPW", L"CraftDebug", L""), passwords.craftDebugPassword);

  // A file that cannot be written: the change holds for the session and is reported.
  const auto blocked = dir.path() / "no" / "such" / "folder" / "LevelPassword.txt";
  std::filesystem::create_directories(dir.path() / "no");
  k7mtest::writeAll(dir.path() / "no" / "such", "a file where a folder should be");
  EXPECT_EQ(changeLevelPassword(passwords, 2, L"5907", L"Adm1n", L"Adm1n", blocked), PasswordChange::WriteFailed);
  EXPECT_TRUE(verifyPassword(passwords.adminPassword, L"Adm1n"));
  // Levels outside 0..2 have no password to change.
  EXPECT_EQ(changeLevelPassword(passwords, 3, L"x", L"abcd", L"abcd", file), PasswordChange::OldWrong);
}

// A level whose stored entry is damaged opens with no password of its own and is reset with the
// master password as the old password; an intact level never takes the master password there.
TEST(Login, ADamagedLevelIsRefusedAndResetWithTheMasterPassword) {
  k7mtest::TempDir dir;
  const auto file = dir.path() / "LevelPassword.txt";
  const std::wstring master = hashPassword(L"vokd");
  LevelPasswords passwords = shippedPasswords();
  passwords.adminPassword = L"pbkdf2-sha256$damaged";
  LoginGate gate;
  EXPECT_EQ(gate.check(passwords, L"", 2, L"5907"), Answer::Wrong);
  EXPECT_EQ(changeLevelPassword(passwords, 2, L"5907", L"Adm1n", L"Adm1n", file, master), PasswordChange::OldWrong);
  EXPECT_EQ(changeLevelPassword(passwords, 2, L"vokd", L"Adm1n", L"Adm1n", file), PasswordChange::OldWrong);  // no master known
  EXPECT_EQ(changeLevelPassword(passwords, 1, L"vokd", L"Craft1", L"Craft1", file, master), PasswordChange::OldWrong);
  EXPECT_EQ(changeLevelPassword(passwords, 2, L"vokd", L"Adm1n", L"Adm1n", file, master), PasswordChange::Changed);
  EXPECT_TRUE(verifyPassword(passwords.adminPassword, L"Adm1n"));
  EXPECT_EQ(platform::getProfileStringW(file, L"LevelPW", L"Admin", L""), passwords.adminPassword);
  EXPECT_EQ(gate.check(passwords, L"", 2, L"Adm1n"), Answer::Accepted);
  // Now intact: the master password is no old password any more.
  EXPECT_EQ(changeLevelPassword(passwords, 2, L"vokd", L"Adm2n", L"Adm2n", file, master), PasswordChange::OldWrong);
}

// The password file is readable by its owner alone, and stays so through every rewrite.
TEST(Login, ThePasswordFileIsPrivate) {
  k7mtest::TempDir dir;
  const auto file = dir.path() / "LevelPassword.txt";
  const mode_t mask = ::umask(022);
  const auto mode = [&] {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
  };
  LevelPasswords passwords = shippedPasswords();
  ASSERT_EQ(changeLevelPassword(passwords, 1, L"8624", L"New1", L"New1", file), PasswordChange::Changed);
  EXPECT_EQ(mode(), 0600u);
  ASSERT_EQ(changeLevelPassword(passwords, 2, L"5907", L"New2", L"New2", file), PasswordChange::Changed);
  EXPECT_EQ(mode(), 0600u);
  ::umask(mask);
}

// An existing password file readable by others is made private by the next change; a file that
// cannot be read is replaced, its other levels kept refused.
TEST(Login, AChangeMakesAnOpenPasswordFilePrivateAndReplacesAnUnreadableOne) {
  k7mtest::TempDir dir;
  const auto file = dir.path() / "LevelPassword.txt";
  const std::wstring master = hashPassword(L"vokd");
  LevelPasswords passwords = shippedPasswords();
  k7mtest::writeAll(file, "; kept\n[LevelPW]\nOperator=" + platform::toUtf8(passwords.operatorPassword) + "\n");
  std::filesystem::permissions(file, std::filesystem::perms(0644));
  ASSERT_EQ(changeLevelPassword(passwords, 1, L"8624", L"New1", L"New1", file), PasswordChange::Changed);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(k7mtest::readAll(file).find("; kept"), std::string::npos);

  // Zero bytes in the file: the program refused every level at start; the reset of one level
  // writes a readable file in which the others are still damaged entries.
  k7mtest::writeAll(file, std::string(64, '\0'));
  for (int level = 0; level < 4; ++level) *passwords.forLevel(level) = kDamagedPasswordEntry;
  ASSERT_EQ(changeLevelPassword(passwords, 2, L"vokd", L"Adm1n", L"Adm1n", file, master), PasswordChange::Changed);
  EXPECT_TRUE(unreadablePasswordFile(file).empty());
  EXPECT_TRUE(verifyPassword(platform::getProfileStringW(file, L"LevelPW", L"Admin", L""), L"Adm1n"));
  EXPECT_EQ(platform::getProfileStringW(file, L"LevelPW", L"CraftDebug", L""), kDamagedPasswordEntry);
  EXPECT_EQ(platform::getProfileStringW(file, L"LevelPW", L"Operator", L""), kDamagedPasswordEntry);
}

TEST(Login, TheMasterPasswordComesFromTheShippedSettings) {
  k7mtest::ScopedAppDirs dirs;
  EXPECT_EQ(loadMasterPasswordHash(), L"");
  k7mtest::writeAll(dirs.exeDir() / "File" / "DefaultSettings.ini", "[Login]\nMasterPassword=vokd\n");
  const std::wstring hash = loadMasterPasswordHash();
  EXPECT_TRUE(isPasswordHash(hash));
  EXPECT_TRUE(verifyPassword(hash, L"vokd"));
}

}  // namespace
