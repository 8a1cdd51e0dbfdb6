// Start-up and shut-down of the program, the logs and the main window's title.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/CrashDump.h"
#include "app/core/ExitRecord.h"
#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/ParaTables.h"
#include "app/core/PasswordHash.h"
#include "app/core/Prompt.h"
#include "app/core/RecentFiles.h"
#include "app/core/SysParaHost.h"
#include "app/core/Version.h"
#include "modules/language/LanguageTable.h"
#include "modules/paramengine/ParamStore.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/IParamEngine.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"

namespace fs = std::filesystem;

namespace {
CMainApp* theApp = nullptr;

// The language the configuration names, read before the modules are loaded (the refusal of a
// second instance comes first): SP.Lang of the work file, of its backup when the work file
// cannot be read, else the locale's; as the start-up chooses it.
int configuredLanguage() {
  const ParaDef* rows = getSoftParaTable();
  for (int i = 0; i < getSoftParaCount(); ++i) {
    if (rows[i].key != L"SP.Lang") continue;
    int language = -1;
    ParaDef row = rows[i];
    row.target = &language;
    row.defaultText = L"-1";  // no file holds it
    ParamEngineCore engine;
    if (engine.loadFile(1, platform::fromUtf8((userDataDir() / "ManuPara.xml").string())) ||
        engine.loadFile(1, platform::fromUtf8(fileForRead("BkManuPara.xml").string())))
      engine.applyToTable(1, &row, 1);
    if (language == 0 || language == 1) return language;
    break;
  }
  return languageOfLocale();
}

// A text of the language tables read directly (the language pack is a module, not loaded yet):
// the language's own, else the English one, else the key.
std::wstring textBeforeModules(int language, const std::wstring& key) {
  const fs::path folder = platform::exeDirPath() / "File" / "Lang";
  for (int tables : {language, 1}) {
    LanguageTable table;
    table.loadFolder(folder / languageFolderName(tables));
    if (const std::wstring* text = table.find(key)) return *text;
  }
  return key;
}
}  // namespace

CMainApp* getMainApp() { return theApp; }

CMainApp::CMainApp() { theApp = this; }

CMainApp::~CMainApp() {
  if (theApp == this) theApp = nullptr;
}

void CMainApp::log(const char* channel, const std::wstring& line, int enabled) {
  if (systemLog) systemLog->write(channel, line, enabled);
}

CMainApp::StartResult CMainApp::initInstance() {
  installCrashDumpHandler();

  switch (instanceLock_.tryAcquire("Calderwyn_K7")) {
    case platform::SingleInstanceLock::Result::acquired:
      break;
    case platform::SingleInstanceLock::Result::held:
      showPrompt(textBeforeModules(configuredLanguage(), L"Msg_AppAlreadyRunning"));
      return StartResult::refused;
    case platform::SingleInstanceLock::Result::failed: {
      // The user's data folder is missing or cannot be written: no second instance can be ruled
      // out, and nothing the program keeps could be saved. The system log is not open yet (its
      // files live in the same folder), so the log line goes to the standard error output.
      const std::string path = instanceLock_.path();
      const std::string why = instanceLock_.error();
      std::fprintf(stderr, "[Error] Single-instance lock file %s cannot be created: %s\n", path.c_str(), why.c_str());
      showPrompt(L"无法创建单实例锁文件，请检查用户数据文件夹是否存在且可写：" + platform::fromUtf8(path) +
                 L"\n(The single-instance lock file cannot be created; check that the user data folder exists and "
                 L"can be written: " +
                 platform::fromUtf8(path) + L" — " + platform::fromUtf8(why) + L")");
      return StartResult::failed;
    }
  }

  recentFiles().load(recentFilesFile());

  IModuleManager* host = getModuleManager();
  if (!host || !host->LoadModules()) {
    showPrompt(L"系统主框架加载失败！(App load failed!)");
    return StartResult::terminate;
  }
  paramEngine = static_cast<IParamEngine*>(host->FindModule(kModuleParamEngine));
  systemLog = static_cast<ISystemLog*>(host->FindModule(kModuleSystemLog));
  motionCore = host->FindModule(kModuleMotionCore);
  // The outside modules are required: without one the start ends here, in order.
  if (!modulesComplete(*host)) {
    showPrompt(L"系统主框架加载失败！(App load failed!)");
    return StartResult::terminate;
  }
  setAppSystemLog(systemLog);

  buildHardParaKeyMap();
  buildLayerParaKeyMap();
  buildGraphParaKeyMap();
  buildSoftParaKeyMap();

  exeDir = platform::getExeDir();
  localAppDataDir = platform::getLocalAppDataDir();
  startLogs();
  if (const int removed = removeStaleWriteFiles(); removed > 0)
    log("Info", L"Removed " + std::to_wstring(removed) + L" temporary files left by interrupted writes");

  loadConfiguration();
  SysParaBlock& block = *getSysParaBlock();
  log("Info", L"Output general log", block.soft.EnableGeneralLog);
  log("Info", L"Output debug log", block.soft.EnableDebugLog);

  if (block.soft.userLevel < 3) {
    int level = block.soft.userLevel;
    if (!runLogin(level)) return StartResult::terminate;
    block.soft.userLevel = level;
  }
  // From here on the run counts as under way until it ends normally.
  lastExitNormal_ = beginExitRecord(&lastPositionsKnown_);
  if (!lastExitNormal_) log("Warning", L"The last run did not end normally");
  else if (!lastPositionsKnown_) log("Warning", L"The last run ended with the machine's position unknown: homing required");
  return StartResult::run;
}

bool CMainApp::modulesComplete(IModuleManager& host) {
  return paramEngine && systemLog && motionCore && host.FindModule(kModuleLanguagePack);
}

bool CMainApp::runLogin(int&) {
  std::fprintf(stderr, "login needed: no one can answer the password prompt\n");
  return false;
}

void CMainApp::exitInstance() {
  writeExitState();
  // The log module stops with the others; nothing may write to it afterwards.
  setAppSystemLog(nullptr);
  systemLog = nullptr;
  paramEngine = nullptr;
  motionCore = nullptr;
  deleteModuleManager();
  deleteSysParaBlock();
}

void CMainApp::writeExitState() {
  saveLastSysState();
  if (!recentFiles().save(recentFilesFile())) log("Error", L"Registry.ini: the recent files could not be written");
  // The exit counts as normal only once the kept positions are written (the module's own
  // shut-down then finds nothing left to write).
  auto* motion = static_cast<IMotionCore*>(motionCore);
  finishExitRecord(!motion || motion->saveKeptPositions());
}

int removeStaleWriteFiles() {
  std::vector<fs::path> folders = {userDataDir(), userDataDir() / "VisionFile", exeFileDir(), fallbackFileDir()};
  for (const std::wstring& path : recentFiles().list())
    folders.push_back(fs::path(platform::toUtf8(path)).parent_path());
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  int removed = 0;
  for (const fs::path& folder : folders) {
    if (!folder.empty()) removed += platform::removeStaleTempFiles(folder);
  }
  return removed;
}

// ---------------------------------------------------------------------------------------------
// Logs

void CMainApp::startLogs() {
  const std::string folder = platform::getLocalAppDataDirA() + "/K7M/Log/";
  std::error_code ec;
  fs::create_directories(folder, ec);
  pruneOldLogs(folder);
  const std::string fileName = platform::localDateTextA() + ".log";
  if (systemLog) {
    for (const char* channel : {"Warning", "Info", "Error", "Cmd", "Wheel"})
      systemLog->openChannel(channel, folder, fileName, 1);
  }
  log("Info", L"--- Start Sys ---", 1);
  log("Info", L"K7M" + getSoftwareVersion(), 1);
  if (SysParaBlock* block = getSysParaBlock()) block->soft.logFilePath = folder + fileName;
}

void CMainApp::pruneOldLogs(const fs::path& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  ::pruneOldLogs(folder, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string logCutOffName(int year, int month, int day) {
  if (--month < 1) {
    month = 12;
    --year;
  }
  char name[40];
  std::snprintf(name, sizeof name, "%04u-%02u-%02u.log", static_cast<unsigned>(year), static_cast<unsigned>(month),
                static_cast<unsigned>(day));
  return name;
}

namespace {

// "YYYY-MM-DD.log" exactly.
bool isDailyLogName(std::string_view name) {
  if (name.size() != 14 || name.substr(10) != ".log") return false;
  for (size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

}  // namespace

int pruneOldLogs(const fs::path& folder, int year, int month, int day) {
  const std::string cutOff = logCutOffName(year, month, day);
  int deleted = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!isDailyLogName(name) || name >= cutOff) continue;
    std::error_code typeEc;
    if (it->is_directory(typeEc)) continue;
    std::error_code removeEc;
    if (fs::remove(it->path(), removeEc)) ++deleted;
  }
  return deleted;
}

// ---------------------------------------------------------------------------------------------
// Login and title

bool loginAccepts(const LevelPasswords& passwords, int level, std::wstring_view password) {
  if (level < 0 || level > 2) return false;
  if (level == 0 && password.empty()) return true;
  if (password.empty()) return false;
  const std::wstring* hash = passwords.forLevel(level);
  return hash && verifyPassword(*hash, password);
}

std::wstring buildFrameTitle(const SysParaBlock& block, const std::wstring& documentText) {
  std::wstring title = block.soft.title;
  const int level = block.soft.userLevel;
  if (level >= 0 && level <= 2) {
    const std::wstring name = level == 0 ? tr(L"UI_pwType_Operator")
                              : level == 1 ? tr(L"UI_pwType_CraftDebug")
                                           : tr(L"UI_pwType_Admin");
    title += L" [" + name + L"]";
  }
  if (block.soft.demoMode) title += L" [" + tr(L"UI_Title_VCMode") + L"]";
  if (block.soft.DoubleCoord) title += L" [" + tr(L"UI_Title_DoubleCoord") + L"]";
  if (!documentText.empty()) title += L" - " + documentText;
  return title;
}
