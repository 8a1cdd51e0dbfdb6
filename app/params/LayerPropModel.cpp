/*
 * Edits the process parameters of one layer at a time, directly in the shared parameter block.
 * Grid rows, note and follow-speed switch write to the block at once, while the curve lives in its
 * own model until takeCurve() brings it back, so each step that leaves, stores or compares a layer
 * calls that first. Copies of the layers made in open() serve both to detect changes and to undo
 * them on Cancel. Showing a layer rebuilds the grid, loads the values and then applies the
 * visibility rules.
 */
#include "app/params/LayerPropModel.h"

#include <exception>

#include "app/core/AppServices.h"
#include "shared/ListText.h"

namespace {

constexpr const wchar_t* kPulse = L"LP.IsPulseMode";
constexpr const wchar_t* kAux = L"LP.IsEnableAuxLaser";
constexpr const wchar_t* kPreHeat = L"LP.IsPreHeatMaun";
constexpr const wchar_t* kSlowStartType = L"LP.SlowStartType";
constexpr const wchar_t* kSlowEndType = L"LP.SlowEndType";

// Rows shown only without pulse mode.
constexpr const wchar_t* kContinuousRows[] = {
    L"LP.PWMDuty",          L"LP.PWMFreq",          L"LP.LaserOnParkingTime",      L"LP.LaserOnLagTime",
    L"LP.LaserOffInAdvanceTime", L"LP.LaserMarkPointTime", L"LP.WireFeedSpeed", L"LP.WireFeedDelay",
    L"LP.WireFeedAdvanceStopTime"};
constexpr const wchar_t* kPulseRows[] = {L"LP.PulseWidth", L"LP.PulseIntervalLenght"};
constexpr const wchar_t* kAuxRows[] = {L"LP.AuxPeakPower", L"LP.AuxPWMDuty", L"LP.AuxPWMFreq"};

// The rows of one ramp: time delay, time, length delay, length, minimum power, minimum DA.
struct RampRows {
  const wchar_t* type;
  // The order matters: applyVisibilityRules() addresses these rows by index, 0 and 1 for a ramp by
  // time, 2 and 3 for one by length, 4 and 5 for either.
  const wchar_t* rows[6];
};
constexpr RampRows kStartRamp = {kSlowStartType,
                                 {L"LP.SlowStartTimeDelay", L"LP.SlowStartTime", L"LP.SlowStartLenDelay",
                                  L"LP.SlowStartLen", L"LP.SlowStartMinPowerPrecent", L"LP.SlowStartMinDAPrecent"}};
constexpr RampRows kEndRamp = {kSlowEndType,
                               {L"LP.SlowEndTimeDelay", L"LP.SlowEndTime", L"LP.SlowEndLenDelay", L"LP.SlowEndLen",
                                L"LP.SlowEndMinPowerPrecent", L"LP.SlowEndMinDAPrecent"}};

int validLayer(int layer) { return layer >= 0 && layer < kLayerCount ? layer : 0; }

}  // namespace

LayerPropModel::LayerPropModel(int layer, ParamDialogServices* services)
    : ParamDialogModel(services), currentLayer_(validLayer(layer)) {
  const SysParaBlock& b = block();
  // Card type and user level are read once here, so a change of either while the dialog is open
  // has no effect on it.
  compactCard_ = b.soft.cardType == 1;
  readOnly_ = b.soft.userLevel == 0;
  if (layer != currentLayer_) logError(L"layer parameters: layer " + std::to_wstring(layer) + L" refused");
}

// Resolves through currentLayer_ at each call and returns the live record, not a copy. Changing
// currentLayer_ therefore redirects all later reads and writes.
LayerSetting& LayerPropModel::layer() const { return block().layers[currentLayer_]; }

void LayerPropModel::open() {
  const SysParaBlock& b = block();
  list_ = grid().addList();
  showLayer();
  // Taken after showLayer(), whose pulse rule may already have cleared ramps and preheating on the
  // first layer. Such clearing belongs to the starting state and does not count as a change.
  for (int i = 0; i < kLayerCount; ++i) layerCopies_[static_cast<size_t>(i)] = b.layers[i];
  lockForOperator();
}

void LayerPropModel::lockForOperator() {
  if (readOnly_) grid().setAllEnabled(false);
}

void LayerPropModel::showLayer() {
  ParamGrid& g = grid();
  g.reset();
  ++gridGeneration_;
  const ParaDef* table = getLayerParaTables().at(static_cast<size_t>(currentLayer_));
  const ParaKeyMap& keys = getLayerParaKeyMap();
  // A compact card gets three stretches of the table, and the rows between them are not built.
  // applyVisibilityRules() returns early for this card, before it comes to the pulse, auxiliary
  // laser and ramp rows.
  if (compactCard_) {
    g.buildRange(list_, table, keys, L"LP.NoManu", L"LP.NoCloseGasInManu", false);
    g.buildRange(list_, table, keys, L"LP.LaserOnParkingTime", L"LP.GasReachDelay", true);
    g.buildRange(list_, table, keys, L"LP.WireFeedDelay", L"LP.WireFeedAdvanceStopTime", true);
  } else {
    g.buildRange(list_, table, keys, L"LP.NoManu", L"LP.WireFeedAdvanceStopTime", false);
  }
  refreshLayer();
  // The items have just been built anew, so an earlier lock no longer covers them.
  lockForOperator();
}

void LayerPropModel::refreshLayer() {
  try {
    grid().refreshValues();
    const LayerSetting& l = layer();
    followSpeed_ = l.IsPowerAdjustWithSpeed;
    notes_ = l.Note;
    // Each refresh goes back to the duty curve, even if the frequency curve was shown before.
    curve_.setCurve(l.pwmCurve, true);
    applyVisibilityRules();
  } catch (const std::exception&) {
    logError(L"layer parameters: layer " + std::to_wstring(currentLayer_ + 1) + L" could not be shown");
    services().inform(tr(L"Msg_LayerParamReadError"));
  }
}

void LayerPropModel::applyVisibilityRules() {
  ParamGrid& g = grid();
  SysParaBlock& b = block();
  g.showKey(L"LP.FocusPos", b.autoHeight.Enable);
  if (compactCard_) return;

  LayerSetting& l = layer();
  const bool pulse = l.IsPulseMode;
  // The auxiliary rows need a card of type 4 or higher, the layer's own switch and, below, pulse
  // mode off. Card type 3 hides them even with the switch on.
  const bool aux = b.soft.cardType >= 4 && l.IsEnableAuxLaser;
  for (const wchar_t* key : kPulseRows) g.showKey(key, pulse);
  for (const wchar_t* key : kContinuousRows) g.showKey(key, !pulse);
  for (const wchar_t* key : kAuxRows) g.showKey(key, !pulse && aux);

  // Pulse mode excludes ramps and preheating, so this method also changes the layer, not just the
  // view. It must run before the ramp loop, which reads the types: a start ramp of type 2 becomes
  // 0 here and all six of its rows are then hidden.
  if (pulse && (l.slowStart.type != 0 || l.slowEnd.type != 0 || l.IsPreHeatMaun)) {
    l.slowStart.type = 0;
    l.slowEnd.type = 0;
    l.IsPreHeatMaun = false;
    for (const wchar_t* key : {kSlowStartType, kSlowEndType, kPreHeat}) g.refreshItem(g.itemOf(key));
  }

  // Type 1 shows the two time rows and both minimum rows, type 2 the two length rows and both
  // minimum rows, type 0 none.
  for (const auto& [ramp, type] : {std::pair{&kStartRamp, l.slowStart.type}, std::pair{&kEndRamp, l.slowEnd.type}}) {
    g.showKey(ramp->rows[0], type == 1);
    g.showKey(ramp->rows[1], type == 1);
    g.showKey(ramp->rows[2], type == 2);
    g.showKey(ramp->rows[3], type == 2);
    g.showKey(ramp->rows[4], type != 0);
    g.showKey(ramp->rows[5], type != 0);
  }
  g.showKey(L"LP.PreHeatWeldPower", l.IsPreHeatMaun);
}

void LayerPropModel::takeCurve() {
  std::vector<IntPair> points;
  // The difference is measured against what setCurve() loaded, not against the layer's list. A
  // stored curve that was tidied on loading is thus left alone until the user edits it.
  if (!curve_.getCurve(points)) return;
  LayerSetting& l = layer();
  (curve_.powerMode ? l.pwmCurve : l.freqCurve) = std::move(points);
  modified = true;
}

bool LayerPropModel::onLayerButton(int command) {
  const int target = command - kFirstLayerCommand;
  if (target < 0 || target >= kLayerCount) {
    logError(L"layer parameters: layer command " + std::to_wstring(command) + L" refused");
    return false;
  }
  // Has to come before currentLayer_ changes, or the edited curve would be stored in the layer
  // being switched to.
  takeCurve();
  currentLayer_ = target;
  showLayer();
  return true;
}

void LayerPropModel::onCurveKind(bool duty) {
  if (readOnly_) return;
  // setCurve() replaces both the points and the power mode that tells takeCurve() which list to
  // write, so the shown curve is taken back first.
  takeCurve();
  const LayerSetting& l = layer();
  curve_.setCurve(duty ? l.pwmCurve : l.freqCurve, duty);
}

void LayerPropModel::onFollowSpeed(bool checked) {
  if (readOnly_) return;
  followSpeed_ = checked;
  LayerSetting& l = layer();
  l.IsPowerAdjustWithSpeed = checked;
  l.IsFreqAdjustWithSpeed = checked;
  modified = true;
}

void LayerPropModel::onNotesChanged(const std::wstring& text) {
  if (readOnly_) return;
  notes_ = text;
  layer().Note = text;
  // Setting the text the layer had at opening marks nothing. Typing it back after another text
  // leaves the mark, which ok() then checks against the copies.
  if (text != layerCopies_[static_cast<size_t>(currentLayer_)].Note) modified = true;
}

void LayerPropModel::onPropertyChanged(int item) {
  if (readOnly_) return;
  ParamGrid& g = grid();
  const ParaDef* row = g.rowOfItem(item);
  if (!row) {
    logError(L"layer parameters: edited item without row");
    return;
  }
  if (!g.applyPropValue(item, *row)) return;
  modified = true;
  const ParamItem& edited = g.item(item);
  const std::wstring& key = edited.key;
  const bool flagRule =
      edited.kind == ParamValueKind::flag && (key == kPreHeat || key == kPulse || key == kAux);
  const bool typeRule = edited.kind == ParamValueKind::choice && (key == kSlowStartType || key == kSlowEndType);
  // Only these five rows decide whether other rows are shown, so other edits skip the rules.
  if (flagRule || typeRule) applyVisibilityRules();
}

bool LayerPropModel::anyLayerChanged() const {
  const SysParaBlock& b = block();
  for (int i = 0; i < kLayerCount; ++i) {
    if (b.layers[i] != layerCopies_[static_cast<size_t>(i)]) return true;
  }
  return false;
}

bool LayerPropModel::saveLayers() {
  SysParaBlock& b = block();
  // The tables carry the curves as text, which is why importLayer() has to decode them. Without
  // this step the files would receive the old curves. The save covers each layer's table, so each
  // layer is encoded, not just the shown one.
  for (LayerSetting& l : b.layers) {
    encodeCurveNodes(l.PWMCurveNodes, l.pwmCurve);
    encodeCurveNodes(l.FreqCurveNodes, l.freqCurve);
  }
  SaveRoad road;
  road.kind = 2;
  for (const ParaDef* table : getLayerParaTables()) road.tables.push_back({table, getLayerParaCount()});
  road.mainPath = b.soft.layerParaFile;
  road.backupPath = b.soft.layerParaBackupFile;
  road.backupAfterFailedMain = false;
  road.collectFailedLog = L"save layer parameters to param Engine failed";
  road.mainFailedLog = L"write layer parameter file failed";
  road.backupFailedLog = L"write backup layer parameter file failed";
  road.failedMessageKey = L"Msg_LayerParam_ErrorOcur_CheckFile";
  return save(road);
}

ParamDialogModel::Close LayerPropModel::ok() {
  if (readOnly_) return Close::stay;
  takeCurve();
  if (modified) {
    // The flag says only that something was touched. A value changed from 5 to 7 and back to 5
    // leaves no difference, and nothing is written.
    modified = anyLayerChanged();
    if (modified) saveLayers();
  }
  return Close::ok;
}

ParamDialogModel::Close LayerPropModel::cancel() {
  // Brings in a curve edit still held by the model, so that it takes part in the comparison and
  // the question.
  takeCurve();
  if (!anyLayerChanged()) return Close::cancel;
  // A difference without the modified mark, or in a read-only dialog, is put back without asking.
  if (modified && !readOnly_ &&
      services().confirm(tr(L"Msg_Para_ParaChange_IsSave"), tr(L"UI_Btn_Save"), tr(L"UI_Btn_Discard"))) {
    saveLayers();
    return Close::ok;
  }
  SysParaBlock& b = block();
  for (int i = 0; i < kLayerCount; ++i) b.layers[i] = layerCopies_[static_cast<size_t>(i)];
  modified = false;
  return Close::cancel;
}

void LayerPropModel::exportLayer() {
  if (readOnly_) return;
  // The file carries the curves as they are now.
  takeCurve();
  LayerSetting& l = layer();
  // Needed even if nothing is saved later, since exportRows() gets only the table, whose curves
  // are texts.
  encodeCurveNodes(l.PWMCurveNodes, l.pwmCurve);
  encodeCurveNodes(l.FreqCurveNodes, l.freqCurve);
  // The layer's note, when there is one, serves as the title of the file dialog.
  const std::wstring title = notes_.empty() ? tr(L"wndTitle_ExportParamFile") : notes_;
  const std::wstring path = services().chooseXmlFile(title, false);
  if (path.empty()) return;
  const ParaDef* table = getLayerParaTables().at(static_cast<size_t>(currentLayer_));
  if (exportRows(table, getLayerParaCount(), path)) services().inform(tr(L"Msg_LayerParam_ExportSuccess"));
}

void LayerPropModel::importLayer() {
  if (readOnly_) return;
  const std::wstring path = services().chooseXmlFile(tr(L"wndTitle_ImportParamFile"), true);
  if (path.empty()) return;
  if (services().confirm(tr(L"Msg_LayerParam_ParamWillBeOverridenSureDO"), tr(L"UI_Btn_OK"), tr(L"UI_Btn_Cancel"))) {
    const ParaDef* table = getLayerParaTables().at(static_cast<size_t>(currentLayer_));
    if (importRows(table, getLayerParaCount(), path)) {
      LayerSetting& l = layer();
      // An unreadable curve text is logged and the import goes on with the other values.
      if (!decodeCurveNodes(l.pwmCurve, l.PWMCurveNodes)) logError(L"layer parameters: imported duty curve unreadable");
      if (!decodeCurveNodes(l.freqCurve, l.FreqCurveNodes))
        logError(L"layer parameters: imported frequency curve unreadable");
      // Note, follow-speed switch, curve and row visibility all depend on the imported values, so
      // the grid alone is not enough.
      refreshLayer();
      services().inform(tr(L"Msg_LayerParam_ImportSuccess"));
    }
  }
  // Also reached after a refused question or a failed read; ok() and cancel() compare the layers
  // with their copies before they act on the mark.
  modified = true;
}

std::vector<std::wstring> LayerPropModel::handlerKeys() const {
  std::vector<std::wstring> keys = {kPulse, kAux, kPreHeat, kSlowStartType, kSlowEndType, L"LP.FocusPos",
                                    L"LP.PreHeatWeldPower"};
  for (const wchar_t* key : kContinuousRows) keys.emplace_back(key);
  for (const wchar_t* key : kPulseRows) keys.emplace_back(key);
  for (const wchar_t* key : kAuxRows) keys.emplace_back(key);
  for (const RampRows* ramp : {&kStartRamp, &kEndRamp}) {
    for (const wchar_t* key : ramp->rows) keys.emplace_back(key);
  }
  return keys;
}
