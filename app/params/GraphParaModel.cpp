/*
 * Shows one run of the graph table in a parameter grid and keeps the visible rows in step with the
 * values. open builds the rows and then snapshots the two graph records; an accepted edit goes
 * into the live parameter block, after which applyRules reads the block again. ok therefore only
 * has to write the file, while cancel has to put the snapshots back. Both act only when an edit
 * has set modified.
 */
#include "app/params/GraphParaModel.h"

#include "app/core/AppServices.h"

namespace {

// Both ends belong to the run, so a run of one row names the same key twice. The mode number is
// the index into the array below, so its order must match the Mode enumeration.
struct ModeRows {
  const wchar_t* first;
  const wchar_t* last;
};

// Row runs by mode. The offset run starts at the contour offset-type row (the array's own
// offset-type row lies inside the array run).
constexpr ModeRows kModeRows[] = {
    {L"GRP.GuideLineType", L"GRP.OutsideIsNegativeSide"},
    {L"GRP.LoopGapLength", L"GRP.LoopGapLength"},
    {L"GRP.OverCutLength", L"GRP.OverCutLength"},
    {L"GRP.ArrayType", L"GRP.LoopArraySectorCentralAngle"},
    {L"GRP.RotateAngle_deg", L"GRP.RotateAngle_deg"},
    {L"GRP.ContourOffsetType", L"GRP.OffsetDist"},
    {L"GRP.ArcRoundRadius", L"GRP.ArcRoundRadius"},
    {L"GRP.ArcRoundRadius", L"GRP.ArcRoundMaxAngle_deg"},
    {L"GRP.CtPosPointNum", L"GRP.CtPosFirsPosOffsetRatio"},
    {L"GBPP.VisionCalibVctX", L"GBPP.VisionCalibVctY"},
    {L"GBPP.HeightCalibType", L"GBPP.HeightCalibK"},
};
constexpr int kModeCount = static_cast<int>(std::size(kModeRows));

// The rows shown only while ArrayType is 0. GRP.ArrayType itself is left out, since it must stay
// visible to switch back.
constexpr const wchar_t* kMatrixRows[] = {L"GRP.ArrayRowNum", L"GRP.ArrayColNum", L"GRP.OffsetType",
                                          L"GRP.RowGapVct",   L"GRP.ColGapVct",   L"GRP.RowDir",
                                          L"GRP.ColDir"};

}  // namespace

GraphParaModel::GraphParaModel(int mode, ParamDialogServices* services)
    : ParamDialogModel(services), mode_(mode) {}

std::wstring GraphParaModel::title() const {
  const wchar_t* key = mode_ == kRotation ? L"mm_Riben_Translate_Rotate_ArbitraryAnlge"
                       : mode_ == kArray  ? L"mm_Riben_AdvTranslate_Array"
                       : mode_ == kOverCut ? L"mm_Riben_Craft_Over"
                                           : L"UI_Title_BasicProcessParaConfig";
  std::wstring text = tr(key);
  // A menu item's "..." is no part of the caption.
  while (!text.empty() && (text.back() == L'.' || text.back() == L'\u2026')) text.pop_back();
  return text;
}

void GraphParaModel::open() {
  ParamGrid& g = grid();
  list_ = g.addList();
  // A mode outside the array builds no rows; the list exists but stays empty.
  if (mode_ >= 0 && mode_ < kModeCount) {
    g.buildRange(list_, getGraphParaTable(), getGraphParaKeyMap(), kModeRows[mode_].first,
                 kModeRows[mode_].last, false);
  }
  g.refreshValues();
  applyRules();
  // Taken before the operator can edit, because edits change the live block directly.
  savedGraph_ = block().graph;
  savedTool_ = block().graphTool;
}

// Reads the block, not the grid, so it must run after a value has been applied. For example,
// ArrayType 1 with LoopArrayLoyoutType 0 hides the matrix rows, shows LoopArrayNum and hides
// LoopArraySpaceAngle.
void GraphParaModel::applyRules() {
  ParamGrid& g = grid();
  const SysParaBlock& b = block();
  if (mode_ == kArray) {
    const bool matrix = b.graph.ArrayType == 0;
    const bool byNumber = b.graph.LoopArrayLoyoutType == 0;
    for (const wchar_t* key : kMatrixRows) g.showKey(key, matrix);
    g.showKey(L"GRP.LoopArrayLoyoutType", !matrix);
    g.showKey(L"GRP.LoopArrayNum", !matrix && byNumber);
    g.showKey(L"GRP.LoopArraySpaceAngle", !matrix && !byNumber);
    g.showKey(L"GRP.LoopArraySectorCentralAngle", !matrix);
  } else if (mode_ == kHeightCalib) {
    const bool automatic = b.graphTool.HeightCalibType == 0;
    g.showKey(L"GBPP.HeightCalibH", automatic);
    g.showKey(L"GBPP.HeightCalibK", !automatic);
  }
}

void GraphParaModel::onPropertyChanged(int item) {
  ParamGrid& g = grid();
  const ParaDef* row = g.rowOfItem(item);
  if (!row) {
    logError(L"graph parameters: edited item without row");
    return;
  }
  // When the value is not applied, the visible rows and modified stay as they are, so this edit
  // alone leads to no save.
  if (!g.applyPropValue(item, *row)) return;
  applyRules();
  modified = true;
}

ParamDialogModel::Close GraphParaModel::ok() {
  if (modified) {
    const SoftSetting& soft = block().soft;
    SaveRoad road;
    road.kind = 1;
    // The whole graph table is handed over for saving, not just the run this mode shows.
    road.tables = {{getGraphParaTable(), getGraphParaCount()}};
    road.mainPath = soft.manuParaFile;
    road.backupPath = soft.manuParaBackupFile;
    save(road);
  }
  return Close::ok;
}

ParamDialogModel::Close GraphParaModel::cancel() {
  if (modified) {
    block().graph = savedGraph_;
    block().graphTool = savedTool_;
  }
  return Close::cancel;
}

// Collects the keys this model uses by name. Keys can repeat: GRP.LoopGapLength is both ends of
// its run and appears twice.
std::vector<std::wstring> GraphParaModel::handlerKeys() const {
  std::vector<std::wstring> keys;
  for (const ModeRows& rows : kModeRows) {
    keys.push_back(rows.first);
    keys.push_back(rows.last);
  }
  for (const wchar_t* key : kMatrixRows) keys.push_back(key);
  for (const wchar_t* key : {L"GRP.LoopArrayLoyoutType", L"GRP.LoopArrayNum", L"GRP.LoopArraySpaceAngle",
                             L"GRP.LoopArraySectorCentralAngle", L"GBPP.HeightCalibH", L"GBPP.HeightCalibK"}) {
    keys.push_back(key);
  }
  return keys;
}
