#include <gtest/gtest.h>

#include <filesystem>

#include "modules/language/LanguageTable.h"
#include "tests/support/TestEnv.h"

TEST(LanguageTable, ParsesEntriesEscapesAndReportsBadLines) {
  LanguageTable t;
  t.loadText("\xEF\xBB\xBF# comment\r\nMsg_A\tFirst line\\nsecond\\tend \\\\ x\r\n\r\nnotab\n\tno key\nMsg_B\t激光\n",
             "t.txt");
  ASSERT_NE(t.find(L"Msg_A"), nullptr);
  EXPECT_EQ(*t.find(L"Msg_A"), L"First line\nsecond\tend \\ x");
  EXPECT_EQ(*t.find(L"Msg_B"), L"激光");
  EXPECT_EQ(t.find(L"notab"), nullptr);
  EXPECT_EQ(t.problems(), (std::vector<std::string>{"t.txt:4", "t.txt:5"}));
}

// The seeds of the language table fuzz target (tests/data/fuzz/language): an English and a
// Chinese table and one of escapes and bad lines; they must keep reading as they do.
TEST(LanguageTable, FuzzSeedsRead) {
  LanguageTable t;
  t.loadFolder(std::filesystem::path(K7M_TEST_DATA_DIR) / "fuzz" / "language");
  EXPECT_GE(t.size(), 5u);
  ASSERT_NE(t.find(L"Msg_Two"), nullptr);
  EXPECT_EQ(*t.find(L"Msg_Two"), L"first line\nsecond\tcolumn \\ end");
  EXPECT_EQ(t.problems(), (std::vector<std::string>{"escapes.txt:2", "escapes.txt:4", "escapes.txt:5"}));
}

// A table file of many megabytes (millions of keys) is not read: its keys fall back, the
// others load, and the file is named among the problems.
TEST(LanguageTable, ATableFileAboveTheSizeBoundIsNotRead) {
  k7mtest::TempDir tmp;
  std::string big = "Msg_Big\tbig\n";
  while (big.size() <= LanguageTable::kMaxFileSize) big += "K" + std::to_string(big.size()) + "\tx\n";
  k7mtest::writeAll(tmp / "a_big.txt", big);
  k7mtest::writeAll(tmp / "core.txt", "Msg_Small\tsmall\n");
  LanguageTable t;
  t.loadFolder(tmp.path());
  EXPECT_EQ(t.find(L"Msg_Big"), nullptr);
  ASSERT_NE(t.find(L"Msg_Small"), nullptr);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.problems(), (std::vector<std::string>{"a_big.txt: not read (larger than the tables may be)"}));

  // Files that each stay below the bound but together pass the folder's are read up to it.
  std::filesystem::remove(tmp / "a_big.txt");
  std::string part(LanguageTable::kMaxFileSize - 1024, '#');
  part += "\nMsg_Part\tp\n";
  const size_t fit = LanguageTable::kMaxFolderSize / part.size();
  for (size_t i = 0; i <= fit; ++i) k7mtest::writeAll(tmp / ("part" + std::to_string(i) + ".txt"), part);
  LanguageTable parts;
  parts.loadFolder(tmp.path());
  EXPECT_NE(parts.find(L"Msg_Part"), nullptr);
  EXPECT_NE(parts.find(L"Msg_Small"), nullptr);
  EXPECT_EQ(parts.problems().size(), 1u) << ::testing::PrintToString(parts.problems());
}
