// The system log module "系统日志".
#include "modules/syslog/LogChannels.h"
#include "platform/Process.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"

namespace {

// Puts the ISystemLog interface over LogChannels. The open files belong to channels_, whose
// destructor closes them when this object is destroyed.
class CSystemLog final : public ISystemLog {
 public:
  CSystemLog() {
    info_.id = {kModuleSystemLog, 1, 0, 0};
    info_.secondId = info_.id;
    info_.date = L"2026.12.14";
    info_.author = L"K7M";
    info_.description = L"Daily text log with named channels";
  }

  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  // Channels stay usable until the process ends: other modules may still log while they stop.
  void shutdown() override {}

  // The last argument is ignored: whatever its value, the channel appends to its file.
  bool openChannel(std::string channel, std::string folder, std::string fileName, int) override {
    return channels_.openChannel(channel, folder, fileName);
  }

  void write(const std::string& channel, const std::wstring& line, int enabled) override {
    // The result is dropped, so a caller gets no sign that a line went to a channel that is not
    // open.
    if (enabled != 0) channels_.write(channel, line);
  }

  // True means that the opener was started, not that it could show the file.
  bool openLogFile(std::string path) override { return platform::startProcess({"xdg-open", path}) >= 0; }

 private:
  ModuleInfo info_;
  LogChannels channels_;
};

}  // namespace

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  return new CSimpleModuleProvider({newKeptModule<CSystemLog>()});
}
