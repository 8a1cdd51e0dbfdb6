/*
 * Decides whether two copies of a parameter record differ, and computes values that follow from
 * other fields. Each inequality operator goes through its own record and returns true at the first
 * difference; reals mostly pass through nearlyEqual, while integers, flags and texts are compared
 * exactly. A field counts only if its operator names it, so a new setting must be added there by
 * hand. Derived values are stored, not recomputed on reading: the constructor fills in pulse
 * factors and camera offset once, and later changes of their inputs need another call.
 */
#include "shared/SysParaBlock.h"

#include <cmath>
#include <numbers>

#include "shared/ListText.h"

// The limit is absolute and strict: 0.05 and 0.0505 count as equal, 0.05 and 0.052 do not. A NaN
// differs from every value, itself included, so a record with a NaN compared here differs even
// from its own copy.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) < 0.001; }

namespace {

// A template because DoPortSetting and UserDiProcess are unrelated types that both have a name.
// The check comes before the move, so a refused name leaves the item as it was.
template <class Item>
bool setListName(Item& item, std::wstring newName) {
  if (!isListNameAllowed(newName)) return false;
  item.name = std::move(newName);
  return true;
}

// The three-field user lists: same count, then per item port, option and name.
bool portListsDiffer(const std::vector<DoPortSetting>& a, const std::vector<DoPortSetting>& b) {
  if (a.size() != b.size()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].port != b[i].port || a[i].option != b[i].option || a[i].name != b[i].name) return true;
  }
  return false;
}

bool slotsDiffer(const DoPortSetting& a, const DoPortSetting& b) {
  return a.port != b.port || a.option != b.option || a.name != b.name;
}

bool curvesDiffer(const std::vector<IntPair>& a, const std::vector<IntPair>& b) {
  if (a.size() != b.size()) return true;
  // Runs from the last node to the first. Testing before the decrement keeps the unsigned index in
  // range: size 3 visits 2, 1, 0, and an empty curve skips the loop.
  for (size_t i = a.size(); i-- > 0;) {
    if (!(a[i] == b[i])) return true;
  }
  return false;
}

bool positionsDiffer(const Position3d& a, const Position3d& b) {
  return !nearlyEqual(a.x, b.x) || !nearlyEqual(a.y, b.y) || !nearlyEqual(a.z, b.z);
}

}  // namespace

bool DoPortSetting::setName(std::wstring newName) { return setListName(*this, std::move(newName)); }
bool UserDiProcess::setName(std::wstring newName) { return setListName(*this, std::move(newName)); }

// ---------------------------------------------------------------------------------------------
// Port groups

bool DoPortGroup::operator!=(const DoPortGroup& other) const {
  // Slots are compared by position. doUsed, pwmUsed and comUnavailable take no part, so groups
  // that differ only there count as equal.
  for (int i = 0; i < kDoSlotCount; ++i) {
    if (slotsDiffer(doPorts[i], other.doPorts[i])) return true;
  }
  if (portListsDiffer(userDoList, other.userDoList)) return true;
  return CustomDOStr != other.CustomDOStr;
}

bool DiPortGroup::operator!=(const DiPortGroup& other) const {
  for (int i = 0; i < kDiSlotCount; ++i) {
    if (slotsDiffer(diPorts[i], other.diPorts[i])) return true;
  }
  if (portListsDiffer(alarmDiList, other.alarmDiList)) return true;
  if (portListsDiffer(userDiList, other.userDiList)) return true;
  // The counts must match before the loop indexes both lists with one i. Order matters for
  // processes and for their steps.
  if (userDiProcessList.size() != other.userDiProcessList.size()) return true;
  for (size_t i = 0; i < userDiProcessList.size(); ++i) {
    const UserDiProcess& a = userDiProcessList[i];
    const UserDiProcess& b = other.userDiProcessList[i];
    if (a.port != b.port || a.option != b.option || a.name != b.name) return true;
    if (a.steps.size() != b.steps.size()) return true;
    for (size_t s = 0; s < a.steps.size(); ++s) {
      // The step value is compared exactly: it names a port number.
      if (a.steps[s].code != b.steps[s].code || a.steps[s].value != b.steps[s].value) return true;
    }
  }
  return AlarmDIStr != other.AlarmDIStr || UserDIStr != other.UserDIStr ||
         UserDIProcessStr != other.UserDIProcessStr;
}

bool DaPortGroup::operator!=(const DaPortGroup& other) const {
  for (int i = 0; i < kDaSlotCount; ++i) {
    const DaPortSetting& a = daPorts[i];
    const DaPortSetting& b = other.daPorts[i];
    // The slot's name and the daUsed table are not compared.
    if (a.port != b.port || !nearlyEqual(a.maxValue, b.maxValue) ||
        !nearlyEqual(a.standbyValue, b.standbyValue)) {
      return true;
    }
  }
  return false;
}

bool AdPortGroup::operator!=(const AdPortGroup& other) const {
  for (int i = 0; i < kAdSlotCount; ++i) {
    const AdPortSetting& a = adPorts[i];
    const AdPortSetting& b = other.adPorts[i];
    // The calibration sizes are checked here so that the loop below can index both lists. name and
    // ADCaliStr take no part: a new text matters only once calibration has been rebuilt from it.
    if (!nearlyEqual(a.HeightMessureAdRange_min, b.HeightMessureAdRange_min) ||
        !nearlyEqual(a.HeightMessureAdRange_max, b.HeightMessureAdRange_max) || a.port != b.port ||
        a.calibration.size() != b.calibration.size()) {
      return true;
    }
    for (size_t p = 0; p < a.calibration.size(); ++p) {
      if (!nearlyEqual(a.calibration[p].measured, b.calibration[p].measured) ||
          !nearlyEqual(a.calibration[p].value, b.calibration[p].value)) {
        return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Axes

bool HomingSetting::operator!=(const HomingSetting& o) const {
  return SampleSignal != o.SampleSignal || HomeTriggerLogicType != o.HomeTriggerLogicType ||
         FindOriginDirection != o.FindOriginDirection ||
         !nearlyEqual(FindOriginOffset, o.FindOriginOffset) ||
         !nearlyEqual(FindOriginFastSpeed, o.FindOriginFastSpeed) ||
         !nearlyEqual(FindOriginSlowSpeed, o.FindOriginSlowSpeed) || FindOriginNO != o.FindOriginNO ||
         FindOriginInMaunEnd != o.FindOriginInMaunEnd;
}

bool AxisSetting::computePulseFactors(bool demoCard) {
  double perUnit = 0.0;
  double perMm = 0.0;
  // Only a present axis still at 1 pulse gets the demo value, and PulseNumMotorPreCycle itself
  // stays 1. Outside demo mode the 1 is used as it stands: a pitch of 10 then gives 0.1 pulses per
  // mm.
  const double pulses = demoCard && pulsesUnset() ? kDemoPulsesPerCycle : PulseNumMotorPreCycle;
  if (isLinear()) {
    // Negating the test refuses a NaN pitch along with 0 and negative ones.
    if (!(ScrewPitch > 0.0)) return false;
    // The unit of a linear axis is the millimetre, so both factors are the same: 10000 pulses over
    // a pitch of 10 give 1000.
    perUnit = perMm = pulses / ScrewPitch;
  } else {
    if (!(RotateAxisDiameter > 0.0)) return false;
    const double perTurn = pulses * GearReducerRatio;
    // One turn moves the surface by the circumference. With 10000 pulses, ratio 1 and diameter 50
    // that is 10000 / 157.08, about 63.66 pulses per mm, and 10000 / 360, about 27.78 per degree.
    perMm = perTurn / (std::numbers::pi * RotateAxisDiameter);
    perUnit = perTurn / 360.0;
  }
  // Catches what the divisor tests miss: a pulse count of 0 gives factor 0, and extreme values can
  // overflow to infinity. The locals keep the old pair in place until both new factors have
  // passed.
  if (!std::isfinite(perUnit) || !std::isfinite(perMm) || !(perUnit > 0.0) || !(perMm > 0.0)) {
    return false;
  }
  pulsesPerUnit = perUnit;
  pulsesPerMm = perMm;
  return true;
}

bool AxisSetting::operator!=(const AxisSetting& o) const {
  // pulsesPerUnit and pulsesPerMm are not compared, as they are derived. Equal axes may still hold
  // different factors, for instance when one was computed for the demo card.
  return EnableType != o.EnableType || AxisNO != o.AxisNO || DoubleDriver != o.DoubleDriver ||
         !nearlyEqual(DoubleDriverErrorGate, o.DoubleDriverErrorGate) ||
         IsAssociated != o.IsAssociated || LimitTriggerLogicType != o.LimitTriggerLogicType ||
         AlarmTriggerLogicType != o.AlarmTriggerLogicType || EnableSoftLimit != o.EnableSoftLimit ||
         !nearlyEqual(WorkTravel_min, o.WorkTravel_min) ||
         !nearlyEqual(WorkTravel_max, o.WorkTravel_max) ||
         !nearlyEqual(PulseNumMotorPreCycle, o.PulseNumMotorPreCycle) ||
         !nearlyEqual(GearReducerRatio, o.GearReducerRatio) || !nearlyEqual(ScrewPitch, o.ScrewPitch) ||
         !nearlyEqual(RotateAxisDiameter, o.RotateAxisDiameter) || homing != o.homing;
}

bool WireFeedAxisSetting::operator!=(const WireFeedAxisSetting& o) const {
  // WaitMachineSteadyTime is not compared, so records that differ in it alone count as equal.
  return WireFeedAxisPortId != o.WireFeedAxisPortId || !nearlyEqual(WireFeedAxisEQ, o.WireFeedAxisEQ) ||
         !nearlyEqual(WireFeedAxisGearRatio, o.WireFeedAxisGearRatio) ||
         !nearlyEqual(ManualWireFeedSpeed, o.ManualWireFeedSpeed);
}

// ---------------------------------------------------------------------------------------------
// Software, work and layer records

bool SoftSetting::viewFieldsDiffer(const SoftSetting& o) const {
  return Lang != o.Lang || UIRefreshCycle != o.UIRefreshCycle || EnableRuler != o.EnableRuler ||
         ShowManufacturerName != o.ShowManufacturerName || uiFontSize != o.uiFontSize ||
         uiLargeFontSize != o.uiLargeFontSize || AutoModeSwitchType != o.AutoModeSwitchType;
}

bool SoftSetting::operator!=(const SoftSetting& o) const {
  // File paths, card type, user level, mode flags and the AtomicWord members are left out, so a
  // new card connection or a homed axis does not make the settings differ.
  return viewFieldsDiffer(o) || EnableGeneralLog != o.EnableGeneralLog ||
         EnableDebugLog != o.EnableDebugLog ||
         IsSaveLayerParaWtihGraphFile != o.IsSaveLayerParaWtihGraphFile ||
         FindOriginWhenSystemStart != o.FindOriginWhenSystemStart ||
         IsHintBoxStartWork != o.IsHintBoxStartWork ||
         AutoCalcKeyboardMoveStepLength != o.AutoCalcKeyboardMoveStepLength ||
         !nearlyEqual(KeyboardMoveStepLength, o.KeyboardMoveStepLength) || DoubleCoord != o.DoubleCoord;
}

bool LaserRamp::operator!=(const LaserRamp& o) const {
  // Fields that the type does not use count too: with type 1, a ramp over a time, a changed length
  // is still a difference.
  return type != o.type || time != o.time || timeDelay != o.timeDelay || !nearlyEqual(length, o.length) ||
         !nearlyEqual(lengthDelay, o.lengthDelay) || minPowerPercent != o.minPowerPercent ||
         minDaPercent != o.minDaPercent;
}

bool WorkSetting::operator!=(const WorkSetting& o) const {
  // The jog settings, isDryRun, the loop values, JobState and laserShutterOpen are left out, so a
  // running job does not make the settings differ.
  return !nearlyEqual(ForwardBackwardLength, o.ForwardBackwardLength) ||
         !nearlyEqual(ForwardBackwardSpeed, o.ForwardBackwardSpeed) ||
         !nearlyEqual(GasPressure, o.GasPressure) ||
         AutoAlignToolBeforeManu != o.AutoAlignToolBeforeManu ||
         ReturnPtTypeAfterManu != o.ReturnPtTypeAfterManu ||
         IsDisableZAxisInIdelMove != o.IsDisableZAxisInIdelMove ||
         !nearlyEqual(EmptyMoveSpeed, o.EmptyMoveSpeed) || !nearlyEqual(MinManuSpeed, o.MinManuSpeed) ||
         !nearlyEqual(MoveAcc, o.MoveAcc) || AccTime != o.AccTime ||
         interpolationPeriodUs != o.interpolationPeriodUs ||
         !nearlyEqual(EStopDecelerateRatio, o.EStopDecelerateRatio) || LaserType != o.LaserType ||
         LaserControlType != o.LaserControlType || LaserPwmPort != o.LaserPwmPort ||
         LaserSerialPort != o.LaserSerialPort || LaserSerialBaudRate != o.LaserSerialBaudRate ||
         LaserDAKeepOutput != o.LaserDAKeepOutput || EnableAuxLaser != o.EnableAuxLaser ||
         AuxLaserPwmPort != o.AuxLaserPwmPort || PtLaserPWMDuty != o.PtLaserPWMDuty ||
         PtLaserPWMFreq != o.PtLaserPWMFreq || PtLaserPeakPower != o.PtLaserPeakPower ||
         PtLaserKeepTime != o.PtLaserKeepTime || LaserGateIsAutoInManu != o.LaserGateIsAutoInManu ||
         PtLaserIsOpenJointProtectGas != o.PtLaserIsOpenJointProtectGas ||
         pointPowerUp != o.pointPowerUp || pointPowerDown != o.pointPowerDown ||
         !nearlyEqual(simulationSpeed, o.simulationSpeed) || speedUnit != o.speedUnit ||
         accUnit != o.accUnit || doubleDriveCheckValue != o.doubleDriveCheckValue ||
         alarmClearWaitMs != o.alarmClearWaitMs || AlarmIsTwinkle != o.AlarmIsTwinkle ||
         !nearlyEqual(AlarmOnSecond, o.AlarmOnSecond) || !nearlyEqual(AlarmOffSecond, o.AlarmOffSecond) ||
         FootSwitchExtensionsType != o.FootSwitchExtensionsType;
}

bool LayerSetting::operator!=(const LayerSetting& o) const {
  // style, RecentFile and the texts PWMCurveNodes and FreqCurveNodes are not compared. The curves
  // count through their nodes, so a new text matters only once pwmCurve or freqCurve has been
  // rebuilt from it.
  return !nearlyEqual(MaunSpeed, o.MaunSpeed) || !nearlyEqual(FocusPos, o.FocusPos) ||
         NoManu != o.NoManu || NoCloseGasInManu != o.NoCloseGasInManu || IsPulseMode != o.IsPulseMode ||
         PulseWidth != o.PulseWidth || !nearlyEqual(PulseIntervalLenght, o.PulseIntervalLenght) ||
         IsEnableLaser != o.IsEnableLaser || PeakPower != o.PeakPower || PWMDuty != o.PWMDuty ||
         PWMFreq != o.PWMFreq || LaserOnParkingTime != o.LaserOnParkingTime ||
         LaserOnLagTime != o.LaserOnLagTime || LaserOffInAdvanceTime != o.LaserOffInAdvanceTime ||
         LaserMarkPointTime != o.LaserMarkPointTime || IsEnableAuxLaser != o.IsEnableAuxLaser ||
         AuxPeakPower != o.AuxPeakPower || AuxPWMDuty != o.AuxPWMDuty || AuxPWMFreq != o.AuxPWMFreq ||
         IsPowerAdjustWithSpeed != o.IsPowerAdjustWithSpeed ||
         IsFreqAdjustWithSpeed != o.IsFreqAdjustWithSpeed ||
         !nearlyEqual(ManuProtectGasPressure, o.ManuProtectGasPressure) ||
         !nearlyEqual(HeadProtectGasPressure, o.HeadProtectGasPressure) ||
         GasReachDelay != o.GasReachDelay || GasKeepDelay != o.GasKeepDelay ||
         !nearlyEqual(WireFeedSpeed, o.WireFeedSpeed) || WireFeedDelay != o.WireFeedDelay ||
         WireFeedAdvanceStopTime != o.WireFeedAdvanceStopTime ||
         !nearlyEqual(SwingHeadWorkVel, o.SwingHeadWorkVel) || slowStart != o.slowStart ||
         slowEnd != o.slowEnd || IsPreHeatMaun != o.IsPreHeatMaun ||
         PreHeatWeldPower != o.PreHeatWeldPower || Note != o.Note ||
         curvesDiffer(pwmCurve, o.pwmCurve) || curvesDiffer(freqCurve, o.freqCurve);
}

// ---------------------------------------------------------------------------------------------
// Drawing, height, vision and user records

bool ImportGraphSetting::operator!=(const ImportGraphSetting& o) const {
  return IsAutoFilterMicoGraph != o.IsAutoFilterMicoGraph || IsFilteOverlapGraph != o.IsFilteOverlapGraph ||
         IsLinkNearGraph != o.IsLinkNearGraph || IsAutoSmoothGraph != o.IsAutoSmoothGraph ||
         !nearlyEqual(MicoGraphGate, o.MicoGraphGate) || !nearlyEqual(OverlapGate, o.OverlapGate) ||
         !nearlyEqual(NearGarphGate, o.NearGarphGate) || !nearlyEqual(SmoothAccuracy, o.SmoothAccuracy);
}

bool AutoHeightSetting::operator!=(const AutoHeightSetting& o) const {
  // SensorZPos and runtimeZOffset, the two run-time terms of referenceZ, are left out, so a height
  // search does not make the settings differ.
  return Enable != o.Enable || !nearlyEqual(SysZPos, o.SysZPos) || IsAutoUp != o.IsAutoUp ||
         !nearlyEqual(IdelMoveUpH, o.IdelMoveUpH) || !nearlyEqual(ZTopLimt, o.ZTopLimt);
}

void VisionSetting::updateCameraOffset() {
  // First minus second on each axis: (120, 80, 0) and (100, 50, 0) give (20, 30, 0). This has to
  // run again after either position changes.
  CameraOffsetX = calibPosFirst.x - calibPosSecond.x;
  CameraOffsetY = calibPosFirst.y - calibPosSecond.y;
  CameraOffsetZ = calibPosFirst.z - calibPosSecond.z;
}

bool VisionSetting::operator!=(const VisionSetting& o) const {
  return CameraType != o.CameraType || VisionType != o.VisionType ||
         IsOpenPuginSoft != o.IsOpenPuginSoft || WaitMachineSteadyTime != o.WaitMachineSteadyTime ||
         RetryTime != o.RetryTime || VisionLinkType != o.VisionLinkType ||
         VisionSerialPort != o.VisionSerialPort || VisionSerialBaudRate != o.VisionSerialBaudRate ||
         VisionEthernerIPAddr != o.VisionEthernerIPAddr ||
         VisionEthernerAppPort != o.VisionEthernerAppPort ||
         CommunicationTimeout != o.CommunicationTimeout || IsDoTriggerCamera != o.IsDoTriggerCamera ||
         cameraParamA != o.cameraParamA || cameraParamB != o.cameraParamB ||
         ImageWidth != o.ImageWidth || ImageHeight != o.ImageHeight ||
         IsOriginInImageCenter != o.IsOriginInImageCenter ||
         VisionDoWhatFindFeatureFail != o.VisionDoWhatFindFeatureFail || IsSwitchXY != o.IsSwitchXY ||
         !nearlyEqual(CameraAngle, o.CameraAngle) || !nearlyEqual(ImageScaleX, o.ImageScaleX) ||
         !nearlyEqual(ImageScaleY, o.ImageScaleY) || positionsDiffer(calibPosFirst, o.calibPosFirst) ||
         positionsDiffer(calibPosSecond, o.calibPosSecond) ||
         positionsDiffer({CameraOffsetX, CameraOffsetY, CameraOffsetZ},
                         {o.CameraOffsetX, o.CameraOffsetY, o.CameraOffsetZ});
}

bool WorkpieceCounter::operator!=(const WorkpieceCounter& o) const {
  // WorkpieceCount_DoneNum is left out, so counting a finished piece is not a changed setting.
  return WorkpieceCount_Enable != o.WorkpieceCount_Enable ||
         WorkpieceCount_PlanNum != o.WorkpieceCount_PlanNum ||
         WorkpieceCount_DonePlanDoWhat != o.WorkpieceCount_DonePlanDoWhat;
}

std::wstring* LevelPasswords::forLevel(int level) {
  // The pointer leads into this record: it is valid only while the record lives, and writing
  // through it changes the stored text. Callers must allow for null.
  switch (level) {
    case 0: return &operatorPassword;
    case 1: return &craftDebugPassword;
    case 2: return &adminPassword;
    case 3: return &systemPassword;
    default: return nullptr;
  }
}

const std::wstring* LevelPasswords::forLevel(int level) const {
  // Shares the switch of the other overload. Dropping const is allowed because that overload
  // writes nothing, and the result is const again.
  return const_cast<LevelPasswords*>(this)->forLevel(level);
}

void DisplayOptions::updateDerived() {
  // The range is enforced first because coordFormat is built from the result: 7 becomes 3 and
  // gives "%.3f".
  if (CoordDecimalNumber < 1) CoordDecimalNumber = 1;
  if (CoordDecimalNumber > 3) CoordDecimalNumber = 3;
  coordFormat = L"%." + std::to_wstring(CoordDecimalNumber) + L"f";
  // Two decimal digits serve as two flags: 1 is login only, 10 edit only, 11 both. A hundreds
  // digit has no effect.
  numKeyboardForLogin = IsEnableNumKeyboard % 10 != 0;
  numKeyboardForEdit = (IsEnableNumKeyboard / 10) % 10 != 0;
}

// ---------------------------------------------------------------------------------------------

SysParaBlock::SysParaBlock() {
  // The default axis passes the checks, so the result needs no test. Copying a block does not come
  // through here: the copy takes over the source's derived values as they are.
  for (AxisSetting& axis : axes) axis.computePulseFactors();
  vision.updateCameraOffset();
}

bool SysParaBlock::layersDiffer(const SysParaBlock& other) const {
  // Stops at the first differing layer without telling which. What LayerSetting's operator leaves
  // out does not count here either, so a change of style alone returns false.
  for (int i = 0; i < kLayerCount; ++i) {
    if (layers[i] != other.layers[i]) return true;
  }
  return false;
}
