/*
 * Edits the work parameters in place in the shared block and decides at closing whether they are
 * saved or undone. open() keeps copies of the work, vision and workpiece counter records, and
 * hasChanged() compares the live records with them, so no edit has to be tracked on its own.
 * Cancel with the answer Save runs through ok(), which makes ok() the one way to the files.
 */
#include "app/params/ManuParaModel.h"

#include "app/core/AppServices.h"
#include "app/operation/MachineGate.h"
#include "app/params/BlockRestore.h"

namespace {

constexpr const wchar_t* kEnable = L"WPC.WorkpieceCount_Enable";
constexpr const wchar_t* kKeepTime = L"WCP.PtLaserKeepTime";
constexpr const wchar_t* kUpTime = L"WCP.PtLaserPowerUpTime";
constexpr const wchar_t* kDownTime = L"WCP.PtLaserPowerDownTime";

}  // namespace

ManuParaModel::ManuParaModel(bool editable, ParamDialogServices* services)
    : ParamDialogModel(services), editable_(editable) {}

void ManuParaModel::open() {
  ParamGrid& g = grid();
  list_ = g.addList();
  g.buildItems(list_, getWorkParaTable(), 0, getWorkParaCount() - 1, false);
  g.refreshValues();
  const SysParaBlock& b = block();
  // The table's rows reach into these three records, so a row that wrote to another record would
  // be missed by hasChanged() and restoreOpened().
  savedWork_ = b.work;
  savedVision_ = b.vision;
  savedCounter_ = b.workpieceCounter;
  // Editing needs both the caller's permission and a user level of at least 1.
  readOnly_ = !editable_ || b.soft.userLevel < 1;
  if (readOnly_) g.setAllEnabled(false);
  updateDependentRows();
}

void ManuParaModel::updateDependentRows() {
  const SysParaBlock& b = block();
  const bool counter = b.workpieceCounter.WorkpieceCount_Enable;
  // The point laser rows are nested: the ramp times need a keep time, and the PWM and DA rows need
  // their ramp time as well. Keep time 0 hides all six rows even if a ramp time of 50 is stored;
  // keep time 200 with power-up time 0 shows the power-up time but not its PWM and DA.
  const bool keep = b.work.PtLaserKeepTime > 0;
  const bool up = keep && b.work.pointPowerUp.time > 0;
  const bool down = keep && b.work.pointPowerDown.time > 0;
  ParamGrid& g = grid();
  g.showKey(L"WPC.WorkpieceCount_PlanNum", counter);
  g.showKey(L"WPC.WorkpieceCount_DonePlanDoWhat", counter);
  g.showKey(L"WCP.VisionDoWhatFindFeatureFail", b.vision.CameraType > 0);
  g.showKey(kUpTime, keep);
  g.showKey(L"WCP.PtLaserPowerUpPWM", up);
  g.showKey(L"WCP.PtLaserPowerUpDA", up);
  g.showKey(kDownTime, keep);
  g.showKey(L"WCP.PtLaserPowerDownPWM", down);
  g.showKey(L"WCP.PtLaserPowerDownDA", down);
}

void ManuParaModel::onPropertyChanged(int item) {
  ParamGrid& g = grid();
  const ParaDef* row = g.rowOfItem(item);
  if (!row) {
    logError(L"work parameters: edited item without row");
    return;
  }
  if (!g.applyPropValue(item, *row)) return;
  const std::wstring& key = g.item(item).key;
  // These are the editable values that updateDependentRows() tests; other edits leave the
  // visibility as it is.
  if (key == kEnable || key == kKeepTime || key == kUpTime || key == kDownTime) updateDependentRows();
}

bool ManuParaModel::hasChanged() const {
  const SysParaBlock& b = block();
  return b.work != savedWork_ || b.vision != savedVision_ || b.workpieceCounter != savedCounter_;
}

ParamDialogModel::Close ManuParaModel::ok() {
  // Worked out afresh from the records, so a value changed and then set back causes no save.
  modified = hasChanged();
  // A running job matters only when there is something to save; an unchanged dialog closes
  // normally.
  if (modified && jobUnderWay(block())) {
    // A job started while the dialog was open: nothing is saved or sent mid-job; the records go
    // back to what they were at opening, as a discarded change.
    services().inform(tr(L"Msg_JobUnderWay_StopFirst"));
    restoreOpened();
    // Tells the caller that no change was kept, although OK was pressed.
    return Close::cancel;
  }
  if (modified) {
    const SoftSetting& soft = block().soft;
    SaveRoad road;
    road.kind = 1;
    road.tables = {{getWorkParaTable(), getWorkParaCount()}};
    road.mainPath = soft.manuParaFile;
    road.backupPath = soft.manuParaBackupFile;
    save(road);
  }
  return Close::ok;
}

ParamDialogModel::Close ManuParaModel::cancel() {
  modified = hasChanged();
  if (modified) {
    if (services().confirm(tr(L"Msg_Para_ParaChange_IsSave"), tr(L"UI_Btn_Save"), tr(L"UI_Btn_Discard"))) {
      // The job check applies here too: if a job is under way, ok() restores the records and
      // answers cancel.
      return ok();
    }
    restoreOpened();
  }
  return Close::cancel;
}

void ManuParaModel::restoreOpened() {
  SysParaBlock& b = block();
  restoreWorkSetting(b.work, savedWork_);
  b.vision = savedVision_;
  b.workpieceCounter = savedCounter_;
  // The records equal their copies again, so the mark has to go with the discarded edits.
  modified = false;
}

std::vector<std::wstring> ManuParaModel::handlerKeys() const {
  return {kEnable,
          kKeepTime,
          kUpTime,
          kDownTime,
          L"WPC.WorkpieceCount_PlanNum",
          L"WPC.WorkpieceCount_DonePlanDoWhat",
          L"WCP.VisionDoWhatFindFeatureFail",
          L"WCP.PtLaserPowerUpPWM",
          L"WCP.PtLaserPowerUpDA",
          L"WCP.PtLaserPowerDownPWM",
          L"WCP.PtLaserPowerDownDA"};
}
