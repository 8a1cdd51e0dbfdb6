/*
 * Checks that named log channels can share one file without losing or mixing entries. Each test
 * opens channels on a LogChannels object and writes through them; where a file results, it is read
 * back and its lines are matched. A write succeeds only on a channel that was opened before.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "modules/syslog/LogChannels.h"
#include "tests/support/TestEnv.h"

TEST(LogChannels, ChannelsShareTheDayFileOneLinePerEntry) {
  k7mtest::TempDir tmp;
  const std::string folder = (tmp / "K7M/Log/").string();
  LogChannels log;
  for (const char* ch : {"Warning", "Info", "Error", "Cmd", "Wheel"}) ASSERT_TRUE(log.openChannel(ch, folder, "2024-03-31.log"));
  EXPECT_TRUE(log.write("Info", L"--- Start Sys ---"));
  EXPECT_TRUE(log.write("Cmd", L"Start Button Down\nsecond"));
  EXPECT_FALSE(log.write("Unknown", L"dropped"));
  const std::string text = k7mtest::readAll(tmp / "K7M/Log/2024-03-31.log");
  std::istringstream in(text);
  std::string l1, l2, l3;
  std::getline(in, l1);
  std::getline(in, l2);
  // Three writes leave exactly two lines: the line break inside the Cmd entry is stored as a
  // backslash and n, and the unknown channel adds nothing.
  EXPECT_FALSE(std::getline(in, l3));
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
  EXPECT_TRUE(std::regex_search(l1, stamp));
  EXPECT_NE(l1.find("[Info] --- Start Sys ---"), std::string::npos);
  EXPECT_NE(l2.find("[Cmd] Start Button Down\\nsecond"), std::string::npos);
  EXPECT_EQ(log.pathOf("Error"), (tmp / "K7M/Log/2024-03-31.log").string());
}

TEST(LogChannels, ConcurrentWritersNeverInterleave) {
  k7mtest::TempDir tmp;
  LogChannels log;
  ASSERT_TRUE(log.openChannel("Info", tmp.path().string(), "x.log"));
  ASSERT_TRUE(log.openChannel("Error", tmp.path().string(), "x.log"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads write to Info and even ones to Error, so the two channels compete for the same
      // file.
      for (int i = 0; i < 200; ++i) log.write(t % 2 ? "Info" : "Error", L"thread " + std::to_wstring(t) + L" line " + std::to_wstring(i));
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(k7mtest::readAll(tmp / "x.log"));
  int lines = 0;
  // The pattern covers the whole line, so an entry torn by another thread fails to match.
  const std::regex shape(R"(^\S+ \S+ \[(Info|Error)\] thread \d line \d+$)");
  for (std::string line; std::getline(in, line); ++lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  EXPECT_EQ(lines, 800);
}

TEST(LogChannels, UnwritableFolderFailsQuietly) {
  LogChannels log;
  // No folder can be created under /proc, not even by root.
  EXPECT_FALSE(log.openChannel("Info", "/proc/k7m-no-such-dir", "x.log"));
  EXPECT_FALSE(log.write("Info", L"x"));
}
