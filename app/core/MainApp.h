#pragma once
// The application object of K7MApp without its windows: the start-up sequence up to the login,
// the shut-down sequence, the logs, the configuration load and the last-state file. The program
// (MainApp.cpp) derives its wx application from it and adds the login prompt and the main window.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SingleInstance.h"
#include "shared/SysParaBlock.h"

class IModule;
class IModuleManager;
class IParamEngine;
class ISystemLog;

// The machine state the operator sets in the machining panel, as kept in "lastSysStute.txt".
struct LastSysState {
  bool stepJog = false;
  double stepLengthLinear = 1.0;
  double stepLengthRotary = 1.0;
  bool fastJog = false;
  double fastJogSpeed = 1.0;
  double slowJogSpeed = 0.001;
  int loopCount = 0;
  double loopInterval = 0.0;
  int workpiecesDone = -1;

  static LastSysState fromBlock(const SysParaBlock& block);
  // True when a value moved by more than its own tolerance (steps 0.001 and 0.1, speeds 0.01,
  // pause 0.0001; flags and counts on any change).
  bool changedFrom(const LastSysState& last) const;
};

class CMainApp {
 public:
  CMainApp();
  virtual ~CMainApp();
  CMainApp(const CMainApp&) = delete;
  CMainApp& operator=(const CMainApp&) = delete;

  enum class StartResult {
    run,        // start-up done up to the login; the main window comes next
    refused,    // a second instance: the program ends normally
    terminate,  // the program ends at once with exit code 0, without the shut-down sequence
    failed,     // the program cannot run (its single-instance lock cannot be created): non-zero exit
  };
  // Crash handler, single instance, modules, key maps, folders, logs, configuration, the two log
  // switches, language and login; once the program runs, the record of how the last run ended is
  // taken and this run marked as under way (ExitRecord.h).
  StartResult initInstance();
  // Last-state file, the kept positions written and then the exit record (ExitRecord.h), modules
  // shut down (last started first), parameter block deleted.
  void exitInstance();
  // The shut-down's writes, in their order: the last-state file, the recent files, the kept
  // positions and then the exit record (a failed write of the positions records homing as
  // required). Called by exitInstance before the modules go.
  void writeExitState();

  // Log folder, pruning, the five channels, the two start lines and logFilePath.
  void startLogs();
  // Deletes the logs of the folder older than one month back from today.
  static void pruneOldLogs(const std::filesystem::path& folder);

  // Fills the live parameter block from the configuration, password, parameter and last-state
  // files and completes it.
  void loadConfiguration();
  void loadLastSysState();
  // Writes "lastSysStute.txt" when the state changed since the last write. False when a write
  // was due and failed (reported on "Error"; the next call tries again).
  bool saveLastSysState();
  // The fixed last layer and the layer styles.
  void applyLayerDefaults();

  // The last run ended normally (or there was none); read by initInstance.
  bool lastExitNormal() const { return lastExitNormal_; }
  // The last run ended normally with the machine's position known and its kept positions
  // written; otherwise no job runs before the machine is homed.
  bool lastPositionsKnown() const { return lastPositionsKnown_; }

  IParamEngine* paramEngine = nullptr;
  ISystemLog* systemLog = nullptr;
  IModule* motionCore = nullptr;
  std::wstring exeDir;
  std::wstring localAppDataDir;

 protected:
  // The login gate, for a configured user level below 3: asks for a password of `level`
  // (brought into 0..2) and on acceptance stores the accepted level in it. False ends the
  // program. Without windows nobody can answer, so the default refuses.
  virtual bool runLogin(int& level);
  // True when every module the program needs was loaded (parameter engine, system log,
  // language pack, motion module).
  virtual bool modulesComplete(IModuleManager& host);
  // The language is chosen (SP.Lang: 0 Chinese, 1 English); the windowed program hands it to
  // the toolkit's own texts.
  virtual void languageChosen(int language) { (void)language; }

 private:
  void log(const char* channel, const std::wstring& line, int enabled = 1);
  void readSoftConfig(SysParaBlock& block);
  void loadLevelPasswords(SysParaBlock& block);
  void adjustStateMask(SysParaBlock& block);
  void reportPortConflict(const SysParaBlock& block);
  void nameIoSlots(SysParaBlock& block);
  // SP.Lang: as saved in the work file; when no file holds it, the locale's language, saved at
  // once. The language pack then answers in it.
  void chooseLanguage(SysParaBlock& block);
  // Loads one parameter file; a file that exists but cannot be read is copied to
  // "<file>.damaged" and reported.
  bool loadParaFile(int kind, const std::wstring& path);
  void loadParameterFiles(SysParaBlock& block);
  void migrateParameters(SysParaBlock& block);
  // Tells the operator, in one message, what the load found damaged and what it used instead.
  void showStartupNotices();

  platform::SingleInstanceLock instanceLock_;
  LastSysState lastWritten_;
  bool lastWriteFailed_ = false;
  bool lastExitNormal_ = true;
  bool lastPositionsKnown_ = true;
  bool hardFromFile_ = false;  // the hardware values came from a parameter file
  bool manuFromFile_ = false;  // the work, graph and software values came from a parameter file
  // Whether the start-up may write the work values to the main file and to the backup: they
  // came from a file, or the file does not exist (and, for the backup, the main file was not
  // damaged). Defaults never replace a file that could not be read.
  bool manuMainWritable_ = true;
  bool manuBackupWritable_ = true;
  // Found by the configuration load, told once its language is set.
  std::vector<int> damagedPasswordLevels_;  // levels 0..2 whose password entry is damaged
  std::vector<int> missingPasswordLevels_;  // levels 0..2 whose password file holds no entry
  struct DamagedParaFile {
    std::wstring file;
    std::wstring backup;  // the backup used; empty: the rows' defaults
  };
  std::vector<DamagedParaFile> damagedParaFiles_;
};

// The application object (null before it is built and after it is destroyed).
CMainApp* getMainApp();

// "YYYY-MM-DD.log" of the day one month before the given date: the month goes back by one
// (January to December of the year before), the day stays as it is (31 March gives "-02-31").
std::string logCutOffName(int year, int month, int day);
// Deletes from `folder` every file named "YYYY-MM-DD.log" that sorts below the cut-off of the
// given date; nothing else. The number of files deleted.
int pruneOldLogs(const std::filesystem::path& folder, int year, int month, int day);

// Removes the temporary files that writers killed mid-write left (their process is gone) in the
// user's data folder, the File folders and the folders of the recent drawings; the number removed.
int removeStaleWriteFiles();

// The language of the user's locale: the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty decides; "zh..." gives 0 (Simplified Chinese), anything else or none 1 (English).
int languageOfLocale();

// A hexadecimal text ("0x33383F", "33383f", blanks around it allowed) as a 32-bit value; false
// (value unchanged) for an empty, malformed or too long text.
bool parseHexText(unsigned int& value, std::wstring_view text);

// The login check without the master password and the wait after wrong passwords (the login
// dialog's check is LoginGate): the Operator level (0) takes an empty password; otherwise the
// password must match the level's salted hash. Levels outside 0..2 never log in.
bool loginAccepts(const LevelPasswords& passwords, int level, std::wstring_view password);

// The main window's title: `title`, the level tag for levels 0 to 2, the demonstration and
// double-coordinate tags, and " - " + the document text when there is one.
std::wstring buildFrameTitle(const SysParaBlock& block, const std::wstring& documentText);
