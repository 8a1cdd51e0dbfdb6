// The hardware status dialog's models without a window: layout, names, labels and AD texts from
// the live block; one poll of a scripted motion module; the commands with their gates and the
// moving check; the height calibration stepped by hand; the focus rows; the hardware save with
// the program's parameter engine on temp files.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/operation/HardwareCommands.h"
#include "app/operation/HardwareStatus.h"
#include "platform/Text.h"
#include "tests/support/FakeMotionCore.h"
#include "tests/support/ProgramModules.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace hwstatus;
namespace fs = std::filesystem;

// Calls the condition repeatedly with 1 ms sleeps, up to 5000 times, then once more for the
// result. The condition must therefore be harmless to repeat, and a wait that fails takes at least
// five seconds.
bool waitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}

// What the card reports is set by the test; the commands' calls are recorded.
class ScriptedMotion : public k7mtest::FakeMotionCore {
 public:
  // The move is complete when the call returns: the position jumps by the distance plus jogError,
  // and movingLooks makes it look unfinished afterwards. onJog runs last, so a test can change the
  // sensor voltage to match the new height. It also runs on the jog back.
  int jogAxis(int axis, double distance, double speed) override {
    record("jogAxis", std::to_string(axis) + "," + platform::toUtf8(fixed(distance)) + "," + platform::toUtf8(fixed(speed)));
    position.at(axis) += distance + jogError;
    movingLooks = jogLooks;
    if (onJog) onJog();
    return 0;
  }
  // Each call uses up one look, so the result depends on how often the code under test asks. With
  // jogLooks at 2, a jog is followed by 1, 1 and then the lasting motionState.
  int getMotionState() override {
    if (movingLooks > 0) {
      --movingLooks;
      return 1;
    }
    return motionState;
  }
  int readAxisStatus(int row) override { return row >= 0 && row < 4 ? axisStatus[row] : 0; }
  // With read set, *enabled is an output and is not looked at; otherwise it is the state to store.
  // portIndex counts from 0 and must stay below 4, because drives is indexed without a check.
  bool enableAxis(bool* enabled, int portIndex, bool read) override {
    record("enableAxis", std::to_string(portIndex) + (read ? ",read" : *enabled ? ",on" : ",off"));
    if (read) *enabled = drives[portIndex];
    else drives[portIndex] = *enabled;
    return true;
  }
  bool setAnalogOutput(int channel, double value) override {
    record("setAnalogOutput", std::to_string(channel) + "," + platform::toUtf8(fixed(value)));
    return true;
  }
  bool setPwm(int channel, int frequency, int duty) override {
    record("setPwm", std::to_string(channel) + "," + std::to_string(frequency) + "," + std::to_string(duty));
    return true;
  }
  // On failure *out is left untouched, so a caller has to go by the return value and not by the
  // contents.
  bool copyHardwareStatus(std::vector<int>* out, bool refresh) override {
    record("copyHardwareStatus", refresh ? "refresh" : "");
    if (statusOk) *out = words;
    return statusOk;
  }
  // Cuts the six decimals of to_wstring down to two without rounding: 12.5 gives 12.50 and 1.239
  // gives 1.23. Expected argument strings in the tests have to be written this way.
  static std::wstring fixed(double v) { return std::to_wstring(v).substr(0, std::to_wstring(v).find(L'.') + 3); }

  double jogError = 0.0;       // what Z moves beyond the distance asked
  int jogLooks = 2;            // motion-state looks that see the jog still moving
  // Looks left in the present jog. A test sets it to 0 to make the axis stand at once.
  int movingLooks = 0;
  std::function<void()> onJog;
  int axisStatus[4] = {};
  // The drives start enabled, so the first toggle of an axis is expected to switch it off.
  bool drives[4] = {true, true, true, true};
  bool statusOk = true;
  // Sized for the highest word the status rows show, index 25.
  std::vector<int> words = std::vector<int>(26, 0);
};

// Each test works on the program-wide parameter block, a scripted card and scripted prompt
// answers. SetUp puts the block into a state in which the commands pass their gates, and the tests
// then change the one condition they are about.
class HardwareModels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { k7mtest::loadProgramModules(); }

  void SetUp() override {
    // The block outlives a test, so values left by the previous one must be wiped first. Assigning
    // in place keeps the references held by the fixture and by commands valid.
    b = SysParaBlock();
    b.soft.cardType = 2;
    // Level 2 opens all the commands tested here; level 1 opens the output toggle and the focus
    // rows but not axis enable, zeroing, DA, PWM or calibration.
    b.soft.userLevel = 2;
    for (int i = 0; i < 4; ++i) b.axes[i].AxisNO = i + 1;
    // In order: outputs, inputs, DA, AD and PWM channels.
    b.portCounts = PortCounts{20, 20, 2, 2, 1};
    // This becomes the jog speed of the height calibration, and HeightCalibH below its distance,
    // hence the recorded "2,10.00,30.00".
    b.work.EmptyMoveSpeed = 30.0;
    b.graphTool.HeightCalibH = 10.0;
    b.graphTool.HeightCalibK = 1.0;
    b.adGroup.adPorts[0].port = 1;
    b.adGroup.adPorts[0].calibration = {{0.0, 0.0}, {10.0, 10.0}};
    // The calibration exists twice, as a point list and as the text ADCaliStr. After the list is
    // set by hand the text has to be encoded again, or the two disagree.
    b.adGroup.adPorts[0].encodeCalibration();
    // Both files lie in the temporary folders of this test, so a save cannot touch real
    // parameters.
    b.soft.hardParaFile = wide(dirs.appData() / "HardPara.xml");
    b.soft.hardParaBackupFile = wide(dirs.exeDir() / "File" / "BkHardPara.xml");
    motion.connected = true;
    // Each prompt is logged in asked and answered from the front of answers. When the queue is
    // empty the default answer for the buttons is given, so an unexpected question shows up in
    // asked instead of blocking the run.
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked.push_back(text);
      if (answers.empty()) return defaultAnswer(buttons);
      const PromptAnswer a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  // The handler captures this, so it must be removed before the fixture is destroyed.
  void TearDown() override { setPromptHandler(nullptr); }

  static std::wstring wide(const fs::path& p) { return platform::fromUtf8(p.string()); }
  std::vector<std::string> callsOf(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : motion.callsOf(name)) out.push_back(c.args);
    return out;
  }
  // Runs a started calibration to its end, as the dialog's timer would; the waits it asked for.
  std::vector<int> finishCalibration() {
    std::vector<int> waits;
    // Nothing really sleeps here: the wait is noted and the next step runs at once. The cap of 100
    // steps keeps a calibration that never ends from hanging the test; the length of the returned
    // list then gives it away.
    while (commands.calibrating() && waits.size() < 100) {
      waits.push_back(commands.calibrationWaitMs());
      commands.advanceCalibration();
    }
    return waits;
  }
  // The height-calibration page answered with OK and these values.
  std::function<bool()> calibrationPage(int type) {
    return [this, type] {
      // Type 0 measures two points by moving Z, type 1 works out the second point from the known
      // slope HeightCalibK. The page writes its choice into the block before it returns, as
      // calibrate reads it from there.
      b.graphTool.HeightCalibType = type;
      return true;
    };
  }

  k7mtest::ScopedAppDirs dirs;
  SysParaBlock& b = *getSysParaBlock();
  ScriptedMotion motion;
  // Members are built in the order of declaration, so b and motion must stay above this line.
  HardwareCommands commands{&motion, b};
  std::vector<std::wstring> asked;
  std::deque<PromptAnswer> answers;
};

// ---------------------------------------------------------------------------------------------
// Layout, rows, names

TEST_F(HardwareModels, TheLayoutFollowsTheCardTypeAndThePortCounts) {
  b.soft.cardType = 1;
  b.portCounts.doPortCount = 24;
  b.portCounts.diPortCount = 0;
  HardwareLayout l = layoutHardwareStatus(b);
  EXPECT_EQ(l.width, 840);
  EXPECT_EQ(l.height, 700);
  EXPECT_EQ(l.statusList.x, 560);
  EXPECT_EQ(l.statusList.width, 270);  // as wide as on the other card types, not a 10 px strip
  // The card reports 24 outputs, but the layout stops at 20 rows.
  EXPECT_EQ(l.doRows.size(), 20u);
  EXPECT_EQ(l.doRows.back().port, 20);
  EXPECT_TRUE(l.diRows.empty());
  // Without inputs there are no rows, yet the title keeps its place.
  EXPECT_GT(l.diTitle.width, 0);
  EXPECT_FALSE(l.analogueShown);
  EXPECT_FALSE(l.daRows.front().spin.has_value());
  EXPECT_TRUE(l.focusRows.empty());
  // The axis block sits right of the IO block, the analogue block below it.
  EXPECT_EQ(l.axisTitle.x, 335);
  EXPECT_EQ(l.axisRows[3].leds[3].right(), 335 + 219);
  EXPECT_GE(l.daTitle.y, l.axisRows[3].setZero.bottom());

  // Card types above 1 have the analogue block, so 2 and 4 show it and 0 does not. The focus rows
  // depend on autoHeight.Enable and appear for all three.
  for (int type : {2, 4, 0}) {
    b.soft.cardType = type;
    b.autoHeight.Enable = true;
    l = layoutHardwareStatus(b);
    EXPECT_EQ(l.width, 840) << type;
    EXPECT_EQ(l.statusList.x, 560);
    EXPECT_EQ(l.statusList.width, 270);
    EXPECT_EQ(l.statusList.bottom(), 700 - 48);
    EXPECT_EQ(l.analogueShown, type > 1);
    EXPECT_EQ(l.daRows.front().spin.has_value(), type > 1);
    EXPECT_EQ(l.pwmRows.size(), 1u);
    EXPECT_EQ(l.focusRows.size(), 2u);
    EXPECT_LT(l.adRows.back().calibration.bottom(), 700);
  }
  // Horizontally the dialog is centred: (1280 - 840) / 2 = 220.
  EXPECT_EQ(dialogPosition(1280, 1024, 840), (std::array<int, 2>{220, 81}));
}

TEST_F(HardwareModels, StatusRowsShowTheirWordsInHexOrDecimal) {
  const std::vector<StatusRow> rows = statusRows();
  // 24 rows cover 26 words. Rows 0 to 15 read the word of the same index, while from row 16 on the
  // index is two higher: row 16 reads word 18 and row 23 reads word 25.
  ASSERT_EQ(rows.size(), 24u);
  std::vector<int> words(26);
  for (int i = 0; i < 26; ++i) words[i] = 100 + i;
  words[0] = 0x1F;
  // A negative word in a hex row must appear as its 32 bits, not with a minus sign.
  words[15] = -1;
  EXPECT_EQ(statusValue(rows[0], words), L"0x1f");
  EXPECT_EQ(statusValue(rows[4], words), L"104");
  EXPECT_EQ(rows[6].label, L"1" + tr(L"IOState_Name_AxisEncoder"));
  EXPECT_EQ(statusValue(rows[9], words), L"109");
  EXPECT_EQ(statusValue(rows[15], words), L"0xffffffff");
  EXPECT_EQ(rows[16].label, tr(L"IOState_Name_WheelPulse") + L"(1)");
  EXPECT_EQ(statusValue(rows[16], words), L"118");  // words 16 and 17 are not shown
  EXPECT_EQ(statusValue(rows[23], words), L"125");
  // Too few words give an empty text instead of a read past the end.
  EXPECT_EQ(statusValue(rows[23], std::vector<int>(3)), L"");
}

TEST_F(HardwareModels, NameMapsTakeTheFirstRecordOfAPort) {
  b.doGroup.doPorts[kDoLaser] = {3, L"Laser", 0};
  // Port 3 already has its name from the fixed ports, which come before the user list. Within the
  // list the first of the two records for port 4 wins, and port 0 counts as not assigned.
  b.doGroup.userDoList = {{3, L"User three", 0}, {4, L"First four", 0}, {4, L"Second four", 0}, {0, L"none", 0}};
  const auto doNames = doNameMap(b);
  EXPECT_EQ(doNames.at(3), L"Laser");
  EXPECT_EQ(doNames.at(4), L"First four");
  EXPECT_FALSE(doNames.count(0));

  b.portCounts.diPortCount = 8;
  b.diGroup.diPorts[kDiStop] = {2, L"Stop", 0};
  // The fixed ports come before the alarm list and the alarm list before the user list: port 2
  // keeps "Stop" over "Door", and port 5 keeps "Door 5" over "User 5". Port 9 is dropped because
  // the count is 8.
  b.diGroup.alarmDiList = {{2, L"Door", 0}, {5, L"Door 5", 0}};
  b.diGroup.userDiList = {{5, L"User 5", 0}, {9, L"Beyond the count", 0}};
  b.diGroup.userDiProcessList = {{6, L"Process 6", 0, {}}};
  const auto diNames = diNameMap(b);
  EXPECT_EQ(diNames.at(2), L"Stop");
  EXPECT_EQ(diNames.at(5), L"Door 5");
  EXPECT_EQ(diNames.at(6), L"Process 6");
  EXPECT_FALSE(diNames.count(9));
}

TEST_F(HardwareModels, AxisPortLabelsNameTheAxisOnEachPort) {
  // AxisNO and DoubleDriver hold port numbers from 1, with 0 for none. X sits on port 2 with its
  // second driver on port 4, and Y on port 1. Port 3 has no axis and shows its number.
  for (AxisSetting& a : b.axes) a.AxisNO = a.DoubleDriver = 0;
  b.axes[0].AxisNO = 2;
  b.axes[0].DoubleDriver = 4;
  b.axes[1].AxisNO = 1;
  EXPECT_EQ(axisPortLabels(b), (std::array<std::wstring, 4>{L"Y", L"X", L"3", L"Xs"}));
}

TEST_F(HardwareModels, APollReadsEveryPortAndTurnsReadingsIntoHeights) {
  b.portCounts = PortCounts{24, 2, 2, 3, 1};
  // A record belongs to a channel through its port, not its place in the array: record 0 serves
  // channel 2 here. Channel 1 has no record and shows its voltage alone.
  AdPortSetting& first = b.adGroup.adPorts[0];
  first.port = 2;
  first.calibration = {{0.0, 0.0}, {5.0, 10.0}, {10.0, 30.0}};
  AdPortSetting& second = b.adGroup.adPorts[1];
  second.port = 3;
  second.calibration = {{2.5, 7.0}};  // a single point: the reading itself
  // Bit 0 is port 1, so 0b101 means ports 1 and 3 are on.
  motion.outputs = 0b101;
  motion.inputs = 0b10;
  // The bits are 0x01 positive limit, 0x02 negative limit, 0x04 home switch and 0x80 enabled.
  motion.axisStatus[0] = 0x01 | 0x80;
  motion.axisStatus[2] = 0x02 | 0x04;
  motion.analogInputs[0] = 1.234;
  // Above the last point the last segment is extended: its slope is (30 - 10) / (10 - 5) = 4, so
  // 12 V gives 30 + 2 * 4 = 38 mm.
  motion.analogInputs[1] = 12.0;
  motion.analogInputs[2] = 2.5;
  motion.words[0] = 7;

  Snapshot s = pollHardware(motion, pollRequestOf(b));
  EXPECT_EQ(s.outputs.size(), 20u);
  EXPECT_TRUE(s.outputs.at(1));
  EXPECT_FALSE(s.outputs.at(2));
  EXPECT_TRUE(s.outputs.at(3));
  EXPECT_EQ(s.inputs, (std::map<int, bool>{{1, false}, {2, true}}));
  EXPECT_TRUE(positiveLimit(s.axisStatus[0]) && axisEnabled(s.axisStatus[0]) && !negativeLimit(s.axisStatus[0]));
  EXPECT_TRUE(negativeLimit(s.axisStatus[2]) && homeSwitch(s.axisStatus[2]) && !axisEnabled(s.axisStatus[2]));
  EXPECT_EQ(s.adTexts, (std::vector<std::wstring>{L"AD:1.23V", L"12.00V | 38.00mm", L"2.50V | 2.50mm"}));
  EXPECT_TRUE(s.statusRead);
  EXPECT_EQ(s.statusWords[0], 7);
  EXPECT_EQ(callsOf("copyHardwareStatus"), std::vector<std::string>{"refresh"});
  // Below the first point the first segment is extended: its slope is 2, so -1 V gives -2 mm.
  motion.analogInputs[1] = -1.0;
  EXPECT_EQ(pollHardware(motion, pollRequestOf(b)).adTexts[1], L"-1.00V | -2.00mm");

  // A status copy that fails leaves the grid alone.
  motion.statusOk = false;
  EXPECT_FALSE(pollHardware(motion, pollRequestOf(b)).statusRead);
}

TEST_F(HardwareModels, AdCaptionsAndCalibrationSummaries) {
  b.portCounts.adPortCount = 3;
  // Clears the record made by SetUp, which would otherwise keep its calibration points.
  b.adGroup.adPorts[0] = {};
  b.adGroup.adPorts[0].port = 2;
  b.adGroup.adPorts[0].name = L"Height";
  b.adGroup.adPorts[0].calibration = {{1.0, 2.0}, {3.0, 6.0}};
  b.adGroup.adPorts[1].port = 5;  // beyond the count
  b.adGroup.adPorts[1].name = L"Gone";
  EXPECT_EQ(adCaptions(b), (std::vector<std::wstring>{L"AD-1", L"Height", L"AD-3"}));
  // The summary lists the heights, then the voltages, then the slope: (6 - 2) / (3 - 1) = 2.00.
  // Channels without a record give an empty text, so the list still has one entry for each
  // channel.
  EXPECT_EQ(adCalibrationTexts(b), (std::vector<std::wstring>{L"", L"(2.0,6.0)mm/[1.0,3.0]V=2.00", L""}));
}

TEST_F(HardwareModels, ThePollerRunsOnePollAtATimeOnItsWorker) {
  HardwarePoller poller(&motion);
  // Atomic because the callback runs on the poller's worker while the test thread reads the count.
  std::atomic<int> results{0};
  poller.onResult = [&] { ++results; };
  const PollRequest request = pollRequestOf(b);
  ASSERT_TRUE(poller.request(request));
  ASSERT_TRUE(waitFor([&] { return results == 1; }));
  const std::optional<Snapshot> s = poller.take();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->outputs.size(), 20u);
  // take hands a result out once; a second call without a new poll finds nothing.
  EXPECT_FALSE(poller.take().has_value());
  poller.stop();
  // A stopped poller refuses further requests and says so by returning false.
  EXPECT_FALSE(poller.request(request));
}

// ---------------------------------------------------------------------------------------------
// Commands

TEST_F(HardwareModels, CommandsFollowTheUserLevel) {
  motion.outputs = 0;
  // The same six commands run at each level, so the recorded calls show what a level opens. testDa
  // and testPwm return true even when the gate stops them: false is kept for a text that is not
  // valid.
  auto runAll = [&] {
    commands.toggleOutput(3);
    commands.toggleAxisEnable(1);
    commands.setZero(0);
    EXPECT_TRUE(commands.testDa(0, L"50"));
    EXPECT_TRUE(commands.testPwm(0, L"20"));
    commands.calibrate(0, calibrationPage(1));
  };
  // A voltage within the measurable range, so that at level 2 the calibration is not refused for
  // its reading.
  motion.analogInputs[0] = 3.0;
  b.soft.userLevel = 0;
  runAll();
  EXPECT_TRUE(callsOf("setOutput").empty());
  EXPECT_TRUE(callsOf("enableAxis").empty());
  EXPECT_TRUE(motion.coordResets.empty());
  EXPECT_TRUE(callsOf("setAnalogOutput").empty());

  b.soft.userLevel = 1;
  runAll();
  EXPECT_EQ(callsOf("setOutput"), std::vector<std::string>{"3,1"});
  EXPECT_TRUE(callsOf("enableAxis").empty());
  EXPECT_TRUE(motion.coordResets.empty());
  EXPECT_TRUE(callsOf("setAnalogOutput").empty());
  EXPECT_TRUE(callsOf("setPwm").empty());
  // The calibration stops at its gate before it even reads the sensor.
  EXPECT_TRUE(callsOf("getAnalogInput").empty());
  EXPECT_TRUE(asked.empty());  // a failed gate shows nothing

  b.soft.userLevel = 2;
  b.work.PtLaserPWMFreq = 2000;
  runAll();
  EXPECT_EQ(callsOf("setOutput").back(), "3,0");
  // The toggle asks the card for the present state and writes the opposite. The axis index goes
  // through from 0, whereas DA and PWM channel 0 reaches the card as channel 1.
  EXPECT_EQ(callsOf("enableAxis"), (std::vector<std::string>{"1,read", "1,off"}));
  EXPECT_EQ(motion.coordResets.size(), 1u);
  EXPECT_EQ(callsOf("setAnalogOutput"), std::vector<std::string>{"1,50.00"});
  EXPECT_EQ(callsOf("setPwm"), std::vector<std::string>{"1,2000,20"});
  EXPECT_TRUE(commands.modified);  // the type-1 calibration stored new points
}

TEST_F(HardwareModels, NothingRunsWhileAnAxisMoves) {
  // A lasting motion state, unlike movingLooks, so each of the six commands meets a moving axis.
  motion.motionState = 1;
  commands.toggleOutput(3);
  commands.toggleAxisEnable(0);
  commands.setZero(1);
  EXPECT_TRUE(commands.testDa(0, L""));  // the moving check comes before the edit's text
  EXPECT_TRUE(commands.testPwm(0, L"5"));
  commands.calibrate(0, calibrationPage(1));
  // One message for each command, and no other question before it.
  EXPECT_EQ(asked, std::vector<std::wstring>(6, tr(L"Msg_SystemIsMoving_CannotExecuteCommand")));
  for (const char* call : {"setOutput", "enableAxis", "setAnalogOutput", "setPwm", "getAnalogInput"})
    EXPECT_TRUE(callsOf(call).empty()) << call;
  EXPECT_TRUE(motion.coordResets.empty());
  EXPECT_FALSE(commands.modified);
}

TEST_F(HardwareModels, SetZeroZeroesTheAxisOnThePort) {
  for (AxisSetting& a : b.axes) a.AxisNO = a.DoubleDriver = 0;
  b.axes[0].AxisNO = 1;
  b.axes[0].DoubleDriver = 2;
  b.axes[1].AxisNO = 4;
  motion.position = {1, 2, 3, 4, 5, 6};
  // A second driver follows its axis and has no coordinate of its own, so zeroing on its port does
  // nothing.
  commands.setZero(1);  // the port of X's second driver
  EXPECT_TRUE(motion.coordResets.empty());
  commands.setZero(2);  // port 3 drives no axis: the third coordinate
  ASSERT_EQ(motion.coordResets.size(), 1u);
  const AxisPosition& z = motion.coordResets.back();
  EXPECT_EQ((std::array<double, 6>{z.x, z.y, z.z, z.a, z.b, z.c}), (std::array<double, 6>{1, 2, 0, 4, 5, 6}));
  // The values are read from the card again. The fake does not apply a reset to its position,
  // which is why z is 3 here and not the 0 sent before.
  commands.setZero(3);  // Y's port: only y, the rest written back
  const AxisPosition& y = motion.coordResets.back();
  EXPECT_EQ((std::array<double, 6>{y.x, y.y, y.z, y.a, y.b, y.c}), (std::array<double, 6>{1, 0, 3, 4, 5, 6}));
  motion.connected = false;
  commands.setZero(0);
  EXPECT_EQ(motion.coordResets.size(), 2u);
}

TEST_F(HardwareModels, DaAndPwmTextsAreCheckedBeforeTheyReachTheCard) {
  struct Case {
    const wchar_t* text;
    bool da, pwm;
  };
  // Both accept 0 to 100 inclusive, but DA takes decimals and PWM takes whole numbers. PWM allows
  // a leading plus where DA does not. Spaces, trailing letters, nan, inf and digits outside ASCII
  // are refused by both.
  const Case cases[] = {{L"", false, false},       {L"50", true, true},      {L"0", true, true},
                        {L"100", true, true},      {L"101", false, false},   {L"-1", false, false},
                        {L"12.5", true, false},    {L"+7", false, true},     {L"7a", false, false},
                        {L" 7", false, false},     {L"nan", false, false},   {L"inf", false, false},
                        {L"99999999999", false, false}, {L"\u0667", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(parseDaValue(c.text).has_value(), c.da) << platform::toUtf8(c.text);
    EXPECT_EQ(parsePwmDuty(c.text).has_value(), c.pwm) << platform::toUtf8(c.text);
  }
  EXPECT_FALSE(commands.testDa(1, L""));
  EXPECT_EQ(asked.back(), L"DA " + tr(L"str_InputValueInvalid"));
  EXPECT_FALSE(commands.testPwm(0, L"101"));
  EXPECT_EQ(asked.back(), L"PWM " + tr(L"str_InputValueInvalid"));
  EXPECT_TRUE(callsOf("setAnalogOutput").empty());
  // The value passes with its fraction, and index 1 becomes channel 2.
  EXPECT_TRUE(commands.testDa(1, L"12.5"));
  EXPECT_EQ(callsOf("setAnalogOutput"), std::vector<std::string>{"2,12.50"});
}

// ---------------------------------------------------------------------------------------------
// Height calibration

TEST_F(HardwareModels, AMeasuredCalibrationMovesZAndStoresTwoPoints) {
  // The first point is 2.0 V at Z -5. The jog of 10 overshoots by 0.05, so the second is 6.0 V at
  // Z 5.05.
  motion.position.z = -5.0;
  motion.analogInputs[0] = 2.0;
  motion.jogError = 0.05;
  motion.onJog = [&] { motion.analogInputs[0] = 6.0; };
  b.wireFeedAxis.WaitMachineSteadyTime = 50;
  answers = {PromptAnswer::Ok};
  // False although nothing went wrong: the calibration is under way and has stored nothing yet.
  // True is returned when new points were stored within the call.
  EXPECT_FALSE(commands.calibrate(0, calibrationPage(0)));
  EXPECT_TRUE(commands.calibrating());
  // A distance of 10 at speed 30 takes 333 ms, and 500 ms on top give 833.
  EXPECT_EQ(commands.calibration()->budgetMs(), 833);
  EXPECT_EQ(asked.back(), fillTextFormat(tr(L"Msg_AdCalib_SafeOpertionHint"), {L"10"}));
  EXPECT_EQ(callsOf("jogAxis"), std::vector<std::string>{"2,10.00,30.00"});
  // 350 ms, two looks that still see the move, then the steady time; then Z goes back.
  EXPECT_EQ(finishCalibration(), (std::vector<int>{350, 100, 100, 50, 0}));
  // Z goes back by the distance it really moved, 5.05 - (-5) = 10.05, not by the nominal 10.
  EXPECT_EQ(callsOf("jogAxis"), (std::vector<std::string>{"2,10.00,30.00", "2,-10.05,30.00"}));
  EXPECT_EQ(commands.calibration()->step(), AdCalibration::Step::Stored);
  const auto& points = b.adGroup.adPorts[0].calibration;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_DOUBLE_EQ(points[0].measured, 2.0);
  EXPECT_DOUBLE_EQ(points[0].value, -5.0);
  EXPECT_DOUBLE_EQ(points[1].measured, 6.0);
  // The stored height is the position reached, not the start plus the distance asked. It comes
  // from floating-point sums, hence the tolerance.
  EXPECT_NEAR(points[1].value, 5.05, 1e-9);
  EXPECT_EQ(b.adGroup.adPorts[0].ADCaliStr, L"2.000,-5.000,6.000,5.050");
  EXPECT_TRUE(commands.modified);
}

TEST_F(HardwareModels, AMeasuredCalibrationIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    double jogError, voltsAfter;
    int looks;
    std::wstring message;
  };
  // Two kinds of refusal have their own wording: a measurement that makes no usable calibration
  // begins with "invalid", while a bad reading or a timeout ends with "fail". An overshoot of 0.2
  // is too much, where the test above accepts 0.05, and 2.3 V is just 0.3 V from the first
  // reading.
  const std::wstring invalid = tr(L"Msg_AdCalib_Invalid") + L" - ";
  const std::wstring fail = L"," + tr(L"Msg_AdCalib_fail");
  const Case cases[] = {
      {"move too long", 0.2, 6.0, 1, invalid + tr(L"Msg_AdCalib_MoveLen_Invaide")},
      {"voltage too close", 0.0, 2.3, 1, invalid + tr(L"Msg_AdCalib_Vol_Invaide") + L"0.5V"},
      {"out of range after", 0.0, 9.6, 1, tr(L"Msg_Ad_NotInMeasurableRange") + fail},
      {"never stops", 0.0, 6.0, 1000, tr(L"Msg_AdCalib_timeOut") + fail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same points, so the comparison with before shows that a refusal
    // leaves the stored calibration alone.
    b.adGroup.adPorts[0].calibration = {{0.0, 0.0}, {10.0, 10.0}};
    b.adGroup.adPorts[0].encodeCalibration();
    const std::wstring before = b.adGroup.adPorts[0].ADCaliStr;
    motion.analogInputs[0] = 2.0;
    motion.jogError = c.jogError;
    motion.jogLooks = c.looks;
    motion.onJog = [&] { motion.analogInputs[0] = c.voltsAfter; };
    answers = {PromptAnswer::Ok};
    commands.calibrate(0, calibrationPage(0));
    const std::vector<int> waits = finishCalibration();
    // The jog back leaves looks unused. Without this the next case would be turned away as moving
    // before it began.
    motion.movingLooks = 0;
    EXPECT_EQ(asked.back(), c.message);
    // Ended is a finish without storing, where a successful run finishes as Stored.
    EXPECT_EQ(commands.calibration()->step(), AdCalibration::Step::Ended);
    EXPECT_EQ(b.adGroup.adPorts[0].ADCaliStr, before);
    // Picks the case that never stops. 833 ms in steps of 100 takes 9 waits, as the last one
    // covers the remainder. The 20 waits in all stay well below the cap in finishCalibration, so
    // the run ended by itself.
    if (c.looks > 100) {
      // 350 ms, then 833 ms in steps of 100; the way back waits as long for the axis to stand.
      EXPECT_EQ(waits.size(), 1u + 9u + 1u + 9u);
    }
  }
  EXPECT_FALSE(commands.modified);

  // The first reading outside the range, Cancel on the page or on the safety question.
  motion.analogInputs[0] = 0.3;
  commands.calibrate(0, calibrationPage(0));
  EXPECT_EQ(asked.back(), tr(L"Msg_Ad_NotInMeasurableRange") + L"," + tr(L"Msg_AdCalib_fail"));
  motion.analogInputs[0] = 2.0;
  // Jogs of the cases above must not count in the check below.
  motion.clearCalls();
  commands.calibrate(0, [] { return false; });
  answers = {PromptAnswer::Cancel};
  commands.calibrate(0, calibrationPage(0));
  EXPECT_TRUE(callsOf("jogAxis").empty());
  EXPECT_FALSE(commands.calibrating());
  // No record on the channel: nothing at all.
  asked.clear();
  // SetUp gives a record to channel 1 alone, so index 1 has nothing to calibrate.
  commands.calibrate(1, calibrationPage(0));
  EXPECT_TRUE(asked.empty());
}

TEST_F(HardwareModels, AKnownSlopeCalibrationStoresAtOnce) {
  motion.analogInputs[0] = 3.0;
  motion.position.z = 5.0;
  b.graphTool.HeightCalibK = 2.0;
  EXPECT_TRUE(commands.calibrate(0, calibrationPage(1)));
  EXPECT_FALSE(commands.calibrating());
  const auto& points = b.adGroup.adPorts[0].calibration;
  ASSERT_EQ(points.size(), 2u);
  // The first point is the present reading, 3.0 V at Z 5. The second lies 5.3125 V and 10.625 mm
  // further on, which is the slope of 2.
  EXPECT_DOUBLE_EQ(points[1].measured, 8.3125);
  EXPECT_DOUBLE_EQ(points[1].value, 15.625);
  EXPECT_TRUE(commands.modified);

  // The same points again change nothing.
  commands.modified = false;
  // False here means that no parameter changed. The run still counts as Stored, so the step and
  // not the return value tells success from refusal.
  EXPECT_FALSE(commands.calibrate(0, calibrationPage(1)));
  EXPECT_EQ(commands.calibration()->step(), AdCalibration::Step::Stored);
  EXPECT_FALSE(commands.modified);

  // A slope this flat is refused.
  b.graphTool.HeightCalibK = -0.001;
  motion.analogInputs[0] = 4.0;
  EXPECT_FALSE(commands.calibrate(0, calibrationPage(1)));
  EXPECT_EQ(asked.back(), tr(L"Msg_AdCalib_Invalid"));
  // points refers to the list in the block, so this sees that the refused run at 4.0 V replaced
  // nothing.
  EXPECT_DOUBLE_EQ(points[0].measured, 3.0);
}

TEST_F(HardwareModels, ARunningCalibrationBlocksTheOtherCommandsAndEndsWithoutStoring) {
  motion.analogInputs[0] = 2.0;
  motion.onJog = [&] { motion.analogInputs[0] = 6.0; };
  const std::wstring before = b.adGroup.adPorts[0].ADCaliStr;
  answers = {PromptAnswer::Ok};
  commands.calibrate(0, calibrationPage(0));
  ASSERT_TRUE(commands.calibrating());
  // The axis now looks still, so the moving check would let the commands through; what stops them
  // is the running calibration.
  motion.movingLooks = 0;
  commands.toggleOutput(1);
  commands.setZero(0);
  EXPECT_TRUE(callsOf("setOutput").empty());
  EXPECT_TRUE(motion.coordResets.empty());
  // Cancelling does not end the run at once. The calibration stays active until the jog back has
  // been sent, so the caller has to keep advancing it.
  commands.cancelCalibration();
  // Z was on its way up: it goes back.
  EXPECT_TRUE(commands.calibrating());
  EXPECT_EQ(finishCalibration(), std::vector<int>{0});
  EXPECT_EQ(callsOf("jogAxis"), (std::vector<std::string>{"2,10.00,30.00", "2,-10.00,30.00"}));
  EXPECT_FALSE(commands.calibrating());
  EXPECT_EQ(b.adGroup.adPorts[0].ADCaliStr, before);
  EXPECT_FALSE(commands.modified);
}

// ---------------------------------------------------------------------------------------------
// Focus rows

TEST_F(HardwareModels, TheFocusRowReanchorsTheSensorAtThePresentZ) {
  b.autoHeight.Enable = true;
  // Level 1 is enough for teaching a focus row, unlike for a calibration.
  b.soft.userLevel = 1;
  AdPortSetting& sensor = b.adGroup.adPorts[0];
  sensor.calibration = {{2.0, 4.0}, {6.0, 12.0}};
  sensor.encodeCalibration();
  motion.analogInputs[0] = 3.0;
  motion.position.z = -20.0;
  b.autoHeight.SensorZPos = 1.5;
  answers = {PromptAnswer::Yes, PromptAnswer::Yes};
  // The new caption comes back when something was changed; an empty result covers refusal, a
  // declined question and unchanged values alike.
  const std::optional<std::wstring> caption = commands.teachFocusRow(0);
  ASSERT_TRUE(caption.has_value());
  EXPECT_EQ(*caption, tr(L"UI_H_AutoZ_laserFocusPos") + L": -20mm [+1.5mm]");
  EXPECT_EQ(asked, (std::vector<std::wstring>{L"[" + tr(L"UI_H_AutoZ_laserFocusPos") + L"] " + tr(L"UI_H_AutoZ_Hint_SurelUpdateValue"),
                                              tr(L"UI_H_AutoZ_Hint_UpdateFocusCondition")}));
  // The line is moved without changing its slope. The first point becomes the present reading and
  // Z, (3, -20), and the second keeps its distance of 4 V and 8 mm, which gives (7, -12).
  EXPECT_DOUBLE_EQ(sensor.calibration[0].measured, 3.0);
  EXPECT_DOUBLE_EQ(sensor.calibration[0].value, -20.0);
  EXPECT_DOUBLE_EQ(sensor.calibration[1].measured, 7.0);
  EXPECT_DOUBLE_EQ(sensor.calibration[1].value, -12.0);
  EXPECT_DOUBLE_EQ(b.autoHeight.SysZPos, -20.0);
  EXPECT_DOUBLE_EQ(b.autoHeight.SensorZPos, 1.5);
  EXPECT_TRUE(commands.modified);

  // The same Z again, with the same reading: nothing changes.
  commands.modified = false;
  answers = {PromptAnswer::Yes, PromptAnswer::Yes};
  // Both questions are still asked and answered Yes, yet equal values must not raise the modified
  // flag.
  EXPECT_FALSE(commands.teachFocusRow(0).has_value());
  EXPECT_FALSE(commands.modified);

  // A reading outside the sensor's range.
  motion.analogInputs[0] = 11.0;
  // A new Z, so an unchanged SysZPos below proves the refusal and not merely equal values.
  motion.position.z = -10.0;
  answers = {PromptAnswer::Yes, PromptAnswer::Yes};
  EXPECT_FALSE(commands.teachFocusRow(0).has_value());
  EXPECT_EQ(asked.back(), tr(L"UI_H_AutoZ_Hint_SensorNotMseasureValid"));
  EXPECT_DOUBLE_EQ(b.autoHeight.SysZPos, -20.0);

  // The second question answered No.
  answers = {PromptAnswer::Yes, PromptAnswer::No};
  // Declining the sensor question drops the whole change, the Z position included.
  EXPECT_FALSE(commands.teachFocusRow(0).has_value());
  EXPECT_DOUBLE_EQ(b.autoHeight.SysZPos, -20.0);

  // Row 1 never asks about the sensor nor touches its calibration.
  const std::wstring calibration = sensor.ADCaliStr;
  asked.clear();
  answers = {PromptAnswer::Yes};
  // The reading is still 11 V, outside the range, but this row does not depend on the sensor and
  // takes Z -10 as the upper limit.
  EXPECT_EQ(commands.teachFocusRow(1), tr(L"UI_H_AutoZ_ZUpLimitPos") + L": -10mm");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(sensor.ADCaliStr, calibration);
  EXPECT_DOUBLE_EQ(b.autoHeight.ZTopLimt, -10.0);
}

TEST_F(HardwareModels, TheFocusRowWithoutASensorClearsTheSensorPosition) {
  b.autoHeight.Enable = true;
  // Port 0 means no sensor is assigned, so the second question falls away.
  b.adGroup.adPorts[0].port = 0;
  b.autoHeight.SensorZPos = -9999.0;
  motion.position.z = 12.5;
  answers = {PromptAnswer::Yes};
  // The caption returned still shows the old sensor position; asked for again afterwards, it shows
  // the cleared one as +0.
  EXPECT_EQ(commands.teachFocusRow(0), tr(L"UI_H_AutoZ_laserFocusPos") + L": 12.5mm [-9999mm]");
  EXPECT_EQ(b.autoHeight.SensorZPos, 0.0);
  EXPECT_EQ(commands.focusCaption(0), tr(L"UI_H_AutoZ_laserFocusPos") + L": 12.5mm [+0mm]");
  EXPECT_EQ(asked.size(), 1u);

  // Without the link, or with AHP.Enable off, nothing is asked.
  asked.clear();
  motion.connected = false;
  EXPECT_FALSE(commands.teachFocusRow(0).has_value());
  motion.connected = true;
  b.autoHeight.Enable = false;
  EXPECT_FALSE(commands.teachFocusRow(1).has_value());
  EXPECT_TRUE(asked.empty());
}

TEST_F(HardwareModels, TheFocusRowReanchorsOnlyACalibrationOfTwoPoints) {
  // The stored text always decodes to two points at least.
  AdPortSetting& sensor = b.adGroup.adPorts[0];
  sensor.ADCaliStr = L"2.5,7";
  sensor.decodeCalibration();
  EXPECT_GE(sensor.calibration.size(), 2u);
  // A shorter list in the block is left as it is; the Z is taken.
  b.autoHeight.Enable = true;
  sensor.calibration = {{2.5, 7.0}};
  // Set by hand to agree with the one-point list, since encoding is not called here.
  sensor.ADCaliStr = L"2.500,7.000";
  motion.analogInputs[0] = 3.0;
  motion.position.z = 4.0;
  answers = {PromptAnswer::Yes, PromptAnswer::Yes};
  // The missing second point does not block the row: Z 4 is taken, and just the shift of the
  // calibration is left out.
  EXPECT_TRUE(commands.teachFocusRow(0).has_value());
  EXPECT_EQ(sensor.calibration.size(), 1u);
  EXPECT_DOUBLE_EQ(b.autoHeight.SysZPos, 4.0);
}

// ---------------------------------------------------------------------------------------------
// Save

TEST_F(HardwareModels, TheSaveWritesBothFilesOnceAndKeepsTheFlagWhenItFails) {
  const fs::path main = platform::toUtf8(b.soft.hardParaFile);
  const fs::path backup = platform::toUtf8(b.soft.hardParaBackupFile);
  // With nothing modified the save succeeds without writing, so closing is not held up.
  EXPECT_TRUE(commands.saveIfModified());
  EXPECT_FALSE(fs::exists(main));

  b.graphTool.HeightCalibK = 2.0;
  motion.analogInputs[0] = 3.0;
  ASSERT_TRUE(commands.calibrate(0, calibrationPage(1)));
  ASSERT_TRUE(commands.modified);
  EXPECT_TRUE(commands.saveIfModified());
  EXPECT_FALSE(commands.modified);
  ASSERT_TRUE(fs::exists(main));
  ASSERT_TRUE(fs::exists(backup));
  // The search text stops at 8.31 because 8.3125 lies halfway between two values of three
  // decimals, and the test does not depend on how it is rounded.
  EXPECT_NE(k7mtest::readAll(main).find("3.000,0.000,8.31"), std::string::npos);
  EXPECT_EQ(k7mtest::readAll(main), k7mtest::readAll(backup));

  // The main file cannot be written: told, nothing else written, the flag kept for the next close.
  const std::string kept = k7mtest::readAll(backup);
  // The folders do not exist, which makes the main file impossible to write while the backup path
  // stays good.
  b.soft.hardParaFile = wide(dirs.appData() / "no" / "such" / "HardPara.xml");
  // Another voltage is needed, as the same points again would not set the modified flag.
  motion.analogInputs[0] = 4.0;
  ASSERT_TRUE(commands.calibrate(0, calibrationPage(1)));
  asked.clear();
  EXPECT_FALSE(commands.saveIfModified());
  EXPECT_TRUE(commands.modified);
  ASSERT_EQ(asked.size(), 1u);
  // rfind with position 0 tests for a prefix: the message begins with this text and may go on with
  // details.
  EXPECT_EQ(asked[0].rfind(tr(L"UI_Para_Msg_ParaSaveFailed"), 0), 0u);
  // The backup is written after the main file has succeeded, so it still holds the last good
  // state.
  EXPECT_EQ(k7mtest::readAll(backup), kept);
}

}  // namespace
