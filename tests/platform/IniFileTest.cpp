/*
 * Checks the profile functions and the whole-document class against files in temporary folders,
 * from lookups through edits to files that cannot be used. Most tests write exact bytes, then
 * compare returned values or the complete file text, so line endings, blank lines and key spelling
 * are held fixed too. The two ways of access must agree: the same edits made call by call and on a
 * loaded document have to give the same bytes. The defaults passed in usually differ from the
 * stored values, so a lookup that misses shows up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>

#include "platform/IniFile.h"
#include "tests/support/TestEnv.h"

using namespace platform;

TEST(IniFile, ReadsWithWindowsRules) {
  k7mtest::TempDir tmp;
  const auto f = tmp / "a.ini";
  k7mtest::writeAll(f,
                    "; comment\r\n[Soft]\r\n  Lang = 1  \r\nTitle=\"  quoted  \"\r\nHex=0x1F\r\nNeg=-42abc\r\n"
                    "Word=abc\r\nEmpty=\r\n[Other]\r\nLang=7\r\n");
  // Section and key names match in any letter case. A key that exists but holds no number gives 0,
  // while the default 9 stands for an absent key, section or file. Digits are read up to the first
  // other character, so "-42abc" gives -42.
  struct Case {
    const char* section;
    const char* key;
    int def;
    int expected;
  } cases[] = {
      {"Soft", "Lang", 9, 1},   {"SOFT", "lang", 9, 1},   {"Soft", "Hex", 9, 31},  {"Soft", "Neg", 9, -42},
      {"Soft", "Word", 9, 0},   {"Soft", "Empty", 9, 0},  {"Soft", "Missing", 9, 9}, {"Nope", "Lang", 9, 9},
      {"other", "LANG", 9, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(getProfileInt(f, c.section, c.key, c.def), c.expected) << c.section << "." << c.key;
  // The enclosing quotes go but the blanks inside them stay; on the next line a default loses its
  // trailing blanks.
  EXPECT_EQ(getProfileString(f, "soft", "title", "x"), "  quoted  ");
  EXPECT_EQ(getProfileString(f, "Soft", "Missing", "dflt  "), "dflt");
  EXPECT_EQ(getProfileString(tmp / "missing.ini", "Soft", "Lang", "d"), "d");
  EXPECT_EQ(getProfileStringW(f, L"Soft", L"Word", L""), L"abc");
}

// One sign, then the magnitude, clamped to the int range; a second sign or a sign alone reads as
// the default. The file is what the fuzz target found ("--9223372036854775808" negated LLONG_MIN).
TEST(IniFile, IntegerSignsAndMagnitudes) {
  const auto found = std::filesystem::path(K7M_TEST_DATA_DIR) / "fuzz" / "regressions" / "ini_signs.ini";
  k7mtest::TempDir tmp;
  const auto f = tmp / "n.ini";
  // 2147483648 is one above INT_MAX and clamps to it. The value of "under" does not fit even 64
  // bits and still has to end at INT_MIN. A blank between sign and digits, as in "- 5", gives the
  // default.
  k7mtest::writeAll(f, "[N]\nplus=+5\nmin=-2147483648\nover=2147483648\nunder=-99999999999999999999\n"
                       "hex=+0x1f\nblank=- 5\n");
  struct Case {
    std::filesystem::path file;
    const char* section;
    const char* key;
    int expected;
  } cases[] = {
      {found, "SoftConfig", "UserPermissionLevel", 9},  // --9223372036854775808
      {found, "SoftConfig", "CoordDecimalNumber", 9},   // --5
      {found, "SoftConfig", "ManuPannelAddWidth", 9},   // +-5
      {found, "SoftConfig", "StateMask", 9},            // -
      {found, "SoftConfig", "AttrMask", 0},             // 0x-5: the leading 0
      {found, "SoftConfig", "IsEnableNumKeyboard", INT_MIN},  // -0x80000001
      {f, "N", "plus", 5},
      {f, "N", "min", INT_MIN},
      {f, "N", "over", INT_MAX},
      {f, "N", "under", INT_MIN},
      {f, "N", "hex", 31},
      {f, "N", "blank", 9},
  };
  for (const auto& c : cases) EXPECT_EQ(getProfileInt(c.file, c.section, c.key, 9), c.expected) << c.key;
}

// The seeds of the INI fuzz target (tests/data/fuzz/ini): files of the program's own sections.
TEST(IniFile, FuzzSeedsRead) {
  const auto seeds = std::filesystem::path(K7M_TEST_DATA_DIR) / "fuzz" / "ini";
  // The defaults passed here differ from the expected values, so a seed that is missing or moved
  // fails the test.
  EXPECT_EQ(getProfileInt(seeds / "SoftConfig.ini", "SoftConfig", "UserPermissionLevel", 0), 2);
  EXPECT_EQ(getProfileInt(seeds / "ipAdd.ini", "IP", "MainCardPort", 0), 24680);
  EXPECT_EQ(getProfileString(seeds / "DefaultSettings.ini", "Login", "MasterPassword", ""), "vokd");
  // Quotes in the middle of a value are returned as part of it.
  EXPECT_EQ(getProfileString(seeds / "recent.ini", "Recent File List", "File2", ""), "/home/user/drawings/\"quoted name\".dxf");
  EXPECT_EQ(getProfileInt(seeds / "recent.ini", "Soft", "NormalExit", 0), 1);
}

TEST(IniFile, WriteKeepsTheRestOfTheFile) {
  k7mtest::TempDir tmp;
  const auto f = tmp / "b.ini";
  k7mtest::writeAll(f, "; keep me\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
  ASSERT_TRUE(writeProfileString(f, "a", "Y", "20"));   // replaced in place
  ASSERT_TRUE(writeProfileString(f, "A", "w", "5"));    // added at the end of its section
  ASSERT_TRUE(writeProfileString(f, "C", "k", "v"));    // new section at the end
  // The replaced line takes the caller's spelling (y=2 becomes Y=20), but the header stays [A]
  // although "a" was asked for. The added key goes before the blank line that ends its section,
  // and the new section gets a blank line ahead of it and the file's CRLF ends.
  EXPECT_EQ(k7mtest::readAll(f), "; keep me\r\n[A]\r\nx=1\r\nY=20\r\nw=5\r\n\r\n[B]\r\nz=3\r\n\r\n[C]\r\nk=v\r\n");
  ASSERT_TRUE(deleteProfileKey(f, "B", "z"));
  ASSERT_TRUE(deleteProfileSection(f, "A"));
  // Removing the last key leaves the bare [B] header, whereas removing a section also takes the
  // blank line that followed it.
  EXPECT_EQ(k7mtest::readAll(f), "; keep me\r\n[B]\r\n\r\n[C]\r\nk=v\r\n");
}

// A write keeps the byte order mark the file starts with: a second mark after it stays part of the
// first line, which therefore never turns into a section header (a file the fuzz target found).
TEST(IniFile, WriteKeepsTheByteOrderMark) {
  k7mtest::TempDir tmp;
  const auto once = tmp / "once.ini", twice = tmp / "twice.ini";
  k7mtest::writeAll(once, "\xEF\xBB\xBF[A]\r\nx=1\r\n");
  k7mtest::writeAll(twice, "\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\nx=1\r\n");
  for (const auto& f : {once, twice}) {
    const std::string before = k7mtest::readAll(f);
    IniDocument doc;
    ASSERT_TRUE(doc.load(f));
    doc.set("A", "y", "2");
    ASSERT_TRUE(writeProfileString(f, "A", "y", "2"));
    EXPECT_EQ(k7mtest::readAll(f), doc.text());
    // Compares the bytes ahead of the first bracket: three for one mark, six for two.
    EXPECT_EQ(k7mtest::readAll(f).substr(0, before.find('[')), before.substr(0, before.find('['))) << f;
    EXPECT_EQ(getProfileString(f, "A", "y", "-"), "2") << f;
  }
  EXPECT_EQ(getProfileString(once, "A", "x", "-"), "1");
  // The first line is no header here, so x=1 lies in no section and the write had to add an [A] of
  // its own, which holds y alone.
  EXPECT_EQ(getProfileString(twice, "A", "x", "-"), "-");
}

TEST(IniFile, WriteCreatesFileAndWideTextsRoundTrip) {
  k7mtest::TempDir tmp;
  const auto f = tmp / "new.ini";
  ASSERT_TRUE(writeProfileStringW(f, L"Soft", L"Name", L"激光 焊接"));
  EXPECT_EQ(getProfileStringW(f, L"soft", L"NAME", L""), L"激光 焊接");
  // A missing file is created, a missing folder is not.
  EXPECT_FALSE(writeProfileString(tmp / "no/such/dir/x.ini", "A", "b", "c"));
}

// A settings file of many megabytes (a million sections) is no settings file: it is not read,
// its keys give their defaults, and it is never rewritten with one key.
TEST(IniFile, AFileAboveTheSizeBoundIsNeitherReadNorReplaced) {
  k7mtest::TempDir tmp;
  const auto big = tmp / "ipAdd.ini";
  // The key stands at the very start, so a reader that merely stopped at the bound would still
  // find 7. Getting the default 2 shows that the file is refused whole.
  std::string text = "[NetParam]\nMainCardMaxSendTime=7\n";
  while (text.size() <= kMaxIniFileSize) text += "[S" + std::to_string(text.size()) + "]\nk=v\n";
  k7mtest::writeAll(big, text);
  EXPECT_EQ(getProfileInt(big, "NetParam", "MainCardMaxSendTime", 2), 2);
  EXPECT_EQ(getProfileString(big, "NetParam", "MainCardMaxSendTime", "d"), "d");
  EXPECT_FALSE(writeProfileString(big, "NetParam", "MainCardMaxSendTime", "3"));
  EXPECT_FALSE(deleteProfileKey(big, "NetParam", "MainCardMaxSendTime"));
  EXPECT_FALSE(deleteProfileSection(big, "NetParam"));
  EXPECT_EQ(k7mtest::readAll(big), text);
  IniDocument doc;
  EXPECT_FALSE(doc.load(big));

  // At the bound it is read.
  text.resize(kMaxIniFileSize);
  // The cut can fall inside a line; overwriting the last byte ends the text with a line break and
  // keeps the size exactly at the bound.
  text.back() = '\n';
  k7mtest::writeAll(big, text);
  EXPECT_EQ(getProfileInt(big, "NetParam", "MainCardMaxSendTime", 2), 7);
  EXPECT_TRUE(doc.load(big));
}

TEST(IniFile, AWriteKeepsThePermissionsAndCreatesWithTheGivenOnes) {
  k7mtest::TempDir tmp;
  // The umask belongs to the whole process, so it is set to a known value for the modes expected
  // below and put back at the end.
  const mode_t mask = ::umask(022);
  const auto mode = [](const std::filesystem::path& f) {
    struct stat st {};
    ::stat(f.c_str(), &st);
    return st.st_mode & 07777;
  };
  const auto secret = tmp / "LevelPassword.txt";
  ASSERT_TRUE(writeProfileString(secret, "LevelPW", "Admin", "h1", 0600));
  EXPECT_EQ(mode(secret), 0600u);
  // No mode is given, yet the file stays at 0600 instead of getting the 0644 of a new one.
  ASSERT_TRUE(writeProfileString(secret, "LevelPW", "Operator", "h2"));
  EXPECT_EQ(mode(secret), 0600u);
  ::chmod(secret.c_str(), 0640);
  // The mode passed counts for creation only: the existing 0640 wins over 0600.
  ASSERT_TRUE(writeProfileStringW(secret, L"LevelPW", L"Admin", L"h3", 0600));
  EXPECT_EQ(mode(secret), 0640u);
  ASSERT_TRUE(writeProfileString(tmp / "plain.ini", "A", "b", "c"));
  EXPECT_EQ(mode(tmp / "plain.ini"), 0644u);
  ::umask(mask);
}

TEST(IniDocument, ReadsAndWritesLikeTheProfileFunctions) {
  k7mtest::TempDir tmp;
  // Holds the awkward cases on purpose: a key before any section, a repeated key, blanks and
  // quotes round a value, and a second section whose name differs only in case.
  const std::string start = "; keep me\r\nloose=0\r\n[A]\r\nx=1\r\n  Y = \"two\" \r\nx=dup\r\n\r\n[B]\r\nz=3\r\n[a]\r\nq=9\r\n";
  const auto byCalls = tmp / "calls.ini";
  const auto byDoc = tmp / "doc.ini";
  k7mtest::writeAll(byCalls, start);
  k7mtest::writeAll(byDoc, start);

  IniDocument doc;
  ASSERT_TRUE(doc.load(byDoc));
  struct Lookup {
    const char* section;
    const char* key;
  } lookups[] = {{"a", "X"}, {"A", "y"}, {"b", "z"}, {"A", "q"}, {"", "loose"}, {"C", "x"}};
  for (const auto& l : lookups)
    EXPECT_EQ(doc.getString(l.section, l.key, " dflt "), getProfileString(byCalls, l.section, l.key, " dflt "))
        << l.section << "." << l.key;
  // q stands under the later [a]; only the first section of that name is searched.
  EXPECT_FALSE(doc.get("A", "q").has_value());

  // The order matters: the fifth write must find the section and key that the fourth created, in
  // other letter case, and replace v with w.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } writes[] = {{"a", "X", "10"}, {"A", "w", "5"}, {"A", "v", "6"}, {"C", "k", "v"}, {"c", "K", "w"}, {"B", "n", ""}};
  for (const auto& w : writes) {
    ASSERT_TRUE(writeProfileString(byCalls, w.section, w.key, w.value));
    doc.set(w.section, w.key, w.value);
  }
  ASSERT_TRUE(doc.save(byDoc));
  EXPECT_EQ(k7mtest::readAll(byDoc), k7mtest::readAll(byCalls));
  EXPECT_EQ(doc.getString("c", "k", ""), "w");

  // A missing file is an empty document that creates the file; a folder cannot be read.
  IniDocument fresh;
  EXPECT_TRUE(fresh.load(tmp / "new.ini"));
  fresh.set("S", "k", "1");
  ASSERT_TRUE(fresh.save(tmp / "new.ini"));
  // With no earlier lines to follow, the new file gets plain \n ends.
  EXPECT_EQ(k7mtest::readAll(tmp / "new.ini"), "[S]\nk=1\n");
  EXPECT_FALSE(fresh.load(tmp.path()));
  EXPECT_EQ(getProfileString(tmp.path(), "S", "k", "d"), "d");
  // The failed load also dropped what the document held before.
  EXPECT_FALSE(fresh.get("S", "k").has_value());
  EXPECT_FALSE(fresh.save(tmp / "no" / "dir.ini"));
}
