#include <gtest/gtest.h>

#include <filesystem>

#include "modules/language/LanguageTable.h"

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
