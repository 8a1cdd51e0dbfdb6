// Start-up helpers: log pruning, the crash dump, the File folder fallback, the record of how the
// last run ended, hexadecimal settings, the login check and the main window's title.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/core/AppPaths.h"
#include "app/core/CrashDump.h"
#include "app/core/ExitRecord.h"
#include "app/core/ForcedCrash.h"
#include "app/core/MainApp.h"
#include "app/core/PasswordHash.h"
#include "app/core/RecentFiles.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/ThreadSetup.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

TEST(LogPruning, CutOffIsOneMonthBackWithTheDayKept) {
  struct Case {
    int y, m, d;
    const char* cutOff;
  };
  const Case cases[] = {
      {2024, 3, 31, "2024-02-31.log"},  // no clamping of the day
      {2024, 1, 15, "2023-12-15.log"},  // January goes back to December of the year before
      {2024, 12, 1, "2024-11-01.log"},
      {999, 1, 5, "0998-12-05.log"},
  };
  for (const Case& c : cases) EXPECT_EQ(logCutOffName(c.y, c.m, c.d), c.cutOff) << c.y << "-" << c.m << "-" << c.d;
}

TEST(LogPruning, DeletesOnlyDailyLogsBelowTheCutOff) {
  k7mtest::TempDir dir;
  const char* deleted[] = {"2024-02-28.log", "2023-12-31.log"};
  const char* kept[] = {"2024-03-10.log", "notes.log", "2024-02-31.log" /* equal to the cut-off */,
                        "2024-3-1.log", "2024-01-01.log.old", "2024-01-01.txt", "0000-00-00.LOG", "1999-01-01-x.log"};
  for (const char* name : deleted) k7mtest::writeAll(dir / name, "x");
  for (const char* name : kept) k7mtest::writeAll(dir / name, "x");
  fs::create_directory(dir / "2020-01-01.log");  // a folder with a log's name stays

  EXPECT_EQ(pruneOldLogs(dir.path(), 2024, 3, 31), 2);
  for (const char* name : deleted) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir / "2020-01-01.log"));

  EXPECT_EQ(pruneOldLogs(dir / "missing", 2024, 3, 31), 0);
}

TEST(HexText, ProperHexadecimalOrRefused) {
  struct Case {
    const wchar_t* text;
    bool ok;
    unsigned int value;
  };
  const Case cases[] = {
      {L"0x33383F", true, 0x33383F}, {L"0xab", true, 0xAB},         {L"0XaB", true, 0xAB},
      {L"33383f", true, 0x33383F},   {L"  0xF3F\t", true, 0xF3F},   {L"0xFFFFFFFF", true, 0xFFFFFFFF},
      {L"0x000000001", true, 1},     {L"0", true, 0},               {L"", false, 0},
      {L"0x", false, 0},             {L"0xG1", false, 0},           {L"0x1 2", false, 0},
      {L"-1", false, 0},             {L"0x100000000", false, 0},    {L"0x33383F;", false, 0},
      {L"\uff11", false, 0},
  };
  for (const Case& c : cases) {
    unsigned int value = 0xDEADBEEF;
    EXPECT_EQ(parseHexText(value, c.text), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 0xDEADBEEF) << c.text;
  }
}

TEST(FileFolder, WritesFallBackToTheUserFolderWhenTheExeFolderIsNotWritable) {
  k7mtest::ScopedAppDirs dirs;
  EXPECT_TRUE(isFolderWritable(exeFileDir()));
  EXPECT_EQ(writableFileDir(), dirs.exeDir() / "File");
  EXPECT_EQ(fileForRead("softPara.ini"), dirs.exeDir() / "File" / "softPara.ini");
  EXPECT_EQ(userDataDir(), dirs.appData() / "K7M");
  EXPECT_TRUE(fs::is_directory(dirs.appData() / "K7M"));
  // A copy in the fallback folder is ignored while the program's own folder is writable.
  fs::create_directories(fallbackFileDir());
  k7mtest::writeAll(fallbackFileDir() / "softPara.ini", "[Soft]\nNormalExit=0\n");
  EXPECT_EQ(fileForRead("softPara.ini"), dirs.exeDir() / "File" / "softPara.ini");

  // An exe folder below a plain file can never hold a File folder, even for root.
  k7mtest::writeAll(dirs.exeDir() / "blocker", "");
  ::setenv("K7M_EXE_DIR", (dirs.exeDir() / "blocker" / "exe").c_str(), 1);
  EXPECT_FALSE(isFolderWritable(exeFileDir()));
  EXPECT_EQ(writableFileDir(), dirs.appData() / "K7M" / "File");
  const fs::path target = fileForWrite("softPara.ini");
  EXPECT_EQ(target, dirs.appData() / "K7M" / "File" / "softPara.ini");
  ASSERT_TRUE(platform::writeProfileString(target, "Soft", "NormalExit", "1"));
  EXPECT_EQ(fileForRead("softPara.ini"), target);
  EXPECT_EQ(platform::getProfileString(fileForRead("softPara.ini"), "Soft", "NormalExit", ""), "1");
  // A file the fallback folder does not hold is read from the program's folder.
  EXPECT_EQ(fileForRead("SoftConfig.ini"), exeFileDir() / "SoftConfig.ini");
}

// "NormalExit" as the last run left it decides; the start marks the new run as under way.
TEST(ExitRecord, TheStartTakesHowTheLastRunEndedAndMarksItsOwnAsUnderWay) {
  struct Case {
    const char* file;  // softPara.ini before the start; null: none
    bool lastNormal;
  };
  const Case cases[] = {{nullptr, true}, {"[Soft]\nNormalExit=1\n", true}, {"[Soft]\nNormalExit=0\n", false},
                        {"[Soft]\nOther=1\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    k7mtest::ScopedAppDirs dirs;
    const fs::path file = dirs.exeDir() / "File" / "softPara.ini";
    if (c.file) k7mtest::writeAll(file, c.file);
    EXPECT_EQ(beginExitRecord(), c.lastNormal);
    EXPECT_EQ(platform::getProfileString(file, "Soft", "NormalExit", ""), "0");
    // Killed now, the next start finds the run not ended normally.
    EXPECT_FALSE(beginExitRecord());
    ASSERT_TRUE(recordExit(true));
    EXPECT_TRUE(beginExitRecord());
    ASSERT_TRUE(recordExit(false));
    EXPECT_FALSE(beginExitRecord());
  }
}

// The close notes the end, the shut-down writes it once the kept positions are written. A lost
// position (the session ended unhomed, or the positions could not be written) is recorded as
// homing required; the record keeps it through every start, a killed run included, until a run
// ends with the position known.
TEST(ExitRecord, HomingRequiredStaysRecordedUntilARunEndsWithThePositionKnown) {
  k7mtest::ScopedAppDirs dirs;
  const fs::path file = dirs.exeDir() / "File" / "softPara.ini";
  const auto key = [&](const char* name) { return platform::getProfileString(file, "Soft", name, ""); };
  bool known = false;
  EXPECT_TRUE(beginExitRecord(&known));
  EXPECT_TRUE(known);  // a first start

  // No close noted (the window never closed): nothing written, the run stays not ended normally.
  EXPECT_TRUE(finishExitRecord(true));
  EXPECT_EQ(key("NormalExit"), "0");
  EXPECT_FALSE(beginExitRecord(&known));
  EXPECT_FALSE(known);

  struct Run {
    const char* what;
    bool closed;             // a normal close (else killed)
    bool unknownAtClose;     // the controller still requires homing
    bool positionsWritten;
    bool nextNormal, nextKnown;
  };
  const Run runs[] = {
      {"a normal end", true, false, true, true, true},
      {"the kept positions not written", true, false, false, true, false},
      {"killed", false, false, true, false, false},
      {"ended unhomed", true, true, true, true, false},
      {"ended unhomed, again", true, true, true, true, false},
      {"homed and ended", true, false, true, true, true},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    if (r.closed) {
      noteExit(true);
      if (r.unknownAtClose) notePositionsUnknown();
      EXPECT_TRUE(finishExitRecord(r.positionsWritten));
    }
    EXPECT_EQ(beginExitRecord(&known), r.nextNormal);
    EXPECT_EQ(known, r.nextKnown);
    EXPECT_EQ(key("NormalExit"), "0");
    if (r.closed) {
      EXPECT_EQ(key("HomingRequired") == "1", !r.nextKnown);
    }
  }
  // A session's close that had to stop a job: not normal.
  noteExit(false);
  EXPECT_TRUE(finishExitRecord(true));
  EXPECT_EQ(key("NormalExit"), "0");
  EXPECT_FALSE(beginExitRecord(&known));
  EXPECT_FALSE(known);
}

// Writers killed mid-write leave ".<name>.tmp.<pid>.<n>" beside their target (a drawing's can be
// tens of MB): the start removes those whose process is gone, in the program's folders and
// beside the recent drawings.
TEST(FileFolder, TheStartRemovesTheTemporaryFilesOfKilledWriters) {
  k7mtest::ScopedAppDirs dirs;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string dead = std::to_string(child);
  const fs::path drawings = dirs.appData() / "drawings";
  fs::create_directories(drawings);
  fs::create_directories(fallbackFileDir());
  recentFiles().add(platform::fromUtf8((drawings / "part.jwd").string()));
  const fs::path stale[] = {drawings / (".part.jwd.tmp." + dead + ".0"), userDataDir() / (".HardPara.xml.tmp." + dead + ".2"),
                            exeFileDir() / (".softPara.ini.tmp." + dead + ".1"),
                            fallbackFileDir() / (".BkManuPara.xml.tmp." + dead + ".4")};
  const fs::path kept[] = {drawings / "part.jwd", drawings / (".part.jwd.tmp." + std::to_string(::getpid()) + ".0"),
                           dirs.appData() / (".other.tmp." + dead + ".0")};  // not a folder of the program
  for (const fs::path& f : stale) k7mtest::writeAll(f, "half");
  for (const fs::path& f : kept) k7mtest::writeAll(f, "keep");
  EXPECT_EQ(removeStaleWriteFiles(), 4);
  for (const fs::path& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
  for (const fs::path& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
}

// Crashes a child process with the handler installed; the dump is left in <exe>/Dump.
class CrashDump : public ::testing::Test {
 protected:
  fs::path dumpFolder() const { return dirs_.exeDir() / "Dump"; }
  std::vector<fs::path> dumps() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dumpFolder())) out.push_back(e.path());
    return out;
  }
  k7mtest::ScopedAppDirs dirs_;
};

// "YYYY-MM-DD_hh-mm-ss_<pid>.dmp" of today.
bool isDumpOfToday(const fs::path& p) {
  static const std::regex name(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_\d+(-\d+)?\.dmp)");
  const std::string file = p.filename().string();
  return std::regex_match(file, name) && file.compare(0, 10, platform::localDateTextA()) == 0;
}

TEST_F(CrashDump, EveryCrashKeepsItsOwnDump) {
  EXPECT_EXIT(
      {
        installCrashDumpHandler();
        forceCrashForTest();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  ASSERT_EQ(dumps().size(), 1u);
  const fs::path first = dumps()[0];
  EXPECT_TRUE(isDumpOfToday(first)) << first;
  std::string dump = k7mtest::readAll(first);
  EXPECT_NE(dump.find("signal: 11 (SIGSEGV)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("code: 2\naddress: 0x"), std::string::npos) << dump;  // SEGV_ACCERR at the page
  EXPECT_NE(dump.find("version: 1.0.3.148"), std::string::npos) << dump;
  EXPECT_NE(dump.find("backtrace:\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("memory map:\n"), std::string::npos) << dump;

  // A second crash, also within the same second: a file of its own, the first one kept.
  EXPECT_EXIT(
      {
        installCrashDumpHandler();
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  std::vector<fs::path> all = dumps();
  ASSERT_EQ(all.size(), 2u);  // no temporary left
  EXPECT_EQ(k7mtest::readAll(first), dump);
  const fs::path second = all[0] == first ? all[1] : all[0];
  EXPECT_TRUE(isDumpOfToday(second)) << second;
  EXPECT_NE(k7mtest::readAll(second).find("signal: 6 (SIGABRT)"), std::string::npos);
}

// A name already taken (a process id used again within one second) gets a number of its own.
TEST_F(CrashDump, ANameAlreadyTakenGetsANumber) {
  const fs::path takenList = dirs_.exeDir() / "taken.txt";
  EXPECT_EXIT(
      {
        installCrashDumpHandler();
        const std::string now = crashDumpPath();
        k7mtest::writeAll(takenList, now);
        k7mtest::writeAll(now, "an earlier crash");
        k7mtest::writeAll(now.substr(0, now.size() - 4) + "-1.dmp", "an earlier crash");
        forceCrashForTest();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const fs::path taken = k7mtest::readAll(takenList);
  int earlier = 0;
  fs::path fresh;
  for (const fs::path& p : dumps()) {
    const std::string text = k7mtest::readAll(p);
    if (text == "an earlier crash") ++earlier;
    else if (text.find("(SIGSEGV)") != std::string::npos) fresh = p;
  }
  EXPECT_EQ(earlier, 2);
  ASSERT_FALSE(fresh.empty());
  // Within the same second (the usual case) the crash took the next number; a crash in the next
  // second has a name of its own anyway.
  const std::string stem = taken.stem().string();
  if (fresh.filename().string().substr(0, 19) == stem.substr(0, 19)) {
    EXPECT_EQ(fresh.filename().string(), stem + "-2.dmp");
  }
}

// Dumps are kept as long as the logs: those dated before the same day of the month before go.
TEST_F(CrashDump, OldDumpsArePrunedLikeOldLogs) {
  fs::create_directories(dumpFolder());
  const char* old[] = {"2024-02-14.dmp", "2024-02-14_23-59-59_77.dmp", "2023-12-31_08-00-00_5-1.dmp"};
  const char* kept[] = {"2024-02-15.dmp", "2024-03-15_10-00-00_9.dmp", "notes.dmp", "2024-01-01.log",
                        "2024-01-01_x.txt"};
  for (const char* f : old) k7mtest::writeAll(dumpFolder() / f, "old");
  for (const char* f : kept) k7mtest::writeAll(dumpFolder() / f, "kept");
  EXPECT_EQ(pruneOldDumps(dumpFolder(), 2024, 3, 15), 3);
  for (const char* f : old) EXPECT_FALSE(fs::exists(dumpFolder() / f)) << f;
  for (const char* f : kept) EXPECT_TRUE(fs::exists(dumpFolder() / f)) << f;

  // The handler's installation prunes them.
  k7mtest::writeAll(dumpFolder() / "2001-01-01_00-00-00_1.dmp", "old");
  EXPECT_EXIT(
      {
        installCrashDumpHandler();
        std::exit(fs::exists(dumpFolder() / "2001-01-01_00-00-00_1.dmp") ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CrashDump, AnExceptionNobodyCatchesInAWorkerIsDumpedToo) {
  EXPECT_EXIT(
      {
        installCrashDumpHandler();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  ASSERT_EQ(dumps().size(), 1u);
  EXPECT_NE(k7mtest::readAll(dumps()[0]).find("(SIGABRT)"), std::string::npos);
}

// Each call takes a new stack frame with a buffer the compiler cannot drop.
volatile bool keepRecursing = true;
int recurseForever(int depth) {
  volatile char buffer[1024];
  buffer[depth % sizeof buffer] = static_cast<char>(depth);
  if (!keepRecursing) return buffer[0];
  return recurseForever(depth + 1) + buffer[(depth + 7) % sizeof buffer];
}

TEST_F(CrashDump, AStackOverflowInAWorkerThreadIsDumped) {
  EXPECT_EXIT(
      {
        installCrashDumpHandler();
        std::thread([] {
          platform::ensureAltSignalStack();
          std::exit(recurseForever(0));
        }).join();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  ASSERT_EQ(dumps().size(), 1u);
  EXPECT_NE(k7mtest::readAll(dumps()[0]).find("signal: 11 (SIGSEGV)"), std::string::npos);
}

TEST_F(CrashDump, NoDumpFolderMeansNoDumpButTheProcessStillEnds) {
  k7mtest::writeAll(dirs_.exeDir() / "Dump", "a file where the folder should be");
  EXPECT_EXIT(
      {
        installCrashDumpHandler();
        forceCrashForTest();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(fs::is_regular_file(dirs_.exeDir() / "Dump"));
  EXPECT_EQ(k7mtest::readAll(dirs_.exeDir() / "Dump"), "a file where the folder should be");
}

TEST(SingleInstance, ALockFileThatCannotBeCreatedGetsItsOwnMessage) {
  k7mtest::ScopedAppDirs dirs;
  k7mtest::writeAll(dirs.appData() / "file", "not a folder");
  ::setenv("K7M_LOCAL_APPDATA", (dirs.appData() / "file" / "data").c_str(), 1);
  ::setenv("K7M_NONINTERACTIVE", "1", 1);
  CMainApp app;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app.initInstance(), CMainApp::StartResult::failed);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("K7M_NONINTERACTIVE");
  EXPECT_NE(err.find("[Error] Single-instance lock file "), std::string::npos) << err;
  EXPECT_NE(err.find("cannot be created"), std::string::npos) << err;
  EXPECT_EQ(err.find("正在运行"), std::string::npos) << err;
}

TEST(Login, LevelPasswordsCheckTheirSaltedHashes) {
  LevelPasswords passwords;
  passwords.operatorPassword = hashPassword(L"7351");
  passwords.craftDebugPassword = hashPassword(L"8624");
  passwords.adminPassword = hashPassword(L"5907");
  passwords.systemPassword = hashPassword(L"quibontazy");
  struct Case {
    int level;
    const wchar_t* password;
    bool accepted;
  };
  const Case cases[] = {
      {0, L"", true},      // the Operator needs no password
      {0, L"7351", true},  {0, L"8624", false}, {1, L"8624", true}, {1, L"", false},
      {1, L"5907", false}, {2, L"5907", true},  {2, L"5907 ", false}, {2, L"", false},
      {3, L"quibontazy", false},  // the System level never logs in
      {-1, L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(loginAccepts(passwords, c.level, c.password), c.accepted) << c.level << " " << c.password;

  // A level without a stored hash never accepts a password.
  passwords.adminPassword.clear();
  EXPECT_FALSE(loginAccepts(passwords, 2, L"5907"));
  EXPECT_FALSE(loginAccepts(passwords, 2, L""));
}

}  // namespace
