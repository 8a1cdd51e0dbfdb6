#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {
mode_t modeOf(const std::filesystem::path& f) {
  struct stat st {};
  EXPECT_EQ(::stat(f.c_str(), &st), 0) << f;
  return st.st_mode & 07777;
}
}  // namespace

TEST(AtomicFile, AReplacedFileKeepsItsPermissionsAndANewOneGetsTheGivenOnes) {
  k7mtest::TempDir tmp;
  const mode_t mask = ::umask(022);
  // A file the owner alone may read stays so through every rewrite, whatever is asked for a new one.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0755}}) {
    const auto f = tmp / ("kept" + std::to_string(mode));
    k7mtest::writeAll(f, "old");
    ::chmod(f.c_str(), mode);
    ASSERT_TRUE(platform::writeFileAtomic(f, "new"));
    EXPECT_EQ(modeOf(f), mode) << std::oct << mode;
    platform::AtomicFileWriter w;
    ASSERT_TRUE(w.open(f, platform::kDefaultFileMode));
    ASSERT_TRUE(w.write("newer"));
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(modeOf(f), mode) << std::oct << mode;
    EXPECT_EQ(k7mtest::readAll(f), "newer");
  }
  ASSERT_TRUE(platform::writeFileAtomic(tmp / "public", "x"));
  EXPECT_EQ(modeOf(tmp / "public"), 0644u);
  ASSERT_TRUE(platform::writeFileAtomic(tmp / "private", "x", nullptr, platform::kPrivateFileMode));
  EXPECT_EQ(modeOf(tmp / "private"), 0600u);
  // The umask still applies to a new file.
  ::umask(077);
  ASSERT_TRUE(platform::writeFileAtomic(tmp / "masked", "x"));
  EXPECT_EQ(modeOf(tmp / "masked"), 0600u);
  ::umask(mask);
}

TEST(AtomicFile, TemporaryFilesOfKilledWritersAreRemovedAndNoOthers) {
  k7mtest::TempDir tmp;
  // A process that has ended: its pid names no process any more.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string dead = std::to_string(child);
  const std::string own = std::to_string(::getpid());
  const std::string stale[] = {".part.jwd.tmp." + dead + ".0", ".HardPara.xml.tmp." + dead + ".17",
                               ".a.b.c.tmp." + dead + ".3"};
  const std::string kept[] = {
      ".part.jwd.tmp." + own + ".0",        // this process writes it
      ".part.jwd.tmp.1.0",                  // pid 1 runs
      "part.jwd",                           // the files themselves
      ".part.jwd",
      "part.jwd.tmp." + dead + ".0",        // no leading dot: not ours
      ".tmp." + dead + ".0",                // no name
      ".part.jwd.tmp." + dead,              // no counter
      ".part.jwd.tmp." + dead + ".x",
      ".part.jwd.tmp.x" + dead + ".0",
      ".part.jwd.temp." + dead + ".0",
      ".part.jwd.tmp.." + dead + ".0",
  };
  for (const std::string& name : stale) k7mtest::writeAll(tmp / name, "half");
  for (const std::string& name : kept) k7mtest::writeAll(tmp / name, "keep");
  std::filesystem::create_directory(tmp / (".dir.tmp." + dead + ".1"));  // a folder stays

  EXPECT_EQ(platform::removeStaleTempFiles(tmp.path()), 3);
  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(tmp / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(tmp / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(tmp / (".dir.tmp." + dead + ".1")));
  EXPECT_EQ(platform::removeStaleTempFiles(tmp / "missing"), 0);
}
