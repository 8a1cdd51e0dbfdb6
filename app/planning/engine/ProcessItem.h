#pragma once
// One step of a job: a weld or pre-heat pass over a contour, or an idle move between passes.
#include <vector>

#include "shared/AxisPosition.h"
#include "shared/SysParaBlock.h"

class CGlyContour;

enum ProcessItemKind : int {
  weldPass = 0,
  preHeatPass = 1,
  idleMove = 2,
  terminalIdleMove = 3,  // the first approach of a job and the final return move
};

struct ProcessItem {
  int kind = weldPass;
  CGlyContour* graph = nullptr;  // the contour of a pass; null for idle items (not owned)
  int layer = 0;
  bool followHeight = false;  // the pass runs at `height` on Z
  double height = 0.0;
  std::vector<AxisPosition> points;  // idle items: start and end
  std::vector<CGlyContour*> groupGraphs;  // later contours of this contour's vision or height group
  int placementMode = 0;  // 0 none, 1 offset, 2 X and Y driven on A and B
  const AxisPosition* placementBase = nullptr;  // optional second offset (not owned)
  AxisPosition placementOffset;
  bool done = false;
  bool skippedByVision = false;  // done because the vision search before it found nothing
  bool addedByVision = false;    // added by a vision contour's placement (a pass or its approach)
  // Motion items of the block last sent for the item, and of all its blocks; read by the
  // progress and break-point logic on other threads.
  AtomicWord<int> blockItemCount = 0;
  AtomicWord<int> motionItemTotal = 0;
  // Where a pass's path lies in the block last sent for it, in the card's units (the Step items
  // it counts after the context marker): the steps before the first path step, and those up to
  // and including the last one. -1 while no block of the item was built.
  AtomicWord<int> pathStartCount = -1;
  AtomicWord<int> pathEndCount = -1;

  bool isPass() const { return kind == weldPass || kind == preHeatPass; }
  // Where the item starts and ends on the machine: an idle item's first and last waypoint, a
  // pass's contour start and path end, placed, with Z at `height` when following the height.
  AxisPosition startPoint() const;
  AxisPosition endPoint() const;
  // A contour point placed by the item's placement mode and offsets.
  AxisPosition place(const AxisPosition& p) const;
};
