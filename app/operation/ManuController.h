#pragma once
// The machining controller: all of the machining panel that needs no window. It keeps JobState
// (the one job state of the system), runs the operator's run, positioning, jog and output
// commands, and its tick() follows the machine: the connection, the alarms, the input triggers,
// the completion of a job end, a pause, a stop or a step, the loop rounds and the gauges. It owns
// the job engine, the worker thread that computes and streams jobs, the 100 ms progress timer and
// the handwheel control with its poll timer.
//
// The panel only lays out its controls, forwards their events here, calls tick() from its
// window timer (SP.UIRefreshCycle) and applies buttons() afterwards. The controller reaches the
// windows only through the ports of ManuServices; message boxes go through app/core/Prompt.h.
//
// Threads: every operation runs on the UI thread except the worker (job run, simulation), the
// progress record and the wheel poll, which run on their own threads; they reach the operator
// log, the alarms and prompts only through thread-safe ports. JobState, the engine's `running`
// flag and the worker's stop flag are atomics. With `threads` false nothing runs on its own:
// tests call tick(), workerStep(), progressTick() and wheelPoll() themselves.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/model/Geometry.h"
#include "app/operation/JogKeys.h"
#include "app/operation/MachineGate.h"
#include "app/operation/PositionLoss.h"
#include "app/operation/WheelCtrl.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "platform/Event.h"
#include "platform/PeriodicTimer.h"
#include "shared/AxisPosition.h"
#include "shared/IMotionCore.h"

class CFirmwareUpgrade;
class IViewOverlay;
struct SysParaBlock;
enum class TeachInsert;

// The alarm panel as the controller uses it.
class IMachineAlarms : public IAlarmSink {
 public:
  virtual bool hasAlarm(int code) const = 0;
  virtual size_t count() const = 0;
  virtual void clearAlarms() = 0;
  bool noAlarms() const { return count() == 0; }
};

// An alarm list of codes in the order they were raised, from any thread: the controller's own
// when the program gives none.
class AlarmCodeList : public IMachineAlarms {
 public:
  void setAlarm(int code, bool on, const std::wstring& text) override;
  bool hasAlarm(int code) const override;
  size_t count() const override;
  void clearAlarms() override;
  std::vector<int> codes() const;

 private:
  mutable std::mutex mutex_;
  std::vector<int> codes_;
};

// What the controller asks of the main window beyond the log, the alarms and the view. Every
// operation is called on the UI thread; the defaults do nothing.
class IManuHost {
 public:
  virtual ~IManuHost() = default;
  // A gauge of the message panel: "TIME", "SUM", "V", "PWM1", "FREQ1", "DA1", ...
  virtual void setGaugeValue(const std::wstring& gauge, const std::wstring& text) { (void)gauge, (void)text; }
  virtual void setAxisGauge(int axis, const std::wstring& text) { (void)axis, (void)text; }
  // Rebuilds the gauges after a connection from the card's analogue-output and PWM counts.
  virtual void buildGauges(int daCount, int pwmCount) { (void)daCount, (void)pwmCount; }
  virtual void updateTitle(const std::wstring& extra) { (void)extra; }
  virtual void saveLastSysState() {}
  virtual void zoomExtents() {}
  virtual void fitToGraphsAndPoint(const AxisPosition& point) { (void)point; }
  virtual void refreshPanels() {}
  // Shows the upgrade dialog modally until the upgrade is finished (it ticks the state every
  // 100 ms and shows its closing message).
  virtual void showFirmwareUpgrade(CFirmwareUpgrade& upgrade) { (void)upgrade; }
  // The message panel's teach point list and graph list, refilled from the drawing.
  virtual void fillTeachList() {}
  virtual void fillGraphList() {}
  // The view scrolls the point into sight.
  virtual void ensureVisible(const Point2d& point) { (void)point; }
  // The teach mode changed: the function-button panel's teach caption follows it.
  virtual void updateTeachCaption() {}
};

struct ManuServices {
  IOperatorLog* log = nullptr;
  IMachineAlarms* alarms = nullptr;
  IViewOverlay* view = nullptr;
  IManuHost* host = nullptr;
  IClock* clock = nullptr;                     // null: the real clock
  std::function<uint32_t()> tickMs;            // a millisecond tick; null: the steady clock
  std::function<std::optional<uint64_t>()> availableMemory;  // null: MemAvailable
  std::function<void()> requestAutosave;       // handed to the engine
  // The program's last run ended normally. When it did not, the positions kept at an earlier
  // exit are not restored and no job starts before the machine was homed.
  bool lastExitNormal = true;
  // The last run ended with the machine's positions known and written. When not, likewise.
  bool positionsKnown = true;
};

// The loop record: armed at Start and IdleRun, counted down by the tick.
struct JobLoop {
  bool active = true;
  bool idleRun = false;
  bool infinite = false;
  int remainingRounds = 0;
  int totalRounds = 1;
  double intervalS = 0.0;
  // Pause in the wait between rounds holds the wait: no round starts until Continue.
  bool held = false;
};

// The twelve output buttons.
enum OutputButton : int {
  kOutShutter, kOutGuideLight, kOutLaser, kOutJointGas, kOutOpticGas, kOutWireFeed, kOutWireBack,
  kOutAuxShutter, kOutAuxGuideLight, kOutAuxLaser, kOutAuxJointGas, kOutAuxOpticGas, kOutputCount
};

// What a teach file save does (Save and Save As of the main window in teach mode).
enum class TeachSave { Nothing, Ask, Write };
// Nothing when neither flag is set and the program has not changed since it was saved or loaded;
// Ask when the path is shorter than 5 characters, does not end in ".jtd" (written so) or save-as
// is set; else Write to the path.
TeachSave teachSaveAction(const std::wstring& path, bool saved, bool saveAs, bool force);
// Writes the main drawing's teach program to its teach file as teachSaveAction decides; `choose`
// gives the name when one is asked for (empty: cancelled). A failed write is shown
// ("FileError_WriteTeachFileFailed"). True when the file holds the program (nothing needed
// writing, or it was written); the path then names the file written.
bool saveTeachProgram(std::wstring& teachFilePath, bool saveAs, bool force,
                      const std::function<std::wstring()>& choose);

// The filter of the teach file's save dialog, its name from the language tables.
std::wstring teachFileFilter();

// The operator log's word for a refused teach point; empty for an inserted one.
std::wstring teachRefusalText(TeachInsert why);

// The texts the jog and loop boxes show for the stored settings.
struct JogSettingTexts {
  std::wstring step, angle, slowSpeed, fastSpeed, loopRounds, loopInterval;
};
JogSettingTexts jogSettingTexts(const SysParaBlock& block);

// What the panel shows: enabled buttons, lit output buttons, captions.
struct ButtonStates {
  bool start = false, pause = false, stop = true, idleRun = false, frame = false, sim = false;
  bool backward = false, forward = false, breakPt = false;
  bool align = false, goStartPt = false, userAxisHome = false, findHome = false;
  bool goZeroMain = false, goZeroSub = false, findFocus = true;
  std::array<bool, 12> jog{};       // by pad index axis x 2 + direction
  std::array<bool, kOutputCount> outputs{};
  std::array<bool, kOutputCount> outputLit{};
  const wchar_t* startCaption = L"UI_Btn_P_Start";
  bool autoModeEnabled = false;
  const wchar_t* autoModeCaption = L"UI_Btn_P_AutoMode_Manual";
  // Teach mode: the teach group replaces the run buttons and the align button stops.
  bool teachMode = false;
  int teachKind = 0;
  const wchar_t* alignCaption = L"UI_Btn_P_Align";
  bool layerButton = false;   // the layer panel's first button
  bool machineBusy = false;   // the function-button panel is busy
  bool refreshRibbon = false; // the main window refreshes its ribbon's command states
  // The job's command table in the current job state: per command, its refusal's text key (the
  // disabled button's tip), null while the job leaves it free.
  std::array<const wchar_t*, kJobCommandCount> jobRefusal{};
  bool operator==(const ButtonStates&) const = default;
};

class ManuController {
 public:
  static constexpr uint64_t kMinFreeMemory = 200ull << 20;
  // The alarm that asks for homing: the machine position is not known.
  static constexpr int kHomeFirstAlarm = 806;

  // Attaches the engine to the motion module and the ports and sets up the wheel control. With
  // `threads` the worker and both timers start at once.
  ManuController(IMotionCore* motion, const ManuServices& services, bool threads);
  ~ManuController();
  ManuController(const ManuController&) = delete;
  ManuController& operator=(const ManuController&) = delete;

  // Ends the worker (waking it) and both timers; also done by the destructor.
  void shutdown();

  // ---- Job control ----
  void onStartClicked();
  void requestPause();
  void onPauseClicked();
  void pauseLocal();
  void onStopClicked();
  void onIdleRunClicked();
  void onFrameClicked();
  void onSimulateClicked();
  void onBreakPointClicked();
  // A resume point picked on the drawing: the point, the weld pass's ordinal and the fraction.
  void setBreakPointAt(const Point2d& point, int passNumber, double fraction);
  void skipPathAndContinue();
  void onForwardClicked();
  void onBackwardClicked();

  // The window-timer tick (every SP.UIRefreshCycle ms).
  void tick();
  void onTickConnected();
  void onTickDisconnected();
  int onConnected();
  void updateAlarms();
  void processDiTriggers(int previousWord);
  void updateButtons();
  void updateAutoModeButton();
  const ButtonStates& buttons() const { return buttons_; }
  // The first showing of the panel: the work-time gauge counts from now.
  void markPanelShown();

  // ---- Pre-start checks, homing, positioning ----
  bool checkBeforeStart(bool buildJob);
  void onFindHomeClicked();
  void onUserAxisFindHomeClicked();
  void onFindFocusClicked();
  void onGoStartPointClicked();
  // mask 1: X, Y, Z and C; 2: A and B; 3: all.
  void goToZero(int mask);
  void onGoZeroMainClicked();
  void onGoZeroSubClicked();
  void onAlignClicked();
  void checkUpgrade();

  // ---- Loops ----
  void armLoop(bool idle);
  void restartLoop(bool idle);
  void refreshLoopRecord();
  // The loop boxes: a typed text or a chosen item.
  void onLoopRoundsEdited(std::wstring_view text);
  void onLoopIntervalEdited(std::wstring_view text);
  // Every editable box of the panel (12101..12106, 12111), typed into or an item chosen: the
  // number in the text is stored. Jog steps and speeds take only values above 0, the teach power
  // factor only 0.1 to 1.0; false when the field kept its value.
  bool onComboText(int id, std::wstring_view text);
  // The auto/manual button: switches SoftSetting.autoMode when SP.AutoModeSwitchType is 1.
  void onAutoModeClicked();

  // ---- Outputs, laser, lamp, options ----
  void onShutterClicked();
  void onGuideLightClicked();
  // The gas of an output port with its analogue slot (DaSlot, or -1) on button `button`.
  void toggleGas(int outputPort, int daSlot, int button);
  void onAuxShutterClicked();
  void onAuxGuideLightClicked();
  void onAuxJointGasClicked();
  void onAuxOpticGasClicked();
  bool setAuxLaser(bool on);
  void laserOff(bool force);
  void wireFeedOff();
  void runTimedLaserShot();
  void setSwingHeadStandby();
  void updateOutputStates();
  void updateStatusLamp();
  // The option check boxes 12001..12005.
  void onOptionChecked(int id, bool checked);
  // The teach motion kind radios 22000..22002.
  void onTeachMotionKind(int id);
  // Switches the laser on by hand; false (nothing switched) while an alarm is listed.
  bool laserPointOn(bool held);
  void onLaserButtonDown();
  void onWireFeedDown();
  void onWireBackDown();
  void onAuxLaserDown();

  // ---- Press and release (mouse dispatch of the panel) ----
  // An output button pressed: its pressed flag, then its press handler.
  void outputButtonDown(int index);
  // A jog pad button pressed (index axis x 2 + direction, 1 plus).
  void jogButtonDown(int index);
  // The mouse button released anywhere: the held function ends (laser, auxiliary laser, wire),
  // else the jog of the pad.
  void mouseUp();
  // Capture or focus lost, the panel hidden or deactivated: every jog, the laser, wire feed and
  // back and the auxiliary laser end.
  void releaseAllHeld();

  // ---- Jog and moves ----
  void jogPress(int axis, bool plus);
  // The operator's release stops a jog that runs until released; a jog started in step mode runs
  // its whole step unless `stopStep` (the panel lost the mouse or the keys, automatic mode).
  void jogRelease(int axis, bool stopStep = false);
  void moveToPosition(const AxisPosition& target);
  // Keyboard jog; false when the key was not taken (it goes on to the panel). A key-up always
  // ends its key's jog, also in automatic mode.
  bool jogKeyDown(JogKey key, bool shift, bool ctrl, JogModifiers modifiers = JogModifiers::Raise);
  bool jogKeyUp(JogKey key);
  // Ends every jog that a key holds (automatic mode reached, the keys' window lost its focus).
  void releaseKeyJogs();

  // ---- Teach ----
  // Every teach command does nothing unless the machine stands (motion state 0), teach mode is
  // on, no drawing is loading, no computation runs and the job state is Idle or Pause.
  bool teachAllowed() const;
  // Writes the teach mode; switching it on moves the teach program onto the first graph's start.
  void setTeachMode(bool on);
  // Recording at the machine's pose: a Line point of the selected motion kind, an Arc pair point,
  // a Spline point, an Arc point closing a circle (the machine then goes to the current point),
  // the current point replaced; the current point deleted.
  void teachPoint();
  void teachArcPairPoint();
  void teachSplinePoint();
  void teachCirclePoint();
  void teachModifyPoint();
  void teachDeletePoint();
  // One point on or back, or first to the point nearest the machine when it is not at the
  // current one; the machine moves there.
  void teachStep(bool forward);
  void teachStepForward() { teachStep(true); }
  void teachStepBackward() { teachStep(false); }
  // Moves the machine to the current point and shows its motion kind and power factor.
  void moveToSelectedTeachPoint();
  // Motion kind 0..2 of new points (radio buttons, keys I, O, P).
  void selectTeachMotionKind(int kind);
  // Clears the teach program (asking "HintBox_ReTeachWillLostData_IsContiune" unless told not to).
  void restartTeach(bool withoutQuestion);
  // Turns the teach program into the drawing's graphs (asking
  // "HintBox_TeachDataWillOverrideOldData_IsContiune" unless told not to) and ends teach mode;
  // a copy goes to "Log/LastTeachFile.jtd". Cancel keeps teach mode, the history and the graphs.
  void finishTeach(bool withoutQuestion);
  // The letter keys of teach mode (A S F D N M H J I O P K L); false when the key is not one.
  bool teachKey(wchar_t key);

  // ---- Panel ----
  int computeWheelPeriod();
  // The axis readouts and gauges, the beam mark, and the machine position the drawing tools
  // snap to and draw at (the point catcher's).
  void updateReadouts();
  // Hands the position to the point catcher under the drawing's lock; while a load holds the
  // lock, the next tick tries again.
  void updateCatcherPosition(const AxisPosition& p);
  void applyParameters();
  void applyUserLevel();

  // ---- Worker and timers (manual mode) ----
  // Runs one computation when the worker event is set; false when it was not.
  bool workerStep();
  void progressTick();
  void wheelPoll();
  int wheelPeriodMs() const { return wheelPeriodMs_; }

  // ---- State ----
  CGraphNcDataEng& engine() { return engine_; }
  CWheelCtrl& wheel() { return wheel_; }
  int jobState() const;
  int motionState() const { return motionState_; }
  int alarmBits() const { return alarmBits_; }
  int diWord() const { return diWord_; }
  const JobLoop& loop() const { return loop_; }
  JobLoop& loop() { return loop_; }
  bool outputOn(int i) const { return outputOn_[static_cast<size_t>(i)]; }
  bool outputPressed(int i) const { return outputPressed_[static_cast<size_t>(i)]; }
  const AxisPosition& lastPosition() const { return lastPosition_; }
  int stationPort() const { return stationPort_; }
  int lampState() const { return lampState_; }
  bool footLaserJog() const { return footLaserJog_; }
  bool workerRunning() const { return workerThread_.joinable(); }
  // No job starts, continues or goes to its break point before a homing of all axes.
  bool homingRequired() const { return homingRequired_; }
  // The machine's position is lost (the controller restarted or was upgraded): alarm 806, the
  // reason in the operator log, nothing restored at the next connections and no job before a
  // homing of all axes. The break point stays, in machine coordinates.
  void requireHoming(PositionLoss why);
  // The break of a run the link cut off is not yet placed (the worker has not left the run) or
  // waits for the card's stop record at the next connection: nothing continues or starts.
  bool breakUnsettled() const { return (armed_.active && armed_.linkLost) || refine_.pending; }

 private:
  friend class ManuControllerAccess;

  SysParaBlock& block() const { return *block_; }
  IClock& clock() const;
  uint32_t nowMs() const;
  // The job's state machine: the event applied to the job state word as the transition table
  // (MachineGate.h) says for the stage the job is in, and the cell's actions carried out. Every
  // change of the job state goes through here, on the UI thread; with the link down a stage that
  // waits for the card's stop completes at once (no run state arrives). The step taken (its `to`
  // is the state in the end).
  JobStep transition(JobEvent event);
  // Whether the event would be taken in the stage the job is in now.
  bool eventTaken(JobEvent event) const;
  JobStageFlags stageFlags() const;
  void carryOut(const JobStep& step);
  // A run or a step of the job's own motion was armed: what the card reports and the break point
  // before it are kept, so that its stop settles the break (settleArmedRun).
  void noteArmedRun(bool step);
  // The worker's events reach the job's state machine at the UI thread's next tick (its run has
  // already stopped the card and ended itself): set from the worker, taken by the tick.
  void postWorkerEvent(JobEvent event);
  void takeWorkerEvents();
  // The armed run stopped (the card stands or the link is down) and the worker has left it:
  // a step's break goes back to where it was unless the step ended; a run's is placed where the
  // card stopped (or was last seen before the link went down), or stays where it was when the
  // card executed nothing of the run. 0 when the job has a resume point, 1 otherwise.
  int settleArmedRun();
  // Nothing of the armed run reached the card: the stop names the context the card reported
  // at the arm and the position it stood at, or is the stop record of before the arm.
  bool nothingExecuted(const CardStop& stop) const;
  void noteArmedRunMoved();
  // The link-loss break, once placed, from the card's stop record at the next connection when
  // the card ran on alone (it was not restarted) and stopped later in the job.
  void refineBreakAtLink();
  // A move by hand was sent (a jog, To start, Go to zero, a teach move, an input process's
  // program): until the card has reported its end nothing starts, as the motion state read
  // before may still say the machine stands. `byFifo`: a point move through the job buffer,
  // which ends with the module's run state.
  void noteHandMove(bool byFifo);
  void followHandMove();
  // A station or PLC-release input starts nothing while a job is under way: logged.
  void refuseInputStart(int port);
  // The armed run is cut off from the card (link loss): its break will be placed from the last
  // context the card reported while linked.
  void breakOffArmedRun();
  // Steps the paused job along its path, forward or back, by the set step length (0.1 at least).
  void stepPausedJob(bool forward);
  // The job's drawing was freed, replaced or edited since it was built: false. Else the job ends
  // as Stop ends it (the card stopped, its outputs off), the operator is told, and true.
  bool endJobOfChangedDrawing();
  bool commonGuard() const;
  // The job's command table for the command in the current job state: false, and the refusal in
  // the operator log (unless `quiet`), when it is refused.
  bool jobAllows(JobCommand command, bool quiet = false) const;
  // The wait between two rounds ends: the next round runs, or the job ends and the log says why.
  void endLoopWait(const wchar_t* why);
  // The one guard of every start path: the common guard, no alarm listed, no laser, auxiliary
  // laser, wire feed or timed shot switched on or held by hand, and no homing or search run of
  // the motion module under way, and no homing required.
  bool startAllowed() const { return startRefusal() == nullptr; }
  // Why a start path is refused now: the text key of the first reason startAllowed finds, null
  // when it may start.
  const wchar_t* startRefusal() const;
  bool manualFunctionOn() const;
  // An output that emits is on: the laser's or the auxiliary laser's output as the card reports
  // it, or switched on since (by hand, by the laser-switch input, by an input process, a timed
  // shot). With `ownJogLaser` the laser a jog switched on itself (IO.LaserWhenMove) does not
  // count: the jogs that follow keep it.
  bool emissionOn(bool ownJogLaser = false) const;
  // Says why in the operator log when there is a refusal; true then.
  bool refused(const wchar_t* key) const;
  // The laser, the auxiliary laser and the wire feed come on by hand only with no alarm listed.
  bool emissionAllowed() const { return alarmsEmpty(); }
  // What the operator switched on by hand or an input process switched on that emits or feeds
  // wire goes off (an alarm is listed).
  void endEmissionByHand();
  // The auxiliary shutter's gate off and its laser's power output 0.
  void closeAuxShutter();
  // The held functions end (the card's outputs go off at every connection).
  void forgetHeldFunctions();
  // Wakes the worker for one computation; `running` stays set until the worker has returned.
  void wakeWorker();
  // Whether a computation has the free memory it needs; when not, says so in the operator log
  // (`resume`: the paused job is continued by pressing Continue again).
  bool memoryForComputation(bool resume);
  bool viewLoading() const;
  bool engineRunning() const { return engine_.running.load(); }
  void log(const std::wstring& text, uint32_t rgb) const;
  void cmdLog(const wchar_t* line) const;
  void errorLog(const std::wstring& line, int enabled = 1) const;
  void redrawView() const;
  void setAlarm(int code, bool on, const std::wstring& text = {});
  bool alarmsEmpty() const;
  void completeJobs();
  void advanceSimulation();
  void refreshGauges();
  bool input(int slot) const;
  bool rising(int port, int previousWord) const;
  bool falling(int port, int previousWord) const;
  void stationStart(int previousWord);
  void runInputProcesses(int previousWord);
  // The output switches the laser, the auxiliary laser, a shutter or the wire feed.
  bool emittingOutput(int port) const;
  // An input process's step switching the output: an emitting one is switched on only while
  // emission is allowed (a refusal is logged).
  bool processStepAllowed(int inputPort, int outputPort, bool on) const;
  // Switches the output for an input process when allowed, keeping which emitting outputs the
  // processes left on.
  void switchProcessOutput(int inputPort, int outputPort, bool on);
  void releasePlcPause();
  void composeConstraintAlarm();
  void updateUnsetAxesAlarm();
  int outputPort(int slot) const;
  bool doConfigured(int slot) const;
  // At a connection: the positions of the last normal exit for a card that lost its own; after
  // a run that did not end normally nothing, and homing is required.
  void recoverCoordinates();
  // A card standing at exactly 0 that reports its axes homed has not lost its coordinates.
  bool cardReportsHomed();
  void stagedMove(const AxisPosition& target);
  // Why To start or Go to zero is refused now; null when the machine may move there.
  const wchar_t* positioningRefusal() const;
  void wireDown(bool back);
  void jogKeyRelease(JogKey key, bool stopStep = false);
  // Jogs and moves by hand act only in Idle, Manual and Pause, never while an output emits (but
  // for the jog's own laser): the reason's text key, null when they may move.
  const wchar_t* handMotionRefusal() const;
  // `allAxes`: every configured axis homes (the homing that establishes the machine position).
  void homingStarted(const wchar_t* cmdLine, bool allAxes);
  void runComputation();
  void workerLoop();
  void startThreads();

  void skipFailedVisionPath();
  // Records a point at the machine's pose (the common part of the recording commands).
  void recordTeachPoint(int shape, int kind, bool closeCircle, bool replace);
  void afterTeachEdit();

  IMotionCore* motion_;
  SysParaBlock* block_;
  ManuServices services_;
  std::unique_ptr<IMachineAlarms> ownAlarms_;  // when the program gives no alarm list
  CGraphNcDataEng engine_;
  CWheelCtrl wheel_;

  // Job control.
  int motionState_ = -1;
  int prevMotionState_ = -1;
  int alarmBits_ = 0;
  int diWord_ = 0;
  int prevDiWord_ = 0;
  bool inputsPrimed_ = false;     // prevDiWord_ holds a word read since the link came up
  bool linkLossHandled_ = false;  // the disconnected tick acted on this link loss
  bool newAlarm_ = false;         // an alarm was added since the alarm refresh began
  std::wstring unsetAxesText_;    // the text alarm 801 was last raised with
  AxisPosition lastPosition_;
  std::optional<AxisPosition> catcherPosition_;  // last handed to the point catcher
  JobLoop loop_;
  int uiElapsedMs_ = 0;
  int readoutMs_ = 0;
  bool sumGaugeDirty_ = true;
  bool preStartCheckBusy_ = false;
  int stationPort_ = 0;
  int lastStationPort_ = 0;
  bool homeOfferPending_ = false;
  bool homeOfferTaken_ = false;
  bool deferredStart_ = false;
  bool homingWatch_ = false;  // a homing we started: its end is reported
  bool homingAllAxes_ = false;  // the homing watched is one of all axes
  bool homingRequired_ = false;
  PositionLoss positionLoss_ = PositionLoss::LastRunAbnormal;  // why homing is required
  // lastAixsCoord.txt holds the machine's positions of the last exit, and nothing has moved the
  // card's coordinates without the program since (else a card that lost them is not given them).
  bool keptPositionsValid_ = true;
  bool linkedBefore_ = false;  // the card linked once in this run (a later link is a reconnect)
  bool cardRestarted_ = false;  // the last connection found the card restarted (at 0, unhomed)
  // A move by hand sent and its end not yet reported (noteHandMove).
  struct HandMove {
    bool pending = false;
    bool byFifo = false;
    bool seen = false;  // the card reported it moving
    int ticks = 0;      // ticks waited without seeing it move
  } handMove_;
  // The run or step of the job armed last, until its break is settled.
  struct ArmedRun {
    bool active = false;
    bool step = false;
    bool linkLost = false;  // the link went down before the card's stop was read
    JobBreak before;        // the break when it was armed
    CardStop stopBefore;    // the card's stop record then
    CardStop armedAt;       // the card's context and the machine's position then
    CardStop lastSeen;      // the card's context and position last seen while linked
    bool moved = false;     // the machine was seen away from where the run found it
  } armed_;
  // A link-loss break waiting for the card's stop record at the next connection.
  struct LinkRefine {
    bool pending = false;
    CardStop stopBefore, armedAt, lastSeen;
  } refine_;
  // What the last settle of a run's break found (0 a resume point, 1 none).
  int settleFound_ = 0;
  // The worker's events not yet taken by the tick (one bit each, in the order of kWorkerEvents).
  std::atomic<uint32_t> workerEvents_{0};
  int lastUnknownWarning_[2] = {0, 0};
  bool pendingUpgradeCheck_ = false;
  int pendingUpgradeVersion_ = 0;
  ButtonStates buttons_;

  // Outputs and lamp.
  std::array<bool, kOutputCount> outputPressed_{};
  std::array<bool, kOutputCount> outputOn_{};
  bool footLaserJog_ = false;
  int lampState_ = 0;
  int prevLampState_ = 0;
  int blinkMs_ = 0;
  bool timedShot_ = false;      // the laser runs as a timed shot (a small job)
  bool laserByButton_ = false;  // the held laser button switched the laser on
  bool laserByInput_ = false;   // the laser-switch input switched the laser on
  bool wireByButton_ = false;
  bool auxByButton_ = false;
  uint32_t processEmitting_ = 0;  // emitting outputs (bit port - 1) an input process switched on
  uint32_t processEmitSeen_ = 0;  // of those, the ones the card has reported on since

  // Jog.
  std::array<bool, 4> jogWithLaser_{};
  std::array<bool, 4> jogging_{};
  std::array<bool, 4> stepJog_{};  // the held jog of the axis was started in step mode
  bool releasingAll_ = false;      // releaseAllHeld runs: steps stop too
  std::array<bool, static_cast<size_t>(JogKey::Count)> keyDown_{};
  int padAxis_ = -1;

  // Worker and timers.
  bool threads_;
  std::thread workerThread_;
  platform::AutoResetEvent workerEvent_;
  std::atomic<bool> stopWorker_{false};
  platform::PeriodicTimer progressTimer_;
  platform::PeriodicTimer wheelTimer_;
  int wheelPeriodMs_ = 25;
};
