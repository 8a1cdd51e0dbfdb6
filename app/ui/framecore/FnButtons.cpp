/*
 * Decides which strip buttons may act and turns a click into calls on the host. press asks
 * refusalKey, by way of enabled, and then runs the button's handler; the handlers do not ask it
 * again, which lets setMachineBusy call three of them directly. The modes are flags in the shared
 * parameter block: the Teach, Draw and Option handlers flip them and captionKey reads them back.
 * Busy is known only from the last setMachineBusy report, whereas a held drawing is looked up anew
 * at each query.
 */
#include "app/ui/framecore/FnButtons.h"

#include <cmath>
#include <mutex>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/MachineGate.h"
#include "app/ui/framecore/CommandTable.h"
#include "shared/IMotionCore.h"
#include "shared/SysParaBlock.h"

namespace {

struct Row {
  const wchar_t* caption;
  int image;
  bool keepWhenBusy;
};

// Rows stand in the order of FnButtons::Index, because create copies them by position. A missing
// row would still compile and leave the last button a null caption.
constexpr Row kRows[FnButtons::Count] = {
    {L"fn_New", 473, false},        {L"fn_Open", 465, false},      {L"fn_Save", 464, true},
    {L"fn_SaveAs", 470, true},      {L"fn_Teach", 471, false},     {L"fn_Draw", 468, false},
    {L"fn_LayerParam", 477, false}, {L"fn_ManuParam", 469, true},  {L"fn_IOState", 463, true},
    {L"fn_Option", 466, false},     {L"fn_Vision", 466, false},    {L"fn_About", 467, true},
    {L"fn_Exit", 476, true},
};


}  // namespace

FnButtons::FnButtons(IFnButtonHost& host, SysParaBlock& block, CGraphManager& manager, IMotionCore* motion)
    : host_(host), block_(block), manager_(manager), motion_(motion) {
  create();
}

void FnButtons::create() {
  for (int i = 0; i < Count; ++i) {
    FnButtonRecord& r = records_[static_cast<size_t>(i)];
    r.caption = kRows[i].caption;
    r.image = kRows[i].image;
    r.keepWhenBusy = kRows[i].keepWhenBusy;
    r.visible = true;
    r.enabled = true;
  }
  records_[Vision].visible = block_.vision.CameraType != 0;
  applyUserLevel();
}

void FnButtons::applyUserLevel() {
  // Relies on Save, SaveAs, Teach and Draw being neighbours in Index; a button inserted between
  // them would fall under the level rule too.
  for (int i = Save; i <= Draw; ++i) records_[static_cast<size_t>(i)].enabled = block_.soft.userLevel >= 1;
}

bool FnButtons::enabled(int index) const { return refusalKey(index) == nullptr; }

// The first reason found wins, so the order decides which text is shown: for New during a job, the
// job's own reason comes before the general busy text.
const wchar_t* FnButtons::refusalKey(int index) const {
  if (index < 0 || index >= Count) return L"Hint_Cmd_NotAvailable";
  const FnButtonRecord& r = record(index);
  if (!r.visible || (index == Vision && !host_.visionPanelAvailable())) return L"Hint_Cmd_NotAvailable";
  if (!r.enabled) return L"HitBox_NoPermissionLevel";
  // New and Open replace the drawing a job (a paused one too) or a simulation still works on.
  if (index == New || index == Open) {
    if (const wchar_t* key = drawingHeldKey(block_)) return key;
  }
  if (busy_ && !r.keepWhenBusy) return L"Msg_SystemIsMoving_CannotExecuteCommand";
  return nullptr;
}

const wchar_t* FnButtons::captionKey(int index) const {
  switch (index) {
    case Teach: return block_.handwheel.teachMode ? L"fn_CloseTeach" : L"fn_Teach";
    case Draw: return block_.soft.drawModeOn ? L"fn_CloseDraw" : L"fn_Draw";
    case Option: return block_.soft.optionModeOn ? L"fn_CloseOption" : L"fn_Option";
    default: return index >= 0 && index < Count ? record(index).caption : L"";
  }
}

std::array<FnButtons::Place, FnButtons::Count> FnButtons::layout(int cx, int cy) const {
  std::array<Place, Count> places{};
  int n = 0;
  for (const FnButtonRecord& r : records_) n += r.visible ? 1 : 0;
  // Without a visible button the division below would be by zero and `last` would stay -1.
  if (n == 0) return places;
  const int w = (cx - 4) / n;
  int k = 0;
  int last = -1;
  for (int i = 0; i < Count; ++i) {
    if (!record(i).visible) continue;
    Place& p = places[static_cast<size_t>(i)];
    p.shown = true;
    // Slots are w wide with a 4-pixel gap before each button. With cx = 1000 and 13 visible, w =
    // 996 / 13 = 76: the first spans 4 to 76, the second starts at 80. The last starts at 916 and
    // is widened from 72 to 80, taking up the division's remainder.
    p.x = 4 + k * w;
    p.width = (k + 1) * w - p.x;
    p.y = 4;
    p.height = cy - 8;
    last = i;
    ++k;
  }
  // The last visible button ends 4 pixels from the right.
  Place& end = places[static_cast<size_t>(last)];
  end.width = cx - 4 - end.x;
  return places;
}

bool FnButtons::setMachineBusy(bool busy) {
  const bool held = drawingHeldKey(block_) != nullptr;
  // A held drawing counts as a change of its own, so New and Open are refreshed even when busy
  // stays the same.
  if (busy == busy_ && held == drawingHeld_) return false;
  const bool becameBusy = busy && !busy_;
  busy_ = busy;
  drawingHeld_ = held;
  // These handlers toggle, so each runs only while its mode is on. They are called directly
  // because press would refuse them now that busy_ is set. As busy_ starts out true, a first
  // report of a busy machine leaves the modes alone.
  if (becameBusy) {
    if (block_.soft.drawModeOn) onDraw();
    if (block_.soft.optionModeOn) onOption();
    if (block_.handwheel.teachMode) onTeach();
  }
  host_.buttonsChanged();
  return true;
}

int FnButtons::buttonOfCommand(int id) {
  switch (id) {
    case cmd::FileNew: return New;
    case cmd::FileOpenTeach: case cmd::FileOpen: return Open;
    case cmd::FileSave: return Save;
    case cmd::FileSaveAs: return SaveAs;
    default: return -1;
  }
}

bool FnButtons::press(int index) {
  if (!enabled(index)) return false;
  switch (index) {
    case New: onNew(); break;
    case Open: onOpen(); break;
    case Save: onSave(); break;
    case SaveAs: onSaveAs(); break;
    case Teach: onTeach(); break;
    case Draw: onDraw(); break;
    case LayerParam: onLayerParam(); break;
    case ManuParam: onManuParam(); break;
    case IOState: onIOState(); break;
    case Option: onOption(); break;
    case Vision: onVision(); break;
    case About: onAbout(); break;
    case Exit: onExit(); break;
    default: return false;
  }
  return true;
}

void FnButtons::linkSubGraphs() {
  // A job's passes may name the copies the links make anew: while a job (or a simulation) holds
  // the drawing it is saved as it stands.
  if (drawingHeldKey(block_)) return;
  // A contour given a sub-graph id since the open names a file not read yet.
  loadSubGraphsNamedSince(manager_);
  std::lock_guard guard(manager_.lock);
  manager_.linkSubGraphs();
}

void FnButtons::onNew() { host_.documentCommand(cmd::FileNew); }

void FnButtons::onOpen() { host_.documentCommand(cmd::FileOpenTeach); }

void FnButtons::onSave() {
  // Relinking comes before the command so that the file is written with the renewed copies.
  linkSubGraphs();
  host_.documentCommand(cmd::FileSave);
  host_.repaintView();
}

void FnButtons::onSaveAs() {
  linkSubGraphs();
  host_.documentCommand(cmd::FileSaveAs);
  host_.repaintView();
}

void FnButtons::onTeach() {
  const bool on = !block_.handwheel.teachMode;
  block_.handwheel.teachMode = on;
  host_.setTeachMode(on);
  if (on) {
    host_.showHomeBar(false);
    // Teach and drawing mode exclude each other. The flag is cleared here, not through onDraw,
    // which would toggle; onDraw likewise ends teach mode itself, without the refit of the view
    // done below.
    block_.soft.drawModeOn = false;
  }
  host_.showTeachList(on);
  host_.buttonsChanged();
  AxisPosition p;
  if (motion_) motion_->getAxisPosition(&p);
  host_.fitToGraphsAndPoint({p.x, p.y});
  host_.repaintView();
}

void FnButtons::onDraw() {
  const bool on = !block_.soft.drawModeOn;
  block_.soft.drawModeOn = on;
  host_.showHomeBar(on);
  if (on && block_.handwheel.teachMode) {
    host_.setTeachMode(false);
    block_.handwheel.teachMode = false;
    host_.showTeachList(false);
  }
  host_.buttonsChanged();
}

void FnButtons::onLayerParam() { host_.openLayerParams(); }

void FnButtons::onManuParam() {
  // Kept from before the dialog, which may change the block, to tell afterwards whether the card
  // needs the configuration again.
  const int accTime = block_.work.AccTime;
  const double moveAcc = block_.work.MoveAcc;
  // Read-only while a job is under way: its OK may send the axis configuration to the card.
  const bool editable = !busy_ && !jobUnderWay(block_);
  host_.workParamsDialog(editable);
  // Any change of AccTime counts, but MoveAcc must move by more than 0.1: 5.0 to 5.05 sends
  // nothing, 5.0 to 5.2 does. The negated <= makes a NaN count as a change.
  const bool resend = editable && (block_.work.AccTime != accTime ||
                                   !(std::fabs(block_.work.MoveAcc - moveAcc) <= kMoveAccResendDelta));
  // A start input may have started a job while the dialog was open: the card keeps its
  // configuration until the job has ended.
  if (resend && jobUnderWay(block_)) {
    showPrompt(tr(L"Msg_JobUnderWay_StopFirst"));
  } else if (resend && motion_) {
    motion_->writeAxisConfig();
  }
  host_.setGaugeValue(L"SUM", std::to_wstring(block_.workpieceCounter.WorkpieceCount_DoneNum));
}

void FnButtons::onIOState() { host_.showHardwareStatus(); }

void FnButtons::onOption() {
  const bool on = !block_.soft.optionModeOn;
  block_.soft.optionModeOn = on;
  host_.showOptionsBar(on);
  host_.buttonsChanged();
}

void FnButtons::onVision() {
  // press still returns true here, as its result tells only that the button was enabled.
  if (block_.vision.VisionType < 0) return;
  host_.showVisionPanel();
}

void FnButtons::onAbout() {
  if (host_.aboutDialog()) {
    // The records take the new level before the host is told, so that a redraw finds the right
    // enabled states.
    applyUserLevel();
    host_.levelChanged();
    host_.buttonsChanged();
  }
  host_.updateTitle(block_.soft.currentFilePath);
}

void FnButtons::onExit() { host_.closeProgram(); }
