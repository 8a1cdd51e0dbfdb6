#pragma once
// The module's logging library: a registry of named loggers. A text logger formats lines
// ("<time> [<name>] -> <message>\r\n", with the source file, function and line when configured);
// a binary logger writes raw records; a formatted binary logger writes hex dumps. Each sends its
// output to the log file, the console, the remote log service and the debugger channel (stderr),
// as its OutFlag says. A watcher thread (at once, then every 2000 ms or when woken) refreshes
// loggers from their configuration files and sends queued remote records.
//
// Messages are plain text: they are never used as format strings.
// Every call takes the library lock itself; lockLog/unlockLog (a recursive lock) let a caller
// keep a logger found with findLogger valid across several calls.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace QorUtil {

enum LogKind : int { kTextLog = 0, kBinLog = 1, kFormattedBinLog = 2 };
enum OutFlag : int { kOutFile = 1, kOutConsole = 2, kOutRemote = 4, kOutDebugger = 8 };

struct LogConfig {
  int Enable = 0;
  int OutFlag = kOutConsole;
  bool WithTime = true;
  bool WithMillisecond = false;
  bool WithSrcFile = false;
  bool WithFunction = false;
  std::string DestUrl;
  bool Overwrite = true;
  bool FlushBufferImmediately = false;
  bool GenNewLogFileDaily = false;
  std::string LogFileDir;   // empty: the "log" folder beside the executable
  std::string LogFileName;  // empty: <name>_<creation time>.log (.bl for binary loggers)
  bool operator==(const LogConfig&) const = default;
};

class BaseLog {
 public:
  BaseLog(int kind, std::string name);
  virtual ~BaseLog() = default;
  BaseLog(const BaseLog&) = delete;
  BaseLog& operator=(const BaseLog&) = delete;

  // Text lines (text loggers only). printW and print take wide text, printA 8-bit (UTF-8) text.
  virtual void printW(const char* srcFile, const char* function, int line, std::wstring_view message) = 0;
  virtual void printA(const char* srcFile, const char* function, int line, std::string_view message) = 0;
  virtual void print(const char* srcFile, const char* function, int line, std::wstring_view message) = 0;
  // Raw bytes (binary loggers only).
  virtual void writeBin(const uint8_t* bytes, std::size_t count) = 0;
  // A titled hex dump (formatted binary loggers only).
  virtual void writeFormattedBin(const char* srcFile, const char* function, int line, std::string_view title,
                                 const uint8_t* bytes, std::size_t count) = 0;

  int kind;
  LogConfig config;
  std::string configPath;  // configuration file read by the watcher; empty: none
  std::string filePath;    // current log file (computed when first needed)
  std::string name;
  std::tm day{};           // creation time, or the time of the last daily file change

 protected:
  // Builds a text line from the message and sends it to the outputs.
  void emitText(const char* srcFile, const char* function, int line, std::string_view message, bool toDebugger);
};

// Starts the library (again after a shutdown). True when it runs.
bool initLog();
bool isLogRunning();
// Registers a logger of the kind (0 text, 1 binary, other values formatted binary) with the
// default configuration and Enable := enabled. False when the library is not running, the name
// is empty or already taken.
bool createLogger(const std::string& name, bool enabled, int kind);
// The logger, or null. The pointer stays valid until shutdownLog.
BaseLog* findLogger(const std::string& name);
// Set the named logger's fields (a null text becomes ""); a name without a logger does nothing.
void configureLogger(const std::string& name, int enable, int outFlag, bool withTime, bool withMillisecond,
                     bool withSrcFile, bool withFunction, const char* destUrl);
void configureLogFile(const std::string& name, bool overwrite, bool flushImmediately, bool newFileDaily,
                      const char* logFileDir, const char* logFileName);
// Stops the watcher, deletes every logger and closes every file.
void shutdownLog();
// Makes the watcher run a pass now.
void wakeWatcher();

std::recursive_mutex& logLock();
void lockLog(std::recursive_mutex& lock);
void unlockLog(std::recursive_mutex& lock);

// Configuration files: the section [<logger name>] with "key = value" lines (';' comments).
// False when the file is missing or larger than 32 KiB; missing keys keep `out`'s values.
bool readLogConfigFile(const std::string& path, const std::string& section, LogConfig& out);
void parseLogConfig(std::string_view text, std::string_view section, LogConfig& out);
// "file|stdout|remote|<other>" to the OutFlag bits; no names gives kOutConsole.
int parseOutFlag(std::string_view text);

// The path a logger writes to with its current configuration.
std::string computeLogFilePath(const BaseLog& logger);
// A hex dump as the formatted binary logger writes it.
std::string formatHexDump(std::string_view title, const uint8_t* bytes, std::size_t count);

}  // namespace QorUtil
