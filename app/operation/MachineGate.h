#pragma once
// The one gate of the commands outside a job that move the machine, switch its outputs or
// rewrite its coordinates (the hardware status dialog's commands and the vision panel's moves),
// and the one table of what every command may do in each job state.
#include <array>

class IMotionCore;
struct SysParaBlock;

// The card is connected and stands, no job is under way (JobState Idle: not running, paused,
// dry-running, stepping or homing), the card reports no alarm and no homing or search run of the
// motion module is under way.
bool machineFreeForCommands(IMotionCore* motion, const SysParaBlock& block);

// A job owns its drawing, its coordinates and the card's configuration in every job state but
// Idle, a pause and the wait between rounds included; a simulation moves nothing and owns only
// the drawing it shows.
bool jobUnderWay(const SysParaBlock& block);

// The drawing is held by a job under way or by a simulation (which shows it while the worker
// computes its paths from it): every command that replaces or changes it is refused until the
// job is stopped or the simulation has ended. The refusal's text key, null while it is free.
const wchar_t* drawingHeldKey(const SysParaBlock& block);

// ---- The job's command table ----

// The job states as the table tells them apart. Running counts the states of a welding job in
// motion: running, stepping, on its way to the break point, stopping or pausing; Paused a paused
// job standing; Frame the trace of the drawing's frame; Homing a homing; Manual a move by hand
// from idle (a jog, To start, the focus search); LoopWait the wait between two rounds of a loop.
enum class JobPhase { Idle, Running, Paused, DryRun, Frame, Homing, Manual, Simulating, LoopWait, Count };
inline constexpr int kJobPhaseCount = static_cast<int>(JobPhase::Count);
JobPhase jobPhaseOf(int jobState);
JobPhase jobPhaseOf(const SysParaBlock& block);
const char* jobPhaseName(JobPhase phase);

// Every command that reaches the machine, the job or the drawing: the machining panel's, the
// ribbons' and function buttons' (by what they touch), the view's keys and context menu, and the
// kinds of step an input process runs.
enum class JobCommand {
  // The machining panel.
  Start,          // Start, and Continue in a pause
  Pause,
  Stop,
  IdleRun,
  FrameTrace,
  Simulate,
  GoToBreakPoint,
  StepForward,
  StepBackward,
  FindHome,       // Home: all axes
  UserAxisHome,   // Home Z
  FindFocus,
  GoStartPoint,   // To start
  GoZero,
  Align,
  Jog,            // the jog pad, the jog keys, the handwheel
  Shutter,
  AuxShutter,
  LaserByHand,    // the laser, the auxiliary laser, wire feed and wire back held by hand
  GasAndLight,    // guide lights and gases
  LoopSettings,   // rounds and the pause between them, jog steps and speeds
  // The ribbons, the function buttons, the view's keys and context menu.
  EditDrawing,    // New, Open, recovery, every edit and editing tool, undo and redo
  ZeroCoordinates,
  RestartController,
  Reconnect,
  UpgradeController,
  MachineSettings,  // axis, IO, laser and card settings, the work parameters
  ViewOnly,         // zoom, pan, display options, selection, logs, help
  ResumeAtPick,     // the view's context menu: the job resumes at the point picked on it
  TeachPoints,      // taught points recorded, replaced, deleted, stepped through and gone to
  // An input process's steps.
  ProcessEmitOn,    // switches an emitting or wire output on
  ProcessOutputOn,  // switches another output on
  ProcessOutputOff,
  ProcessMotion,    // moves, waits and the other program steps
  Count
};
inline constexpr int kJobCommandCount = static_cast<int>(JobCommand::Count);

// One command's row: per phase, null (it acts) or the text key of its refusal. What switches an
// emission on is also refused while an alarm is listed: the controller's emission gate, in each
// of its handlers (switching off is never refused).
struct JobCommandRule {
  JobCommand command;
  const char* name;
  std::array<const wchar_t*, kJobPhaseCount> refusal;
};
const std::array<JobCommandRule, kJobCommandCount>& jobCommandTable();
const JobCommandRule& jobCommandRule(JobCommand command);

// Null when the command acts in the phase, else the text key of its refusal.
const wchar_t* jobCommandRefusal(JobCommand command, JobPhase phase);
const wchar_t* jobCommandRefusal(JobCommand command, const SysParaBlock& block);
inline bool jobCommandAllowed(JobCommand command, const SysParaBlock& block) {
  return jobCommandRefusal(command, block) == nullptr;
}
