/*
 * Checks the hardware parameters, then describes their save to saveParamRoad(), which does the
 * collecting and writing. Both refusals come before that call, so they leave the files untouched.
 */
#include "app/params/HardwareParamSave.h"

#include "app/core/AppServices.h"
#include "app/core/ParaTables.h"
#include "shared/IoPorts.h"
#include "shared/ISystemLog.h"
#include "shared/SysParaBlock.h"

bool saveHardwareParams(SysParaBlock& block, ParamDialogServices& services, const ParamModules& modules) {
  // A missing system log only drops the line; the operator is still informed.
  auto logError = [&](const std::wstring& line) {
    if (modules.systemLog) modules.systemLog->write("Error", line, 1);
  };
  if (isHardParaDefault(block)) {
    services.inform(tr(L"UI_Para_Msg_ParaIsDefault"));
    logError(L"writeHardwareParam param is default, not save");
    return false;
  }
  // Must precede the save, which would otherwise collect the IO texts as they were before the
  // latest edits.
  if (!encodeUserIoLists(block)) {
    logError(L"saveHardParam: a user IO name holds a list separator");
    services.inform(tr(L"UI_Para_Msg_ParaSaveFailed"));
    return false;
  }
  ParamSaveRoad road;
  road.kind = 0;
  road.tables = {{getHardParaTable(), getHardParaCount()}};
  road.mainPath = block.soft.hardParaFile;
  road.backupPath = block.soft.hardParaBackupFile;
  // A failed main write skips the backup, so the earlier backup file stays as it was.
  road.backupAfterFailedMain = false;
  road.collectFailedLog = L"saveHardParam to param Engine failed";
  road.mainFailedLog = L"WriteSysPara to disk failed";
  road.backupFailedLog = L"WriteBkSysPara to disk failed";
  return saveParamRoad(road, modules, services);
}

bool saveHardwareParams(SysParaBlock& block) {
  return saveHardwareParams(block, promptDialogServices(), ParamModules::find());
}
