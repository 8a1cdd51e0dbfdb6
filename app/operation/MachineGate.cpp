#include "app/operation/MachineGate.h"

#include "shared/IMotionCore.h"
#include "shared/SysParaBlock.h"

bool machineFreeForCommands(IMotionCore* motion, const SysParaBlock& block) {
  return motion && motion->isConnected() && motion->getMotionState() == 0 && block.work.JobState.load() == kJobIdle &&
         motion->getAlarmWord() == 0 && !motion->isWorkerBusy();
}

bool jobUnderWay(const SysParaBlock& block) {
  const int state = block.work.JobState.load();
  return state != kJobIdle && state != kJobSimulating;
}

const wchar_t* drawingHeldKey(const SysParaBlock& block) {
  const int state = block.work.JobState.load();
  if (state == kJobIdle) return nullptr;
  return state == kJobSimulating ? L"Msg_Simulation_StopFirst" : L"Msg_JobUnderWay_StopFirst";
}
