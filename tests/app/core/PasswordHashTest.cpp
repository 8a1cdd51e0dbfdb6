/*
 * Checks the salted password texts that hashPassword makes and how level passwords are loaded from
 * an ini file. The first two tests turn a password into a text and put good, wrong and damaged
 * texts through isPasswordHash and verifyPassword. The last two place a DefaultSettings.ini under
 * a test directory before calling loadDefaultLevelPasswords, which takes no path, and then look at
 * the fields it filled.
 */
#include "app/core/PasswordHash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(PasswordHash, SaltedHashVerifiesOnlyItsPassword) {
  const std::wstring hash = hashPassword(L"Ab1 \u00e9\u4e2d");
  ASSERT_TRUE(isPasswordHash(hash)) << hash;
  EXPECT_EQ(hash.find(L"Ab1"), std::wstring::npos);
  EXPECT_TRUE(verifyPassword(hash, L"Ab1 \u00e9\u4e2d"));
  // Near misses: nothing at all, a prefix, one letter in another case, and one blank too many at
  // the end.
  for (const wchar_t* wrong : {L"", L"Ab1", L"ab1 \u00e9\u4e2d", L"Ab1 \u00e9\u4e2d "}) {
    EXPECT_FALSE(verifyPassword(hash, wrong)) << wrong;
  }
  EXPECT_NE(hashPassword(L"same"), hashPassword(L"same"));  // a fresh salt every time

  // An empty password is hashed like any other, so it verifies against itself and not against
  // other input.
  const std::wstring empty = hashPassword(L"");
  EXPECT_TRUE(verifyPassword(empty, L""));
  EXPECT_FALSE(verifyPassword(empty, L"x"));
}

TEST(PasswordHash, MalformedTextsNeverVerify) {
  const std::wstring good = hashPassword(L"pw");
  // The scheme name takes 13 characters, so its '$' is at index 13 and a search from 14 finds the
  // one after the iteration count. The salt is the 32 hex digits behind it.
  const std::wstring salt = good.substr(good.find(L'$', 14) + 1, 32);
  const std::wstring hash = good.substr(good.rfind(L'$') + 1);
  const std::wstring cases[] = {
      L"",
      L"pw",
      good.substr(0, good.size() - 2),                        // hash cut short
      good + L"$",                                            // a fifth part
      L"pbkdf2-sha1$100000$" + salt + L"$" + hash,            // another scheme
      L"pbkdf2-sha256$0$" + salt + L"$" + hash,               // no iterations
      L"pbkdf2-sha256$999999999$" + salt + L"$" + hash,       // would run for minutes
      L"pbkdf2-sha256$-5$" + salt + L"$" + hash,
      L"pbkdf2-sha256$100000$$" + hash,                       // no salt
      L"pbkdf2-sha256$100000$" + salt + L"0$" + hash,         // odd hex
      L"pbkdf2-sha256$100000$" + salt + L"$" + hash.substr(0, 62) + L"zz",
      L"pbkdf2-sha256$100000$" + std::wstring(130, L'a') + L"$" + hash,
  };
  // The password tried is the right one, so a match can fail only because of the text. Even a
  // stored plain "pw" is not accepted for "pw".
  for (const std::wstring& text : cases) {
    EXPECT_FALSE(isPasswordHash(text)) << text;
    EXPECT_FALSE(verifyPassword(text, L"pw")) << text;
  }
  EXPECT_EQ(passwordHashFromSetting(good), good);  // a hash text stays as it is
  EXPECT_TRUE(passwordHashFromSetting(L"").empty());
  EXPECT_TRUE(verifyPassword(passwordHashFromSetting(L"pw"), L"pw"));
}

TEST(DefaultLevelPasswords, ShippedDefaultsLoadAsHashes) {
  k7mtest::ScopedAppDirs dirs;
  const std::filesystem::path shipped = std::filesystem::path(K7M_SOURCE_DIR) / "runtime/File/DefaultSettings.ini";
  std::filesystem::copy_file(shipped, dirs.exeDir() / "File" / "DefaultSettings.ini");

  LevelPasswords passwords;
  ASSERT_TRUE(loadDefaultLevelPasswords(passwords));
  // The order matters: a key's index is also the level number given to forLevel.
  const wchar_t* keys[] = {L"Operator", L"CraftDebug", L"Admin", L"System"};
  for (int level = 0; level < 4; ++level) {
    // The clear password comes from the shipped file itself, so changed defaults need no change
    // here.
    const std::wstring clear = platform::getProfileStringW(shipped, L"LevelPW", keys[level], L"");
    ASSERT_FALSE(clear.empty()) << level;
    const std::wstring& stored = *passwords.forLevel(level);
    EXPECT_TRUE(isPasswordHash(stored)) << level;
    EXPECT_NE(stored, clear) << level;  // (random hex may contain the digits by chance)
    EXPECT_TRUE(verifyPassword(stored, clear)) << level;
  }
}

TEST(DefaultLevelPasswords, HashSettingsStayAndMissingKeysLeaveTheLevel) {
  k7mtest::ScopedAppDirs dirs;
  const std::wstring adminHash = hashPassword(L"site admin");
  k7mtest::writeAll(dirs.exeDir() / "File" / "DefaultSettings.ini",
                    "[LevelPW]\nOperator=1111\nAdmin=" + platform::toUtf8(adminHash) + "\n");
  LevelPasswords passwords;
  // The file has no System key, so this value must survive the load.
  passwords.systemPassword = L"kept";
  ASSERT_TRUE(loadDefaultLevelPasswords(passwords));
  EXPECT_TRUE(verifyPassword(passwords.operatorPassword, L"1111"));
  EXPECT_TRUE(passwords.craftDebugPassword.empty());
  // Compared as text, since hashing the hash again would give a different one.
  EXPECT_EQ(passwords.adminPassword, adminHash);
  EXPECT_EQ(passwords.systemPassword, L"kept");

  std::filesystem::remove(dirs.exeDir() / "File" / "DefaultSettings.ini");
  LevelPasswords none;
  EXPECT_FALSE(loadDefaultLevelPasswords(none));
  EXPECT_TRUE(none.operatorPassword.empty());
}

}  // namespace
