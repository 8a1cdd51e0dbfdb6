/*
 * Passes translation and logging on to modules; without them, keys come back unchanged and log
 * lines are dropped.
 */
#include "app/core/AppServices.h"

#include <atomic>

#include "app/core/ModuleManager.h"
#include "shared/ILanguagePack.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"

namespace {
std::atomic<ISystemLog*> systemLog{nullptr};
}

std::wstring tr(const std::wstring& key) {
  if (auto* pack = findModuleAs<ILanguagePack>(kModuleLanguagePack)) return pack->translate(key);
  return key;
}

void setAppSystemLog(ISystemLog* log) { systemLog = log; }
ISystemLog* appSystemLog() { return systemLog; }

void appLog(const char* channel, const std::wstring& line, int enabled) {
  // One load: the pointer tested is the pointer used, even if setAppSystemLog stores null
  // meanwhile.
  if (ISystemLog* log = systemLog.load()) log->write(channel, line, enabled);
}
