/*
 * Edits the software and drawing-import settings in the shared parameter block itself, using
 * copies taken in open to detect changes and to undo them. Each edited item is applied through its
 * grid row; OK saves a changed block, and Cancel either goes through OK or puts the copies back.
 */
#include "app/params/SoftParaModel.h"

#include "app/core/AppServices.h"
#include "app/params/BlockRestore.h"
#include "shared/ILanguagePack.h"

namespace {

constexpr const wchar_t* kImportFirst = L"IGP.IsAutoFilterMicoGraph";
constexpr const wchar_t* kImportLast = L"IGP.NearGarphGate";
constexpr const wchar_t* kSoftFirst = L"SP.Lang";
constexpr const wchar_t* kSoftLast = L"SP.EnableDebugLog";

}  // namespace

SoftParaModel::SoftParaModel(ParamDialogServices* services) : ParamDialogModel(services) {}

void SoftParaModel::open() {
  ParamGrid& g = grid();
  importList_ = g.addList();
  softList_ = g.addList();
  g.buildRange(importList_, getSoftParaTable(), getSoftParaKeyMap(), kImportFirst, kImportLast, false);
  g.buildRange(softList_, getSoftParaTable(), getSoftParaKeyMap(), kSoftFirst, kSoftLast, false);
  // At user level 0 or below the rows can be read but not edited.
  if (block().soft.userLevel <= 0) g.setAllEnabled(false);
  g.refreshValues();
  savedSoft_ = block().soft;
  savedImport_ = block().graph.importGraph;
}

void SoftParaModel::onPropertyChanged(int item) {
  ParamGrid& g = grid();
  const ParaDef* row = g.rowOfItem(item);
  if (!row) {
    logError(L"software parameters: edited item without row");
    return;
  }
  g.applyPropValue(item, *row);
}

bool SoftParaModel::hasChanged() const {
  return block().soft != savedSoft_ || block().graph.importGraph != savedImport_;
}

ParamDialogModel::Close SoftParaModel::ok() {
  modified = hasChanged();
  SysParaBlock& b = block();
  if (modified) {
    // Must compare before anything renews the saved copy; only a difference in the view fields
    // brings the restart message.
    if (b.soft.viewFieldsDiffer(savedSoft_)) services().inform(tr(L"UI_Para_Msg_ParaChange_RestartSoft"));
    SaveRoad road;
    road.kind = 1;
    road.tables = {{getSoftParaTable(), getSoftParaCount()}};
    road.mainPath = b.soft.manuParaFile;
    save(road);
  }
  // Runs even when nothing changed.
  if (ILanguagePack* pack = modules().languagePack) pack->setLanguage(b.soft.Lang);
  return Close::ok;
}

ParamDialogModel::Close SoftParaModel::cancel() {
  modified = hasChanged();
  if (modified) {
    if (services().confirm(tr(L"Msg_Para_ParaChange_IsSave"), tr(L"UI_Btn_Save"), tr(L"UI_Btn_Discard"))) {
      // Choosing to save makes Cancel end as OK, with the same messages and language switch.
      return ok();
    }
    restoreSoftSetting(block().soft, savedSoft_);
    block().graph.importGraph = savedImport_;
    // The block matches the copies again, so no change is reported.
    modified = false;
  }
  return Close::cancel;
}

std::vector<std::wstring> SoftParaModel::handlerKeys() const {
  return {kImportFirst, kImportLast, kSoftFirst, kSoftLast};
}
