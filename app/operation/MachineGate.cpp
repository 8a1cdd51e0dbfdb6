#include "app/operation/MachineGate.h"

#include "shared/IMotionCore.h"
#include "shared/SysParaBlock.h"

bool machineFreeForCommands(IMotionCore* motion, const SysParaBlock& block) {
  return motion && motion->isConnected() && motion->getMotionState() == 0 && block.work.JobState.load() == kJobIdle &&
         motion->getAlarmWord() == 0 && !motion->isWorkerBusy();
}

bool jobUnderWay(const SysParaBlock& block) {
  return jobCommandRefusal(JobCommand::MachineSettings, block) != nullptr;
}

const wchar_t* drawingHeldKey(const SysParaBlock& block) { return jobCommandRefusal(JobCommand::EditDrawing, block); }

JobPhase jobPhaseOf(int jobState) {
  switch (jobState) {
    case kJobIdle: return JobPhase::Idle;
    case kJobManualMotion: return JobPhase::Manual;
    case kJobPaused: return JobPhase::Paused;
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
  static const char* const kNames[] = {"Idle", "Running", "Paused", "DryRun", "Frame",
                                       "Homing", "Manual", "Simulating", "LoopWait"};
  const int i = static_cast<int>(phase);
  return i >= 0 && i < kJobPhaseCount ? kNames[i] : "?";
}

namespace {

using Row = std::array<const wchar_t*, kJobPhaseCount>;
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
constexpr Row kByHandSim     = {nullptr, U,       nullptr, U,       U,       U,       nullptr, nullptr, U};
// The card and its settings: a simulation moves nothing and keeps none of them.
constexpr Row kNoJobUnderWay = {nullptr, U,       U,       U,       U,       U,       U,       nullptr, U};
// The coordinates: a job resumes in the coordinates it was started in; the shown drawing moves.
constexpr const wchar_t* Z = L"Msg_ZeroAxisCoord_JobUnderWay";
constexpr Row kZero          = {nullptr, Z,       Z,       Z,       Z,       Z,       Z,       S,       Z};

using C = JobCommand;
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

constexpr bool tableInOrder() {
  for (int i = 0; i < kJobCommandCount; ++i) {
    if (static_cast<int>(kTable[static_cast<size_t>(i)].command) != i) return false;
  }
  return true;
}
static_assert(tableInOrder(), "one row per command, in the order of JobCommand");

}  // namespace

const std::array<JobCommandRule, kJobCommandCount>& jobCommandTable() {
  static_assert(kJobPhaseCount == 9 && kJobCommandCount == 34);
  return kTable;
}

const JobCommandRule& jobCommandRule(JobCommand command) { return kTable[static_cast<size_t>(command)]; }

const wchar_t* jobCommandRefusal(JobCommand command, JobPhase phase) {
  return jobCommandRule(command).refusal[static_cast<size_t>(phase)];
}

const wchar_t* jobCommandRefusal(JobCommand command, const SysParaBlock& block) {
  return jobCommandRefusal(command, jobPhaseOf(block));
}
