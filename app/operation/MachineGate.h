#pragma once
// The one gate of the commands outside a job that move the machine, switch its outputs or
// rewrite its coordinates (the hardware status dialog's commands and the vision panel's moves),
// the one table of what every command may do in each job state, and the job's state machine:
// the one table of what every event does in each stage of a job, and the only write of the job
// state word.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class IMotionCore;
class IOperatorLog;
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

// ---- The job's state machine ----

// The stages the state machine tells apart: every value of the job state word, and three stages
// within them that events meet differently: a move by hand in a pause, a homing in a pause (the
// machine lost its position: the paused job waits for the homing) and the wait between rounds
// held by a Pause. A stage is one column of the transition table.
enum class JobStage {
  Idle, Manual, Running, Paused, PausedHandMove, PausedHoming, DryRun, Simulating, FrameTrace, ToBreakPoint,
  StepForward, StepBackward, StopRequested, PauseRequested, StopWhilePaused, StopDryRunOrTrace, Homing, LoopWait,
  LoopHeld, Count
};
inline constexpr int kJobStageCount = static_cast<int>(JobStage::Count);
// What the controller knows beyond the word: a move by hand sent and not yet ended, a homing run
// under way, the wait between rounds held.
struct JobStageFlags {
  bool handMove = false;
  bool homing = false;
  bool loopHeld = false;
};
JobStage jobStageOf(int jobState, const JobStageFlags& flags = {});
// The job state word's value in the stage.
int jobStateOf(JobStage stage);
const char* jobStageName(JobStage stage);

// Every event that meets a job: the operator's commands and the inputs that act as them, what the
// machine reports, what the worker reports and the job's own steps. One row of the table each.
enum class JobEvent {
  // Commands and inputs.
  Start,           // Start; Continue in a pause or in a held wait; the start input
  Pause,           // Pause; the pause input
  Alarm,           // a new alarm listed
  Stop,            // Stop; the Stop input; a constraint's stop; Continue with nothing left
  IdleRun,
  FrameTrace,      // the frame's job streamed
  Simulate,
  GoToBreakPoint,
  StepForward,
  StepBackward,
  Home,            // a homing started: Home, Home Z, the offer at start-up, the alarm's Home
  HandMove,        // a jog, To start, Go to zero, a move to a point sent
  FocusSearch,
  ResumeAtPick,    // a resume point picked on the drawing
  StationStart,    // a double station's start input
  PlcRelease,      // the input that releases the job's pause-until-input step
  InputProcess,    // an input process's list
  // The machine.
  HandMoveEnded,   // the card stands after a move by hand, or its jog was released
  HomingEnded,     // the homing run ended (reported)
  JobFinished,     // the card ran the job's end (run state finished, the machine still)
  RoundFinished,   // the same for a round of a loop with rounds to go
  CardStopped,     // the card stopped (run state stopped, the machine still, the worker left)
  LinkLost,
  CardRestarted,   // a connection found the card restarted: it lost the job and its position
  // The worker.
  RunFailed,       // an error of the job run (the error was shown)
  MeasureFailed,   // a vision or height step asks for a pause
  NoMemoryResume,  // a Continue or a step found no memory to compute: nothing was sent
  NoMemoryStart,   // a new job or a simulation found none
  // The job's own steps.
  SimulationEnded,
  DrawingChanged,  // the job's drawing changed since it was built: the job ends
  NextRound,       // the next round of a loop
  NextDryRound,    // the next round of a looped dry run
  LoopEnded,       // the wait between rounds ends without a next round
  ControllerStarted,
  Count
};
inline constexpr int kJobEventCount = static_cast<int>(JobEvent::Count);
const char* jobEventName(JobEvent event);

// What a transition does besides writing the job state (the controller carries them out).
enum JobAction : uint32_t {
  kJobActStopCard = 1u << 0,     // the card stops (when linked)
  kJobActStopIfMoving = 1u << 1, // the card stops when something moves or a move by hand was sent
  kJobActEndRun = 1u << 2,       // the worker's run streams nothing more
  kJobActLoopOff = 1u << 3,      // the loop is no longer armed
  kJobActSettle = 1u << 4,       // the run's break is settled where the card stopped (the card
                                 // stands, the worker left it); with the link down, from what
                                 // the card last reported once the worker has left
  kJobActBreakOff = 1u << 5,     // the run is cut off from the card: its break from what the
                                 // card last reported, once the worker has left
  kJobActArmRun = 1u << 6,       // the job buffer armed for a run of the job (its break kept)
  kJobActArmStep = 1u << 7,      // the same for a step
  kJobActArm = 1u << 8,          // the job buffer armed (a dry run, the move to the break point)
  kJobActShutterOff = 1u << 9,   // the shutter counts as closed (the link went down)
  kJobActHoldLoop = 1u << 10,    // the wait between rounds is held, said in the operator log
  kJobActReleaseLoop = 1u << 11, // the held wait ends: the next round now
  kJobActDisarm = 1u << 12,      // the run ran to its end: nothing of it to settle
};
inline constexpr uint32_t kJobActAnyArm = kJobActArmRun | kJobActArmStep | kJobActArm;

// The event's cell in a stage: the next job state (a value of the word), kJobStay (taken, the state
// stays) or kJobRefused (not taken: nothing happens), and the actions of a taken event.
inline constexpr int kJobStay = -1;
inline constexpr int kJobRefused = -2;
inline constexpr int kJobUndefined = -3;
struct JobTransition {
  int next = kJobUndefined;
  uint32_t actions = 0;
  bool taken() const { return next != kJobRefused; }
};
struct JobEventRow {
  JobEvent event;
  const char* name;
  std::array<JobTransition, kJobStageCount> cells;
};
const std::array<JobEventRow, kJobEventCount>& jobTransitionTable();
const JobTransition& jobTransition(JobStage stage, JobEvent event);
// The state a taken cell leaves in the stage.
int jobStateAfter(JobStage stage, const JobTransition& cell);
// The stages that wait for the card's stop before they complete.
bool jobStateAwaitsCardStop(int jobState);

// One transition applied to the word.
struct JobStep {
  bool taken = false;
  int from = 0;          // the word before
  int to = 0;            // the word after
  JobStage stage = JobStage::Idle;
  uint32_t actions = 0;  // the cell's actions (none when not taken)
};
// Applies the event to the block's job state word: the one write of the word in the program. A
// compare-exchange, so that a word another thread changed meanwhile (the motion module's homing
// or search run ending: Homing or Manual to Idle) is read again and the event applied to what it
// holds; the cell is looked up in the stage the flags give. The caller carries the actions out.
JobStep applyJobEvent(SysParaBlock& block, JobEvent event, const JobStageFlags& flags = {});

// While a job is under way nothing modal opens: every prompt goes to the operator log with the
// answer that does nothing, and why. Installed by the main window (Prompt.h's notice route).
void routePromptsToLogWhileJobUnderWay(IOperatorLog* log);
