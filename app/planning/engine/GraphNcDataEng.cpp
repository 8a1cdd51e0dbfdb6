// The engine object and the job building: process items from the job contours, the return move,
// the contour file and the stale-job test.
#include "app/planning/engine/GraphNcDataEng.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/SerialEng.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "platform/Text.h"

namespace {

// Tests the type tag before the cast, so a null pointer or a graph of another type gives null and
// callers can simply skip it.
CGlyContour* contourOf(IGraph* g) {
  return g && g->type == GlyphType::Contour ? static_cast<CGlyContour*>(g) : nullptr;
}

// What the drawing looked like when a job was last built from it, and what the contour file
// holds since its last successful write; one per process.
struct JobSnapshot {
  // False until a build first reaches the file stage, which makes that build count as a changed
  // drawing.
  bool valid = false;
  // Compared as pointers and in order, without reading the graphs, so reordering the list also
  // counts as a change.
  std::vector<IGraph*> graphs;
  int storeSize = 0;
  ICmd* top = nullptr;
  // Stays false after a failed write, so the next build tries again even when the drawing has not
  // changed.
  bool written = false;
  std::filesystem::path file;
  std::vector<int> indices;
};

JobSnapshot& jobSnapshot() {
  static JobSnapshot snapshot;
  return snapshot;
}

class SleepClock final : public IClock {
 public:
  // Zero and negative times return at once.
  void sleepMs(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

IClock& systemClock() {
  static SleepClock clock;
  return clock;
}

// ---- ProcessItem ----

AxisPosition ProcessItem::place(const AxisPosition& p) const {
  // Mode 1 shifts the point by the offset. Mode 2 with DoubleCoord puts the offset's x and y in
  // the first two axes and moves the point's own x and y to the fourth and fifth: p (5, 7) with
  // offset (100, 50) gives {100, 50, p.z, 5, 7, p.c}. In any other case the point comes back
  // unchanged.
  AxisPosition offset = placementOffset;
  if (placementBase) offset = axisAdd(offset, *placementBase);
  if (placementMode == 1) return axisAdd(p, offset);
  if (placementMode == 2) {
    const SysParaBlock* block = getSysParaBlock();
    if (block && block->soft.DoubleCoord) return {offset.x, offset.y, p.z, p.x, p.y, p.c};
  }
  return p;
}

// A pass reads its contour on each call, so a moved contour shows up without a rebuild. The follow
// height is set after place(), so it overrides whatever z the placement gave.
AxisPosition ProcessItem::startPoint() const {
  if (!isPass()) return points.empty() ? AxisPosition{} : points.front();
  AxisPosition p;
  if (graph) graph->getStartPosition(p);
  p = place(p);
  if (followHeight) p.z = height;
  return p;
}

AxisPosition ProcessItem::endPoint() const {
  if (!isPass()) return points.empty() ? AxisPosition{} : points.back();
  AxisPosition p;
  if (graph) graph->getPathEnd(p);
  p = place(p);
  if (followHeight) p.z = height;
  return p;
}

// ---- Engine ----

CGraphNcDataEng::CGraphNcDataEng() = default;
CGraphNcDataEng::~CGraphNcDataEng() = default;

void CGraphNcDataEng::attach(IMotionCore* m, const EngineServices& s) {
  motion = m;
  services = s;
}

void CGraphNcDataEng::setFileNames(const std::filesystem::path& contour, const std::filesystem::path& autosave,
                                   const std::filesystem::path& progress1, const std::filesystem::path& progress2) {
  contourFile = contour;
  autosaveFile = autosave;
  progressFile1 = progress1;
  progressFile2 = progress2;
  // A record numbered below the previous run's would lose to it when the job is resumed.
  int next = 0;
  // Records with counters 41 and 42 make the next one 43; with no readable record it is 0. The
  // upper bound keeps the + 1, and the number after it, within int.
  for (const auto& file : {progressFile1, progressFile2}) {
    ProgressRecord r;
    if (!file.empty() && readProgressRecord(file, r) && r.counter >= 0 && r.counter < INT32_MAX - 1)
      next = std::max(next, r.counter + 1);
  }
  progressCounter_.store(next);
}

void CGraphNcDataEng::setDefaultFileNames() {
  setFileNames(fileForWrite("ManuContour.dat"), fileForWrite("autosave.dat"), fileForWrite("AutosaveParam1.ini"),
               fileForWrite("AutosaveParam2.ini"));
}

void CGraphNcDataEng::log(const std::wstring& text, uint32_t rgb) const {
  if (services.log) services.log->appendLog(text, rgb, false, true);
}

IClock& CGraphNcDataEng::clock() const { return services.clock ? *services.clock : systemClock(); }

// The flag and the lock on the command store change together here; setting `running` directly
// would leave undo and redo as they were.
void CGraphNcDataEng::setRunning(bool on) {
  running.store(on);
  getCmdDeque().setJobLock(on);
}

AxisPosition CGraphNcDataEng::machinePosition() const {
  AxisPosition p = assumedPosition;
  if (motion) motion->getAxisPosition(&p);
  return p;
}

AxisPosition CGraphNcDataEng::machinePositionKeep() const {
  AxisPosition p = assumedPosition;
  if (motion) motion->getAxisPositionKeep(&p);
  return p;
}

void CGraphNcDataEng::buildJob(int station) {
  items.clear();
  itemCount = 0;
  // Resets the last-pass index along with the items, so it cannot point into the emptied list.
  recordLastPass();
  const SysParaBlock& block = *getSysParaBlock();
  CGraphManager& manager = getGraphManager();
  std::vector<CGlyContour*> contours;
  manager.getJobContours(contours, nullptr, nullptr, false, block.soft.onlySelectedGraphs);
  std::unordered_map<const IGraph*, int> indexOf;
  indexOf.reserve(manager.graphs.size());
  // emplace keeps the first index should a graph be listed twice.
  for (size_t k = 0; k < manager.graphs.size(); ++k) indexOf.emplace(manager.graphs[k], static_cast<int>(k));
  std::vector<int> indices;
  indices.reserve(contours.size());
  for (CGlyContour* c : contours) indices.push_back(indexOf.count(c) ? indexOf[c] : -1);

  if (station > 0) {
    // Runs from the back so that erasing does not shift entries still to be tested, and erases
    // from both lists to keep indices[k] belonging to contours[k]. For station 1, ports 0 and 1
    // stay and port 2 goes.
    for (size_t k = contours.size(); k-- > 0;) {
      const int s = contours[k]->doubleStationPort;
      if (s != 0 && s != station) {
        contours.erase(contours.begin() + static_cast<std::ptrdiff_t>(k));
        indices.erase(indices.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
  }
  buildProcessItems(contours);
  // Leaves before the snapshot is touched, so an empty or inspection-only build does not hide a
  // drawing change from the next real one.
  if (itemCount == 0 || contourFile.empty()) return;

  JobSnapshot& snap = jobSnapshot();
  const CCmdDeque& store = getCmdDeque();
  // An empty command store always counts as changed, as there is no command to recognise the
  // drawing's state by. The current command is compared as well as the count, since equal counts
  // can have different commands on top.
  const bool changed = !snap.valid || snap.graphs != manager.graphs || store.count() == 0 ||
                       store.count() != snap.storeSize || store.current() != snap.top;
  std::error_code ec;
  if (changed) {
    // The drawing's autosave follows its changes only.
    if (!autosaveFile.empty()) std::filesystem::remove(autosaveFile, ec);
    if (services.requestAutosave) services.requestAutosave();
    snap.valid = true;
    snap.graphs = manager.graphs;
    snap.storeSize = store.count();
    snap.top = store.current();
  }
  // The file must describe this job: the station and the selection change it without a command,
  // and a file that is gone or was never written whole describes none.
  if (!changed && snap.written && snap.file == contourFile && snap.indices == indices &&
      std::filesystem::exists(contourFile, ec))
    return;
  // The old list goes before the new one is written, so a failed write is not meant to leave
  // another job's contours behind. A file that does not exist is no error here.
  std::filesystem::remove(contourFile, ec);
  if (block.soft.EnableDebugLog) log(L"save contour File", kLogGrey);
  // Records of another job would be read against this one.
  removeProgressFiles();
  snap.written = writeContourFile(indices);
  if (snap.written) {
    snap.file = contourFile;
    snap.indices = indices;
  }
}

// Writes the count, then the indices: 4, 0, 2 is stored as 3, 4, 0, 2. The single writes are not
// tested; the result of closeWrite decides.
bool CGraphNcDataEng::writeContourFile(const std::vector<int>& indices) {
  CSerialEng file;
  if (!file.openWrite(contourFile, true)) {
    appLog("Error", L"Cannot create the contour file " + platform::fromUtf8(contourFile.string()));
    return false;
  }
  file.writeInt(static_cast<int>(indices.size()));
  for (int i : indices) file.writeInt(i);
  if (!file.closeWrite()) {
    appLog("Error", L"Cannot write the contour file " + platform::fromUtf8(contourFile.string()));
    return false;
  }
  return true;
}

bool readContourFile(const std::filesystem::path& path, std::vector<int>& indices) {
  indices.clear();
  CSerialEng file;
  if (!file.openRead(path)) return false;
  int count = 0;
  // The count is checked before the loop relies on it, so a damaged count does not drive the
  // reading.
  bool ok = file.readInt(count) && file.checkCount(count);
  for (int k = 0; ok && k < count; ++k) {
    int index = 0;
    ok = file.readInt(index) && index >= 0;
    if (ok) indices.push_back(index);
  }
  // closeRead stands first so that the file is closed even when reading has already failed. A
  // failure then clears the list, so callers get the whole list or none of it.
  ok = file.closeRead() && ok;
  if (!ok) indices.clear();
  return ok;
}

// Each pass is preceded by its approach: two plain contours with a return move give approach,
// weld, approach, weld, return. Passes keep raw pointers to the contours, which is why the
// drawing's generation is recorded with them.
void CGraphNcDataEng::buildProcessItems(const std::vector<CGlyContour*>& graphs) {
  items.clear();
  // The items name the contours of the drawing as it is now.
  builtGeneration_ = getGraphManager().generation();
  // A reference capture belongs to the job it was taken in (its contours may be gone now).
  visionReference = VisionReference{};
  if (graphs.empty()) {
    itemCount = 0;  // never an item count without its items
    recordLastPass();
    return;
  }
  const SysParaBlock& block = *getSysParaBlock();
  const bool doubleCoord = block.soft.DoubleCoord;
  const bool secondCoord = doubleCoord && block.soft.subCoordDebug;
  const size_t n = graphs.size();
  // Only an estimate: pre-heating and sub-drawings with several contours can need more, and the
  // vector then grows.
  items.reserve(2 * n + 2);
  AxisPosition previousEnd = machinePosition();
  int lastApproachLayer = 0;

  for (size_t i = 0; i < n; ++i) {
    CGlyContour* g = graphs[i];
    if (!g) continue;
    const bool sub = g->subGraphId > 0;
    if (secondCoord && (sub || !g->vision().nodes.empty())) continue;
    std::vector<CGlyContour*> members;
    if (sub) {
      // A sub-drawing contributes the contours of its first copy set; without copies it yields no
      // passes.
      if (!g->subGraphCopies.empty()) {
        for (const auto& copy : g->subGraphCopies.front())
          if (CGlyContour* c = contourOf(copy.get())) members.push_back(c);
      }
    } else {
      members.push_back(g);
    }
    const int mode = sub ? (doubleCoord ? 2 : 1) : 0;
    for (size_t j = 0; j < members.size(); ++j) {
      CGlyContour* m = members[j];
      ProcessItem pass;
      pass.graph = m;
      pass.layer = m->layer;
      pass.placementMode = mode;
      // Points into the contour rather than copying, so place() uses the start point as it is at
      // the time of the call.
      pass.placementBase = mode > 0 ? &g->startPoint : nullptr;
      // The clamped layer serves only to index the parameter table; the items keep the contour's
      // own layer number.
      const int layer = std::clamp(m->layer, 0, kLayerCount - 1);
      pass.followHeight = m->height().heightId == 0 && m->vision().nodes.empty() && m->layer <= 9 && block.autoHeight.Enable;
      if (pass.followHeight && m->vertices.size() == 1) pass.followHeight = block.layers[layer].LaserMarkPointTime > 0;
      if (pass.followHeight) pass.height = block.autoHeight.referenceZ();

      const std::vector<int>* ids = nullptr;
      if (!m->vision().nodes.empty()) ids = &m->vision().nodes.front().refs.byId.values;
      else if (m->height().heightId > 0) ids = &m->height().refs->byId.values;
      if (ids) {
        for (int id : *ids) {
          // Only contours later in the order join the group, since a correction is of use only to
          // passes still to come. Members of a sub-drawing are searched among their siblings.
          if (mode == 0) {
            for (size_t k = i + 1; k < n; ++k)
              if (graphs[k] && graphs[k]->graphId == id) pass.groupGraphs.push_back(graphs[k]);
          } else {
            for (size_t k = j + 1; k < members.size(); ++k)
              if (members[k]->graphId == id) pass.groupGraphs.push_back(members[k]);
          }
        }
      }

      ProcessItem approach;
      approach.kind = items.empty() ? terminalIdleMove : idleMove;
      approach.layer = pass.layer;
      approach.points = {previousEnd, pass.startPoint()};
      lastApproachLayer = approach.layer;
      items.push_back(approach);

      if (block.layers[layer].IsPreHeatMaun && m->vision().nodes.empty() && m->height().heightId == 0) {
        pass.kind = preHeatPass;
        items.push_back(pass);
        ProcessItem back;
        back.kind = idleMove;
        back.layer = pass.layer;
        // items.back() is still the pre-heat pass here, because this move has not been appended
        // yet.
        back.points = {items.back().endPoint(), previousEnd};
        items.push_back(back);
      }
      pass.kind = weldPass;
      // Must come before the next line, which moves the pass away.
      previousEnd = pass.endPoint();
      items.push_back(std::move(pass));
    }
  }

  const int returnType = block.work.ReturnPtTypeAfterManu;
  if (!items.empty() && (returnType == 0 || returnType == 2)) {
    // items[0] is the first approach, so items[1] is the first pass and type 0 returns to its
    // start. Type 2 returns to the default position.
    AxisPosition target = returnType == 0 && items.size() > 1 ? items[1].startPoint() : AxisPosition{};
    for (int a = 0; a < kAxisCount; ++a) {
      const int type = block.axes[a].EnableType;
      double& t = target.at(a);
      const double from = previousEnd.at(a);
      // A type 3 axis stays where it is. A type 2 axis takes the shorter way round: from 350 to 0
      // the difference is -350, so the target becomes 360 and the axis turns by +10. The finite
      // test matters because an infinite value would never leave the loops.
      if (type == 3) {
        t = from;
      } else if (type == 2 && std::isfinite(t) && std::isfinite(from)) {
        while (t - from > 180.0) t -= 360.0;
        while (t - from <= -180.0) t += 360.0;
      }
    }
    ProcessItem back;
    back.kind = terminalIdleMove;
    back.layer = lastApproachLayer;
    back.points = {previousEnd, target};
    items.push_back(std::move(back));
  }
  itemCount = static_cast<int>(items.size());
  recordLastPass();

  // Runs last, as the loop above works in plain coordinates. Passes are converted by place() when
  // read, while idle points are rewritten here in the same axis layout, so the approaches still
  // end where the passes start.
  if (secondCoord) {
    const AxisPosition m = machinePosition();
    for (ProcessItem& item : items) {
      if (item.isPass()) {
        item.placementMode = 2;
        item.placementOffset = m;
      } else {
        for (AxisPosition& p : item.points) p = {m.x, m.y, p.z, p.x, p.y, p.c};
      }
    }
  }
}

void CGraphNcDataEng::recordLastPass() {
  lastPass_ = -1;
  // Searches from the back and stops at the first hit; in a job of approach, weld, approach, weld,
  // return it records index 3.
  for (size_t k = items.size(); k-- > 0;) {
    if (items[k].isPass()) {
      lastPass_ = static_cast<int>(k);
      break;
    }
  }
}

bool CGraphNcDataEng::jobMatchesDrawing() const {
  return builtGeneration_.load() == getGraphManager().generation();
}

bool CGraphNcDataEng::readJobDrawing(const std::function<void()>& read) const {
  std::lock_guard guard(getGraphManager().lock);
  if (!jobMatchesDrawing()) return false;
  read();
  return true;
}

bool CGraphNcDataEng::jobStale() const {
  // The generation is tested first, so a changed drawing ends the check at once. The search below
  // compares pointers only and does not read the contours.
  if (itemCount == 0 || !jobMatchesDrawing()) return true;
  const auto& graphs = getGraphManager().graphs;
  const std::unordered_set<const IGraph*> present(graphs.begin(), graphs.end());
  for (const ProcessItem& item : items) {
    if (item.isPass() && item.graph && !present.count(item.graph)) return true;
  }
  return false;
}

void CGraphNcDataEng::rebuildJobIfStale() {
  if (jobStale()) buildJob(0);
}

void CGraphNcDataEng::refreshJobContoursIfStale() {
  if (!jobStale()) return;
  std::vector<CGlyContour*> contours;
  // The arguments must match those in buildJob, or a pick would refer to a different list than the
  // job built next. The local vector itself is dropped.
  getGraphManager().getJobContours(contours, nullptr, nullptr, false, getSysParaBlock()->soft.onlySelectedGraphs);
}
