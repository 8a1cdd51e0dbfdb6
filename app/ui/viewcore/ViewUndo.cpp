#include "app/ui/viewcore/ViewUndo.h"

#include <mutex>

#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"

bool undoViewCommand(CGraphManager& manager, CCmdDeque& store, bool redo) {
  // A running job reads the drawing (and its vision corrections are temporaries): keep it all.
  if (store.jobLocked()) return false;
  std::lock_guard guard(manager.lock);
  manager.clearCatchAndSelection();
  const bool done = redo ? store.redo() : store.undo();
  Rect2d bounds;
  manager.getViewBounds(bounds, false, true);
  manager.rebuildSelection();
  return done;
}
