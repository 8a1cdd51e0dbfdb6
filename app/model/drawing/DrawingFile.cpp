#include "app/model/drawing/DrawingFile.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <unordered_map>

#include "app/core/AppServices.h"
#include "app/core/LoadProgress.h"
#include "app/core/Prompt.h"
#include "app/core/SerialEng.h"
#include "app/core/TextFormat.h"
#include "app/editing/ExpansionBudget.h"
#include "app/editing/Records.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingSections.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/LayerSection.h"
#include "app/model/drawing/OperationCmds.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "shared/SysParaBlock.h"

namespace {

constexpr int kFormat = 14;

std::wstring wide(const std::string& s) { return platform::fromUtf8(s); }

// Why a drawing or sub-graph file could not be read: the reader's error, memory that ran out
// (the file error texts' code 8), or else that the file cannot be read.
std::wstring errorText(int code, bool noMemory = false) {
  if (noMemory) return tr(L"DxfError_NoMemory");
  return tr(code != 0 ? CSerialEng::errorTextKey(code) : L"FileError_ReadJWfileFailed");
}

// A drawing file that could not be read: what, which file and why.
std::wstring readFailureText(const std::filesystem::path& path, int code, bool noMemory = false) {
  std::wstring text = tr(L"FileError_ReadJWfileFailed") + L"\n" + wide(path.string());
  if (code != 0 || noMemory) text += L"\n" + errorText(code, noMemory);
  return text;
}

// The contours that stand for a sub-graph and got no copy of it (its file is not in the list, is
// missing or could not be read), one entry "sub-graph id: contour numbers" for each such id.
std::vector<std::wstring> unlinkedSubGraphs(const CGraphManager& m) {
  std::map<int, std::wstring> byId;
  for (size_t i = 0; i < m.graphs.size(); ++i) {
    const auto* k = dynamic_cast<const CGlyContour*>(m.graphs[i]);
    if (!k || !k->subGraphCopies.empty()) continue;
    const bool stands = k->subGraphId > 0 || (k->vision.subGraph > 0 && !k->vision.nodes.empty());
    if (!stands) continue;
    std::wstring& numbers = byId[k->subGraphId > 0 ? k->subGraphId : k->vision.subGraph];
    numbers += (numbers.empty() ? L"" : L", ") + std::to_wstring(i + 1);
  }
  std::vector<std::wstring> entries;
  for (const auto& [id, numbers] : byId) entries.push_back(std::to_wstring(id) + L": " + numbers);
  return entries;
}

// A list as a message box shows it: its first entries, one a line, then how many more there are
// (the whole list goes to the log); a box of hundreds of lines would run off the screen.
constexpr size_t kEntriesShown = 5;
std::wstring shownList(const std::vector<std::wstring>& entries) {
  std::wstring text;
  for (size_t i = 0; i < entries.size() && i < kEntriesShown; ++i) text += (i == 0 ? L"" : L"\n") + entries[i];
  if (entries.size() > kEntriesShown)
    text += L"\n" + fillTextFormat(tr(L"Msg_ListMoreInLog"), {std::to_wstring(entries.size() - kEntriesShown)});
  return text;
}

// The failures of readSubGraphFiles, each on the "Error" log, as a message shows them.
std::wstring subGraphFailureText(const std::vector<std::wstring>& failures) {
  for (const std::wstring& f : failures) appLog("Error", L"Sub-graph file not loaded: " + f);
  return shownList(failures);
}

// Lines of the log, one entry a line.
std::wstring loggedList(const std::vector<std::wstring>& entries) {
  std::wstring text;
  for (const std::wstring& e : entries) text += L"\n" + e;
  return text;
}

// A copy of a graph that keeps its id and flag.
std::unique_ptr<IGraph> copyOf(const IGraph& g) {
  std::unique_ptr<IGraph> c = g.clone();
  c->graphId = g.graphId;
  c->graphFlag = g.graphFlag;
  c->layer = g.layer;
  return c;
}

// The graphs to write: the live ones, with a corrected copy in place of every graph a
// temporary command moved (the command undone on the copy). False when a temporary command is
// of a kind that cannot be undone on a copy.
bool designedGraphs(const CGraphManager& m, std::vector<IGraph*>& out, std::vector<std::unique_ptr<IGraph>>& copies) {
  out = m.graphs;
  std::unordered_map<const IGraph*, IGraph*> copyOfLive;
  std::unordered_map<const IGraph*, size_t> index;
  index.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) index.emplace(out[i], i);
  auto copyFor = [&](IGraph* live) -> IGraph* {
    const auto at = index.find(live);
    if (at == index.end()) return nullptr;  // not in this drawing
    auto& slot = copyOfLive[live];
    if (!slot) {
      copies.push_back(copyOf(*live));
      slot = copies.back().get();
      out[at->second] = slot;
    }
    return slot;
  };
  bool known = true;
  getCmdDeque().visitTemporaries([&](const ICmd& cmd) {
    if (const auto* t = dynamic_cast<const COpTranslateCmd*>(&cmd)) {
      for (size_t i = t->graphs.size(); i-- > 0;) {
        IGraph* g = copyFor(t->graphs[i]);
        if (!g) continue;
        if (t->is6d) {
          g->translate6d(axisScale(t->offset6d, -1.0));
        } else {
          g->translateXY({-t->xyOffset.x, -t->xyOffset.y});
        }
      }
    } else if (const auto* r = dynamic_cast<const COpRotateCmd*>(&cmd)) {
      for (size_t i = r->graphs.size(); i-- > 0;) {
        if (IGraph* g = copyFor(r->graphs[i])) g->rotate(r->centre, -r->angle);
      }
    } else {
      known = false;
    }
  });
  return known;
}

bool readFormat(CSerialEng& file, int& format) {
  int v = 0;
  if (!file.readInt(v)) {
    format = 1;
    return true;
  }
  if (v < 2) {
    file.markBroken();
    return false;
  }
  format = v > kFormat ? kFormat : v;
  return true;
}

// Opens the file, leaving the reader after the format line; the format number in `format`.
// The number is found by a second reader, since a line that is not a number would leave its
// error in the reader that tried it.
bool openDrawing(CSerialEng& file, const std::filesystem::path& path, int& format) {
  if (!file.openRead(path)) return false;
  CSerialEng probe;
  if (!probe.openRead(path) || !readFormat(probe, format)) {
    file.markBroken();
    return false;
  }
  return format < 2 || file.readLine();
}

// Moves the staged drawing into the target (appending to what the target holds).
void commitDrawing(CGraphManager& staged, CGraphManager& target) {
  std::vector<IGraph*> list;
  list.swap(staged.graphs);
  staged.selection.clear();
  target.headPlcNodes = staged.headPlcNodes;
  target.tailPlcNodes = staged.tailPlcNodes;
  target.jobContours.clear();
  target.insertGraphs(list, static_cast<int>(target.graphs.size()));
  target.teachProgram.points = std::move(staged.teachProgram.points);
  target.teachProgram.currentIndex = static_cast<int>(target.teachProgram.points.size()) - 1;
  target.teachProgram.rebuild();
  target.refreshBounds();
}

// The drawing's sub-graph copies made anew. Out of memory there fails the read: the copies made so
// far go, with `dropDrawing` the drawing just read too, and the exception passes on.
bool linkSubGraphsOrDrop(CGraphManager& manager, bool dropDrawing) {
  try {
    return manager.linkSubGraphs();
  } catch (...) {
    for (IGraph* g : manager.graphs)
      if (g && g->type == GlyphType::Contour) static_cast<CGlyContour*>(g)->clearSubGraphCopies();
    if (dropDrawing) manager.clear();
    throw;
  }
}

std::vector<SubGraphPathItem> noItems() { return {}; }

struct PathSource {
  std::mutex mutex;
  std::function<std::vector<SubGraphPathItem>()> source = noItems;
};

PathSource& pathSource() {
  static PathSource s;
  return s;
}

}  // namespace

// ---- Writing ----

bool writeDrawingFile(const std::filesystem::path& path, CGraphManager& manager, const SysParaBlock& block,
                      IDrawingView* view, DrawingSaveKind kind, std::wstring* reason) {
  std::vector<std::string> text;
  std::wstring why;
  try {
    std::lock_guard guard(manager.lock);
    std::vector<IGraph*> graphs;
    std::vector<std::unique_ptr<IGraph>> copies;
    if (!designedGraphs(manager, graphs, copies)) {
      // A correction that cannot be undone on a copy: undo it on the drawing itself.
      copies.clear();
      getCmdDeque().undoTemporary();
      graphs = manager.graphs;
    }
    // A drawing its own reader would refuse is not written.
    bool inside = true;
    for (const IGraph* g : graphs) inside = inside && (!g || editing::inRecordRange(g->bounds));
    if (!inside) {
      why = tr(L"FileError_DrawingBeyondRange");
    } else {
      CSerialEng file;
      file.openWriteBuffer(false);
      file.writeInt(kFormat);
      writeGraphSection(file, graphs, 0);
      writeDrawingPlcSection(file, manager.headPlcNodes, manager.tailPlcNodes);
      manager.teachProgram.write(file);
      writeLayerSection(file, block);
      file.closeWriteBuffer(text);
    }
  } catch (const std::exception& e) {
    why = wide(e.what());
  }
  bool ok = false;
  if (why.empty()) {
    platform::AtomicFileWriter out;
    ok = out.open(path);
    for (size_t i = 0; ok && i < text.size(); ++i) {
      ok = out.write(text[i]);
      std::string().swap(text[i]);
    }
    ok = ok && out.commit();
    if (!ok) {
      why = wide(out.error().empty() ? std::string("write failed") : out.error());
      out.abort();
    }
  }
  if (block.soft.EnableDebugLog && view) {
    view->appendOperatorLog(ok ? L"save QK File done" : L"save QK File failed!!!!", 0x1E1E1E, false, true);
  }
  if (!ok) {
    if (reason) *reason = why;
    const std::wstring where = wide(path.string());
    if (kind == DrawingSaveKind::Autosave) {
      appLog("Error", L"Autosave of " + where + L" failed: " + why);
    } else {
      showPrompt(tr(L"FileError_WriteJWfileFailed") + L"\n" + where + L"\n" + why);
    }
  }
  return ok;
}

// ---- Reading ----

int drawingFileFormat(const std::filesystem::path& path, int* errorCode) {
  CSerialEng probe;
  int format = 0;
  const bool ok = probe.openRead(path) && readFormat(probe, format);
  if (errorCode) *errorCode = ok ? 0 : probe.getErrorCode();
  return ok ? format : 0;
}

bool readDrawingGraphs(const std::filesystem::path& path, std::vector<std::unique_ptr<IGraph>>& out, bool quick,
                       int* errorCode) {
  out.clear();
  CSerialEng file;
  int format = 0;
  bool ok = false;
  try {
    std::vector<IGraph*> list;
    ok = openDrawing(file, path, format) && CGraphManager::readGraphList(list, file, format, quick);
    for (IGraph* g : list) out.emplace_back(g);
  } catch (const std::exception&) {
    out.clear();
    ok = false;
  }
  if (errorCode) *errorCode = ok ? 0 : file.getErrorCode();
  return ok;
}

bool readDrawingFile(const std::filesystem::path& path, CGraphManager& manager, SysParaBlock& block,
                     IDrawingView* view, DrawingReadTarget target) {
  // The drawing and the sub-graph files it names expand within one budget.
  ExpansionBudget::Shared budget;
  LoadProgress* progress = LoadProgress::current();
  if (progress) progress->enter(LoadProgress::Stage::Reading, LoadProgress::Unit::Contours);

  CSerialEng file;
  int format = 0;
  bool teachRead = true;
  bool ok = false;
  bool noMemory = false;
  LayerSectionData layers;
  auto staged = std::make_unique<CGraphManager>();
  try {
    ok = openDrawing(file, path, format) && staged->load(file, format, false, &teachRead);
    if (ok) {
      if (teachRead) {
        readLayerSection(file, format, block, layers);
      } else if (format >= 6) {
        appLog("Warning", L"Drawing file: the layer parameters after the unreadable teach data were not loaded");
      }
      file.closeRead();
    }
  } catch (const std::bad_alloc&) {
    ok = false;
    noMemory = true;
  } catch (const std::exception&) {
    ok = false;
  }
  // A read that Cancel ended is no failure: nothing is told, nothing changes.
  LoadProgress::checkpointCurrent();
  if (!ok) {
    if (noMemory) staged.reset();
    showPrompt(readFailureText(path, file.getErrorCode(), noMemory));
    if (target == DrawingReadTarget::Empty) {
      std::lock_guard guard(manager.lock);
      manager.headPlcNodes.clear();
      manager.tailPlcNodes.clear();
    }
    return false;
  }

  // Only the sub-graph files the drawing names, read aside before anything changes.
  std::vector<std::wstring> subGraphFailures;
  SubGraphManagerMap subGraphs = readSubGraphFiles(namedSubGraphIds(*staged), subGraphFailures);
  LoadProgress::checkpointCurrent();

  {
    std::lock_guard guard(manager.lock);
    if (target == DrawingReadTarget::Replace) {
      getCmdDeque().undoTemporary();
      manager.clear();
      getCmdDeque().truncate(0);
    }
    // The taught points stay where they were taught.
    commitDrawing(*staged, manager);
  }
  staged.reset();
  replaceSubGraphManagers(std::move(subGraphs));
  if (!subGraphFailures.empty()) tellSubGraphFailures(subGraphFailures);
  if (!teachRead) {
    appLog("Error", L"Drawing file " + wide(path.string()) + L": the teach data cannot be read");
    showPrompt(tr(L"Msg_ReadTeachDataFailed"));
  }
  commitLayerSection(layers, block);
  std::vector<std::wstring> unlinked;
  bool linked = true;
  {
    std::lock_guard guard(manager.lock);
    linked = linkSubGraphsOrDrop(manager, true);
    // Copies beyond the import's budget are not made at all: the open fails with the budget's text.
    if (!linked) manager.clear();
    unlinked = unlinkedSubGraphs(manager);
  }
  // The fit frames the drawing with the sub-graph copies that are welded.
  if (view) {
    Rect2d box;
    {
      std::lock_guard guard(manager.lock);
      manager.getViewBounds(box, false, true);
    }
    view->fitToBounds(box);
  }
  if (!linked) {
    appLog("Error", L"Drawing file " + wide(path.string()) + L": its sub-graph copies expand beyond the import budget");
    showPrompt(tr(L"FileError_ReadJWfileFailed") + L"\n" + wide(path.string()) + L"\n" +
               tr(L"FileError_ExpandsBeyondDrawing"));
    return false;
  }
  if (!unlinked.empty()) {
    appLog("Error", L"Drawing file " + wide(path.string()) + L": sub-graphs not loaded (id: contours)" +
                        loggedList(unlinked));
    showPrompt(tr(L"Msg_SubGraphNotLoaded") + L"\n" + shownList(unlinked));
  }
  return true;
}

// ---- Sub-graph files ----

void setSubGraphPathSource(std::function<std::vector<SubGraphPathItem>()> source) {
  PathSource& s = pathSource();
  std::lock_guard guard(s.mutex);
  s.source = source ? std::move(source) : noItems;
}

std::vector<SubGraphPathItem> subGraphPathItems() {
  std::function<std::vector<SubGraphPathItem>()> source;
  {
    PathSource& s = pathSource();
    std::lock_guard guard(s.mutex);
    source = s.source;
  }
  return source();
}

std::wstring relinkSubGraphs(CGraphManager& manager) {
  std::lock_guard guard(manager.lock);
  if (!linkSubGraphsOrDrop(manager, false)) {
    appLog("Error", L"Sub-graphs: the drawing's copies expand beyond the import budget; none was made");
    return tr(L"FileError_ExpandsBeyondDrawing");
  }
  const std::vector<std::wstring> unlinked = unlinkedSubGraphs(manager);
  if (unlinked.empty()) return {};
  appLog("Error", L"Sub-graphs not loaded (id: contours)" + loggedList(unlinked));
  return tr(L"Msg_SubGraphNotLoaded") + L"\n" + shownList(unlinked);
}

std::set<int> namedSubGraphIds(const CGraphManager& manager) {
  std::set<int> ids;
  for (const IGraph* g : manager.graphs) {
    const auto* k = dynamic_cast<const CGlyContour*>(g);
    if (!k) continue;
    if (k->subGraphId > 0) ids.insert(k->subGraphId);
    else if (k->vision.subGraph > 0) ids.insert(k->vision.subGraph);
  }
  return ids;
}

SubGraphManagerMap readSubGraphFiles(const std::set<int>& ids, std::vector<std::wstring>& failures) {
  SubGraphManagerMap loaded;
  if (ids.empty()) return loaded;
  // Within the budget of the open that reads them (or one of their own).
  ExpansionBudget::Shared budget;
  std::vector<SubGraphPathItem> items = subGraphPathItems();
  items.erase(std::remove_if(items.begin(), items.end(), [&](const SubGraphPathItem& i) { return !ids.count(i.id); }),
              items.end());
  LoadProgress* progress = LoadProgress::current();
  if (progress) progress->enter(LoadProgress::Stage::SubGraphs, LoadProgress::Unit::Files, items.size());
  std::uint64_t done = 0;
  for (const SubGraphPathItem& item : items) {
    LoadProgress::checkpointCurrent();
    CSerialEng file;
    int format = 0;
    auto staged = std::make_unique<CGraphManager>();
    bool ok = false;
    bool noMemory = false;
    try {
      const std::filesystem::path path(platform::toUtf8(item.path));
      ok = openDrawing(file, path, format) && staged->load(file, format, false);
      if (ok) file.closeRead();
    } catch (const std::bad_alloc&) {
      ok = false;
      noMemory = true;
    } catch (const std::exception&) {
      ok = false;
    }
    if (progress) progress->setDone(++done);
    if (!ok) {
      // Passed over and named; the entries after it are read all the same.
      staged.reset();
      LoadProgress::checkpointCurrent();
      failures.push_back(L"[Sub file]" + errorText(file.getErrorCode(), noMemory) + L"\n" + item.path);
      continue;
    }
    std::unique_ptr<CGraphManager>& target = loaded[item.id];
    if (!target) target = std::make_unique<CGraphManager>();
    target->clear();
    commitDrawing(*staged, *target);
  }
  return loaded;
}

void tellSubGraphFailures(const std::vector<std::wstring>& failures) {
  const std::wstring text = subGraphFailureText(failures);
  if (!text.empty()) showPrompt(text);
}

int loadSubGraphFiles(const std::set<int>& ids) {
  // Read aside and put in place at once: the drawing may link sub-graphs meanwhile.
  std::vector<std::wstring> failures;
  SubGraphManagerMap loaded = readSubGraphFiles(ids, failures);
  replaceSubGraphManagers(std::move(loaded));
  tellSubGraphFailures(failures);
  return static_cast<int>(failures.size());
}

void loadSubGraphsNamedSince(CGraphManager& manager) {
  std::set<int> ids;
  {
    std::lock_guard guard(manager.lock);
    ids = namedSubGraphIds(manager);
  }
  for (int id : loadedSubGraphIds()) ids.erase(id);
  if (ids.empty()) return;
  std::vector<std::wstring> failures;
  SubGraphManagerMap loaded = readSubGraphFiles(ids, failures);
  addSubGraphManagers(std::move(loaded));
  for (const std::wstring& f : failures) appLog("Error", L"Sub-graph file not loaded: " + f);
}

std::wstring reloadSubGraphs(CGraphManager& manager) {
  std::set<int> ids;
  {
    std::lock_guard guard(manager.lock);
    ids = namedSubGraphIds(manager);
  }
  std::vector<std::wstring> failures;
  SubGraphManagerMap loaded = readSubGraphFiles(ids, failures);
  replaceSubGraphManagers(std::move(loaded));
  std::wstring told = subGraphFailureText(failures);
  const std::wstring links = relinkSubGraphs(manager);
  if (!links.empty()) told += (told.empty() ? L"" : L"\n") + links;
  return told;
}
