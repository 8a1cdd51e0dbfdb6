// The machining controller by hand: outputs, laser and wire buttons, status lamp, jogs and keys,
// pre-start checks, homing order moves, focus search and align.
#include "tests/app/operation/ManuFixture.h"

namespace manutest {
namespace {

using Manual = ManuTest;

int bitOf(int port) { return 1 << (port - 1); }

// Pulses per axis of the Step items, and whether every move of `first` ends before `then` moves.
std::array<int, 6> pulseSums(const std::vector<MotionItem>& items) {
  std::array<int, 6> sums{};
  for (const MotionItem& m : items)
    if (m.kind == MotionItemKind::Step)
      for (int i = 0; i < 6; ++i) sums[static_cast<size_t>(i)] += m.steps[i];
  return sums;
}
bool movesBefore(const std::vector<MotionItem>& items, int first, int then) {
  bool thenStarted = false;
  for (const MotionItem& m : items) {
    if (m.kind != MotionItemKind::Step) continue;
    if (m.steps[then] != 0) thenStarted = true;
    if (thenStarted && m.steps[first] != 0) return false;
  }
  return true;
}

TEST_F(Manual, GasTogglesOutputAndPressure) {
  block().daGroup.daPorts[kDaJointProtectGas] = {1, L"", 10.0, 0.0};
  block().work.GasPressure = 2.5;
  tick();
  ctl->outputButtonDown(kOutJointGas);
  EXPECT_EQ(motion.args("setOutput"), std::vector<std::string>{"6,1"});
  EXPECT_EQ(motion.args("setAnalogOutput"), std::vector<std::string>{"1,25"});
  ctl->mouseUp();
  tick();
  EXPECT_TRUE(ctl->outputOn(kOutJointGas));
  EXPECT_TRUE(ctl->buttons().outputLit[kOutJointGas]);
  // Switching off is allowed while the machine moves.
  motion.motionState = 1;
  tick();
  ctl->outputButtonDown(kOutJointGas);
  EXPECT_EQ(motion.args("setOutput").back(), "6,0");
  EXPECT_EQ(motion.args("setAnalogOutput").back(), "1,0");
  EXPECT_FALSE(ctl->outputPressed(kOutJointGas));
}

TEST_F(Manual, WireFeedAnalogueValueAxisAndRelease) {
  SysParaBlock& b = block();
  b.doGroup.doPorts[kDoEnableWireFeed].port = 8;
  b.doGroup.doPorts[kDoWireFeedBack].port = 9;
  b.daGroup.daPorts[kDaWireFeed] = {2, L"", 10.0, 0.0};
  b.wireFeedAxis = {5, 1000.0, 2.5, 1.0, 0};
  tick();
  ctl->outputButtonDown(kOutWireFeed);
  EXPECT_EQ(motion.args("setAnalogOutput"), std::vector<std::string>{"2,10"});
  EXPECT_EQ(motion.args("jogPort"), std::vector<std::string>{"5,48000,400"});
  ctl->mouseUp();
  EXPECT_EQ(motion.args("setOutput"), (std::vector<std::string>{"8,1", "8,0", "9,0"}));
  EXPECT_EQ(motion.args("jogPort").back(), "5,0,100");

  b.wireFeedAxis.ManualWireFeedSpeed = 3.0;  // 400 pulses per mm at 3 mm/s: 1200 pulses per second
  ctl->outputButtonDown(kOutWireBack);
  EXPECT_EQ(motion.args("jogPort").back(), "5,-144000,1200");
  EXPECT_EQ(motion.args("setOutput").back(), "9,1");
  ctl->mouseUp();
  EXPECT_FALSE(ctl->outputPressed(kOutWireFeed) || ctl->outputPressed(kOutWireBack));

  // A jog pad release after the wire buttons still stops its jog.
  ctl->jogButtonDown(3);
  ctl->mouseUp();
  EXPECT_EQ(motion.args("stopJog"), std::vector<std::string>{"1"});
}

TEST_F(Manual, LaserButtonHeldAndTimedShot) {
  tick();
  // Keep time 0: the laser emits while the button is held.
  ctl->outputButtonDown(kOutLaser);
  EXPECT_EQ(motion.args("setLaserEmission"), std::vector<std::string>{"1"});
  EXPECT_EQ(motion.args("setLaserShutter"), std::vector<std::string>{"1"});  // automatic shutter
  ctl->mouseUp();
  EXPECT_EQ(motion.args("setLaserEmission"), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(motion.args("setLaserShutter").back(), "0");
  EXPECT_EQ(motion.count("stopMotion"), 0);

  // 500 ms: a shot as a small job, cut short by the release.
  block().work.PtLaserKeepTime = 500;
  ctl->outputButtonDown(kOutLaser);
  ASSERT_FALSE(motion.appended.empty());
  const MotionItem& first = motion.appended.front();
  EXPECT_EQ(first.kind, MotionItemKind::Outputs);
  EXPECT_EQ(first.mask & first.value, bitOf(5));
  const MotionItem& last = motion.appended.back();
  EXPECT_EQ(last.kind, MotionItemKind::Outputs);
  EXPECT_EQ(last.mask, bitOf(5) | bitOf(7));
  EXPECT_EQ(last.value, 0);
  EXPECT_EQ(motion.args("appendMotionItems"), std::vector<std::string>{"last"});
  EXPECT_TRUE(ctl->outputOn(kOutLaser));
  EXPECT_EQ(block().work.pointPowerUp.type, 1);  // the stored records keep their type
  ctl->mouseUp();
  EXPECT_EQ(motion.count("stopMotion"), 1);
  EXPECT_EQ(motion.args("setLaserEmission").size(), 2u);
}

TEST_F(Manual, HeldButtonsPressedWhileMovingLeaveTheJobAlone) {
  startRunningJob();
  motion.clearCalls();
  for (int button : {kOutLaser, kOutWireFeed, kOutAuxLaser}) {
    ctl->outputButtonDown(button);
    ctl->mouseUp();
  }
  EXPECT_TRUE(motion.calls().empty());
  EXPECT_EQ(state(), kJobRunning);
}

TEST_F(Manual, ControlledLaserWithoutLinkShowsUnlit) {
  block().work.LaserControlType = 1;
  block().doGroup.doPorts[kDoRedLight].port = 11;
  motion.outputs = bitOf(5) | bitOf(11);
  tick();
  ctl->outputButtonDown(kOutGuideLight);
  ctl->outputButtonDown(kOutLaser);
  tick();
  EXPECT_TRUE(ctl->outputOn(kOutGuideLight) && ctl->outputOn(kOutLaser) && ctl->outputOn(kOutShutter));
  motion.laserUp = false;
  tick();
  EXPECT_FALSE(ctl->outputOn(kOutShutter) || ctl->outputOn(kOutGuideLight) || ctl->outputOn(kOutLaser));
  EXPECT_TRUE(alarms.hasAlarm(1));
}

TEST_F(Manual, AlarmLampBlinksEveryHalfSecond) {
  SysParaBlock& b = block();
  b.doGroup.doPorts[kDoWaitSignal].port = 13;
  b.doGroup.doPorts[kDoAlarmSignal].port = 15;
  b.doGroup.doPorts[kDoAlarmRing].port = 16;
  b.work.AlarmIsTwinkle = true;
  b.work.AlarmOnSecond = 0.5;
  b.work.AlarmOffSecond = 0.5;
  tick();
  EXPECT_EQ(motion.args("setOutput"), std::vector<std::string>{"13,1"});
  EXPECT_EQ(ctl->lampState(), 1);
  alarms.setAlarm(999, true, {});
  std::vector<std::pair<int, bool>> switches;  // tick time in ms, level of the alarm lamp
  bool level = false;
  for (int t = 0; t < 100; ++t) {
    motion.clearCalls();
    tick();
    const std::vector<std::string> set = motion.args("setOutput");
    for (const std::string& a : set) {
      if (a.rfind("15,", 0) == 0 && (a == "15,1") != level) {
        level = a == "15,1";
        switches.emplace_back(t * 30, level);
      }
    }
    const bool ring = std::count(set.begin(), set.end(), "16,1") > 0, ringOff = std::count(set.begin(), set.end(), "16,0") > 0;
    if (t > 1 && (ring || ringOff)) {
      EXPECT_EQ(ring, level) << t;
    }
  }
  ASSERT_GE(switches.size(), 5u);
  for (size_t i = 2; i < switches.size(); ++i) {
    EXPECT_NE(switches[i].second, switches[i - 1].second);
    EXPECT_NEAR(switches[i].first - switches[i - 1].first, 500, 30) << i;
  }
  alarms.clearAlarms();
  motion.clearCalls();
  tick();
  EXPECT_EQ(ctl->lampState(), 1);
  EXPECT_EQ(motion.args("setOutput"), (std::vector<std::string>{"15,0", "13,1"}));
}

TEST_F(Manual, NoLampOutputWritesNothing) {
  alarms.setAlarm(999, true, {});
  block().work.AlarmIsTwinkle = true;
  tick(40);
  EXPECT_EQ(motion.count("setOutput"), 0);
}

TEST_F(Manual, JogDistancesSpeedsAndKeys) {
  SysParaBlock& b = block();
  b.work.fastJogSpeed = 200.0;
  b.work.slowJogSpeed = 20.0;
  tick();
  ctl->jogButtonDown(1);  // X plus, continuous: 120 s at the fast speed
  EXPECT_EQ(motion.args("jogAxis").back(), "0,24000,20");
  EXPECT_EQ(state(), kJobManualMotion);
  ctl->mouseUp();
  EXPECT_EQ(motion.args("stopJog").back(), "0");
  EXPECT_EQ(state(), kJobIdle);

  b.work.stepJog = true;
  b.work.stepLengthRotary = 5.0;
  b.axes[3].EnableType = 1;
  ctl->jogButtonDown(6);  // A minus by the angle step
  EXPECT_EQ(motion.args("jogAxis").back(), "3,-5,20");
  ctl->mouseUp();
  b.work.stepJog = false;

  // Shift steps, Ctrl goes fast; the settings stay the operator's; a held key jogs once.
  EXPECT_TRUE(ctl->jogKeyDown(JogKey::Right, true, true));
  EXPECT_TRUE(ctl->jogKeyDown(JogKey::Right, true, true));
  EXPECT_EQ(motion.args("jogAxis").back(), "0,1,200");
  EXPECT_EQ(motion.count("jogAxis"), 3);
  EXPECT_FALSE(b.work.stepJog || b.work.fastJog);
  EXPECT_TRUE(ctl->jogKeyUp(JogKey::Right));
  EXPECT_EQ(motion.count("stopJog"), 1);  // the steps run their whole length
  ctl->jogKeyDown(JogKey::Semicolon, false, false);  // the fifth axis
  ctl->jogKeyDown(JogKey::Slash, false, false);
  EXPECT_EQ(motion.count("jogAxis"), 3);
  ctl->jogKeyUp(JogKey::Semicolon);
  ctl->jogKeyUp(JogKey::Slash);

  // A paused job stays paused while jogging; automatic mode takes no keys.
  setJobStateForTest(kJobPaused);
  ctl->jogKeyDown(JogKey::PageUp, false, false);
  EXPECT_EQ(motion.args("jogAxis").back(), "3,24000,20");
  ctl->jogKeyUp(JogKey::PageUp);
  EXPECT_EQ(state(), kJobPaused);
  b.soft.autoModeState = 2;
  EXPECT_FALSE(ctl->jogKeyDown(JogKey::Up, false, false));
  // A running job refuses jogs.
  b.soft.autoModeState = 1;
  motion.runState = kRunRunning;
  ctl->jogButtonDown(2);
  EXPECT_EQ(motion.count("jogAxis"), 4);
}

// A jog started in step mode runs its whole step: the operator's release (pad button, key, jog
// input) sends no stop, and JobState stays Manual until the machine stands. A jog that runs until
// released is stopped by its release; a panel that loses the mouse or the keys stops a step too.
TEST_F(Manual, AStepRunsItsWholeStep) {
  SysParaBlock& b = block();
  constexpr int kXAdd = 14, kStepSwitch = 15;
  b.work.stepLengthLinear = 1.0;
  b.work.slowJogSpeed = 20.0;
  b.work.fastJogSpeed = 20.0;
  b.work.fastJog = false;
  b.diGroup.diPorts[kDiXAdd].port = kXAdd;
  b.diGroup.diPorts[kDiStepMoveSwitch].port = kStepSwitch;
  tick();
  struct Release {
    const char* name;
    std::function<void()> press, release;
  };
  const Release ways[] = {
      {"pad button in step mode",
       [&] {
         b.work.stepJog = true;
         ctl->jogButtonDown(1);
         b.work.stepJog = false;
       },
       [&] { ctl->mouseUp(); }},
      {"Shift and an arrow key", [&] { ctl->jogKeyDown(JogKey::Right, true, false); },
       [&] { ctl->jogKeyUp(JogKey::Right); }},
      {"jog input with the step switch on",
       [&] {
         motion.inputs = bitOf(kStepSwitch);
         tick();
         motion.motionState = 2;  // the machine reads moving from the tick of the press on
         motion.inputs |= bitOf(kXAdd);
         tick();
       },
       [&] {
         motion.inputs = 0;
         tick();
       }},
  };
  for (const Release& way : ways) {
    SCOPED_TRACE(way.name);
    motion.clearCalls();
    way.press();
    EXPECT_EQ(motion.args("jogAxis"), std::vector<std::string>{"0,1,20"});
    motion.motionState = 2;  // the step runs
    way.release();
    EXPECT_EQ(motion.count("stopJog"), 0);
    tick();
    EXPECT_EQ(state(), kJobManualMotion);
    motion.motionState = 0;
    tick();
    EXPECT_EQ(state(), kJobIdle);
  }

  // Until released: the release stops it.
  motion.clearCalls();
  ctl->jogButtonDown(1);
  EXPECT_EQ(motion.args("jogAxis"), std::vector<std::string>{"0,2400,20"});
  ctl->mouseUp();
  EXPECT_EQ(motion.args("stopJog"), std::vector<std::string>{"0"});
  EXPECT_EQ(state(), kJobIdle);

  // The panel loses the mouse or the keys while a step is held: it stops.
  b.work.stepJog = true;
  ctl->jogButtonDown(3);
  ctl->jogKeyDown(JogKey::Right, true, false);
  ctl->releaseAllHeld();
  std::vector<std::string> stops = motion.args("stopJog");
  std::sort(stops.begin(), stops.end());
  EXPECT_EQ(stops, (std::vector<std::string>{"0", "0", "1"}));
  b.work.stepJog = false;
}

// The view's keys: the step and fast flags take the keys' state for the press; a key-up in
// automatic mode still stops, and automatic mode reached while a key is held stops its jog.
TEST_F(Manual, ViewJogKeysFollowTheModifiersAndNeverOutliveAutomaticMode) {
  SysParaBlock& b = block();
  b.soft.autoModeState = 1;
  tick();
  b.work.stepJog = true;  // the operator's step mode, not held by Shift
  b.work.stepLengthLinear = 1.0;
  b.work.fastJogSpeed = 200;
  EXPECT_TRUE(ctl->jogKeyDown(JogKey::Zero, false, false, JogModifiers::Follow));
  EXPECT_EQ(motion.args("jogAxis").back(), "3,24000,20");  // continuous on the fourth axis
  EXPECT_TRUE(b.work.stepJog);
  b.soft.autoModeState = 2;
  EXPECT_FALSE(ctl->jogKeyUp(JogKey::Zero));
  EXPECT_EQ(motion.args("stopJog").back(), "3");

  b.soft.autoModeState = 1;
  ctl->jogKeyDown(JogKey::Nine, true, false, JogModifiers::Follow);
  EXPECT_EQ(motion.args("jogAxis").back(), "3,-1,20");
  const int stops = motion.count("stopJog");
  b.soft.autoModeState = 2;
  tick();
  EXPECT_EQ(motion.count("stopJog"), stops + 1);
  tick();
  EXPECT_EQ(motion.count("stopJog"), stops + 1);
  b.work.stepJog = false;
}

TEST_F(Manual, JogWithLaserWhenMoveInput) {
  block().diGroup.diPorts[kDiLaserWhenMove].port = 10;
  motion.inputs = bitOf(10);
  tick();
  ctl->jogButtonDown(0);
  ctl->jogButtonDown(2);
  EXPECT_EQ(motion.args("setLaserEmission"), (std::vector<std::string>{"1", "1"}));
  motion.outputs |= bitOf(5);  // the laser output is on
  tick();
  ctl->jogRelease(0);
  EXPECT_EQ(motion.count("setLaserEmission"), 2);  // Y still jogs with the laser
  ctl->jogRelease(1);
  EXPECT_EQ(motion.args("setLaserEmission").back(), "0");
}

TEST_F(Manual, ReleaseAllHeldEndsJogsLaserAndWire) {
  block().doGroup.doPorts[kDoEnableWireFeed].port = 8;
  tick();
  ctl->outputButtonDown(kOutLaser);
  ctl->jogKeyDown(JogKey::Up, false, false);
  ctl->jogButtonDown(4);
  ctl->releaseAllHeld();
  EXPECT_EQ(motion.args("setLaserEmission").back(), "0");
  std::vector<std::string> stops = motion.args("stopJog");
  std::sort(stops.begin(), stops.end());
  EXPECT_EQ(stops, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_FALSE(ctl->outputPressed(kOutLaser));
  ctl->releaseAllHeld();  // nothing held: nothing sent
  EXPECT_EQ(motion.count("stopJog"), 2);
}

TEST_F(Manual, MoveToTheCurrentPoseSendsNothing) {
  tick();
  motion.position = {1, 2, 3, 0, 0, 0};
  ctl->moveToPosition({1.001, 2, 3.004, 0, 0, 0});
  EXPECT_EQ(motion.count("jogAxis"), 0);
  EXPECT_EQ(state(), kJobIdle);
  block().axes[1].IsAssociated = false;
  ctl->moveToPosition({5, 9, 3, 0, 0, 0});
  EXPECT_EQ(motion.args("jogAxis"), std::vector<std::string>{"0,4,50"});
  EXPECT_EQ(state(), kJobManualMotion);
}

TEST_F(Manual, GoStartArrivesInHomingOrder) {
  SysParaBlock& b = block();
  b.axes[0].homing.FindOriginNO = 1;
  b.axes[1].homing.FindOriginNO = 1;
  b.axes[2].homing.FindOriginNO = 0;
  b.axes[3].homing.FindOriginNO = 2;
  addSquare();
  AxisPosition start;
  manager().graphs.front()->getStartPosition(start);
  motion.position = {start.x + 20, start.y + 30, start.z + 5, start.a, 0, 0};
  tick();
  ctl->onGoStartPointClicked();
  EXPECT_EQ(state(), kJobManualMotion);
  const std::array<int, 6> sums = pulseSums(motion.appended);
  EXPECT_EQ(sums[0], -20000);
  EXPECT_EQ(sums[1], -30000);
  EXPECT_EQ(sums[2], -5000);
  EXPECT_EQ(sums[3], 0);
  EXPECT_TRUE(movesBefore(motion.appended, 2, 0));
  EXPECT_TRUE(movesBefore(motion.appended, 2, 1));

  // The second coordinate set takes only X and Y to the start.
  motion.appended.clear();
  motion.runState = kRunFinished;
  tick();  // the module reports the move's end
  setJobStateForTest(kJobIdle);
  b.soft.subCoordDebug = true;
  ctl->onGoStartPointClicked();
  const std::array<int, 6> xy = pulseSums(motion.appended);
  EXPECT_EQ(xy[0], -20000);
  EXPECT_EQ(xy[2], 0);
}

TEST_F(Manual, GoZeroByMask) {
  motion.position = {10, 20, 3, 7, 0, 0};
  tick();
  ctl->goToZero(2);
  EXPECT_EQ(pulseSums(motion.appended), (std::array<int, 6>{0, 0, 0, -7000, 0, 0}));
  motion.appended.clear();
  motion.runState = kRunFinished;
  tick();  // the module reports the move's end
  setJobStateForTest(kJobIdle);
  ctl->goToZero(1);
  EXPECT_EQ(pulseSums(motion.appended), (std::array<int, 6>{-10000, -20000, -3000, 0, 0, 0}));
}

TEST_F(Manual, FocusSearch) {
  SysParaBlock& b = block();
  b.autoHeight.Enable = true;
  b.axes[2].homing.FindOriginSlowSpeed = 2.0;
  b.axes[2].homing.FindOriginFastSpeed = 50.0;
  motion.position = {0, 0, 10, 0, 0, 0};
  tick();
  b.autoHeight.SysZPos = 4.0;
  ctl->onFindFocusClicked();  // no sensor: down to the focus height at the slow speed, at least 5
  EXPECT_EQ(motion.args("jogAxis").back(), "2,-6,5");
  b.autoHeight.SysZPos = 20.0;
  ctl->onFindFocusClicked();
  EXPECT_EQ(motion.args("jogAxis").back(), "2,10,50");

  // A sensor whose table spans 10.625 mm: the reading sets the sensor height.
  AdPortSetting& s = b.adGroup.adPorts[0];
  s.port = 1;
  s.calibration = {{1.0, 0.0}, {9.0, 10.625}};
  b.autoHeight.SysZPos = 4.0;
  motion.analogInputs[0] = 5.0;
  ctl->onFindFocusClicked();
  EXPECT_DOUBLE_EQ(b.autoHeight.SensorZPos, 10.0 - 5.3125);
  EXPECT_EQ(motion.args("jogAxis").back(), "2,-1.3125,5");
  motion.analogInputs[0] = 0.2;  // no valid reading: the operator declines
  answers = {PromptAnswer::No};
  ctl->onFindFocusClicked();
  EXPECT_EQ(prompts.back(), "UI_H_AutoZ_Hint_SensorNotMseasureValid");
  EXPECT_EQ(motion.count("jogAxis"), 3);

  // Another table: the module searches, the state is Manual until it ends.
  s.calibration = {{1.0, 0.0}, {9.0, 8.0}};
  answers = {PromptAnswer::Yes};
  ctl->onFindFocusClicked();
  EXPECT_EQ(motion.args("startSearch"), std::vector<std::string>{"0"});
  EXPECT_EQ(state(), kJobManualMotion);
  EXPECT_EQ(cmdCount("Find laser focus Position"), 1);
}

TEST_F(Manual, AlignMovesTheDrawingOrOnlyStopsInTeachMode) {
  addSquare();
  AxisPosition start;
  manager().graphs.front()->getStartPosition(start);
  motion.position = {start.x + 5, start.y + 7, 0, 0, 0, 0};
  tick();
  block().handwheel.teachMode = true;
  setJobStateForTest(kJobRunning);
  ctl->onAlignClicked();
  EXPECT_EQ(state(), kJobStopRequested);
  EXPECT_FALSE(getCmdDeque().canUndo());

  // Taught points beside the drawing move with it, by the drawing's offset.
  TeachPoint taught;
  taught.pose = {start.x + 20, start.y + 30, 0, 0, 0, 0};
  manager().teachProgram.points = {taught};
  manager().teachProgram.rebuild();
  block().handwheel.teachMode = false;
  setJobStateForTest(kJobIdle);
  ctl->onAlignClicked();
  AxisPosition moved;
  manager().graphs.front()->getStartPosition(moved);
  EXPECT_NEAR(moved.x, start.x + 5, 1e-9);
  EXPECT_NEAR(moved.y, start.y + 7, 1e-9);
  EXPECT_TRUE(getCmdDeque().canUndo());
  EXPECT_NEAR(ctl->engine().alignPosition.y, start.y + 7, 1e-9);
  ASSERT_EQ(manager().teachProgram.points.size(), 1u);
  EXPECT_NEAR(manager().teachProgram.points[0].pose.x, start.x + 25, 1e-9);
  EXPECT_NEAR(manager().teachProgram.points[0].pose.y, start.y + 37, 1e-9);
  manager().teachProgram.clear();
}

TEST_F(Manual, PreStartRefusesAPlcStepOnAnAssociatedAxis) {
  addSquare();
  manager().headPlcNodes = {PlcNode{6, 1, 100.0, 0.0}};
  tick();
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobIdle);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], "UI_Pannel_StartPLCMsg_HeadPLCMsg_TryMoveNotAssAixs");
}

TEST_F(Manual, OptionsAndTeachKind) {
  ctl->onOptionChecked(12001, true);
  ctl->onOptionChecked(12003, true);
  ctl->onOptionChecked(12004, true);
  EXPECT_TRUE(block().work.stepJog && block().soft.onlySelectedGraphs && ctl->footLaserJog());
  ctl->onTeachMotionKind(22002);
  EXPECT_EQ(block().handwheel.teachMotionKind, 2);
  ctl->onTeachMotionKind(22005);
  EXPECT_EQ(block().handwheel.teachMotionKind, 2);
}

}  // namespace
}  // namespace manutest
