// The logging library: line formats, files and their names, binary and hex loggers, configuration
// files and the watcher.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "modules/motion/QorUtil/QorLog.h"
#include "platform/Paths.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace QorUtil;

// Gives each test its own program folders and a freshly started log library. TearDown runs before
// dirs_ is destroyed, so the log files are closed while their folder is still in place.
class QorLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(initLog()); }
  void TearDown() override { shutdownLog(); }

  // A text logger writing to <exe>/logs/<file>, flushed after every line.
  BaseLog* textLogger(const std::string& name, const std::string& file, bool withTime = true, bool withMs = true,
                      bool withSrc = false, bool withFunction = false) {
    // The logger must exist before it is set up, since configureLogger does nothing for an unknown
    // name. The tests compare the file right after a print, which works only because this setup
    // flushes each line.
    EXPECT_TRUE(createLogger(name, true, kTextLog));
    configureLogger(name, 1, kOutFile, withTime, withMs, withSrc, withFunction, nullptr);
    configureLogFile(name, true, true, false, dir().c_str(), file.c_str());
    return findLogger(name);
  }
  std::string dir() const { return (dirs_.exeDir() / "logs").string(); }
  std::string read(const std::string& file) const { return k7mtest::readAll(fs::path(dir()) / file); }

  k7mtest::ScopedAppDirs dirs_;
};

TEST_F(QorLogTest, LineFormats) {
  struct Case {
    const char* name;
    bool withTime, withMs, withSrc, withFunction;
    const char* src;
    const char* function;
    int line;
    const char* pattern;
  };
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
  // A leading T stands for a time stamp with milliseconds and S for one without. The rows also fix
  // what leaves parts out: the source is cut to its file name after either kind of slash, a line
  // number of 0 drops the source altogether, the function appears only together with a source, and
  // milliseconds do nothing without the time.
  const Case table[] = {
      {"time ms", true, true, false, false, "a.cpp", "f", 3, R"(T \[L0\] -> hello)"},
      {"time", true, false, false, false, "a.cpp", "f", 3, R"(S \[L1\] -> hello)"},
      {"source and function", true, true, true, true, "C:\\src\\Main.cpp", "run", 12, R"(T Main\.cpp\(run,12\) \[L2\] -> hello)"},
      {"source only", true, false, true, false, "/home/me/Main.cpp", "run", 12, R"(S Main\.cpp\(12\) \[L3\] -> hello)"},
      {"function without source", true, true, false, true, "Main.cpp", "run", 12, R"(T \[L4\] -> hello)"},
      {"source without line", true, true, true, true, "Main.cpp", "run", 0, R"(T \[L5\] -> hello)"},
      {"source without a function text", true, true, true, true, "Main.cpp", "", 7, R"(T Main\.cpp\(7\) \[L6\] -> hello)"},
      {"no time", false, true, false, false, "Main.cpp", "run", 12, R"(\[L7\] -> hello)"},
      {"no time, source and function", false, false, true, true, "Main.cpp", "run", 12, R"(Main\.cpp\(run,12\) \[L8\] -> hello)"},
      {"no time, source", false, false, true, false, "Main.cpp", "run", 12, R"(Main\.cpp\(12\) \[L9\] -> hello)"},
  };
  int i = 0;
  for (const auto& c : table) {
    // The patterns contain these names, L0 to L9 in table order, so a row inserted in the middle
    // shifts the number of every row after it. Each logger also gets its own file, which then
    // holds exactly one line.
    const std::string name = "L" + std::to_string(i++);
    BaseLog* log = textLogger(name, name + ".log", c.withTime, c.withMs, c.withSrc, c.withFunction);
    ASSERT_NE(log, nullptr);
    log->printA(c.src, c.function, c.line, "hello");
    std::string pattern = c.pattern;
    // The anchor limits the replacement to the placeholder in front. Once T is replaced the
    // pattern begins with a backslash, so the second replacement cannot match by mistake, and rows
    // without a time stay as they are.
    pattern = std::regex_replace(pattern, std::regex("^T"), stamp + R"(\.\d{3})");
    pattern = std::regex_replace(pattern, std::regex("^S"), stamp);
    // The match covers the whole file, so an additional line or a line end other than CR LF fails
    // as well.
    EXPECT_TRUE(std::regex_match(read(name + ".log"), std::regex(pattern + "\r\n"))) << c.name << ": " << read(name + ".log");
  }
}

TEST_F(QorLogTest, MessagesAreWrittenAsTheyAre) {
  BaseLog* log = textLogger("Text", "text.log", false);
  // Would come out changed, or do harm through %n, if the message were ever used as a printf
  // format.
  const std::string tricky = "100% done %s %n %d %%";
  log->printA(nullptr, nullptr, 0, tricky);
  // Wide text is stored as UTF-8: U+00E9 becomes C3 A9 and U+4E2D becomes E4 B8 AD.
  log->printW(nullptr, nullptr, 0, L"wide \u00e9\u4e2d");
  log->print(nullptr, nullptr, 0, L"print");
  // Long enough to overrun a small formatting buffer. The line after it shows that the long one
  // was neither cut nor left without its end.
  const std::string big(5000, 'x');
  log->printA(nullptr, nullptr, 0, big);
  log->printA(nullptr, nullptr, 0, "after");
  const std::string expected = "[Text] -> " + tricky + "\r\n[Text] -> wide \xC3\xA9\xE4\xB8\xAD" "\r\n[Text] -> print\r\n[Text] -> " +
                               big + "\r\n[Text] -> after\r\n";
  EXPECT_EQ(read("text.log"), expected);
  // The other slots of a text logger do nothing.
  const uint8_t bytes[] = {1, 2, 3};
  log->writeBin(bytes, 3);
  log->writeFormattedBin(nullptr, nullptr, 0, "t", bytes, 3);
  EXPECT_EQ(read("text.log"), expected);
}

TEST_F(QorLogTest, CoreLogAppendsToTheDayFile) {
  // The card link's "Info" logger: file output, milliseconds, no source, appended.
  const fs::path logDir = dirs_.exeDir() / "Log";
  fs::create_directories(logDir);
  const std::string file = platform::localDateTextA() + "_Core.log";
  // The file exists before the logger opens it, so its first line must survive.
  k7mtest::writeAll(logDir / file, "earlier\r\n");
  ASSERT_TRUE(createLogger("Info", true, kTextLog));
  configureLogger("Info", 1, kOutFile, true, true, false, false, nullptr);
  configureLogFile("Info", false, false, false, logDir.string().c_str(), file.c_str());
  {
    // The lock is held over both the lookup and the print, so the logger cannot change in between.
    // It is recursive, so calls made under it may take it again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(logLock());
    findLogger("Info")->print("HalAPI", "CTorvHalAPI::writeMCLog", 365, L"text");
  }
  // TearDown shuts the library down once more, so a second shutdown has to be harmless.
  shutdownLog();  // closes (and so flushes) the file
  // The source, function and line passed to print() do not appear, because this logger has both
  // switched off.
  EXPECT_TRUE(std::regex_match(k7mtest::readAll(logDir / file),
                               std::regex(R"(earlier\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[Info\] -> text\r\n)")));
}

TEST_F(QorLogTest, OverwriteEmptiesAFileOnItsFirstOpenOnly) {
  fs::create_directories(dir());
  k7mtest::writeAll(fs::path(dir()) / "o.log", "old contents\r\n");
  BaseLog* log = textLogger("O", "o.log", false);
  log->printA(nullptr, nullptr, 0, "one");
  log->printA(nullptr, nullptr, 0, "two");
  // The old contents are gone but both new lines are there: had the second print emptied the file
  // again, only "two" would be left.
  EXPECT_EQ(read("o.log"), "[O] -> one\r\n[O] -> two\r\n");
}

TEST_F(QorLogTest, LoggersOfOnePathShareOneHandle) {
  BaseLog* a = textLogger("A", "shared.log", false);
  BaseLog* b = textLogger("B", "shared.log", false);
  a->printA(nullptr, nullptr, 0, "1");
  b->printA(nullptr, nullptr, 0, "2");
  a->printA(nullptr, nullptr, 0, "3");
  // The alternating order shows that no logger overwrites or overtakes the other's lines. Two
  // handles with positions of their own could do that.
  EXPECT_EQ(read("shared.log"), "[A] -> 1\r\n[B] -> 2\r\n[A] -> 3\r\n");
  int handles = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // Each entry in this folder is a link to an open file of the process. The error code keeps a
    // link that cannot be read from throwing; it then just does not match.
    if (fs::read_symlink(fd.path(), ec) == fs::path(dir()) / "shared.log") ++handles;
  }
  EXPECT_EQ(handles, 1);
}

TEST_F(QorLogTest, CreationRules) {
  EXPECT_TRUE(createLogger("Info", true, kTextLog));
  EXPECT_FALSE(createLogger("Info", true, kTextLog));
  EXPECT_FALSE(createLogger("", true, kTextLog));
  // An unknown kind such as 7 is not refused but becomes the formatted binary kind, and the enable
  // argument ends up as 1 or 0 in the configuration.
  EXPECT_TRUE(createLogger("Other", false, 7));
  EXPECT_EQ(findLogger("Other")->kind, kFormattedBinLog);
  EXPECT_EQ(findLogger("Info")->config.Enable, 1);
  EXPECT_EQ(findLogger("Other")->config.Enable, 0);
  EXPECT_EQ(findLogger("Nope"), nullptr);
  configureLogger("Nope", 1, 1, true, true, true, true, "x");  // does nothing
  shutdownLog();
  // After a shutdown no logger can be created and the old ones are no longer found; only initLog()
  // makes the library usable again, with the name "Info" free once more.
  EXPECT_FALSE(isLogRunning());
  EXPECT_FALSE(createLogger("Late", true, kTextLog));
  EXPECT_EQ(findLogger("Info"), nullptr);
  EXPECT_TRUE(initLog());
  EXPECT_TRUE(createLogger("Info", true, kTextLog)) << "a fresh start after a shutdown";
}

TEST_F(QorLogTest, BinaryLoggerWritesRawBytesToAGeneratedName) {
  ASSERT_TRUE(createLogger("Bin", true, kBinLog));
  configureLogger("Bin", 1, kOutFile, true, false, false, false, nullptr);
  // Without a file name the logger makes one from its own name, the date and the time, with the
  // ending .bl for this kind.
  configureLogFile("Bin", true, true, false, dir().c_str(), nullptr);
  BaseLog* log = findLogger("Bin");
  // The zero byte and the CR LF pair would be changed or cut by any text handling. The time is
  // switched on for this logger, and still nothing may be added to the bytes.
  const uint8_t bytes[] = {0x00, 0xFF, 0x0D, 0x0A, 0x41};
  log->writeBin(bytes, sizeof bytes);
  log->writeBin(bytes, 0);
  log->printA(nullptr, nullptr, 0, "text goes nowhere");
  ASSERT_TRUE(fs::exists(log->filePath));
  EXPECT_TRUE(std::regex_match(fs::path(log->filePath).filename().string(), std::regex(R"(Bin_\d{8}_\d{6}\.bl)")));
  // The length is given explicitly, because a string made from the literal alone would end at its
  // first zero byte.
  EXPECT_EQ(k7mtest::readAll(log->filePath), std::string("\x00\xFF\x0D\x0A\x41", 5));

  // Without a folder the "log" folder beside the executable is used.
  ASSERT_TRUE(createLogger("Txt", true, kTextLog));
  configureLogFile("Txt", true, true, false, nullptr, nullptr);
  // Nothing has been printed yet: the path is already settled by configureLogFile.
  EXPECT_TRUE(std::regex_match(findLogger("Txt")->filePath,
                               std::regex((dirs_.exeDir() / "log").string() + R"(/Txt_\d{8}_\d{6}\.log)")));
}

TEST_F(QorLogTest, HexDumpRows) {
  std::vector<uint8_t> bytes;
  for (char c : std::string("0123456789ABCDEF")) bytes.push_back(static_cast<uint8_t>(c));
  bytes.insert(bytes.end(), {0x00, 0x7F, 'x', 'y'});
  // A row holds 16 cells of three characters and one space, 49 in all, before the text column. The
  // last row has four bytes, so 12 characters and 37 spaces fill the same width. In the text
  // column a printable byte is followed by spaces and any other byte shows as two dots.
  const std::string expected =
      "frame(20 bytes)\r\n"
      "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  "
      "0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \r\n"
      "00 7F 78 79 " + std::string(37, ' ') + ".. .. x  y  \r\n";
  EXPECT_EQ(formatHexDump("frame", bytes.data(), bytes.size()), expected);
  // 13 is the length of "t(16 bytes)" plus CR LF. When the bytes fill the last row exactly, the
  // dump ends with an empty line, which the dump of 20 bytes does not have.
  EXPECT_EQ(formatHexDump("t", bytes.data(), 16).substr(13), std::string("30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  "
                                                                         "0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \r\n\r\n"));
  // Checks the sixteenth text cell with an unprintable byte. That cell is only two characters
  // wide, so the dots are followed directly by the line end.
  bytes[15] = 0x01;
  EXPECT_NE(formatHexDump("t", bytes.data(), 16).find("E  ..\r\n\r\n"), std::string::npos);

  ASSERT_TRUE(createLogger("Hex", true, kFormattedBinLog));
  configureLogger("Hex", 1, kOutFile, false, false, false, false, nullptr);
  configureLogFile("Hex", true, true, false, dir().c_str(), "hex.log");
  BaseLog* log = findLogger("Hex");
  log->writeFormattedBin(nullptr, nullptr, 0, "frame", bytes.data(), 4);
  log->writeFormattedBin(nullptr, nullptr, 0, "empty", bytes.data(), 0);
  log->printA(nullptr, nullptr, 0, "not for a hex logger");
  // The dump ends with its own CR LF and the logger adds another. The call with no bytes and the
  // text print leave no trace, not even a title.
  EXPECT_EQ(read("hex.log"), "[Hex] -> frame(4 bytes)\r\n30 31 32 33 " + std::string(37, ' ') + "0  1  2  3  \r\n\r\n");
}

TEST_F(QorLogTest, DisabledLoggersWriteNothing) {
  BaseLog* log = textLogger("Off", "off.log", false);
  configureLogger("Off", 0, kOutFile, false, false, false, false, nullptr);
  log->printA(nullptr, nullptr, 0, "hidden");
  // The logger was set up with a file while it was enabled, yet no file exists: it is created by
  // the first write, not by the configuration.
  EXPECT_FALSE(fs::exists(fs::path(dir()) / "off.log"));
}

TEST_F(QorLogTest, ConsoleOutput) {
  ASSERT_TRUE(createLogger("Con", true, kTextLog));
  configureLogger("Con", 1, kOutConsole, false, false, false, false, nullptr);
  testing::internal::CaptureStdout();
  findLogger("Con")->printA(nullptr, nullptr, 0, "on the console");
  // The console gets the same line as a file would, CR LF included.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Con] -> on the console\r\n");
}

TEST_F(QorLogTest, DailyFileChangesWithTheDate) {
  ASSERT_TRUE(createLogger("Day", true, kTextLog));
  configureLogger("Day", 1, kOutFile, false, false, false, false, nullptr);
  configureLogFile("Day", true, true, true, dir().c_str(), nullptr);
  BaseLog* log = findLogger("Day");
  log->printA(nullptr, nullptr, 0, "before");
  const std::string first = log->filePath;
  // The next name must differ from the first one: wait for the next second on the logger's own
  // clock (std::time may lag it by a tick).
  std::tm started{};
  {
    std::lock_guard<std::recursive_mutex> lock(logLock());
    // The start time is copied under the lock, because the logger's fields are shared with the
    // library.
    started = log->day;
  }
  // A generated name is only exact to the second, so a file changed within the same second would
  // get the old path again.
  const std::time_t t0 = std::mktime(&started);
  while (std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) <= t0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::recursive_mutex> lock(logLock());
    // On the first of a month this gives day 0; mktime turns that into the last day of the month
    // before, so the test works on any date.
    log->day.tm_mday -= 1;  // as if the logger had started yesterday
    std::mktime(&log->day);
  }
  log->printA(nullptr, nullptr, 0, "after midnight");
  const std::string second = log->filePath;
  EXPECT_NE(first, second);
  // The first file must keep its line: the change starts a new file and does not rename or empty
  // the old one.
  EXPECT_EQ(k7mtest::readAll(first), "[Day] -> before\r\n");
  EXPECT_EQ(k7mtest::readAll(second), "[Day] -> after midnight\r\n");

  // With a file name the file never changes.
  BaseLog* named = textLogger("Named", "named.log", false);
  // The daily change is requested here too, but a fixed file name wins over it.
  configureLogFile("Named", true, true, true, dir().c_str(), "named.log");
  {
    std::lock_guard<std::recursive_mutex> lock(logLock());
    named->day.tm_mday -= 1;
    std::mktime(&named->day);
  }
  named->printA(nullptr, nullptr, 0, "same file");
  EXPECT_EQ(read("named.log"), "[Named] -> same file\r\n");
}

TEST(QorLogConfig, OutFlagNames) {
  struct Case {
    const char* text;
    int flags;
  };
  // The flags of the words are added up: "FILE|Remote" is 1 + 4 = 5. Case and surrounding spaces
  // do not matter. Unknown words count as the debugger flag, set once however many there are, so
  // "file|whatever|x" is 1 + 8 = 9. A text without any word falls back to stdout, 2.
  for (const Case c : {Case{"file", 1}, Case{"stdout", 2}, Case{"FILE|Remote", 5}, Case{" file | stdout ", 3},
                       Case{"debugger", 8}, Case{"file|whatever|x", 9}, Case{"", 2}, Case{"||", 2}})
    EXPECT_EQ(parseOutFlag(c.text), c.flags) << c.text;
}

// The seed of the log configuration fuzz target (tests/data/fuzz/logconfig): every key of the
// logger's section set.
TEST(QorLogConfig, FuzzSeedReads) {
  LogConfig c;
  ASSERT_TRUE(readLogConfigFile((std::filesystem::path(K7M_TEST_DATA_DIR) / "fuzz" / "logconfig" / "info.ini").string(),
                                "Info", c));
  EXPECT_EQ(c.Enable, 1);
  // File, stdout and remote together: 1 + 2 + 4.
  EXPECT_EQ(c.OutFlag, 7);
  EXPECT_FALSE(c.WithTime);
  EXPECT_TRUE(c.WithMillisecond && c.WithSrcFile && c.WithFunction && c.FlushBufferImmediately && c.GenNewLogFileDaily);
  EXPECT_FALSE(c.Overwrite);
  EXPECT_EQ(c.DestUrl, "http://127.0.0.1:8080/log");
  EXPECT_EQ(c.LogFileDir, "/tmp/k7m-log");
  EXPECT_EQ(c.LogFileName, "info.log");
}

TEST(QorLogConfig, SectionKeysAndDefaults) {
  // The text is full of near misses: spaces and tabs around '=', a trailing space after the
  // address, a number that breaks off ("0x" reads as false), a key in the wrong case, and a
  // section whose name merely begins with "Core".
  const std::string text =
      "[Other]\r\nEnable=1\r\n"
      "[Core]\r\n"
      "; a comment\r\n"
      "Enable = 1\r\n"
      "OutFlag\t=\tfile|remote\r\n"
      "WithMillisecond=1\r\n"
      "WithTime=0x\r\n"
      "DestUrl = http://127.0.0.1:8080/log \r\n"
      "Overwrite=0\r\n"
      "LogFileName=core.log\r\n"
      "enable=0\r\n"
      "[Core2]\r\n"
      "FlushBufferImmediately=1\r\n";
  LogConfig c;
  parseLogConfig(text, "Core", c);
  EXPECT_EQ(c.Enable, 1) << "keys are compared exactly";
  EXPECT_EQ(c.OutFlag, 5);
  EXPECT_TRUE(c.WithMillisecond);
  EXPECT_FALSE(c.WithTime);
  EXPECT_EQ(c.DestUrl, "http://127.0.0.1:8080/log");
  EXPECT_FALSE(c.Overwrite);
  EXPECT_EQ(c.LogFileName, "core.log");
  EXPECT_FALSE(c.FlushBufferImmediately) << "other sections are not read";
  EXPECT_FALSE(c.GenNewLogFileDaily) << "a missing key keeps its default";

  LogConfig none;
  // "Cor" is the beginning of two section names but equal to neither, so the configuration must
  // stay at its defaults.
  parseLogConfig(text, "Cor", none);
  EXPECT_EQ(none, LogConfig{});

  k7mtest::TempDir tmp;
  EXPECT_FALSE(readLogConfigFile((tmp / "missing.ini").string(), "Core", none));
  // Apart from its first two lines the file is one long comment, so only its size can be the
  // reason for refusing it.
  k7mtest::writeAll(tmp / "big.ini", "[Core]\nEnable=1\n" + std::string(40000, ';'));
  EXPECT_FALSE(readLogConfigFile((tmp / "big.ini").string(), "Core", none));
  // A refused file must not be applied in part: its Enable=1 has not reached the configuration.
  EXPECT_EQ(none.Enable, 0);
}

TEST_F(QorLogTest, WatcherRefreshesLoggersFromTheirConfigurationFile) {
  BaseLog* log = textLogger("Watched", "before.log", false);
  const fs::path ini = dirs_.exeDir() / "watched.ini";
  k7mtest::writeAll(ini, "[Watched]\nEnable=1\nOutFlag=file\nWithTime=0\nFlushBufferImmediately=1\nLogFileDir=" + dir() +
                             "\nLogFileName=after.log\n");
  {
    std::lock_guard<std::recursive_mutex> lock(logLock());
    // The path is what ties the logger to its file. It is set under the lock because the watcher
    // works on the same logger.
    log->configPath = ini.string();
  }
  // Asks the watcher to look now; the loop below then waits until the new settings show up.
  wakeWatcher();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    {
      // The lock is taken anew in every round and released before the sleep. Held across the
      // sleep, it would keep the watcher from ever applying the file.
      std::lock_guard<std::recursive_mutex> lock(logLock());
      if (log->config.LogFileName == "after.log") break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the watcher never applied the file";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The pointer from before is used again: a refresh changes the logger in place and does not
  // replace it.
  log->printA(nullptr, nullptr, 0, "moved");
  EXPECT_EQ(read("after.log"), "[Watched] -> moved\r\n");
  // The configuration calls drop the file again.
  configureLogger("Watched", 1, kOutFile, false, false, false, false, nullptr);
  EXPECT_TRUE(log->configPath.empty());
}

}  // namespace
