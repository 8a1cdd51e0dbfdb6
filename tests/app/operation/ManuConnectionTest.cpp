// The machining controller and the machine: link loss, the once-per-connection actions, alarms,
// input triggers, homing, the version check and the button states.
#include <fstream>

#include "app/core/ModuleManager.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "shared/ILanguagePack.h"
#include "shared/ModuleNames.h"
#include "tests/app/operation/ManuFixture.h"

namespace manutest {
namespace {

using Connection = ManuTest;

int bitOf(int port) { return 1 << (port - 1); }

TEST_F(Connection, LinkLossPausesLocallyAndRaisesAlarmZeroOnce) {
  startRunningJob();
  motion.connected = false;
  tick(3);
  EXPECT_EQ(state(), kJobPaused);
  EXPECT_EQ(ctl->motionState(), -1);
  EXPECT_EQ(alarms.codes(), std::vector<int>{0});
  EXPECT_EQ(alarms.raised[0], 1);
  EXPECT_EQ(logCount("Msg_ConnectControllFailed"), 1);
  EXPECT_EQ(host.titles, 1);
  EXPECT_FALSE(block().work.laserShutterOpen);

  // Another alarm added: the link loss was handled; nothing is dropped or raised again.
  alarms.setAlarm(95, true, {});
  tick();
  EXPECT_EQ(alarms.codes(), (std::vector<int>{0, 95}));
  EXPECT_EQ(alarms.raised[0], 1);
  EXPECT_EQ(logCount("Msg_ConnectControllFailed"), 1);
  EXPECT_EQ(state(), kJobPaused);

  // Back: alarm 0 is cleared by the first connected tick; the rest stays for the operator.
  motion.connected = true;
  motion.motionState = 0;
  motion.runState = kRunStopped;
  tick();
  EXPECT_EQ(alarms.codes(), std::vector<int>{95});
  // Lost again: acted on once more.
  motion.connected = false;
  tick(2);
  EXPECT_EQ(alarms.raised[0], 2);
  EXPECT_EQ(logCount("Msg_ConnectControllFailed"), 2);
}

TEST_F(Connection, LinkLossInIdleDryRunAndSimulationGivesIdle) {
  tick();
  for (int s : {kJobIdle, kJobDryRun, kJobSimulating}) {
    setJobStateForTest(s);
    alarms.clearAlarms();
    motion.connected = false;
    tick();
    EXPECT_EQ(state(), kJobIdle) << s;
    motion.connected = true;
    tick();
  }
}

TEST_F(Connection, OnceAfterConnecting) {
  block().soft.connectPending = true;
  block().doGroup.doPorts[kDoRemoteStart].port = 9;
  block().doGroup.doPorts[kDoOuterDevice].port = 10;
  block().daGroup.daPorts[kDaSwingHead] = {2, L"", 10.0, 12.0};  // standby above the maximum
  motion.resources = {0, 0, 16, 24, 2, 1, 0, 0, 0, 4};
  // The card lost its coordinates: the last ones written are restored.
  const auto file = platform::localAppDataPath() / "K7M" / "lastAixsCoord.txt";
  std::filesystem::create_directories(file.parent_path());
  platform::writeProfileString(file, "AC", "X", "123450");
  platform::writeProfileString(file, "AC", "Z", "-20000");
  tick();
  EXPECT_FALSE(block().soft.connectPending);
  EXPECT_EQ(logCount("Msg_ControllerConnectSuccess"), 1);
  EXPECT_EQ(motion.args("setOutput"), (std::vector<std::string>{"9,1", "10,1"}));
  EXPECT_EQ(motion.args("setAnalogOutput"), std::vector<std::string>{"2,100"});
  const PortCounts& pc = block().portCounts;
  EXPECT_EQ(std::vector<int>({pc.doPortCount, pc.diPortCount, pc.daPortCount, pc.adPortCount, pc.pwmPortCount}),
            std::vector<int>({24, 16, 2, 4, 1}));
  EXPECT_EQ(host.built, std::make_pair(2, 1));
  EXPECT_EQ(motion.args("resetAxisCoords"), std::vector<std::string>{"12.345,0,-2"});
  EXPECT_TRUE(ctl->wheel().isReady());
  tick();
  EXPECT_EQ(logCount("Msg_ControllerConnectSuccess"), 1);
}

// What the connection does with the machine position, by how the program's last run ended
// and what the card reports. lastAixsCoord.txt holds X 44.00, Y 14.61 from an earlier exit.
TEST_F(Connection, CoordinatesAtTheConnectionByHowTheLastRunEnded) {
  struct Case {
    const char* what;
    bool lastExitNormal;
    AxisPosition card;
    bool axisHomes;  // X is configured to home
    int homingState;
    std::vector<std::string> resets;
    bool homingRequired;
  };
  const AxisPosition zero{};
  const AxisPosition moved{72.43, 21.99, 0, 0, 0, 0};
  const Case cases[] = {
      {"normal end, card lost its coordinates", true, zero, true, 0, {"44,14.61,0"}, false},
      {"normal end, card homed standing at 0", true, zero, true, 3, {}, false},
      {"normal end, no axis homes", true, zero, false, 3, {"44,14.61,0"}, false},
      {"normal end, card kept its coordinates", true, moved, true, 0, {}, false},
      {"abnormal end, card at 0", false, zero, true, 0, {}, true},
      {"abnormal end, card ran on", false, moved, true, 0, {}, true},
  };
  const auto file = platform::localAppDataPath() / "K7M" / "lastAixsCoord.txt";
  std::filesystem::create_directories(file.parent_path());
  platform::writeProfileString(file, "AC", "X", "440000");
  platform::writeProfileString(file, "AC", "Y", "146100");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lastExitNormal = c.lastExitNormal;
    makeController();
    alarms.clearAlarms();
    motion.clearCalls();
    motion.position = c.card;
    motion.homingState = c.homingState;
    block().axes[0].homing.FindOriginDirection = c.axisHomes ? 0 : 2;
    block().soft.connectPending = true;
    tick();
    EXPECT_EQ(motion.args("resetAxisCoords"), c.resets);
    EXPECT_EQ(ctl->homingRequired(), c.homingRequired);
    EXPECT_EQ(alarms.hasAlarm(ManuController::kHomeFirstAlarm), c.homingRequired);
  }
}

// After a run that did not end normally no job starts, continues or goes to its break point
// until a homing of all axes has completed; removing the alarm does not lift that.
TEST_F(Connection, AfterAnAbnormalEndNoJobMovesBeforeAllAxesAreHomed) {
  block().axes[0].homing.FindOriginDirection = 0;
  lastExitNormal = false;
  makeController();
  addSquare();
  block().soft.connectPending = true;
  tick();
  ASSERT_TRUE(alarms.hasAlarm(ManuController::kHomeFirstAlarm));
  alarms.clearAlarms();
  tick();
  EXPECT_FALSE(alarms.hasAlarm(ManuController::kHomeFirstAlarm));  // removed by the operator
  ctl->engine().resumePointSet = true;
  ctl->engine().breakCommand = getCmdDeque().current();
  auto refused = [&] {
    ctl->onStartClicked();
    EXPECT_EQ(state(), kJobIdle) << "Start";
    ctl->onBreakPointClicked();
    EXPECT_EQ(state(), kJobIdle) << "Break pt.";
    ctl->onIdleRunClicked();
    EXPECT_EQ(state(), kJobIdle) << "dry run";
    setJobStateForTest(kJobPaused);
    ctl->onStartClicked();
    EXPECT_EQ(state(), kJobPaused) << "Continue";
    setJobStateForTest(kJobIdle);
    tick();
    EXPECT_FALSE(ctl->buttons().start);
    EXPECT_FALSE(ctl->buttons().breakPt);
    EXPECT_EQ(motion.count("resetRunState"), 0);
    EXPECT_EQ(motion.count("appendMotionItems"), 0);
  };
  refused();

  // Homing of the user axis only, reported done: still refused.
  ctl->onUserAxisFindHomeClicked();
  block().soft.homed = true;
  motion.homingState = 3;
  setJobStateForTest(kJobIdle);
  tick();
  EXPECT_TRUE(ctl->homingRequired());
  refused();

  // A homing of all axes that the module ends without completing it: still refused.
  answers = {PromptAnswer::Yes};
  ctl->onFindHomeClicked();
  EXPECT_FALSE(block().soft.homed);
  motion.homingState = 2;
  setJobStateForTest(kJobIdle);
  tick();
  EXPECT_TRUE(ctl->homingRequired());
  refused();

  // Completed (the module sets `homed` at its end): the alarm goes and the job starts.
  alarms.setAlarm(ManuController::kHomeFirstAlarm, true, {});
  answers = {PromptAnswer::Yes};
  ctl->onFindHomeClicked();
  ASSERT_EQ(state(), kJobHoming);
  tick();
  EXPECT_TRUE(ctl->homingRequired());
  block().soft.homed = true;
  motion.homingState = 3;
  tick();
  EXPECT_FALSE(ctl->homingRequired());
  EXPECT_FALSE(alarms.hasAlarm(ManuController::kHomeFirstAlarm));
  EXPECT_EQ(state(), kJobIdle);
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobRunning);
  ctl->onStopClicked();
  motion.runState = kRunStopped;
  tick();

  // A reconnect later in the run asks for nothing more.
  block().soft.connectPending = true;
  tick();
  EXPECT_FALSE(ctl->homingRequired());
  EXPECT_FALSE(alarms.hasAlarm(ManuController::kHomeFirstAlarm));
}

// A card that restarts in a pause (the link drops, the card comes back at 0 and unhomed): the
// paused job waits for the homing. The panel's Home is offered though the alarm that asks for it
// is listed, and its click (as the alarm's own Home) homes at once: nothing modal opens while the
// job is under way, so the click is the answer (the program's own route of questions, as the
// main window installs it). Homed, the job is still paused with its break and Continue takes it
// on from there.
TEST_F(Connection, HomeInAPauseAfterACardRestartHomesAtTheClick) {
  block().axes[0].homing.FindOriginDirection = 0;
  routePromptsToLogWhileJobUnderWay(&oplog);
  motion.position = {5, 0, 0, 0, 0, 0};
  block().soft.connectPending = true;  // the session's first connection
  tick();
  pauseRunningJob();
  const JobBreak paused = ctl->engine().saveBreak();
  ASSERT_TRUE(paused.resumePointSet);

  motion.connected = false;
  tick(2);
  ASSERT_EQ(state(), kJobPaused);
  motion.connected = true;
  motion.position = AxisPosition{};  // the restarted card counts from 0, unhomed
  block().soft.connectPending = true;
  tick();
  ASSERT_TRUE(ctl->homingRequired());
  ASSERT_TRUE(alarms.hasAlarm(ManuController::kHomeFirstAlarm));
  ASSERT_EQ(state(), kJobPaused);
  EXPECT_TRUE(ctl->buttons().findHome);
  EXPECT_FALSE(ctl->buttons().start);

  const size_t logged = oplog.lines.size();
  ctl->onFindHomeClicked();
  EXPECT_EQ(motion.args("startHoming"), std::vector<std::string>{"all,0"});
  EXPECT_EQ(state(), kJobPaused);
  for (size_t i = logged; i < oplog.lines.size(); ++i) {
    EXPECT_NE(narrow(oplog.lines[i].first), "Msg_IsAllowSysFindHome");
    EXPECT_NE(narrow(oplog.lines[i].first), "Msg_JobUnderWay_StopFirst");
  }
  EXPECT_TRUE(prompts.empty());
  block().soft.homed = true;
  motion.homingState = 3;
  tick();
  EXPECT_FALSE(ctl->homingRequired());
  EXPECT_FALSE(alarms.hasAlarm(ManuController::kHomeFirstAlarm));
  ASSERT_EQ(state(), kJobPaused);
  const CGraphNcDataEng& e = ctl->engine();
  EXPECT_TRUE(e.resumePointSet);
  EXPECT_EQ(e.currentItem, paused.currentItem);
  EXPECT_EQ(e.resumeFraction, paused.resumeFraction);
  ASSERT_TRUE(ctl->buttons().start);
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobRunning);
  EXPECT_EQ(e.runMode, 1);
  routePromptsToLogWhileJobUnderWay(nullptr);
}

TEST_F(Connection, StartInputEdgeDuringTheConnectionActionsIsIgnored) {
  addSquare();
  block().diGroup.diPorts[kDiFootSwitch].port = 3;
  block().soft.connectPending = true;
  motion.cardVersion = 300;
  motion.minCardVersion = 305;
  // While the operator answers the upgrade question the panel's timer ticks on and the foot
  // switch is pressed.
  onPrompt = [this](const std::wstring&) {
    onPrompt = nullptr;
    motion.inputs = bitOf(3);
    ctl->tick();
  };
  answers = {PromptAnswer::Cancel};
  tick();
  tick();
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(cmdCount("DI Trigger Start"), 0);
  // A later press starts.
  motion.inputs = 0;
  tick();
  motion.inputs = bitOf(3);
  tick();
  EXPECT_EQ(state(), kJobRunning);
  EXPECT_EQ(cmdCount("DI Trigger Start"), 1);
}

TEST_F(Connection, FootSwitchTypes) {
  addSquare();
  block().diGroup.diPorts[kDiFootSwitch].port = 3;
  // Type 1: pauses a moving job, starts an idle one.
  block().work.FootSwitchExtensionsType = 1;
  startRunningJob();
  motion.inputs = bitOf(3);
  tick();
  EXPECT_EQ(state(), kJobPauseRequested);
  EXPECT_EQ(cmdCount("DI Trigger Pause"), 1);
  ctl->onStopClicked();
  motion.motionState = 0;
  motion.runState = kRunStopped;
  motion.inputs = 0;
  tick();
  ASSERT_EQ(state(), kJobIdle);
  motion.inputs = bitOf(3);
  tick();
  EXPECT_EQ(state(), kJobRunning);

  // Type 2: the start waits until the machine stands still.
  ctl->onStopClicked();
  motion.runState = kRunStopped;
  motion.inputs = 0;
  tick();
  block().work.FootSwitchExtensionsType = 2;
  motion.motionState = 1;
  motion.inputs = bitOf(3);
  tick(3);
  EXPECT_EQ(state(), kJobIdle);
  motion.motionState = 0;
  tick();
  EXPECT_EQ(state(), kJobRunning);
  EXPECT_EQ(cmdCount("DI Trigger Start"), 2);
}

TEST_F(Connection, StopJogAndPositionInputs) {
  DiPortSetting* di = block().diGroup.diPorts;
  di[kDiStop].port = 1;
  di[kDiXAdd].port = 4;
  di[kDiXSub].port = 5;
  di[kDiStepMoveSwitch].port = 6;
  startRunningJob();
  motion.inputs = bitOf(1);
  tick();
  EXPECT_EQ(state(), kJobStopRequested);
  EXPECT_EQ(cmdCount("DI Trigger Stop"), 1);
  motion.motionState = 0;
  motion.runState = kRunStopped;
  tick();
  ASSERT_EQ(state(), kJobIdle);

  // X+ key with the step switch on jogs one step plus; the step setting is the operator's again.
  // The key's release leaves the step to run its length.
  block().work.stepJog = false;
  motion.inputs = bitOf(4) | bitOf(6);
  tick();
  EXPECT_EQ(motion.args("jogAxis"), std::vector<std::string>{"0,1,20"});
  EXPECT_FALSE(block().work.stepJog);
  motion.inputs = bitOf(6);
  tick();
  EXPECT_TRUE(motion.args("stopJog").empty());
  EXPECT_EQ(state(), kJobIdle);

  // Without the step switch the key jogs until its release, which stops it.
  motion.inputs = bitOf(4);
  tick();
  EXPECT_EQ(motion.count("jogAxis"), 2);
  motion.inputs = 0;
  tick();
  EXPECT_EQ(motion.args("stopJog"), std::vector<std::string>{"0"});

  // In automatic mode the keys do nothing.
  block().soft.autoModeState = 2;
  motion.inputs = bitOf(5);
  tick();
  EXPECT_EQ(motion.count("jogAxis"), 2);
}

// The drawing tools snap to the machine position and draw at its z and rotary axes.
TEST_F(Connection, TickHandsTheMachinePositionToThePointCatcher) {
  manager().pointCatcher.machinePosition = {};
  motion.position = {1, 2, 12, 30, 4, 5};
  tick();
  const AxisPosition& caught = manager().pointCatcher.machinePosition;
  EXPECT_EQ(std::vector<double>({caught.x, caught.y, caught.z, caught.a, caught.b, caught.c}),
            std::vector<double>({1, 2, 12, 30, 4, 5}));
  // A load holding the drawing delays it to the first tick after.
  motion.position.z = 7;
  {
    std::unique_lock<std::mutex> loading(manager().lock);
    tick();
  }
  EXPECT_EQ(manager().pointCatcher.machinePosition.z, 12);
  tick();
  EXPECT_EQ(manager().pointCatcher.machinePosition.z, 7);
}

TEST_F(Connection, SingleOpenStepListTogglesItsOutput) {
  block().diGroup.userDiProcessList = {{7, L"Lamp", 0, {{0, 5.0}}}, {8, L"Pair", 0, {{0, 11.0}, {1, 12.0}}}};
  motion.outputs = bitOf(12);
  tick();
  for (bool want : {true, false, true}) {
    motion.inputs = bitOf(7);
    tick();
    EXPECT_EQ(motion.getOutput(5), want);
    motion.inputs = 0;
    tick();
  }
  motion.inputs = bitOf(8);
  tick();
  EXPECT_TRUE(motion.getOutput(11));
  EXPECT_FALSE(motion.getOutput(12));
}

TEST_F(Connection, AlarmWordInputsAndFaultsRaiseTheirCodesAndPause) {
  startRunningJob();
  motion.alarmWord = 0b101;  // bits 0 and 2
  tick();
  EXPECT_EQ(alarms.codes(), (std::vector<int>{91, 92}));
  EXPECT_EQ(state(), kJobPauseRequested);
  EXPECT_EQ(cmdCount("Alarm Trigger Pause"), 1);
  EXPECT_EQ(ctl->alarmBits(), 5);
  tick();
  EXPECT_EQ(cmdCount("Alarm Trigger Pause"), 1);  // only when the list was empty before

  alarms.clearAlarms();
  motion.alarmWord = 0;
  block().diGroup.alarmDiList = {{2, L"Door", 0}, {3, L"Cover", 0}};
  block().diGroup.diPorts[kDiWaterWarning].port = 4;
  motion.inputs = bitOf(2) | bitOf(3) | bitOf(4);
  motion.hardwareStatus[kHsLaserFaults] = 0b1000000101;
  tick();
  EXPECT_EQ(alarms.codes(), (std::vector<int>{151, 153, 160, 701, 700, 95}));
  EXPECT_EQ(motion.hardwareStatus[kHsLaserFaults], 0);

  // Limits and the drive alarm of a configured axis follow their bits.
  alarms.clearAlarms();
  motion.inputs = 0;
  motion.homingBits = 0x3 << 4;  // axis 1: bits 0 and 1
  motion.axisStatus = 0x8;       // axis 0: drive alarm
  tick();
  EXPECT_EQ(alarms.codes(), (std::vector<int>{14, 20, 21}));
  motion.homingBits = 0;
  motion.axisStatus = 0;
  tick();
  EXPECT_TRUE(alarms.codes().empty());
}

// Texts that show their arguments, and the names of the axis settings.
class SettingTexts final : public ILanguagePack {
 public:
  SettingTexts() {
    info_.id = {kModuleLanguagePack, 1, 0, 0};
    info_.secondId = info_.id;
  }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}
  std::wstring translate(const std::wstring& key) override {
    if (key == L"Warning_ParamNotSetting_Which") return L"change %s";
    const std::wstring head = L"ph_Axis_", tail = L"_PulseNumMotorPreCycle";
    if (key.starts_with(head) && key.ends_with(tail))
      return key.substr(head.size(), key.size() - head.size() - tail.size()) + L" pulses";
    return key;
  }
  void setLanguage(int) override {}

 private:
  ModuleInfo info_;
};

TEST_F(Connection, UnsetAxesRaise801NamingTheirSettingsExceptOnTheDemoCard) {
  auto* host = static_cast<CLeanModuleManager*>(getModuleManager());
  CSimpleModuleProvider modules({newKeptModule<SettingTexts>()});
  host->addModules(&modules);
  ASSERT_TRUE(host->LoadModules());
  struct Unload {
    CLeanModuleManager* host;
    ~Unload() { host->UnloadModules(); }
  } unload{host};

  // A real card: present axes whose pulses per revolution is still 1 (the shipped value) keep
  // the machine from running; the text names the settings to change.
  block().axes[0].PulseNumMotorPreCycle = 1.0;
  block().axes[2].PulseNumMotorPreCycle = 1.0;
  block().axes[3].PulseNumMotorPreCycle = 1.0;
  block().axes[3].AxisNO = 0;  // not present: not named
  addSquare();
  tick();
  EXPECT_EQ(alarms.codes(), std::vector<int>{801});
  EXPECT_EQ(alarms.text(801), L"change X pulses, Z pulses");
  EXPECT_FALSE(ctl->buttons().start);
  // X set: the listed alarm names Z alone.
  block().axes[0].PulseNumMotorPreCycle = 10000.0;
  tick();
  EXPECT_EQ(alarms.text(801), L"change Z pulses");
  block().axes[2].PulseNumMotorPreCycle = 10000.0;
  tick();
  EXPECT_TRUE(alarms.codes().empty());

  // The virtual card of demo mode runs unset axes with motors of its own: no alarm, Start free.
  block().axes[0].PulseNumMotorPreCycle = 1.0;
  block().soft.demoMode = true;
  tick();
  EXPECT_TRUE(alarms.codes().empty());
  EXPECT_TRUE(ctl->buttons().start);
  block().soft.demoMode = false;
  tick();
  EXPECT_EQ(alarms.text(801), L"change X pulses");
}

TEST_F(Connection, AbortContextKinds) {
  tick();
  motion.alarmWord = 1 << 5;
  const std::tuple<int, int, std::vector<int>> cases[] = {
      {4, 0, {96}}, {5, 0, {98}}, {3, 2, {132}}, {1, 0x0B01, {121, 127, 128, 129}}, {2, 0, {}},
  };
  for (const auto& [kind, value, codes] : cases) {
    alarms.clearAlarms();
    motion.abortKind = kind;
    motion.abortValue = value;
    tick();
    EXPECT_EQ(alarms.codes(), codes) << kind;
  }
  EXPECT_EQ(cmdCount("Wheel Alarm Trigger"), 1);
}

TEST_F(Connection, ConstraintViolationStopsAndRaises805WithItsText) {
  startRunningJob();
  motion.alarm.ok = false;
  motion.alarm.blockType = kBlockOpenOutput;
  motion.alarm.blockIndex = 3;
  motion.alarm.operandKind = kOperandAxis;
  motion.alarm.operandIndex = 3;
  motion.alarm.fromJob = true;
  tick();
  const std::wstring text = L"cst_OpenDO-3,cst_NotOkConstraint [ Axis-Z ]";
  EXPECT_EQ(alarms.text(805), text);
  EXPECT_EQ(state(), kJobStopRequested);
  EXPECT_EQ(motion.count("clearConstraintAlarm"), 1);
  ASSERT_FALSE(oplog.lines.empty());
  EXPECT_EQ(oplog.lines.back().first, text);
  EXPECT_EQ(oplog.lines.back().second, kLogBlue);
}

TEST_F(Connection, HomingOfferedOnceAndItsEndReported) {
  block().soft.FindOriginWhenSystemStart = true;
  motion.motionState = 1;
  tick(2);
  EXPECT_TRUE(prompts.empty());  // asked only with the machine still
  motion.motionState = 0;
  answers = {PromptAnswer::Cancel};
  tick(3);
  EXPECT_EQ(prompts, std::vector<std::string>{"Msg_IsAllowSysFindHome"});
  EXPECT_EQ(motion.count("startHoming"), 0);

  // The homing button: state 14 until the module reports the end.
  answers = {PromptAnswer::Yes};
  ctl->onFindHomeClicked();
  EXPECT_EQ(state(), kJobHoming);
  EXPECT_EQ(cmdCount("Find Origin Position"), 1);
  motion.homingState = 1;
  tick();
  EXPECT_EQ(state(), kJobHoming);
  motion.homingState = 3;
  tick();
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(logCount("Msg_SystemFindHomeDone"), 1);

  // Interrupted; and a state of 4 or more ends silently.
  for (const auto& [h, line] : {std::make_pair(2, "Msg_SystemFindHomeWasInterrupt"), std::make_pair(5, "")}) {
    motion.homingState = 0;
    ctl->onUserAxisFindHomeClicked();
    ASSERT_EQ(state(), kJobHoming);
    motion.homingState = h;
    const size_t lines = oplog.lines.size();
    tick();
    EXPECT_EQ(state(), kJobIdle);
    if (*line) {
      EXPECT_EQ(logTexts().back(), line);
    } else {
      EXPECT_EQ(oplog.lines.size(), lines);
    }
  }
  EXPECT_EQ(motion.args("startHoming"), (std::vector<std::string>{"all,0", "2,0", "2,0"}));
}

TEST_F(Connection, HomingEndedByTheModuleIsStillReported) {
  tick();
  answers = {PromptAnswer::Yes};
  ctl->onFindHomeClicked();
  setJobStateForTest(kJobIdle);  // the module's homing worker ended first
  motion.homingState = 3;
  tick();
  EXPECT_EQ(logCount("Msg_SystemFindHomeDone"), 1);
  tick();
  EXPECT_EQ(logCount("Msg_SystemFindHomeDone"), 1);
}

TEST_F(Connection, ButtonsFollowStateAndMode) {
  addSquare();
  block().doGroup.doPorts[kDoEnableWireFeed].port = 8;
  tick();
  ButtonStates b = ctl->buttons();
  EXPECT_TRUE(b.start && b.idleRun && b.frame && b.sim && b.align && b.findHome);
  EXPECT_FALSE(b.pause || b.forward || b.backward || b.breakPt);
  EXPECT_TRUE(b.jog[0] && b.jog[7]);
  EXPECT_FALSE(b.jog[8]);  // no fifth axis
  EXPECT_TRUE(b.outputs[kOutWireFeed]);
  EXPECT_FALSE(b.outputs[kOutWireBack]);

  ctl->onStartClicked();
  motion.motionState = 1;
  motion.runState = kRunRunning;
  tick();
  b = ctl->buttons();
  EXPECT_TRUE(b.pause && b.stop && b.machineBusy);
  EXPECT_FALSE(b.start || b.sim || b.align || b.findFocus || b.jog[0] || b.outputs[kOutLaser] || b.layerButton);

  ctl->onStopClicked();
  motion.motionState = 0;
  motion.runState = kRunStopped;
  block().soft.autoModeState = 2;
  block().soft.AutoModeSwitchType = 1;
  tick();
  b = ctl->buttons();
  EXPECT_TRUE(b.start && b.sim && b.autoModeEnabled);
  EXPECT_FALSE(b.idleRun || b.align || b.findHome || b.outputs[kOutShutter]);
  EXPECT_EQ(std::wstring(b.autoModeCaption), L"UI_Btn_P_AutoMode_Auto");

  // The automatic-mode input switches the mode.
  block().soft.AutoModeSwitchType = 2;
  block().diGroup.diPorts[kDiAutoMode].port = 9;
  motion.inputs = bitOf(9);
  tick();
  EXPECT_EQ(block().soft.autoModeState, 1);
}

TEST_F(Connection, DoubleStationStartsTheStationsJob) {
  CGlyContour* a = addSquare();
  CGlyContour* b = addSquare(50, 0);
  a->doubleStationPort = 5;
  b->doubleStationPort = 6;
  tick();
  motion.inputs = bitOf(6);
  tick();
  EXPECT_EQ(state(), kJobRunning);
  EXPECT_EQ(ctl->stationPort(), 0);

  // A station input that also serves another function is refused.
  ctl->onStopClicked();
  motion.runState = kRunStopped;
  motion.inputs = 0;
  tick();
  block().diGroup.diPorts[kDiStop].port = 5;
  prompts.clear();
  motion.inputs = bitOf(5);
  tick();
  EXPECT_EQ(prompts, std::vector<std::string>{"graphPara_DoubleStation Msg_PortIsRedefined"});
  EXPECT_NE(state(), kJobRunning);
}

TEST_F(Connection, PlcPauseReleaseContinuesAtTheHeldItem) {
  addSquare();
  tick();
  CGraphNcDataEng& e = ctl->engine();
  e.buildJob(0);
  e.plcPauseState = 2;
  e.plcPausePort = 4;
  e.plcPauseItem = 1;
  motion.runState = kRunFinished;
  motion.inputs = bitOf(4);
  tick();
  EXPECT_EQ(state(), kJobRunning);
  EXPECT_EQ(e.plcPauseState, 3);
  EXPECT_EQ(e.currentItem, 1);
  EXPECT_EQ(e.runMode, 1);
  EXPECT_TRUE(e.resumePointSet);
  EXPECT_EQ(cmdCount("Plc pause cmd is trigger 'continue'"), 1);
  EXPECT_TRUE(ctl->workerStep());
}

// ---- Version check ----

class VersionCheck : public ManuTest {
 protected:
  void SetUp() override {
    ManuTest::SetUp();
    motion.cardVersion = 300;
    motion.minCardVersion = 305;
  }
  void writeImage(const std::string& name, const std::string& bytes) {
    const auto dir = platform::exeDirPath() / "Update";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  void connect() {
    block().soft.connectPending = true;
    tick();
  }
};

TEST_F(VersionCheck, OnlyAnOlderReportedCardIsOffered) {
  for (const auto& [version, offered] : {std::make_pair(0, false), std::make_pair(305, false),
                                         std::make_pair(306, false), std::make_pair(300, true)}) {
    prompts.clear();
    motion.cardVersion = version;
    answers = {PromptAnswer::Cancel};
    connect();
    EXPECT_EQ(!prompts.empty(), offered) << version;
  }
  block().soft.demoMode = true;
  prompts.clear();
  connect();
  EXPECT_TRUE(prompts.empty());
  EXPECT_EQ(motion.count("startFirmwareUpdate"), 0);
}

TEST_F(VersionCheck, ImageFileByFamilyAndSize) {
  const std::string sixteen("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\xff", 16);
  writeImage("K7M_V305.ufo", sixteen);
  block().soft.cardType = 1;
  connect();
  ASSERT_EQ(motion.firmware.size(), 16u);
  EXPECT_EQ(motion.firmware.front(), 1);
  EXPECT_EQ(motion.firmware.back(), -1);  // 0xFF
  EXPECT_EQ(host.upgrades, 1);

  // Card type 4 reads the K7T image; 13, 14 and 15 bytes are refused, 16 accepted.
  block().soft.cardType = 4;
  for (const auto& [size, accepted] : {std::make_pair(13, false), std::make_pair(14, false),
                                       std::make_pair(15, false), std::make_pair(16, true)}) {
    writeImage("K7T_V305.ufo", sixteen.substr(0, static_cast<size_t>(size)));
    prompts.clear();
    motion.firmware.clear();
    connect();
    EXPECT_EQ(motion.firmware.size(), accepted ? 16u : 0u) << size;
    EXPECT_EQ(prompts.back() == "Msg_UpgradeFileError", !accepted) << size;
  }
  std::filesystem::remove(platform::exeDirPath() / "Update" / "K7T_V305.ufo");
  prompts.clear();
  connect();
  EXPECT_EQ(prompts.back(), "Msg_UpgradeFileError");
}

TEST_F(VersionCheck, UpgradeStateRestartRequestedAndConfirmedAtTheNextConnection) {
  writeImage("K7M_V305.ufo", std::string(16, '\x11'));
  motion.progress = 100;  // everything sent at the first tick: restart, then 1.5 s of waiting
  connect();
  EXPECT_EQ(host.closing, L"Msg_HardwareRestartDone_RestartSoft");
  EXPECT_EQ(motion.count("restartCard"), 1);
  EXPECT_EQ(host.bars.size(), 16u);  // the restart tick and 15 waiting ticks

  // The card comes back with the new firmware.
  motion.cardVersion = 305;
  connect();
  const std::vector<std::string> logs = logTexts();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Msg_HardwareUpgradeConfirmed"), logs.end());
}

// An upgrade restarts the card where the head stands: the position is not known until all axes
// are homed. A job under way (a link lost in a pause and back) is offered no upgrade: the offer
// waits for a connection at idle.
TEST_F(VersionCheck, AnUpgradeAsksForHomingAndWaitsForNoJobUnderWay) {
  writeImage("K7M_V305.ufo", std::string(16, '\x11'));
  motion.progress = 100;
  setJobStateForTest(kJobPaused);
  connect();
  EXPECT_TRUE(prompts.empty());
  EXPECT_EQ(motion.count("startFirmwareUpdate"), 0);
  EXPECT_FALSE(ctl->homingRequired());

  setJobStateForTest(kJobIdle);
  connect();
  EXPECT_EQ(motion.count("startFirmwareUpdate"), 1);
  EXPECT_TRUE(ctl->homingRequired());
  EXPECT_TRUE(alarms.hasAlarm(ManuController::kHomeFirstAlarm));
  EXPECT_EQ(logCount("Msg_PositionUnknown_ControllerUpgrade"), 1);
}

TEST_F(VersionCheck, UpgradeDialogStates) {
  CFirmwareUpgrade up(&motion);
  motion.progress = 99;
  up.tick();
  EXPECT_EQ(up.barPosition(), 99);
  motion.connected = false;
  motion.progress = 100;
  up.tick();  // the link is down: the bar waits
  EXPECT_EQ(up.phase(), CFirmwareUpgrade::Phase::Sending);
  motion.connected = true;
  up.tick();
  EXPECT_EQ(up.phase(), CFirmwareUpgrade::Phase::Restarting);
  EXPECT_EQ(std::wstring(up.messageKey()), L"Msg_HardwareIsRestarting_Waitting");
  up.tick();
  EXPECT_EQ(up.barPosition(), 1);
  for (int i = 0; i < 13; ++i) up.tick();
  EXPECT_EQ(up.barPosition(), 14);
  up.tick();
  EXPECT_EQ(up.phase(), CFirmwareUpgrade::Phase::RestartRequested);

  // Cancel while sending asks first.
  CFirmwareUpgrade sending(&motion);
  answers = {PromptAnswer::No, PromptAnswer::Yes};
  EXPECT_FALSE(sending.cancel());
  EXPECT_EQ(motion.count("endFirmwareUpdate"), 0);
  EXPECT_TRUE(sending.cancel());
  EXPECT_EQ(motion.count("endFirmwareUpdate"), 1);
  EXPECT_EQ(std::wstring(sending.closingMessageKey()), L"");
  EXPECT_EQ(firmware::cardModel(3), L"K7M");
  EXPECT_EQ(firmware::cardModel(0), L"K7M");
  EXPECT_EQ(firmware::cardModel(4), L"K7T");
}

}  // namespace
}  // namespace manutest
