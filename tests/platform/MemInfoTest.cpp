// Available memory read from a meminfo file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include <unistd.h>

#include "platform/MemInfo.h"

namespace {

// Points the reader at a file of the test's own through K7M_MEMINFO, which TearDown clears so that
// later tests see the system's figures.
class MemInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("k7m_meminfo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    file = dir / "meminfo";
  }
  void TearDown() override {
    ::unsetenv("K7M_MEMINFO");
    std::filesystem::remove_all(dir);
  }
  std::optional<uint64_t> readText(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is read.
    std::ofstream(file, std::ios::binary) << text;
    ::setenv("K7M_MEMINFO", file.c_str(), 1);
    return platform::memAvailableBytes();
  }
  std::filesystem::path dir, file;
};

TEST_F(MemInfoTest, ReadsTheAvailableLineInBytes) {
  EXPECT_EQ(readText("MemTotal:       16000000 kB\nMemFree:         1000 kB\nMemAvailable:    2048 kB\n"),
            2048u * 1024u);
  EXPECT_EQ(readText("MemAvailable: 7\n"), 7u);
  // Times 1024 this is about 1.02e20, above the 64-bit limit of about 1.8e19, so the result stays
  // at the maximum instead of wrapping.
  EXPECT_EQ(readText("MemAvailable:\t99999999999999999 kB\r\n"), std::numeric_limits<uint64_t>::max());
}

TEST_F(MemInfoTest, MissingOrGarbledFiguresGiveNothing) {
  EXPECT_EQ(readText("MemTotal: 100 kB\n"), std::nullopt);
  EXPECT_EQ(readText("MemAvailable: lots\n"), std::nullopt);
  EXPECT_EQ(readText("MemAvailable: 12 parsecs\n"), std::nullopt);
  EXPECT_EQ(readText(""), std::nullopt);
  ::setenv("K7M_MEMINFO", (dir / "absent").c_str(), 1);
  EXPECT_EQ(platform::memAvailableBytes(), std::nullopt);
  ::unsetenv("K7M_MEMINFO");
  EXPECT_TRUE(platform::memAvailableBytes().has_value());
}

}  // namespace
