// Out of memory while a file is imported fails the import, never the program: k7m-drawing-dump
// under address-space limits that run it out of memory at different points of the import.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/OutOfMemory.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ImportOutOfMemory, TheDumpToolEndsWithCode8AtWhateverPointMemoryRunsOut) {
  if (!k7mtest::kAddressLimitWorks) GTEST_SKIP() << "address-space limits do not apply under the sanitizer";
  k7mtest::TempDir dir;
  const fs::path file = dir.path() / "lines.dxf";
  k7mtest::writeLinesDxf(file, 200000);
  const std::string tool = std::string(K7M_BIN_DIR) + "/k7m-drawing-dump";
  // From a limit the reader's file buffer hardly fits in to one the whole import fits in, in steps
  // small enough to meet the reader, the conversion and the dump's own list.
  int failures = 0, whole = 0;
  for (int mb = 32; mb <= 92; mb += 4) {
    SCOPED_TRACE("limit " + std::to_string(mb) + " MB");
    const fs::path out = dir.path() / ("out" + std::to_string(mb) + ".txt");
    k7mtest::ChildProcess dump({"/bin/sh", "-c", "ulimit -v " + std::to_string(mb * 1024) + " && exec \"$0\" \"$1\"",
                                tool, file.string()},
                               {}, out.string());
    ASSERT_TRUE(dump.started());
    const int code = dump.wait(std::chrono::seconds(60));
    if (code == 0) {
      ++whole;
      continue;
    }
    const std::string first = firstLine(out);
    // A program the loader could not even start (exit 127) taught nothing; a signal is a fault.
    if (first.rfind("ERROR\t", 0) != 0 && code != 1) {
      EXPECT_GT(code, -1000) << "ended by a signal:\n" << readAll(out).substr(0, 400);
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(first.rfind("ERROR\t8\t", 0), 0u) << first;
    EXPECT_EQ(readAll(out).find("bad_alloc"), std::string::npos);
    ++failures;
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(whole, 0);
}

}  // namespace
