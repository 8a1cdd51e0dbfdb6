/*
 * Writes the messages and binary records of named loggers to files, standard output, standard
 * error or a remote queue. The registry, the open files and the queues sit in one Library object
 * behind a recursive lock, which a write holds while it formats and outputs its record. Remote
 * records are only queued there; a watcher thread sends them outside the lock, and in the same
 * pass rereads the loggers' configuration files. initLog has to come before createLogger, and
 * shutdownLog destroys the loggers, so a pointer from findLogger must not be used after it.
 */
#include "modules/motion/QorUtil/QorLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "modules/motion/QorUtil/QorRemote.h"
#include "platform/Event.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/ThreadSetup.h"

namespace QorUtil {
namespace fs = std::filesystem;

namespace {

// Capacity the shared line buffer keeps between messages, so that ordinary lines need no
// allocation.
constexpr std::size_t kLineBufferSize = 4096;
constexpr std::size_t kMaxConfigFileBytes = 32 * 1024;
constexpr auto kWatcherPeriod = std::chrono::milliseconds(2000);

// State shared by the loggers and the watcher thread. The lock guards the registry, files, line
// and queues, while stop and wake are also used without it.
struct Library {
  std::recursive_mutex lock;
  bool initialised = false;
  std::map<std::string, std::unique_ptr<BaseLog>> registry;
  // Open handles by path, so two loggers that resolve to the same path write through one handle. A
  // null entry marks a file that could not be opened.
  std::map<std::string, std::FILE*> files;
  std::string line;
  RemoteQueue textQueue;
  RemoteQueue binQueue;
  std::thread watcher;
  platform::AutoResetEvent wake;
  // Atomic because the watcher reads it between batches without holding the lock.
  std::atomic<bool> stop{false};
};

Library& lib() {
  static Library* instance = new Library;  // never destroyed: loggers may be used until exit
  return *instance;
}

// The milliseconds come from the same clock reading as the seconds; a second reading could fall
// into the next second and give a stamp that is off by almost one.
std::tm localNow(int* milliseconds = nullptr) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tmv{};
  localtime_r(&t, &tmv);
  if (milliseconds) {
    *milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  }
  return tmv;
}

// Compares calendar days, not elapsed time: 23:59 and 00:01 two minutes later are different dates.
bool sameDate(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions: a year field of 100 and a month
// field of 0 print as 2000-01.
std::string timeStamp(bool withMilliseconds) {
  int ms = 0;
  const std::tm t = localNow(&ms);
  char buf[48];
  if (withMilliseconds) {
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", static_cast<unsigned>(t.tm_year + 1900),
                  static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
                  static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec),
                  static_cast<unsigned>(ms));
  } else {
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(t.tm_year + 1900),
                  static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
                  static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
  }
  return buf;
}

// Accepts both kinds of separator: "a\b/c.cpp" gives "c.cpp". A null path gives an empty name.
std::string_view baseName(const char* path) {
  std::string_view s(path ? path : "");
  const auto cut = s.find_last_of("\\/");
  return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

// The open handle of the logger's file, opening (and creating the folder) when needed; null
// when the file cannot be opened (tried again on the next write).
std::FILE* fileFor(BaseLog& logger) {
  Library& l = lib();
  // Daily files apply only to generated names; a fixed LogFileName would lead to the same path
  // again on the next day.
  if (logger.config.GenNewLogFileDaily && logger.config.LogFileName.empty()) {
    const std::tm now = localNow();
    if (!sameDate(now, logger.day)) {
      // Has to be set before the path is computed, because the generated name is built from this
      // day. The old handle is looked up under the old path, so it is closed before filePath
      // changes.
      logger.day = now;
      auto it = l.files.find(logger.filePath);
      if (it != l.files.end()) {
        if (it->second) std::fclose(it->second);
        l.files.erase(it);
      }
      logger.filePath = computeLogFilePath(logger);
    }
  }
  if (logger.filePath.empty()) logger.filePath = computeLogFilePath(logger);
  // A reference into the map: a new path starts as null, and the handle opened below is stored
  // through it.
  std::FILE*& handle = l.files[logger.filePath];
  if (handle) return handle;
  const fs::path path(logger.filePath);
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // Overwrite empties the file when it is opened, not on each write; later records follow one
  // another through the kept handle.
  handle = std::fopen(path.c_str(), logger.config.Overwrite ? "w+b" : "a+b");
  return handle;
}

// Without immediate flushing, records stay in the stdio buffer until it fills or the file is
// closed at a day change or at shutdown. If the file cannot be opened, the record is dropped.
void writeFile(BaseLog& logger, const void* data, std::size_t count) {
  std::FILE* f = fileFor(logger);
  if (!f) return;
  std::fwrite(data, 1, count, f);
  if (logger.config.FlushBufferImmediately) std::fflush(f);
}

void writeStream(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Changes to the flags leave the path alone; a new folder or file name moves the logger to another
// path. The handle of the previous path stays in the map, so going back to that path continues
// with it.
void applyConfig(BaseLog& logger, const LogConfig& fresh) {
  const LogConfig old = logger.config;
  logger.config = fresh;
  if (logger.filePath.empty() || !platform::equalsNoCase(old.LogFileDir, fresh.LogFileDir) ||
      !platform::equalsNoCase(old.LogFileName, fresh.LogFileName)) {
    logger.filePath = computeLogFilePath(logger);
  }
}

// Works in two steps: settings are reloaded and the queues emptied under the lock, then the
// batches are sent without it, so that a slow destination does not hold up threads that are
// logging.
void watcherPass() {
  Library& l = lib();
  std::vector<RemoteBatch> textBatches;
  std::vector<RemoteBatch> binBatches;
  {
    std::lock_guard<std::recursive_mutex> guard(l.lock);
    for (auto& [name, logger] : l.registry) {
      // Loggers set up by code have no configuration path and keep their settings.
      if (logger->configPath.empty()) continue;
      // Starts from the defaults, not from the current settings, so a key removed from the file
      // goes back to its default.
      LogConfig fresh;
      if (!readLogConfigFile(logger->configPath, logger->name, fresh)) continue;
      if (fresh == logger->config) continue;
      applyConfig(*logger, fresh);
    }
    drainRemote(l.textQueue, textBatches);
    drainRemote(l.binQueue, binBatches);
  }
  for (const auto& b : textBatches) {
    // Tested before each batch, so shutdown waits for at most the batch being sent; the remaining
    // ones are dropped.
    if (l.stop) return;
    sendBatch(b.logger, b.payloads);
  }
  for (const auto& b : binBatches) {
    if (l.stop) return;
    sendBatch(b.logger, b.payloads);
  }
}

void watcherLoop() {
  // Called on the thread itself, because an alternate signal stack belongs to a single thread.
  platform::ensureAltSignalStack();
  Library& l = lib();
  while (!l.stop) {
    watcherPass();
    if (l.stop) break;
    // Waits up to two seconds, or less when wakeWatcher or shutdownLog signals. The first pass has
    // already run without waiting.
    l.wake.waitFor(kWatcherPeriod);
  }
}

// Text logger. The binary methods do nothing, so a caller can use the BaseLog interface without
// asking for the kind first.
class QorLog : public BaseLog {
 public:
  explicit QorLog(std::string n) : BaseLog(kTextLog, std::move(n)) {}
  void printW(const char* srcFile, const char* function, int line, std::wstring_view message) override {
    emitText(srcFile, function, line, platform::toUtf8(message), true);
  }
  void printA(const char* srcFile, const char* function, int line, std::string_view message) override {
    emitText(srcFile, function, line, message, true);
  }
  void print(const char* srcFile, const char* function, int line, std::wstring_view message) override {
    printW(srcFile, function, line, message);
  }
  void writeBin(const uint8_t*, std::size_t) override {}
  void writeFormattedBin(const char*, const char*, int, std::string_view, const uint8_t*, std::size_t) override {}
};

// Raw binary logger: bytes go out without a time stamp or name. Only the file and remote flags
// have an effect here.
class QorBinLog : public BaseLog {
 public:
  explicit QorBinLog(std::string n) : BaseLog(kBinLog, std::move(n)) {}
  void printW(const char*, const char*, int, std::wstring_view) override {}
  void printA(const char*, const char*, int, std::string_view) override {}
  void print(const char*, const char*, int, std::wstring_view) override {}
  void writeBin(const uint8_t* bytes, std::size_t count) override {
    // Taken before the settings are read, so that Enable and OutFlag cannot change halfway through
    // a record.
    std::lock_guard<std::recursive_mutex> guard(lib().lock);
    if (!config.Enable || count == 0 || !bytes) return;
    if (config.OutFlag & kOutFile) writeFile(*this, bytes, count);
    if (config.OutFlag & kOutRemote) queueRemote(lib().binQueue, name, std::vector<uint8_t>(bytes, bytes + count));
  }
  void writeFormattedBin(const char*, const char*, int, std::string_view, const uint8_t*, std::size_t) override {}
};

// Writes binary data as a readable dump, through the same line format and outputs as text. Passing
// false keeps the dump away from the debugger output.
class QorFormattedBinLog : public BaseLog {
 public:
  explicit QorFormattedBinLog(std::string n) : BaseLog(kFormattedBinLog, std::move(n)) {}
  void printW(const char*, const char*, int, std::wstring_view) override {}
  void printA(const char*, const char*, int, std::string_view) override {}
  void print(const char*, const char*, int, std::wstring_view) override {}
  void writeBin(const uint8_t*, std::size_t) override {}
  void writeFormattedBin(const char* srcFile, const char* function, int line, std::string_view title,
                         const uint8_t* bytes, std::size_t count) override {
    std::lock_guard<std::recursive_mutex> guard(lib().lock);
    if (!config.Enable || count == 0 || !bytes) return;
    emitText(srcFile, function, line, formatHexDump(title, bytes, count), false);
  }
};

}  // namespace

// The day is the moment of creation, and a generated file name carries it down to the second.
BaseLog::BaseLog(int k, std::string n) : kind(k), name(std::move(n)), day(localNow()) {}

// With all parts switched on, a line reads "<time> a.cpp(run,12) [Info] -> hello" and ends in CR
// LF. Without time and source it starts at the bracket.
void BaseLog::emitText(const char* srcFile, const char* function, int line, std::string_view message,
                       bool toDebugger) {
  Library& l = lib();
  std::lock_guard<std::recursive_mutex> guard(l.lock);
  if (!config.Enable) return;
  // The source part needs a file name and a line number above 0. The function name is printed
  // inside its parentheses, so it is left out whenever the source is.
  const bool withSource = config.WithSrcFile && srcFile && *srcFile && line > 0;
  const bool withFunction = withSource && config.WithFunction && function && *function;
  std::string& out = l.line;
  // Keeps the capacity, so the memory of the previous message is used again.
  out.clear();
  if (out.capacity() < kLineBufferSize) out.reserve(kLineBufferSize);
  if (config.WithTime) out += timeStamp(config.WithMillisecond);
  if (withSource) {
    if (config.WithTime) out += ' ';
    out += baseName(srcFile);
    out += '(';
    if (withFunction) {
      out += function;
      out += ',';
    }
    out += std::to_string(line);
    out += ')';
  }
  if (config.WithTime || withSource) out += ' ';
  out += '[';
  out += name;
  out += "] -> ";
  out += message;
  out += "\r\n";

  if (config.OutFlag & kOutFile) writeFile(*this, out.data(), out.size());
  if (config.OutFlag & kOutConsole) writeStream(stdout, out);
  // Queues a copy, since the shared buffer is cleared below and filled by the next message.
  if (config.OutFlag & kOutRemote) queueRemote(l.textQueue, name, std::vector<uint8_t>(out.begin(), out.end()));
  if (toDebugger && (config.OutFlag & kOutDebugger)) writeStream(stderr, out);
  // A line longer than the preallocated buffer gives its memory back.
  if (out.capacity() > kLineBufferSize) {
    out.clear();
    out.shrink_to_fit();
    out.reserve(kLineBufferSize);
  } else {
    out.clear();
  }
}

// A generated name is the logger's name, then "_YYYYMMDD_HHMMSS", then ".bl" for raw binary or
// ".log" otherwise. If LogFileName is an absolute path, joining it to the folder yields that path
// and the folder is ignored.
std::string computeLogFilePath(const BaseLog& logger) {
  fs::path folder = logger.config.LogFileDir.empty() ? platform::exeDirPath() / "log" : fs::path(logger.config.LogFileDir);
  std::string file = logger.config.LogFileName;
  if (file.empty()) {
    const std::tm& t = logger.day;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "_%04u%02u%02u_%02u%02u%02u", static_cast<unsigned>(t.tm_year + 1900),
                  static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
                  static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
    file = logger.name + stamp + (logger.kind == kBinLog ? ".bl" : ".log");
  }
  return (folder / file).string();
}

// Sixteen bytes a row, hex on the left and characters on the right: 20 bytes give a row of 16 and
// a row of 4. A short last row takes its line end from the final CR LF, while after a full row
// that CR LF makes an empty line.
std::string formatHexDump(std::string_view title, const uint8_t* bytes, std::size_t count) {
  std::string out(title);
  out += '(' + std::to_string(count) + " bytes)\r\n";
  char cell[8];
  for (std::size_t row = 0; row < count; row += 16) {
    const std::size_t n = std::min<std::size_t>(16, count - row);
    std::string hex;
    std::string chars;
    for (std::size_t i = 0; i < n; ++i) {
      const uint8_t b = bytes[row + i];
      const bool last = i == 15;
      std::snprintf(cell, sizeof cell, last ? "%02X  " : "%02X ", b);
      hex += cell;
      // Space to tilde are shown as they are and other bytes as two dots. Both cells are three
      // characters wide, so the columns stay aligned.
      const bool printable = b >= 0x20 && b < 0x7F;
      if (printable) {
        chars += static_cast<char>(b);
        chars += last ? " \r\n" : "  ";
      } else {
        chars += last ? "..\r\n" : ".. ";
      }
    }
    // A full row has 15 * 3 + 4 = 49 hex characters. A row of 3 bytes has 9 and gets 40 spaces,
    // which puts its characters in the same column.
    if (hex.size() < 49) hex.append(49 - hex.size(), ' ');
    out += hex;
    out += chars;
  }
  out += "\r\n";
  return out;
}

// "file|remote" sets both flags. A word that is not recognised selects the debugger output, and a
// text without items selects the console. Letter case does not matter.
int parseOutFlag(std::string_view text) {
  int flags = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) bar = text.size();
    const std::string_view item = platform::trimView(text.substr(start, bar - start));
    if (!item.empty()) {
      if (platform::equalsNoCase(item, "file")) {
        flags |= kOutFile;
      } else if (platform::equalsNoCase(item, "stdout")) {
        flags |= kOutConsole;
      } else if (platform::equalsNoCase(item, "remote")) {
        flags |= kOutRemote;
      } else {
        flags |= kOutDebugger;
      }
    }
    // After the last item bar equals the text size, so start ends up one past it and the loop
    // stops.
    start = bar + 1;
  }
  return flags == 0 ? kOutConsole : flags;
}

// Changes just the fields whose keys appear in the section and leaves the others as the caller
// filled them. Key names are case-sensitive, and a repeated key takes its last value.
void parseLogConfig(std::string_view text, std::string_view section, LogConfig& out) {
  bool inSection = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      // The next header ends the search, so a second section of the same name is not read.
      if (inSection) break;
      // The length test makes room for both brackets and keeps the index below inside the line.
      // For section "Info", "[Info]" matches and "[Info2]" does not.
      inSection = line.size() >= section.size() + 2 && line.substr(1, section.size()) == section &&
                  line[section.size() + 1] == ']';
      continue;
    }
    if (!inSection || line.empty() || line.front() == ';') continue;
    // Splits at the first equals sign, so a value may contain more of them: "DestUrl=a=b" gives
    // "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = platform::trimView(line.substr(0, eq), " \t");
    const std::string value(platform::trimView(line.substr(eq + 1), " \t"));
    // Text that does not start with a number gives 0, so "yes" turns a switch off.
    auto number = [&] { return static_cast<int>(std::strtol(value.c_str(), nullptr, 10)); };
    if (key == "Enable") out.Enable = number();
    else if (key == "OutFlag") out.OutFlag = parseOutFlag(value);
    else if (key == "WithTime") out.WithTime = number() != 0;
    else if (key == "WithMillisecond") out.WithMillisecond = number() != 0;
    else if (key == "WithSrcFile") out.WithSrcFile = number() != 0;
    else if (key == "WithFunction") out.WithFunction = number() != 0;
    else if (key == "DestUrl") out.DestUrl = value;
    else if (key == "Overwrite") out.Overwrite = number() != 0;
    else if (key == "FlushBufferImmediately") out.FlushBufferImmediately = number() != 0;
    else if (key == "GenNewLogFileDaily") out.GenNewLogFileDaily = number() != 0;
    else if (key == "LogFileDir") out.LogFileDir = value;
    else if (key == "LogFileName") out.LogFileName = value;
  }
}

// Returns false, leaving out untouched, when the file is absent, larger than 32 KB or cannot be
// opened. True means the file was read, even if it has no such section.
bool readLogConfigFile(const std::string& path, const std::string& section, LogConfig& out) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxConfigFileBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Keeps only the bytes really read, in case the file became shorter after its size was taken.
  text.resize(static_cast<std::size_t>(in.gcount()));
  parseLogConfig(text, section, out);
  return true;
}

bool initLog() {
  Library& l = lib();
  std::lock_guard<std::recursive_mutex> guard(l.lock);
  if (l.initialised) return true;
  l.line.reserve(kLineBufferSize);
  // Cleared before the thread starts; a stop flag left from an earlier shutdown would end the new
  // watcher at once.
  l.stop = false;
  l.wake.reset();
  try {
    // The new thread's first pass needs the lock held here, so it waits until initialised is set.
    // If the thread cannot be started, initialised stays false and a later call can try again.
    l.watcher = std::thread(watcherLoop);
  } catch (...) {
    return false;
  }
  l.initialised = true;
  return true;
}

bool isLogRunning() {
  std::lock_guard<std::recursive_mutex> guard(lib().lock);
  return lib().initialised;
}

bool createLogger(const std::string& name, bool enabled, int kind) {
  Library& l = lib();
  std::lock_guard<std::recursive_mutex> guard(l.lock);
  // A name already registered is refused, and the existing logger keeps its settings.
  if (!l.initialised || name.empty() || l.registry.count(name)) return false;
  std::unique_ptr<BaseLog> logger;
  if (kind == kTextLog) {
    logger = std::make_unique<QorLog>(name);
  } else if (kind == kBinLog) {
    logger = std::make_unique<QorBinLog>(name);
  } else {
    logger = std::make_unique<QorFormattedBinLog>(name);
  }
  logger->config.Enable = enabled ? 1 : 0;
  l.registry.emplace(name, std::move(logger));
  return true;
}

// The registry keeps ownership. A caller that must be sure of the pointer while another thread may
// shut the log down holds logLock from the lookup to the last use.
BaseLog* findLogger(const std::string& name) {
  Library& l = lib();
  std::lock_guard<std::recursive_mutex> guard(l.lock);
  auto it = l.registry.find(name);
  return it == l.registry.end() ? nullptr : it->second.get();
}

void configureLogger(const std::string& name, int enable, int outFlag, bool withTime, bool withMillisecond,
                     bool withSrcFile, bool withFunction, const char* destUrl) {
  Library& l = lib();
  std::lock_guard<std::recursive_mutex> guard(l.lock);
  auto it = l.registry.find(name);
  if (it == l.registry.end()) return;
  BaseLog& logger = *it->second;
  // Detaches the logger from its configuration file; otherwise the watcher would replace these
  // settings on its next pass.
  logger.configPath.clear();
  // Starts from the current settings, so the file options set by configureLogFile survive, and the
  // two functions can be called in either order.
  LogConfig fresh = logger.config;
  fresh.Enable = enable;
  fresh.OutFlag = outFlag;
  fresh.WithTime = withTime;
  fresh.WithMillisecond = withMillisecond;
  fresh.WithSrcFile = withSrcFile;
  fresh.WithFunction = withFunction;
  fresh.DestUrl = destUrl ? destUrl : "";
  applyConfig(logger, fresh);
}

void configureLogFile(const std::string& name, bool overwrite, bool flushImmediately, bool newFileDaily,
                      const char* logFileDir, const char* logFileName) {
  Library& l = lib();
  std::lock_guard<std::recursive_mutex> guard(l.lock);
  auto it = l.registry.find(name);
  if (it == l.registry.end()) return;
  BaseLog& logger = *it->second;
  logger.configPath.clear();
  LogConfig fresh = logger.config;
  // Takes effect when a file is next opened; a handle already open is not reopened for it.
  fresh.Overwrite = overwrite;
  fresh.FlushBufferImmediately = flushImmediately;
  fresh.GenNewLogFileDaily = newFileDaily;
  fresh.LogFileDir = logFileDir ? logFileDir : "";
  fresh.LogFileName = logFileName ? logFileName : "";
  applyConfig(logger, fresh);
}

// Does nothing when the log is not running. Records still waiting in the remote queues are
// discarded.
void shutdownLog() {
  Library& l = lib();
  std::thread watcher;
  {
    std::lock_guard<std::recursive_mutex> guard(l.lock);
    if (!l.initialised) return;
    l.initialised = false;
    l.registry.clear();
    for (auto& [path, f] : l.files) {
      if (f) std::fclose(f);
    }
    l.files.clear();
    l.line.clear();
    l.line.shrink_to_fit();
    l.stop = true;
    // Moved out so that the join happens without the lock: the watcher takes the lock in its pass,
    // and joining while holding it could wait for ever.
    watcher = std::move(l.watcher);
  }
  // Comes after stop is set, so the woken watcher sees the flag and ends instead of starting
  // another wait.
  l.wake.set();
  if (watcher.joinable()) watcher.join();
  std::lock_guard<std::recursive_mutex> guard(l.lock);
  l.textQueue.clear();
  l.binQueue.clear();
}

// Cuts the pause between passes short, so changed settings and queued records are handled without
// waiting out the two seconds.
void wakeWatcher() { lib().wake.set(); }

// Lets callers keep several log calls together under one lock; those calls lock it again
// themselves, which the recursive mutex allows on the same thread. Each lockLog needs its own
// unlockLog.
std::recursive_mutex& logLock() { return lib().lock; }
void lockLog(std::recursive_mutex& lock) { lock.lock(); }
void unlockLog(std::recursive_mutex& lock) { lock.unlock(); }

}  // namespace QorUtil
