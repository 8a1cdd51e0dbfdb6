#pragma once
// Restoring records of the parameter block from a dialog's copy. The words other threads write
// while a dialog is open (job state, laser shutter, connection, homing and demo flags, the
// height search's sensor position) keep their live values.
#include "shared/SysParaBlock.h"

void restoreWorkSetting(WorkSetting& live, const WorkSetting& saved);
void restoreSoftSetting(SoftSetting& live, const SoftSetting& saved);
// Every record the system configuration edits: port groups, axes, wire-feed axis, software,
// work, handwheel, auto height and vision records.
void restoreHardwareRecords(SysParaBlock& live, const SysParaBlock& saved);
// Every record a parameter table writes: the hardware records, the work piece counter, the
// layers and the graph and graph tool records.
void restoreParameterRecords(SysParaBlock& live, const SysParaBlock& saved);
