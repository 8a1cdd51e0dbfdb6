#include "app/ui/framecore/ViewMachinePort.h"

#include <mutex>

#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"

void ControllerViewMachine::jogKeyDown(JogKey key, bool shift, bool ctrl) {
  controller_.jogKeyDown(key, shift, ctrl, JogModifiers::Follow);
}

void ControllerViewMachine::jogKeyUp(JogKey key) { controller_.jogKeyUp(key); }

bool ControllerViewMachine::teachKey(wchar_t letter) { return controller_.teachKey(letter); }

void ControllerViewMachine::moveToPosition(const AxisPosition& target) { controller_.moveToPosition(target); }

void ControllerViewMachine::moveToSelectedTeachPoint() {
  AxisPosition pose;
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard guard(manager.lock);
    const CTeachProgram& teach = manager.teachProgram;
    const int i = teach.currentIndex;
    if (i < 0 || static_cast<size_t>(i) >= teach.points.size()) return;
    pose = teach.points[static_cast<size_t>(i)].pose;
  }
  controller_.moveToPosition(pose);
}

void ControllerViewMachine::setBreakPointAt(const Point2d& point, int index, double fraction) {
  CGraphNcDataEng& engine = controller_.engine();
  if (!engine.running.load()) {
    // The pick named a pass of the job as the next build makes it.
    CGraphManager& manager = getGraphManager();
    std::lock_guard guard(manager.lock);
    engine.rebuildJobIfStale();
  }
  controller_.setBreakPointAt(point, index, fraction);
}

bool ControllerViewMachine::prepareJobPick() {
  CGraphNcDataEng& engine = controller_.engine();
  if (engine.running.load()) return false;
  // Only the list to pick on: building the job (and the automatic save it asks for) waits for
  // the command that resumes at the pick.
  engine.refreshJobContoursIfStale();
  engine.loadMotionParams();
  return true;
}
