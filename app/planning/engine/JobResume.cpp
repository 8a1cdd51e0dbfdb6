// Where a broken-off job continues: after a stop, from the card's last context and the position
// recorded with it; after a restart, from the contour file and the newer of the two progress
// records, or from where the card stopped when it ran on later in the job. Both map the context
// back to a process item, its item counter to the item's path steps and the position to a
// fraction of its path (or a leg of an idle move).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "app/model/ViewOverlayPort.h"
#include "platform/Text.h"

namespace {

SysParaBlock& params() { return *getSysParaBlock(); }

constexpr double kLegTolerance = 0.1;   // a break on an idle move's leg
constexpr double kPathTolerance = 0.2;  // a break on a pass's path
constexpr double kStartZone = 0.3;      // mm around a contour's start decided as a whole


int passesIn(const std::vector<ProcessItem>& items, int from, int to) {
  int n = 0;
  for (int k = std::max(from, 0); k <= to && k < static_cast<int>(items.size()); ++k) n += items[k].isPass();
  return n;
}

// The contour of a pass still belongs to the drawing: it is one of its graphs, or a placed copy
// of one of its sub-graphs.
bool contourInDrawing(const CGlyContour* c) {
  if (!c) return false;
  for (IGraph* g : getGraphManager().graphs) {
    if (g == c) return g->type == GlyphType::Contour;
    if (!g || g->type != GlyphType::Contour) continue;
    for (const auto& copies : static_cast<const CGlyContour*>(g)->subGraphCopies)
      for (const auto& copy : copies)
        if (copy.get() == c) return true;
  }
  return false;
}

std::wstring text(const char* format, int a, int b, int c, int d, int e, int f = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b, c, d, e, f);
  return platform::fromUtf8(buf);
}

}  // namespace

bool CGraphNcDataEng::placeOnItem(int index, const AxisPosition& position, int executed) {
  const bool debug = params().soft.EnableDebugLog;
  const ProcessItem& item = items[index];
  if (!item.isPass()) {
    resumeFraction = 0.0;
    const std::vector<AxisPosition>& w = item.points;
    for (size_t j = 1; j < w.size(); ++j) {
      if (!isOnSegment(position, w[j - 1], w[j], kLegTolerance)) continue;
      if (services.view) services.view->setResumePoint(xyOf(position), true);
      resumeFraction = static_cast<double>(j - 1) / static_cast<double>(w.size() - 1);
      if (debug) log(L"find break point between Contours", kLogGrey);
      break;
    }
    return true;
  }

  const CGlyContour* c = item.graph;
  if (!c) return false;
  // The card's counter says whether it had finished the block's path or not yet begun it.
  const int first = item.pathStartCount, last = item.pathEndCount;
  const bool counted = executed >= 0 && first >= 0 && last >= first;
  const auto whole = [&](bool finished) {
    resumeFraction = finished ? 2.0 : -2.0;
    if (services.view) services.view->setResumePoint(xyOf(finished ? item.endPoint() : item.startPoint()), true);
    if (debug) log(L"find break point in Contour", kLogGrey);
    return true;
  };
  if (counted && executed >= last) return whole(true);
  const bool notBegun = counted && executed < first;
  // The position back in the contour's own coordinates. Where the placement or the measured
  // height replaced axes of the path, only x and y are compared.
  const SysParaBlock& block = params();
  AxisPosition offset = item.placementOffset;
  if (item.placementBase) offset = axisAdd(offset, *item.placementBase);
  AxisPosition q = position;
  bool planeOnly = block.autoHeight.Enable && item.followHeight;
  if (item.placementMode == 1) {
    q = axisSub(position, offset);
  } else if (item.placementMode == 2 && block.soft.DoubleCoord) {
    q = {position.a, position.b, position.z, 0.0, 0.0, position.c};
    planeOnly = true;
  }
  double f = 0.0;
  AxisPosition nearest;
  bool found = false;
  if (planeOnly) {
    Point2d foot;
    found = c->hitTestPath2d(&foot, &f, xyOf(q), kPathTolerance, false);
  } else {
    found = c->hitTestPath(&nearest, &f, q, kPathTolerance, false);
  }
  // Before the path the card stands at its start, or where a resumed block begins it, or on
  // the approach to it.
  if (!found) return notBegun ? whole(false) : false;
  c->pointAt(nearest, f);

  if (f < -0.1) {
    f = -2.0;
  } else if (f >= 0.0) {
    const double zone = c->pathLength > 0.0 ? kStartZone / c->pathLength : 1.0;
    const double fromStart = std::fabs(f - c->startFraction);
    const bool nearStart = fromStart < zone;
    const bool nearEnd = fromStart > 1.0 - zone;
    // On a closed contour both ends lie there: the card's counter tells them apart. An open
    // contour resumes where the card stopped, also near its ends: taken whole there, the first
    // 0.3 mm would be welded twice or the last left out.
    if (c->closed && (nearStart || nearEnd)) {
      f = counted && 2 * (static_cast<long long>(executed) - first) >= last - first ? 2.0 : -2.0;
    } else if (!c->closed && f > 1.0) {
      f = 2.0;
    }
  }
  resumeFraction = f;
  if (services.view) services.view->setResumePoint(xyOf(item.place(nearest)), true);
  if (debug) log(L"find break point in Contour", kLogGrey);
  return true;
}

CardStop CGraphNcDataEng::cardStopRecord() {
  CardStop stop;
  stop.position = assumedPosition;
  if (motion) {
    motion->getContextPositions(&stop.position);  // reads the record from the card
    motion->getContext(&stop.context, &stop.count, false);
  }
  return stop;
}

CardStop CGraphNcDataEng::cardNow() const {
  CardStop now;
  now.position = machinePosition();
  if (motion) motion->getContext(&now.context, &now.count, true);
  return now;
}

JobBreak CGraphNcDataEng::saveBreak() const {
  JobBreak b;
  b.currentItem = currentItem.load();
  b.resumeFraction = resumeFraction;
  b.manualResumeFraction = manualResumeFraction;
  b.breakPosition = breakPosition;
  b.resumePointSet = resumePointSet;
  b.breakCommand = breakCommand;
  return b;
}

void CGraphNcDataEng::restoreBreak(const JobBreak& saved) {
  currentItem = saved.currentItem;
  resumeFraction = saved.resumeFraction;
  manualResumeFraction = saved.manualResumeFraction;
  breakPosition = saved.breakPosition;
  resumePointSet = saved.resumePointSet;
  breakCommand = saved.breakCommand;
  if (!services.view) return;
  services.view->setBreakPoint(xyOf(breakPosition), resumePointSet);
  services.view->showResumeMarks(false);
  if (resumePointSet && currentItem >= 0 && currentItem < static_cast<int>(items.size())) {
    const ProcessItem& item = items[currentItem];
    if (item.isPass() && item.graph && resumeFraction >= 0.0 && resumeFraction <= 1.0) {
      AxisPosition p;
      item.graph->pointAt(p, resumeFraction);
      services.view->setResumePoint(xyOf(item.place(p)), true);
    }
  }
  services.view->requestOverlayRedraw();
}

int CGraphNcDataEng::locateBreakPoint() { return placeBreakAt(cardStopRecord()); }

int CGraphNcDataEng::placeBreakAt(const CardStop& stop) {
  const SysParaBlock& block = params();
  if (!jobMatchesDrawing()) {
    // The drawing the job was built from is gone or changed: no break point on it, and the next
    // start builds the job anew (while a run has not yet returned its items stay, unread).
    resumePointSet = false;
    if (!running.load()) {
      items.clear();
      itemCount = 0;
      recordLastPass();
      visionReference = VisionReference{};
      visionFailGraph = nullptr;
    }
    if (services.view) {
      services.view->showResumeMarks(false);
      services.view->requestRedraw();
    }
    return 1;
  }
  breakCommand = getCmdDeque().current();
  resumePointSet = false;
  const AxisPosition at = stop.position;
  breakPosition = at;
  if (services.view) {
    services.view->setBreakPoint(xyOf(at), true);
    services.view->showResumeMarks(false);
    services.view->requestOverlayRedraw();
  }
  const int c = stop.context, k = stop.count;
  if (c >= itemCount || c >= static_cast<int>(items.size())) {
    // The card was in the job's end block: nothing of the job is left (the run's first item,
    // where currentItem still stands, was welded long since).
    resumeFraction = 2.0;
    currentItem = itemCount;
    return 1;
  }
  if (c < 0) {
    resumeFraction = -2.0;
    return 1;
  }
  if (block.soft.EnableDebugLog) {
    const int before = passesIn(items, 0, currentItem), after = passesIn(items, currentItem + 1, c);
    log(text("MainCardInfo(CtIdx:%d ItemIdx:%d) Calc(%d+%d = %d)", c, k, before, after, before + after), kLogGrey);
  }

  resumeFraction = -2.0;
  const ProcessItem& item = items[c];
  if (!item.isPass()) {
    placeOnItem(c, at, k);
  } else if (!contourInDrawing(item.graph)) {
    // The contour was deleted since: the next start builds the job again.
    items.clear();
    itemCount = 0;
    recordLastPass();
    if (services.view) services.view->requestRedraw();
    return 1;
  } else if (c == currentItem && manualResumeFraction > -1.0 &&
             !(item.pathStartCount >= 0 && k >= item.pathStartCount)) {
    // Stopped after a resume before the card reached the path, where its laser comes on: the
    // laser last went off at the resume point, so the job resumes at the same place again. Once
    // it may have come on, the job resumes where the card stopped (below), however soon.
    AxisPosition p;
    item.graph->pointAt(p, manualResumeFraction);
    if (services.view) services.view->setResumePoint(xyOf(item.place(p)), true);
    resumeFraction = manualResumeFraction;
  } else {
    if (item.pathEndCount < 0) measurePassBlock(c);
    placeOnItem(c, at, k);
  }
  currentItem = c;
  if (services.view) services.view->requestOverlayRedraw();
  resumePointSet = true;
  return 0;
}

int CGraphNcDataEng::recoverBreakPoint() {
  const SysParaBlock& block = params();
  loadMotionParams();
  runMode = 1;
  resumePointSet = false;

  std::vector<int> indices;
  if (contourFile.empty() || !readContourFile(contourFile, indices)) return 2;
  std::vector<CGlyContour*> contours;
  getGraphManager().getJobContoursByIndex(contours, nullptr, indices);
  buildProcessItems(contours);
  if (itemCount == 0) return 2;

  ProgressRecord first, second;
  const bool firstValid = !progressFile1.empty() && readProgressRecord(progressFile1, first);
  const bool secondValid = !progressFile2.empty() && readProgressRecord(progressFile2, second);
  if (!firstValid && !secondValid) return 3;
  const ProgressRecord& r = !firstValid ? second : !secondValid ? first : second.counter > first.counter ? second : first;
  for (int a = 0; a < 6; ++a) breakPosition.at(a) = r.position[a] * 0.001;
  int c = r.context;
  int k = r.contextItems;

  if (block.soft.EnableDebugLog) {
    const int passes = c >= 0 && c < itemCount ? passesIn(items, 0, c) : 0;
    log(text("read Index:%d -- read point:(%d,%d,%d,%d) -- Graph Index:%d", c, r.position[0], r.position[1],
             r.position[2], r.position[3], passes),
        kLogGrey);
  }
  if (services.view) services.view->showResumeMarks(false);

  // A card runs its FIFO on after the host is gone. Where it stopped (kept by the stop at the
  // connection) decides when it names an item of this job at or after the record's; a stop
  // context the card no longer reports as its current one belongs to an older stop.
  if (motion && motion->isConnected()) {
    AxisPosition cardAt;
    int cardItem = -1, cardCount = 0, nowItem = -1, nowCount = 0;
    motion->getContextPositions(&cardAt);
    motion->getContext(&cardItem, &cardCount, false);
    motion->getContext(&nowItem, &nowCount, true);
    const bool later = cardItem > c || (cardItem == c && cardCount >= k);
    if (cardItem == nowItem && cardItem >= 0 && cardItem < itemCount && later && isFiniteAxis(cardAt)) {
      if (items[cardItem].isPass()) measurePassBlock(cardItem);
      resumeFraction = -2.0;
      if (placeOnItem(cardItem, cardAt, cardCount)) {
        currentItem = cardItem;
        breakPosition = cardAt;
        if (services.view) services.view->setBreakPoint(xyOf(breakPosition), true);
        resumePointSet = true;
        return 0;
      }
      if (services.view) services.view->showResumeMarks(false);
    }
  }

  // A context beyond the job is its end block: the last item was finished.
  if (c >= itemCount) k = INT_MAX;
  c = std::min(c, itemCount - 1);
  currentItem = c < 1 ? 0 : c;
  if (services.view) services.view->setBreakPoint(xyOf(breakPosition), true);

  // The item's block as the run built it decides what its counter means.
  if (items[currentItem].isPass()) measurePassBlock(currentItem);
  resumeFraction = -2.0;
  const bool found = placeOnItem(currentItem, breakPosition, k);
  if (!found && block.soft.EnableDebugLog) log(L"find break point failed", kLogGrey);
  resumePointSet = found;
  return found ? 0 : 1;
}
