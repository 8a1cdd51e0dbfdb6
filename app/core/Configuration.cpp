// The configuration load: "SoftConfig.ini", the level passwords, the parameter files and the
// repairs and completions of the loaded values.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/IoNameKeys.h"
#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/PasswordHash.h"
#include "app/core/ParaTables.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/core/Version.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "shared/ILanguagePack.h"
#include "shared/IParamEngine.h"
#include "shared/ModuleNames.h"
#include "shared/IoPorts.h"
#include "shared/ListText.h"

namespace fs = std::filesystem;

namespace {

// Between "K7M" and the version in the program's title.
constexpr const wchar_t* kProductTitle = L" Laser Welding System v";

// Texts of the profile files are read into a buffer of 199 characters.
constexpr size_t kMaxProfileText = 198;

constexpr unsigned int kDefaultStateMask = 0x33383F;
constexpr unsigned int kDefaultAttrMask = 0xF3F;

// A value no real setting has marks a missing key.
constexpr std::wstring_view kMissing = L"\x1f";

std::wstring wideOf(const fs::path& p) { return platform::fromUtf8(p.string()); }
fs::path pathOf(const std::wstring& p) { return fs::path(platform::toUtf8(p)); }

// A file (not a folder) is at the path, or its state cannot be told.
bool fileThere(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found) return false;
  return ec || !fs::is_directory(status);
}

// Settings of this edition that no parameter file overrides.
void fixAxisSettings(SysParaBlock& block) {
  for (AxisSetting& axis : block.axes) {
    axis.DoubleDriver = 0;
    axis.AlarmTriggerLogicType = 0;
    axis.IsAssociated = true;
  }
}


}  // namespace

bool parseHexText(unsigned int& value, std::wstring_view text) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
  if (text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) text.remove_prefix(2);
  if (text.empty()) return false;
  unsigned long long v = 0;
  for (wchar_t c : text) {
    int digit;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    else if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
    else if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    else return false;
    v = v * 16 + static_cast<unsigned>(digit);
    if (v > 0xFFFFFFFFULL) return false;
  }
  value = static_cast<unsigned int>(v);
  return true;
}

void CMainApp::readSoftConfig(SysParaBlock& block) {
  const fs::path file = installedFile("SoftConfig.ini");
  DisplayOptions& display = block.displayOptions;

  // Level 3 (no login) only when the file says so; a missing or unknown level asks for a login.
  const std::wstring level = platform::getProfileStringW(file, L"SoftConfig", L"UserPermissionLevel", kMissing);
  block.soft.userLevel = 0;
  if (level == L"0" || level == L"1" || level == L"2" || level == L"3") {
    block.soft.userLevel = level[0] - L'0';
  } else {
    log("Warning", level == kMissing ? L"SoftConfig.ini: no UserPermissionLevel; a login is asked"
                                     : L"SoftConfig.ini: UserPermissionLevel \"" + level + L"\" is not a level; a login is asked");
  }

  display.CoordDecimalNumber = platform::getProfileInt(file, "SoftConfig", "CoordDecimalNumber", 2);
  int width = platform::getProfileInt(file, "SoftConfig", "ManuPannelAddWidth", 0);
  display.ManuPannelAddWidth = width > 200 ? 200 : width <= 0 ? 0 : width;

  const auto readMask = [&](const wchar_t* key, unsigned int fallback, unsigned int& out) {
    std::wstring text = platform::getProfileStringW(file, L"SoftConfig", key, kMissing);
    out = fallback;
    if (text == kMissing) return;
    if (text.size() > kMaxProfileText) text.resize(kMaxProfileText);
    if (!parseHexText(out, text)) {
      out = fallback;
      log("Warning", L"SoftConfig.ini: " + std::wstring(key) + L" \"" + text +
                         L"\" is not a hexadecimal number; the default is used");
    }
  };
  readMask(L"StateMask", kDefaultStateMask, display.StateMask);
  readMask(L"AttrMask", kDefaultAttrMask, display.AttrMask);

  display.IsEnableNumKeyboard = platform::getProfileInt(file, "SoftConfig", "IsEnableNumKeyboard", 0);
  display.updateDerived();
  // The two decimal digits of the value taken as unsigned.
  const unsigned int keypads = static_cast<unsigned int>(display.IsEnableNumKeyboard);
  display.numKeyboardForLogin = keypads % 10 != 0;
  display.numKeyboardForEdit = keypads / 10 % 10 != 0;
}

void CMainApp::loadLevelPasswords(SysParaBlock& block) {
  static constexpr const wchar_t* keys[] = {L"Operator", L"CraftDebug", L"Admin", L"System"};
  LevelPasswords& passwords = block.levelPasswords;
  if (!loadDefaultLevelPasswords(passwords)) log("Error", L"DefaultSettings.ini: no level passwords");

  const fs::path file = userDataDir() / "LevelPassword.txt";
  // A file that cannot be read must not bring back the shipped (public) passwords: every level
  // is refused until its password is reset with the master password.
  const std::wstring unreadable = unreadablePasswordFile(file);
  if (!unreadable.empty()) {
    for (int level = 0; level < 4; ++level) *passwords.forLevel(level) = kDamagedPasswordEntry;
    log("Error", L"LevelPassword.txt cannot be read: " + unreadable +
                     L"; every level is refused until its password is reset");
    damagedPasswordLevels_ = {0, 1, 2};
    return;
  }
  static constexpr std::wstring_view hashPrefix = L"pbkdf2-sha256$";
  // No character of a password the program stores (nor of a hash text); bytes of a damaged file.
  const auto garbled = [](std::wstring_view text) {
    return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20 || c == 0x7f || c == 0xfffd; });
  };
  if (!fileThere(file)) return;  // no file yet: the shipped passwords
  for (int level = 0; level < 4; ++level) {
    std::wstring value = platform::getProfileStringW(file, L"LevelPW", keys[level], kMissing);
    const std::wstring what = L"LevelPassword.txt: " + std::wstring(keys[level]);
    if (value == kMissing || value.empty()) {
      // Without an entry the shipped default would open the level to anyone: a file that exists
      // may be cut, or one the previous version wrote holding only the level it changed.
      *passwords.forLevel(level) = kDamagedPasswordEntry;
      if (level <= 2) {
        log("Error", what + L" entry is missing; the level is refused until its password is set");
        missingPasswordLevels_.push_back(level);
      }
      continue;
    }
    if (isPasswordHash(value)) {
      *passwords.forLevel(level) = value;
      continue;
    }
    if (value.compare(0, hashPrefix.size(), hashPrefix) == 0 ||
        (value.size() < hashPrefix.size() && hashPrefix.compare(0, value.size(), value) == 0) || garbled(value)) {
      // A hash text cut short, or garbage: the damaged entry is kept, so no password opens the
      // level until it is reset with the master password.
      if (value.size() > kMaxProfileText) value.resize(kMaxProfileText);
      const bool hashText = value.compare(0, hashPrefix.size(), hashPrefix) == 0 && !garbled(value);
      *passwords.forLevel(level) = hashText ? value : std::wstring(kDamagedPasswordEntry);
      log("Error", what + L" entry is damaged; the level is refused until its password is reset");
      if (level <= 2) damagedPasswordLevels_.push_back(level);
      continue;
    }
    if (value.size() > kMaxProfileText) value.resize(kMaxProfileText);
    // A password still in the clear: accepted this once and stored as a salted hash.
    std::wstring hash = hashPassword(value);
    if (hash.empty()) {
      log("Error", what + L" password could not be hashed; the default password is used");
      continue;
    }
    *passwords.forLevel(level) = hash;
    if (writeLevelPassword(file, passwords, level))
      log("Info", what + L" password stored as a salted hash");
    else
      log("Error", what + L" password could not be rewritten as a salted hash");
  }
}

void CMainApp::adjustStateMask(SysParaBlock& block) {
  unsigned int mask = block.displayOptions.StateMask;
  for (int i = 0; i < 8; ++i) {
    const bool axisPresent = i < kAxisCount && block.axes[i].AxisNO != 0;
    if (!axisPresent) mask &= ~(1u << i);
  }
  for (int k = 0; k < 4; ++k) {
    const int pwm = k + 1;
    if (pwm != block.work.LaserPwmPort && pwm != block.work.AuxLaserPwmPort) mask &= ~(1u << (12 + k));
  }
  for (int k = 0; k < 4; ++k) {
    const int da = k + 1;
    bool used = false;
    for (const DaPortSetting& slot : block.daGroup.daPorts) used = used || slot.port == da;
    if (!used) mask &= ~(1u << (16 + k));
  }
  block.displayOptions.StateMask = mask;
}

void CMainApp::reportPortConflict(const SysParaBlock& block) {
  std::wstring kind, users;
  int port = 0;
  if (checkPortConflicts(block, &kind, &port, &users)) return;
  std::wstring text = kind + L" [" + std::to_wstring(port) + L"]";
  if (!users.empty()) text += L" (" + users + L")";
  text += L" " + tr(L"Msg_PortIsRedefined");
  showPrompt(text);
}

int languageOfLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    return std::string_view(value).substr(0, 2) == "zh" ? 0 : 1;
  }
  return 1;
}

void CMainApp::chooseLanguage(SysParaBlock& block) {
  const int index = findParaIndex(getSoftParaKeyMap(), L"SP.Lang");
  if (paramEngine && index >= 0) {
    // The row once more with a default no file holds: it stays when the file has no language.
    ParaDef probe = getSoftParaTable()[index];
    probe.defaultText = L"-1";
    const int saved = block.soft.Lang;
    paramEngine->applyToTable(1, &probe, 1);
    if (block.soft.Lang < 0) {
      block.soft.Lang = languageOfLocale();
      log("Info", L"No language saved; the locale's is used: SP.Lang=" + std::to_wstring(block.soft.Lang));
      if (!manuMainWritable_)
        log("Error", L"ManuPara.xml was not read: the language is not written over it");
      else if (!paramEngine->collectFromTable(1, getSoftParaTable(), getSoftParaCount()) ||
               !paramEngine->saveFile(1, block.soft.manuParaFile))
        log("Error", L"ManuPara.xml: the language could not be saved");
    } else {
      block.soft.Lang = saved;
    }
  }
  if (auto* pack = findModuleAs<ILanguagePack>(kModuleLanguagePack)) pack->setLanguage(block.soft.Lang);
  languageChosen(block.soft.Lang);
}

void CMainApp::nameIoSlots(SysParaBlock& block) {
  for (int i = 0; i < kDoSlotCount; ++i) block.doGroup.doPorts[i].name = tr(DoNameKeys[i]);
  for (int i = 0; i < kDiSlotCount; ++i) block.diGroup.diPorts[i].name = tr(DiNameKeys[i]);
  for (int i = 0; i < kAdSlotCount; ++i) {
    AdPortSetting& slot = block.adGroup.adPorts[i];
    if (!slot.decodeCalibration())
      log("Warning", L"IO.ADCaliStr" + std::to_wstring(i + 1) + L" is damaged; the default calibration is used");
    slot.name = tr(AdNameKeys[i]);
  }
}

void CMainApp::applyLayerDefaults() {
  SysParaBlock* live = getSysParaBlock();
  if (!live) return;
  LayerSetting& last = live->layers[kLayerCount - 1];
  last.MaunSpeed = 20.0;
  last.NoManu = last.NoCloseGasInManu = last.IsPulseMode = last.IsEnableAuxLaser = false;
  last.IsPowerAdjustWithSpeed = last.IsFreqAdjustWithSpeed = last.IsPreHeatMaun = false;
  last.IsEnableLaser = true;
  last.PeakPower = last.PWMDuty = last.LaserMarkPointTime = last.LaserOnParkingTime = 0;
  last.LaserOnLagTime = last.LaserOffInAdvanceTime = last.GasReachDelay = last.GasKeepDelay = 0;
  last.WireFeedDelay = 0;
  last.slowStart.type = last.slowEnd.type = 0;
  last.ManuProtectGasPressure = last.HeadProtectGasPressure = last.WireFeedSpeed = last.SwingHeadWorkVel = 0.0;

  static constexpr double colours[kLayerCount][3] = {
      {128 / 255.0, 255 / 255.0, 255 / 255.0}, {0 / 255.0, 162 / 255.0, 232 / 255.0},
      {255 / 255.0, 128 / 255.0, 255 / 255.0}, {0 / 255.0, 255 / 255.0, 0 / 255.0},
      {185 / 255.0, 122 / 255.0, 87 / 255.0},  {112 / 255.0, 146 / 255.0, 190 / 255.0},
      {150 / 255.0, 220 / 255.0, 230 / 255.0}, {180 / 255.0, 120 / 255.0, 85 / 255.0},
      {237 / 255.0, 28 / 255.0, 36 / 255.0},   {0.6, 0.6, 0.6},
      {0.9, 0.9, 0.9}};
  for (int n = 0; n < kLayerCount; ++n) {
    LayerStyle& style = live->layers[n].style;
    style.red = colours[n][0];
    style.green = colours[n][1];
    style.blue = colours[n][2];
    style.styleParam1 = style.styleParam2 = 1.0;
    style.styleFlag = false;
    style.stippleFactor = 2;
    style.stipplePattern = 0x3333;
  }
}

void CMainApp::loadConfiguration() {
  SysParaBlock* live = getSysParaBlock();
  if (!live) return;
  SysParaBlock& block = *live;

  block.soft.cardType = 3;
  block.daGroup.daPorts[kDaAuxLaser].port = 0;
  block.work.AuxLaserPwmPort = 0;
  block.doGroup.doPorts[kDoAuxLaserGate].port = 0;
  block.doGroup.doPorts[kDoAuxLaser].port = 0;
  block.doGroup.doPorts[kDoAuxRedLight].port = 0;

  damagedPasswordLevels_.clear();
  missingPasswordLevels_.clear();
  damagedParaFiles_.clear();
  readSoftConfig(block);
  loadLevelPasswords(block);
  block.soft.title = L"K7M" + std::wstring(kProductTitle) + getSoftwareVersion();

  // Parameter files: the user's main files and the backups in the File folder.
  const fs::path userDir = userDataDir();
  block.soft.hardParaFile = wideOf(userDir / "HardPara.xml");
  block.soft.manuParaFile = wideOf(userDir / "ManuPara.xml");
  block.soft.layerParaFile = wideOf(userDir / "LayerPara.xml");
  block.soft.hardParaBackupFile = wideOf(fileForWrite("BkHardPara.xml"));
  block.soft.manuParaBackupFile = wideOf(fileForWrite("BkManuPara.xml"));
  block.soft.layerParaBackupFile = wideOf(fileForWrite("BkLayerPara.xml"));

  loadParameterFiles(block);

  sanitizeAxisSettings(block);
  if (block.vision.CameraType != 1) block.vision.VisionLinkType = 1;
  block.soft.DoubleCoord = false;
  adjustStateMask(block);
  reportPortConflict(block);

  buildLayerParaTables();
  if (paramEngine) {
    for (const ParaDef* table : getLayerParaTables()) paramEngine->applyToTable(2, table, getLayerParaCount());
  }
  applyLayerDefaults();
  for (int n = 0; n < kLayerCount; ++n) {
    LayerSetting& layer = block.layers[n];
    if (!decodeCurveNodes(layer.pwmCurve, layer.PWMCurveNodes))
      log("Warning", L"LP.PWMCurveNodes of layer " + std::to_wstring(n + 1) + L" is damaged");
    if (!decodeCurveNodes(layer.freqCurve, layer.FreqCurveNodes))
      log("Warning", L"LP.FreqCurveNodes of layer " + std::to_wstring(n + 1) + L" is damaged");
  }

  if (paramEngine) paramEngine->applyToTable(1, getWorkParaTable(), getWorkParaCount());
  block.work.interpolationPeriodUs = 1000;
  block.work.laserShutterOpen = false;
  block.soft.currentLayer = 0;
  block.work.speedUnit = 0;
  block.work.accUnit = 0;

  if (paramEngine) {
    paramEngine->applyToTable(1, getGraphParaTable(), getGraphParaCount());
    paramEngine->applyToTable(1, getSoftParaTable(), getSoftParaCount());
  }
  chooseLanguage(block);
  block.graph.zoomAlign = 5;
  block.soft.autoModeState = block.soft.AutoModeSwitchType == 0 ? 0 : block.soft.userLevel != 0 ? 1 : 2;
  decodeUserIoLists(block);
  nameIoSlots(block);
  loadLastSysState();
  migrateParameters(block);
  // The axis kinds are final only now (sanitised, migrated): the factors follow them.
  for (AxisSetting& axis : block.axes) axis.computePulseFactors();

  const int manualVisionType = platform::getProfileInt(installedFile("SoftConfig.ini"), "SoftConfig", "ManualVisionType", 0);
  if (manualVisionType >= 1 && manualVisionType <= 5) {
    block.vision.CameraType = manualVisionType;
    block.vision.manualVisionTypeSet = true;
  }
  showStartupNotices();
}

// ---------------------------------------------------------------------------------------------
// Parameter files

bool CMainApp::loadParaFile(int kind, const std::wstring& path) {
  if (paramEngine->loadFile(kind, path)) return true;
  std::error_code ec;
  const fs::path file = pathOf(path);
  if (!fs::exists(file, ec)) return false;
  // A file that exists but cannot be read is kept aside before any save can replace it.
  const fs::path copy = file.string() + ".damaged";
  std::string data;
  std::ifstream in(file, std::ios::binary);
  const auto size = fs::file_size(file, ec);
  if (!ec && size <= (64u << 20)) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!ec && data.size() == size && platform::writeFileAtomic(copy, data))
    log("Error", file.filename().wstring() + L" cannot be read; kept as " + copy.filename().wstring());
  else
    log("Error", file.filename().wstring() + L" cannot be read");
  return false;
}

void CMainApp::loadParameterFiles(SysParaBlock& block) {
  hardFromFile_ = manuFromFile_ = false;
  manuMainWritable_ = manuBackupWritable_ = true;
  if (!paramEngine) {
    fixAxisSettings(block);
    for (AxisSetting& axis : block.axes) axis.computePulseFactors();
    return;
  }
  IParamEngine& engine = *paramEngine;
  SoftSetting& soft = block.soft;
  const bool hardOk = loadParaFile(0, soft.hardParaFile);
  const bool manuOk = loadParaFile(1, soft.manuParaFile);
  const bool layerOk = loadParaFile(2, soft.layerParaFile);
  const bool anyOk = hardOk || manuOk || layerOk;
  // A main file that exists but was not read takes its backup whatever the others did; with no
  // main file at all (a first start) no backup is read.
  const bool hardDamaged = !hardOk && fileThere(pathOf(soft.hardParaFile));
  const bool manuDamaged = !manuOk && fileThere(pathOf(soft.manuParaFile));
  const bool layerDamaged = !layerOk && fileThere(pathOf(soft.layerParaFile));
  hardFromFile_ = hardOk;
  manuFromFile_ = manuOk;
  const auto tell = [&](const std::wstring& file, bool damaged, const fs::path& backupUsed) {
    if (damaged) damagedParaFiles_.push_back({file, backupUsed.empty() ? std::wstring() : wideOf(backupUsed)});
  };

  engine.applyToTable(0, getHardParaTable(), getHardParaCount());
  fixAxisSettings(block);

  // Hardware values still at the rows' defaults: the backup, which then rebuilds the main file.
  const fs::path hardBackup = fileForRead("BkHardPara.xml");
  bool hardFromBackup = false;
  if ((hardDamaged || (anyOk && isHardParaDefault(block))) && fileThere(hardBackup)) {
    log("Error", L"Hard main Param File Read Failed，Read Backup");
    const bool read = loadParaFile(0, wideOf(hardBackup));
    hardFromFile_ = read || hardFromFile_;
    engine.applyToTable(0, getHardParaTable(), getHardParaCount());
    fixAxisSettings(block);
    if (!read || isHardParaDefault(block)) {
      log("Error", L"Hard backup Param File Read Failed");
    } else {
      hardFromBackup = true;
      if (!engine.saveFile(0, soft.hardParaFile)) log("Error", L"HardPara.xml could not be rebuilt from the backup");
    }
  }
  tell(soft.hardParaFile, hardDamaged, hardFromBackup ? hardBackup : fs::path());

  for (AxisSetting& axis : block.axes) axis.computePulseFactors();

  const fs::path manuBackup = fileForRead("BkManuPara.xml");
  if (!manuOk && (anyOk || manuDamaged) && fileThere(manuBackup)) {
    manuFromFile_ = loadParaFile(1, wideOf(manuBackup));
    log("Error", L"Maun main Param File Read Failed，Read Backup");
    if (!manuFromFile_) log("Error", L"Maun backup Param File Read Failed");
  }
  tell(soft.manuParaFile, manuDamaged, !manuOk && manuFromFile_ ? manuBackup : fs::path());

  const fs::path layerBackup = fileForRead("BkLayerPara.xml");
  bool layerFromBackup = false;
  if (!layerOk && (anyOk || layerDamaged) && fileThere(layerBackup)) {
    layerFromBackup = loadParaFile(2, wideOf(layerBackup));
    log("Error", L"Layer main Param File Read Failed，Read Backup");
    if (!layerFromBackup) log("Error", L"Layer backup Param File Read Failed");
  }
  tell(soft.layerParaFile, layerDamaged, layerFromBackup ? layerBackup : fs::path());

  // Defaults never replace a work file that exists, and never become the backup of a main file
  // that could not be read.
  manuMainWritable_ = manuFromFile_ || !fileThere(pathOf(soft.manuParaFile));
  manuBackupWritable_ = manuFromFile_ || (!manuDamaged && !fileThere(pathOf(soft.manuParaBackupFile)));
}

void CMainApp::showStartupNotices() {
  std::wstring text;
  const auto add = [&](const std::wstring& line) { text += (text.empty() ? L"" : L"\n") + line; };
  static constexpr const wchar_t* levelNames[] = {L"UI_pwType_Operator", L"UI_pwType_CraftDebug", L"UI_pwType_Admin"};
  for (int level : missingPasswordLevels_) add(fillTextFormat(tr(L"Msg_LevelPwMissing"), {tr(levelNames[level])}));
  for (int level : damagedPasswordLevels_) add(fillTextFormat(tr(L"Msg_LevelPwDamaged"), {tr(levelNames[level])}));
  for (const DamagedParaFile& damaged : damagedParaFiles_) {
    add(damaged.backup.empty() ? fillTextFormat(tr(L"Msg_ParaFileDamaged_Defaults"), {damaged.file})
                               : fillTextFormat(tr(L"Msg_ParaFileDamaged_Backup"), {damaged.file, damaged.backup}));
  }
  damagedPasswordLevels_.clear();
  missingPasswordLevels_.clear();
  damagedParaFiles_.clear();
  if (!text.empty()) showPrompt(text);
}

void CMainApp::migrateParameters(SysParaBlock& block) {
  SoftSetting& soft = block.soft;
  if (soft.SysParaVer % 100 > 0) {
    // The row defaults of the axis kinds are in the old numbering. Until a hardware file holds
    // real values, defaults read at a later start are lowered as at the first, so the default
    // machine keeps linear axes from one start to the next.
    if (!hardFromFile_) {
      for (AxisSetting& axis : block.axes) {
        if (axis.EnableType > 0) --axis.EnableType;
      }
    }
    return;
  }
  // The version lives in the work file. When only the hardware values came from a file, they
  // are of the current version already: lowering the axis kinds again would turn rotary axes
  // into others.
  if (hardFromFile_ && !manuFromFile_) {
    log("Error", L"Parameter version unknown (work parameters not read); axis kinds left as read");
  } else {
    for (AxisSetting& axis : block.axes) {
      if (axis.EnableType > 0) --axis.EnableType;
    }
  }
  ++soft.SysParaVer;
  if (!paramEngine) return;
  if (!manuMainWritable_) log("Error", L"ManuPara.xml was not read: the defaults are not written over it");
  if (!manuBackupWritable_) log("Error", L"BkManuPara.xml: the defaults are not written as the backup");
  if (!manuMainWritable_ && !manuBackupWritable_) return;
  const bool collected = paramEngine->collectFromTable(1, getSoftParaTable(), getSoftParaCount());
  if (manuMainWritable_ && !(collected && paramEngine->saveFile(1, soft.manuParaFile)))
    log("Error", L"ManuPara.xml could not be written");
  if (manuBackupWritable_ && !(collected && paramEngine->saveFile(1, soft.manuParaBackupFile)))
    log("Error", L"BkManuPara.xml could not be written");
}
