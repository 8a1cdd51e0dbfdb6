#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/AtomicFile.h"
#include "tests/support/TestEnv.h"

TEST(AtomicFile, ReplacesTargetOnlyOnCommit) {
  k7mtest::TempDir tmp;
  const auto f = tmp / "data.txt";
  k7mtest::writeAll(f, "old");
  {
    platform::AtomicFileWriter w;
    ASSERT_TRUE(w.open(f));
    w.write("half");
    // destroyed without commit: the old contents stay, no temporary is left behind
  }
  EXPECT_EQ(k7mtest::readAll(f), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
  ASSERT_TRUE(platform::writeFileAtomic(f, "new"));
  EXPECT_EQ(k7mtest::readAll(f), "new");
}

TEST(AtomicFile, FailureIsReportedAndTargetUntouched) {
  k7mtest::TempDir tmp;
  std::string error;
  EXPECT_FALSE(platform::writeFileAtomic(tmp / "missing/dir/x.txt", "x", &error));
  EXPECT_FALSE(error.empty());
  // A target that is a directory cannot be replaced by a file.
  std::filesystem::create_directory(tmp / "adir");
  EXPECT_FALSE(platform::writeFileAtomic(tmp / "adir", "x"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "adir"));
  if (::geteuid() != 0) {
    std::filesystem::create_directory(tmp / "ro");
    k7mtest::writeAll(tmp / "ro/f.txt", "keep");
    ::chmod((tmp / "ro").c_str(), 0555);
    EXPECT_FALSE(platform::writeFileAtomic(tmp / "ro/f.txt", "lost"));
    EXPECT_EQ(k7mtest::readAll(tmp / "ro/f.txt"), "keep");
    ::chmod((tmp / "ro").c_str(), 0755);
  }
}
