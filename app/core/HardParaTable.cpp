// The hardware table: axes and homing, laser, gas, swing head, wire feed, signal outputs and
// inputs, system switches, handwheel, automatic height, height measurement, vision and the
// list texts of the IO ports.
#include "app/core/ParaTableRows.h"

namespace paratables {

namespace {

// The index is the axis number used throughout the table: 0 is X and 3 is A. Labels carry the
// letter, keys the number.
const wchar_t* const kAxisLetters[kAxisCount] = {L"X", L"Y", L"Z", L"A"};

// The order matters twice: the position is the stored number, and addAxisRows offers the X axis
// only the first entry, so the linear type must stay in front.
const wchar_t* const kAxisTypes[] = {L"ph_AxisType_Linear", L"ph_AxisType_Rotate_Normal",
                                     L"ph_AxisType_Rotate_Fastest_Return",
                                     L"ph_AxisType_Rotate_NO_Origin"};
// Shared by every limit, alarm and home switch row of the four axes.
const wchar_t* const kSwitchTypes[] = {L"ph_Axis_IOType_NO", L"ph_Axis_IOType_NC"};
const wchar_t* const kHomeDirections[] = {L"ph_AxisFindZero_Pos", L"ph_AxisFindZero_Neg",
                                          L"ph_AxisFindZero_No"};
const wchar_t* const kHomeSignals[] = {L"ph_AxisFindZero_Sample_Limit",
                                       L"ph_AxisFindZero_Sample_Origin",
                                       L"ph_AxisFindZero_Sample_Origin_smart"};
// The texts count from 1 but the row's range is 0 to 3, so its values count from 0.
const wchar_t* const kHomeOrder[] = {L"1", L"2", L"3", L"4"};

// Three laser types are offered; the array holds a fourth, empty text.
const wchar_t* const kLaserTypes[] = {L"ph_Laser_Std", L"ph_Laser_Raycus", L"ph_Laser_IPG", L""};
const wchar_t* const kLaserCtrlTypes[] = {L"ph_LaserCtrlType_IO", L"ph_LaserCtrlType_Net",
                                          L"ph_LaserCtrlType_CardSerial",
                                          L"ph_LaserCtrlType_PCSerial"};
// Shared by the serial ports of the laser and of the vision system, whose rows both have the range
// 0 to 4. A rate added here needs a new maximum in both.
const wchar_t* const kBaudRates[] = {L"9600", L"19200", L"38400", L"57600", L"115200"};
const wchar_t* const kFootSwitchTypes[] = {L"ph_FontSwitchType_Normal", L"ph_FontSwitchType_Pause",
                                           L"ph_FontSwitchType_Reserve"};
const wchar_t* const kAutoModeTypes[] = {L"AutoModeType_Normal", L"AutoModeType_SoftBtn",
                                         L"AutoModeType_DiShift"};
const wchar_t* const kWheelTypes[] = {L"ph_Wheel_type_No", L"ph_Wheel_type_Normal",
                                      L"ph_Wheel_type_Wireless"};
// Five camera types are offered; the array holds a sixth, empty text.
const wchar_t* const kCameraTypes[] = {L"ph_CameraType_None", L"ph_CameraType_Smart_RM500",
                                       L"ph_CameraType_Smart_ONet", L"ph_CameraType_Plugin_M1",
                                       L"ph_CameraType_Plugin_M2", L""};
// All four entries are offered, the empty ones included, which matches the row's range of 0 to 3.
const wchar_t* const kVisionTypes[] = {L"ph_VisionmType_RM500", L"", L"", L""};
const wchar_t* const kVisionLinkTypes[] = {L"ph_Vision_LinkType_Serial",
                                           L"ph_Vision_LinkType_Ethernet"};

// "A2.ScrewPitch", "FZA2.FindOriginOffset": an axis key from its prefix, axis and name.
std::wstring axisKey(const wchar_t* prefix, int a, const wchar_t* name) {
  // The axis number counts from 0, so the X axis has the keys "A0." and "FZA0.".
  return prefix + std::to_wstring(a) + L"." + name;
}

// Rows 14a .. 14a + 13.
void addAxisRows(RowList& t, AxisSetting& x, int a) {
  // The two names of a row follow different schemes: for a = 2 the first row has the key
  // "A2.AxisNO" and the label "ph_Axis_Z_NO".
  const std::wstring label = std::wstring(L"ph_Axis_") + kAxisLetters[a] + L"_";
  auto key = [a](const wchar_t* name) { return axisKey(L"A", a, name); };
  // The default depends on the axis: a + 1 gives X port 1, Y port 2, Z port 3 and A port 4, so no
  // two axes start on the same port.
  t.portRow(kParaAxis, key(L"AxisNO"), label + L"NO", x.AxisNO, std::to_wstring(a + 1), 0, 4);
  // X can only be linear: one option and a range of 0 to 0. The other axes have all four types and
  // start with 1, ph_AxisType_Rotate_Normal. Both branches add exactly one row, which keeps every
  // axis at 14 rows.
  if (a == 0) {
    t.enumRow(key(L"EnableType"), label + L"Type", x.EnableType, L"0", 0, 0, opts(kAxisTypes, 1));
  } else {
    t.enumRow(key(L"EnableType"), label + L"Type", x.EnableType, L"1", 0, 3, opts(kAxisTypes));
  }
  t.pulseRow(key(L"PulseNumMotorPreCycle"), label + L"PulseNumMotorPreCycle", x.PulseNumMotorPreCycle, L"1", 1, 999999, kUnitPulsePerCycle, L"p/cycle");
  t.realRow(key(L"ScrewPitch"), label + L"ScrewPitch", x.ScrewPitch, L"10", 1, 50, kUnitMm, L"mm");
  t.realRow(key(L"GearReducerRatio"), label + L"GearReducerRatio", x.GearReducerRatio, L"1", 0.1, 1000);
  t.realRow(key(L"RotateAxisDiameter"), label + L"Diameter", x.RotateAxisDiameter, L"10", 0.1, 10000, kUnitMm);
  t.enumRow(key(L"LimitTriggerLogicType"), label + L"LimitSingleType", x.LimitTriggerLogicType, L"0", 0, 1, opts(kSwitchTypes));
  t.boolRow(key(L"EnableSoftLimit"), label + L"Enbale_SoftLimt", x.EnableSoftLimit, L"0");
  // An axis may be linear or rotary, so no single unit constant fits. The row brings its own text,
  // which names both millimetres and degrees.
  t.realRow(key(L"WorkTravel_min"), label + L"WorkTravel_min", x.WorkTravel_min, L"0", -9999, 99999, kUnitOwn, L"mm \\\u00b0");
  t.realRow(key(L"WorkTravel_max"), label + L"WorkTravel_max", x.WorkTravel_max, L"1500", -9999, 99999, kUnitOwn, L"mm \\\u00b0");
  t.boolRow(key(L"IsAssociated"), label + L"IsAssociated", x.IsAssociated, L"1");
  // Takes an axis port like AxisNO, with the same range of 0 to 4, but defaults to 0 for every
  // axis instead of a + 1.
  t.portRow(kParaAxis, key(L"DoubleDriver"), label + L"EnableDoubleDrive", x.DoubleDriver, L"0", 0, 4);
  t.realRow(key(L"DoubleDriverErrorGate"), label + L"DoubleDriveErrorGate", x.DoubleDriverErrorGate, L"0.0", 0, 5);
  t.enumRow(key(L"AlarmTriggerLogicType"), label + L"AlarmTriggerLogicType", x.AlarmTriggerLogicType, L"0", 0, 1, opts(kSwitchTypes));
}

// Rows 56 + 8a .. 56 + 8a + 7.
void addHomingRows(RowList& t, HomingSetting& h, int a) {
  const std::wstring label = std::wstring(L"ph_Axis_FindHome_") + kAxisLetters[a] + L"_";
  auto key = [a](const wchar_t* name) { return axisKey(L"FZA", a, name); };
  // One limit per axis in the order X, Y, Z, A. Y has the widest ranges: its offset goes from
  // -99999 to 999999 and both speeds go to 999999. The slow speed of A stops at 999, although its
  // fast speed may reach 9999.
  static constexpr double kOffsetMin[kAxisCount] = {-9999, -99999, -9999, -9999};
  static constexpr double kOffsetMax[kAxisCount] = {9999, 999999, 9999, 9999};
  static constexpr double kFastMax[kAxisCount] = {999, 999999, 9999, 9999};
  static constexpr double kSlowMax[kAxisCount] = {999, 999999, 9999, 999};
  t.enumRow(key(L"FindOriginDirection"), label + L"Dir", h.FindOriginDirection, L"0", 0, 2, opts(kHomeDirections));
  // The A axis starts with 1, ph_AxisFindZero_Sample_Origin; the other three start with 0,
  // ph_AxisFindZero_Sample_Limit.
  t.enumRow(key(L"SampleSignal"), label + L"SampleSignal", h.SampleSignal, a == 3 ? L"1" : L"0", 0, 2, opts(kHomeSignals));
  t.enumRow(key(L"HomeTriggerLogicType"), label + L"SwitchType", h.HomeTriggerLogicType, L"0", 0, 1, opts(kSwitchTypes));
  t.realRow(key(L"FindOriginOffset"), label + L"Offset", h.FindOriginOffset, L"0", kOffsetMin[a], kOffsetMax[a], kUnitOwn, L"mm \\\u00b0");
  // The defaults make the first search four times as fast as the second: 20 against 5 mm/s. Each
  // speed is only bound to its own range here, not to the other speed.
  t.realRow(key(L"FindOriginFastSpeed"), label + L"FirstVel", h.FindOriginFastSpeed, L"20", 0, kFastMax[a], kUnitMmPerS, L"mm/s");
  t.realRow(key(L"FindOriginSlowSpeed"), label + L"SecondVel", h.FindOriginSlowSpeed, L"5", 0, kSlowMax[a], kUnitMmPerS, L"mm/s");
  t.enumRow(key(L"FindOriginNO"), label + L"NO", h.FindOriginNO, L"1", 0, 3, opts(kHomeOrder));
  t.boolRow(key(L"FindOriginInMaunEnd"), label + L"WhenWorkDone", h.FindOriginInMaunEnd, L"0");
}

}  // namespace

// Builds rows 0 to 207 from top to bottom, each naming a field of b along with its key, label,
// default and range. The position of a call is the row's index, so the ranges noted at each group
// hold only while no call is added, removed or moved. Calls of section take no index: the axis
// rows fill 0 to 55 after one such call.
std::vector<ParaDef> buildHardParaRows(SysParaBlock& b) {
  WorkSetting& w = b.work;
  // Port settings sit in arrays indexed by slot constants, not in the block of their subject.
  // These four pointers let any group of rows reach its ports, as the laser, gas and vision rows
  // do.
  DoPortSetting* dout = b.doGroup.doPorts;
  DiPortSetting* din = b.diGroup.diPorts;
  DaPortSetting* da = b.daGroup.daPorts;
  AdPortSetting* ad = b.adGroup.adPorts;
  RowList t;

  // 0-55
  t.section(L"AxisParam");
  // Four axes of 14 rows make 56, so homing starts at 56.
  for (int a = 0; a < kAxisCount; ++a) addAxisRows(t, b.axes[a], a);
  // 56-87
  t.section(L"FindOriginParam");
  // Four axes of 8 rows make 32 and end at 87. With another number of axes, all the row numbers
  // from here on would move.
  for (int a = 0; a < kAxisCount; ++a) addHomingRows(t, b.axes[a].homing, a);

  // 88-104
  t.section(L"LaserParam");
  t.enumRow(L"IO.LaserType", L"ph_Laser_Type", w.LaserType, L"0", 0, 3, opts(kLaserTypes, 3));
  t.enumRow(L"IO.LaserControlType", L"ph_Laser_CtrlType", w.LaserControlType, L"0", 0, 3, opts(kLaserCtrlTypes));
  // A port number belongs to its slot in the port arrays, while the laser's modes and switches are
  // in w. The range follows the kind of port and is the same throughout the table: 0 to 2 for DA,
  // 0 to 20 for DO and DI, 0 to 4 for AD and axis ports.
  t.portRow(kParaDa, L"IO.LaserDAPort", L"ph_Laser_DAPort", da[kDaLaser].port, L"0", 0, 2);
  t.boolRow(L"IO.LaserDAKeepOutput", L"ph_Laser_KeepOutput", w.LaserDAKeepOutput, L"0");
  // PWM ports have no array of slots; the main and the auxiliary laser each keep theirs directly
  // in w.
  t.portRow(kParaPwm, L"IO.LaserPwmPort", L"ph_Laser_PwmPort", w.LaserPwmPort, L"0", 0, 1);
  t.portRow(kParaDo, L"IO.DORemoteStart", L"ph_Laser_RemoteStart", dout[kDoRemoteStart].port, L"0", 0, 20);
  t.portRow(kParaDo, L"IO.DOLaserGate", L"ph_Laser_Shutter", dout[kDoLaserGate].port, L"0", 0, 20);
  t.portRow(kParaDo, L"IO.DOLaser", L"ph_Laser_Emission", dout[kDoLaser].port, L"0", 0, 20);
  t.portRow(kParaDo, L"IO.DORedLight", L"ph_Laser_ReaLight", dout[kDoRedLight].port, L"0", 0, 20);
  // Serial ports default to 1, unlike the DA, DO and PWM ports of this group, which default to 0.
  t.portRow(kParaCom, L"IO.LaserSerialPort", L"ph_Laser_PCSerialPort", w.LaserSerialPort, L"1", 0, 16);
  t.enumRow(L"IO.LaserSerialBaudRate", L"ph_Laser_PCSerialBaudRate", w.LaserSerialBaudRate, L"0", 0, 4, opts(kBaudRates));
  t.boolRow(L"IO.EnableAuxLaser", L"ph_Laser_Aux_Enable", w.EnableAuxLaser, L"0");
  // The auxiliary laser mirrors the main one with slots of its own, so both can be wired
  // independently. It has no rows for a type, a control type or a serial port.
  t.portRow(kParaDa, L"IO.AuxLaserDAPort", L"ph_Laser_Aux_DAPort", da[kDaAuxLaser].port, L"0", 0, 2);
  t.portRow(kParaPwm, L"IO.AuxLaserPwmPort", L"ph_Laser_Aux_PwmPort", w.AuxLaserPwmPort, L"0", 0, 1);
  t.portRow(kParaDo, L"IO.DOAuxLaserGate", L"ph_Laser_Aux_Shutter", dout[kDoAuxLaserGate].port, L"0", 0, 20);
  t.portRow(kParaDo, L"IO.DOAuxLaser", L"ph_Laser_Aux_Emission", dout[kDoAuxLaser].port, L"0", 0, 20);
  t.portRow(kParaDo, L"IO.DOAuxRedLight", L"ph_Laser_Aux_ReaLight", dout[kDoAuxRedLight].port, L"0", 0, 20);

  // 105-112
  t.section(L"GasParam");
  t.portRow(kParaDo, L"IO.JointProtectGasDOPort", L"ph_Gas_Joint_DOPort", dout[kDoJointProtectGas].port, L"0", 0, 20);
  t.portRow(kParaDa, L"IO.JointProtectGasDAPort", L"ph_Gas_Joint_DAPort", da[kDaJointProtectGas].port, L"0", 0, 2);
  // The pressure is kept in the same DA slot as the port in the row before, so the two must name
  // the same slot constant. The default of 10 bar is also the upper limit.
  t.realRow(L"IO.JointProtectGasMaxVal", L"ph_Gas_Joint_Pressure", da[kDaJointProtectGas].maxValue, L"10", 0, 10, kUnitBar);
  t.portRow(kParaDo, L"IO.JointProtectGasAuxDOPort", L"ph_Gas_Joint_AuxDOPort", dout[kDoJointProtectGasAux].port, L"0", 0, 20);
  t.portRow(kParaDo, L"IO.OpticProtectGasDOPort", L"ph_Gas_Optic_DOPort", dout[kDoOpticProtectGas].port, L"0", 0, 20);
  t.portRow(kParaDa, L"IO.OpticProtectGasDAPort", L"ph_Gas_Optic_DAPort", da[kDaOpticProtectGas].port, L"0", 0, 2);
  t.realRow(L"IO.OpticProtectGasMaxVal", L"ph_Gas_Optic_Pressure", da[kDaOpticProtectGas].maxValue, L"10", 0, 10, kUnitBar);
  t.portRow(kParaDo, L"IO.OpticProtectGasAuxDOPort", L"ph_Gas_Optic_AuxDOPort", dout[kDoOpticProtectGasAux].port, L"0", 0, 20);

  // 113-115
  t.section(L"SwingHeadP");
  t.portRow(kParaDa, L"IO.SwingHeadDAPort", L"ph_SwingHead_DAPort", da[kDaSwingHead].port, L"0", 0, 2);
  t.realRow(L"IO.SwingHeadMaxVal", L"ph_SwingHead_MaxVel", da[kDaSwingHead].maxValue, L"8000", 100, 99999, kUnitOwn, L"rpm");
  // This DA slot also uses standbyValue, beside port and maxValue. With the defaults the standby
  // speed is 1000 rpm, an eighth of the 8000 rpm maximum.
  t.realRow(L"IO.SwingHeadStandbyVal", L"ph_SwingHead_StandbyVel", da[kDaSwingHead].standbyValue, L"1000", 0, 99999, kUnitOwn, L"rpm");

  // 116-122
  t.section(L"WireFeedP");
  // Bound here for the axis rows of the wire feed, and needed again in row 175, whose waiting time
  // is a field of the same structure.
  WireFeedAxisSetting& wf = b.wireFeedAxis;
  t.portRow(kParaDo, L"IO.EnableWireFeed", L"ph_WireFeed_DOPort", dout[kDoEnableWireFeed].port, L"0", 0, 20);
  t.portRow(kParaDa, L"IO.WireFeedPortId", L"ph_WireFeed_DAPort", da[kDaWireFeed].port, L"0", 0, 2);
  t.realRow(L"IO.WireFeedMaxSpeed", L"ph_WireFeed_DA_MaxSpeed", da[kDaWireFeed].maxValue, L"10", 0, 9999, kUnitMmPerS);
  t.portRow(kParaDo, L"IO.WireFeedBack", L"ph_WireFeed_DO_Back", dout[kDoWireFeedBack].port, L"0", 0, 20);
  // From here the rows describe a feed driven by an axis and write to wf; the four before them
  // describe one driven by DO and DA ports and write to the port slots.
  t.portRow(kParaAxis, L"IO.WireFeedAxisPortId", L"ph_WireFeed_AxisPort", wf.WireFeedAxisPortId, L"0", 0, 4);
  t.pulseRow(L"IO.WireFeedAxisEQ", L"ph_WireFeed_AxisEquivalent", wf.WireFeedAxisEQ, L"10", 10, 99999, kUnitPulsePerCycle);
  // The unit is given as text, millimetres per turn, with the character for a turn written as an
  // escape.
  t.realRow(L"IO.WireFeedAxisGearRatio", L"ph_WireFeed_GearRatio", wf.WireFeedAxisGearRatio, L"1.0", 0.001, 999, kUnitOwn, L"mm/\u5708");

  // 123-129
  t.section(L"DOParam");
  t.portRow(kParaDo, L"IO.WaitSignal", L"ph_DO_WaitLight", dout[kDoWaitSignal].port, L"0", 0, 20);
  t.portRow(kParaDo, L"IO.ManuSignal", L"ph_DO_WorkLight", dout[kDoManuSignal].port, L"0", 0, 20);
  t.portRow(kParaDo, L"IO.AlarmSignal", L"ph_DO_AlarmLight", dout[kDoAlarmSignal].port, L"0", 0, 20);
  t.portRow(kParaDo, L"IO.AlarmRing", L"ph_DO_AlarmSing", dout[kDoAlarmRing].port, L"0", 0, 20);
  t.boolRow(L"IO.AlarmIsTwinkle", L"ph_DO_Alarm_Twinkle", w.AlarmIsTwinkle, L"0");
  // With the defaults the alarm is on for 0.5 s and off for 0.5 s, a full cycle each second. Both
  // times may be 0.
  t.realRow(L"IO.AlarmOnSecond", L"ph_DO_Alarm_Twinkle_OnTime", w.AlarmOnSecond, L"0.5", 0, 100, kUnitS);
  t.realRow(L"IO.AlarmOffSecond", L"ph_DO_Alarm_Twinkle_OffTime", w.AlarmOffSecond, L"0.5", 0, 100, kUnitS);

  // 130-152
  t.section(L"DIParam");
  // The input rows differ only in key, label and slot; port kind, default 0 and the range 0 to 20
  // are fixed here. The lambda refers to t and din of this call, so it must not outlive the
  // function.
  auto diRow = [&](const wchar_t* key, const wchar_t* label, int slot) {
    t.portRow(kParaDi, key, label, din[slot].port, L"0", 0, 20);
  };
  diRow(L"IO.EStop", L"ph_DI_EStop", kDiEStop);
  diRow(L"IO.Stop", L"ph_DI_Stop", kDiStop);
  diRow(L"IO.WaterWarning", L"ph_DI_WaterWarning", kDiWaterWarning);
  diRow(L"IO.LaserWarning", L"ph_DI_LaserWarning", kDiLaserWarning);
  diRow(L"IO.StartPos", L"ph_DI_MoveToStartPt", kDiStartPos);
  diRow(L"IO.ZAxisFindOriginal", L"ph_DI_ZAxisFindOriginal", kDiZAxisFindOriginal);
  diRow(L"IO.ZeroPos", L"ph_DI_MoveToZeroPt", kDiZeroPos);
  diRow(L"IO.IdleWork", L"ph_DI_IdleWork", kDiIdleWork);
  diRow(L"IO.FootSwitch", L"ph_DI_FootWork", kDiFootSwitch);
  // Not a port but the way the foot switch is answered, kept in w, so it cannot go through diRow.
  // It still counts as row 139, between the inputs.
  t.enumRow(L"IO.FootSwitchExtensionsType", L"ph_DI_FootDiResponseType", w.FootSwitchExtensionsType, L"0", 0, 2, opts(kFootSwitchTypes));
  diRow(L"IO.LaserSwitch", L"ph_DI_TriggerLaser", kDiLaserSwitch);
  diRow(L"IO.LaserWhenMove", L"ph_DI_LaserWhenMove", kDiLaserWhenMove);
  diRow(L"IO.AutoMode", L"ph_DI_AutoMode", kDiAutoMode);
  diRow(L"IO.XAdd", L"ph_DI_X+", kDiXAdd);
  diRow(L"IO.XSub", L"ph_DI_X-", kDiXSub);
  diRow(L"IO.YAdd", L"ph_DI_Y+", kDiYAdd);
  diRow(L"IO.YSub", L"ph_DI_Y-", kDiYSub);
  diRow(L"IO.ZAdd", L"ph_DI_Z+", kDiZAdd);
  diRow(L"IO.ZSub", L"ph_DI_Z-", kDiZSub);
  diRow(L"IO.AAdd", L"ph_DI_A+", kDiAAdd);
  diRow(L"IO.ASub", L"ph_DI_A-", kDiASub);
  diRow(L"IO.FastMoveSwitch", L"ph_DI_EnableFastMove", kDiFastMoveSwitch);
  diRow(L"IO.StepMoveSwitch", L"ph_DI_EnableStepMove", kDiStepMoveSwitch);

  // 153-161
  t.section(L"SystemParam");
  // The minimum of 1 keeps the ratio from going below 1; the default of 1.5 lies inside the range
  // of 1 to 3.
  t.realRow(L"HSP.EStopDecelerateRatio", L"ph_SysPara_EStopDecelerateRatio", w.EStopDecelerateRatio, L"1.5", 1, 3);
  // The section changes within this group: row 153 is in SystemParam, 154 and 155 in DOParam, 156
  // to 160 in SoftParam and 161 in DIParam. A new row therefore has to go after the right section
  // call, not just into the right group.
  t.section(L"DOParam");
  t.portRow(kParaDo, L"HSP.OuterDevice", L"ph_SysPara_EnableOutsideDevicePort", dout[kDoOuterDevice].port, L"0", 0, 20);
  t.portRow(kParaDo, L"HSP.ServoBrake", L"ph_SysPara_EnableServoBrakePort", dout[kDoServoBrake].port, L"0", 0, 20);
  t.section(L"SoftParam");
  // The five soft settings have keys that start with "SP.", whereas the rows around them use
  // "HSP.".
  SoftSetting& s = b.soft;
  t.enumRow(L"SP.AutoModeSwitchType", L"ps_SysPara_AutoModeType", s.AutoModeSwitchType, L"0", 0, 2, opts(kAutoModeTypes));
  t.boolRow(L"SP.IsSaveLayerParaWtihGraphFile", L"ps_SysPara_IsSaveLayerParaWithGraphFile", s.IsSaveLayerParaWtihGraphFile, L"1");
  t.boolRow(L"SP.FindOriginWhenSystemStart", L"ps_Soft_FindOriginWhenSystemStart", s.FindOriginWhenSystemStart, L"0");
  t.boolRow(L"SP.DoubleCoord", L"ps_Soft_EnableDoubleCoord", s.DoubleCoord, L"0");
  t.boolRow(L"SP.IsHintBoxStartWork", L"ps_SysPara_HintBoxStartWork", s.IsHintBoxStartWork, L"0");
  t.section(L"DIParam");
  // Edited as a plain whole number, yet the same field a DI row would write.
  t.intRow(L"HSP.ServoBrakeServoPort", L"ph_SysPara_ServoBrakeAlarmPort", din[kDiServoBrakeServoPort].port, L"0", 0, 20);

  // 162-168
  t.section(L"GraphParam");
  HandwheelSetting& hw = b.handwheel;
  t.enumRow(L"HSP.State", L"ph_Wheel_type", hw.State, L"0", 0, 2, opts(kWheelTypes));
  t.intRow(L"HSP.ExeCycle", L"ph_Wheel_ExeCycle", hw.ExeCycle, L"80", 60, 500, kUnitMs, L"ms");
  // The range starts at 0.01, so a factor of 0 cannot be entered; 1 is the highest value.
  t.realRow(L"HSP.FiterFactor", L"ph_Wheel_FiterFactor", hw.FiterFactor, L"0.5", 0.01, 1);
  t.realRow(L"HSP.BasicRatio", L"ph_Wheel_BasicRatio", hw.BasicRatio, L"5", 0.5, 100);
  t.section(L"AHParam");
  // Rows 166 to 168 use this reference, and so do rows 205 to 207 at the end of the table.
  AutoHeightSetting& ah = b.autoHeight;
  t.boolRow(L"AHP.Enable", L"ph_AutoH_Enable", ah.Enable, L"0");
  t.boolRow(L"AHP.IsAutoUp", L"ph_AutoH_IsAutoUp", ah.IsAutoUp, L"0");
  t.realRow(L"AHP.IdelMoveUpH", L"ph_AutoH_IdelMoveUpH", ah.IdelMoveUpH, L"0", 0, 9999, kUnitMm);

  // 169-175
  t.section(L"DOParam");
  // Keys count the two inputs from 1 and the array from 0: "HeightMessureAd1" is ad[0] and
  // "HeightMessureAd2" is ad[1].
  t.portRow(kParaAd, L"HMP.HeightMessureAd1", L"ph_Height_Ad1Port", ad[0].port, L"0", 0, 4);
  // The default window of 0.5 to 9.5 V leaves half a volt free at each end of the 0 to 10 V range.
  t.realRow(L"HMP.HeightMessureAd1Range_min", L"ph_Height_Ad1VolRange_min", ad[0].HeightMessureAdRange_min, L"0.5", 0, 10, kUnitVolt);
  t.realRow(L"HMP.HeightMessureAd1Range_max", L"ph_Height_Ad1VolRange_max", ad[0].HeightMessureAdRange_max, L"9.5", 0, 10, kUnitVolt);
  t.portRow(kParaAd, L"HMP.HeightMessureAd2", L"ph_Height_Ad2Port", ad[1].port, L"0", 0, 4);
  t.realRow(L"HMP.HeightMessureAd2Range_min", L"ph_Height_Ad2VolRange_min", ad[1].HeightMessureAdRange_min, L"0.5", 0, 10, kUnitVolt);
  t.realRow(L"HMP.HeightMessureAd2Range_max", L"ph_Height_Ad2VolRange_max", ad[1].HeightMessureAdRange_max, L"9.5", 0, 10, kUnitVolt);
  // Comes from the wire feed structure, not from the vision one. Row 179 has a field of the same
  // name in v, and only the key prefixes "HMP." and "VP." tell the two apart.
  t.intRow(L"HMP.WaitMachineSteadyTime", L"ph_Height_WaitMachineSteadyTime", wf.WaitMachineSteadyTime, L"50", 0, 10000, kUnitMs);

  // 176-198
  t.section(L"VisionParam");
  VisionSetting& v = b.vision;
  // Five options and the range 0 to 4 belong together; the count of 5 keeps the empty sixth text
  // from being offered.
  t.enumRow(L"VP.CameraType", L"ph_Vision_CameraType", v.CameraType, L"0", 0, 4, opts(kCameraTypes, 5));
  t.enumRow(L"VP.VisionType", L"ph_Vision_VisionType", v.VisionType, L"0", 0, 3, opts(kVisionTypes));
  t.intRow(L"VP.RetryTime", L"ph_Vision_RetryTime", v.RetryTime, L"1", 1, 3);
  t.intRow(L"VP.WaitMachineSteadyTime", L"ph_Vision_WaitMachineSteadyTime", v.WaitMachineSteadyTime, L"50", 0, 10000, kUnitMs);
  t.boolRow(L"VP.IsOpenPuginSoft", L"ph_Vision_IsOpenPuginSoft", v.IsOpenPuginSoft, L"1");
  // Picks between two sets of rows that are both always present: 0 goes with the serial port and
  // baud rate in rows 182 and 183, 1 with the address and port in rows 184 and 185.
  t.enumRow(L"VP.VisionLinkType", L"ph_Vision_LinkType", v.VisionLinkType, L"0", 0, 1, opts(kVisionLinkTypes));
  t.portRow(kParaCom, L"VP.VisionSerialPort", L"ph_Vision_SerialPort", v.VisionSerialPort, L"1", 0, 16);
  t.enumRow(L"VP.VisionSerialBaudRate", L"ph_Vision_SerialPortBaudrate", v.VisionSerialBaudRate, L"0", 0, 4, opts(kBaudRates));
  t.textRow(L"VP.VisionEthernerIPAddr", L"ph_Vision_Ethernet_ServerIPAddr", v.VisionEthernerIPAddr, L"0");
  t.intRow(L"VP.VisionEthernerAppPort", L"ph_Vision_Ethernet_ServerAppPort", v.VisionEthernerAppPort, L"10000", 1024, 999999);
  t.intRow(L"VP.CommunicationTimeout", L"ph_Vision_CommunicationTimeout", v.CommunicationTimeout, L"100", 0, 5000, kUnitMs, L"ms");
  t.boolRow(L"VP.IsDoTriggerCamera", L"ph_Vision_Trg_Camera_IsDO", v.IsDoTriggerCamera, L"1");
  // The switch in the row before is a field of v, but the port is a slot of the DO array like any
  // other output.
  t.portRow(kParaDo, L"VP.TriggerCameraDOPort", L"ph_Vision_Trg_Camera_DOPort", dout[kDoTriggerCamera].port, L"0", 0, 20);
  t.boolRow(L"VP.IsOriginInImageCenter", L"ph_Vision_VisionOriginIsImageCenter", v.IsOriginInImageCenter, L"1");
  t.intRow(L"VP.ImageWidth", L"ph_Vision_Image_Width", v.ImageWidth, L"800", 200, 99999, kUnitOwn, L"Pixel");
  t.intRow(L"VP.ImageHeight", L"ph_Vision_Image_Height", v.ImageHeight, L"800", 200, 99999, kUnitOwn, L"Pixel");
  // Negative scales are within the range, for X as for Y, so the sign is kept as part of the
  // setting.
  t.realRow(L"VP.ImageScaleX", L"ph_ImageScaleX_Save", v.ImageScaleX, L"0.08", -10000, 100000);
  t.realRow(L"VP.ImageScaleY", L"ph_ImageScaleY_Save", v.ImageScaleY, L"0.08", -10000, 100000);
  t.realRow(L"VP.CameraAngle", L"ph_CameraAngle_Save", v.CameraAngle, L"0", -10, 10);
  t.boolRow(L"VP.IsSwitchXY", L"ph_IsSwitchXY_Save", v.IsSwitchXY, L"false");
  t.realRow(L"VP.CameraOffsetX", L"ph_CameraOffsetX_Save", v.CameraOffsetX, L"0.0", -9999, 9999);
  t.realRow(L"VP.CameraOffsetY", L"ph_CameraOffsetY_Save", v.CameraOffsetY, L"0.0", -9999, 9999);
  t.realRow(L"VP.CameraOffsetZ", L"ph_CameraOffsetZ_Save", v.CameraOffsetZ, L"0.0", -9999, 9999);

  // 199-204: list texts of the IO ports
  t.section(L"DOParam");
  // The six list rows give neither a default nor a range. The DO list belongs to the whole DO
  // group and the three DI lists to the DI group, not to single ports.
  t.textRow(L"IO.CustomDOStr", L"ph_AuxSaveDO", b.doGroup.CustomDOStr);
  t.section(L"DIParam");
  t.textRow(L"IO.AlarmDIStr", L"ph_AuxSaveAlarmDI", b.diGroup.AlarmDIStr);
  t.textRow(L"IO.UserDIStr", L"ph_AuxSaveDI", b.diGroup.UserDIStr);
  t.textRow(L"IO.UserDIProcessStr", L"ph_AuxSaveDIp", b.diGroup.UserDIProcessStr);
  t.section(L"ADParam");
  // The calibration texts are kept per input, in the same ad[0] and ad[1] as the ports and voltage
  // windows of rows 169 to 174.
  t.textRow(L"IO.ADCaliStr1", L"ph_AuxSaveDA1", ad[0].ADCaliStr);
  t.textRow(L"IO.ADCaliStr2", L"ph_AuxSaveDA2", ad[1].ADCaliStr);

  // 205-207
  t.section(L"AHParam");
  // Belongs to the same section as rows 166 to 168 but stands at the end, so the rows from 169 on
  // keep their numbers.
  t.realRow(L"AHP.SysZPos", L"ph_AutoH_SysZPos", ah.SysZPos, L"0", -9999, 9999, kUnitMm);
  // The default lies below the minimum: the motion module measures this value itself.
  t.realRow(L"AHP.SensorZPos", L"ph_AutoH_SensorZPos", ah.SensorZPos, L"-9999.0", 0, 9999, kUnitMm);
  t.realRow(L"AHP.ZTopLimt", L"ph_AutoH_ZTopLimt", ah.ZTopLimt, L"0", -9999, 9999, kUnitMm);
  return t.take();
}

}  // namespace paratables
