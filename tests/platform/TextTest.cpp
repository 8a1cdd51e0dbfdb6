/*
 * Checks UTF-8 conversion, case-blind comparison and trimming with fixed strings.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

TEST(Text, Utf8RoundTripAndInvalidBytes) {
  const std::wstring w = L"APP组件(视觉) \U0001F600 ok";
  EXPECT_EQ(platform::fromUtf8(platform::toUtf8(w)), w);
  // The literal is split because b is a hex digit and would otherwise join the \xFF escape.
  EXPECT_EQ(platform::fromUtf8("a\xFF" "b"), L"a\xFFFD" L"b");
  EXPECT_EQ(platform::fromUtf8("\xE6\xBF"), L"\xFFFD\xFFFD");  // truncated sequence
  EXPECT_EQ(platform::fromUtf8("\xC0\xAF"), L"\xFFFD\xFFFD");  // overlong form
}

TEST(Text, CaseAndTrim) {
  EXPECT_TRUE(platform::equalsNoCase("SoftConfig", "softconfig"));
  EXPECT_FALSE(platform::equalsNoCase("Soft", "Soft "));
  EXPECT_EQ(platform::trimView("  a b \t\r\n"), "a b");
  EXPECT_EQ(platform::trimView("   "), "");
}
