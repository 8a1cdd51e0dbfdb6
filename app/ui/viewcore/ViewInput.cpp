// The main view's mouse and keys: the handler tables of the tool modes, the right press and the
// key bindings.
#include <algorithm>
#include <cmath>

#include "app/core/AppServices.h"
#include "app/model/Graph.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/MachineGate.h"
#include "app/ui/viewcore/MainViewCore.h"
#include "app/ui/viewcore/ViewRules.h"
#include "app/ui/viewcore/ViewTexts.h"
#include "app/ui/viewcore/ViewUndo.h"
#include "shared/SysParaBlock.h"

namespace {

constexpr uint32_t kLogDark = 0x1E1E1E;  // RGB(30, 30, 30)

// The jog key of the view's table: the cursor block by its key, the rest by its scan code (US
// layout: ; ' . / - = 9 0).
std::optional<JogKey> jogKeyOf(const ViewKey& key) {
  // The cursor block is tried first, so a key with one of these codes never reaches the scan code
  // table.
  switch (key.code) {
    case ViewKey::Left: return JogKey::Left;
    case ViewKey::Right: return JogKey::Right;
    case ViewKey::Down: return JogKey::Down;
    case ViewKey::Up: return JogKey::Up;
    case ViewKey::End: return JogKey::End;
    case ViewKey::Home: return JogKey::Home;
    case ViewKey::PageDown: return JogKey::PageDown;
    case ViewKey::PageUp: return JogKey::PageUp;
    default: break;
  }
  // A scan code names the physical key, so these jogs stay in the same place on the keyboard
  // whatever layout is active.
  switch (key.scanCode) {
    case 0x27: return JogKey::Semicolon;
    case 0x28: return JogKey::Quote;
    case 0x34: return JogKey::Period;
    case 0x35: return JogKey::Slash;
    case 0x0C: return JogKey::Minus;
    case 0x0D: return JogKey::Plus;
    case 0x0A: return JogKey::Nine;
    case 0x0B: return JogKey::Zero;
    default: return std::nullopt;
  }
}

// Case matters: only capitals are found, the form in which keyDown compares its letters too.
bool isTeachLetter(wchar_t c) { return std::wstring_view(L"ASDFHJMNKLIOP").find(c) != std::wstring_view::npos; }

}  // namespace

MainViewCore::MainViewCore(CGraphManager& manager, CCmdDeque& store, SysParaBlock& block, IViewWindow& window,
                           Rect2d& viewBox, const viewbox::ClientRect& clientRect)
    : manager_(manager), store_(store), block_(block), window_(window), viewBox_(viewBox), clientRect_(clientRect) {
  initToolTables();
}

MainViewCore::~MainViewCore() = default;

void MainViewCore::initToolTables() {
  using M = MainViewCore;
  // Each table is indexed by the ToolMode number, so its entries must stand in the order of that
  // enum; a null entry means the mode ignores the event. The last three modes share one press
  // handler, which tells them apart by toolMode_.
  buttonDownHandlers = {&M::downSelect,   &M::downVertex, &M::downPan,        &M::downIdle,
                        &M::downMeasure,  &M::downManualSort, &M::downSplit,  &M::downReference,
                        &M::downStartPoint, &M::downSwitchPoint, &M::downSwitchPoint, &M::downSwitchPoint};
  mouseMoveHandlers = {&M::moveSelect,      &M::moveVertex,      &M::movePan,         &M::moveKeyPointMark,
                       &M::moveMeasure,     nullptr,             &M::moveContourMark, &M::moveKeyPointMark,
                       &M::moveContourMark, &M::moveContourMark, &M::moveContourMark, &M::moveContourMark};
  // Only the first three modes act on the release; the others have finished their work at the
  // press.
  buttonUpHandlers = {&M::upSelect, &M::upVertex, &M::upPan, nullptr, nullptr, nullptr,
                      nullptr,      nullptr,      nullptr,   nullptr, nullptr, nullptr};
}

bool MainViewCore::viewEditable() const { return !simulating && !store_.hasTemporary(); }

// Adds the job's hold to viewEditable. leftButtonDown needs the two apart, as it explains a
// refusal only when the job is the sole reason.
bool MainViewCore::editingAllowed() const { return viewEditable() && !drawingHeldKey(block_); }

bool MainViewCore::refuseWhileDrawingHeld() {
  // A null key means the drawing is free; otherwise the key names the text of the reason. The
  // answer is true when refused, so callers can stop on it directly.
  const wchar_t* key = drawingHeldKey(block_);
  if (!key) return false;
  window_.notice(tr(key));
  return true;
}

bool MainViewCore::refuseWhileLoading() {
  if (!loading && !window_.loadUnderWay()) return false;
  window_.notice(tr(L"Msg_DrawingLoading_EditRefused"));
  return true;
}

// ---- Tool mode ----

void MainViewCore::setToolMode(int mode) {
  // Both the range check and the table size rest on ToolMode::Count, so runHandler can index with
  // the mode unchecked. This method takes the manager's lock, so handlers that run under it set
  // toolMode_ directly instead.
  if (mode < 0 || mode >= ToolMode::Count) return;
  window_.toolModeChanged(mode);
  {
    std::lock_guard guard(manager_.lock);
    manager_.clearCatchAndSelection();
    // toolMode_ still holds the mode being left here, so the sort's cursor goes away on any change
    // out of it.
    if (toolMode_ == ToolMode::ManualSort) manager_.manualSortCursor = -1;
  }
  window_.refreshPanels();
  if (toolMode_ == ToolMode::Measure) measureStage = 0;
  toolMode_ = mode;
  if (mode == ToolMode::Measure) measureStage = 0;
  if (mode == ToolMode::ManualSort) {
    {
      std::lock_guard guard(manager_.lock);
      // The order to which undo returns: recordManualSort compares the finished order with this
      // copy.
      savedOrder = manager_.graphs;
      manager_.manualSortCursor = -1;
    }
    manualSortCount = 0;
    window_.appendLog(tr(L"UI_RightBtnMenu_StartManualSort"), 0xFFFFFF, false, true);
    window_.appendLog(tr(L"UI_RightBtnMenu_ManualSort_Step") + intToWString(0), 0xFFFFFF, false, true);
  }
  window_.redraw();
}

void MainViewCore::setTool(std::unique_ptr<IViewTool> tool) {
  // A tool receives mouse events only in Select mode, so the mode is set along with it. A tool
  // still active is destroyed by the assignment.
  toolMode_ = ToolMode::Select;
  tool_ = std::move(tool);
  window_.redraw();
}

void MainViewCore::endTool() { tool_.reset(); }

// ---- Helpers ----

bool MainViewCore::snapToKeyPoint(Point2d& p, bool selectedOnly) {
  // p goes in as the place to search from and comes out as the caught point; the result tells
  // whether there was one.
  return manager_.pointCatcher.catchKeyPoint(p, manager_.graphs, manager_.selection, p, catchTolerance, selectedOnly);
}

void MainViewCore::showMark(const std::optional<Point2d>& point) { manager_.pointCatcher.setCatchMark(point, false); }

void MainViewCore::clampIntoView(Point2d& p) const {
  // std::clamp requires the lower bound not to exceed the upper. The max keeps that true for an
  // inverted box, where the point then lands on minX.
  p.x = std::clamp(p.x, viewBox_.minX, std::max(viewBox_.minX, viewBox_.maxX));
  p.y = std::clamp(p.y, viewBox_.minY, std::max(viewBox_.minY, viewBox_.maxY));
}

void MainViewCore::log(const std::wstring& text, uint32_t rgb) { window_.appendLog(text, rgb, false, true); }

void MainViewCore::flush(bool redraw) {
  // Called after the manager's lock is released. The flag and the list are emptied before the
  // window is called, so a nested flush during a message would not repeat them. Messages come
  // last, when the panels and the drawing are already up to date.
  if (pendingRefresh_) {
    pendingRefresh_ = false;
    window_.refreshPanels();
  }
  std::vector<std::wstring> messages;
  messages.swap(pendingMessages_);
  if (redraw) window_.redraw();
  for (const std::wstring& m : messages) window_.message(m);
}

bool MainViewCore::runHandler(const std::array<Handler, ToolMode::Count>& table, const PixelPoint& px, Point2d& p) {
  const Handler h = table[static_cast<size_t>(toolMode_)];
  return h ? (this->*h)(px, p) : false;
}

// ---- Mouse ----

void MainViewCore::leftButtonDown(const PixelPoint& pixel, const Point2d& world, bool shift) {
  if (loading) return;
  retryRelease();  // the last release first
  // The release could still not be delivered, so a new press is dropped rather than started on top
  // of an unfinished drag.
  if (pendingRelease_) return;
  additive = shift;
  std::unique_lock lock(manager_.lock, std::try_to_lock);
  if (!lock.owns_lock()) return;  // a load holds the drawing
  buttonDownWorld = world;
  bool redraw = false;
  bool moveToTeachPoint = false;
  Point2d p = world;
  const wchar_t* held = drawingHeldKey(block_);
  const wchar_t* refusal = nullptr;
  // Here the press can only select, because of a simulation, a temporary command or a job. Teach
  // mode passes the test even during a job, since its press picks a teach point and edits no
  // graph.
  if (!viewEditable() || (held && !block_.handwheel.teachMode)) {
    // A plain press on the selection would drag it.
    bool onSelection = false;
    // Must be found out before selectAtPoint below, which changes the selection being tested.
    if (toolMode_ == ToolMode::Select && !tool_ && !additive) {
      for (int i : manager_.selection) {
        if (i >= 0 && static_cast<size_t>(i) < manager_.graphs.size() && manager_.graphs[static_cast<size_t>(i)] &&
            manager_.graphs[static_cast<size_t>(i)]->hitTest(p, catchTolerance))
          onSelection = true;
      }
    }
    if (manager_.selectAtPoint(p, catchTolerance, false)) {
      pendingRefresh_ = true;
      redraw = true;
    }
    // A press that would edit (drag the selection, a tool, or a mode that moves points, orders or
    // splits) tells why it only selects.
    const bool editingMode = toolMode_ == ToolMode::VertexEdit || toolMode_ == ToolMode::ManualSort ||
                             toolMode_ == ToolMode::Split || toolMode_ >= ToolMode::SetStart;
    if (held && viewEditable() && (onSelection || tool_ || editingMode)) refusal = held;
  } else if (block_.handwheel.teachMode) {
    AxisPosition pose;
    // An index below 0 means no teach point was hit. The machine's move is only noted here and
    // ordered once the lock is free.
    const int index = manager_.teachProgram.pickPoint(pose, p.x, p.y, catchTolerance);
    if (index >= 0) {
      manager_.teachProgram.setCurrentIndex(index);
      moveToTeachPoint = true;
    }
    redraw = true;
  } else if (tool_ && toolMode_ == ToolMode::Select) {
    const IViewTool::Result r = tool_->buttonDown(p, catchTolerance);
    pendingRefresh_ = pendingRefresh_ || r.drawingChanged;
    redraw = r.redraw;
    if (tool_->finished()) tool_.reset();
  } else {
    redraw = runHandler(buttonDownHandlers, pixel, p);
  }
  // Set after the handlers and only when the lock was obtained: a dropped press leaves it false,
  // so later moves show no band and drag nothing.
  buttonDown = true;
  lock.unlock();
  if (refusal) log(tr(refusal), kLogDark);
  if (moveToTeachPoint && machine) machine->moveToSelectedTeachPoint();
  flush(redraw);
}

void MainViewCore::leftButtonUp(const PixelPoint& pixel, const Point2d& world, bool ctrl, bool shift) {
  if (loading) return;
  additive = shift;
  std::unique_lock lock(manager_.lock, std::try_to_lock);
  if (!lock.owns_lock()) {
    // Unlike a press, a release must not be dropped, or the drag would stay open. It is kept with
    // its position and modifiers and tried again by the window, or before the next press or move.
    pendingRelease_ = Release{pixel, world, ctrl, shift};
    window_.retryReleaseSoon();
    return;
  }
  pendingRelease_.reset();
  // upSelect reads this when it ends a move; a retried release brings the Ctrl state of the
  // original moment.
  ctrlAtRelease = ctrl;
  bool redraw = false;
  Point2d p = world;
  // Tools get no release event, so their mode's release handler is skipped for them.
  if (editingAllowed() && !(tool_ && toolMode_ == ToolMode::Select)) redraw = runHandler(buttonUpHandlers, pixel, p);
  // Cleared only after the handler, since upSelect and upVertex test it to know whether a drag was
  // under way.
  buttonDown = false;
  lock.unlock();
  flush(redraw);
}

void MainViewCore::retryRelease() {
  if (!pendingRelease_) return;
  // Copied first: leftButtonUp takes references and resets pendingRelease_, so passing its members
  // directly would leave them dangling.
  const Release r = *pendingRelease_;
  leftButtonUp(r.pixel, r.world, r.ctrl, r.shift);
}

void MainViewCore::mouseMove(const PixelPoint& pixel, const Point2d& world) {
  if (loading) return;
  retryRelease();  // the move comes after the release
  if (pendingRelease_) return;
  std::unique_lock lock(manager_.lock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // Noted even when nothing may be edited, as Paste and inputLost use the last mouse position.
  mouseWorld = world;
  bool redraw = false;
  if (viewEditable() && (block_.handwheel.teachMode || editingAllowed())) {
    Point2d p = world;
    if (block_.handwheel.teachMode) {
      AxisPosition pose;
      const int index = manager_.teachProgram.pickPoint(pose, p.x, p.y, catchTolerance);
      // Redraws only when the hovered point changes, not at each move over the same one.
      redraw = index != hoveredTeachPoint_;
      hoveredTeachPoint_ = index;
    } else if (tool_ && toolMode_ == ToolMode::Select) {
      const IViewTool::Result r = tool_->mouseMove(p, catchTolerance);
      redraw = r.redraw;
    } else {
      redraw = runHandler(mouseMoveHandlers, pixel, p);
    }
  }
  lock.unlock();
  flush(redraw);
}

void MainViewCore::rightButtonDown(const Point2d& world, bool shift, bool ctrl) {
  // A press that cannot look at the drawing offers no resume at an earlier pick.
  jobContourPicked = false;
  if (loading) return;
  std::unique_lock lock(manager_.lock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // Shift shows the trace points, Shift with Ctrl clears and hides them, and Ctrl alone resets the
  // traces.
  if (shift && !ctrl) {
    manager_.showTracePoints = true;
  } else if (shift && ctrl) {
    manager_.tracePoints.clear();
    manager_.showTracePoints = false;
  } else if (ctrl) {
    manager_.resetTraces();
  }
  rightClickWorld = world;
  Point2d caught = world;
  CPointCatcher& catcher = manager_.pointCatcher;
  // A key point wins over a mere place on a contour, which is tried only when no key point is
  // near. The caught point becomes mouseWorld, so a Paste from the menu lands exactly on it.
  if (catcher.catchKeyPoint(caught, manager_.graphs, manager_.selection, world, catchTolerance, false) ||
      catcher.catchOnContour(caught, manager_.graphs, world, catchTolerance)) {
    mouseWorld = caught;
  }
  // A running job keeps its items: only a standing machine rebuilds the job to pick on it.
  if (machine && machine->prepareJobPick()) {
    Point2d at = world;
    jobContourPicked = manager_.pickJobContour(pickedJobIndex, pickedJobFraction, at, catchTolerance);
    // The resume place moves from the clicked point to the one found on the job's contour, which
    // is what ResumeFromPosition passes on.
    if (jobContourPicked) rightClickWorld = at;
  }
  // Noted while the lock is held, so the menu about to open has fresh facts even if it cannot lock
  // the drawing itself.
  noteDrawingFacts();
}

void MainViewCore::inputLost() {
  {
    std::unique_lock lock(manager_.lock, std::try_to_lock);
    // If the lock is taken, the drag is not ended in the drawing, but the flags below are still
    // cleared.
    if (lock.owns_lock() && (movingSelection || handleDrag)) {
      // A move or a handle drag ends where it was last shown, as a release there would end it.
      Point2d p = mouseWorld;
      clampIntoView(p);
      if (movingSelection && manager_.endMoveSelection(p, catchTolerance, false)) pendingRefresh_ = true;
      if (handleDrag) {
        snapToKeyPoint(p, false);
        if (manager_.endHandleDrag(p)) pendingRefresh_ = true;
      }
      manager_.pointCatcher.clearTrackedPoints();
      showMark(std::nullopt);
    }
  }
  movingSelection = handleDrag = bandShown = buttonDown = false;
  // A release kept for a retry would otherwise run later, after the drag has already been ended
  // here.
  pendingRelease_.reset();
  keysLost();
  window_.releaseMouse();
  flush(true);
}

void MainViewCore::keysLost() {
  // The key-up events go elsewhere once the focus is lost, so the modifiers are taken as released
  // and held jogs are stopped; without that a jog would go on with no key down.
  additive = false;
  leftCtrlHeld_ = false;
  releaseHeldKeys();
}

// ---- Mode 0: select, move, band ----

bool MainViewCore::downSelect(const PixelPoint&, Point2d& p) {
  // Three attempts in order: drag the present selection, unless Shift adds to it; select what lies
  // under the point; otherwise start a band. A press that selects starts no move, so a drag that
  // goes on from it draws a band.
  if (!additive && manager_.beginMoveSelection(p, catchTolerance)) {
    movingSelection = true;
    window_.captureMouse();
    return manager_.pointCatcher.marksChanged();
  }
  if (manager_.selectAtPoint(p, catchTolerance, additive)) {
    pendingRefresh_ = true;
    return true;
  }
  window_.captureMouse();  // a band
  return manager_.pointCatcher.marksChanged();
}

bool MainViewCore::moveSelect(const PixelPoint&, Point2d& p) {
  if (buttonDown && !movingSelection) {
    // The first move always shows the band. After that the second corner changes only with a
    // redraw, so small moves add up until bandNeedsRedraw sees enough. upSelect works from the
    // release point, so skipped steps do not affect what is selected.
    const bool redraw = !bandShown || bandNeedsRedraw(buttonDownWorld, bandCorner2, p, catchTolerance);
    bandCorner1 = buttonDownWorld;
    if (redraw) bandCorner2 = p;
    bandShown = true;
    return redraw;
  }
  if (movingSelection) return manager_.moveSelectionTo(p, catchTolerance);
  Point2d caught = p;
  // With no button down, only key points of the selection are marked.
  const bool found = snapToKeyPoint(caught, true);
  showMark(found ? std::optional(caught) : std::nullopt);
  return manager_.pointCatcher.marksChanged();
}

bool MainViewCore::upSelect(const PixelPoint&, Point2d& p) {
  bool redraw = false;
  if (buttonDown) {
    if (movingSelection) {
      clampIntoView(p);
      if (manager_.endMoveSelection(p, catchTolerance, ctrlAtRelease)) pendingRefresh_ = true;
      showMark(std::nullopt);
      manager_.pointCatcher.clearTrackedPoints();
    } else if (const auto band = bandSelection(buttonDownWorld, p, catchTolerance)) {
      if (manager_.selectInBox(band->box, band->crossing, additive)) pendingRefresh_ = true;
    }
    redraw = true;
  }
  // Runs for each release, also one without a noted press, so no capture or band is left behind.
  movingSelection = false;
  window_.releaseMouse();
  bandShown = false;
  return redraw;
}

// ---- Mode 1: handles ----

bool MainViewCore::downVertex(const PixelPoint&, Point2d& p) {
  Point2d snapped = p;
  snapToKeyPoint(snapped, false);
  // The handle is looked for at the snapped point, while the selection below uses the raw one, as
  // the snap may have moved away from the graph under the cursor.
  const bool started = manager_.beginHandleDrag(snapped, catchTolerance);
  showMark(std::nullopt);
  if (started) {
    handleDrag = true;
    window_.captureMouse();
    return manager_.pointCatcher.marksChanged();
  }
  if (!manager_.selectAtPoint(p, catchTolerance, additive)) return false;
  pendingRefresh_ = true;
  window_.captureMouse();
  return true;
}

bool MainViewCore::moveVertex(const PixelPoint&, Point2d& p) {
  if (!handleDrag || !buttonDown) return false;
  // Clamped before the snap, so the search starts inside the view; the mark and the handle then
  // both use the caught point.
  clampIntoView(p);
  const bool caught = snapToKeyPoint(p, false);
  showMark(caught ? std::optional(p) : std::nullopt);
  const bool moved = manager_.dragHandleTo(p);
  return moved || manager_.pointCatcher.marksChanged();
}

bool MainViewCore::upVertex(const PixelPoint&, Point2d& p) {
  if (handleDrag && buttonDown) {
    // The same clamp and snap as in moveVertex, so the handle ends where the drag last showed it.
    clampIntoView(p);
    snapToKeyPoint(p, false);
    if (manager_.endHandleDrag(p)) pendingRefresh_ = true;
  }
  handleDrag = false;
  showMark(std::nullopt);
  manager_.pointCatcher.clearTrackedPoints();
  window_.releaseMouse();
  return true;
}

// ---- Mode 2: pan ----

bool MainViewCore::downPan(const PixelPoint& px, Point2d&) {
  // Keeps the box and the pixel of the press. Pixels are used because the world point under a
  // still mouse changes as the box moves.
  panSaved_ = viewBox_;
  panStart_ = px;
  window_.captureMouse();
  return false;
}

bool MainViewCore::movePan(const PixelPoint& px, Point2d&) {
  if (!buttonDown) return false;
  // Computed from the saved box each time, not from the box of the previous move, as panBox
  // expects.
  viewBox_ = viewbox::panBox(panSaved_, panStart_.x, panStart_.y, px.x, px.y, clientRect_);
  return true;
}

bool MainViewCore::upPan(const PixelPoint&, Point2d&) {
  window_.releaseMouse();
  return false;
}

// ---- Marks, measuring, sorting, splitting, start and switch points ----

bool MainViewCore::moveKeyPointMark(const PixelPoint&, Point2d& p) {
  Point2d caught = p;
  // Key points of all graphs count here, not just those of the selection.
  const bool found = snapToKeyPoint(caught, false);
  showMark(found ? std::optional(caught) : std::nullopt);
  return manager_.pointCatcher.marksChanged();
}

bool MainViewCore::downMeasure(const PixelPoint&, Point2d& p) {
  snapToKeyPoint(p, false);
  showMark(std::nullopt);
  if (measureStage == 0) {
    // Both ends start at the same point, so the measured line has no length until the mouse moves.
    measureA = measureB = p;
    measureStage = 1;
    return true;
  }
  measureB = p;
  // The log gets the unsigned offsets and the straight distance: from (1, 1) to (4, 5) that is 3,
  // 4 and 5.
  const double dx = std::fabs(measureB.x - measureA.x), dy = std::fabs(measureB.y - measureA.y);
  log(measurementLogText(dx, dy, std::hypot(dx, dy)), kLogDark);
  measureStage = 0;
  // Set directly because the lock is held during the press and setToolMode would take it again; it
  // would also clear the selection.
  toolMode_ = ToolMode::Select;  // the cursor stays
  return true;
}

bool MainViewCore::moveMeasure(const PixelPoint&, Point2d& p) {
  Point2d caught = p;
  const bool found = snapToKeyPoint(caught, false);
  if (measureStage == 0) {
    showMark(found ? std::optional(caught) : std::nullopt);
    return manager_.pointCatcher.marksChanged();
  }
  // Without a key point near, caught is still the mouse position, so the end of the line follows
  // the mouse freely.
  measureB = caught;
  return true;
}

bool MainViewCore::downManualSort(const PixelPoint&, Point2d& p) {
  // The graph hit goes to the position given by the count so far: the first press fills position
  // 0, after which the count is 1 and the cursor 0. A press that hits nothing leaves the count as
  // it was.
  if (!manager_.moveHitGraphTo(manualSortCount, p, catchTolerance)) return false;
  ++manualSortCount;
  manager_.manualSortCursor = manualSortCount - 1;
  if (manualSortCount < static_cast<int>(manager_.graphs.size())) {
    log(tr(L"UI_RightBtnMenu_ManualSort_Step") + intToWString(manualSortCount), 0xFFFFFF);
    return true;
  }
  // Every position is filled, so the sort ends by itself. The mode is set directly, as the lock is
  // held, and the steps that manualSortExit would take follow here.
  toolMode_ = ToolMode::Select;
  log(tr(L"UI_RightBtnMenu_EndManualSort"), 0xFFFFFF);
  manager_.manualSortCursor = -1;
  manager_.contourTree.sorted = true;
  recordManualSort();
  pendingRefresh_ = true;
  return true;
}

bool MainViewCore::downSplit(const PixelPoint&, Point2d& p) {
  // Puts the point onto the contour first, so the split is made at the place that moveContourMark
  // shows.
  manager_.pointCatcher.catchOnContour(p, manager_.graphs, p, catchTolerance);
  showMark(std::nullopt);
  if (!manager_.splitAt(p, catchTolerance)) return false;
  pendingRefresh_ = true;
  return true;
}

bool MainViewCore::moveContourMark(const PixelPoint&, Point2d& p) {
  Point2d caught = p;
  const bool found = manager_.pointCatcher.catchOnContour(caught, manager_.graphs, p, catchTolerance);
  showMark(found ? std::optional(caught) : std::nullopt);
  return manager_.pointCatcher.marksChanged();
}

bool MainViewCore::downReference(const PixelPoint&, Point2d& p) {
  snapToKeyPoint(p, false);
  showMark(std::nullopt);
  const int n = block_.referencePointNumber;
  // Numbers 1 and 2 go to entries 0 and 1 with a height of 0; with any other number the press
  // stores nothing.
  if (n == 1 || n == 2) block_.referencePoints[n - 1] = {p.x, p.y, 0.0};
  return true;
}

bool MainViewCore::downStartPoint(const PixelPoint&, Point2d& p) {
  manager_.pointCatcher.catchOnContour(p, manager_.graphs, p, catchTolerance);
  showMark(std::nullopt);
  if (!manager_.setStartPositionAt(p, catchTolerance)) return false;
  pendingRefresh_ = true;
  return true;
}

bool MainViewCore::downSwitchPoint(const PixelPoint&, Point2d& p) {
  manager_.pointCatcher.catchOnContour(p, manager_.graphs, p, catchTolerance);
  showMark(std::nullopt);
  // The difference passes 0 for CraftOpen, 1 for CraftClose and 2 for CraftOther, so these three
  // modes must stay consecutive.
  if (!manager_.editCraftAt(p, catchTolerance, toolMode_ - ToolMode::CraftOpen)) return false;
  pendingRefresh_ = true;
  return true;
}

// ---- Keys ----

bool MainViewCore::anyJogKeyHeld() const {
  return std::any_of(jogKeyHeld_.begin(), jogKeyHeld_.end(), [](bool held) { return held; });
}

void MainViewCore::releaseHeldKeys() {
  for (size_t k = 0; k < jogKeyHeld_.size(); ++k) {
    if (!jogKeyHeld_[k]) continue;
    // Cleared before the machine is told, so each held jog gets one key-up; a later real key-up
    // finds the flag false and sends no second one.
    jogKeyHeld_[k] = false;
    if (machine) machine->jogKeyUp(static_cast<JogKey>(k));
  }
}

// The result tells whether the key was taken as a jog or a teach key. Selection and editing keys
// act but still return false, unless they were taken as one of those.
bool MainViewCore::keyDown(const ViewKey& key) {
  // Noted before the early returns, so the Ctrl state is right once automatic mode or a load has
  // ended.
  if (key.code == ViewKey::LeftCtrl) leftCtrlHeld_ = true;
  const auto jog = jogKeyOf(key);
  if (block_.soft.autoModeState >= 2) {
    releaseHeldKeys();  // automatic mode: no key acts, none holds a jog
    // A jog key still counts as taken here, although it starts nothing.
    return jog.has_value();
  }
  // 1. Jogs: the keyboard's repeat starts no second jog.
  if (jog && !jogKeyHeld_[static_cast<size_t>(*jog)]) {
    jogKeyHeld_[static_cast<size_t>(*jog)] = true;
    if (machine) machine->jogKeyDown(*jog, key.shift, key.ctrl);
  }
  // While a file loads, no key acts on the drawing (nor waits for it): the drawing shown is the
  // one the load replaces or keeps.
  if (loading) return jog.has_value();
  const bool letter = key.code == ViewKey::Letter;
  // 2. Teach mode's letters, without a modifier as in the machining panel.
  bool taken = jog.has_value();
  if (letter && block_.handwheel.teachMode && isTeachLetter(key.letter) && !key.shift && !key.ctrl && !key.alt &&
      machine) {
    taken = machine->teachKey(key.letter);
  }
  // 4. Selection and editing.
  if (key.code == ViewKey::Shift) additive = true;
  if (letter && key.letter == L'A') {
    {
      std::unique_lock lock(manager_.lock, std::try_to_lock);
      // A key press does not wait for the drawing: if the lock is taken, the key is dropped.
      if (!lock.owns_lock()) return taken;
      manager_.selectAll();
    }
    window_.redraw();
    window_.refreshPanels();
  } else if (key.code == ViewKey::Escape) {
    // The tool goes first, because setToolMode changes only the mode and would leave it active in
    // Select.
    endTool();
    setToolMode(ToolMode::Select);  // catch marks and selection cleared, panels refreshed
  } else if (key.code == ViewKey::Delete && !refuseWhileDrawingHeld() && editingAllowed()) {
    bool removed = false;
    {
      std::unique_lock lock(manager_.lock, std::try_to_lock);
      if (!lock.owns_lock()) return taken;
      removed = manager_.deleteSelection();
    }
    if (removed) {
      window_.redraw();
      window_.refreshPanels();
    }
  }
  // 5. The editing shortcuts need the left Ctrl key and an editable drawing; a job that holds the
  // drawing refuses paste, undo and redo with its reason.
  const bool edit = letter && (key.letter == L'V' || key.letter == L'Y' || key.letter == L'Z');
  // Only paste, undo and redo show the reason. Ctrl+C changes nothing in the drawing, so during a
  // job it is passed over silently by the next test.
  if (letter && leftCtrlHeld_ && edit && refuseWhileDrawingHeld()) return taken;
  if (letter && leftCtrlHeld_ && editingAllowed()) {
    switch (key.letter) {
      case L'C': copyFlag = true; break;
      // Goes through runCommand, so the shortcut meets the same checks for a held drawing and a
      // load as the menu entry.
      case L'V': runCommand(viewcmd::Paste); break;
      case L'Y': redo(); break;
      case L'Z': undo(); break;
      default: break;
    }
  }
  return taken;
}

bool MainViewCore::keyUp(const ViewKey& key) {
  if (key.code == ViewKey::LeftCtrl) leftCtrlHeld_ = false;
  // A held jog ends at its key-up whatever the mode.
  const auto jog = jogKeyOf(key);
  // Sent only for a jog this view has started and not yet ended; releaseHeldKeys may have stopped
  // it before.
  if (jog && jogKeyHeld_[static_cast<size_t>(*jog)]) {
    jogKeyHeld_[static_cast<size_t>(*jog)] = false;
    if (machine) machine->jogKeyUp(*jog);
  }
  if (block_.soft.autoModeState < 2 && key.code == ViewKey::Shift) additive = false;
  return jog.has_value();
}

bool MainViewCore::undo() {
  // The last argument picks the direction, false for undo and true for redo. When nothing was
  // undone, the panels and the view are left as they are.
  if (!undoViewCommand(manager_, store_, false)) return false;
  window_.refreshPanels();
  window_.redraw();
  return true;
}

bool MainViewCore::redo() {
  if (!undoViewCommand(manager_, store_, true)) return false;
  window_.refreshPanels();
  window_.redraw();
  return true;
}
