#pragma once
// The main window's command handlers without its windows: tool modes, zoom, undo and redo,
// selection, scaling, rotation, mirroring, alignment, merge and explode, smoothing, reversal,
// over-cut, output switch points, ordering, display options, array copy, the detour point, the
// parameter export and import, the system and software dialogs, the sub-graph file list, teach
// mode, and the machine and system tools (restart, reconnect, zero, upgrade, network set-up and
// test, help and log folders). The window gives them the view, its dialogs, the file choice and
// the message boxes through IFrameCommandPort.
//
// Threads: everything runs on the UI thread, except the network test, which pings on a worker
// thread of its own and writes its results to the operator log.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Prompt.h"
#include "app/model/Geometry.h"
#include "app/operation/MachineGate.h"
#include "app/operation/PositionLoss.h"
#include "app/params/ParamDialogModel.h"

class CCmdDeque;
class CFirmwareUpgrade;
class CGraphManager;
class IMotionCore;
class IOperatorLog;
struct SysParaBlock;

// What the handlers need of the window, its view and its panels.
class IFrameCommandPort {
 public:
  virtual ~IFrameCommandPort() = default;

  // ---- The main view ----
  virtual void setToolMode(int mode) = 0;
  virtual void redraw() = 0;
  // The panels that show the drawing.
  virtual void refreshPanels() = 0;
  // 0.4 in, -0.4 out, 1.0 fit to the drawing.
  virtual void zoom(double factor) = 0;
  // The view's undo and redo (undoViewCommand, then a redraw).
  virtual void undo() = 0;
  virtual void redo() = 0;
  virtual void fitToGraphsAndPoint(const Point2d& point) = 0;
  // The view box and every graph move by minus the point.
  virtual void shiftOrigin(const Point2d& point) = 0;

  // ---- The machining panel ----
  // Switches its teach and normal button sets and writes TeachMode.
  virtual void setTeachMode(bool on) = 0;
  // Re-reads the parameters after the system configuration changed them.
  virtual void applyParameters() = 0;
  // Forgets the stopped job's break point and its marks (after the coordinates changed).
  virtual void dropBreakPoint() {}
  // The machine's position is no longer known (ManuController::requireHoming).
  virtual void positionsLost(PositionLoss why) { (void)why; }

  // ---- Modal dialogs ----
  // The graph parameters dialog of one group (2 over-cut, 3 array, 4 rotation angle, 8 switch
  // points); true on OK.
  virtual bool graphParaDialog(int mode) = 0;
  // The graph zoom dialog; true on OK.
  virtual bool graphScaleDialog() = 0;
  // The system configuration; true when a parameter was changed, whatever closed it.
  virtual bool systemConfigDialog() = 0;
  virtual void softwareSettingsDialog() = 0;
  // The sub-graph file list; true when the list was changed.
  virtual bool subGraphPathsDialog() = 0;
  // The files of the sub-graphs the drawing names read anew and its copies made anew, away from
  // the window's thread (reloadSubGraphs, DrawingFile.h); what failed is told once done.
  virtual void reloadSubGraphs() = 0;
  // The about box with what follows a level switch.
  virtual void aboutDialog() = 0;
  // The firmware upgrade window, modal until the upgrade is finished.
  virtual void showFirmwareUpgrade(CFirmwareUpgrade& upgrade) = 0;
  // The position of the simulation-speed slider (track points per tick).
  virtual int simulationSpeedSlider() = 0;

  enum class FileDialog { ExportParams, ImportParams, Firmware };
  // The chosen path; empty when cancelled.
  virtual std::wstring chooseFile(FileDialog dialog) = 0;
  virtual PromptAnswer prompt(const std::wstring& text, PromptButtons buttons) = 0;
  // A refusal that asks nothing and leaves the machine's buttons working (showNotice): the
  // program's window sends it to the operator log.
  virtual void notice(const std::wstring& text) { prompt(text, PromptButtons::Ok); }
};

// What the handlers work on.
struct FrameCommandTargets {
  CGraphManager* manager = nullptr;
  CCmdDeque* commands = nullptr;
  SysParaBlock* block = nullptr;
  IMotionCore* motion = nullptr;  // may be null (no motion module)
  ParamModules modules;
  IOperatorLog* log = nullptr;    // the operator log (any thread)
};

class FrameCommands {
 public:
  // The range of the simulation-speed slider (14100), in track points per tick.
  static constexpr int kMinSimulationSpeed = 1;
  static constexpr int kMaxSimulationSpeed = 50;
  // The network set-up tool when SoftConfig.ini names none.
  static constexpr const char* kDefaultNetworkTool = "nm-connection-editor";

  FrameCommands(IFrameCommandPort& port, const FrameCommandTargets& targets);
  // Waits for a network test still running.
  ~FrameCommands();
  FrameCommands(const FrameCommands&) = delete;
  FrameCommands& operator=(const FrameCommands&) = delete;

  // Whether the id has a handler here (the command table's ids but the document commands,
  // recover, about's own path and the drawing tools, which the window serves elsewhere).
  static bool handles(int id);
  // Runs the id's handler; false when it has none. Level gates of the update rules are the
  // caller's; the handlers keep their own (system configuration, import) and refuse what the
  // machine's motion forbids. A command that edits the drawing is refused, with the reason, while
  // a job under way or a simulation holds it (true: the id was answered).
  bool run(int id);

  // The frame's copy of the view's tool mode: the check marks of 10050..10054 follow it.
  int ribbonToolMode() const { return ribbonToolMode_; }

  // ---- Parts the window and the alarm panel call directly ----
  void onSystemConfig();
  void onReconnectCard();
  // The export (10020) and import (10021), and the saves after an import. True when done.
  bool onExportParams();
  bool onImportParams();
  bool saveHardParam();
  bool saveWorkAndLayerParams();

  // A network test is running (13011).
  bool networkTestRunning() const { return netTestRunning_; }
  // Blocks until a running network test has ended.
  void waitForNetworkTest();

  // ---- Replaceable for tests ----
  // Starts a program with an argument vector: its pid, or -1 (default platform::startProcess).
  std::function<int(const std::vector<std::string>&)> startProcess;
  // The reconnect's LAN check and wait (CardReconnect's defaults when null).
  std::function<bool()> lanAlive;
  std::function<void(int ms)> sleepMs;
  // The ping of the network test: answers out of `echoes` (default platform::ping).
  std::function<int(uint32_t addrNetOrder, int echoes, int timeoutMs, int payloadBytes, int tcpPort)> ping;

 private:
  bool machineMoving() const;
  // The refusal while the machine moves ("Msg_SystemIsMoving_CannotExecuteCommand"); true when
  // it refused.
  bool refuseWhileMoving();
  // The refusal of settings that reach the card or the parameter files while a job is under way
  // ("Msg_JobUnderWay_StopFirst"); true when it refused.
  bool refuseSettingsDuringJob();
  // That refusal, the job's command table's for the command (a pause included), and while the
  // motion module homes or searches ("Msg_JobUnderWay_StopFirst"): the job owns the card's
  // coordinates.
  bool refuseWhileUnderWay(JobCommand command);
  void inform(const wchar_t* key);
  // Runs the operation on the drawing under its lock; its result.
  template <class Op>
  auto withDrawing(Op op);
  void setToolMode(int mode, bool redraw, bool ribbon);

  void onScale(int id);
  void onRotate(int id);
  void onOverCut(int id);
  void onCraftOutput(int id);
  void onSort(int id);
  void onSelect(int id);
  void onToggleDisplayFlag(int id);
  void onArrayCopy();
  void onAddPointAtMachine();
  void onSubGraphFilePaths();
  void onTeachToggle();
  void onRestartCard();
  void onUpgradeController();
  void onZeroAxisCoords();
  void onNetworkSetup();
  void onTestNet();
  void openFolder(const std::filesystem::path& folder);
  void onOpenLog();
  int start(const std::vector<std::string>& argv);

  IFrameCommandPort& port_;
  FrameCommandTargets t_;
  int ribbonToolMode_ = 0;
  std::thread netTest_;
  std::atomic<bool> netTestRunning_{false};
};

// The display option of 10110..10115: the field its graph table row points at in the live
// parameter block (null for other ids).
bool* displayFlagOf(int id);
