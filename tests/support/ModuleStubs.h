#pragma once
// Stand-in modules for tests that load module libraries through the module host: a system log
// that keeps every line, and an empty module of a given name.
#include <mutex>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"
#include "shared/ModuleProtocol.h"

namespace k7mtest {

// The system log "系统日志": keeps every line written to it.
class RecordingLog final : public ISystemLog {
 public:
  RecordingLog() {
    info_.id = {kModuleSystemLog, 1, 0, 1};
    info_.secondId = info_.id;
  }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}
  bool openChannel(std::string, std::string, std::string, int) override { return true; }
  void write(const std::string& channel, const std::wstring& line, int enabled) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({channel, platform::toUtf8(line), enabled != 0});
  }
  bool openLogFile(std::string path) override {
    openedLogs.push_back(path);
    return viewerStarts;
  }
  std::vector<std::string> openedLogs;
  bool viewerStarts = true;  // what openLogFile answers

  struct Line {
    std::string channel;
    std::string text;
    bool enabled;
  };
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Lines of the channel containing the text (written with the enabled flag set).
  int count(const std::string& channel, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) {
      if (l.enabled && l.channel == channel && l.text.find(text) != std::string::npos) ++n;
    }
    return n;
  }
  bool has(const std::string& channel, const std::string& text) { return count(channel, text) > 0; }

 private:
  ModuleInfo info_;
  std::mutex mutex_;
  std::vector<Line> lines_;
};

// A module that only has a name.
class NamedModule final : public IModule {
 public:
  explicit NamedModule(const wchar_t* name) {
    info_.id = {name, 1, 0, 0};
    info_.secondId = info_.id;
  }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}

 private:
  ModuleInfo info_;
};

}  // namespace k7mtest
