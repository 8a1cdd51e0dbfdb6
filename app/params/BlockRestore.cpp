/*
 * Copies a saved block back into the live one, each record assigned whole, with the live-only
 * fields read before the assignment and written back after it. restoreParameterRecords calls
 * restoreHardwareRecords, which calls the two smaller functions, so a field kept live there is
 * kept on both paths.
 */
#include "app/params/BlockRestore.h"

void restoreWorkSetting(WorkSetting& live, const WorkSetting& saved) {
  // Read first, because after the assignment the old live value is gone: with a live JobState of 2
  // and a saved 0, the record ends with 2.
  const int jobState = live.JobState.load();
  const bool shutter = live.laserShutterOpen.load();
  live = saved;
  live.JobState = jobState;
  live.laserShutterOpen = shutter;
}

void restoreSoftSetting(SoftSetting& live, const SoftSetting& saved) {
  const bool connectPending = live.connectPending.load();
  const bool homed = live.homed.load();
  const bool demoMode = live.demoMode.load();
  live = saved;
  live.connectPending = connectPending;
  live.homed = homed;
  live.demoMode = demoMode;
}

void restoreHardwareRecords(SysParaBlock& live, const SysParaBlock& saved) {
  live.doGroup = saved.doGroup;
  live.diGroup = saved.diGroup;
  live.daGroup = saved.daGroup;
  live.adGroup = saved.adGroup;
  for (int i = 0; i < kAxisCount; ++i) live.axes[i] = saved.axes[i];
  live.wireFeedAxis = saved.wireFeedAxis;
  restoreSoftSetting(live.soft, saved.soft);
  restoreWorkSetting(live.work, saved.work);
  live.handwheel = saved.handwheel;
  // Both offsets lie inside autoHeight, so they need the same read, assign and write-back order.
  const double sensorZ = live.autoHeight.SensorZPos;
  const double runtimeZ = live.autoHeight.runtimeZOffset;
  live.autoHeight = saved.autoHeight;
  live.autoHeight.SensorZPos = sensorZ;
  live.autoHeight.runtimeZOffset = runtimeZ;
  live.vision = saved.vision;
}

void restoreParameterRecords(SysParaBlock& live, const SysParaBlock& saved) {
  restoreHardwareRecords(live, saved);
  live.workpieceCounter = saved.workpieceCounter;
  for (int i = 0; i < kLayerCount; ++i) live.layers[i] = saved.layers[i];
  live.graph = saved.graph;
  live.graphTool = saved.graphTool;
}
