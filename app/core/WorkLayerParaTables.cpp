// The work table (job-wide working settings, section "WorkParam") and the layer table (process
// parameters of one layer; the template of the eleven per-layer tables).
#include "app/core/ParaTableRows.h"

namespace paratables {

namespace {

// Position 0, the start, is the default of WCP.ReturnPtTypeAfterManu.
const wchar_t* const kReturnTo[] = {L"WorkDone_ReturnTo_Start", L"WorkDone_ReturnTo_End",
                                    L"WorkDone_ReturnTo_Origin"};
// The spelling is part of the text keys. Correcting it here alone would leave the language pack
// without a matching entry.
const wchar_t* const kFindFeatureFail[] = {
    L"pr_Vision_DoWhatWhenFindFeautreFial_operatorHelp",
    L"pr_Vision_DoWhatWhenFindFeautreFial_operatorSelect",
    L"pr_Vision_DoWhatWhenFindFeautreFial_jumpOverPath"};
const wchar_t* const kDonePlanDo[] = {L"DonePlanDo_OperorSlect", L"DonePlanDo_HintMsgBox"};
// Shared by LP.SlowStartType and LP.SlowEndType, so a new entry shows up in both and needs the
// upper limit 2 raised in both rows. Position 0 is no control, 1 goes by time and 2 by length.
const wchar_t* const kPowerCtrlType[] = {L"pl_PowerCtrlType_No", L"pl_PowerCtrlType_Time",
                                         L"pl_PowerCtrlType_Len"};

}  // namespace

// Builds the 28 rows of the work table, positions 0 to 27. Not all fields come from b.work: the
// manual wire feed speed, the vision choice and the workpiece counter lie in other parts of the
// block. The order matters inside this function too, because one description is set by position at
// the end.
std::vector<ParaDef> buildWorkParaRows(SysParaBlock& b) {
  WorkSetting& w = b.work;
  RowList t;
  t.section(L"WorkParam");
  // 0-10: the point weld of the machining panel
  t.intRow(L"WCP.PtLaserPeakPower", L"pr_Maun_Laser_PeakPower", w.PtLaserPeakPower, L"100", 0, 100, kUnitPercent, L"%");
  t.intRow(L"WCP.PtLaserPWMDuty", L"pr_Maun_Laser_PWMDuty", w.PtLaserPWMDuty, L"10", 0, 100, kUnitPercent, L"%");
  // The lower limit 1 keeps the frequency from being 0, which would have no period. With the
  // defaults, 1000 Hz gives a period of 1 ms, and a duty of 10 percent is 0.1 ms on.
  t.intRow(L"WCP.PtLaserPWMFreq", L"pr_Maun_Laser_PWMFreq", w.PtLaserPWMFreq, L"1000", 1, 65000, kUnitHz, L"Hz");
  t.intRow(L"WCP.PtLaserKeepTime", L"pr_Maun_Laser_LengthOfTimeLaser", w.PtLaserKeepTime, L"1000", 0, 9999, kUnitMs);
  t.intRow(L"WCP.PtLaserPowerUpTime", L"pr_Maun_Laser_SlopeUpTime", w.pointPowerUp.time, L"100", 0, 9999, kUnitMs);
  // The PWM rows go with minPowerPercent and the DA rows with minDaPercent. Here PWM comes first,
  // while the layer table lists DA first, so rows copied between the tables need their fields
  // checked. The lower limit is 5 here and 0 there.
  t.intRow(L"WCP.PtLaserPowerUpPWM", L"pr_Maun_Laser_SlopeUpPWM", w.pointPowerUp.minPowerPercent, L"10", 5, 100, kUnitPercent);
  t.intRow(L"WCP.PtLaserPowerUpDA", L"pr_Maun_Laser_SlopeUpDA", w.pointPowerUp.minDaPercent, L"10", 5, 100, kUnitPercent);
  t.intRow(L"WCP.PtLaserPowerDownTime", L"pr_Maun_Laser_SlopeDownTime", w.pointPowerDown.time, L"100", 0, 9999, kUnitMs);
  t.intRow(L"WCP.PtLaserPowerDownPWM", L"pr_Maun_Laser_SlopeDownPWM", w.pointPowerDown.minPowerPercent, L"10", 5, 100, kUnitPercent);
  t.intRow(L"WCP.PtLaserPowerDownDA", L"pr_Maun_Laser_SlopeDownDA", w.pointPowerDown.minDaPercent, L"10", 5, 100, kUnitPercent);
  t.boolRow(L"WCP.PtLaserIsOpenJointProtectGas", L"pr_Maun_Laser_IsOpenJointProtectGas", w.PtLaserIsOpenJointProtectGas, L"0");
  // 11-12
  t.realRow(L"WCP.GasPressure", L"pr_Maun_GasPressure", w.GasPressure, L"5", 0, 9999, kUnitBar);
  t.realRow(L"WCP.ManualWireFeedSpeed", L"pr_Maun_WireFeedSpeed", b.wireFeedAxis.ManualWireFeedSpeed, L"1", 0, 999, kUnitMmPerS);
  // 13-16: idle moves and process speed
  t.realRow(L"WCP.EmptyMoveSpeed", L"pr_Maun_Para_EmptyMoveSpeed", w.EmptyMoveSpeed, L"30.0", 0.2, 600, kUnitMmPerS, L"mm/s", L"de0_1");
  // At a constant 1000 mm/s2, the default speed of 30 mm/s is reached after 0.03 s and 0.45 mm.
  t.realRow(L"WCP.MoveAcc", L"pr_Maun_Para_WorkAcc", w.MoveAcc, L"1000.0", 100, 15000, kUnitMmPerS2, L"mm/s2", L"de3");
  t.intRow(L"WCP.AccTime", L"pr_Maun_Para_WorkAccTime", w.AccTime, L"200", 60, 250, kUnitMs, L"ms");
  t.realRow(L"WCP.MinManuSpeed", L"pr_Maun_Para_MinWorkSpeed", w.MinManuSpeed, L"10.0", 0, 100, kUnitMmPerS, L"mm/s");
  // 17-19: job switches
  t.boolRow(L"WCP.AutoAlignToolBeforeManu", L"pr_Maun_WorkCtrl_AutoAlignToolFirst", w.AutoAlignToolBeforeManu, L"0");
  t.boolRow(L"WCP.LaserGateIsAutoInManu", L"pr_Maun_WorkCtrl_AutoCtrlLaserShutter", w.LaserGateIsAutoInManu, L"0");
  t.boolRow(L"WCP.IsDisableZAxisInIdelMove", L"pr_Maun_WorkCtrl_IsDisableZAxisIdelMove", w.IsDisableZAxisInIdelMove, L"0");
  // 20-23
  t.enumRow(L"WCP.ReturnPtTypeAfterManu", L"pr_Maun_WorkCtrl_WorkDone_ReturnTo", w.ReturnPtTypeAfterManu, L"0", 0, 2, opts(kReturnTo));
  // With the defaults of this row and the next, 10 mm at 10 mm/s, the move takes about one second.
  t.realRow(L"WCP.ForwardBackwardLength", L"pr_Maun_WorkCtrl_BackwardForwardLen", w.ForwardBackwardLength, L"10", 0, 9999, kUnitMm, L"mm");
  t.realRow(L"WCP.ForwardBackwardSpeed", L"pr_Maun_WorkCtrl_BackwardForwardSpeed", w.ForwardBackwardSpeed, L"10", 0, 9999, kUnitMmPerS, L"mm/s");
  t.enumRow(L"WCP.VisionDoWhatFindFeatureFail", L"pr_Maun_VisionCtrl_DoWhatWhenFindFeautreFial", b.vision.VisionDoWhatFindFeatureFail, L"0", 0, 2, opts(kFindFeatureFail));
  // 24-27: workpiece counter
  WorkpieceCounter& c = b.workpieceCounter;
  t.boolRow(L"WPC.WorkpieceCount_Enable", L"pr_Maun_WorkpieceCount_Enable", c.WorkpieceCount_Enable, L"0");
  // The plan is at least 1 while the done count starts at 0, so a counter with default settings
  // begins below its plan.
  t.intRow(L"WPC.WorkpieceCount_PlanNum", L"pr_Maun_WorkpieceCount_PlanNum", c.WorkpieceCount_PlanNum, L"1", 1, 9999999);
  t.intRow(L"WPC.WorkpieceCount_DoneNum", L"pr_Maun_WorkpieceCount_DoneNum", c.WorkpieceCount_DoneNum, L"0", 0, 9999999);
  t.enumRow(L"WPC.WorkpieceCount_DonePlanDoWhat", L"pr_Maun_WorkpieceCount_DonePlanDoWhat", c.WorkpieceCount_DonePlanDoWhat, L"0", 0, 1, opts(kDonePlanDo));
  std::vector<ParaDef> rows = t.take();
  // The index is the position in the table: 11 point weld rows, 2 rows after them, then two more
  // before WCP.AccTime make 15. A row added or removed above shifts it, and the description would
  // silently land on another row. The real rows before it pass their description as the last
  // argument instead.
  rows[15].description = L"de4";  // WCP.AccTime
  return rows;
}

// Builds the 49 rows of the layer table, positions 0 to 48, on the first layer only. As these rows
// are the template for the other layers, a changed default, limit or position here concerns more
// than layer 0.
std::vector<ParaDef> buildLayerParaRows(SysParaBlock& b) {
  LayerSetting& l = b.layers[0];
  RowList t;
  t.section(L"LayerParam");
  // 0-3: work
  t.boolRow(L"LP.NoManu", L"pl_Work_NotWork", l.NoManu, L"0");
  t.realRow(L"LP.MaunSpeed", L"pl_Work_WorkSpeed", l.MaunSpeed, L"20", 0.1, 500, kUnitMmPerS, L"mm/s");
  // The focus position is signed, and its default 0 lies in the middle of the range.
  t.realRow(L"LP.FocusPos", L"pl_Work_FocusPos", l.FocusPos, L"0", -100, 100, kUnitMm);
  t.boolRow(L"LP.NoCloseGasInManu", L"pl_Work_KeepGasOn", l.NoCloseGasInManu, L"0");
  // 4-18: laser
  t.boolRow(L"LP.IsEnableLaser", L"pl_Larser_IsEnable", l.IsEnableLaser, L"1");
  t.boolRow(L"LP.IsEnableAuxLaser", L"pl_Larser_Aux_IsEnable", l.IsEnableAuxLaser, L"0");
  t.boolRow(L"LP.IsPulseMode", L"pl_Larser_PulseMode", l.IsPulseMode, L"0");
  t.intRow(L"LP.PulseWidth", L"pl_Larser_PulseWidth", l.PulseWidth, L"1", 1, 1000, kUnitMs, L"ms");
  // Pulses are spaced by length and not by time, so their rate depends on the speed. At the
  // default 20 mm/s, an interval of 1 mm is one pulse every 50 ms, or 20 a second, each 1 ms wide
  // by default.
  t.realRow(L"LP.PulseIntervalLenght", L"pl_Larser_PulseIntervalLength", l.PulseIntervalLenght, L"1.0", 0.001, 5000, kUnitMm);
  t.intRow(L"LP.PeakPower", L"pl_Larser_PeakPower", l.PeakPower, L"100", 0, 100, kUnitPercent, L"%");
  t.intRow(L"LP.PWMDuty", L"pl_Larser_PWMDuty", l.PWMDuty, L"30", 0, 100, kUnitPercent, L"%");
  // With the defaults, 1000 Hz and a duty of 30 percent, the signal is on for 0.3 ms of each 1 ms
  // period.
  t.intRow(L"LP.PWMFreq", L"pl_Larser_PWMFreq", l.PWMFreq, L"1000", 1, 65000, kUnitHz, L"Hz");
  t.intRow(L"LP.LaserOnParkingTime", L"pl_Larser_ParkingTime", l.LaserOnParkingTime, L"0", 0, 9999, kUnitMs, L"ms");
  t.intRow(L"LP.LaserOnLagTime", L"pl_Larser_OnLagTime", l.LaserOnLagTime, L"0", 0, 9999, kUnitMs, L"ms");
  t.intRow(L"LP.LaserOffInAdvanceTime", L"pl_Larser_OffInAdvanceTime", l.LaserOffInAdvanceTime, L"0", 0, 9999, kUnitMs, L"ms");
  t.intRow(L"LP.LaserMarkPointTime", L"pl_Larser_MarkPointTime", l.LaserMarkPointTime, L"20", 0, 9999, kUnitMs, L"ms");
  // The three auxiliary rows repeat the defaults and limits of the main laser's peak power, duty
  // and frequency, but have fields of their own. A limit changed for one laser does not carry over
  // to the other.
  t.intRow(L"LP.AuxPeakPower", L"pl_Larser_Aux_PeakPower", l.AuxPeakPower, L"100", 0, 100, kUnitPercent, L"%");
  t.intRow(L"LP.AuxPWMDuty", L"pl_Larser_Aux_PWMDuty", l.AuxPWMDuty, L"30", 0, 100, kUnitPercent, L"%");
  t.intRow(L"LP.AuxPWMFreq", L"pl_Larser_Aux_PWMFreq", l.AuxPWMFreq, L"1000", 1, 65000, kUnitHz, L"Hz");
  // 19-22: gas
  t.intRow(L"LP.GasReachDelay", L"pl_Gas_OpenDelay", l.GasReachDelay, L"0", 0, 9999, kUnitMs, L"ms");
  t.intRow(L"LP.GasKeepDelay", L"pl_Gas_CloseDelay", l.GasKeepDelay, L"0", 0, 9999, kUnitMs, L"ms");
  t.realRow(L"LP.ManuProtectGasPressure", L"pl_Gas_JointProtectGasPressure", l.ManuProtectGasPressure, L"5", 0, 9999, kUnitBar);
  t.realRow(L"LP.HeadProtectGasPressure", L"pl_Gas_OpticProtectGasPressure", l.HeadProtectGasPressure, L"5", 0, 9999, kUnitBar);
  // 23-29: slow start
  LaserRamp& s = l.slowStart;
  // Time and length settings are kept side by side, and the type tells them apart: 0 for none, 1
  // for time in ms, 2 for length in mm. With the default 0, slow start is off.
  t.enumRow(L"LP.SlowStartType", L"pl_PowerCtrl_SlowUp_Type", s.type, L"0", 0, 2, opts(kPowerCtrlType));
  t.intRow(L"LP.SlowStartTime", L"pl_PowerCtrl_SlowUp_Time", s.time, L"0", 0, 10000, kUnitMs, L"ms");
  // Length and time are tied by the working speed: at the default 20 mm/s, a length of 5 mm lasts
  // 250 ms.
  t.realRow(L"LP.SlowStartLen", L"pl_PowerCtrl_SlowUp_Len", s.length, L"0", 0, 5000, kUnitMm, L"mm");
  t.intRow(L"LP.SlowStartTimeDelay", L"pl_PowerCtrl_SlowUp_PostponeLaserTime", s.timeDelay, L"0", 0, 300, kUnitMs, L"ms");
  t.realRow(L"LP.SlowStartLenDelay", L"pl_PowerCtrl_SlowUp_PostponeLaserLen", s.lengthDelay, L"0", 0, 20, kUnitMm, L"mm");
  t.intRow(L"LP.SlowStartMinDAPrecent", L"pl_PowerCtrl_SlowUp_StartDA", s.minDaPercent, L"1", 0, 100, kUnitPercent, L"%");
  t.intRow(L"LP.SlowStartMinPowerPrecent", L"pl_PowerCtrl_SlowUp_StartPWM", s.minPowerPercent, L"20", 0, 100, kUnitPercent, L"%");
  // 30-36: slow end
  LaserRamp& e = l.slowEnd;
  // The seven slow end rows mirror the slow start rows in order, defaults and limits, on a second
  // LaserRamp. Keep both groups in step when a limit changes.
  t.enumRow(L"LP.SlowEndType", L"pl_PowerCtrl_SlowDowm_Type", e.type, L"0", 0, 2, opts(kPowerCtrlType));
  t.intRow(L"LP.SlowEndTime", L"pl_PowerCtrl_SlowDowm_Time", e.time, L"0", 0, 10000, kUnitMs, L"ms");
  t.realRow(L"LP.SlowEndLen", L"pl_PowerCtrl_SlowDowm_Len", e.length, L"0", 0, 5000, kUnitMm, L"mm");
  t.intRow(L"LP.SlowEndTimeDelay", L"pl_PowerCtrl_SlowDowm_PostponeLaserTime", e.timeDelay, L"0", 0, 300, kUnitMs, L"ms");
  t.realRow(L"LP.SlowEndLenDelay", L"pl_PowerCtrl_SlowDowm_PostponeLaserLen", e.lengthDelay, L"0", 0, 20, kUnitMm, L"mm");
  t.intRow(L"LP.SlowEndMinDAPrecent", L"pl_PowerCtrl_SlowDowm_StartDA", e.minDaPercent, L"1", 0, 100, kUnitPercent, L"%");
  t.intRow(L"LP.SlowEndMinPowerPrecent", L"pl_PowerCtrl_SlowDowm_StartPWM", e.minPowerPercent, L"20", 0, 100, kUnitPercent, L"%");
  // 37-44: preheating, swing head, wire feed, curves
  t.boolRow(L"LP.IsPreHeatMaun", L"pl_PreHeat_Enable", l.IsPreHeatMaun, L"0");
  t.intRow(L"LP.PreHeatWeldPower", L"pl_PreHeat_LaserPower", l.PreHeatWeldPower, L"20", 0, 100, kUnitPercent, L"%");
  // The unit text is the row's own, as kUnitOwn is given. 4000 rpm is about 67 turns a second.
  t.realRow(L"LP.SwingHeadWorkVel", L"ph_SwingHead_WorkVel", l.SwingHeadWorkVel, L"4000", 0, 9999, kUnitOwn, L"rpm");
  t.realRow(L"LP.WireFeedSpeed", L"pl_WireFeed_Speed", l.WireFeedSpeed, L"0", 0, 9999, kUnitMmPerS);
  t.intRow(L"LP.WireFeedDelay", L"pl_WireFeed_ReachDealy", l.WireFeedDelay, L"0", 0, 9999, kUnitMs);
  t.intRow(L"LP.WireFeedAdvanceStopTime", L"pl_WireFeed_AdvanceStopTime", l.WireFeedAdvanceStopTime, L"0", 0, 5000, kUnitMs);
  // This switch and the next only turn the curves on or off; the nodes are kept as texts in rows
  // 46 and 47.
  t.boolRow(L"LP.IsPowerAdjustWithSpeed", L"pl_LarserPara_EnablePVcurve", l.IsPowerAdjustWithSpeed, L"0");
  t.boolRow(L"LP.IsFreqAdjustWithSpeed", L"pl_LarserPara_EnableFVcurve", l.IsFreqAdjustWithSpeed, L"0");
  // 45-48: texts
  t.textRow(L"LP.Note", L"pl_AuxSave_Notes", l.Note);
  // Text rows pass no default and no limits, so nothing in this call restricts what the node text
  // may contain. Code that reads the nodes has to cope with an empty or malformed text.
  t.textRow(L"LP.PWMCurveNodes", L"pl_AuxSave_PWMDutyNodes", l.PWMCurveNodes);
  t.textRow(L"LP.FreqCurveNodes", L"pl_AuxSave_PWMFreqNodes", l.FreqCurveNodes);
  t.textRow(L"LP.RecentFile", L"pl_AuxSave_RecentOpenFile", l.RecentFile);
  return t.take();
}

}  // namespace paratables
