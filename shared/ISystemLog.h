#pragma once
// The system log "系统日志": named channels written to text files; thread-safe.
#include <string>

#include "shared/ModuleProtocol.h"

class ISystemLog : public IModule {
 public:
  // Channel name, folder (created when missing), file name within the folder, flags (1).
  virtual bool openChannel(std::string channel, std::string folder, std::string fileName, int flags) = 0;
  // Appends one line to the channel's file when `enabled` is not 0.
  virtual void write(const std::string& channel, const std::wstring& line, int enabled) = 0;
  // Shows a log file to the user; false when the viewer could not be started.
  virtual bool openLogFile(std::string path) = 0;
};
