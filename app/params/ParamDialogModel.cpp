/*
 * Connects a parameter dialog to the live parameter block, the modules it needs and the user.
 * Constructing the model looks the modules up once and binds the grid to the block, with errors
 * routed to the system log. Saving collects tables into the parameter engine first and writes
 * files afterwards, so a failed collect leaves the files as they were. Export and import go
 * through the same engine, and a missing engine counts as a failure.
 */
#include "app/params/ParamDialogModel.h"

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "shared/ILanguagePack.h"
#include "shared/IParamEngine.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"

namespace {

// The button labels are folded into the message because showPrompt gets a fixed OK/Cancel pair:
// "Save?" with Yes and No is shown as "Save? [Yes / No]". The empty path from chooseXmlFile reads
// as a cancelled choice.
class PromptServices final : public ParamDialogServices {
 public:
  void inform(const std::wstring& text) override { showPrompt(text, PromptButtons::Ok); }
  void notice(const std::wstring& text) override { showNotice(text); }
  bool confirm(const std::wstring& text, const std::wstring& okLabel,
               const std::wstring& cancelLabel) override {
    return showPrompt(text + L" [" + okLabel + L" / " + cancelLabel + L"]", PromptButtons::OkCancel) ==
           PromptAnswer::Ok;
  }
  std::wstring chooseXmlFile(const std::wstring&, bool) override { return {}; }
};

// Both results outlive the caller's reference: the fallback is a function static, so a grid bound
// to it stays valid, though edits there do not reach the live block.
SysParaBlock& liveBlock() {
  static SysParaBlock fallback;  // only when the live block could not be made
  SysParaBlock* block = getSysParaBlock();
  return block ? *block : fallback;
}

}  // namespace

ParamDialogServices& promptDialogServices() {
  static PromptServices services;
  return services;
}

ParamModules ParamModules::find() {
  ParamModules m;
  m.languagePack = findModuleAs<ILanguagePack>(kModuleLanguagePack);
  m.paramEngine = findModuleAs<IParamEngine>(kModuleParamEngine);
  m.systemLog = findModuleAs<ISystemLog>(kModuleSystemLog);
  return m;
}

// The grid's logger captures this, so the model must stay at its address; a copy's grid would log
// through the original.
ParamDialogModel::ParamDialogModel(ParamDialogServices* services)
    : modules_(ParamModules::find()),
      services_(services ? services : &promptDialogServices()),
      grid_(liveBlock(), [this](const std::wstring& line) { logError(line); }) {
  // The tables are built on first use; make sure they exist before any row is looked up.
  getHardParaKeyMap();
}

void ParamDialogModel::logError(const std::wstring& line) const {
  if (modules_.systemLog) modules_.systemLog->write("Error", line, 1);
}

bool saveParamRoad(const ParamSaveRoad& road, const ParamModules& modules, ParamDialogServices& services) {
  auto logError = [&](const std::wstring& line) {
    if (modules.systemLog) modules.systemLog->write("Error", line, 1);
  };
  IParamEngine* engine = modules.paramEngine;
  // Tested before the tables, so the collect line in the log also names the settings that were not
  // saved.
  if (!engine) {
    logError(L"parameter engine missing: " + road.collectFailedLog);
    services.inform(tr(road.failedMessageKey));
    return false;
  }
  for (const ParaTableRef& table : road.tables) {
    // Tables collected before the failing one stay in the engine; no file has been written yet.
    if (!engine->collectFromTable(road.kind, table.rows, table.count)) {
      logError(road.collectFailedLog);
      services.inform(tr(road.failedMessageKey));
      return false;
    }
  }
  bool ok = true;
  const bool mainOk = engine->saveFile(road.kind, road.mainPath);
  if (!mainOk) {
    ok = false;
    logError(road.mainFailedLog + L": " + road.mainPath);
    services.inform(tr(road.failedMessageKey) + L"\n" + road.mainPath);
  }
  // With backupAfterFailedMain set, a failed main write still tries the backup, yet the result
  // stays false even if the backup succeeds. Two failed writes give the operator two messages, one
  // per path.
  if (!road.backupPath.empty() && (mainOk || road.backupAfterFailedMain)) {
    if (!engine->saveFile(road.kind, road.backupPath)) {
      ok = false;
      logError(road.backupFailedLog + L": " + road.backupPath);
      services.inform(tr(road.failedMessageKey) + L"\n" + road.backupPath);
    }
  }
  return ok;
}

bool ParamDialogModel::save(const SaveRoad& road) { return saveParamRoad(road, modules_, *services_); }

std::wstring ParamDialogModel::chooseExportPath() {
  return services_->chooseXmlFile(tr(L"wndTitle_ExportParamFile"), false);
}

std::wstring ParamDialogModel::chooseImportPath() {
  return services_->chooseXmlFile(tr(L"wndTitle_ImportParamFile"), true);
}

bool ParamDialogModel::exportRows(const ParaDef* rows, int count, const std::wstring& path) {
  if (modules_.paramEngine && modules_.paramEngine->exportTable(rows, count, path)) return true;
  logError(L"export parameters failed: " + path);
  services_->inform(tr(L"UI_Para_Msg_ParaExportFailed") + L"\n" + path);
  return false;
}

bool ParamDialogModel::importRows(const ParaDef* rows, int count, const std::wstring& path) {
  if (modules_.paramEngine && modules_.paramEngine->importTable(rows, count, path)) return true;
  logError(L"import parameters failed: " + path);
  services_->inform(tr(L"UI_Para_Msg_ParaImportFailed") + L"\n" + path);
  return false;
}
