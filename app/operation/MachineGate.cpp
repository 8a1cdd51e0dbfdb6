/*
 * Answers whether a command may run now and what an event does to the job's state. Both answers
 * come from constant tables: commands by phase with the refusal messages, events by stage with the
 * next state and the actions. Phase and stage are worked out afresh from one atomic word,
 * block.work.JobState, the stage also from flags the caller passes. applyJobEvent is the one
 * function here that writes this word, by compare and exchange, and it returns the actions for its
 * caller to carry out. Lookups index the tables by enum value, so the row order is checked at
 * compile time.
 */
#include "app/operation/MachineGate.h"

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/planning/engine/EnginePorts.h"
#include "shared/IMotionCore.h"
#include "shared/SysParaBlock.h"

// Shows no message, it only answers. The null and connection tests come first because && stops
// there, so a missing module or an unconnected card is asked nothing more. This is stricter than
// !jobUnderWay: a simulation, an alarm word or a busy worker is enough for false here.
bool machineFreeForCommands(IMotionCore* motion, const SysParaBlock& block) {
  return motion && motion->isConnected() && motion->getMotionState() == 0 && block.work.JobState.load() == kJobIdle &&
         motion->getAlarmWord() == 0 && !motion->isWorkerBusy();
}

// Borrows the MachineSettings row of the command table, so a job is under way in every phase but
// Idle and Simulating; a pause and a move by hand count too. Giving that command another row would
// change this answer as well, and with it the routing of prompts to the log.
bool jobUnderWay(const SysParaBlock& block) {
  return jobCommandRefusal(JobCommand::MachineSettings, block) != nullptr;
}

// Gives nullptr when the drawing may be changed, which is in Idle only. A simulation holds the
// drawing too, with a message of its own, although jobUnderWay is false then.
const wchar_t* drawingHeldKey(const SysParaBlock& block) { return jobCommandRefusal(JobCommand::EditDrawing, block); }

// Folds the states into the columns of the command table. A stop requested in a pause falls to the
// default and counts as Running, so Start and Jog, both free in a pause, are refused from then on.
// An unknown value lands there too and is refused likewise, whereas jobStageOf takes it for Idle.
JobPhase jobPhaseOf(int jobState) {
  switch (jobState) {
    case kJobIdle: return JobPhase::Idle;
    case kJobManualMotion: return JobPhase::Manual;
    case kJobPaused: return JobPhase::Paused;
    // A frame trace that is being stopped changes from Frame to DryRun here; both phases refuse a
    // new run until the card has stopped.
    case kJobDryRun: case kJobStopDryRunOrTrace: return JobPhase::DryRun;
    case kJobSimulating: return JobPhase::Simulating;
    case kJobFrameTrace: return JobPhase::Frame;
    case kJobHoming: return JobPhase::Homing;
    case kJobLoopWait: return JobPhase::LoopWait;
    default: return JobPhase::Running;  // running, stepping, to the break point, stopping, pausing
  }
}

JobPhase jobPhaseOf(const SysParaBlock& block) { return jobPhaseOf(block.work.JobState.load()); }

const char* jobPhaseName(JobPhase phase) {
  // Same order as JobPhase and as the columns of the rows below; a new phase needs its name at the
  // matching index.
  static const char* const kNames[] = {"Idle", "Running", "Paused", "DryRun", "Frame",
                                       "Homing", "Manual", "Simulating", "LoopWait"};
  const int i = static_cast<int>(phase);
  return i >= 0 && i < kJobPhaseCount ? kNames[i] : "?";
}

namespace {

using Row = std::array<const wchar_t*, kJobPhaseCount>;
// A cell holds nullptr when the command may run, else the key of the message that refuses it. Jog
// finds nullptr under Paused and U under Running.
constexpr const wchar_t* U = L"Msg_JobUnderWay_StopFirst";
constexpr const wchar_t* S = L"Msg_Simulation_StopFirst";
//                              Idle     Running Paused  DryRun Frame Homing Manual  Sim      LoopWait
constexpr Row kAlways        = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// Only with no job: a job of its own, or a move that would take the paused job's place.
constexpr Row kIdleOnly      = {nullptr, U,       U,       U,       U,       U,       U,       S,       U};
// With no job or in a pause: the job comes back from it exactly (Continue, the steps, To start).
constexpr Row kIdleOrPaused  = {nullptr, U,       nullptr, U,       U,       U,       U,       S,       U};
// The jog and what is held by hand: also while a move by hand runs.
constexpr Row kByHand        = {nullptr, U,       nullptr, U,       U,       U,       nullptr, S,       U};
// Differs from kByHand in the Simulating column alone; LaserByHand is the one command that uses
// it.
constexpr Row kByHandSim     = {nullptr, U,       nullptr, U,       U,       U,       nullptr, nullptr, U};
// The card and its settings: a simulation moves nothing and keeps none of them.
constexpr Row kNoJobUnderWay = {nullptr, U,       U,       U,       U,       U,       U,       nullptr, U};
// The coordinates: a job resumes in the coordinates it was started in; the shown drawing moves.
constexpr const wchar_t* Z = L"Msg_ZeroAxisCoord_JobUnderWay";
// Refuses in the same phases as kIdleOnly; only the message differs, with Z in place of U.
constexpr Row kZero          = {nullptr, Z,       Z,       Z,       Z,       Z,       Z,       S,       Z};

using C = JobCommand;
// A row's position is its command's enum value, so a new command goes in at its place in
// JobCommand. The row constant is the whole rule: ProcessOutputOn passes in every phase,
// ProcessEmitOn in Idle and Simulating, ProcessMotion in Idle only.
constexpr std::array<JobCommandRule, kJobCommandCount> kTable = {{
    {C::Start, "Start", kIdleOrPaused},
    {C::Pause, "Pause", kAlways},
    {C::Stop, "Stop", kAlways},
    {C::IdleRun, "IdleRun", kIdleOnly},
    {C::FrameTrace, "FrameTrace", kIdleOnly},
    {C::Simulate, "Simulate", kIdleOnly},
    {C::GoToBreakPoint, "GoToBreakPoint", kIdleOnly},
    {C::StepForward, "StepForward", kIdleOrPaused},
    {C::StepBackward, "StepBackward", kIdleOrPaused},
    {C::FindHome, "FindHome", kIdleOnly},
    {C::UserAxisHome, "UserAxisHome", kIdleOnly},
    {C::FindFocus, "FindFocus", kIdleOnly},
    {C::GoStartPoint, "GoStartPoint", kIdleOrPaused},
    {C::GoZero, "GoZero", kIdleOrPaused},
    {C::Align, "Align", kIdleOnly},
    {C::Jog, "Jog", kByHand},
    {C::Shutter, "Shutter", kAlways},
    {C::AuxShutter, "AuxShutter", kAlways},
    {C::LaserByHand, "LaserByHand", kByHandSim},
    {C::GasAndLight, "GasAndLight", kAlways},
    {C::LoopSettings, "LoopSettings", kAlways},
    {C::EditDrawing, "EditDrawing", kIdleOnly},
    {C::ZeroCoordinates, "ZeroCoordinates", kZero},
    {C::RestartController, "RestartController", kNoJobUnderWay},
    {C::Reconnect, "Reconnect", kNoJobUnderWay},
    {C::UpgradeController, "UpgradeController", kNoJobUnderWay},
    {C::MachineSettings, "MachineSettings", kNoJobUnderWay},
    {C::ViewOnly, "ViewOnly", kAlways},
    {C::ResumeAtPick, "ResumeAtPick", kIdleOrPaused},
    {C::TeachPoints, "TeachPoints", kIdleOrPaused},
    {C::ProcessEmitOn, "ProcessEmitOn", kNoJobUnderWay},
    {C::ProcessOutputOn, "ProcessOutputOn", kAlways},
    {C::ProcessOutputOff, "ProcessOutputOff", kAlways},
    {C::ProcessMotion, "ProcessMotion", kIdleOnly},
}};

// Two swapped rows would still compile and give each command the other's rule; comparing index and
// enum value turns that into a build error.
constexpr bool tableInOrder() {
  for (int i = 0; i < kJobCommandCount; ++i) {
    if (static_cast<int>(kTable[static_cast<size_t>(i)].command) != i) return false;
  }
  return true;
}
static_assert(tableInOrder(), "one row per command, in the order of JobCommand");

}  // namespace

const std::array<JobCommandRule, kJobCommandCount>& jobCommandTable() {
  // Catches what tableInOrder cannot see. A Row is a std::array, and missing initialisers at its
  // end become nullptr, which means allowed. With a tenth phase the nine-entry rows would let
  // every command through in it, so the fixed counts stop the build until the rows have been gone
  // over.
  static_assert(kJobPhaseCount == 9 && kJobCommandCount == 34);
  return kTable;
}

// The value is used as an index without a range check, so it must be a real command; the same
// holds for the phase in the lookup below.
const JobCommandRule& jobCommandRule(JobCommand command) { return kTable[static_cast<size_t>(command)]; }

const wchar_t* jobCommandRefusal(JobCommand command, JobPhase phase) {
  return jobCommandRule(command).refusal[static_cast<size_t>(phase)];
}

// The state word is read once, so the answer holds for that moment only. Where another thread may
// change the state in between, applyJobEvent decides and writes in one step.
const wchar_t* jobCommandRefusal(JobCommand command, const SysParaBlock& block) {
  return jobCommandRefusal(command, jobPhaseOf(block));
}

// ---------------------------------------------------------------------------------------------
// The job's state machine

JobStage jobStageOf(int jobState, const JobStageFlags& flags) {
  // Stages are finer than phases. Stepping and pausing, both Running as a phase, have stages of
  // their own because events treat them differently. The flags count in two states only,
  // kJobPaused and kJobLoopWait.
  switch (jobState) {
    case kJobIdle: return JobStage::Idle;
    case kJobManualMotion: return JobStage::Manual;
    case kJobRunning: return JobStage::Running;
    case kJobPaused:
      // Homing is asked first and wins when both flags are set. The difference matters: HandMove
      // is taken in PausedHandMove and refused in PausedHoming.
      return flags.homing ? JobStage::PausedHoming : flags.handMove ? JobStage::PausedHandMove : JobStage::Paused;
    case kJobDryRun: return JobStage::DryRun;
    case kJobSimulating: return JobStage::Simulating;
    case kJobFrameTrace: return JobStage::FrameTrace;
    case kJobToBreakPosition: return JobStage::ToBreakPoint;
    case kJobStepForward: return JobStage::StepForward;
    case kJobStepBackward: return JobStage::StepBackward;
    case kJobStopRequested: return JobStage::StopRequested;
    case kJobPauseRequested: return JobStage::PauseRequested;
    case kJobStopWhilePaused: return JobStage::StopWhilePaused;
    case kJobStopDryRunOrTrace: return JobStage::StopDryRunOrTrace;
    case kJobHoming: return JobStage::Homing;
    // Start is refused in LoopWait, but in LoopHeld it is taken and releases the hold, while the
    // state word stays the same.
    case kJobLoopWait: return flags.loopHeld ? JobStage::LoopHeld : JobStage::LoopWait;
    default: return JobStage::Idle;  // no other value is ever written
  }
}

namespace {
namespace table {

// The way back from stage to state, in the order of JobStage. Three stages give kJobPaused and two
// give kJobLoopWait, so what the flags told is lost here. A new stage goes in at the same index
// here and in kStageNames; the compiler accepts a shorter list and fills it with zeros.
constexpr int kStageStates[kJobStageCount] = {
    kJobIdle,          kJobManualMotion,      kJobRunning,         kJobPaused,         kJobPaused,
    kJobPaused,        kJobDryRun,            kJobSimulating,      kJobFrameTrace,     kJobToBreakPosition,
    kJobStepForward,   kJobStepBackward,      kJobStopRequested,   kJobPauseRequested, kJobStopWhilePaused,
    kJobStopDryRunOrTrace, kJobHoming,        kJobLoopWait,        kJobLoopWait};

constexpr const char* kStageNames[kJobStageCount] = {
    "Idle",          "Manual",         "Running",       "Paused",          "PausedHandMove",
    "PausedHoming",  "DryRun",         "Simulating",    "FrameTrace",      "ToBreakPoint",
    "StepForward",   "StepBackward",   "StopRequested", "PauseRequested",  "StopWhilePaused",
    "StopDryRunOrTrace", "Homing",     "LoopWait",      "LoopHeld"};

// The cells. `go(s, actions)`: to state s; `stay(actions)`: taken, the state stays; `no`: refused.
constexpr JobTransition go(int state, uint32_t actions = 0) { return {state, actions}; }
// Unlike `no`, this counts as taken, so its actions reach the caller. A bare stay() accepts the
// event and changes nothing.
constexpr JobTransition stay(uint32_t actions = 0) { return {kJobStay, actions}; }
constexpr JobTransition no{kJobRefused, 0};

// One row: exactly one cell per stage, in the order of JobStage.
template <class... Cells>
constexpr JobEventRow row(JobEvent event, const char* name, Cells... cells) {
  // A cell left out in the middle would shift all later ones to the wrong stage; the count turns
  // that into a build error.
  static_assert(sizeof...(Cells) == kJobStageCount, "a row has one cell per stage of the job");
  return JobEventRow{event, name, {{cells...}}};
}

// Bits, joined with | in a cell; the short names keep the table readable as columns. They are only
// handed out here, and the caller of applyJobEvent carries them out.
constexpr uint32_t Stop = kJobActStopCard, IfMoving = kJobActStopIfMoving, End = kJobActEndRun,
                   Loop = kJobActLoopOff, Settle = kJobActSettle, Off = kJobActBreakOff, ArmRun = kJobActArmRun,
                   ArmStep = kJobActArmStep, Arm = kJobActArm, Shut = kJobActShutterOff, Hold = kJobActHoldLoop,
                   Release = kJobActReleaseLoop, Done = kJobActDisarm;
// The card stops, the run streams no more, the loop ends.
constexpr uint32_t Halt = Stop | End | Loop;
// The link is gone: nothing of the card is known, the shutter counts as closed.
constexpr uint32_t Lost = Shut | End | Loop;

constexpr int I = kJobIdle, M = kJobManualMotion, R = kJobRunning, P = kJobPaused, D = kJobDryRun,
              S = kJobSimulating, F = kJobFrameTrace, B = kJobToBreakPosition, SF = kJobStepForward,
              SB = kJobStepBackward, SR = kJobStopRequested, PR = kJobPauseRequested, SP = kJobStopWhilePaused,
              SD = kJobStopDryRunOrTrace, H = kJobHoming, W = kJobLoopWait;

using E = JobEvent;
// clang-format off
constexpr std::array<JobEventRow, kJobEventCount> kTransitions = {{
//                                Idle            Manual     Running        Paused           PausedHandMove   PausedHoming     DryRun      Simulating    FrameTrace  ToBreakPoint StepForward     StepBackward    StopRequested PauseRequested StopWhilePaused StopDryRun  Homing      LoopWait          LoopHeld
  row(E::Start,            "Start",
                                  go(R, ArmRun),  no,        no,            go(R, ArmRun),   no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               stay(Release)),
  // Every motion stops; a run pauses with its break; a paused job stays paused; the wait holds.
  row(E::Pause,            "Pause",
                                  stay(IfMoving|Loop), go(I, Halt), go(PR, Halt), stay(IfMoving|Loop), stay(Stop|Loop), stay(Stop|Loop), go(I, Halt), stay(Loop), go(I, Halt), go(I, Halt), go(PR, Halt), go(PR, Halt), stay(Loop), stay(Loop), stay(Loop), stay(Loop), go(I, Halt), stay(Hold|IfMoving), stay(IfMoving)),
  row(E::Alarm,            "Alarm",
                                  stay(IfMoving|Loop), go(I, Halt), go(PR, Halt), stay(IfMoving|Loop), stay(Stop|Loop), stay(Stop|Loop), go(I, Halt), stay(Loop), go(I, Halt), go(I, Halt), go(PR, Halt), go(PR, Halt), stay(Loop), stay(Loop), stay(Loop), stay(Loop), go(I, Halt), stay(Hold|IfMoving), stay(IfMoving)),
  // Always taken; a run of the job settles its break once the card has stopped (a pause requested
  // too), a paused job ends keeping its break; a simulation never reaches the card.
  row(E::Stop,             "Stop",
                                  stay(Halt),     go(I, Halt), go(SR, Halt), go(SP, Halt),   go(SP, Halt),    go(SP, Halt),    go(SD, Halt), go(I, End|Loop), go(SD, Halt), go(I, Halt), go(SR, Halt), go(SR, Halt), stay(Halt),   go(SR, Halt),  stay(Halt),     stay(Halt), go(I, Halt), go(I, Halt),      go(I, Halt)),
  row(E::IdleRun,          "IdleRun",
                                  go(D, Arm),     no,        no,            no,              no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  row(E::FrameTrace,       "FrameTrace",
                                  go(F),          no,        no,            no,              no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  row(E::Simulate,         "Simulate",
                                  go(S),          no,        no,            no,              no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  row(E::GoToBreakPoint,   "GoToBreakPoint",
                                  go(B, Arm),     no,        no,            no,              no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  row(E::StepForward,      "StepForward",
                                  no,             no,        no,            go(SF, ArmStep), no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  row(E::StepBackward,     "StepBackward",
                                  no,             no,        no,            go(SB, ArmStep), no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  // In a pause only the homing the paused job waits for (the handler's gate): the job stays paused.
  row(E::Home,             "Home",
                                  go(H),          no,        no,            stay(),          no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  // In a pause the job stays paused: Continue comes back from the move exactly.
  row(E::HandMove,         "HandMove",
                                  go(M),          stay(),    no,            stay(),          stay(),          no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  row(E::FocusSearch,      "FocusSearch",
                                  go(M),          no,        no,            no,              no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  row(E::ResumeAtPick,     "ResumeAtPick",
                                  go(P),          no,        no,            stay(),          stay(),          stay(),          no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  // Taken at idle only (the start follows): a station input never drops a job under way.
  row(E::StationStart,     "StationStart",
                                  stay(),         no,        no,            no,              no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  row(E::PlcRelease,       "PlcRelease",
                                  go(R, ArmRun),  no,        no,            no,              no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         no,               no),
  // Its outputs and moves are the command table's: the job's state is never an input process's.
  row(E::InputProcess,     "InputProcess",
                                  stay(),         stay(),    stay(),        stay(),          stay(),          stay(),          stay(),     stay(),       stay(),     stay(),      stay(),         stay(),         stay(),       stay(),        stay(),         stay(),     stay(),     stay(),           stay()),
  row(E::HandMoveEnded,    "HandMoveEnded",
                                  stay(),         go(I),     stay(),        stay(),          stay(),          stay(),          stay(),     stay(),       stay(),     stay(),      stay(),         stay(),         stay(),       stay(),        stay(),         stay(),     stay(),     stay(),           stay()),
  // A homing in a pause leaves the paused job as it is.
  row(E::HomingEnded,      "HomingEnded",
                                  stay(),         stay(),    stay(),        stay(),          stay(),          stay(),          stay(),     stay(),       stay(),     stay(),      stay(),         stay(),         stay(),       stay(),        stay(),         stay(),     go(I),      stay(),           stay()),
  // A step ends paused at its end; the move to the break point ends paused there.
  row(E::JobFinished,      "JobFinished",
                                  stay(),         stay(),    go(I, Done),   stay(),          stay(),          stay(),          go(I),      stay(),       go(I),      go(P),       go(P, Done),    go(P, Done),    stay(),       stay(),        stay(),         stay(),     stay(),     stay(),           stay()),
  row(E::RoundFinished,    "RoundFinished",
                                  stay(),         stay(),    go(W, Done),   stay(),          stay(),          stay(),          go(W),      stay(),       go(I),      stay(),      stay(),         stay(),         stay(),       stay(),        stay(),         stay(),     stay(),     stay(),           stay()),
  row(E::CardStopped,      "CardStopped",
                                  stay(),         stay(),    stay(),        stay(),          stay(),          stay(),          stay(),     stay(),       stay(),     stay(),      stay(),         stay(),         go(I, Settle), go(P, Settle), go(I),         go(I),      stay(),     stay(),           stay()),
  // No run state arrives while the link is down: nothing waits for the card; a run of the job
  // breaks off and pauses (a stop requested ends), a paused job stays paused.
  row(E::LinkLost,         "LinkLost",
                                  stay(Lost),     go(I, Lost), go(P, Lost|Off), stay(Lost),   stay(Lost),      stay(Lost),      go(I, Lost), go(I, Lost), go(I, Lost), go(P, Lost), go(P, Lost|Off), go(P, Lost|Off), go(I, Lost|Off), go(P, Lost|Off), go(I, Lost), go(I, Lost), go(I, Lost), go(I, Lost),  go(I, Lost)),
  row(E::CardRestarted,    "CardRestarted",
                                  stay(Lost),     go(I, Lost), go(P, Lost|Off), stay(Lost),   stay(Lost),      stay(Lost),      go(I, Lost), go(I, Lost), go(I, Lost), go(P, Lost), go(P, Lost|Off), go(P, Lost|Off), go(I, Lost|Off), go(P, Lost|Off), go(I, Lost), go(I, Lost), go(I, Lost), go(I, Lost),  go(I, Lost)),
  // The job ends with its break (a step's failure keeps the job paused); said by the run.
  row(E::RunFailed,        "RunFailed",
                                  stay(),         stay(),    go(SR, Halt),  stay(),          stay(),          stay(),          go(SD, Halt), go(I, End|Loop), go(SD, Halt), stay(),  go(PR, Halt),   go(PR, Halt),   stay(),       stay(),        stay(),         stay(),     stay(),     stay(),           stay()),
  row(E::MeasureFailed,    "MeasureFailed",
                                  stay(),         stay(),    go(PR, Halt),  stay(),          stay(),          stay(),          go(I, Halt), stay(),      stay(),     stay(),      go(PR, Halt),   go(PR, Halt),   stay(),       stay(),        stay(),         stay(),     stay(),     stay(),           stay()),
  // Nothing reached the card: the paused job stays paused where it was.
  row(E::NoMemoryResume,   "NoMemoryResume",
                                  stay(),         stay(),    go(P, Settle), stay(),          stay(),          stay(),          stay(),     stay(),       stay(),     stay(),      go(P, Settle),  go(P, Settle),  stay(),       stay(),        stay(),         stay(),     stay(),     stay(),           stay()),
  row(E::NoMemoryStart,    "NoMemoryStart",
                                  stay(),         stay(),    go(I, Done|Loop), stay(),       stay(),          stay(),          go(I, Loop), go(I),      stay(),     stay(),      stay(),         stay(),         stay(),       stay(),        stay(),         stay(),     stay(),     stay(),           stay()),
  row(E::SimulationEnded,  "SimulationEnded",
                                  stay(),         stay(),    stay(),        stay(),          stay(),          stay(),          stay(),     go(I),        stay(),     stay(),      stay(),         stay(),         stay(),       stay(),        stay(),         stay(),     stay(),     stay(),           stay()),
  // The job ends as Stop ends it.
  row(E::DrawingChanged,   "DrawingChanged",
                                  stay(Halt),     go(I, Halt), go(SR, Halt), go(SP, Halt),   go(SP, Halt),    go(SP, Halt),    go(SD, Halt), go(I, End|Loop), go(SD, Halt), go(I, Halt), go(SR, Halt), go(SR, Halt), stay(Halt),   go(SR, Halt),  stay(Halt),     stay(Halt), go(I, Halt), go(I, Halt),      go(I, Halt)),
  row(E::NextRound,        "NextRound",
                                  go(R, ArmRun),  no,        no,            no,              no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         go(R, ArmRun),    go(R, ArmRun)),
  row(E::NextDryRound,     "NextDryRound",
                                  go(D, Arm),     no,        no,            no,              no,              no,              no,         no,           no,         no,          no,             no,             no,           no,            no,             no,         no,         go(D, Arm),       go(D, Arm)),
  row(E::LoopEnded,        "LoopEnded",
                                  stay(Loop),     stay(Loop), stay(Loop),   stay(Loop),      stay(Loop),      stay(Loop),      stay(Loop), stay(Loop),   stay(Loop), stay(Loop),  stay(Loop),     stay(Loop),     stay(Loop),   stay(Loop),    stay(Loop),     stay(Loop), stay(Loop), go(I, Loop),      go(I, Loop)),
  row(E::ControllerStarted, "ControllerStarted",
                                  go(I),          go(I),     go(I),         go(I),           go(I),           go(I),           go(I),      go(I),        go(I),      go(I),       go(I),          go(I),          go(I),        go(I),         go(I),          go(I),      go(I),      go(I),            go(I)),
}};
// clang-format on

constexpr bool transitionsComplete() {
  // Checks what the lookups rely on: row e belongs to event e, so the enum value can serve as the
  // index, and no cell is left undefined.
  for (int e = 0; e < kJobEventCount; ++e) {
    const JobEventRow& r = kTransitions[static_cast<size_t>(e)];
    if (static_cast<int>(r.event) != e) return false;
    for (const JobTransition& c : r.cells) {
      if (c.next == kJobUndefined) return false;
      // applyJobEvent returns no actions for a refused event, so any written in such a cell would
      // never be carried out.
      if (c.next == kJobRefused && c.actions != 0) return false;
    }
  }
  return true;
}
static_assert(transitionsComplete(), "one row per event in the order of JobEvent, every cell defined");

}  // namespace table
}  // namespace

int jobStateOf(JobStage stage) {
  // An index outside the table gives kJobIdle instead of a read past its end.
  const int i = static_cast<int>(stage);
  return i >= 0 && i < kJobStageCount ? table::kStageStates[i] : kJobIdle;
}

const char* jobStageName(JobStage stage) {
  const int i = static_cast<int>(stage);
  return i >= 0 && i < kJobStageCount ? table::kStageNames[i] : "?";
}

const char* jobEventName(JobEvent event) {
  const int i = static_cast<int>(event);
  return i >= 0 && i < kJobEventCount ? table::kTransitions[static_cast<size_t>(i)].name : "?";
}

const std::array<JobEventRow, kJobEventCount>& jobTransitionTable() { return table::kTransitions; }

// Neither argument is checked here, so both must be real enumerators. The reference points into
// the constant table and stays valid.
const JobTransition& jobTransition(JobStage stage, JobEvent event) {
  return table::kTransitions[static_cast<size_t>(event)].cells[static_cast<size_t>(stage)];
}

int jobStateAfter(JobStage stage, const JobTransition& cell) {
  // A next state of 0 or above is taken as it is; kJobStay is negative and leads back to the state
  // of the stage, so HandMove in PausedHandMove gives kJobPaused. applyJobEvent sorts out refused
  // cells before it calls this.
  return cell.next >= 0 ? cell.next : jobStateOf(stage);
}

bool jobStateAwaitsCardStop(int jobState) {
  // These are exactly the states whose CardStopped cell leads on: the pause request to paused, the
  // other three to idle. A new waiting state needs its place here, that cell, and a way out on
  // LinkLost, since no report comes from the card then.
  return jobState == kJobStopRequested || jobState == kJobPauseRequested || jobState == kJobStopWhilePaused ||
         jobState == kJobStopDryRunOrTrace;
}

JobStep applyJobEvent(SysParaBlock& block, JobEvent event, const JobStageFlags& flags) {
  // Works without a lock, so events may come from several threads. When it returns, the word is
  // already changed and the actions are still to be done by the caller. Look at `taken` to tell a
  // refusal from an accepted event that changes nothing: both leave `to` equal to `from`.
  AtomicWord<int>& word = block.work.JobState;
  int from = word.load();
  // Each turn works the step out anew. Say Pause reads kJobRunning and prepares kJobPauseRequested
  // while another thread's JobFinished writes kJobIdle. The exchange fails, `from` becomes
  // kJobIdle, and the second turn takes Pause's Idle cell: the state stays, with the actions
  // IfMoving and Loop. A plain store would leave a finished job waiting for a card stop.
  for (;;) {
    JobStep step;
    step.from = from;
    step.stage = jobStageOf(from, flags);
    const JobTransition& cell = jobTransition(step.stage, event);
    step.taken = cell.taken();
    // An unchanged state is returned without any write, so a stay describes the state as it was
    // when the word was read.
    step.to = step.taken ? jobStateAfter(step.stage, cell) : from;
    step.actions = step.taken ? cell.actions : 0;
    // A word another thread changed since it was read is read again (`from` then holds it).
    if (step.to == from || word.compare_exchange_strong(from, step.to)) return step;
  }
}

void routePromptsToLogWhileJobUnderWay(IOperatorLog* log) {
  if (!log) {
    // A null log takes the route away. The route set below keeps the bare pointer, so this has to
    // happen before the log is destroyed.
    setNoticeRoute(nullptr, nullptr);
    return;
  }
  setNoticeRoute(
      [] {
        // Without a parameter block there is no job and the answer is false. It is false in a
        // simulation too, while a pause or a move by hand counts as under way.
        const SysParaBlock* b = getSysParaBlock();
        return b && jobUnderWay(*b);
      },
      [log](const std::wstring& text, PromptButtons buttons) {
        log->appendLog(text, kLogRed, false, true);
        // A question is answered with its "do nothing" answer: the log says why.
        const std::wstring why = tr(L"Msg_JobUnderWay_StopFirst");
        // The comparison keeps a question whose text is this very message from being logged twice;
        // a plain OK notice gets no second line.
        if (buttons != PromptButtons::Ok && text != why) log->appendLog(why, kLogRed, false, true);
      });
}
