/*
 * Checks the folder lookups and the serial port table, steering them with environment variables
 * and a ComPorts.ini in a temporary program folder.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/ComPorts.h"
#include "platform/Paths.h"
#include "tests/support/TestEnv.h"

TEST(Paths, EnvironmentMovesBothFolders) {
  k7mtest::ScopedAppDirs dirs;
  EXPECT_EQ(platform::getExeDirA(), dirs.exeDir().string());
  EXPECT_EQ(platform::getExeDir(), dirs.exeDir().wstring());
  EXPECT_EQ(platform::getLocalAppDataDirA(), dirs.appData().string());
}

TEST(Paths, ExeDirIsTheTestBinaryFolderWithoutOverride) {
  ::unsetenv("K7M_EXE_DIR");
  const std::string dir = platform::getExeDirA();
  EXPECT_FALSE(dir.empty());
  // Callers get the folder without a closing slash.
  EXPECT_NE(dir.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir)));
}

TEST(Paths, LocalAppDataFollowsXdgAndIsCreated) {
  k7mtest::TempDir tmp;
  ::unsetenv("K7M_LOCAL_APPDATA");
  // Neither level exists yet, so the lookup has to create the parent as well.
  const auto xdg = tmp / "xdg/data";
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_EQ(platform::getLocalAppDataDirA(), xdg.string());
  EXPECT_TRUE(std::filesystem::is_directory(xdg));
  ::unsetenv("XDG_DATA_HOME");
}

TEST(Paths, LocalDateTextIsIsoDate) {
  EXPECT_TRUE(std::regex_match(platform::localDateTextA(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
  EXPECT_EQ(platform::localDateText().size(), 10u);
}

TEST(ComPorts, TableAndDefaults) {
  k7mtest::ScopedAppDirs dirs;
  // Ports count from 1 while ttyS devices count from 0, so port 32 without an entry is
  // /dev/ttyS31. An entry in the table replaces that default, with key case and outer blanks
  // ignored. Numbers outside 1 to 32 give an empty text.
  k7mtest::writeAll(dirs.exeDir() / "File/ComPorts.ini", "[ComPorts]\nCOM5=/dev/ttyUSB0\ncom6 = /dev/ttyACM1 \n");
  EXPECT_EQ(platform::comPortDevice(1), "/dev/ttyS0");
  EXPECT_EQ(platform::comPortDevice(5), "/dev/ttyUSB0");
  EXPECT_EQ(platform::comPortDevice(6), "/dev/ttyACM1");
  EXPECT_EQ(platform::comPortDevice(32), "/dev/ttyS31");
  EXPECT_EQ(platform::comPortDevice(0), "");
  EXPECT_EQ(platform::comPortDevice(33), "");
}
