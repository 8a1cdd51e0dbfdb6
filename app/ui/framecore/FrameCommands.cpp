/*
 * Turns numeric command ids into actions on the drawing, the parameter block and the motion card.
 * run() asks handles() first, turns away edits while the drawing is held, then dispatches by id
 * range or single id to a handler. Drawing work usually goes through withDrawing, which holds the
 * manager's lock, and the handlers redraw through the port once that lock is released. Machine and
 * parameter handlers refuse, ask and then act; some refuse a second time after a dialog, because a
 * job can start while it is open. The network test runs on its own thread, which the destructor
 * joins.
 */
#include "app/ui/framecore/FrameCommands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/ParaTables.h"
#include "app/editing/EditablePoint.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/FirmwareUpgrade.h"
#include "app/operation/MachineGate.h"
#include "app/params/BlockRestore.h"
#include "app/params/HardwareParamSave.h"
#include "app/planning/engine/EnginePorts.h"
#include "app/ui/framecore/CardReconnect.h"
#include "app/ui/framecore/CommandTable.h"
#include "app/ui/viewcore/ToolModes.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Ping.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/Text.h"
#include "platform/ThreadSetup.h"
#include "shared/IMotionCore.h"
#include "shared/IParamEngine.h"
#include "shared/ISystemLog.h"
#include "shared/IoPorts.h"
#include "shared/SysParaBlock.h"

namespace {

bool in(int id, int first, int last) { return id >= first && id <= last; }

// The message boxes of the parameter saves go through the window's port.
class PortDialogServices final : public ParamDialogServices {
 public:
  explicit PortDialogServices(IFrameCommandPort& port) : port_(port) {}
  void inform(const std::wstring& text) override { port_.prompt(text, PromptButtons::Ok); }
  // Both button captions are ignored, because the port knows only its fixed button sets; any
  // answer but Ok counts as no.
  bool confirm(const std::wstring& text, const std::wstring&, const std::wstring&) override {
    return port_.prompt(text, PromptButtons::OkCancel) == PromptAnswer::Ok;
  }
  // An empty path is what the port's own file choice returns on cancel; the import and export here
  // ask the port for their file instead.
  std::wstring chooseXmlFile(const std::wstring&, bool) override { return {}; }

 private:
  IFrameCommandPort& port_;
};

// Every table in the order of the export and import: hardware, work, graph, software, then the
// eleven layers.
std::vector<ParaTableRef> exchangeTables() {
  std::vector<ParaTableRef> tables = {{getHardParaTable(), getHardParaCount()},
                                      {getWorkParaTable(), getWorkParaCount()},
                                      {getGraphParaTable(), getGraphParaCount()},
                                      {getSoftParaTable(), getSoftParaCount()}};
  for (const ParaDef* layer : getLayerParaTables()) tables.push_back({layer, getLayerParaCount()});
  return tables;
}

}  // namespace

// Relies on the display rows standing in the graph table in the same unbroken order as the ids. If
// the envelope row were row 12, the id three above ShowFirst would give row 15. A missing name, a
// row past the table's end or a row that is not a bool gives null, so the cast of the target is
// only made for a bool field. Reordering those rows changes which option an id switches.
bool* displayFlagOf(int id) {
  if (!in(id, cmd::ShowFirst, cmd::ShowLast)) return nullptr;
  const int first = graphParaIndex(L"GRP.IsShowEnvelopBox");
  if (first < 0) return nullptr;
  const int row = first + (id - cmd::ShowFirst);
  if (row >= getGraphParaCount()) return nullptr;
  const ParaDef& def = getGraphParaTable()[row];
  return def.type == kParaBool ? static_cast<bool*>(def.target) : nullptr;
}

FrameCommands::FrameCommands(IFrameCommandPort& port, const FrameCommandTargets& targets)
    : port_(port), t_(targets) {}

// The worker uses this object's members, so it has to end before they are destroyed; destroying a
// joinable std::thread would also end the program.
FrameCommands::~FrameCommands() { waitForNetworkTest(); }

bool FrameCommands::handles(int id) {
  switch (id) {
    case cmd::FileNew: case cmd::FileOpenTeach: case cmd::FileSave: case cmd::FileSaveAs: case cmd::FileOpen:
    case cmd::RecoverLastWork:
      return false;  // the document's commands
    default:
      break;
  }
  // The drawing tools (but 10141, which only sets the selection mode) are the view's.
  if (in(id, 10130, 10143) && id != 10141) return false;
  // Being in the table is enough here, even for an id without an action: run() then falls through
  // to its empty default and still answers true.
  return isCommandTableId(id);
}

// Without a motion module or a connection the answer is false, so work away from the machine is
// not blocked by this check.
bool FrameCommands::machineMoving() const {
  return t_.motion && t_.motion->isConnected() && t_.motion->getMotionState() != 0;
}

bool FrameCommands::refuseWhileMoving() {
  if (!machineMoving()) return false;
  inform(L"Msg_SystemIsMoving_CannotExecuteCommand");
  return true;
}

// The checks go from motion to the job table to the motion module's worker, and the first that
// applies supplies the message, so the user sees one box at most. The worker is asked last because
// its message is the general one.
bool FrameCommands::refuseWhileUnderWay(JobCommand command) {
  if (refuseWhileMoving()) return true;
  const wchar_t* key = jobCommandRefusal(command, *t_.block);
  if (!key && t_.motion && t_.motion->isWorkerBusy()) key = L"Msg_JobUnderWay_StopFirst";
  if (!key) return false;
  inform(key);
  return true;
}

void FrameCommands::inform(const wchar_t* key) { port_.prompt(tr(key), PromptButtons::Ok); }

// The ribbon argument keeps the check marks apart from the view's mode: measuring (10650) changes
// the view but leaves ribbonToolMode_ at the last ribbon tool.
void FrameCommands::setToolMode(int mode, bool redraw, bool ribbon) {
  port_.setToolMode(mode);
  if (redraw) port_.redraw();
  if (ribbon) ribbonToolMode_ = mode;
}

// The lock is held for the whole operation and released on return, also when the operation throws.
// The result is returned by value. Keep dialogs and message boxes out of the operation, or the
// drawing stays locked until the user answers.
template <class Op>
auto FrameCommands::withDrawing(Op op) {
  std::lock_guard guard(t_.manager->lock);
  return op(*t_.manager);
}

// True means that the id was answered, not that it succeeded: a refused edit, a cancelled dialog
// and an id without an action all return true.
bool FrameCommands::run(int id) {
  if (!handles(id)) return false;
  SysParaBlock& b = *t_.block;
  // A job under way (a pause too) or a simulation keeps its drawing until it is stopped; the
  // refusal leaves Stop working (no box).
  if (editsDrawing(id)) {
    if (const wchar_t* key = drawingHeldKey(b)) {
      port_.notice(tr(key));
      return true;
    }
  }
  if (in(id, 10050, 10052)) {
    setToolMode(id - 10050, true, true);
  } else if (in(id, 10063, 10066)) {
    // 10063 and 10064 both take the last branch and zoom in by 0.4.
    port_.zoom(id == 10065 ? -0.4 : id == 10066 ? 1.0 : 0.4);
  } else if (in(id, 10080, 10085)) {
    onSelect(id);
  } else if (in(id, 10110, 10115)) {
    onToggleDisplayFlag(id);
  } else if (in(id, 10200, 10210)) {
    onScale(id);
  } else if (in(id, 10220, 10226)) {
    onRotate(id);
  } else if (in(id, 10240, 10242)) {
    withDrawing([id](CGraphManager& g) { g.mirror(id == 10242); });
    port_.redraw();
  } else if (in(id, 10250, 10257)) {
    // 10250 and 10251 both pass 0; from there the value follows the id, so 10257 passes 6. The
    // separate case keeps 10250 from wrapping round to a huge unsigned number.
    withDrawing([id](CGraphManager& g) { g.alignSelection(id == 10250 ? 0u : static_cast<unsigned>(id - 10251)); });
    port_.refreshPanels();
    port_.redraw();
  } else if (in(id, 10450, 10458)) {
    onCraftOutput(id);
  } else if (in(id, 10500, 10510)) {
    onSort(id);
  } else {
    switch (id) {
      case 10053: setToolMode(ToolMode::SetStart, false, true); break;
      case 10054: setToolMode(ToolMode::Split, false, true); break;
      case 10650: setToolMode(ToolMode::Measure, true, false); break;
      case 10141: setToolMode(ToolMode::Select, true, true); break;
      case cmd::Undo:
      case cmd::Redo:
        if (id == cmd::Undo) port_.undo();
        else port_.redo();
        port_.refreshPanels();
        break;
      case 10330: case 10331: case 10420: {
        // The three operations share one lambda, so each path must return bool; reversal has no
        // result of its own to report and returns true. Only the merge looks at the result
        // afterwards.
        const bool done = withDrawing([id](CGraphManager& g) {
          if (id == 10330) return g.mergeSelection();
          if (id == 10331) return g.explodeSelection();
          g.reverseSelection();
          return true;
        });
        port_.redraw();
        // A merge that joined nothing says why.
        if (id == 10330 && !done) inform(L"Msg_Merge_NothingJoined");
        break;
      }
      case 10350:
        // The tolerance is written to the block on each run, so an earlier value there does not
        // affect this command.
        b.smoothTolerance = 0.2;
        if (withDrawing([&b](CGraphManager& g) { return g.smoothContours(false, b.smoothTolerance); })) port_.redraw();
        break;
      case 10432: case 10433: onOverCut(id); break;
      case 10300: onArrayCopy(); break;
      case 10144: onAddPointAtMachine(); break;
      case cmd::SubGraphPaths: onSubGraphFilePaths(); break;
      case cmd::TeachMode: onTeachToggle(); break;
      case cmd::SystemConfig: onSystemConfig(); break;
      case cmd::SoftSettings: port_.softwareSettingsDialog(); break;
      case cmd::About: port_.aboutDialog(); break;
      case cmd::NetworkTest: onTestNet(); break;
      case cmd::SimulationSpeed:
        b.work.simulationSpeed = std::clamp(port_.simulationSpeedSlider(), kMinSimulationSpeed, kMaxSimulationSpeed);
        break;
      case cmd::ExportParams: onExportParams(); break;
      case cmd::ImportParams: onImportParams(); break;
      case cmd::RestartCard: onRestartCard(); break;
      case cmd::UpgradeController: onUpgradeController(); break;
      case cmd::NetworkSetup: onNetworkSetup(); break;
      case cmd::OpenLog: onOpenLog(); break;
      case cmd::OpenLogFolder: openFolder(userDataDir() / "Log"); break;
      case cmd::HelpFolder: openFolder(platform::exeDirPath() / "Help"); break;
      case cmd::ZeroAxisCoords: onZeroAxisCoords(); break;
      case cmd::ReconnectCard: onReconnectCard(); break;
      default: break;  // every other id of the table has no action
    }
  }
  return true;
}

// ---- Selection and transforms ----

void FrameCommands::onSelect(int id) {
  withDrawing([id](CGraphManager& g) {
    switch (id) {
      case 10082: g.invertSelection(); break;
      case 10083: g.selectOpen(); break;
      case 10084: g.selectSmall(); break;
      case 10085: g.selectSimilar(); break;
      // Takes 10080 and 10081, the ids of the range without a case of their own.
      default: g.selectAll(); break;
    }
  });
  port_.refreshPanels();
  port_.redraw();
}

void FrameCommands::onToggleDisplayFlag(int id) {
  if (bool* flag = displayFlagOf(id)) {
    *flag = !*flag;
    port_.redraw();
  }
}

void FrameCommands::onScale(int id) {
  SysParaBlock& b = *t_.block;
  Rect2d box;
  withDrawing([&box](CGraphManager& g) { g.getViewBounds(box, true, false); });
  const double larger = std::max(box.width(), box.height());
  // Guards the division by this size further down. Written as a negated comparison so that a NaN
  // size leaves too.
  if (!(larger >= 0.01)) return;
  // A reference into the parameter block: an anchor outside 0 to 9 is corrected to 0 in the stored
  // setting, not just for this call.
  int& anchor = b.graph.zoomAlign;
  if (anchor < 0 || anchor > 9) anchor = 0;

  AxisPosition factors;
  // The dialog works on the block's zoom fields. They are filled with the present sizes, width and
  // height from the view bounds and the other four axes from the 6-axis extents, and are read back
  // after OK. Cancelling leaves the drawing unscaled, but the fields keep the sizes written here.
  if (id == 10200) {
    AxisPosition low, high;
    withDrawing([&](CGraphManager& g) { g.getExtents6d(low, high, true); });
    AxisPosition sizes;
    for (int a = 2; a < 6; ++a) sizes.at(a) = high.at(a) - low.at(a);
    sizes.x = box.width();
    sizes.y = box.height();
    GraphSetting& g = b.graph;
    double* fields[6] = {&g.ZoomWidth, &g.ZoomHeight, &g.ZoomZLength, &g.ZoomALength, &g.ZoomBLength, &g.ZoomCLength};
    b.zoomPercent = 100.0;
    for (int a = 0; a < 6; ++a) *fields[a] = sizes.at(a);
    g.ZoomRatioIsLock = true;
    if (!port_.graphScaleDialog()) return;
    for (int a = 0; a < 6; ++a) {
      const double oldSize = sizes.at(a);
      const double newSize = *fields[a];
      // A size of 50 changed to 75 gives 1.5. An axis whose old or new size is below 0.01 keeps
      // factor 1, which avoids dividing by nearly zero and collapsing the axis.
      factors.at(a) = oldSize >= 0.01 && newSize >= 0.01 ? newSize / oldSize : 1.0;
    }
    // With the ratio locked, the first axis in index order that really changed sets the factor for
    // all six: 1.0 and 1.5 become 1.5 throughout, while 2.0 and 1.5 become 2.0. The 0.00001 margin
    // keeps rounding in the division from counting as a change.
    if (g.ZoomRatioIsLock) {
      for (int a = 0; a < 6; ++a) {
        if (std::fabs(factors.at(a) - 1.0) > 0.00001) {
          // Copied first, because the loop below also overwrites the entry it came from.
          const double f = factors.at(a);
          for (int k = 0; k < 6; ++k) factors.at(k) = f;
          break;
        }
      }
    }
  } else {
    static constexpr double kFactors[] = {0.1, 0.3, 0.5, 0.75, 2.0, 5.0};
    static constexpr double kLengths[] = {10.0, 50.0, 100.0, 200.0};
    // Ids 10201 to 10206 are plain factors. Ids 10207 to 10210 give the larger side a fixed
    // length: 10209 on a drawing 250 wide and 80 high gives 100 / 250 = 0.4, and the height
    // becomes 32.
    const double f = id <= 10206 ? kFactors[id - 10201] : kLengths[id - 10207] / larger;
    for (int a = 0; a < 6; ++a) factors.at(a) = f;
  }
  withDrawing([&](CGraphManager& g) { g.scaleSelection(anchor, factors); });
  port_.refreshPanels();
  port_.redraw();
}

void FrameCommands::onRotate(int id) {
  double angle = 0.0;
  switch (id) {
    case 10221: angle = -90.0; break;
    case 10222: angle = 90.0; break;
    case 10223: angle = -45.0; break;
    case 10224: angle = 45.0; break;
    case 10225: angle = 180.0; break;
    // The stored angle is read only after OK. A cancel gives 0, which leaves below just as an
    // entered 0 does.
    case 10226: angle = port_.graphParaDialog(4) ? t_.block->graph.RotateAngle_deg : 0.0; break;
    default: break;
  }
  if (angle == 0.0) return;
  // Nothing selected, nothing turns: no empty step is recorded either.
  const bool turned = withDrawing([angle](CGraphManager& g) {
    if (g.selection.empty()) return false;
    g.rotate(angle, true);
    return true;
  });
  if (!turned) return;
  port_.refreshPanels();
  port_.redraw();
}

// setSelectionOverCut takes no argument, so the kind is handed over through the block. 10432
// leaves it at 1; 10433 sets it to 0 just for the call and then puts the previous value back, so
// the user's setting survives.
void FrameCommands::onOverCut(int id) {
  int& factor = t_.block->graphTool.overWeldKind;
  const auto overCut = [](CGraphManager& g) { return g.setSelectionOverCut(); };
  bool changed = false;
  if (id == 10432) {
    if (!port_.graphParaDialog(2)) return;
    factor = 1;
    changed = withDrawing(overCut);
  } else {
    const int kept = factor;
    factor = 0;
    changed = withDrawing(overCut);
    factor = kept;
  }
  if (changed) port_.redraw();
}

// Three groups of three ids. 10450 to 10452 only choose a tool mode; 10453 to 10455 apply kinds 0
// to 2 with the count and ratio from the dialog; 10456 to 10458 apply the same kinds with count
// and ratio 0. Thus 10454 and 10457 both have kind 1.
void FrameCommands::onCraftOutput(int id) {
  const int k = id - 10450;
  if (k <= 2) {
    port_.setToolMode(ToolMode::CraftOpen + k);
    return;
  }
  int count = 0;
  double ratio = 0.0;
  int kind;
  if (id <= 10455) {
    kind = id - 10453;
    if (!port_.graphParaDialog(8)) return;
    count = t_.block->graphTool.CtPosPointNum;
    ratio = t_.block->graphTool.CtPosFirsPosOffsetRatio;
  } else {
    kind = id - 10456;
  }
  if (withDrawing([&](CGraphManager& g) { return g.setSelectionCrafts(count, ratio, kind); })) port_.redraw();
}

// Type 0 means that no automatic sort runs: 10507 only switches to manual sorting, and 10510 does
// nothing but redraw.
void FrameCommands::onSort(int id) {
  int type = 0;
  switch (id) {
    case 10500: case 10505: type = 5; break;
    case 10501: case 10502: case 10503: case 10504: type = id - 10500; break;
    case 10506: type = 6; break;  // inside out
    case 10508: type = 7; break;  // outside in
    case 10509: type = 8; break;  // small first
    case 10507: port_.setToolMode(ToolMode::ManualSort); break;
    default: break;
  }
  if (type > 0) withDrawing([type](CGraphManager& g) { g.autoSort(type); });
  port_.redraw();
}

void FrameCommands::onArrayCopy() {
  t_.block->graph.OffsetType = 1;
  if (!port_.graphParaDialog(3)) return;
  const ArrayCopyResult result = withDrawing([](CGraphManager& g) { return g.arrayCopy(); });
  if (result == ArrayCopyNoMemory) inform(L"Msg_SystemMemoryShortage");
  else if (result == ArrayCopyNoBase) inform(L"Msg_NeedSelectArrayBasicLineBoth");
  port_.redraw();
}

void FrameCommands::onAddPointAtMachine() {
  AxisPosition p;
  if (t_.motion) t_.motion->getAxisPosition(&p);
  CGraphManager& m = *t_.manager;
  bool blocked = false;
  {
    // Locked in a scope of its own, so that the message box below opens with the drawing unlocked.
    std::lock_guard guard(m.lock);
    // One undoable step, so the close check sees the new point.
    blocked = m.addPointContour(p) == nullptr;
  }
  if (blocked) {
    inform(L"vhint_NodeOverlap_AddFailed");
    return;
  }
  port_.refreshPanels();
  port_.redraw();
}

void FrameCommands::onSubGraphFilePaths() {
  if (!port_.subGraphPathsDialog()) return;
  port_.reloadSubGraphs();
}

// Teach mode may be entered in any motion state; only leaving it depends on the machine standing
// still. A refused exit returns before the view is fitted again.
void FrameCommands::onTeachToggle() {
  SysParaBlock& b = *t_.block;
  const int state = t_.motion ? t_.motion->getMotionState() : 0;
  if (!b.handwheel.teachMode) {
    port_.setTeachMode(true);
    b.handwheel.teachMode = true;
  } else {
    // Teach mode is not left while the machine moves.
    if (state >= 1) return;
    port_.setTeachMode(false);
    b.handwheel.teachMode = false;
  }
  AxisPosition p;
  if (t_.motion) t_.motion->getAxisPosition(&p);
  port_.fitToGraphsAndPoint({p.x, p.y});
  port_.redraw();
}

// ---- Parameters ----

bool FrameCommands::refuseSettingsDuringJob() {
  // Looks only at the job state in the block, not at the card's motion; a caller that must also
  // rule out motion asks refuseWhileMoving as well, as the import does.
  const wchar_t* key = jobCommandRefusal(JobCommand::MachineSettings, *t_.block);
  if (!key) return false;
  inform(key);
  return true;
}

void FrameCommands::onSystemConfig() {
  if (t_.block->soft.userLevel < 1) return;
  // Its OK writes the axis and input configuration to the card and the parameter files.
  if (refuseSettingsDuringJob()) return;
  if (!port_.systemConfigDialog()) return;
  // A start input may have started a job while the dialog was open.
  if (refuseSettingsDuringJob()) return;
  if (t_.motion) {
    t_.motion->writeInputConfig();
    t_.motion->writeAxisConfig();
  }
  port_.applyParameters();
}

bool FrameCommands::onExportParams() {
  const std::wstring path = port_.chooseFile(IFrameCommandPort::FileDialog::ExportParams);
  if (path.empty()) return false;
  IParamEngine* engine = t_.modules.paramEngine;
  // Without an engine the loop ends at once and the failure message is shown. Otherwise the tables
  // go to the same path in turn and the first failure stops the rest.
  bool ok = engine != nullptr;
  for (const ParaTableRef& table : exchangeTables()) {
    if (!ok) break;
    ok = engine->exportTable(table.rows, table.count, path);
  }
  inform(ok ? L"UI_Para_Msg_BackupSysParaSuccess" : L"UI_Para_Msg_ParaExportFailed");
  return ok;
}

bool FrameCommands::onImportParams() {
  SysParaBlock& b = *t_.block;
  if (b.soft.userLevel < 2) {
    inform(L"HitBox_NoPermissionLevel");
    return false;
  }
  if (refuseWhileMoving() || refuseSettingsDuringJob()) return false;
  const std::wstring path = port_.chooseFile(IFrameCommandPort::FileDialog::ImportParams);
  if (path.empty()) return false;
  if (port_.prompt(tr(L"Msg_LayerParam_ParamWillBeOverridenSureDO"), PromptButtons::OkCancel) != PromptAnswer::Ok)
    return false;
  // A start input may have started a job while the file dialog or the question was open.
  if (refuseSettingsDuringJob()) return false;
  IParamEngine* engine = t_.modules.paramEngine;
  // importTable gets no block and fills the tables' own targets, so the copy has to be taken
  // before the first table is read; otherwise a failure halfway could not be undone.
  const SysParaBlock saved = b;
  bool ok = engine != nullptr;
  for (const ParaTableRef& table : exchangeTables()) {
    if (!ok) break;
    ok = engine->importTable(table.rows, table.count, path);
  }
  if (!ok) {
    // All or nothing: the tables read before the failure are taken back, nothing is saved.
    restoreParameterRecords(b, saved);
    inform(L"UI_Para_Msg_ParaImportFailed");
    return false;
  }
  decodeUserIoLists(b);
  inform(L"UI_Para_Msg_ImportSysParaSuccess");
  // The two saves are stored before they are combined, because joining the calls with && would
  // skip the second after a failure of the first. A failed save returns false, while the imported
  // values stay in force in memory.
  const bool hardware = saveHardParam();
  const bool others = saveWorkAndLayerParams();
  return hardware && others;
}

bool FrameCommands::saveHardParam() {
  PortDialogServices services(port_);
  return saveHardwareParams(*t_.block, services, t_.modules);
}

bool FrameCommands::saveWorkAndLayerParams() {
  PortDialogServices services(port_);
  const SoftSetting& s = t_.block->soft;
  // Each kind's backup is written after its main file, whatever that returned.
  const auto road = [](int kind, const std::wstring& main, const std::wstring& backup, const wchar_t* what) {
    ParamSaveRoad r;
    r.kind = kind;
    r.tables = paraTablesOfKind(kind);
    r.mainPath = main;
    r.backupPath = backup;
    r.collectFailedLog = std::wstring(what) + L" to param Engine failed";
    return r;
  };
  // Layers are saved first, then the work parameters, and both are tried whatever the first
  // returns; the result is true only if both succeeded.
  const bool layersOk =
      saveParamRoad(road(2, s.layerParaFile, s.layerParaBackupFile, L"saveLayerParam"), t_.modules, services);
  const bool workOk = saveParamRoad(road(1, s.manuParaFile, s.manuParaBackupFile, L"saveManuParam"), t_.modules, services);
  return layersOk && workOk;
}

// ---- Machine ----

void FrameCommands::onRestartCard() {
  if (refuseWhileUnderWay(JobCommand::RestartController)) return;
  if (!t_.motion || !t_.motion->isConnected()) {
    inform(L"Msg_ControllerIsNotConnect");
    return;
  }
  // The restarted card counts from 0 where the head stands; a restart whose answer was lost may
  // have happened too.
  t_.motion->restartCard();
  port_.positionsLost(PositionLoss::ControllerRestart);
}

void FrameCommands::onReconnectCard() {
  CardReconnect reconnect;
  reconnect.motion = t_.motion;
  reconnect.block = t_.block;
  reconnect.lanAlive = lanAlive;
  reconnect.sleepMs = sleepMs;
  // Only the two refusals are told here; any other outcome of the reconnect ends without a box
  // from this handler.
  switch (reconnect.run()) {
    case ReconnectResult::MachineMoving: inform(L"Msg_SystemIsMoving_CannotExecuteCommand"); break;
    case ReconnectResult::JobUnderWay: inform(L"Msg_JobUnderWay_StopFirst"); break;
    default: break;
  }
}

void FrameCommands::onZeroAxisCoords() {
  if (refuseWhileMoving()) return;
  // A paused job resumes in the coordinates it was started in.
  if (const wchar_t* key = jobCommandRefusal(JobCommand::ZeroCoordinates, *t_.block)) {
    inform(key);
    return;
  }
  if (port_.prompt(tr(L"Msg_SureZeroAxisCoord"), PromptButtons::OkCancel) != PromptAnswer::Ok) return;
  AxisPosition p;
  // Must be read before the reset, since p is the new origin expressed in the old frame. With the
  // head at (120, 40), the shift below moves a point at (150, 60) to (30, 20), which is the same
  // place on the machine.
  if (t_.motion) t_.motion->getAxisPositionKeep(&p);
  const AxisPosition zero;
  // The drawing keeps its place on the machine only when the card took the new origin.
  if (!t_.motion || !t_.motion->resetAxisCoords(&zero)) {
    inform(L"Msg_ZeroAxisCoordFailed");
    return;
  }
  // The last job's corrections go back while their centres are still those of the old frame.
  if (t_.commands) withDrawing([&](CGraphManager&) { t_.commands->undoTemporary(); });
  port_.shiftOrigin({p.x, p.y});
  // Every recorded command, the shift included, holds places of the old frame: an undo would move
  // the drawing off the machine's new coordinates. So does the stopped job's break point. The
  // moved drawing stays a change to be saved, though no command holds it.
  withDrawing([&](CGraphManager& manager) {
    if (t_.commands) t_.commands->clear();
    if (!manager.graphs.empty()) ++manager.unrecordedChanges;
  });
  port_.dropBreakPoint();
  port_.refreshPanels();
}

void FrameCommands::onUpgradeController() {
  if (refuseWhileUnderWay(JobCommand::UpgradeController)) return;
  if (!t_.motion || !t_.motion->isConnected()) {
    inform(L"Msg_ControllerIsNotConnect");
    return;
  }
  const std::wstring path = port_.chooseFile(IFrameCommandPort::FileDialog::Firmware);
  if (path.empty()) return;
  if (port_.prompt(tr(L"Msg_SureUpgradeController"), PromptButtons::OkCancel) != PromptAnswer::Ok) return;
  std::vector<int> image;
  // The file is read completely before the card is asked to start, so an unreadable image leaves
  // the card and the known position untouched.
  if (!firmware::loadImage(std::filesystem::path(platform::toUtf8(path)), image)) {
    inform(L"Msg_UpgradeFileError");
    return;
  }
  if (!t_.motion->startFirmwareUpdate(&image)) {
    appLog("Error", L"startFirmwareUpdate refused");
    inform(L"Msg_UpgradeNotStarted");
    return;
  }
  // The card restarts with the new image.
  port_.positionsLost(PositionLoss::ControllerUpgrade);
  // The upgrade object and the image are locals; the window is modal until the upgrade is
  // finished, which keeps both alive for that long.
  CFirmwareUpgrade upgrade(t_.motion);
  port_.showFirmwareUpgrade(upgrade);
}

// ---- System tools ----

int FrameCommands::start(const std::vector<std::string>& argv) {
  // A replacement set in startProcess takes the place of the platform call; callers treat a
  // negative result as not started.
  return startProcess ? startProcess(argv) : platform::startProcess(argv);
}

void FrameCommands::onNetworkSetup() {
  std::string tool = platform::getProfileString(installedFile("SoftConfig.ini"), "SoftConfig", "NetworkSetupTool",
                                                kDefaultNetworkTool);
  // The default given above covers a missing entry; this covers one that is present but blank.
  if (tool.empty()) tool = kDefaultNetworkTool;
  if (start({tool}) < 0) {
    port_.prompt(tr(L"Msg_ProgramNotStarted") + L" " + platform::fromUtf8(tool), PromptButtons::Ok);
    return;
  }
  inform(L"Msg_QuennelDone");
}

void FrameCommands::openFolder(const std::filesystem::path& folder) {
  // The folder is an argument of its own, so spaces in its path need no quoting.
  if (start({"xdg-open", folder.string()}) < 0)
    port_.prompt(tr(L"Msg_ProgramNotStarted") + L" xdg-open " + platform::fromUtf8(folder.string()), PromptButtons::Ok);
}

void FrameCommands::onOpenLog() {
  const std::string& path = t_.block->soft.logFilePath;
  ISystemLog* log = t_.modules.systemLog;
  if (!log || !log->openLogFile(path))
    port_.prompt(tr(L"Msg_ProgramNotStarted") + L" xdg-open " + platform::fromUtf8(path), PromptButtons::Ok);
}

void FrameCommands::onTestNet() {
  if (netTestRunning_) return;  // one test at a time
  // A finished test leaves its thread joinable until it is joined, and assigning a new thread to a
  // joinable one ends the program.
  waitForNetworkTest();
  const std::filesystem::path ini = platform::exeDirPath() / "File" / "ipAdd.ini";
  const std::string ip = platform::getProfileString(ini, "IP", "MainCardIP", "192.168.0.100");
  const int port = platform::getProfileInt(ini, "IP", "MainCardPort", 24680);
  IOperatorLog* log = t_.log;
  // Copied on the calling thread, like the address and port, so that the worker never reads the
  // replaceable member.
  auto pingFn = ping;
  // Set before the thread exists: set inside it, a second click could pass the check above before
  // the worker got going.
  netTestRunning_ = true;
  netTest_ = std::thread([this, ip, port, log, pingFn] {
    platform::ensureAltSignalStack();
    constexpr int kEchoes = 4;
    const std::wstring address = platform::fromUtf8(ip);
    if (log) log->appendLog(tr(L"Msg_NetTest_Start") + L" " + address, kLogGrey, false, true);
    uint32_t addr = 0;
    if (!platform::parseIPv4(ip, addr)) {
      if (log) log->appendLog(tr(L"Msg_NetTest_BadAddress") + L" " + address, kLogRed, false, true);
      netTestRunning_ = false;
      return;
    }
    // A port outside 1 to 65535 is passed on as 0, so 70000 becomes 0.
    const int tcpPort = port > 0 && port <= 65535 ? port : 0;
    const int answered = pingFn ? pingFn(addr, kEchoes, 1000, 1000, tcpPort)
                                : platform::ping(addr, kEchoes, 1000, 1000, tcpPort);
    if (log) {
      // A negative result means that no ping could be made, which is different from 0 answers.
      // Otherwise the line ends in a count such as 3/4, green from one answer upwards.
      if (answered < 0) {
        log->appendLog(tr(L"Msg_NetTest_NoPing"), kLogRed, false, true);
      } else {
        const std::wstring line = tr(L"Msg_NetTest_Result") + L" " + address + L": " + std::to_wstring(answered) +
                                  L"/" + std::to_wstring(kEchoes);
        log->appendLog(line, answered > 0 ? kLogGreen : kLogRed, false, true);
      }
    }
    // Cleared after the last log line, as on the early exit for a bad address; a path that missed
    // it would block every later test. The thread may still be winding down at this point, so the
    // join is needed all the same.
    netTestRunning_ = false;
  });
}

void FrameCommands::waitForNetworkTest() {
  // Does nothing when no test was started or the last one is already joined, so repeated calls and
  // the destructor's call do no harm.
  if (netTest_.joinable()) netTest_.join();
}
