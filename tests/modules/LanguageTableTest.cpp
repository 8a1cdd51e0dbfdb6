#include <gtest/gtest.h>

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
