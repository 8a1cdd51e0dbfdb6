// The machining controller's teach commands and the panel's settings: the editable boxes, the
// jog setting texts and the auto/manual button.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <optional>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/model/Graph.h"
#include "app/model/ViewOverlayPort.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/operation/MachineGate.h"
#include "app/operation/MachiningText.h"
#include "app/operation/ManuController.h"
#include "app/operation/ManuPanelLayout.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/SysParaBlock.h"

namespace {

// Counts on the axes lying one after another as doubles from x, so the index must stay inside that
// run; teachStep asks for 2 and 3.
double axisValue(const AxisPosition& p, int i) { return (&p.x)[i]; }

// The number of a box's text: its digits, one leading "-" and the first "."; nothing when the
// text holds no number.
std::optional<double> numberIn(std::wstring_view text) {
  // A unit behind the number does no harm: "12.5 mm" becomes "12.5" here.
  const std::wstring digits = filterNumber(text, true);
  if (digits.empty()) return std::nullopt;
  // What the filter keeps is plain ASCII, so each wide character can be narrowed by itself.
  const std::string narrow(digits.begin(), digits.end());
  double v = 0.0;
  // from_chars ignores the locale, so "." is the decimal sign on any system.
  const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), v);
  // A lone "-" passes the filter but is no number; it ends here, as does a value too large for a
  // double.
  if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// The dialog wants the shown name and the pattern separated by "|". The extension has to agree
// with the one teachSaveAction looks for.
std::wstring teachFileFilter() { return tr(L"FileDlg_Filter_Str_TeachFile") + L"(*.jtd)|*.jtd"; }

// Inserted has no text and gives an empty string, so ask only after a refusal, as recordTeachPoint
// does.
std::wstring teachRefusalText(TeachInsert why) {
  switch (why) {
    case TeachInsert::SamePosition: return tr(L"Msg_Teach_SamePosition");
    case TeachInsert::NoCurrentPoint: return tr(L"Msg_Teach_NoCurrentPoint");
    case TeachInsert::InvalidPoint: return tr(L"Msg_Teach_InvalidPoint");
    case TeachInsert::Inserted: break;
  }
  return {};
}

// The order of the tests matters. A saved program needs nothing unless the caller insists, even
// when it has no path yet. Otherwise a usable path is written to directly, and Save As asks in any
// case.
TeachSave teachSaveAction(const std::wstring& path, bool saved, bool saveAs, bool force) {
  if (!saveAs && !force && saved) return TeachSave::Nothing;
  // At least one character must stand before the extension: "a.jtd" (5 characters) is a name,
  // ".jtd" (4) is not and leads to the question.
  const bool named = path.size() >= 5 && path.compare(path.size() - 4, 4, L".jtd") == 0;
  return !named || saveAs ? TeachSave::Ask : TeachSave::Write;
}

// Returns true when the program is on disk or needed no saving, false when the operator chose no
// file or the write failed; of these two, the failed write is the one that shows a prompt here.
// The drawing's lock is taken twice, for the flag and for the write, and is free in between so
// that an open file dialog does not block other threads.
bool saveTeachProgram(std::wstring& teachFilePath, bool saveAs, bool force,
                      const std::function<std::wstring()>& choose) {
  CGraphManager& manager = getGraphManager();
  bool saved;
  {
    std::lock_guard<std::mutex> lock(manager.lock);
    saved = manager.teachProgram.saved;
  }
  std::wstring path = teachFilePath;
  switch (teachSaveAction(path, saved, saveAs, force)) {
    case TeachSave::Nothing:
      return true;
    case TeachSave::Ask:
      // Without a chooser the path is empty, which counts as a cancelled dialog.
      path = choose ? choose() : std::wstring();
      if (path.empty()) return false;
      break;
    case TeachSave::Write:
      break;
  }
  bool ok;
  {
    std::lock_guard<std::mutex> lock(manager.lock);
    ok = manager.teachProgram.saveTeachFile(platform::toUtf8(path));
  }
  if (!ok) {
    showPrompt(tr(L"FileError_WriteTeachFileFailed"));
    return false;
  }
  // The caller's path changes only after a successful write, so a failed Save As keeps the former
  // file name. It takes the path as CTeachProgram forms it, not the text as it was chosen.
  teachFilePath = platform::fromUtf8(CTeachProgram::teachFilePath(platform::toUtf8(path)).string());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Settings of the panel

bool ManuController::onComboText(int id, std::wstring_view text) {
  // The result tells whether the settings took something from the text. The two loop boxes compare
  // the value before and after their handlers; the other boxes return true for any accepted
  // number, even one equal to the old value.
  SysParaBlock& b = block();
  switch (id) {
    case manupanel::kLoopRoundsComboId: {
      const int before = b.work.loopCount;
      onLoopRoundsEdited(text);
      return b.work.loopCount != before;
    }
    case manupanel::kLoopIntervalComboId: {
      const double before = b.work.loopInterval;
      onLoopIntervalEdited(text);
      return b.work.loopInterval != before;
    }
    case manupanel::kStepComboId:
    case manupanel::kAngleComboId:
    case manupanel::kSlowSpeedComboId:
    case manupanel::kFastSpeedComboId: {
      // A step or speed of 0 or below would jog nowhere or the wrong way: the field stays.
      const std::optional<double> v = numberIn(text);
      if (!v || !(*v > 0.0)) return false;
      // The last branch stands for the fast speed without a test of its own. An id added to these
      // case labels needs its own branch, or its number would land in fastJogSpeed.
      double& field = id == manupanel::kStepComboId        ? b.work.stepLengthLinear
                      : id == manupanel::kAngleComboId     ? b.work.stepLengthRotary
                      : id == manupanel::kSlowSpeedComboId ? b.work.slowJogSpeed
                                                           : b.work.fastJogSpeed;
      field = *v;
      return true;
    }
    case manupanel::kTeachSpeedComboId: {
      // The factor scales the laser power of taught points: 0.1 to 1.0 only.
      const std::optional<double> v = numberIn(text);
      // Both limits are themselves accepted. "1.5" or a text without a number leaves the factor as
      // it was.
      if (!v || *v < 0.1 || *v > 1.0) return false;
      b.handwheel.teachSpeedFactor = *v;
      return true;
    }
    default:
      return false;
  }
}

// The units may stay in the boxes when a text comes back through onComboText: numberIn reads
// "10.000 mm" as 10.
JogSettingTexts jogSettingTexts(const SysParaBlock& b) {
  JogSettingTexts t;
  t.step = formatFixed(b.work.stepLengthLinear, 3) + L" mm";
  t.angle = formatFixed(b.work.stepLengthRotary, 3) + L" °";
  t.slowSpeed = formatFixed(b.work.slowJogSpeed, 3) + L" mm/s";
  t.fastSpeed = formatFixed(b.work.fastJogSpeed, 3) + L" mm/s";
  t.loopRounds = std::to_wstring(b.work.loopCount);
  t.loopInterval = formatFixed(b.work.loopInterval, 3);
  return t;
}

void ManuController::onAutoModeClicked() {
  SysParaBlock& b = block();
  // Swaps states 1 and 2; any other state, 0 for instance, goes to 2. With another switch type the
  // state stays and just the button is refreshed.
  if (b.soft.AutoModeSwitchType == 1) b.soft.autoModeState = b.soft.autoModeState == 2 ? 1 : 2;
  updateAutoModeButton();
}

// ---------------------------------------------------------------------------------------------
// Teach mode

bool ManuController::teachAllowed() const {
  // The common gate of the commands that record, delete, step, move, restart or finish. All the
  // conditions must hold at the moment of the call, so a command that goes on into another one is
  // tested again there.
  return motionState_ == 0 && block().handwheel.teachMode && !viewLoading() && !engineRunning() &&
         jobAllows(JobCommand::TeachPoints, true);
}

// The taught points stay where they were taught: they move only with the drawing (Align).
void ManuController::setTeachMode(bool on) { block().handwheel.teachMode = on; }

// Common path of the five recording commands. The pose is read and the point is filled before the
// lock is taken; the program is changed under it; log, movement and redraw follow after its
// release. With `replace` the current point is overwritten and nothing is inserted.
void ManuController::recordTeachPoint(int shape, int kind, bool closeCircle, bool replace) {
  if (!teachAllowed()) return;
  const SysParaBlock& b = block();
  TeachPoint point;
  motion_->getAxisPositionKeep(&point.pose);
  point.shape = shape;
  point.motionKind = kind;
  point.layer = b.soft.currentLayer;
  // The point's `speed` carries the power factor of the box, not a velocity;
  // moveToSelectedTeachPoint puts it back into the box.
  point.speed = b.handwheel.teachSpeedFactor;
  CGraphManager& manager = getGraphManager();
  AxisPosition current;
  bool hasCurrent = false;
  // Starts as a success because the replace path sets no result and must not log a refusal.
  TeachInsert inserted = TeachInsert::Inserted;
  {
    std::lock_guard<std::mutex> lock(manager.lock);
    CTeachProgram& teach = manager.teachProgram;
    if (replace) {
      teach.replaceCurrentPoint(point);
    } else {
      inserted = teach.insertPoint(point, closeCircle);
    }
    // The index can be -1, which would turn into a huge number as size_t, so the sign is tested
    // before the cast. The pose is copied because the points may change once the lock is free.
    if (closeCircle && teach.currentIndex >= 0 && static_cast<size_t>(teach.currentIndex) < teach.points.size()) {
      current = teach.points[static_cast<size_t>(teach.currentIndex)].pose;
      hasCurrent = true;
    }
  }
  if (inserted != TeachInsert::Inserted) log(teachRefusalText(inserted), kLogRed);
  if (hasCurrent) moveToPosition(current);
  AxisPosition now;
  // Read again after a possible move, so the view follows the reported position and not the
  // recorded one.
  motion_->getAxisPosition(&now);
  if (services_.host) services_.host->ensureVisible({now.x, now.y});
  afterTeachEdit();
}

void ManuController::afterTeachEdit() {
  redrawView();
  if (services_.host) services_.host->fillTeachList();
}

void ManuController::teachPoint() {
  // Takes the motion kind chosen last; the arc, spline and circle commands record Process whatever
  // is chosen.
  recordTeachPoint(TeachShape::Line, block().handwheel.teachMotionKind, false, false);
}

void ManuController::teachArcPairPoint() { recordTeachPoint(TeachShape::Arc, TeachMotionKind::Process, false, false); }

void ManuController::teachSplinePoint() {
  recordTeachPoint(TeachShape::Spline, TeachMotionKind::Process, false, false);
}

// The one command that asks insertPoint to close a circle; afterwards the machine is sent to the
// program's current point.
void ManuController::teachCirclePoint() { recordTeachPoint(TeachShape::Arc, TeachMotionKind::Process, true, false); }

void ManuController::teachModifyPoint() {
  recordTeachPoint(TeachShape::Arc, block().handwheel.teachMotionKind, false, true);
}

void ManuController::teachDeletePoint() {
  if (!teachAllowed()) return;
  CGraphManager& manager = getGraphManager();
  {
    std::lock_guard<std::mutex> lock(manager.lock);
    manager.teachProgram.deleteCurrentPoint();
  }
  afterTeachEdit();
}

// The direction counts only when the machine already stands within 0.01 of the current point.
// Otherwise either key leads to the nearest point, and the next press steps on from there.
void ManuController::teachStep(bool forward) {
  if (!teachAllowed()) return;
  const SysParaBlock& b = block();
  CGraphManager& manager = getGraphManager();
  AxisPosition machine;
  motion_->getAxisPositionKeep(&machine);
  {
    std::lock_guard<std::mutex> lock(manager.lock);
    CTeachProgram& teach = manager.teachProgram;
    std::vector<TeachPoint> points;
    int index = -1;
    teach.copyPoints(points, index);
    // Nothing is taught, so there is nowhere to go; leaving the scope also frees the lock.
    if (points.empty()) return;
    if (index >= 0 && static_cast<size_t>(index) < points.size() &&
        CGraphNcDataEng::axisPositionsNear(machine, points[static_cast<size_t>(index)].pose, 0.01)) {
      if (forward) {
        teach.stepForward();
      } else {
        teach.stepBack();
      }
    } else {
      // The machine stands elsewhere: first to the nearest point (rotary travel on the surface).
      auto distance = [&](const AxisPosition& p) {
        double d = std::hypot(p.x - machine.x, p.y - machine.y);
        for (int axis = 2; axis <= 3; ++axis) {
          double travel = std::fabs(axisValue(p, axis) - axisValue(machine, axis));
          if (b.axes[axis].EnableType >= 1) travel *= std::numbers::pi / 180.0 * b.axes[axis].RotateAxisDiameter / 2.0;
          d = std::max(d, travel);
        }
        return d;
      };
      size_t nearest = 0;
      for (size_t i = 1; i < points.size(); ++i) {
        // The strict comparison keeps the earlier point when two are equally far.
        if (distance(points[i].pose) < distance(points[nearest].pose)) nearest = i;
      }
      teach.setCurrentIndex(static_cast<int>(nearest));
    }
  }
  // Must stay outside the block above: the function takes the same lock, and a std::mutex locked
  // twice by one thread does not return.
  moveToSelectedTeachPoint();
}

void ManuController::moveToSelectedTeachPoint() {
  if (!teachAllowed()) return;
  SysParaBlock& b = block();
  CGraphManager& manager = getGraphManager();
  std::vector<TeachPoint> points;
  int index = -1;
  {
    std::lock_guard<std::mutex> lock(manager.lock);
    // Works on a copy, so the lock is not held while the machine is told to move.
    manager.teachProgram.copyPoints(points, index);
  }
  if (index >= 0 && static_cast<size_t>(index) < points.size()) {
    const TeachPoint& point = points[static_cast<size_t>(index)];
    moveToPosition(point.pose);
    if (services_.host) services_.host->ensureVisible({point.pose.x, point.pose.y});
    // Going to a point also takes over its settings, so the next recorded point continues with
    // them. A kind outside 0 to 2 or a factor outside 0.1 to 1.0 leaves the present setting alone.
    if (point.motionKind >= 0 && point.motionKind <= 2) b.handwheel.teachMotionKind = point.motionKind;
    // The power factor box shows the point's factor, and new points take it.
    if (point.speed >= 0.1 && point.speed <= 1.0) b.handwheel.teachSpeedFactor = point.speed;
  }
  if (!points.empty() && services_.host) services_.host->fillTeachList();
}

void ManuController::selectTeachMotionKind(int kind) {
  if (kind >= 0 && kind <= 2) block().handwheel.teachMotionKind = kind;
}

// Clears the taught points, after a question unless the caller waives it. The list is filled again
// even after Cancel.
void ManuController::restartTeach(bool withoutQuestion) {
  if (!teachAllowed()) return;
  bool clear = withoutQuestion;
  if (!withoutQuestion) {
    // Triggers are blocked just while the question is open.
    engine_.triggersBlocked = true;
    clear = showPrompt(tr(L"HintBox_ReTeachWillLostData_IsContiune"), PromptButtons::OkCancel) == PromptAnswer::Ok;
    engine_.triggersBlocked = false;
  }
  if (clear) {
    CGraphManager& manager = getGraphManager();
    {
      std::lock_guard<std::mutex> lock(manager.lock);
      manager.teachProgram.clear();
    }
    redrawView();
  }
  if (services_.host) services_.host->fillTeachList();
}

// Turns the taught points into the drawing's contours and leaves teach mode. After Cancel the
// points and the mode stay, and just the graph list is filled again.
void ManuController::finishTeach(bool withoutQuestion) {
  if (!teachAllowed()) return;
  // The taught contours would replace the drawing a paused job still works on.
  if (const wchar_t* held = drawingHeldKey(block())) {
    showPrompt(tr(held));
    return;
  }
  // Set after the early returns and cleared near the end. A return added in between would leave
  // the triggers blocked.
  engine_.triggersBlocked = true;
  const bool go = withoutQuestion ||
                  showPrompt(tr(L"HintBox_TeachDataWillOverrideOldData_IsContiune"), PromptButtons::OkCancel) ==
                      PromptAnswer::Ok;
  if (go) {
    const SysParaBlock& b = block();
    int mask = 0;
    std::vector<double> radii(4, 0.0);
    for (int axis = 0; axis < 4; ++axis) {
      if (b.axes[axis].EnableType > 0) {
        // One bit and one radius per rotary axis: with axis 2 alone enabled at diameter 100, the
        // mask is 4 and the radii are 0, 0, 50, 0.
        mask |= 1 << axis;
        radii[static_cast<size_t>(axis)] = b.axes[axis].RotateAxisDiameter / 2.0;
      }
    }
    CGraphManager& manager = getGraphManager();
    bool hasGraphs = false;
    AxisPosition start;
    {
      std::lock_guard<std::mutex> lock(manager.lock);
      const std::filesystem::path log = platform::exeDirPath() / "Log";
      std::error_code ec;
      // The error code form does not throw, so a folder that cannot be made does not stop the
      // finish.
      std::filesystem::create_directories(log, ec);
      // A copy of the points goes to disk before the contours are built from them.
      manager.teachProgram.saveTeachFile(log / "LastTeachFile.jtd");
      // The undo store is emptied with the graphs it names; a program that builds no contour
      // leaves the drawing as it was.
      manager.replaceWithTeachContours(mask, radii);
      // Also true when no contour was built but the old drawing still has graphs; the start is
      // then that of its first graph.
      hasGraphs = !manager.graphs.empty() && manager.graphs.front();
      if (hasGraphs) manager.graphs.front()->getStartPosition(start);
    }
    if (hasGraphs) engine_.alignPosition = start;
    setTeachMode(false);
    if (services_.host) services_.host->updateTeachCaption();
    // With an empty drawing the view goes to the machine's position instead.
    if (!hasGraphs) motion_->getAxisPosition(&start);
    if (services_.host) services_.host->ensureVisible({start.x, start.y});
    redrawView();
  }
  engine_.triggersBlocked = false;
  if (services_.host) services_.host->fillGraphList();
}

// True means the key belongs to teach mode, even if the command behind it then refuses. Other
// keys, and all keys outside teach mode, return false. The letters are compared as capitals.
bool ManuController::teachKey(wchar_t key) {
  if (!block().handwheel.teachMode) return false;
  switch (key) {
    case L'A': teachPoint(); break;
    case L'S': teachArcPairPoint(); break;
    case L'F': teachSplinePoint(); break;
    case L'D': teachCirclePoint(); break;
    case L'N': teachModifyPoint(); break;
    case L'M': teachDeletePoint(); break;
    case L'H': teachStepForward(); break;
    case L'J': teachStepBackward(); break;
    case L'I': selectTeachMotionKind(0); break;
    case L'O': selectTeachMotionKind(1); break;
    case L'P': selectTeachMotionKind(2); break;
    // The two keys that drop work ask as the Reset and Done buttons do.
    case L'K': restartTeach(false); break;
    case L'L': finishTeach(false); break;
    default: return false;
  }
  return true;
}
