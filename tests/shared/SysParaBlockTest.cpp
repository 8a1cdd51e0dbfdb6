/*
 * Checks the block that holds the machine's settings together with its run-time state. The tests
 * start from a default-constructed block: first its default values, then the pulse factors an axis
 * derives from its motor and gear values, then that a copy shares nothing with its source. The
 * comparison tests copy a fresh block, change one thing and ask whether the record's comparison
 * notices it, which pins down what counts as a changed setting and what is only state or derived
 * data. The last tests cover small helpers that compute derived values or refuse names.
 */
#include "shared/SysParaBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Port number 0 stands for an unassigned slot and axis number 0 for an axis that is not present,
// so a fresh block drives no hardware until settings are loaded.
TEST(SysParaBlockDefaults, PortsAreUnassignedAndAxesAtThousandPulses) {
  const SysParaBlock b;
  for (const DoPortSetting& s : b.doGroup.doPorts) EXPECT_EQ(s.port, 0);
  for (const DiPortSetting& s : b.diGroup.diPorts) EXPECT_EQ(s.port, 0);
  for (const DaPortSetting& s : b.daGroup.daPorts) {
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.maxValue, 10.0);
    EXPECT_EQ(s.standbyValue, 0.0);
  }
  for (const AdPortSetting& s : b.adGroup.adPorts) {
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.HeightMessureAdRange_min, 0.5);
    EXPECT_EQ(s.HeightMessureAdRange_max, 9.5);
  }
  EXPECT_TRUE(b.doGroup.userDoList.empty());
  EXPECT_TRUE(b.diGroup.userDiProcessList.empty());
  for (bool used : b.doGroup.doUsed) EXPECT_FALSE(used);
  for (bool unavailable : b.doGroup.comUnavailable) EXPECT_FALSE(unavailable);
  EXPECT_EQ(b.wireFeedAxis.WireFeedAxisPortId, 0);
  for (const AxisSetting& a : b.axes) {
    EXPECT_EQ(a.AxisNO, 0);
    EXPECT_EQ(a.DoubleDriver, 0);
    // 1000 agrees with what the default motor values give for a linear axis: 10000 pulses per
    // revolution / pitch 10. The factors are usable before computePulseFactors has been called.
    EXPECT_DOUBLE_EQ(a.pulsesPerUnit, 1000.0);
    EXPECT_DOUBLE_EQ(a.pulsesPerMm, 1000.0);
    EXPECT_EQ(a.homing.FindOriginDirection, 2);
  }
}

TEST(SysParaBlockDefaults, RecordsStartWithTheirDocumentedValues) {
  const SysParaBlock b;
  // Integers, flags and atomics are all widened to double, so one table and one comparison serve
  // for them. These values are small enough to convert without loss.
  struct Case {
    const char* field;
    double actual;
    double expected;
  };
  // Layer values are read at index 0, 5 and 10, so the defaults are seen to reach entries across
  // the array and not just the first. Atomic members need load() to give a plain value.
  const std::vector<Case> cases = {
      {"SP.UIRefreshCycle", double(b.soft.UIRefreshCycle), 100},
      {"SP.EnableRuler", double(b.soft.EnableRuler), 1},
      {"SP.ShowManufacturerName", double(b.soft.ShowManufacturerName), 1},
      {"uiFontSize", double(b.soft.uiFontSize), 12},
      {"uiLargeFontSize", double(b.soft.uiLargeFontSize), 14},
      {"SP.AutoCalcKeyboardMoveStepLength", double(b.soft.AutoCalcKeyboardMoveStepLength), 1},
      {"userLevel", double(b.soft.userLevel), 2},
      {"homed", double(b.soft.homed.load()), 0},
      {"demoMode", double(b.soft.demoMode.load()), 0},
      {"fastJogSpeed", b.work.fastJogSpeed, 80},
      {"WCP.MoveAcc", b.work.MoveAcc, 4000},
      {"WCP.AccTime", double(b.work.AccTime), 125},
      {"interpolationPeriodUs", double(b.work.interpolationPeriodUs), 1000},
      {"HSP.EStopDecelerateRatio", b.work.EStopDecelerateRatio, 2},
      {"IO.LaserPwmPort", double(b.work.LaserPwmPort), 1},
      {"WCP.PtLaserPWMFreq", double(b.work.PtLaserPWMFreq), 10000},
      {"pointPowerUp.type", double(b.work.pointPowerUp.type), 1},
      {"WCP.PtLaserPowerUpPWM", double(b.work.pointPowerUp.minPowerPercent), 10},
      {"WCP.PtLaserPowerDownDA", double(b.work.pointPowerDown.minDaPercent), 5},
      {"doubleDriveCheckValue", double(b.work.doubleDriveCheckValue), 100},
      {"alarmClearWaitMs", double(b.work.alarmClearWaitMs), 150},
      {"JobState", double(b.work.JobState.load()), kJobIdle},
      {"LP.MaunSpeed", b.layers[10].MaunSpeed, 30},
      {"LP.IsEnableLaser", double(b.layers[0].IsEnableLaser), 1},
      {"LP.PWMDuty", double(b.layers[5].PWMDuty), 40},
      {"LP.LaserMarkPointTime", double(b.layers[0].LaserMarkPointTime), 20},
      {"LP.SlowStartType", double(b.layers[0].slowStart.type), 0},
      {"LP.SlowEndMinPowerPrecent", double(b.layers[0].slowEnd.minPowerPercent), 10},
      {"LP.PreHeatWeldPower", double(b.layers[0].PreHeatWeldPower), 0},
      {"IGP.IsLinkNearGraph", double(b.graph.importGraph.IsLinkNearGraph), 1},
      {"IGP.SmoothAccuracy", b.graph.importGraph.SmoothAccuracy, 0.05},
      {"GRP.TopMainAxisRpm", b.graph.TopMainAxisRpm, 3000},
      {"GBPP.BendSectionNum", double(b.graph.BendSectionNum), 4},
      {"GRP.IsShowNO", double(b.graph.IsShowNO), 1},
      {"GRP.GuideLineAngle", b.graphTool.GuideLineAngle, 60},
      {"GRP.LoopGapLength", b.graphTool.LoopGapLength, 2},
      {"HSP.ExeCycle", double(b.handwheel.ExeCycle), 80},
      {"HSP.FiterFactor", b.handwheel.FiterFactor, 10},
      {"teachSpeedFactor", b.handwheel.teachSpeedFactor, 1},
      {"AHP.ZTopLimt", b.autoHeight.ZTopLimt, 9999},
      {"VP.RetryTime", double(b.vision.RetryTime), 1},
      {"VP.VisionEthernerAppPort", double(b.vision.VisionEthernerAppPort), 19999},
      {"cameraParamA", double(b.vision.cameraParamA), 30},
      {"VP.ImageScaleY", b.vision.ImageScaleY, 1},
      {"VP.CameraOffsetX", b.vision.CameraOffsetX, 0},
      {"VP.CameraOffsetZ", b.vision.CameraOffsetZ, 0},
      {"doPortCount", double(b.portCounts.doPortCount), 20},
      {"diPortCount", double(b.portCounts.diPortCount), 20},
      {"daPortCount", double(b.portCounts.daPortCount), 2},
      {"adPortCount", double(b.portCounts.adPortCount), 2},
      {"pwmPortCount", double(b.portCounts.pwmPortCount), 2},
      {"WPC.WorkpieceCount_PlanNum", double(b.workpieceCounter.WorkpieceCount_PlanNum), 1},
      {"CoordDecimalNumber", double(b.displayOptions.CoordDecimalNumber), 2},
  };
  // The field label in the message is the only way to tell which row failed, as they all share
  // this line.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.actual, c.expected) << c.field;
  EXPECT_EQ(b.vision.VisionEthernerIPAddr, L"192.168.0.99");
  // The format is derived from the number of decimals. It has to start in step with the default of
  // 2, because no updateDerived call has run yet.
  EXPECT_EQ(b.displayOptions.coordFormat, L"%.2f");
}

// forLevel gives a pointer to the text of levels 0 to 3 and null for a level on either side of
// that range, so callers must check a level from outside before they dereference the result.
TEST(SysParaBlockDefaults, NoPasswordIsBuiltIn) {
  const SysParaBlock b;
  for (int level = 0; level < 4; ++level) EXPECT_TRUE(b.levelPasswords.forLevel(level)->empty());
  EXPECT_EQ(b.levelPasswords.forLevel(4), nullptr);
  EXPECT_EQ(b.levelPasswords.forLevel(-1), nullptr);
}

TEST(AxisPulseFactors, FollowTheAxisKind) {
  AxisSetting axis;
  // Kind 1 is a rotary axis, whose unit is the degree: 10000 pulses / 360 is about 27.78 per
  // degree. Per millimetre the pulses are spread over the circumference: 10000 / (50 * pi) is
  // about 63.66.
  axis.EnableType = 1;
  ASSERT_TRUE(axis.computePulseFactors());
  EXPECT_DOUBLE_EQ(axis.pulsesPerUnit, 10000.0 / 360.0);
  EXPECT_DOUBLE_EQ(axis.pulsesPerMm, 10000.0 / (50.0 * std::numbers::pi));

  // The motor turns three times for one turn of the axis, so 30000 pulses make a full circle:
  // about 83.33 per degree and, with diameter 20, about 477.46 per mm.
  axis.GearReducerRatio = 3.0;
  axis.RotateAxisDiameter = 20.0;
  ASSERT_TRUE(axis.computePulseFactors());
  EXPECT_DOUBLE_EQ(axis.pulsesPerUnit, 30000.0 / 360.0);
  EXPECT_DOUBLE_EQ(axis.pulsesPerMm, 30000.0 / (20.0 * std::numbers::pi));

  // The ratio is still 3 from the step above. 10000 / 5 = 2000 therefore proves that it is
  // ignored, while 6000 would show that it leaked in. A linear axis has the millimetre as its
  // unit, so both factors are equal.
  axis.EnableType = 0;  // linear: the gear ratio does not enter
  axis.ScrewPitch = 5.0;
  ASSERT_TRUE(axis.computePulseFactors());
  EXPECT_DOUBLE_EQ(axis.pulsesPerUnit, 2000.0);
  EXPECT_DOUBLE_EQ(axis.pulsesPerMm, 2000.0);
}

TEST(AxisPulseFactors, TheDemoCardRunsUnsetAxesWithMotorsOfItsOwn) {
  // Pulses per revolution 1 (the shipped, unset value): the demo card's factors are those of
  // its own motor; the setting keeps its value, so a real machine still finds it unset.
  struct Case {
    int axisNo, kind;
    double pulses, perUnitDemo, perUnitReal;
  };
  // With pitch 10, the unset axis gets 10000 / 10 = 1000 on the demo card but 1 / 10 = 0.1 on a
  // real one. A set value of 5000 gives 500 on both. Axis number 0 gets no substitute even on the
  // demo card.
  const Case cases[] = {
      {1, 0, 1.0, 1000.0, 0.1},                // unset linear axis, pitch 10
      {2, 1, 1.0, 10000.0 / 360.0, 1.0 / 360.0},  // unset rotary axis
      {1, 0, 5000.0, 500.0, 500.0},            // set: the demo card takes it as it is
      {0, 0, 1.0, 0.1, 0.1},                   // not present: nothing to run
  };
  for (const Case& c : cases) {
    AxisSetting axis;
    axis.AxisNO = c.axisNo;
    axis.EnableType = c.kind;
    axis.PulseNumMotorPreCycle = c.pulses;
    // True asks for the demo card's factors. The substitute motor value is used only in the
    // calculation and is not written back to the setting.
    ASSERT_TRUE(axis.computePulseFactors(true));
    EXPECT_DOUBLE_EQ(axis.pulsesPerUnit, c.perUnitDemo) << c.axisNo << " " << c.pulses;
    EXPECT_EQ(axis.PulseNumMotorPreCycle, c.pulses);
    // The same axis is calculated again for a real machine. This only gives the right result
    // because the demo run left the setting alone, and it also shows that a repeated call replaces
    // the earlier factors.
    ASSERT_TRUE(axis.computePulseFactors());
    EXPECT_DOUBLE_EQ(axis.pulsesPerUnit, c.perUnitReal) << c.axisNo << " " << c.pulses;
  }
}

TEST(AxisPulseFactors, RefuseDivisorsThatGiveNoFiniteFactor) {
  struct Case {
    const char* what;
    std::function<void(AxisSetting&)> change;
  };
  // Each change spoils one value the calculation depends on. NaN needs its own row, because a test
  // such as "pitch <= 0" is false for it and would let it through. The diameter and the gear ratio
  // matter only for rotary kinds, so those rows set the kind as well.
  const std::vector<Case> cases = {
      {"pitch 0", [](AxisSetting& a) { a.ScrewPitch = 0.0; }},
      {"negative pitch", [](AxisSetting& a) { a.ScrewPitch = -1.0; }},
      {"nan pitch", [](AxisSetting& a) { a.ScrewPitch = std::nan(""); }},
      {"rotary diameter 0", [](AxisSetting& a) { a.EnableType = 2; a.RotateAxisDiameter = 0.0; }},
      {"rotary gear 0", [](AxisSetting& a) { a.EnableType = 1; a.GearReducerRatio = 0.0; }},
      {"pulses 0", [](AxisSetting& a) { a.PulseNumMotorPreCycle = 0.0; }},
      {"infinite pulses", [](AxisSetting& a) { a.PulseNumMotorPreCycle = INFINITY; }},
  };
  for (const Case& c : cases) {
    AxisSetting axis;
    c.change(axis);
    // On refusal both factors keep their previous values, here the initial 1000. With diameter 0
    // the pulses per degree would still be finite, 10000 / 360, yet that factor must not be stored
    // alone: both are checked before either changes.
    EXPECT_FALSE(axis.computePulseFactors()) << c.what;
    EXPECT_EQ(axis.pulsesPerUnit, 1000.0) << c.what;
    EXPECT_EQ(axis.pulsesPerMm, 1000.0) << c.what;
  }
}

TEST(SysParaBlockCopy, KeepsItsOwnListsAndTexts) {
  // Fills one example of each kind of content that a shallow copy would get wrong: lists, lists
  // inside list items, curves, texts and atomics.
  SysParaBlock live;
  live.doGroup.userDoList = {{5, L"Lamp", 1}, {7, L"Horn", 0}};
  live.diGroup.userDiProcessList = {{4, L"Foot", 0, {{1, 2.5}, {3, 0.0}}}};
  live.adGroup.adPorts[0].calibration = {{1.0, 2.0}, {3.0, 4.0}};
  live.layers[3].pwmCurve = {{0, 50}, {100, 100}};
  live.layers[3].Note = L"seam";
  // The job state and the homed flag are atomics, which have no copy operations of their own. The
  // block must carry their values over explicitly, and a member forgotten there would silently
  // stay at its default.
  live.work.JobState = kJobRunning;
  live.soft.homed = true;

  SysParaBlock copy;
  // Assigns to a block that already exists. Copy construction is a separate path and is checked at
  // the end.
  copy = live;
  EXPECT_EQ(copy.work.JobState.load(), kJobRunning);
  EXPECT_TRUE(copy.soft.homed.load());
  EXPECT_FALSE(copy.doGroup != live.doGroup);
  EXPECT_FALSE(copy.diGroup != live.diGroup);
  EXPECT_FALSE(copy.layersDiffer(live));

  // From here on only the copy is changed, at different depths: a whole list, the steps inside an
  // item, a single curve node, a text and an atomic. Any storage shared with the live block would
  // show in the checks below.
  copy.doGroup.userDoList.clear();
  copy.diGroup.userDiProcessList[0].steps.clear();
  copy.adGroup.adPorts[0].calibration.pop_back();
  copy.layers[3].pwmCurve[1].y = 80;
  copy.layers[3].Note += L" 2";
  copy.work.JobState = kJobIdle;

  // The size is asserted first, because the next line reads element 1.
  ASSERT_EQ(live.doGroup.userDoList.size(), 2u);
  EXPECT_EQ(live.doGroup.userDoList[1].name, L"Horn");
  EXPECT_EQ(live.diGroup.userDiProcessList[0].steps.size(), 2u);
  EXPECT_EQ(live.adGroup.adPorts[0].calibration.size(), 2u);
  EXPECT_EQ(live.layers[3].pwmCurve[1].y, 100);
  EXPECT_EQ(live.layers[3].Note, L"seam");
  EXPECT_EQ(live.work.JobState.load(), kJobRunning);

  const SysParaBlock constructed(live);  // copy construction too
  EXPECT_EQ(constructed.doGroup.userDoList.size(), 2u);
  // Equal sizes would also hold for shared storage. Different data addresses prove that the
  // constructed block has a list of its own.
  EXPECT_NE(constructed.doGroup.userDoList.data(), live.doGroup.userDoList.data());
}

// One change applied to a copy of a fresh block, and whether the record's comparison must see it.
struct CompareCase {
  const char* what;
  std::function<void(SysParaBlock&)> change;
  // Chooses the record to compare, so one runner serves comparisons of single records as well as
  // of all layers.
  std::function<bool(const SysParaBlock&, const SysParaBlock&)> differs;
  bool expected;
};

// Both blocks start out equal, so the result depends on the one change alone. The comparison runs
// in both directions, which catches one that only looks at entries of its left side, for example
// when a list has grown on the right.
void runCompareCases(const std::vector<CompareCase>& cases) {
  for (const CompareCase& c : cases) {
    const SysParaBlock a;
    SysParaBlock b = a;
    c.change(b);
    EXPECT_EQ(c.differs(a, b), c.expected) << c.what;
    EXPECT_EQ(c.differs(b, a), c.expected) << c.what << " (reversed)";
  }
}

// Looks at axis 1 only, so the axis cases must make their changes at index 1. A change to another
// axis would go unnoticed and make an expected false meaningless.
const auto axisCmp = [](const SysParaBlock& a, const SysParaBlock& b) { return a.axes[1] != b.axes[1]; };
const auto wireCmp = [](const SysParaBlock& a, const SysParaBlock& b) {
  return a.wireFeedAxis != b.wireFeedAxis;
};
const auto doCmp = [](const SysParaBlock& a, const SysParaBlock& b) { return a.doGroup != b.doGroup; };
const auto diCmp = [](const SysParaBlock& a, const SysParaBlock& b) { return a.diGroup != b.diGroup; };
const auto daCmp = [](const SysParaBlock& a, const SysParaBlock& b) { return a.daGroup != b.daGroup; };
const auto adCmp = [](const SysParaBlock& a, const SysParaBlock& b) { return a.adGroup != b.adGroup; };

// Separates what the user sets from what the program works out. Usage and COM flags and the
// derived pulse factors must not make a record look changed, while ports, options, limits and list
// items must. Slot names count for DO, but not for DA and AD.
TEST(RecordComparison, AxisAndPortRecords) {
  // Reals are compared with a tolerance: a difference of 0.0005 counts as equal and 0.002 as
  // changed. For an AD port the calibration points are compared and their text form is not,
  // whereas the DO and DI groups compare their texts too. Of the wire-feed values, the settle time
  // is left out on purpose of the expected result.
  runCompareCases({
      {"travel limit 0.0005 apart", [](SysParaBlock& b) { b.axes[1].WorkTravel_max += 0.0005; }, axisCmp, false},
      {"travel limit 0.002 apart", [](SysParaBlock& b) { b.axes[1].WorkTravel_max += 0.002; }, axisCmp, true},
      {"lower travel limit", [](SysParaBlock& b) { b.axes[1].WorkTravel_min = -0.002; }, axisCmp, true},
      {"derived factors", [](SysParaBlock& b) { b.axes[1].pulsesPerUnit = 7; b.axes[1].pulsesPerMm = 8; }, axisCmp, false},
      {"axis kind", [](SysParaBlock& b) { b.axes[1].EnableType = 1; }, axisCmp, true},
      {"association", [](SysParaBlock& b) { b.axes[1].IsAssociated = false; }, axisCmp, true},
      {"diameter", [](SysParaBlock& b) { b.axes[1].RotateAxisDiameter = 51; }, axisCmp, true},
      {"homing slow speed", [](SysParaBlock& b) { b.axes[1].homing.FindOriginSlowSpeed = 5.01; }, axisCmp, true},
      {"homing at job end", [](SysParaBlock& b) { b.axes[1].homing.FindOriginInMaunEnd = true; }, axisCmp, true},
      {"wire-feed port", [](SysParaBlock& b) { b.wireFeedAxis.WireFeedAxisPortId = 2; }, wireCmp, true},
      {"manual feed speed", [](SysParaBlock& b) { b.wireFeedAxis.ManualWireFeedSpeed = 1; }, wireCmp, true},
      {"settle time left out", [](SysParaBlock& b) { b.wireFeedAxis.WaitMachineSteadyTime = 300; }, wireCmp, false},
      {"DO usage flag", [](SysParaBlock& b) { b.doGroup.doUsed[3] = true; }, doCmp, false},
      {"COM flag", [](SysParaBlock& b) { b.doGroup.comUnavailable[4] = true; }, doCmp, false},
      {"PWM flag", [](SysParaBlock& b) { b.doGroup.pwmUsed[1] = true; }, doCmp, false},
      {"DO slot port", [](SysParaBlock& b) { b.doGroup.doPorts[19].port = 3; }, doCmp, true},
      {"DO slot name", [](SysParaBlock& b) { b.doGroup.doPorts[0].name = L"Gate"; }, doCmp, true},
      {"user DO added", [](SysParaBlock& b) { b.doGroup.userDoList.push_back({5, L"Lamp", 1}); }, doCmp, true},
      {"DO text", [](SysParaBlock& b) { b.doGroup.CustomDOStr = L"5#1#Lamp"; }, doCmp, true},
      {"DI usage flag", [](SysParaBlock& b) { b.diGroup.diUsed[2] = true; }, diCmp, false},
      {"DI slot option", [](SysParaBlock& b) { b.diGroup.diPorts[26].option = 1; }, diCmp, true},
      {"alarm DI added", [](SysParaBlock& b) { b.diGroup.alarmDiList.push_back({2, L"Door", 0}); }, diCmp, true},
      {"process list added", [](SysParaBlock& b) { b.diGroup.userDiProcessList.push_back({4, L"F", 0, {}}); }, diCmp, true},
      {"process text", [](SysParaBlock& b) { b.diGroup.UserDIProcessStr = L"4#0#F#"; }, diCmp, true},
      {"DA slot name", [](SysParaBlock& b) { b.daGroup.daPorts[2].name = L"Gas"; }, daCmp, false},
      {"DA usage flag", [](SysParaBlock& b) { b.daGroup.daUsed[1] = true; }, daCmp, false},
      {"DA full scale 0.0005", [](SysParaBlock& b) { b.daGroup.daPorts[5].maxValue += 0.0005; }, daCmp, false},
      {"DA standby value", [](SysParaBlock& b) { b.daGroup.daPorts[5].standbyValue = 1; }, daCmp, true},
      {"AD calibration text", [](SysParaBlock& b) { b.adGroup.adPorts[1].ADCaliStr = L"0,0,5,5"; }, adCmp, false},
      {"AD name", [](SysParaBlock& b) { b.adGroup.adPorts[1].name = L"H"; }, adCmp, false},
      {"AD range", [](SysParaBlock& b) { b.adGroup.adPorts[1].HeightMessureAdRange_max = 9.0; }, adCmp, true},
      {"AD calibration point", [](SysParaBlock& b) { b.adGroup.adPorts[0].calibration = {{0, 0}}; }, adCmp, true},
  });
}

// Step values are the exception to the tolerance seen in the axis and port records: a difference
// of 1e-9 already counts as a change.
TEST(RecordComparison, StepValuesOfProcessItemsCompareExactly) {
  SysParaBlock a;
  a.diGroup.userDiProcessList = {{4, L"Foot", 0, {{1, 2.0}}}};
  SysParaBlock b = a;
  b.diGroup.userDiProcessList[0].steps[0].value = 2.0 + 1e-9;
  EXPECT_TRUE(a.diGroup != b.diGroup);
}

TEST(RecordComparison, SoftWorkAndLayerRecords) {
  const auto softCmp = [](const SysParaBlock& a, const SysParaBlock& b) { return a.soft != b.soft; };
  // The view comparison answers a narrower question than !=. Language and manufacturer name show
  // in it, while a switch to double coordinates changes the record but not these fields. A new
  // setting therefore has to be considered for both comparisons.
  const auto viewCmp = [](const SysParaBlock& a, const SysParaBlock& b) {
    return a.soft.viewFieldsDiffer(b.soft);
  };
  // The work record mixes settings with the state of the running job. Job state, loop values, jog
  // values, shutter and dry run change during operation and must not be reported as edited
  // settings.
  const auto workCmp = [](const SysParaBlock& a, const SysParaBlock& b) { return a.work != b.work; };
  // Goes over the whole array. The cases touch layers 0, 2, 7 and 10, so a comparison that stopped
  // early or checked only the current layer would fail.
  const auto layerCmp = [](const SysParaBlock& a, const SysParaBlock& b) { return a.layersDiffer(b); };
  // For layers, colour, recent file and the text form of a curve are left out, while the note, the
  // ramps and the curve nodes count. The fields inside the nested ramp records are also reached,
  // both for layers and for point welding.
  runCompareCases({
      {"language", [](SysParaBlock& b) { b.soft.Lang = 1; }, softCmp, true},
      {"language (view)", [](SysParaBlock& b) { b.soft.Lang = 1; }, viewCmp, true},
      {"double coordinates", [](SysParaBlock& b) { b.soft.DoubleCoord = true; }, softCmp, true},
      {"double coordinates (view)", [](SysParaBlock& b) { b.soft.DoubleCoord = true; }, viewCmp, false},
      {"manufacturer name (view)", [](SysParaBlock& b) { b.soft.ShowManufacturerName = false; }, viewCmp, true},
      {"key step 0.0005", [](SysParaBlock& b) { b.soft.KeyboardMoveStepLength += 0.0005; }, softCmp, false},
      {"key step 0.002", [](SysParaBlock& b) { b.soft.KeyboardMoveStepLength += 0.002; }, softCmp, true},
      {"stored version", [](SysParaBlock& b) { b.soft.SysParaVer = 3; }, softCmp, false},
      {"run-time words", [](SysParaBlock& b) { b.soft.userLevel = 0; b.soft.homed = true; b.soft.currentLayer = 4; }, softCmp, false},
      {"job state", [](SysParaBlock& b) { b.work.JobState = kJobRunning; }, workCmp, false},
      {"loop count", [](SysParaBlock& b) { b.work.loopCount = 10; b.work.loopInterval = 2; }, workCmp, false},
      {"jog speed", [](SysParaBlock& b) { b.work.fastJogSpeed = 100; b.work.stepJog = true; }, workCmp, false},
      {"shutter state", [](SysParaBlock& b) { b.work.laserShutterOpen = true; b.work.isDryRun = true; }, workCmp, false},
      {"acceleration 0.002", [](SysParaBlock& b) { b.work.MoveAcc += 0.002; }, workCmp, true},
      {"foot switch kind", [](SysParaBlock& b) { b.work.FootSwitchExtensionsType = 1; }, workCmp, true},
      {"point ramp length", [](SysParaBlock& b) { b.work.pointPowerDown.length = 0.01; }, workCmp, true},
      {"point ramp DA", [](SysParaBlock& b) { b.work.pointPowerUp.minDaPercent = 6; }, workCmp, true},
      {"layer colour", [](SysParaBlock& b) { b.layers[2].style.red = 1; b.layers[2].style.stipplePattern = 0x3333; }, layerCmp, false},
      {"layer curve text", [](SysParaBlock& b) { b.layers[2].PWMCurveNodes = L"0,50,100,100"; }, layerCmp, false},
      {"layer recent file", [](SysParaBlock& b) { b.layers[10].RecentFile = L"/a.jwd"; }, layerCmp, false},
      {"layer note", [](SysParaBlock& b) { b.layers[10].Note = L"n"; }, layerCmp, true},
      {"layer speed 0.0005", [](SysParaBlock& b) { b.layers[0].MaunSpeed += 0.0005; }, layerCmp, false},
      {"layer ramp delay", [](SysParaBlock& b) { b.layers[0].slowEnd.lengthDelay = 0.5; }, layerCmp, true},
      {"layer curve node count", [](SysParaBlock& b) { b.layers[7].freqCurve.push_back({0, 0}); }, layerCmp, true},
  });

  // Both curves have two nodes and differ only in one y value, 50 against 51, so comparing the
  // node counts alone would not be enough.
  SysParaBlock a;
  a.layers[4].pwmCurve = {{0, 50}, {100, 100}};
  SysParaBlock b = a;
  b.layers[4].pwmCurve[0].y = 51;
  EXPECT_TRUE(a.layers[4] != b.layers[4]);
  // The difference in one layer must also surface in the comparison of the whole array.
  EXPECT_TRUE(a.layersDiffer(b));
}

TEST(RecordComparison, DrawingHeightVisionAndCounterRecords) {
  // Compares only the import settings nested in the drawing record, so changes elsewhere in that
  // record have no effect on these cases.
  const auto importCmp = [](const SysParaBlock& a, const SysParaBlock& b) {
    return a.graph.importGraph != b.graph.importGraph;
  };
  const auto heightCmp = [](const SysParaBlock& a, const SysParaBlock& b) {
    return a.autoHeight != b.autoHeight;
  };
  const auto visionCmp = [](const SysParaBlock& a, const SysParaBlock& b) { return a.vision != b.vision; };
  const auto counterCmp = [](const SysParaBlock& a, const SysParaBlock& b) {
    return a.workpieceCounter != b.workpieceCounter;
  };
  // The sort type, the measured sensor height with its run-time offset, the manual type flag and
  // the number of finished workpieces are left out. The planned number, the limits, the address
  // and the calibration positions count. The image scale follows the same tolerance as other
  // reals, 0.0005 against 0.002, on an X and a Y value.
  runCompareCases({
      {"sort type", [](SysParaBlock& b) { b.graph.importGraph.AutoSortType = 5; }, importCmp, false},
      {"micro gate 0.002", [](SysParaBlock& b) { b.graph.importGraph.MicoGraphGate += 0.002; }, importCmp, true},
      {"smoothing switch", [](SysParaBlock& b) { b.graph.importGraph.IsAutoSmoothGraph = true; }, importCmp, true},
      {"sensor Z", [](SysParaBlock& b) { b.autoHeight.SensorZPos = 4; b.autoHeight.runtimeZOffset = 1; }, heightCmp, false},
      {"top limit", [](SysParaBlock& b) { b.autoHeight.ZTopLimt = 100; }, heightCmp, true},
      {"image scale 0.0005", [](SysParaBlock& b) { b.vision.ImageScaleX += 0.0005; }, visionCmp, false},
      {"image scale 0.002", [](SysParaBlock& b) { b.vision.ImageScaleY += 0.002; }, visionCmp, true},
      {"vision address", [](SysParaBlock& b) { b.vision.VisionEthernerIPAddr = L"10.0.0.2"; }, visionCmp, true},
      {"calibration position", [](SysParaBlock& b) { b.vision.calibPosSecond.z = 0.01; }, visionCmp, true},
      {"camera offset", [](SysParaBlock& b) { b.vision.CameraOffsetY = 0.01; }, visionCmp, true},
      {"manual type flag", [](SysParaBlock& b) { b.vision.manualVisionTypeSet = true; }, visionCmp, false},
      {"done count", [](SysParaBlock& b) { b.workpieceCounter.WorkpieceCount_DoneNum = 9; }, counterCmp, false},
      {"planned count", [](SysParaBlock& b) { b.workpieceCounter.WorkpieceCount_PlanNum = 9; }, counterCmp, true},
  });
}

TEST(SysParaBlockHelpers, ReferenceZCameraOffsetAndDisplayFormat) {
  AutoHeightSetting h;
  h.SensorZPos = 10;
  h.SysZPos = 2;
  h.runtimeZOffset = -0.5;
  // Sensor position plus system position plus run-time offset: 10 + 2 - 0.5 = 11.5. A negative
  // offset lowers the reference.
  EXPECT_DOUBLE_EQ(h.referenceZ(), 11.5);

  VisionSetting v;
  v.calibPosFirst = {5, 6, 7};
  v.calibPosSecond = {1, 1, 1};
  // The offset is the first calibration position minus the second, for each axis: 5 - 1 = 4, 6 - 1
  // = 5, 7 - 1 = 6. It has to be called again after either position changes.
  v.updateCameraOffset();
  EXPECT_DOUBLE_EQ(v.CameraOffsetX, 4);
  EXPECT_DOUBLE_EQ(v.CameraOffsetY, 5);
  EXPECT_DOUBLE_EQ(v.CameraOffsetZ, 6);

  struct Case {
    // Decimals are limited to 1 to 3 for the format: 0 and -5 give one decimal, 7 gives three.
    int decimals;
    // Two switches packed into one decimal number: the units digit is for the login, the tens
    // digit for editing. 10 therefore means editing only and 11 both. A digit counts as on when it
    // is not zero, whatever its value or sign, so -21 switches both on.
    int keypad;
    const wchar_t* format;
    bool login;
    bool edit;
  };
  for (const Case& c : {Case{3, 0, L"%.3f", false, false}, Case{1, 1, L"%.1f", true, false},
                        Case{0, 10, L"%.1f", false, true}, Case{7, 11, L"%.3f", true, true},
                        Case{-5, -21, L"%.1f", true, true}}) {
    DisplayOptions d;
    d.CoordDecimalNumber = c.decimals;
    d.IsEnableNumKeyboard = c.keypad;
    // Called after both source fields are set, since the format and the two keyboard flags are
    // computed here from their values at this moment.
    d.updateDerived();
    EXPECT_EQ(d.coordFormat, c.format) << c.decimals;
    EXPECT_EQ(d.numKeyboardForLogin, c.login) << c.keypad;
    EXPECT_EQ(d.numKeyboardForEdit, c.edit) << c.keypad;
  }
}

// User lists are also kept as text, with items such as L"5#1#Lamp". A separator inside a name
// would split the item in the wrong place when that text is read, so the characters , # $ and &
// are refused wherever they stand in the name.
TEST(UserListNames, RefuseListSeparators) {
  for (const wchar_t* bad : {L"a,b", L"#1", L"x$", L"&", L"Lamp, left"}) {
    DoPortSetting item{5, L"Lamp", 1};
    EXPECT_FALSE(item.setName(bad)) << bad;
    // A refused name leaves the old one in place, so callers can report the error without
    // restoring anything.
    EXPECT_EQ(item.name, L"Lamp");
    UserDiProcess process{4, L"Foot", 0, {}};
    EXPECT_FALSE(process.setName(bad)) << bad;
    EXPECT_EQ(process.name, L"Foot");
  }
  DoPortSetting item;
  // Spaces and brackets do not separate anything and are kept as entered.
  EXPECT_TRUE(item.setName(L"Lampe gauche (2)"));
  EXPECT_EQ(item.name, L"Lampe gauche (2)");
  // An empty name contains no separator and is accepted, so setName does not guarantee that an
  // item has a visible name.
  EXPECT_TRUE(item.setName(L""));
}

}  // namespace
