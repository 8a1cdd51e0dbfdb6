#pragma once
// The program's system log for a test: keeps every line as "channel<TAB>text"; installed for the
// life of the object.
#include <string>
#include <vector>

#include "app/core/AppServices.h"
#include "platform/Text.h"
#include "shared/ISystemLog.h"

namespace k7mtest {

class CapturedLog final : public ISystemLog {
 public:
  CapturedLog() { setAppSystemLog(this); }
  ~CapturedLog() override { setAppSystemLog(nullptr); }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}
  bool openChannel(std::string, std::string, std::string, int) override { return true; }
  void write(const std::string& channel, const std::wstring& line, int) override {
    lines.push_back(channel + "\t" + platform::toUtf8(line));
  }
  bool openLogFile(std::string) override { return true; }
  // A line of the channel contains the text.
  bool has(const std::string& channel, const std::string& part) const {
    for (const std::string& l : lines) {
      if (l.rfind(channel + "\t", 0) == 0 && l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> lines;

 private:
  ModuleInfo info_;
};

}  // namespace k7mtest
