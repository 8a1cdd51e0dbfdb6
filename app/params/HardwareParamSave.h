#pragma once
// The one road by which the hardware parameters reach their files, for every window that changes
// them (the system configuration dialog, the hardware status dialog, the vision panel).
#include "app/params/ParamDialogModel.h"

struct SysParaBlock;

// Refused ("UI_Para_Msg_ParaIsDefault") while the axes still hold the defaults of a failed read;
// otherwise the user IO lists are written into their texts, the hardware table is collected into
// the parameter engine and written to `hardParaFile` and, when that worked, to
// `hardParaBackupFile` (atomically, by the engine: no file is deleted first). Every failure is
// logged on "Error" and told to the operator. True only when both files were written.
bool saveHardwareParams(SysParaBlock& block, ParamDialogServices& services, const ParamModules& modules);
// The same with message boxes (showPrompt) and the modules of the module host.
bool saveHardwareParams(SysParaBlock& block);
