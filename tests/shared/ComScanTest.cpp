// COM availability against real terminals: pseudo-terminals stand in for serial devices, mapped
// to COM numbers through the File/ComPorts.ini of a temp program folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "shared/IoPorts.h"
#include "tests/support/Pty.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

using k7mtest::Pty;

// How many descriptors of this process refer to `path`.
int openCount(const fs::path& path) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (fs::read_symlink(entry.path(), linkError) == path) ++count;
  }
  return count;
}

// Counts open and close events on files through inotify.
class OpenWatch {
 public:
  OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() { ::close(fd_); }
  int watch(const fs::path& path) { return ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE); }
  // Events since the last call, per watch: (opens, closes).
  std::map<int, std::pair<int, int>> drain() {
    std::map<int, std::pair<int, int>> events;
    alignas(inotify_event) char buf[4096];
    while (true) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        if (ev->mask & IN_OPEN) ++events[ev->wd].first;
        if (ev->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) ++events[ev->wd].second;
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return events;
  }

 private:
  int fd_;
};

class ComScan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(free_.slave().empty());
    ASSERT_FALSE(locked_.slave().empty());
    laserFile_ = dirs_.exeDir() / "laser-device";
    plainFile_ = dirs_.exeDir() / "plain-file";
    k7mtest::writeAll(laserFile_, "");
    k7mtest::writeAll(plainFile_, "");
    std::string ini = "[ComPorts]\n";
    for (int n = 1; n <= 32; ++n) {
      std::string device = (dirs_.exeDir() / ("missing" + std::to_string(n))).string();
      if (n == 1) device = free_.slave();
      if (n == 2) device = locked_.slave();
      if (n == 4) device = laserFile_.string();
      if (n == 5) device = plainFile_.string();
      ini += "COM" + std::to_string(n) + "=" + device + "\n";
    }
    k7mtest::writeAll(dirs_.exeDir() / "File" / "ComPorts.ini", ini);
  }

  k7mtest::ScopedAppDirs dirs_;
  Pty free_;
  Pty locked_;
  fs::path laserFile_;
  fs::path plainFile_;
};

TEST_F(ComScan, MarksWhatCannotBeOpenedAndHoldsNothingOpen) {
  // Another user holds COM2 locked.
  const int holder = ::open(locked_.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  OpenWatch watch;
  const int laserWatch = watch.watch(laserFile_);
  const int plainWatch = watch.watch(plainFile_);
  ASSERT_GE(laserWatch, 0);
  ASSERT_GE(plainWatch, 0);

  SysParaBlock b;
  b.doGroup.comUnavailable[1] = true;  // stale
  b.work.LaserControlType = 3;        // laser on a PC COM port
  b.work.LaserSerialPort = 4;
  scanComPorts(b);

  EXPECT_FALSE(b.doGroup.comUnavailable[0]);
  EXPECT_FALSE(b.doGroup.comUnavailable[1]) << "a free terminal";
  EXPECT_TRUE(b.doGroup.comUnavailable[2]) << "a terminal locked by another user";
  EXPECT_TRUE(b.doGroup.comUnavailable[3]) << "no such device";
  EXPECT_TRUE(b.doGroup.comUnavailable[4]) << "the laser's port";
  EXPECT_TRUE(b.doGroup.comUnavailable[5]) << "not a terminal";
  for (int n = 6; n <= 32; ++n) EXPECT_TRUE(b.doGroup.comUnavailable[n]) << n;

  auto events = watch.drain();
  EXPECT_EQ(events[laserWatch], std::make_pair(0, 0)) << "the laser's port is not opened";
  EXPECT_EQ(events[plainWatch], std::make_pair(1, 1)) << "a probed device is closed again";
  EXPECT_EQ(openCount(free_.slave()), 0);
  EXPECT_EQ(openCount(locked_.slave()), 1);  // the holder's own descriptor only

  // The lock released, COM2 is free again; the laser on the card's serial channel frees COM4's
  // number for probing.
  ::close(holder);
  b.work.LaserControlType = 2;
  scanComPorts(b);
  EXPECT_FALSE(b.doGroup.comUnavailable[2]);
  EXPECT_TRUE(b.doGroup.comUnavailable[4]) << "a plain file is no terminal";
  events = watch.drain();
  EXPECT_EQ(events[laserWatch], std::make_pair(1, 1));
}

TEST_F(ComScan, LaserComNumberOutOfRangeIsIgnored) {
  SysParaBlock b;
  b.work.LaserControlType = 3;
  for (int laserCom : {-1, 33, 1000}) {
    b.work.LaserSerialPort = laserCom;
    scanComPorts(b);
    EXPECT_FALSE(b.doGroup.comUnavailable[1]) << laserCom;
    EXPECT_FALSE(b.doGroup.comUnavailable[0]) << laserCom;
  }
}

}  // namespace
