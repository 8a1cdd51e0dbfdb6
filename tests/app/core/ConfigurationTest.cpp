// The configuration load and the last-state file, on real files in temp folders, with the
// program's own modules (system log, language pack, parameter engine).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/ParaTables.h"
#include "app/core/PasswordHash.h"
#include "app/core/SerialEng.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/ILanguagePack.h"
#include "shared/IParamEngine.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"
#include "tests/support/ProgramModules.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using k7mtest::loadProgramModules;

class Configuration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { loadProgramModules(); }
  void SetUp() override {
    fs::copy(fs::path(K7M_SOURCE_DIR) / "runtime/File/Lang", dirs_.exeDir() / "File" / "Lang", fs::copy_options::recursive);
    fs::copy_file(fs::path(K7M_SOURCE_DIR) / "runtime/File/DefaultSettings.ini",
                  dirs_.exeDir() / "File" / "DefaultSettings.ini");
    *getSysParaBlock() = SysParaBlock();
    app_.systemLog = findModuleAs<ISystemLog>(kModuleSystemLog);
    app_.paramEngine = findModuleAs<IParamEngine>(kModuleParamEngine);
    ASSERT_NE(app_.systemLog, nullptr);
    findModuleAs<ILanguagePack>(kModuleLanguagePack)->setLanguage(1);
    // An English locale: with no language saved the load takes the locale's.
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "en_US.UTF-8", 1);
    app_.startLogs();
  }

  SysParaBlock& block() { return *getSysParaBlock(); }
  fs::path userDir() const { return dirs_.appData() / "K7M"; }
  void writeSoftConfig(const std::string& keys) {
    k7mtest::writeAll(dirs_.exeDir() / "File" / "SoftConfig.ini", "[SoftConfig]\n" + keys);
  }
  std::string logText() const {
    return k7mtest::readAll(dirs_.appData() / "K7M" / "Log" / (platform::localDateTextA() + ".log"));
  }
  size_t count(const std::string& text, const std::string& what) const {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  fs::path mainFile(const char* name) const { return userDir() / name; }
  fs::path backupFile(const char* name) const { return dirs_.exeDir() / "File" / name; }

  // A parameter file in the engine's format. Keys are filed under their row's section; a layer
  // value names its layer (1..11).
  struct Value {
    std::wstring key;
    std::wstring value;
    int layer = 0;
  };
  static void writeParaFile(const fs::path& file, int kind, const std::vector<Value>& values) {
    const auto escape = [](const std::wstring& text) {
      std::string out;
      for (char c : platform::toUtf8(text)) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
      }
      return out;
    };
    std::map<std::wstring, std::vector<const Value*>> sections;
    for (const Value& v : values) {
      std::wstring section;
      if (v.layer > 0) {
        section = L"LayerParam" + std::to_wstring(v.layer);
      } else {
        for (const ParaTableRef& table : paraTablesOfKind(kind)) {
          for (int i = 0; i < table.count; ++i) {
            if (table.rows[i].key == v.key) section = table.rows[i].section;
          }
        }
      }
      EXPECT_FALSE(section.empty()) << platform::toUtf8(v.key);
      sections[section].push_back(&v);
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<K7MParameters format=\"1\" kind=\"" +
                      std::to_string(kind) + "\">\n";
    for (const auto& [name, list] : sections) {
      xml += "  <Section name=\"" + escape(name) + "\">\n";
      for (const Value* v : list) xml += "    <Param key=\"" + escape(v->key) + "\" value=\"" + escape(v->value) + "\"/>\n";
      xml += "  </Section>\n";
    }
    k7mtest::writeAll(file, xml + "</K7MParameters>\n");
  }
  // A work file that needs no migration, with extra values.
  void writeManuFile(const fs::path& file, std::vector<Value> values = {}) {
    values.push_back({L"SP.SysParaVer", L"1"});
    writeParaFile(file, 1, values);
  }
  // A hardware file whose values are not the rows' defaults.
  static std::vector<Value> realHardware(std::vector<Value> values = {}) {
    for (const wchar_t* key : {L"A0.PulseNumMotorPreCycle", L"A1.PulseNumMotorPreCycle", L"A2.PulseNumMotorPreCycle",
                               L"A3.PulseNumMotorPreCycle"})
      values.push_back({key, L"10000"});
    return values;
  }

  k7mtest::ScopedAppDirs dirs_;
  CMainApp app_;
};

TEST_F(Configuration, StartLogsWriteTheStartLinesAndTheLogPath) {
  const std::string log = logText();
  const auto start = log.find("[Info] --- Start Sys ---");
  ASSERT_NE(start, std::string::npos) << log;
  EXPECT_NE(log.find("[Info] K7M1.0.3.148", start), std::string::npos) << log;
  EXPECT_EQ(block().soft.logFilePath,
            (dirs_.appData() / "K7M" / "Log").string() + "/" + platform::localDateTextA() + ".log");
}

TEST_F(Configuration, SoftConfigKeys) {
  struct Case {
    std::string keys;
    int level, decimals;
    const wchar_t* format;
    int width;
    bool loginPad, editPad;
    unsigned int attrMask;
  };
  const Case cases[] = {
      {"", 0, 2, L"%.2f", 0, false, false, 0xF3F},  // every key missing: a login is asked
      {"UserPermissionLevel=1\nCoordDecimalNumber=0\nManuPannelAddWidth=-5\nIsEnableNumKeyboard=10\n", 1, 1, L"%.1f",
       0, false, true, 0xF3F},
      {"UserPermissionLevel=0\nCoordDecimalNumber=7\nManuPannelAddWidth=250\nIsEnableNumKeyboard=11\nAttrMask=0xab\n", 0,
       3, L"%.3f", 200, true, true, 0xAB},
      {"UserPermissionLevel=3\nCoordDecimalNumber=3\nManuPannelAddWidth=120\nIsEnableNumKeyboard=1\nAttrMask=f3f\n", 3,
       3, L"%.3f", 120, true, false, 0xF3F},
      // A level outside 0..3, or no number, counts as missing.
      {"UserPermissionLevel=4\n", 0, 2, L"%.2f", 0, false, false, 0xF3F},
      {"UserPermissionLevel=-1\n", 0, 2, L"%.2f", 0, false, false, 0xF3F},
      {"UserPermissionLevel=3x\n", 0, 2, L"%.2f", 0, false, false, 0xF3F},
      // -10 taken as unsigned is 4294967286: units digit 6, tens digit 8.
      {"UserPermissionLevel=3\nIsEnableNumKeyboard=-10\nAttrMask= 0x00001234 \n", 3, 2, L"%.2f", 0, true, true,
       0x1234},
  };
  for (const Case& c : cases) {
    *getSysParaBlock() = SysParaBlock();
    writeSoftConfig(c.keys);
    app_.loadConfiguration();
    const DisplayOptions& d = block().displayOptions;
    EXPECT_EQ(block().soft.userLevel, c.level) << c.keys;
    EXPECT_EQ(d.CoordDecimalNumber, c.decimals) << c.keys;
    EXPECT_EQ(d.coordFormat, c.format) << c.keys;
    EXPECT_EQ(d.ManuPannelAddWidth, c.width) << c.keys;
    EXPECT_EQ(d.numKeyboardForLogin, c.loginPad) << c.keys;
    EXPECT_EQ(d.numKeyboardForEdit, c.editPad) << c.keys;
    EXPECT_EQ(d.AttrMask, c.attrMask) << c.keys;
  }
  EXPECT_EQ(logText().find("is not a hexadecimal number"), std::string::npos);
}

TEST_F(Configuration, AMaskThatIsNotHexadecimalTakesItsDefaultAndIsLogged) {
  writeSoftConfig("");
  app_.loadConfiguration();
  const unsigned int defaultStateMask = block().displayOptions.StateMask;
  for (const char* text : {"0xZZ", "0x1FFFFFFFF", "12 34", ""}) {
    writeSoftConfig(std::string("AttrMask=") + text + "\nStateMask=" + text + "\n");
    app_.loadConfiguration();
    EXPECT_EQ(block().displayOptions.AttrMask, 0xF3Fu) << text;
    EXPECT_EQ(block().displayOptions.StateMask, defaultStateMask) << text;
  }
  const std::string log = logText();
  EXPECT_EQ(count(log, "[Warning] SoftConfig.ini: AttrMask \""), 4u) << log;
  EXPECT_NE(log.find("[Warning] SoftConfig.ini: StateMask \"0xZZ\" is not a hexadecimal number"), std::string::npos) << log;
}

TEST_F(Configuration, StateMaskKeepsOnlyTheBitsOfPresentAxesAndUsedPorts) {
  writeSoftConfig("StateMask=0xFFFFFFFF\n");
  writeParaFile(mainFile("HardPara.xml"), 0,
                realHardware({{L"A0.AxisNO", L"1"}, {L"A1.AxisNO", L"0"}, {L"A2.AxisNO", L"3"}, {L"A3.AxisNO", L"0"},
                              {L"IO.LaserPwmPort", L"1"}, {L"IO.JointProtectGasDAPort", L"2"}}));
  writeManuFile(mainFile("ManuPara.xml"));
  app_.loadConfiguration();
  // Axes 0 and 2 (bits 0, 2), PWM port 1 (bit 12), DA port 2 (bit 17); bits 8..11 and 20.. stay.
  EXPECT_EQ(block().displayOptions.StateMask, 0xFFF21F05u);
}

TEST_F(Configuration, FixedAndDerivedSettings) {
  writeSoftConfig("UserPermissionLevel=2\nManualVisionType=3\n");
  writeParaFile(mainFile("HardPara.xml"), 0,
                {{L"A0.PulseNumMotorPreCycle", L"10000"}, {L"A1.PulseNumMotorPreCycle", L"3600"},
                 {L"A1.EnableType", L"1"}, {L"A1.GearReducerRatio", L"1"}, {L"A2.DoubleDriver", L"4"},
                 {L"A1.AlarmTriggerLogicType", L"1"}, {L"A3.IsAssociated", L"0"}, {L"SP.AutoModeSwitchType", L"1"},
                 {L"SP.DoubleCoord", L"1"}, {L"IO.ADCaliStr2", L"0.000,1.000,10.000,5.000"}});
  writeManuFile(mainFile("ManuPara.xml"));
  writeParaFile(mainFile("LayerPara.xml"), 2,
                {{L"LP.PWMCurveNodes", L"0,10,100,90", 4}, {L"LP.FreqCurveNodes", L"x,1", 5}});
  SysParaBlock& b = block();
  b.soft.cardType = 1;
  b.work.interpolationPeriodUs = 500;
  b.work.laserShutterOpen = true;
  b.soft.currentLayer = 4;
  b.work.speedUnit = 1;
  b.work.accUnit = 1;

  app_.loadConfiguration();
  EXPECT_EQ(b.soft.cardType, 3);
  for (const AxisSetting& axis : b.axes) {
    EXPECT_EQ(axis.DoubleDriver, 0);
    EXPECT_EQ(axis.AlarmTriggerLogicType, 0);
    EXPECT_TRUE(axis.IsAssociated);
  }
  EXPECT_EQ(b.axes[1].EnableType, 1);
  EXPECT_DOUBLE_EQ(b.axes[1].pulsesPerUnit, 10.0);  // 3600 pulses per turn, per degree
  EXPECT_EQ(b.soft.title, L"K7M Laser Welding System v1.0.3.148");
  EXPECT_FALSE(b.soft.DoubleCoord);
  EXPECT_EQ(b.vision.CameraType, 3);  // "ManualVisionType" wins, read last
  EXPECT_TRUE(b.vision.manualVisionTypeSet);
  EXPECT_EQ(b.vision.VisionLinkType, 1);
  EXPECT_EQ(b.work.interpolationPeriodUs, 1000);
  EXPECT_FALSE(b.work.laserShutterOpen);
  EXPECT_EQ(b.soft.currentLayer, 0);
  EXPECT_EQ(b.work.speedUnit, 0);
  EXPECT_EQ(b.work.accUnit, 0);
  EXPECT_EQ(b.graph.zoomAlign, 5);
  EXPECT_EQ(b.soft.autoModeState, 1);
  EXPECT_EQ(b.layers[3].pwmCurve, (std::vector<IntPair>{{0, 10}, {100, 90}}));
  EXPECT_TRUE(b.layers[4].freqCurve.empty());
  EXPECT_NE(logText().find("[Warning] LP.FreqCurveNodes of layer 5 is damaged"), std::string::npos) << logText();
  ASSERT_EQ(b.adGroup.adPorts[1].calibration.size(), 2u);
  EXPECT_DOUBLE_EQ(b.adGroup.adPorts[1].calibration[1].value, 5.0);

  // Paths of the parameter files: the user's main files, the backups beside the program.
  EXPECT_EQ(b.soft.hardParaFile, platform::fromUtf8(mainFile("HardPara.xml").string()));
  EXPECT_EQ(b.soft.manuParaFile, platform::fromUtf8(mainFile("ManuPara.xml").string()));
  EXPECT_EQ(b.soft.layerParaFile, platform::fromUtf8(mainFile("LayerPara.xml").string()));
  EXPECT_EQ(b.soft.hardParaBackupFile, platform::fromUtf8(backupFile("BkHardPara.xml").string()));
  EXPECT_EQ(b.soft.manuParaBackupFile, platform::fromUtf8(backupFile("BkManuPara.xml").string()));
  EXPECT_EQ(b.soft.layerParaBackupFile, platform::fromUtf8(backupFile("BkLayerPara.xml").string()));

  // The fixed slots are named in the current language.
  EXPECT_EQ(b.doGroup.doPorts[kDoLaserGate].name, L"Laser shutter");
  EXPECT_EQ(b.diGroup.diPorts[kDiZAxisFindOriginal].name, L"Home the Z axis");
  EXPECT_EQ(b.diGroup.diPorts[kDiServoBrakeServoPort].name, L"Servo alarm of the braked axis");
  EXPECT_EQ(b.diGroup.diPorts[kDiXSub].name, L"X-");
  EXPECT_EQ(b.adGroup.adPorts[0].name, L"Height sensor 1");
}

TEST_F(Configuration, AutomaticModeStateFollowsTheSwitchTypeAndTheLevel) {
  struct Case {
    int switchType, level, state;
  };
  for (const Case& c : {Case{0, 2, 0}, Case{1, 2, 1}, Case{2, 3, 1}, Case{1, 0, 2}, Case{0, 0, 0}}) {
    writeParaFile(mainFile("HardPara.xml"), 0, realHardware({{L"SP.AutoModeSwitchType", std::to_wstring(c.switchType)}}));
    writeSoftConfig("UserPermissionLevel=" + std::to_string(c.level) + "\n");
    app_.loadConfiguration();
    EXPECT_EQ(block().soft.autoModeState, c.state) << c.switchType << " " << c.level;
  }
}

TEST_F(Configuration, TheLastLayerIsFixedAndEveryLayerGetsItsColour) {
  writeParaFile(mainFile("LayerPara.xml"), 2,
                {{L"LP.MaunSpeed", L"99", 11}, {L"LP.PeakPower", L"80", 11}, {L"LP.IsEnableLaser", L"0", 11},
                 {L"LP.IsPulseMode", L"1", 11}, {L"LP.SlowStartType", L"2", 11}, {L"LP.WireFeedSpeed", L"3", 11},
                 {L"LP.MaunSpeed", L"42", 3}});
  app_.loadConfiguration();
  const LayerSetting& last = block().layers[10];
  EXPECT_DOUBLE_EQ(last.MaunSpeed, 20.0);
  EXPECT_EQ(last.PeakPower, 0);
  EXPECT_TRUE(last.IsEnableLaser);
  EXPECT_FALSE(last.IsPulseMode);
  EXPECT_EQ(last.slowStart.type, 0);
  EXPECT_DOUBLE_EQ(last.WireFeedSpeed, 0.0);
  EXPECT_DOUBLE_EQ(block().layers[2].MaunSpeed, 42.0);  // only the last layer is fixed

  struct Colour {
    int layer;
    double r, g, b;
  };
  for (const Colour& c : {Colour{0, 128 / 255.0, 1.0, 1.0}, Colour{8, 237 / 255.0, 28 / 255.0, 36 / 255.0},
                          Colour{9, 0.6, 0.6, 0.6}, Colour{10, 0.9, 0.9, 0.9}}) {
    const LayerStyle& s = block().layers[c.layer].style;
    EXPECT_DOUBLE_EQ(s.red, c.r) << c.layer;
    EXPECT_DOUBLE_EQ(s.green, c.g) << c.layer;
    EXPECT_DOUBLE_EQ(s.blue, c.b) << c.layer;
  }
  for (const LayerSetting& layer : block().layers) {
    EXPECT_DOUBLE_EQ(layer.style.styleParam1, 1.0);
    EXPECT_DOUBLE_EQ(layer.style.styleParam2, 1.0);
    EXPECT_FALSE(layer.style.styleFlag);
    EXPECT_EQ(layer.style.stippleFactor, 2);
    EXPECT_EQ(layer.style.stipplePattern, 0x3333u);
  }
}

TEST_F(Configuration, APortAssignedTwiceIsReportedAndTheLoadGoesOn) {
  writeParaFile(mainFile("HardPara.xml"), 0, realHardware({{L"IO.DORedLight", L"5"}, {L"IO.AlarmRing", L"5"}}));
  ::testing::internal::CaptureStderr();
  app_.loadConfiguration();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("DO [5] is assigned more than once"), std::string::npos) << err;
  EXPECT_EQ(block().graph.zoomAlign, 5);  // the load went on
}

TEST_F(Configuration, PasswordsAreKeptOnlyAsSaltedHashes) {
  const fs::path file = userDir() / "LevelPassword.txt";
  const std::wstring adminHash = hashPassword(L"site admin");
  k7mtest::writeAll(file, "; passwords\n[LevelPW]\nOperator=1234\nCraftDebug=pbkdf2-sha256$damaged\nAdmin=" +
                              platform::toUtf8(adminHash) + "\n[Other]\nkept=yes\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  app_.loadConfiguration();
  // Rewritten, and still readable by its owner alone.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const LevelPasswords& pw = block().levelPasswords;
  EXPECT_TRUE(verifyPassword(pw.operatorPassword, L"1234"));
  EXPECT_FALSE(loginAccepts(pw, 1, L"8624"));  // damaged entry: refused, not the public default
  EXPECT_EQ(pw.adminPassword, adminHash);
  EXPECT_FALSE(verifyPassword(pw.systemPassword, L"quibontazy"));  // missing entry: refused, no default

  // The clear-text entry was rewritten as a hash; the rest of the file is untouched.
  const std::string stored = k7mtest::readAll(file);
  EXPECT_EQ(stored.find("1234"), std::string::npos) << stored;
  EXPECT_TRUE(verifyPassword(platform::getProfileStringW(file, L"LevelPW", L"Operator", L""), L"1234"));
  EXPECT_EQ(platform::getProfileString(file, "LevelPW", "CraftDebug", ""), "pbkdf2-sha256$damaged");
  EXPECT_EQ(platform::getProfileString(file, "Other", "kept", ""), "yes");
  EXPECT_NE(stored.find("; passwords"), std::string::npos);

  const std::string log = logText();
  EXPECT_NE(log.find("[Info] LevelPassword.txt: Operator password stored as a salted hash"), std::string::npos) << log;
  EXPECT_NE(log.find("[Error] LevelPassword.txt: CraftDebug entry is damaged"), std::string::npos) << log;
  EXPECT_EQ(log.find("1234"), std::string::npos);

  // The next start finds the hash and rewrites nothing.
  app_.loadConfiguration();
  EXPECT_EQ(k7mtest::readAll(file), stored);
  EXPECT_TRUE(verifyPassword(block().levelPasswords.operatorPassword, L"1234"));
  EXPECT_EQ(count(logText(), "stored as a salted hash"), 1u);
}

// A damaged hash entry must not bring back the level's shipped (public) password: the level is
// refused, and the operator is told to reset it with the master password.
TEST_F(Configuration, ADamagedPasswordEntryRefusesItsLevelAndSaysHowToResetIt) {
  const fs::path file = userDir() / "LevelPassword.txt";
  const std::string craftHash = platform::toUtf8(hashPassword(L"craft1"));
  struct Case {
    const char* entry;
    int level;
  } cases[] = {
      {"Admin=pbkdf2-sha256$damaged", 2},
      {"Admin=pbkdf2-sha256$100000$00$", 2},
      {"Operator=pbkdf2-sha256$1$zz$zz", 0},
      {"CraftDebug=pbkdf2-sha256$", 1},
  };
  const wchar_t* shipped[] = {L"7351", L"8624", L"5907"};
  const wchar_t* names[] = {L"Operator", L"Process engineer", L"Administrator"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    k7mtest::writeAll(file, std::string("[LevelPW]\n") + c.entry + "\n" + (c.level == 1 ? "" : "CraftDebug=" + craftHash + "\n"));
    *getSysParaBlock() = SysParaBlock();
    ::testing::internal::CaptureStderr();
    app_.loadConfiguration();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const LevelPasswords& pw = block().levelPasswords;
    EXPECT_FALSE(loginAccepts(pw, c.level, shipped[c.level]));
    EXPECT_FALSE(verifyPassword(*pw.forLevel(c.level), shipped[c.level]));
    if (c.level != 1) {  // the other entries as they are
      EXPECT_TRUE(loginAccepts(pw, 1, L"craft1"));
    }
    const std::wstring told = fillTextFormat(tr(L"Msg_LevelPwDamaged"), {names[c.level]});
    EXPECT_NE(err.find(platform::toUtf8(told)), std::string::npos) << err;
    EXPECT_NE(err.find("master password"), std::string::npos) << err;
    // The file keeps the damaged entry: nothing is written over it.
    EXPECT_NE(k7mtest::readAll(file).find(c.entry), std::string::npos);
  }
  // An intact file tells nothing.
  fs::remove(file);
  *getSysParaBlock() = SysParaBlock();
  ::testing::internal::CaptureStderr();
  app_.loadConfiguration();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("LevelPassword.txt"), std::string::npos);
}

// A password file that cannot be read (above the settings size bound, its bytes zeroed, emptied or
// without its section) must
// not bring back the shipped (public) passwords: every level is refused, the operator is told how
// to reset it and the log says why. A reset writes a readable file in which the other levels
// stay refused.
TEST_F(Configuration, AnUnreadablePasswordFileRefusesEveryLevelAndSaysWhy) {
  const fs::path file = userDir() / "LevelPassword.txt";
  const std::string intact = "[LevelPW]\nAdmin=" + platform::toUtf8(hashPassword(L"site admin")) + "\n";
  std::string junk = intact;
  for (int i = 0; i < 500000; ++i) junk += "junk line\n";
  std::string halfZeroed = intact;
  std::fill(halfZeroed.begin(), halfZeroed.begin() + 10, '\0');
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"500 000 junk lines appended", junk, "more than the"},
      {"every byte zeroed", std::string(intact.size(), '\0'), "zero bytes"},
      {"the section header zeroed", halfZeroed, "zero bytes"},
      {"emptied", "", "no [LevelPW] section"},
      {"the entries without their section", "Admin=" + platform::toUtf8(hashPassword(L"site admin")) + "\n",
       "no [LevelPW] section"},
      {"garbage", "\x13\x89q\xfe[LevelP\nW]\n\x7f\x01=\x02\n", "no [LevelPW] section"},
  };
  const wchar_t* shipped[] = {L"7351", L"8624", L"5907"};
  const wchar_t* names[] = {L"Operator", L"Process engineer", L"Administrator"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k7mtest::writeAll(file, c.text);
    *getSysParaBlock() = SysParaBlock();
    ::testing::internal::CaptureStderr();
    app_.loadConfiguration();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const LevelPasswords& pw = block().levelPasswords;
    for (int level = 0; level < 3; ++level) {
      EXPECT_FALSE(loginAccepts(pw, level, shipped[level])) << level;
      EXPECT_FALSE(loginAccepts(pw, level, L"site admin")) << level;
      EXPECT_NE(err.find(platform::toUtf8(fillTextFormat(tr(L"Msg_LevelPwDamaged"), {names[level]}))), std::string::npos)
          << err.substr(0, 2000);
    }
    EXPECT_FALSE(verifyPassword(pw.systemPassword, L"quibontazy"));
    EXPECT_TRUE(loginAccepts(pw, 0, L""));  // the Operator still needs no password
    const std::string log = logText();
    EXPECT_NE(log.find("[Error] LevelPassword.txt cannot be read: "), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find(c.why), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(k7mtest::readAll(file), c.text);  // nothing written over it at start
  }

  // The Administrator's password reset (the master password given as the old one) replaces the
  // file; the other levels stay refused at the next start.
  LevelPasswords reset = block().levelPasswords;
  reset.adminPassword = hashPassword(L"Adm1n");
  ASSERT_TRUE(writeLevelPassword(file, reset, 2));
  EXPECT_TRUE(unreadablePasswordFile(file).empty());
  *getSysParaBlock() = SysParaBlock();
  ::testing::internal::CaptureStderr();
  app_.loadConfiguration();
  ::testing::internal::GetCapturedStderr();
  const LevelPasswords& pw = block().levelPasswords;
  EXPECT_TRUE(loginAccepts(pw, 2, L"Adm1n"));
  EXPECT_FALSE(loginAccepts(pw, 1, L"8624"));
  EXPECT_FALSE(loginAccepts(pw, 0, L"7351"));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // No password file at all (a first start): the shipped passwords hold, and nothing is logged.
  fs::remove(file);
  *getSysParaBlock() = SysParaBlock();
  const size_t logged = logText().size();
  app_.loadConfiguration();
  EXPECT_TRUE(loginAccepts(block().levelPasswords, 2, L"5907"));
  EXPECT_EQ(logText().find("LevelPassword.txt", logged), std::string::npos);
}

// A password file that keeps its section header but lost the Administrator's entry (cut, garbled,
// or the entry left under another section) must not give the shipped password back: the level is
// refused with the reset notice, the levels whose entries stand keep them. Only a missing file
// means the shipped passwords.
TEST_F(Configuration, APasswordFileWithoutAReadableEntryRefusesThatLevel) {
  const fs::path file = userDir() / "LevelPassword.txt";
  const std::string operatorHash = platform::toUtf8(hashPassword(L"oper1"));
  const std::string craftHash = platform::toUtf8(hashPassword(L"craft1"));
  const std::string adminHash = platform::toUtf8(hashPassword(L"site admin"));
  const std::string head = "[LevelPW]\nOperator=" + operatorHash + "\nCraftDebug=" + craftHash + "\n";
  const std::string whole = head + "Admin=" + adminHash + "\nSystem=" + adminHash + "\n";
  struct Case {
    const char* name;
    std::string text;
    bool othersKept;    // the Operator's and the Process engineer's entries stand
    bool adminDamaged;  // the Administrator's entry is there but damaged (else: there is none)
  } cases[] = {
      {"cut right after the header", "[LevelPW]", false, false},
      {"cut after the header's line", "[LevelPW]\r\n", false, false},
      {"the header followed by garbage", "[LevelPW]\n\x13\x89q\xfe\x7f\x01=\x02\nAdmin=\x01\x02\x03garbage\n", false,
       true},
      {"cut inside the Admin key", whole.substr(0, head.size() + 3), true, false},
      {"cut right after the Admin key", head + "Admin=", true, false},
      {"cut inside the Admin hash", head + "Admin=pbkdf2-sh", true, true},
      {"the hash under another section, an empty header after it",
       "[Other]\nAdmin=" + adminHash + "\n[LevelPW]\n", false, false},
  };
  const wchar_t* shipped[] = {L"7351", L"8624", L"5907"};
  const std::string adminDamaged = platform::toUtf8(fillTextFormat(tr(L"Msg_LevelPwDamaged"), {L"Administrator"}));
  const std::string adminMissing = platform::toUtf8(fillTextFormat(tr(L"Msg_LevelPwMissing"), {L"Administrator"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k7mtest::writeAll(file, c.text);
    *getSysParaBlock() = SysParaBlock();
    ::testing::internal::CaptureStderr();
    app_.loadConfiguration();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const LevelPasswords& pw = block().levelPasswords;
    EXPECT_FALSE(loginAccepts(pw, 2, L"5907"));
    EXPECT_FALSE(loginAccepts(pw, 2, L"site admin"));
    EXPECT_FALSE(verifyPassword(pw.systemPassword, L"quibontazy"));
    // Told as what it is: a damaged entry, or none at all.
    EXPECT_NE(err.find(c.adminDamaged ? adminDamaged : adminMissing), std::string::npos) << err.substr(0, 2000);
    EXPECT_EQ(err.find(c.adminDamaged ? adminMissing : adminDamaged), std::string::npos) << err.substr(0, 2000);
    for (int level = 0; level < 2; ++level) {
      EXPECT_FALSE(loginAccepts(pw, level, shipped[level])) << level;
      EXPECT_EQ(loginAccepts(pw, level, level == 0 ? L"oper1" : L"craft1"), c.othersKept) << level;
    }
    EXPECT_TRUE(loginAccepts(pw, 0, L""));  // the Operator still needs no password
    EXPECT_EQ(k7mtest::readAll(file), c.text);  // nothing written over it at start
  }

  // The whole file: every level as stored, nothing told.
  k7mtest::writeAll(file, whole);
  *getSysParaBlock() = SysParaBlock();
  ::testing::internal::CaptureStderr();
  app_.loadConfiguration();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("LevelPassword.txt"), std::string::npos);
  EXPECT_TRUE(loginAccepts(block().levelPasswords, 2, L"site admin"));
  EXPECT_TRUE(loginAccepts(block().levelPasswords, 1, L"craft1"));

  // No file: the shipped passwords. The first change writes every level's entry, so the next start
  // still finds the others' passwords.
  fs::remove(file);
  *getSysParaBlock() = SysParaBlock();
  app_.loadConfiguration();
  LevelPasswords changed = block().levelPasswords;
  EXPECT_TRUE(loginAccepts(changed, 2, L"5907"));
  changed.craftDebugPassword = hashPassword(L"Craft2");
  ASSERT_TRUE(writeLevelPassword(file, changed, 1));
  *getSysParaBlock() = SysParaBlock();
  ::testing::internal::CaptureStderr();
  app_.loadConfiguration();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("LevelPassword.txt"), std::string::npos);
  EXPECT_TRUE(loginAccepts(block().levelPasswords, 1, L"Craft2"));
  EXPECT_TRUE(loginAccepts(block().levelPasswords, 2, L"5907"));
  EXPECT_TRUE(loginAccepts(block().levelPasswords, 0, L"7351"));
}

// The previous version wrote only the entry of the level whose password was changed. The levels
// without an entry keep refusing their shipped passwords, and every start says so as what it is:
// no entry for that level, set with the master password; nothing calls the file damaged. Once
// set, the level logs in and is no longer named.
TEST_F(Configuration, APasswordFileOfThePreviousVersionNamesTheLevelsWithoutAnEntry) {
  const fs::path file = userDir() / "LevelPassword.txt";
  const char* names[] = {"Operator", "Process engineer"};
  for (const std::string& admin : {std::string("Site1234"), platform::toUtf8(hashPassword(L"Site1234"))}) {
    SCOPED_TRACE(admin.substr(0, 14));
    k7mtest::writeAll(file, "[LevelPW]\nAdmin=" + admin + "\n");
    *getSysParaBlock() = SysParaBlock();
    ::testing::internal::CaptureStderr();
    app_.loadConfiguration();
    std::string err = ::testing::internal::GetCapturedStderr();
    LevelPasswords pw = block().levelPasswords;
    EXPECT_TRUE(loginAccepts(pw, 2, L"Site1234"));
    EXPECT_FALSE(loginAccepts(pw, 0, L"7351"));
    EXPECT_FALSE(loginAccepts(pw, 1, L"8624"));
    EXPECT_TRUE(loginAccepts(pw, 0, L""));  // the Operator still needs no password
    for (const char* name : names) {
      const std::wstring level = platform::fromUtf8(name);
      EXPECT_NE(err.find(platform::toUtf8(fillTextFormat(tr(L"Msg_LevelPwMissing"), {level}))), std::string::npos) << err;
      EXPECT_EQ(err.find(platform::toUtf8(fillTextFormat(tr(L"Msg_LevelPwDamaged"), {level}))), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
    EXPECT_EQ(err.find("Administrator"), std::string::npos) << err;
    EXPECT_NE(err.find("master password"), std::string::npos) << err;
    EXPECT_NE(logText().find("[Error] LevelPassword.txt: CraftDebug entry is missing"), std::string::npos);

    // The Process engineer's password set (as the password dialog writes it).
    LevelPasswords set = block().levelPasswords;
    set.craftDebugPassword = hashPassword(L"Craft77");
    ASSERT_TRUE(writeLevelPassword(file, set, 1));
    *getSysParaBlock() = SysParaBlock();
    ::testing::internal::CaptureStderr();
    app_.loadConfiguration();
    err = ::testing::internal::GetCapturedStderr();
    pw = block().levelPasswords;
    EXPECT_TRUE(loginAccepts(pw, 1, L"Craft77"));
    EXPECT_TRUE(loginAccepts(pw, 2, L"Site1234"));
    EXPECT_FALSE(loginAccepts(pw, 0, L"7351"));
    EXPECT_NE(err.find(platform::toUtf8(fillTextFormat(tr(L"Msg_LevelPwMissing"), {L"Operator"}))), std::string::npos);
    EXPECT_EQ(err.find("Process engineer"), std::string::npos) << err;
  }
}

// A password file readable by others is made private when the program next writes it.
TEST_F(Configuration, APasswordFileReadableByOthersIsMadePrivateWhenRewritten) {
  const fs::path file = userDir() / "LevelPassword.txt";
  k7mtest::writeAll(file, "[LevelPW]\nOperator=1234\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  app_.loadConfiguration();
  EXPECT_TRUE(verifyPassword(block().levelPasswords.operatorPassword, L"1234"));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// When the installation's File folder cannot be written, the files the program writes go to the
// user's folder; a SoftConfig.ini put there must not set the level (or anything else).
TEST_F(Configuration, SoftConfigIsReadOnlyFromTheInstallation) {
  // An exe folder below a plain file: its File folder cannot be written, also by root.
  k7mtest::writeAll(dirs_.exeDir() / "blocker", "");
  ::setenv("K7M_EXE_DIR", (dirs_.exeDir() / "blocker" / "exe").c_str(), 1);
  ASSERT_FALSE(isFolderWritable(exeFileDir()));
  fs::create_directories(fallbackFileDir());
  k7mtest::writeAll(fallbackFileDir() / "SoftConfig.ini",
                    "[SoftConfig]\nUserPermissionLevel=3\nCoordDecimalNumber=3\nManualVisionType=2\n");
  ASSERT_EQ(fileForRead("SoftConfig.ini"), fallbackFileDir() / "SoftConfig.ini");
  EXPECT_EQ(installedFile("SoftConfig.ini"), exeFileDir() / "SoftConfig.ini");
  app_.loadConfiguration();
  EXPECT_EQ(block().soft.userLevel, 0);  // no level configured: a login is asked
  EXPECT_EQ(block().displayOptions.CoordDecimalNumber, 2);
  EXPECT_FALSE(block().vision.manualVisionTypeSet);
  EXPECT_NE(logText().find("[Warning] SoftConfig.ini: no UserPermissionLevel; a login is asked"), std::string::npos);
}

TEST_F(Configuration, NoPasswordFileGivesTheShippedDefaultsAndWritesNothing) {
  app_.loadConfiguration();
  const LevelPasswords& pw = block().levelPasswords;
  EXPECT_TRUE(verifyPassword(pw.operatorPassword, L"7351"));
  EXPECT_TRUE(verifyPassword(pw.craftDebugPassword, L"8624"));
  EXPECT_TRUE(verifyPassword(pw.adminPassword, L"5907"));
  EXPECT_TRUE(verifyPassword(pw.systemPassword, L"quibontazy"));
  EXPECT_FALSE(fs::exists(userDir() / "LevelPassword.txt"));

  // Without the shipped defaults no password exists, and that is reported.
  fs::remove(dirs_.exeDir() / "File" / "DefaultSettings.ini");
  *getSysParaBlock() = SysParaBlock();
  app_.loadConfiguration();
  EXPECT_TRUE(block().levelPasswords.adminPassword.empty());
  EXPECT_NE(logText().find("[Error] DefaultSettings.ini: no level passwords"), std::string::npos);
}

TEST_F(Configuration, TitleOfTheMainWindow) {
  writeSoftConfig("UserPermissionLevel=3\n");
  app_.loadConfiguration();
  SysParaBlock& b = block();
  EXPECT_EQ(buildFrameTitle(b, L""), L"K7M Laser Welding System v1.0.3.148");  // level 3: no tag
  b.soft.userLevel = 2;
  b.soft.demoMode = true;
  b.soft.DoubleCoord = true;
  EXPECT_EQ(buildFrameTitle(b, L"part.jwd"),
            L"K7M Laser Welding System v1.0.3.148 [Administrator] [Demo mode] [Double coordinates] - part.jwd");
  b.soft.userLevel = 0;
  b.soft.demoMode = false;
  b.soft.DoubleCoord = false;
  EXPECT_EQ(buildFrameTitle(b, L""), L"K7M Laser Welding System v1.0.3.148 [Operator]");
}

// ---------------------------------------------------------------------------------------------
// Parameter files, their backups and the migration

TEST_F(Configuration, AFixtureFolderLoadsIntoTheBlock) {
  const fs::path data = fs::path(K7M_TEST_DATA_DIR) / "startup";
  fs::copy(data / "exe", dirs_.exeDir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy(data / "user", dirs_.appData(), fs::copy_options::recursive);
  app_.loadConfiguration();
  const SysParaBlock& b = block();

  EXPECT_EQ(b.soft.userLevel, 2);
  EXPECT_EQ(b.displayOptions.coordFormat, L"%.3f");
  EXPECT_EQ(b.displayOptions.ManuPannelAddWidth, 40);
  EXPECT_EQ(b.displayOptions.AttrMask, 0xF0Fu);
  EXPECT_TRUE(b.displayOptions.numKeyboardForLogin);
  // Axes 0..2 present, PWM port 1, no analogue output.
  EXPECT_EQ(b.displayOptions.StateMask, 0xFFF01F07u);
  EXPECT_TRUE(verifyPassword(b.levelPasswords.adminPassword, L"site-admin-1"));
  EXPECT_TRUE(verifyPassword(b.levelPasswords.craftDebugPassword, L"site-craft-1"));

  EXPECT_EQ(b.axes[0].AxisNO, 1);
  EXPECT_DOUBLE_EQ(b.axes[0].ScrewPitch, 5.0);
  EXPECT_DOUBLE_EQ(b.axes[0].pulsesPerUnit, 2000.0);  // 10000 pulses per turn over a 5 mm pitch
  EXPECT_DOUBLE_EQ(b.axes[2].PulseNumMotorPreCycle, 8000.0);
  EXPECT_EQ(b.axes[3].AxisNO, 0);
  EXPECT_EQ(b.axes[3].EnableType, 2);  // version 1: no migration
  EXPECT_EQ(b.doGroup.doPorts[kDoLaserGate].port, 3);
  EXPECT_EQ(b.work.LaserPwmPort, 1);
  EXPECT_DOUBLE_EQ(b.work.MoveAcc, 2500.0);
  EXPECT_EQ(b.workpieceCounter.WorkpieceCount_PlanNum, 12);
  EXPECT_FALSE(b.graph.IsShowNO);
  EXPECT_EQ(b.soft.Lang, 1);
  EXPECT_TRUE(b.soft.EnableDebugLog);
  EXPECT_EQ(b.soft.SysParaVer, 1);
  EXPECT_DOUBLE_EQ(b.layers[0].MaunSpeed, 35.5);
  EXPECT_EQ(b.layers[0].pwmCurve, (std::vector<IntPair>{{0, 20}, {100, 100}}));
  EXPECT_DOUBLE_EQ(b.layers[10].MaunSpeed, 20.0);  // the fixed last layer
  // The last state.
  EXPECT_TRUE(b.work.stepJog);
  EXPECT_DOUBLE_EQ(b.work.stepLengthLinear, 0.5);
  EXPECT_DOUBLE_EQ(b.work.fastJogSpeed, 60.0);
  EXPECT_EQ(b.work.loopCount, 2);
  EXPECT_EQ(b.workpieceCounter.WorkpieceCount_DoneNum, 7);

  const std::string log = logText();
  EXPECT_NE(log.find("[Info] LevelPassword.txt: Admin password stored as a salted hash"), std::string::npos) << log;
  EXPECT_EQ(log.find("[Error]"), std::string::npos) << log;
  EXPECT_EQ(log.find("[Warning]"), std::string::npos) << log;
  // Nothing but the password file was written.
  EXPECT_FALSE(fs::exists(backupFile("BkManuPara.xml")));
  EXPECT_EQ(k7mtest::readAll(mainFile("ManuPara.xml")), k7mtest::readAll(data / "user/K7M/ManuPara.xml"));
}

TEST_F(Configuration, AFirstStartRunsOnDefaultsAndMigratesOnce) {
  // Backups alone are not read: no main file was read.
  writeParaFile(backupFile("BkHardPara.xml"), 0, realHardware());
  app_.loadConfiguration();
  const SysParaBlock defaults;
  EXPECT_DOUBLE_EQ(block().axes[0].PulseNumMotorPreCycle, 1.0);  // the row's default, not the backup
  EXPECT_DOUBLE_EQ(block().work.MoveAcc, 1000.0);
  EXPECT_EQ(block().soft.SysParaVer, 1);
  for (int a = 1; a < kAxisCount; ++a) EXPECT_EQ(block().axes[a].EnableType, 0) << a;  // default 1, lowered once
  // Every axis is linear now, and its factors are those of a linear axis: 1 pulse per turn over
  // a 10 mm pitch.
  for (int a = 0; a < kAxisCount; ++a) {
    EXPECT_DOUBLE_EQ(block().axes[a].pulsesPerUnit, 0.1) << a;
    EXPECT_DOUBLE_EQ(block().axes[a].pulsesPerMm, 0.1) << a;
  }

  // The migration wrote both work files, with the new version; nothing else.
  for (const fs::path& file : {mainFile("ManuPara.xml"), backupFile("BkManuPara.xml")}) {
    const std::string text = k7mtest::readAll(file);
    EXPECT_NE(text.find("key=\"SP.SysParaVer\" value=\"1\""), std::string::npos) << file << "\n" << text;
  }
  EXPECT_FALSE(fs::exists(mainFile("HardPara.xml")));
  EXPECT_FALSE(fs::exists(mainFile("LayerPara.xml")));
  EXPECT_EQ(logText().find("Read Backup"), std::string::npos) << logText();

  // The next start reads version 1 and migrates nothing.
  *getSysParaBlock() = SysParaBlock();
  const std::string written = k7mtest::readAll(mainFile("ManuPara.xml"));
  app_.loadConfiguration();
  EXPECT_EQ(block().soft.SysParaVer, 1);
  EXPECT_EQ(block().axes[1].EnableType, 1);  // the hardware file still holds no value: its default
  const AxisSetting& y = block().axes[1];  // rotary: its factor is per degree
  EXPECT_DOUBLE_EQ(y.pulsesPerUnit, y.PulseNumMotorPreCycle * y.GearReducerRatio / 360.0);
  EXPECT_EQ(k7mtest::readAll(mainFile("ManuPara.xml")), written);
}

// A fresh installation has finished no workpiece yet, and a count reset to 0 reads back as 0.
TEST_F(Configuration, TheWorkpieceCountStartsAtZero) {
  app_.loadConfiguration();
  EXPECT_EQ(block().workpieceCounter.WorkpieceCount_DoneNum, 0);
  *getSysParaBlock() = SysParaBlock();
  writeParaFile(mainFile("HardPara.xml"), 0, realHardware());
  writeManuFile(mainFile("ManuPara.xml"),
                {{L"WPC.WorkpieceCount_DoneNum", L"0"}, {L"WPC.WorkpieceCount_PlanNum", L"3"}});
  app_.loadConfiguration();
  EXPECT_EQ(block().workpieceCounter.WorkpieceCount_DoneNum, 0);
  EXPECT_EQ(block().workpieceCounter.WorkpieceCount_PlanNum, 3);
}

TEST_F(Configuration, WithNoLanguageSavedTheLocaleDecidesAndIsSaved) {
  struct Case {
    const char* lcAll;  // null: not set
    const char* lcMessages;
    const char* lang;
    const wchar_t* saved;  // SP.Lang in the work file, null: none
    int language;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, 1},                      // no locale at all: English
      {nullptr, nullptr, "zh_CN.UTF-8", nullptr, 0},
      {nullptr, nullptr, "en_US.UTF-8", nullptr, 1},
      {nullptr, nullptr, "C", nullptr, 1},
      {"zh_TW.UTF-8", nullptr, "en_US.UTF-8", nullptr, 0},          // LC_ALL over LANG
      {"en_GB.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", nullptr, 1},
      {"", "zh_CN.UTF-8", "en_US.UTF-8", nullptr, 0},               // an empty one counts as not set
      {nullptr, nullptr, "zh_CN.UTF-8", L"1", 1},                   // a saved language wins
      {nullptr, nullptr, "en_US.UTF-8", L"0", 0},
  };
  const auto put = [](const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") + " " +
                 (c.lang ? c.lang : "-"));
    put("LC_ALL", c.lcAll);
    put("LC_MESSAGES", c.lcMessages);
    put("LANG", c.lang);
    fs::remove(mainFile("ManuPara.xml"));
    if (c.saved) writeManuFile(mainFile("ManuPara.xml"), {{L"SP.Lang", c.saved}});
    *getSysParaBlock() = SysParaBlock();
    app_.loadConfiguration();
    EXPECT_EQ(block().soft.Lang, c.language);
    // The texts are in that language from now on, and the work file holds it.
    EXPECT_EQ(tr(L"UI_Btn_Cancel"), c.language == 0 ? L"取消" : L"Cancel");
    const std::string saved = "key=\"SP.Lang\" value=\"" + std::to_string(c.language) + "\"";
    EXPECT_NE(k7mtest::readAll(mainFile("ManuPara.xml")).find(saved), std::string::npos);
  }
  put("LC_ALL", nullptr);
  put("LC_MESSAGES", nullptr);
  put("LANG", "en_US.UTF-8");
}

TEST_F(Configuration, TheDefaultMachineKeepsLinearAxesFromOneStartToTheNext) {
  // No hardware file at all: the first start migrates, the later ones read version 1 and the
  // hardware rows' defaults again, which are in the old numbering as at the first start.
  for (int start = 0; start < 3; ++start) {
    *getSysParaBlock() = SysParaBlock();
    app_.loadConfiguration();
    EXPECT_EQ(block().soft.SysParaVer, 1) << start;
    for (int a = 0; a < kAxisCount; ++a) {
      EXPECT_EQ(block().axes[a].EnableType, 0) << start << " " << a;
      EXPECT_DOUBLE_EQ(block().axes[a].pulsesPerMm, 0.1) << start << " " << a;
    }
  }
  EXPECT_FALSE(fs::exists(mainFile("HardPara.xml")));
}

TEST_F(Configuration, ADamagedLayerFileFallsBackToItsBackupAndIsKept) {
  writeParaFile(mainFile("HardPara.xml"), 0, realHardware({{L"A0.ScrewPitch", L"4"}}));
  writeManuFile(mainFile("ManuPara.xml"));
  const std::string damaged = "<?xml version=\"1.0\"?>\n<K7MParameters format=\"1\" kind=\"2\">\n  <Section name=\"LayerPa";
  k7mtest::writeAll(mainFile("LayerPara.xml"), damaged);
  writeParaFile(backupFile("BkLayerPara.xml"), 2, {{L"LP.MaunSpeed", L"55", 2}});
  writeParaFile(backupFile("BkHardPara.xml"), 0, realHardware({{L"A0.ScrewPitch", L"8"}}));
  app_.loadConfiguration();

  EXPECT_DOUBLE_EQ(block().layers[1].MaunSpeed, 55.0);  // from the backup
  EXPECT_DOUBLE_EQ(block().axes[0].ScrewPitch, 4.0);    // the hardware backup is not read
  const std::string log = logText();
  EXPECT_NE(log.find("[Error] Layer main Param File Read Failed，Read Backup"), std::string::npos) << log;
  EXPECT_EQ(log.find("Hard main Param File Read Failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("Maun main Param File Read Failed"), std::string::npos) << log;
  // The damaged file is kept aside, as it was.
  EXPECT_NE(log.find("[Error] LayerPara.xml cannot be read; kept as LayerPara.xml.damaged"), std::string::npos) << log;
  EXPECT_EQ(k7mtest::readAll(mainFile("LayerPara.xml.damaged")), damaged);
  EXPECT_EQ(k7mtest::readAll(mainFile("LayerPara.xml")), damaged);
}

TEST_F(Configuration, AWorkFileThatCannotBeReadFallsBackToItsBackup) {
  writeParaFile(mainFile("HardPara.xml"), 0, realHardware());
  k7mtest::writeAll(mainFile("ManuPara.xml"), "not xml at all");
  writeManuFile(backupFile("BkManuPara.xml"), {{L"WCP.MoveAcc", L"3000"}});
  app_.loadConfiguration();
  EXPECT_DOUBLE_EQ(block().work.MoveAcc, 3000.0);
  EXPECT_EQ(block().soft.SysParaVer, 1);
  EXPECT_NE(logText().find("[Error] Maun main Param File Read Failed，Read Backup"), std::string::npos) << logText();
  EXPECT_EQ(logText().find("Maun backup Param File Read Failed"), std::string::npos) << logText();
}

// A main parameter file that exists but cannot be read takes its backup whatever the other main
// files did (here: none exists), the backup is never replaced by defaults, and the operator is
// told which file was not read and what was used.
TEST_F(Configuration, AMainFileThatCannotBeReadAloneTakesItsBackupAndKeepsIt) {
  struct Case {
    const char* main;
    const char* backup;
    int kind;
  } cases[] = {{"ManuPara.xml", "BkManuPara.xml", 1}, {"HardPara.xml", "BkHardPara.xml", 0}, {"LayerPara.xml", "BkLayerPara.xml", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main);
    for (const char* name : {"HardPara.xml", "ManuPara.xml", "LayerPara.xml"}) fs::remove(mainFile(name));
    for (const char* name : {"BkHardPara.xml", "BkManuPara.xml", "BkLayerPara.xml"}) fs::remove(backupFile(name));
    // The intact file, then the main file cut in half.
    if (c.kind == 1) writeManuFile(mainFile(c.main), {{L"WCP.MoveAcc", L"3000"}});
    if (c.kind == 0) writeParaFile(mainFile(c.main), 0, realHardware({{L"A0.ScrewPitch", L"8"}}));
    if (c.kind == 2) writeParaFile(mainFile(c.main), 2, {{L"LP.MaunSpeed", L"55", 2}});
    const std::string intact = k7mtest::readAll(mainFile(c.main));
    k7mtest::writeAll(backupFile(c.backup), intact);
    k7mtest::writeAll(mainFile(c.main), intact.substr(0, intact.size() / 2));
    *getSysParaBlock() = SysParaBlock();
    ::testing::internal::CaptureStderr();
    app_.loadConfiguration();
    const std::string err = ::testing::internal::GetCapturedStderr();

    if (c.kind == 1) {
      EXPECT_DOUBLE_EQ(block().work.MoveAcc, 3000.0);
    }
    if (c.kind == 1) {
      EXPECT_EQ(block().soft.SysParaVer, 1);
    }
    if (c.kind == 0) {
      EXPECT_DOUBLE_EQ(block().axes[0].ScrewPitch, 8.0);
    }
    if (c.kind == 2) {
      EXPECT_DOUBLE_EQ(block().layers[1].MaunSpeed, 55.0);
    }
    EXPECT_EQ(k7mtest::readAll(backupFile(c.backup)), intact);  // the one intact copy stays
    const std::string told = platform::toUtf8(fillTextFormat(
        tr(L"Msg_ParaFileDamaged_Backup"),
        {platform::fromUtf8(mainFile(c.main).string()), platform::fromUtf8(backupFile(c.backup).string())}));
    EXPECT_NE(err.find(told), std::string::npos) << err;
  }
}

// With neither the main file nor its backup readable, the defaults are used (said so when the
// main file exists), and no file that exists is written over.
TEST_F(Configuration, DefaultsNeverReplaceAWorkFileThatCannotBeRead) {
  const std::string halfMain = "<?xml version=\"1.0\"?>\n<K7MParameters format=\"1\" kind=\"1\">\n  <Sect";
  const std::string halfBackup = "<?xml version=\"1.0\"?>\n<K7MPar";
  struct Case {
    bool main, backup;
  } cases[] = {{true, true}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.main) + std::to_string(c.backup));
    fs::remove(mainFile("ManuPara.xml"));
    fs::remove(backupFile("BkManuPara.xml"));
    if (c.main) k7mtest::writeAll(mainFile("ManuPara.xml"), halfMain);
    if (c.backup) k7mtest::writeAll(backupFile("BkManuPara.xml"), halfBackup);
    *getSysParaBlock() = SysParaBlock();
    ::testing::internal::CaptureStderr();
    app_.loadConfiguration();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(block().work.MoveAcc, 1000.0);  // the row's default
    if (c.main) {
      EXPECT_EQ(k7mtest::readAll(mainFile("ManuPara.xml")), halfMain);
    }
    if (c.backup) {
      EXPECT_EQ(k7mtest::readAll(backupFile("BkManuPara.xml")), halfBackup);
    }
    // A damaged main file gets no backup made of defaults; a missing one is written as at a first start.
    if (!c.backup) {
      EXPECT_FALSE(fs::exists(backupFile("BkManuPara.xml")));
    }
    if (!c.main) {
      EXPECT_NE(k7mtest::readAll(mainFile("ManuPara.xml")).find("SP.SysParaVer"), std::string::npos);
    }
    const std::string told = platform::toUtf8(
        fillTextFormat(tr(L"Msg_ParaFileDamaged_Defaults"), {platform::fromUtf8(mainFile("ManuPara.xml").string())}));
    EXPECT_EQ(err.find(told) != std::string::npos, c.main) << err;
  }
}

TEST_F(Configuration, HardwareStillAtDefaultsFallsBackAndRebuildsTheMainFile) {
  writeParaFile(mainFile("HardPara.xml"), 0, {{L"A0.ScrewPitch", L"4"}});  // pulses at their default 1
  writeManuFile(mainFile("ManuPara.xml"));
  writeParaFile(backupFile("BkHardPara.xml"), 0, realHardware({{L"A0.ScrewPitch", L"8"}}));
  app_.loadConfiguration();

  EXPECT_DOUBLE_EQ(block().axes[0].PulseNumMotorPreCycle, 10000.0);
  EXPECT_DOUBLE_EQ(block().axes[0].ScrewPitch, 8.0);
  EXPECT_DOUBLE_EQ(block().axes[0].pulsesPerUnit, 1250.0);  // computed after the fallback
  EXPECT_NE(logText().find("[Error] Hard main Param File Read Failed，Read Backup"), std::string::npos) << logText();
  EXPECT_EQ(logText().find("Hard backup Param File Read Failed"), std::string::npos);
  // The main file was rebuilt from the backup.
  const std::string rebuilt = k7mtest::readAll(mainFile("HardPara.xml"));
  EXPECT_NE(rebuilt.find("key=\"A0.PulseNumMotorPreCycle\" value=\"10000\""), std::string::npos) << rebuilt;
  EXPECT_NE(rebuilt.find("key=\"A0.ScrewPitch\" value=\"8\""), std::string::npos) << rebuilt;
}

TEST_F(Configuration, AHardwareBackupAtDefaultsTooIsReportedAndNothingIsRebuilt) {
  writeParaFile(mainFile("HardPara.xml"), 0, {{L"A0.ScrewPitch", L"4"}});
  writeManuFile(mainFile("ManuPara.xml"));
  writeParaFile(backupFile("BkHardPara.xml"), 0, {{L"A0.ScrewPitch", L"8"}});
  const std::string before = k7mtest::readAll(mainFile("HardPara.xml"));
  app_.loadConfiguration();
  EXPECT_DOUBLE_EQ(block().axes[0].PulseNumMotorPreCycle, 1.0);
  const std::string log = logText();
  EXPECT_NE(log.find("[Error] Hard main Param File Read Failed，Read Backup"), std::string::npos) << log;
  EXPECT_NE(log.find("[Error] Hard backup Param File Read Failed"), std::string::npos) << log;
  EXPECT_EQ(k7mtest::readAll(mainFile("HardPara.xml")), before);
}

TEST_F(Configuration, MigrationLowersTheAxisKindsOnlyWhenTheVersionIsKnown) {
  // A work file of version 0: the axis kinds are lowered once and the version raised.
  writeParaFile(mainFile("HardPara.xml"), 0, realHardware({{L"A1.EnableType", L"2"}, {L"A2.EnableType", L"0"}}));
  writeParaFile(mainFile("ManuPara.xml"), 1, {{L"SP.SysParaVer", L"0"}, {L"WCP.MoveAcc", L"2000"}});
  app_.loadConfiguration();
  EXPECT_EQ(block().axes[1].EnableType, 1);
  EXPECT_EQ(block().axes[2].EnableType, 0);
  EXPECT_EQ(block().soft.SysParaVer, 1);
  const std::string manu = k7mtest::readAll(mainFile("ManuPara.xml"));
  EXPECT_NE(manu.find("key=\"SP.SysParaVer\" value=\"1\""), std::string::npos) << manu;
  EXPECT_NE(manu.find("key=\"WCP.MoveAcc\" value=\"2000\""), std::string::npos) << manu;  // the rest stays
  EXPECT_EQ(k7mtest::readAll(backupFile("BkManuPara.xml")), manu);

  // No work file at all, but a hardware file: its axis kinds are left as they are.
  *getSysParaBlock() = SysParaBlock();
  fs::remove(mainFile("ManuPara.xml"));
  fs::remove(backupFile("BkManuPara.xml"));
  app_.loadConfiguration();
  EXPECT_EQ(block().axes[1].EnableType, 2);
  EXPECT_EQ(block().soft.SysParaVer, 1);
  EXPECT_NE(logText().find("[Error] Parameter version unknown"), std::string::npos) << logText();
}

TEST_F(Configuration, AFailedParameterWriteIsReported) {
  fs::create_directories(mainFile("ManuPara.xml"));  // a folder where the file should go
  app_.loadConfiguration();
  EXPECT_EQ(block().soft.SysParaVer, 1);
  const std::string log = logText();
  EXPECT_NE(log.find("[Error] ManuPara.xml could not be written"), std::string::npos) << log;
  EXPECT_EQ(log.find("BkManuPara.xml could not be written"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(backupFile("BkManuPara.xml")));
}

TEST_F(Configuration, BackupsGoToTheUserFolderWhenTheProgramFolderIsNotWritable) {
  k7mtest::writeAll(dirs_.exeDir() / "blocker", "");
  const fs::path exe = dirs_.exeDir() / "blocker" / "exe";
  ::setenv("K7M_EXE_DIR", exe.c_str(), 1);
  app_.loadConfiguration();
  const fs::path fallback = dirs_.appData() / "K7M" / "File";
  EXPECT_EQ(block().soft.manuParaBackupFile, platform::fromUtf8((fallback / "BkManuPara.xml").string()));
  EXPECT_TRUE(fs::exists(fallback / "BkManuPara.xml"));  // written by the first start's migration

  // A backup there is found by the next start.
  writeParaFile(mainFile("HardPara.xml"), 0, realHardware());
  k7mtest::writeAll(mainFile("LayerPara.xml"), "broken");
  writeParaFile(fallback / "BkLayerPara.xml", 2, {{L"LP.MaunSpeed", L"66", 1}});
  *getSysParaBlock() = SysParaBlock();
  app_.loadConfiguration();
  EXPECT_DOUBLE_EQ(block().layers[0].MaunSpeed, 66.0);
}

// ---------------------------------------------------------------------------------------------
// "lastSysStute.txt"

class LastState : public Configuration {
 protected:
  fs::path file() const { return userDir() / "lastSysStute.txt"; }
  void writeStateFile(const std::vector<std::string>& lines) {
    std::string text = "KSevFlie\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    k7mtest::writeAll(file(), text);
  }
};

TEST_F(LastState, LoadReadsEveryValue) {
  writeStateFile({"1", "1", "2.5", "15.0", "1", "120.5", "7.25", "3", "1.5", "42", "eof"});
  app_.loadLastSysState();
  const WorkSetting& w = block().work;
  EXPECT_TRUE(w.stepJog);
  EXPECT_DOUBLE_EQ(w.stepLengthLinear, 2.5);
  EXPECT_DOUBLE_EQ(w.stepLengthRotary, 15.0);
  EXPECT_TRUE(w.fastJog);
  EXPECT_DOUBLE_EQ(w.fastJogSpeed, 120.5);
  EXPECT_DOUBLE_EQ(w.slowJogSpeed, 7.25);
  EXPECT_EQ(w.loopCount, 3);
  EXPECT_DOUBLE_EQ(w.loopInterval, 1.5);
  EXPECT_EQ(block().workpieceCounter.WorkpieceCount_DoneNum, 42);
  EXPECT_EQ(logText().find("lastSysStute.txt"), std::string::npos);
}

TEST_F(LastState, ADamagedFileKeepsWhatWasReadBeforeTheDamage) {
  const SysParaBlock defaults;
  struct Case {
    std::vector<std::string> lines;
    bool stepJog;
    double stepLinear;
  };
  const Case cases[] = {
      {{"1", "1", "2.5", "abc", "1", "eof"}, true, 2.5},  // a broken line
      {{"1", "1", "2.5", "eof"}, true, 2.5},              // values missing
      {{"1", "1", "2.5"}, defaults.work.stepJog, defaults.work.stepLengthLinear},  // no end: not read
      {{"eof"}, defaults.work.stepJog, defaults.work.stepLengthLinear},
  };
  for (const Case& c : cases) {
    *getSysParaBlock() = SysParaBlock();
    writeStateFile(c.lines);
    app_.loadLastSysState();
    EXPECT_EQ(block().work.stepJog, c.stepJog);
    EXPECT_DOUBLE_EQ(block().work.stepLengthLinear, c.stepLinear);
    EXPECT_DOUBLE_EQ(block().work.stepLengthRotary, defaults.work.stepLengthRotary);
    EXPECT_EQ(block().workpieceCounter.WorkpieceCount_DoneNum, defaults.workpieceCounter.WorkpieceCount_DoneNum);
  }
  // Not this file type: nothing read, reported.
  *getSysParaBlock() = SysParaBlock();
  k7mtest::writeAll(file(), "not a record file\r\n1\r\neof\r\n");
  app_.loadLastSysState();
  EXPECT_FALSE(block().work.stepJog);
  EXPECT_EQ(count(logText(), "[Warning] lastSysStute.txt is damaged"), 5u) << logText();

  // No file at all: nothing changes, nothing to report.
  fs::remove(file());
  app_.loadLastSysState();
  EXPECT_FALSE(block().work.stepJog);
  EXPECT_EQ(count(logText(), "lastSysStute.txt"), 5u);
}

// Ten short lines: a file of megabytes (one endless line) is not read at all.
TEST_F(LastState, AFileFarAboveItsSizeIsNotRead) {
  writeStateFile({"1", "1", "2.5", "15.0", "1", "120.5", "7.25", "3", "1.5", "42" + std::string(1 << 20, '0'), "eof"});
  app_.loadLastSysState();
  EXPECT_FALSE(block().work.stepJog);
  EXPECT_DOUBLE_EQ(block().work.stepLengthLinear, SysParaBlock().work.stepLengthLinear);
  EXPECT_NE(logText().find("[Warning] lastSysStute.txt is too large"), std::string::npos) << logText();
}

// Each value within the machining panel's own rule, or its default with a line in the log: a
// negative jog step would jog the other way, a speed of 0 or below reach the card as a huge word.
// Text that is no number (NaN, inf, too many digits, garbage) is a damaged file: the reading
// ends there, the rest keeps its defaults, and the log says so.
TEST_F(LastState, AValueOutsideThePanelsRuleTakesItsDefaultAndIsLogged) {
  const std::vector<std::string> good = {"1", "1", "2.5", "15.0", "1", "120.5", "7.25", "3", "1.5", "42"};
  const WorkSetting defaults;
  const int defaultDone = WorkpieceCounter().WorkpieceCount_DoneNum;
  enum Outcome { Taken, Ruled, Damaged };
  struct Case {
    const char* what;
    size_t line;  // of the ten after the header
    std::string value;
    std::function<bool(const SysParaBlock&)> holds;
    Outcome outcome;
  };
  const auto linear = [](double v) { return [v](const SysParaBlock& b) { return b.work.stepLengthLinear == v; }; };
  const auto rotary = [](double v) { return [v](const SysParaBlock& b) { return b.work.stepLengthRotary == v; }; };
  const auto fast = [](double v) { return [v](const SysParaBlock& b) { return b.work.fastJogSpeed == v; }; };
  const auto slow = [](double v) { return [v](const SysParaBlock& b) { return b.work.slowJogSpeed == v; }; };
  const auto rounds = [](int v) { return [v](const SysParaBlock& b) { return b.work.loopCount == v; }; };
  const auto pause = [](double v) { return [v](const SysParaBlock& b) { return b.work.loopInterval == v; }; };
  const auto done = [](int v) { return [v](const SysParaBlock& b) { return b.workpieceCounter.WorkpieceCount_DoneNum == v; }; };
  const Case cases[] = {
      {"linear step negative", 2, "-5", linear(defaults.stepLengthLinear), Ruled},
      {"linear step zero", 2, "0", linear(defaults.stepLengthLinear), Ruled},
      {"linear step minus zero", 2, "-0.0", linear(defaults.stepLengthLinear), Ruled},
      {"linear step a bare sign (reads 0)", 2, "-", linear(defaults.stepLengthLinear), Ruled},
      {"linear step NaN", 2, "nan", linear(defaults.stepLengthLinear), Damaged},
      {"linear step inf", 2, "inf", linear(defaults.stepLengthLinear), Damaged},
      {"linear step beyond a double", 2, "1" + std::string(400, '0'), linear(defaults.stepLengthLinear), Damaged},
      {"linear step garbage", 2, "5mm", linear(defaults.stepLengthLinear), Damaged},
      {"rotary step negative", 3, "-15", rotary(defaults.stepLengthRotary), Ruled},
      {"rotary step zero", 3, "0", rotary(defaults.stepLengthRotary), Ruled},
      {"fast speed negative", 5, "-120", fast(defaults.fastJogSpeed), Ruled},
      {"fast speed zero", 5, "0.000", fast(defaults.fastJogSpeed), Ruled},
      {"fast speed NaN", 5, "NaN", fast(defaults.fastJogSpeed), Damaged},
      {"slow speed negative", 6, "-7.25", slow(defaults.slowJogSpeed), Ruled},
      {"slow speed zero", 6, "0", slow(defaults.slowJogSpeed), Ruled},
      {"slow speed inf", 6, "-inf", slow(defaults.slowJogSpeed), Damaged},
      {"repetitions below endless", 7, "-5", rounds(defaults.loopCount), Ruled},
      {"repetitions garbage", 7, "3x", rounds(defaults.loopCount), Damaged},
      {"pause negative", 8, "-1.5", pause(defaults.loopInterval), Ruled},
      {"workpieces negative", 9, "-42", done(defaultDone), Ruled},
      // Within the rules: taken as they are.
      {"endless repetitions", 7, "-1", rounds(-1), Taken},
      {"a single run", 7, "0", rounds(0), Taken},
      {"a tiny step", 2, "0.001", linear(0.001), Taken},
      {"no pause", 8, "0", pause(0.0), Taken},
      {"no workpiece yet", 9, "0", done(0), Taken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *getSysParaBlock() = SysParaBlock();
    std::vector<std::string> lines = good;
    lines[c.line] = c.value;
    lines.push_back("eof");
    writeStateFile(lines);
    const std::string before = logText();
    app_.loadLastSysState();
    const std::string log = logText();
    EXPECT_TRUE(c.holds(block()));
    EXPECT_EQ(count(log, "is out of its range; the default") - count(before, "is out of its range; the default"),
              c.outcome == Ruled ? 1u : 0u)
        << log;
    EXPECT_EQ(count(log, "lastSysStute.txt is damaged") - count(before, "lastSysStute.txt is damaged"),
              c.outcome == Damaged ? 1u : 0u)
        << log;
    // A value within its rule or ruled out leaves the rest read; the damage ends the reading.
    if (c.line != 9) {
      EXPECT_EQ(block().workpieceCounter.WorkpieceCount_DoneNum, c.outcome == Damaged ? defaultDone : 42);
    }
  }
  // The line names the field, the value read and the default taken.
  EXPECT_NE(logText().find("[Warning] lastSysStute.txt: step of linear axes -5 is out of its range; the default 1 is used"),
            std::string::npos)
      << logText();
}

TEST_F(LastState, WrittenOnlyOnARealChange) {
  ASSERT_TRUE(app_.saveLastSysState());  // the first call: workpieces done 0 differs from -1
  ASSERT_TRUE(fs::exists(file()));

  struct Step {
    const char* what;
    std::function<void(SysParaBlock&)> change;
    bool written;
  };
  const Step steps[] = {
      {"nothing", [](SysParaBlock&) {}, false},
      {"rotary step by 0.05", [](SysParaBlock& b) { b.work.stepLengthRotary += 0.05; }, false},
      {"rotary step by 0.2", [](SysParaBlock& b) { b.work.stepLengthRotary += 0.15; }, true},
      {"linear step by 0.0005", [](SysParaBlock& b) { b.work.stepLengthLinear += 0.0005; }, false},
      {"linear step by 0.002", [](SysParaBlock& b) { b.work.stepLengthLinear += 0.002; }, true},
      {"fast speed by 0.005", [](SysParaBlock& b) { b.work.fastJogSpeed += 0.005; }, false},
      {"slow speed by 0.02", [](SysParaBlock& b) { b.work.slowJogSpeed += 0.02; }, true},
      {"pause by 0.00005", [](SysParaBlock& b) { b.work.loopInterval += 0.00005; }, false},
      {"pause by 0.0002", [](SysParaBlock& b) { b.work.loopInterval += 0.00015; }, true},
      {"step jog", [](SysParaBlock& b) { b.work.stepJog = true; }, true},
      {"fast jog", [](SysParaBlock& b) { b.work.fastJog = true; }, true},
      {"repetitions", [](SysParaBlock& b) { b.work.loopCount = 5; }, true},
      {"workpieces", [](SysParaBlock& b) { b.workpieceCounter.WorkpieceCount_DoneNum += 1; }, true},
  };
  for (const Step& s : steps) {
    fs::remove(file());
    s.change(block());
    EXPECT_TRUE(app_.saveLastSysState()) << s.what;
    EXPECT_EQ(fs::exists(file()), s.written) << s.what;
  }

  // What was written reads back.
  const SysParaBlock written = block();
  *getSysParaBlock() = SysParaBlock();
  app_.loadLastSysState();
  EXPECT_TRUE(block().work.stepJog);
  EXPECT_TRUE(block().work.fastJog);
  EXPECT_NEAR(block().work.stepLengthRotary, written.work.stepLengthRotary, 1e-6);
  EXPECT_NEAR(block().work.loopInterval, written.work.loopInterval, 1e-6);
  EXPECT_EQ(block().work.loopCount, 5);
  EXPECT_EQ(block().workpieceCounter.WorkpieceCount_DoneNum, written.workpieceCounter.WorkpieceCount_DoneNum);
}

TEST_F(LastState, AFirstCallWithTheInitialStateWritesNothing) {
  WorkSetting& w = block().work;
  w.stepJog = false;
  w.stepLengthLinear = 1.0;
  w.stepLengthRotary = 1.0;
  w.fastJog = false;
  w.fastJogSpeed = 1.0;
  w.slowJogSpeed = 0.001;
  w.loopCount = 0;
  w.loopInterval = 0.0;
  block().workpieceCounter.WorkpieceCount_DoneNum = -1;
  EXPECT_TRUE(app_.saveLastSysState());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(LastState, AFailedWriteIsReportedOnceAndTriedAgain) {
  fs::create_directories(file());  // a folder where the file should go
  EXPECT_FALSE(app_.saveLastSysState());
  EXPECT_FALSE(app_.saveLastSysState());
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(count(logText(), "[Error] lastSysStute.txt could not be written"), 1u) << logText();
  for (const auto& e : fs::directory_iterator(userDir())) {
    EXPECT_EQ(e.path().filename().string().find("lastSysStute.txt."), std::string::npos) << e.path();
  }

  fs::remove(file());
  EXPECT_TRUE(app_.saveLastSysState());  // the same state, still due
  EXPECT_TRUE(fs::is_regular_file(file()));
  EXPECT_TRUE(app_.saveLastSysState());
}

}  // namespace
