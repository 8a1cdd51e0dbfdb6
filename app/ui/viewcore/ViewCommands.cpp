// The main view's commands: the context menu's state, editing, ordering, selecting by order,
// binding and the tool commands.
#include <algorithm>
#include <mutex>

#include "app/core/AppServices.h"
#include "app/core/TextFormat.h"
#include "app/model/Graph.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"
#include "app/operation/MachineGate.h"
#include "app/ui/viewcore/MainViewCore.h"
#include "app/ui/viewcore/ViewRules.h"
#include "app/ui/viewcore/ViewTexts.h"
#include "shared/IMotionCore.h"
#include "shared/SysParaBlock.h"

namespace {

// Returns null unless exactly one item is selected, its index is in range and it is a contour. The
// pointer leads into the live graph list, so the caller holds the manager's lock while using it.
const CGlyContour* oneSelectedContour(const CGraphManager& m) {
  if (m.selection.size() != 1) return nullptr;
  const int i = m.selection.front();
  if (i < 0 || static_cast<size_t>(i) >= m.graphs.size()) return nullptr;
  return dynamic_cast<const CGlyContour*>(m.graphs[static_cast<size_t>(i)]);
}

// The view commands that change the drawing (or, setting the origin, the machine's coordinates):
// refused while a job under way or a simulation holds the drawing.
bool changesDrawing(int id) {
  // runCommand asks this before it acts, so a new command that edits the drawing must be listed
  // here, or it would run while a job or a load holds the drawing. The height node commands are
  // covered as a range by the default case.
  switch (id) {
    case viewcmd::FinishDraw: case viewcmd::Enclose: case viewcmd::Paste: case viewcmd::Delete:
    case viewcmd::ExitSort: case viewcmd::LastProcess: case viewcmd::FirstProcess: case viewcmd::OutputPositions:
    case viewcmd::SetOriginHere: case viewcmd::IntersectingLine: case viewcmd::BendPipe: case viewcmd::BindVisionNode:
    case viewcmd::MoveStartToMachine: case viewcmd::MoveCentreToMachine: case viewcmd::UpdateHeightNode:
    case viewcmd::SubGraphBasePoint:
      return true;
    default:
      return id >= viewcmd::HeightNodeFirst && id <= viewcmd::HeightNodeLast;
  }
}

}  // namespace

ViewMenuState MainViewCore::menuState() const {
  ViewMenuState s;
  // Without a machine or its motion core, motionIdle keeps its default.
  if (machine) {
    if (IMotionCore* motion = machine->motion()) s.motionIdle = motion->getMotionState() == 0;
  }
  s.simulating = simulating;
  s.jobContourPicked = jobContourPicked;
  s.resumeAtPickAllowed = jobCommandAllowed(JobCommand::ResumeAtPick, block_);
  if (tool_) s.tool = tool_->state();
  s.copyFlag = copyFlag;
  s.toolMode = toolMode_;
  s.manualSortCount = manualSortCount;
  s.userLevel = block_.soft.userLevel;
  s.homed = block_.soft.homed;
  s.outputPositionsOffered = window_.outputPositionsOffered();
  // Channel numbers start at 1 and the array at 0; a port of 0 or less marks the channel as
  // unusable.
  for (int n = 1; n <= 2; ++n) s.heightChannelUsable[n - 1] = heightChannelPort(block_, n) > 0;
  {
    // Opening the menu must not wait for whoever holds the drawing. If the lock is taken, the
    // facts noted last are shown, usually those of the right press that opened the menu.
    std::unique_lock lock(manager_.lock, std::try_to_lock);
    if (lock.owns_lock()) noteDrawingFacts();
  }
  s.graphCount = drawingFacts_.graphCount;
  s.selectionCount = drawingFacts_.selectionCount;
  s.selectedIndex = drawingFacts_.selectedIndex;
  s.selectedHasSwitchPoints = drawingFacts_.selectedHasSwitchPoints;
  s.selectedIsHeightNode = drawingFacts_.selectedIsHeightNode;
  return s;
}

void MainViewCore::noteDrawingFacts() const {
  // Needs the manager's lock, which both menuState and rightButtonDown hold here. The facts are
  // kept as plain values, so menuState can read them later without the lock.
  ViewMenuState& f = drawingFacts_;
  f.graphCount = static_cast<int>(manager_.graphs.size());
  f.selectionCount = static_cast<int>(manager_.selection.size());
  // The index is -1 with no selection and also with several, so it stands for a single selected
  // item or nothing.
  f.selectedIndex = f.selectionCount == 1 ? manager_.selection.front() : -1;
  const CGlyContour* c = oneSelectedContour(manager_);
  f.selectedHasSwitchPoints = c && (!c->openCrafts().empty() || !c->closeCrafts().empty());
  f.selectedIsHeightNode = c && c->height.heightId > 0;
}

// Returns true for every id it knows, also when the command was refused or had nothing to do;
// false means the id belongs to someone else.
bool MainViewCore::runCommand(int id) {
  // The hold is checked before the load, and each refusal returns at once, so the operator gets
  // one notice even when both apply.
  if (changesDrawing(id) && refuseWhileDrawingHeld()) return true;
  // The load would drop or undo an edit made meanwhile (setting the origin edits no drawing).
  if (changesDrawing(id) && id != viewcmd::SetOriginHere && refuseWhileLoading()) return true;
  switch (id) {
    case viewcmd::FinishDraw:
    case viewcmd::Enclose:
    case viewcmd::Line:
    case viewcmd::Arc: {
      bool redraw = false;
      {
        // The tool runs under the lock, while flush waits until it is released, because flush
        // calls into the window and may show messages.
        std::lock_guard guard(manager_.lock);
        if (tool_) {
          const IViewTool::Result r = tool_->command(id);
          // Combined with the old value, since a refresh still pending from an earlier step must
          // not be lost when this one changed nothing.
          pendingRefresh_ = pendingRefresh_ || r.drawingChanged;
          redraw = r.redraw;
          if (tool_->finished()) tool_.reset();
        }
      }
      flush(redraw);
      return true;
    }
    case viewcmd::Cancel: setToolMode(ToolMode::Select); return true;
    case viewcmd::ClearTrackLine:
      window_.clearTracks();
      window_.redraw();
      return true;
    case viewcmd::EndDraw:
      endTool();
      window_.redraw();
      return true;
    case viewcmd::ZoomExtents: window_.zoomExtents(); return true;
    // Only raises the flag; the copying happens at Paste, through copySelectionTo at the last
    // mouse position.
    case viewcmd::Copy: copyFlag = true; return true;
    case viewcmd::Paste: {
      bool copied = false;
      {
        std::lock_guard guard(manager_.lock);
        copied = manager_.copySelectionTo(mouseWorld);
      }
      // Lowered whether or not anything was copied. The paste itself does not test the flag;
      // menuState passes it to the menu.
      copyFlag = false;
      if (copied) {
        window_.refreshPanels();
        window_.redraw();
      }
      return true;
    }
    case viewcmd::Delete: {
      bool removed = false;
      {
        std::lock_guard guard(manager_.lock);
        removed = manager_.deleteSelection();
      }
      if (removed) {
        window_.redraw();
        window_.refreshPanels();
      }
      return true;
    }
    case viewcmd::EndStartPosOp: setToolMode(ToolMode::Select); return true;
    case viewcmd::PreviousStep: manualSortPreviousStep(); return true;
    case viewcmd::ExitSort: manualSortExit(); return true;
    case viewcmd::LastProcess: moveSelectedToEnd(true); return true;
    case viewcmd::FirstProcess: moveSelectedToEnd(false); return true;
    case viewcmd::ResumeFromPosition:
      // The menu offered it in a state the job may have left since.
      if (!jobCommandAllowed(JobCommand::ResumeAtPick, block_)) return true;
      // The picked index and fraction mean something only while jobContourPicked is set, which
      // rightButtonDown decides anew at each press. The view's resume point is set in either case.
      if (machine && jobContourPicked) machine->setBreakPointAt(rightClickWorld, pickedJobIndex, pickedJobFraction);
      window_.setResumePoint(rightClickWorld);
      window_.redraw();
      return true;
    case viewcmd::MoveToClicked: moveToClicked(); return true;
    case viewcmd::SelectNext:
    case viewcmd::SelectPrevious:
    case viewcmd::SelectByNumber: selectByOrder(id); return true;
    case viewcmd::OutputPositions:
      if (window_.outputPositionsOffered()) window_.openOutputPositions();
      return true;
    case viewcmd::SetOriginHere: setOriginHere(); return true;
    case viewcmd::IntersectingLine: intersectingLine(); return true;
    case viewcmd::BendPipe: bendPipe(); return true;
    case viewcmd::BindVisionNode: bindVisionNode(); return true;
    case viewcmd::MoveStartToMachine: moveSelectionToMachine(false); return true;
    case viewcmd::MoveCentreToMachine: moveSelectionToMachine(true); return true;
    case viewcmd::UpdateHeightNode: updateHeightNode(); return true;
    case viewcmd::SubGraphBasePoint: addSubGraphBasePoint(); return true;
    default:
      if (id >= viewcmd::HeightNodeFirst && id <= viewcmd::HeightNodeLast) {
        // Maps the first id of the range to channel 1, the next to 2 and so on.
        addHeightNode(id - (viewcmd::HeightNodeFirst - 1));
        return true;
      }
      return false;
  }
}

// ---- Manual sort ----

void MainViewCore::recordManualSort() {
  // Pushes the whole sort as one undo step, from the order saved on entering the mode to the
  // present one. The caller holds the lock. An unchanged order is not recorded, nor one whose
  // graph count differs from the saved one, as the two would not be orders of the same list.
  const std::vector<IGraph*>& now = manager_.graphs;
  if (now.empty() || now.size() != savedOrder.size() || now == savedOrder) return;
  auto cmd = std::make_unique<COpAutoSortCmd>(manager_);
  cmd->oldOrder = savedOrder;
  cmd->newOrder = now;
  store_.push(std::move(cmd));
}

void MainViewCore::manualSortPreviousStep() {
  if (toolMode_ != ToolMode::ManualSort || manualSortCount <= 0) return;
  // Only the count goes back; the graph placed last stays where it is until the next press fills
  // that position again. From count 3 it becomes 2 with the cursor at 1, and from count 1 it
  // becomes 0 with the cursor at -1, as at the start.
  --manualSortCount;
  {
    std::lock_guard guard(manager_.lock);
    manager_.manualSortCursor = manualSortCount - 1;
  }
  log(tr(L"UI_RightBtnMenu_ManualSort_Step") + intToWString(manualSortCount), 0xFFFFFF);
  window_.redraw();
}

void MainViewCore::manualSortExit() {
  if (toolMode_ != ToolMode::ManualSort) return;
  // setToolMode takes the manager's lock itself, so it runs before the guard below. It leaves
  // savedOrder alone when the new mode is Select, so recordManualSort can still compare with it.
  setToolMode(ToolMode::Select);
  {
    std::lock_guard guard(manager_.lock);
    manager_.manualSortCursor = -1;
    recordManualSort();
  }
  log(tr(L"UI_RightBtnMenu_StopManualSort"), 0xFFFFFF);
  window_.refreshPanels();
  window_.redraw();
}

void MainViewCore::moveSelectedToEnd(bool last) {
  {
    std::lock_guard guard(manager_.lock);
    const std::vector<IGraph*>& graphs = manager_.graphs;
    const int n = static_cast<int>(graphs.size());
    if (manager_.selection.size() != 1 || n < 2) return;
    const int s = manager_.selection.front();
    // Nothing is recorded when the graph is already at the wanted end.
    if (s < 0 || s >= n || (last ? s == n - 1 : s == 0)) return;
    // One reorder, recorded: one undo restores the order.
    std::vector<IGraph*> order = graphs;
    IGraph* picked = order[static_cast<size_t>(s)];
    // With A B C D and s = 1, moving last gives A C D B and moving first gives B A C D.
    order.erase(order.begin() + s);
    if (last) {
      order.push_back(picked);
    } else {
      order.insert(order.begin(), picked);
    }
    auto cmd = std::make_unique<COpAutoSortCmd>(manager_);
    // Must be copied before setOrder: graphs is a reference to the manager's live list and would
    // already show the new order afterwards.
    cmd->oldOrder = graphs;
    cmd->newOrder = order;
    manager_.setOrder(order);
    // The selection holds indices into the graph list, which point to other graphs once the order
    // has changed.
    manager_.rebuildSelection();
    store_.push(std::move(cmd));
  }
  window_.refreshPanels();
  window_.redraw();
}

// ---- Selection by order, binding ----

void MainViewCore::selectByOrder(int id) {
  // Stays empty for next and previous, which tells selectNext to step from the present selection;
  // only the command by number fills it.
  std::optional<int> number;
  if (id == viewcmd::SelectByNumber) {
    int count = 0;
    {
      // The lock covers just the count and is free again while the dialog waits for the operator.
      std::lock_guard guard(manager_.lock);
      count = static_cast<int>(manager_.graphs.size());
    }
    if (count == 0) return;
    const std::optional<std::wstring> text =
        window_.askNumber(tr(L"UI_Title_SelectGraphByNumber"), tr(L"UI_RightBtnMenu_select_one_Hint"));
    if (!text || text->empty()) return;
    number = parseGraphNumber(*text, count);
    if (!number) {
      // Nothing is selected; the operator learns which numbers there are.
      window_.message(fillTextFormat(tr(L"Msg_NoGraphOfNumber_x_Count_x"), {*text, std::to_wstring(count)}));
      return;
    }
  }
  bool changed = false;
  {
    std::lock_guard guard(manager_.lock);
    changed = manager_.selectNext(number, id != viewcmd::SelectPrevious);
  }
  if (!changed) return;
  window_.refreshPanels();
  window_.redraw();
}

void MainViewCore::bindVisionNode() {
  int answer = 0;
  {
    std::lock_guard guard(manager_.lock);
    // Binding needs at least two selected graphs; with fewer the command ends without a message.
    if (manager_.selection.size() < 2) return;
    answer = manager_.bindSelectionToVisionContour();
  }
  // Answer 1 means the selection did not suit and is reported after the lock is released; any
  // other answer refreshes the view.
  if (answer == 1) {
    window_.message(tr(L"vhint_selectGraphIsInvalid"));
    return;
  }
  window_.refreshPanels();
  window_.redraw();
}
