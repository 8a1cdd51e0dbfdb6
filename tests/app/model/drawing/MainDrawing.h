#pragma once
// The program's drawing emptied between tests and benchmark runs.
#include <mutex>

#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"

namespace fixtures {

// Drops every graph of the main drawing and its undo history, under the drawing's lock.
inline void clearMainDrawing() {
  CGraphManager& m = getGraphManager();
  std::lock_guard guard(m.lock);
  getCmdDeque().clear();
  m.clear();
}

}  // namespace fixtures
