#pragma once
// SysParaBlock: the single parameter and state block of the system. K7MApp owns the live block
// (getSysParaBlock, app/core/SysParaHost.h); MotionCore receives its address and reads it through
// this same declaration, so the field order, widths and array lengths below are a contract
// between the two deliverables (pinned by the static_asserts at the end of this file).
//
// A field that a parameter row edits is named by that row's key without its group prefix
// ("A0.AxisNO" -> AxisSetting::AxisNO, "SP.Lang" -> SoftSetting::Lang); docs/names.md lists every
// row key and the other names used for these fields.
//
// The block carries no lock. Parameter fields are plain data written by the UI thread; the
// run-time words that other threads write (JobState, connectPending, homed, demoMode,
// laserShutterOpen) are AtomicWord.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "shared/AxisPosition.h"

// A std::atomic that can be copied with its record: copying loads the source and stores the
// value. Reads and writes of the word itself are atomic; a record copy is not one transaction.
template <class T>
struct AtomicWord : std::atomic<T> {
  static_assert(std::atomic<T>::is_always_lock_free);
  constexpr AtomicWord(T value = T{}) noexcept : std::atomic<T>(value) {}  // NOLINT: implicit
  AtomicWord(const AtomicWord& other) noexcept : std::atomic<T>(other.load()) {}
  AtomicWord& operator=(const AtomicWord& other) noexcept {
    this->store(other.load());
    return *this;
  }
  using std::atomic<T>::operator=;
};

// Two reals count as equal when they differ by less than 0.001.
bool nearlyEqual(double a, double b);

inline constexpr int kDoSlotCount = 20;
inline constexpr int kDiSlotCount = 27;
inline constexpr int kDaSlotCount = 6;
inline constexpr int kAdSlotCount = 2;
inline constexpr int kMaxDoPort = 20;
inline constexpr int kMaxDiPort = 20;
inline constexpr int kMaxDaPort = 2;
inline constexpr int kMaxAdPort = 4;
inline constexpr int kMaxPwmPort = 1;
inline constexpr int kMaxAxisPort = 4;
inline constexpr int kMaxComNumber = 32;
inline constexpr int kAxisCount = 4;
inline constexpr int kLayerCount = 11;

// ---------------------------------------------------------------------------------------------
// Port groups

// One digital output (a digital input uses the same record). `port` 0 = not assigned.
struct DoPortSetting {
  int port = 0;
  std::wstring name;
  int option = 0;  // user lists: DO "switch off when the job stops", DI the item's type

  // Sets the name unless it holds a list separator ("," "#" "$" "&"), which the list text
  // could not read back; false (name unchanged) then.
  bool setName(std::wstring newName);
};
using DiPortSetting = DoPortSetting;

struct UserDiProcessStep {
  int code = 0;        // the PLC step kind: 0 switch output round(value) on, 1 off; others run as a job
  double value = 0.0;
};

struct UserDiProcess {
  int port = 0;
  std::wstring name;
  int option = 0;
  std::vector<UserDiProcessStep> steps;

  bool setName(std::wstring newName);  // as DoPortSetting::setName
};

// DO slot indices (the row key that edits each slot's port is given in docs/names.md).
enum DoSlot : int {
  kDoLaserGate, kDoRedLight, kDoLaser, kDoAuxLaserGate, kDoAuxRedLight, kDoAuxLaser,
  kDoJointProtectGas, kDoOpticProtectGas, kDoJointProtectGasAux, kDoOpticProtectGasAux,
  kDoEnableWireFeed, kDoWireFeedBack, kDoWaitSignal, kDoManuSignal, kDoAlarmSignal, kDoAlarmRing,
  kDoOuterDevice, kDoRemoteStart, kDoServoBrake, kDoTriggerCamera
};

// DI slot indices.
enum DiSlot : int {
  kDiEStop, kDiStop, kDiStartPos, kDiZeroPos, kDiIdleWork, kDiFootSwitch, kDiWaterWarning,
  kDiLaserWarning, kDiLaserSwitch, kDiLaserWhenMove, kDiXAdd, kDiXSub, kDiYAdd, kDiYSub, kDiZAdd,
  kDiZSub, kDiAAdd, kDiASub, kDiBAdd, kDiBSub, kDiCAdd, kDiCSub, kDiFastMoveSwitch,
  kDiStepMoveSwitch, kDiZAxisFindOriginal, kDiAutoMode, kDiServoBrakeServoPort
};

// DA slot indices.
enum DaSlot : int {
  kDaLaser, kDaAuxLaser, kDaJointProtectGas, kDaOpticProtectGas, kDaWireFeed, kDaSwingHead
};

struct DoPortGroup {
  bool doUsed[kMaxDoPort + 1] = {};          // indexed by port number; [0] never set
  DoPortSetting doPorts[kDoSlotCount];
  bool pwmUsed[kMaxPwmPort + 1] = {};
  bool comUnavailable[kMaxComNumber + 1] = {};
  std::vector<DoPortSetting> userDoList;
  std::wstring CustomDOStr;                  // IO.CustomDOStr: userDoList as text

  bool operator!=(const DoPortGroup& other) const;
};

struct DiPortGroup {
  bool diUsed[kMaxDiPort + 1] = {};
  DiPortSetting diPorts[kDiSlotCount];
  std::wstring AlarmDIStr;                   // IO.AlarmDIStr
  std::vector<DiPortSetting> alarmDiList;
  std::wstring UserDIStr;                    // IO.UserDIStr
  std::vector<DiPortSetting> userDiList;
  std::wstring UserDIProcessStr;             // IO.UserDIProcessStr
  std::vector<UserDiProcess> userDiProcessList;

  bool operator!=(const DiPortGroup& other) const;
};

struct DaPortSetting {
  int port = 0;
  std::wstring name;
  double maxValue = 10.0;      // physical value of full-scale output
  double standbyValue = 0.0;   // value output while idle
};

struct DaPortGroup {
  bool daUsed[kMaxDaPort + 1] = {};
  DaPortSetting daPorts[kDaSlotCount];

  bool operator!=(const DaPortGroup& other) const;
};

struct HeightCalibPoint {
  double measured = 0.0;  // the value read from the input
  double value = 0.0;     // the value it stands for
};

// One analogue input of a height sensor (slot 0: HMP.HeightMessureAd1, slot 1: ...Ad2).
struct AdPortSetting {
  int port = 0;
  std::wstring name;
  std::vector<HeightCalibPoint> calibration;
  std::wstring ADCaliStr;                     // IO.ADCaliStr1 / IO.ADCaliStr2
  double HeightMessureAdRange_min = 0.5;      // HMP.HeightMessureAd<n>Range_min, V
  double HeightMessureAdRange_max = 9.5;      // HMP.HeightMessureAd<n>Range_max, V

  // ADCaliStr from `calibration`: "%.3f,%.3f" per point, joined by ",".
  void encodeCalibration();
  // `calibration` from ADCaliStr. The list is always well formed: fewer than two distinct
  // points give (0,0),(10,10). False (with that default list) when a number is longer than
  // 19 characters.
  bool decodeCalibration();
};

struct AdPortGroup {
  bool adUsed[kMaxAdPort + 1] = {};
  AdPortSetting adPorts[kAdSlotCount];

  bool operator!=(const AdPortGroup& other) const;
};

// ---------------------------------------------------------------------------------------------
// Axes

struct HomingSetting {
  int SampleSignal = 0;            // 0 limit switch, 1 origin switch, 2 origin switch (smart)
  int HomeTriggerLogicType = 0;    // 0 normally open, 1 normally closed
  int FindOriginDirection = 2;     // 0 positive, 1 negative, 2 do not home
  double FindOriginOffset = 0.0;
  double FindOriginFastSpeed = 50.0;
  double FindOriginSlowSpeed = 5.0;
  int FindOriginNO = 0;            // homing order 0..3
  bool FindOriginInMaunEnd = false;

  bool operator!=(const HomingSetting& other) const;
};

// One logical axis (index 0..3 = X, Y, Z, A; keys A<i>. and FZA<i>.).
struct AxisSetting {
  int AxisNO = 0;                  // card axis port 1..4, 0 = axis not present
  int EnableType = 0;              // 0 linear, 1 rotary, 2 rotary shortest way, 3 rotary w/o origin
  int DoubleDriver = 0;            // axis port of a second motor, 0 = none
  double DoubleDriverErrorGate = 1.0;
  bool IsAssociated = true;
  int LimitTriggerLogicType = 0;
  int AlarmTriggerLogicType = 0;
  bool EnableSoftLimit = false;
  double WorkTravel_min = 0.0;
  double WorkTravel_max = 1000.0;
  double pulsesPerUnit = 1000.0;   // derived: pulses per mm (linear) or per degree (rotary)
  double pulsesPerMm = 1000.0;     // derived: pulses per mm (rotary: of the work surface)
  double PulseNumMotorPreCycle = 10000.0;
  double GearReducerRatio = 1.0;
  double ScrewPitch = 10.0;
  double RotateAxisDiameter = 50.0;
  HomingSetting homing;

  bool isLinear() const { return EnableType == 0; }
  // Pulses per motor revolution the virtual card of demo mode runs an axis with while its own
  // setting is still the unset 1 (the setting itself keeps its value).
  static constexpr double kDemoPulsesPerCycle = 10000.0;
  // Recomputes pulsesPerUnit and pulsesPerMm from the kind, pulses per revolution, gear ratio,
  // pitch and diameter. False (factors unchanged) when the divisor is not above 0 or a factor
  // would not be a finite number above 0. Whoever changes EnableType or those values (the
  // configuration load, a hardware dialog, an import) calls it afterwards. demoCard: the
  // factors are for the virtual card of demo mode (kDemoPulsesPerCycle for an unset axis).
  bool computePulseFactors(bool demoCard = false);
  // A present axis whose pulses per motor revolution is still the unset 1.
  bool pulsesUnset() const { return AxisNO > 0 && PulseNumMotorPreCycle == 1.0; }
  bool operator!=(const AxisSetting& other) const;
};

struct WireFeedAxisSetting {
  int WireFeedAxisPortId = 0;        // IO.WireFeedAxisPortId
  double WireFeedAxisEQ = 0.0;       // IO.WireFeedAxisEQ, pulses per revolution
  double WireFeedAxisGearRatio = 0.0;// IO.WireFeedAxisGearRatio, mm of wire per revolution
  double ManualWireFeedSpeed = 0.0;  // WCP.ManualWireFeedSpeed, mm/s
  int WaitMachineSteadyTime = 0;     // HMP.WaitMachineSteadyTime, ms

  bool operator!=(const WireFeedAxisSetting& other) const;
};

// ---------------------------------------------------------------------------------------------
// Software, work and layer records

struct SoftSetting {
  int Lang = 0;                            // 0 Chinese, 1 English
  int UIRefreshCycle = 100;                // ms
  bool EnableRuler = true;
  bool ShowManufacturerName = true;
  int uiFontSize = 12;
  int uiLargeFontSize = 14;
  bool EnableGeneralLog = true;
  bool EnableDebugLog = false;
  int AutoModeSwitchType = 0;              // 0 none, 1 software button, 2 automatic-mode input
  bool IsSaveLayerParaWtihGraphFile = false;
  bool FindOriginWhenSystemStart = false;
  bool IsHintBoxStartWork = false;
  bool AutoCalcKeyboardMoveStepLength = true;
  double KeyboardMoveStepLength = 1.0;
  bool DoubleCoord = false;
  int SysParaVer = 0;
  int cardType = 0;                        // 1 K7R, 2 TQ350N, 4 K7T, others K7M
  bool drawModeOn = false;
  bool optionModeOn = false;
  std::wstring hardParaFile;
  std::wstring manuParaFile;
  std::wstring layerParaFile;
  std::wstring hardParaBackupFile;
  std::wstring manuParaBackupFile;
  std::wstring layerParaBackupFile;
  std::string logFilePath;                 // narrow (UTF-8)
  std::wstring currentFilePath;
  int currentLayer = 0;                    // 0..10
  std::wstring title;
  bool onlySelectedGraphs = false;
  int autoModeState = 0;                   // 0 no switching, 1 manual, 2 automatic
  int userLevel = 2;                       // 0 Operator, 1 CraftDebug, 2 Admin, 3 System
  AtomicWord<bool> connectPending = false; // set on a card connection, cleared by the panel
  AtomicWord<bool> homed = false;          // written by MotionCore after homing
  AtomicWord<bool> demoMode = false;       // MotionCore drives its virtual card
  bool subCoordDebug = false;
  bool previewOnAB = false;                // path previews show A and B instead of X and Y

  bool operator!=(const SoftSetting& other) const;
  // The fields whose change takes effect after a restart.
  bool viewFieldsDiffer(const SoftSetting& other) const;
};

// A laser power ramp at the start or end of a weld, or around a point weld.
struct LaserRamp {
  int type = 0;            // 0 no ramp, 1 over a time, 2 over a length
  int time = 0;            // ms
  int timeDelay = 0;       // ms
  double length = 0.0;     // mm
  double lengthDelay = 0.0;// mm
  int minPowerPercent = 10;
  int minDaPercent = 5;

  bool operator!=(const LaserRamp& other) const;
};

// JobState values.
enum JobStateValue : int {
  kJobIdle = 0,
  kJobManualMotion = 1,
  kJobRunning = 2,
  kJobPaused = 3,
  kJobDryRun = 4,
  kJobSimulating = 5,
  kJobFrameTrace = 6,
  kJobToBreakPosition = 7,
  kJobStepForward = 8,
  kJobStepBackward = 9,
  kJobStopRequested = 10,
  kJobPauseRequested = 11,
  kJobStopWhilePaused = 12,
  kJobStopDryRunOrTrace = 13,
  kJobHoming = 14,
  kJobLoopWait = 15,  // between two rounds of a loop: part of the job
};

struct WorkSetting {
  bool stepJog = false;
  double stepLengthLinear = 1.0;     // mm
  double stepLengthRotary = 1.0;     // degree
  bool fastJog = false;
  double fastJogSpeed = 80.0;        // mm/s
  double slowJogSpeed = 20.0;        // mm/s
  double ForwardBackwardLength = 5.0;
  double ForwardBackwardSpeed = 20.0;
  double GasPressure = 0.0;
  bool AutoAlignToolBeforeManu = false;
  int ReturnPtTypeAfterManu = 0;     // 0 start point, 1 end point, 2 origin
  bool IsDisableZAxisInIdelMove = false;
  double EmptyMoveSpeed = 50.0;
  double MinManuSpeed = 0.0;
  double MoveAcc = 4000.0;           // mm/s^2
  int AccTime = 125;                 // ms
  int interpolationPeriodUs = 1000;
  double EStopDecelerateRatio = 2.0; // HSP.EStopDecelerateRatio
  int LaserType = 0;                 // IO.LaserType: 0 standard, 1 Raycus, 2 IPG, 3 Raycus 2nd gen
  int LaserControlType = 0;          // IO.LaserControlType: 0 IO, 1 network, 2 card serial, 3 PC COM
  int LaserPwmPort = 1;
  int LaserSerialPort = 0;           // COM number
  int LaserSerialBaudRate = 0;       // index: 9600, 19200, 38400, 57600, 115200
  bool LaserDAKeepOutput = true;
  bool EnableAuxLaser = false;
  int AuxLaserPwmPort = 0;
  int PtLaserPWMDuty = 10;
  int PtLaserPWMFreq = 10000;
  int PtLaserPeakPower = 20;
  int PtLaserKeepTime = 0;
  bool LaserGateIsAutoInManu = true;
  bool PtLaserIsOpenJointProtectGas = false;
  LaserRamp pointPowerUp{1, 0, 0, 0.0, 0.0, 10, 5};    // WCP.PtLaserPowerUp{Time,PWM,DA}
  LaserRamp pointPowerDown{1, 0, 0, 0.0, 0.0, 10, 5};  // WCP.PtLaserPowerDown{Time,PWM,DA}
  double simulationSpeed = 2.0;
  int speedUnit = 0;                 // 0 mm/s, 1 m/min
  int accUnit = 0;                   // 0 mm/s^2, 1 G
  int doubleDriveCheckValue = 100;
  int alarmClearWaitMs = 150;
  bool AlarmIsTwinkle = false;
  double AlarmOnSecond = 0.5;
  double AlarmOffSecond = 0.5;
  int FootSwitchExtensionsType = 0;  // 0 normal, 1 pause, 2 reserved
  bool isDryRun = false;
  AtomicWord<int> JobState = kJobIdle;
  int loopCount = 0;
  double loopInterval = 0.0;         // s
  AtomicWord<bool> laserShutterOpen = false;  // written by MotionCore

  bool operator!=(const WorkSetting& other) const;
};

// One node of a layer's power or frequency curve, both in percent.
struct IntPair {
  int x = 0;
  int y = 0;
  friend bool operator==(const IntPair&, const IntPair&) = default;
};

struct LayerStyle {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double styleParam1 = 0.0;
  double styleParam2 = 0.0;
  bool styleFlag = false;
  int stippleFactor = 0;
  uint32_t stipplePattern = 0;   // 16-bit line stipple pattern
};

// The process parameters of one layer (keys LP.*; layers 0..10).
struct LayerSetting {
  LayerStyle style;
  double MaunSpeed = 30.0;
  double FocusPos = 0.0;
  bool NoManu = false;
  bool NoCloseGasInManu = false;
  bool IsPulseMode = false;
  int PulseWidth = 20;
  double PulseIntervalLenght = 2.0;
  bool IsEnableLaser = true;
  int PeakPower = 30;
  int PWMDuty = 40;
  int PWMFreq = 10000;
  int LaserOnParkingTime = 0;
  int LaserOnLagTime = 0;
  int LaserOffInAdvanceTime = 0;
  int LaserMarkPointTime = 20;
  bool IsEnableAuxLaser = false;
  int AuxPeakPower = 30;
  int AuxPWMDuty = 40;
  int AuxPWMFreq = 10000;
  bool IsPowerAdjustWithSpeed = false;
  std::wstring PWMCurveNodes;         // pwmCurve as text
  std::vector<IntPair> pwmCurve;      // (speed %, power %)
  bool IsFreqAdjustWithSpeed = false;
  std::wstring FreqCurveNodes;        // freqCurve as text
  std::vector<IntPair> freqCurve;     // (speed %, frequency %)
  double ManuProtectGasPressure = 0.0;
  double HeadProtectGasPressure = 0.0;
  int GasReachDelay = 0;
  int GasKeepDelay = 0;
  double WireFeedSpeed = 0.0;
  int WireFeedDelay = 0;
  int WireFeedAdvanceStopTime = 0;
  double SwingHeadWorkVel = 0.0;
  LaserRamp slowStart;                // LP.SlowStart*
  LaserRamp slowEnd;                  // LP.SlowEnd*
  bool IsPreHeatMaun = false;
  int PreHeatWeldPower = 0;
  std::wstring Note;
  std::wstring RecentFile;

  bool operator!=(const LayerSetting& other) const;
};

// ---------------------------------------------------------------------------------------------
// Drawing, tool, handwheel, height and vision records

// The drawing-import options (the first nine fields of GraphSetting; keys IGP.*).
struct ImportGraphSetting {
  bool IsAutoFilterMicoGraph = false;
  double MicoGraphGate = 0.1;
  bool IsFilteOverlapGraph = false;
  double OverlapGate = 0.1;
  bool IsLinkNearGraph = true;
  double NearGarphGate = 0.1;
  bool IsAutoSmoothGraph = false;
  double SmoothAccuracy = 0.05;
  int AutoSortType = 0;

  bool operator!=(const ImportGraphSetting& other) const;
};

// Keys GRP.* and GBPP.*.
struct GraphSetting {
  ImportGraphSetting importGraph;
  double BigCylinderDiameter = 0.0;
  double SmallCylinderDiameter = 0.0;
  double CylinderAxisAngleSpan = 0.0;
  double CylinderAxisEccentricDist = 0.0;
  double OverlapLen = 0.0;
  int StartPositionAngle = 0;
  int RotateAixsID = 0;
  int CenterAxisID = 0;
  double TopDiameter = 10.0;
  double BottomDiameter = 10.0;
  double HoleTiltAnlge_deg = 0.0;
  double HoleHeight = 10.0;
  double BilletHeight = 10.0;
  double LayerHeight = 0.5;
  double TopMainAxisRpm = 3000.0;
  double BottomMainAxisRpm = 3000.0;
  double RadialDirMaxSpeed = 0.0;
  AxisPosition templateBasePos;
  double InnerD = 300.0;               // GBPP.InnerD
  double BendAngle_deg = 90.0;
  double BendRadius = 300.0;
  double EndExtraLen = 10.0;
  int BendSectionNum = 4;
  double Thickness = 1.0;
  bool IsShowEnvelopBox = false;
  bool IsShowEncolseWithRed = false;
  bool IsShowNO = true;
  bool IsShowStartPt = true;
  bool IsShowDirArrow = true;
  bool IsShowLinkerLine = false;
  int RotateAngle_deg = 0;
  int ArrayRowNum = 0;
  int ArrayColNum = 0;
  int OffsetType = 0;
  double RowGapVct = 0.0;
  double ColGapVct = 0.0;
  int RowDir = 0;
  int ColDir = 0;
  int ArrayType = 0;
  int LoopArrayLoyoutType = 0;
  int LoopArrayNum = 0;
  double LoopArraySpaceAngle = 0.0;
  double LoopArraySectorCentralAngle = 0.0;
  bool ZoomRatioIsLock = false;
  double ZoomWidth = 0.0;
  double ZoomHeight = 0.0;
  double ZoomZLength = 0.0;
  double ZoomALength = 0.0;
  double ZoomBLength = 0.0;
  double ZoomCLength = 0.0;
  int zoomAlign = 0;                   // 0 start point, 1..9 top left .. bottom right
  int contourOffsetType = 0;           // the second row with the key GRP.OffsetType
  double OffsetDist = 0.0;
  double ArcRoundRadius = 0.0;
  double ArcRoundMinAngle_deg = 0.0;
  double ArcRoundMaxAngle_deg = 0.0;
};

struct GraphToolSetting {
  int GuideLineType = 0;               // 0 none, 1 line, 2 arc, 3 line and arc
  double GuideLineAngle = 60.0;
  double GuideLineLength = 2.0;
  double GuideArcRadius = 0.0;
  int LeadPosType = 0;
  int LeadPosPrecent = 0;
  bool IsOnlyForEncolseContour = false;
  bool IsOnlyForSelectContour = false;
  bool OutsideIsNegativeSide = false;
  double LoopGapLength = 2.0;          // also edited by the row GRP.OverCutLength
  int overWeldKind = 0;
  int CtPosPointNum = 0;
  double CtPosFirsPosOffsetRatio = 0.0;
  double VisionCalibVctX = 0.0;        // GBPP.VisionCalibVctX
  double VisionCalibVctY = 0.0;
  int HeightCalibType = 0;             // 0 automatic, 1 manual
  double HeightCalibH = 0.0;
  double HeightCalibK = 0.0;
};

struct HandwheelSetting {
  int State = 0;                       // HSP.State: 0 none, 1 wired, 2 wireless
  int ExeCycle = 80;                   // ms
  double BasicRatio = 5.0;
  double FiterFactor = 10.0;
  bool teachMode = false;
  int teachMotionKind = 0;             // 0 process, 1 idle move, 2 point weld
  double teachSpeedFactor = 1.0;
};

struct AutoHeightSetting {
  bool Enable = false;
  double SysZPos = 0.0;
  bool IsAutoUp = false;
  double IdelMoveUpH = 0.0;
  double ZTopLimt = 9999.0;
  double SensorZPos = 0.0;             // written by MotionCore's height search
  double runtimeZOffset = 0.0;

  double referenceZ() const { return SensorZPos + SysZPos + runtimeZOffset; }
  bool operator!=(const AutoHeightSetting& other) const;
};

struct Position3d {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Keys VP.* (and WCP.VisionDoWhatFindFeatureFail).
struct VisionSetting {
  int CameraType = 0;                  // 0 none, 1 RM500, 2 O-Net, 3 plug-in M1, 4 plug-in M2
  int VisionType = 0;
  bool IsOpenPuginSoft = true;
  int WaitMachineSteadyTime = 0;
  int RetryTime = 1;
  int VisionLinkType = 0;              // 0 serial, 1 Ethernet
  int VisionSerialPort = 0;
  int VisionSerialBaudRate = 1;
  std::wstring VisionEthernerIPAddr = L"192.168.0.99";
  int VisionEthernerAppPort = 19999;
  int CommunicationTimeout = 200;      // ms
  bool IsDoTriggerCamera = true;
  int cameraParamA = 30;
  int cameraParamB = 0;
  int ImageWidth = 800;
  int ImageHeight = 800;
  bool IsOriginInImageCenter = true;
  int VisionDoWhatFindFeatureFail = 0; // WCP.VisionDoWhatFindFeatureFail
  bool IsSwitchXY = false;
  double CameraAngle = 0.0;
  double ImageScaleX = 1.0;
  double ImageScaleY = 1.0;
  Position3d calibPosFirst;
  Position3d calibPosSecond;
  double CameraOffsetX = 0.0;          // calibPosFirst - calibPosSecond
  double CameraOffsetY = 0.0;
  double CameraOffsetZ = 0.0;
  bool manualVisionTypeSet = false;

  // Sets the camera offset to calibPosFirst - calibPosSecond.
  void updateCameraOffset();
  bool operator!=(const VisionSetting& other) const;
};

// Read from the card (the UI thread writes them at each connection) and read by the motion
// module's card-cycle and homing threads: atomic words.
struct PortCounts {
  AtomicWord<int> doPortCount = 20;
  AtomicWord<int> diPortCount = 20;
  AtomicWord<int> daPortCount = 2;
  AtomicWord<int> adPortCount = 2;
  AtomicWord<int> pwmPortCount = 2;
};

// Keys WPC.*.
struct WorkpieceCounter {
  bool WorkpieceCount_Enable = false;
  int WorkpieceCount_PlanNum = 1;
  int WorkpieceCount_DoneNum = 0;
  int WorkpieceCount_DonePlanDoWhat = 0;  // 0 let the operator choose, 1 message box

  bool operator!=(const WorkpieceCounter& other) const;
};

// The passwords of the user levels 0..3, each held as a salted hash text (app/core/
// PasswordHash.h); never in the clear. Empty until the configuration load fills them.
struct LevelPasswords {
  std::wstring operatorPassword;
  std::wstring craftDebugPassword;
  std::wstring adminPassword;
  std::wstring systemPassword;

  // The hash text of level 0..3; null for another level.
  std::wstring* forLevel(int level);
  const std::wstring* forLevel(int level) const;
};

// Keys of "SoftConfig.ini".
struct DisplayOptions {
  int CoordDecimalNumber = 2;          // 1..3
  std::wstring coordFormat = L"%.2f";  // "%." + digit + "f"
  int ManuPannelAddWidth = 0;          // 0..200 pixels
  unsigned int AttrMask = 0;
  unsigned int StateMask = 0;
  int IsEnableNumKeyboard = 0;         // units digit: login keypad, tens digit: edit keypad
  bool numKeyboardForLogin = false;
  bool numKeyboardForEdit = false;

  // Rebuilds coordFormat (CoordDecimalNumber brought into 1..3 first) and the two keypad flags.
  void updateDerived();
};

// ---------------------------------------------------------------------------------------------

struct SysParaBlock {
  DoPortGroup doGroup;
  DiPortGroup diGroup;
  DaPortGroup daGroup;
  AdPortGroup adGroup;
  AxisSetting axes[kAxisCount];
  WireFeedAxisSetting wireFeedAxis;
  SoftSetting soft;
  WorkSetting work;
  LayerSetting layers[kLayerCount];
  GraphSetting graph;
  GraphToolSetting graphTool;
  HandwheelSetting handwheel;
  AutoHeightSetting autoHeight;
  VisionSetting vision;
  PortCounts portCounts;
  WorkpieceCounter workpieceCounter;
  int workTimeStartTick = 0;           // ms tick from which the work time is shown
  LevelPasswords levelPasswords;
  DisplayOptions displayOptions;
  double zoomPercent = 100.0;          // the graph zoom dialog's percentage
  double smoothTolerance = 0.2;        // the tolerance of the last smoothing command
  int referencePointNumber = 0;        // 1 or 2: the main view's pick mode 7 stores that point
  Position3d referencePoints[2];       // x, y picked on the drawing

  SysParaBlock();
  // Copies every record; texts and lists are copied, never shared.
  SysParaBlock(const SysParaBlock&) = default;
  SysParaBlock& operator=(const SysParaBlock&) = default;
  ~SysParaBlock() = default;

  // True at the first of the eleven layers that differs from the other block's.
  bool layersDiffer(const SysParaBlock& other) const;
};

// ---------------------------------------------------------------------------------------------
// Layout pins: both deliverables must see the same widths and layout. A failing assert means
// a compiler flag changed the layout (packing, ABI or debug containers) or a record changed:
// update the figures deliberately and rebuild K7MApp and every module together.

static_assert(sizeof(int) == 4 && sizeof(bool) == 1 && sizeof(double) == 8 && alignof(double) == 8);
static_assert(sizeof(unsigned int) == 4 && sizeof(uint32_t) == 4);
static_assert(sizeof(AtomicWord<int>) == sizeof(int) && sizeof(AtomicWord<bool>) == sizeof(bool));
static_assert(sizeof(std::wstring) == 32 && sizeof(std::string) == 32 && sizeof(wchar_t) == 4);
static_assert(sizeof(std::vector<int>) == 24);

static_assert(std::is_standard_layout_v<SysParaBlock>);
static_assert(std::is_standard_layout_v<DoPortGroup> && std::is_standard_layout_v<DiPortGroup>);
static_assert(std::is_standard_layout_v<SoftSetting> && std::is_standard_layout_v<WorkSetting>);

static_assert(sizeof(HomingSetting) == 48 && sizeof(AxisSetting) == 152);
static_assert(offsetof(AxisSetting, pulsesPerUnit) == 56 && offsetof(AxisSetting, homing) == 104);
static_assert(sizeof(WireFeedAxisSetting) == 40 && sizeof(LaserRamp) == 40);
static_assert(sizeof(DoPortSetting) == 48 && sizeof(UserDiProcess) == 72);
static_assert(sizeof(DaPortSetting) == 56 && sizeof(AdPortSetting) == 112);
static_assert(sizeof(DoPortGroup) == 1080 && sizeof(DiPortGroup) == 1488);
static_assert(sizeof(DaPortGroup) == 344 && sizeof(AdPortGroup) == 232);
static_assert(sizeof(SoftSetting) == 376 && offsetof(SoftSetting, cardType) == 48);
static_assert(offsetof(SoftSetting, connectPending) == 364 && offsetof(SoftSetting, homed) == 365 &&
              offsetof(SoftSetting, demoMode) == 366);
static_assert(sizeof(WorkSetting) == 336 && offsetof(WorkSetting, MoveAcc) == 104);
static_assert(offsetof(WorkSetting, interpolationPeriodUs) == 116);
static_assert(offsetof(WorkSetting, JobState) == 312 && offsetof(WorkSetting, laserShutterOpen) == 328);
static_assert(sizeof(LayerSetting) == 464 && sizeof(GraphSetting) == 472);
static_assert(sizeof(GraphToolSetting) == 112 && sizeof(HandwheelSetting) == 40);
static_assert(sizeof(AutoHeightSetting) == 56 && sizeof(VisionSetting) == 208);
static_assert(sizeof(PortCounts) == 20 && sizeof(WorkpieceCounter) == 16);
static_assert(sizeof(LevelPasswords) == 128 && sizeof(DisplayOptions) == 64);
static_assert(offsetof(SysParaBlock, diGroup) == 1080 && offsetof(SysParaBlock, daGroup) == 2568);
static_assert(offsetof(SysParaBlock, adGroup) == 2912 && offsetof(SysParaBlock, axes) == 3144);
static_assert(offsetof(SysParaBlock, wireFeedAxis) == 3752 && offsetof(SysParaBlock, soft) == 3792);
static_assert(offsetof(SysParaBlock, work) == 4168 && offsetof(SysParaBlock, layers) == 4504);
static_assert(offsetof(SysParaBlock, graph) == 9608 && offsetof(SysParaBlock, graphTool) == 10080);
static_assert(offsetof(SysParaBlock, handwheel) == 10192 && offsetof(SysParaBlock, autoHeight) == 10232);
static_assert(offsetof(SysParaBlock, vision) == 10288 && offsetof(SysParaBlock, portCounts) == 10496);
static_assert(offsetof(SysParaBlock, workpieceCounter) == 10516);
static_assert(offsetof(SysParaBlock, workTimeStartTick) == 10532);
static_assert(offsetof(SysParaBlock, levelPasswords) == 10536);
static_assert(offsetof(SysParaBlock, displayOptions) == 10664 && offsetof(SysParaBlock, zoomPercent) == 10728);
static_assert(offsetof(SysParaBlock, smoothTolerance) == 10736);
static_assert(offsetof(SysParaBlock, referencePointNumber) == 10744 && offsetof(SysParaBlock, referencePoints) == 10752);
static_assert(sizeof(SysParaBlock) == 10800);
