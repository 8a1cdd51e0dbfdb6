#include "app/ui/framecore/ViewFileLoader.h"

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/editing/EditableGlyph.h"
#include "app/editing/ExpansionBudget.h"
#include "app/import/DxfParse.h"
#include "app/import/ImportErrors.h"
#include "app/import/PltFileParse.h"
#include "app/import/gcode/GCodeFileParse.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyBendPipe.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/viewcore/StripLod.h"
#include "platform/Text.h"
#include "shared/DxfErrorTexts.h"
#include "shared/SysParaBlock.h"

namespace fs = std::filesystem;

namespace {

constexpr double kFarLimit = 5000.0;
constexpr double kCopyGap = 3.0;

fs::path pathOf(const std::wstring& p) { return fs::path(platform::toUtf8(p)); }

Rect2d boundsOf(const GlyphList& list, size_t from = 0) {
  Rect2d box;
  bool first = true;
  for (size_t i = from; i < list.size(); ++i) {
    if (!list[i]) continue;
    if (first) box = list[i]->bounds;
    else box.include(list[i]->bounds);
    first = false;
  }
  return box;
}

// Switches the import smoothing off for the life of the object (PLT drawings are smooth already).
class SmoothingOff {
 public:
  explicit SmoothingOff(SysParaBlock& block) : flag_(block.graph.importGraph.IsAutoSmoothGraph), saved_(flag_) {
    flag_ = false;
  }
  ~SmoothingOff() { flag_ = saved_; }
  SmoothingOff(const SmoothingOff&) = delete;
  SmoothingOff& operator=(const SmoothingOff&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// Keeps the box the view shows as the load begins and shows it again when the load ends without
// putting anything in (cancelled, refused, failed): what the read showed of the file goes.
class BoxKeeper {
 public:
  explicit BoxKeeper(IFileLoadView& view) : view_(view) { view_.keepBox(); }
  ~BoxKeeper() {
    if (armed_) view_.restoreKeptBox();
  }
  BoxKeeper(const BoxKeeper&) = delete;
  BoxKeeper& operator=(const BoxKeeper&) = delete;
  // The drawing changed and the view shows it: the kept box is not shown again.
  void release() { armed_ = false; }

 private:
  IFileLoadView& view_;
  bool armed_ = true;
};

// Whether `copies` of the graphs fit the budget of one file: their primitives, and the outline
// points of those whose outlines are sampled (all but segments and points).
bool copiesFitTheBudget(const std::vector<std::unique_ptr<IGraph>>& graphs, int copies) {
  std::size_t primitives = 0, points = 0;
  auto add = [&](const CGlyContour& contour) {
    primitives += contour.elements.size();
    for (const ContourElement& e : contour.elements) {
      const int type = e.primitive ? e.primitive->type : GlyphType::Point;
      if (type != GlyphType::Segment && type != GlyphType::Point) points += e.primitive->vertices.size();
    }
  };
  for (const auto& g : graphs) {
    if (!g) continue;
    if (g->type == GlyphType::Contour) add(static_cast<const CGlyContour&>(*g));
    if (g->type == GlyphType::Group)
      for (const auto& m : static_cast<const CGlyBendPipe&>(*g).getMembers())
        if (m) add(*m);
  }
  // The file states one copy; the others are what it makes beyond that.
  const std::size_t more = static_cast<std::size_t>(std::max(copies, 1)) - 1;
  const double big = 1e15;
  if (static_cast<double>(primitives) * more > big || static_cast<double>(points) * more > big) return false;
  return ::copiesFitTheBudget(primitives, points, primitives * more, points * more);
}

}  // namespace

Rect2d loadFitBox(Rect2d b) {
  if (b.width() < 0.002) b.maxX = b.minX + 0.002;
  if (b.height() < 0.002) b.maxY = b.minY + 0.002;
  const double dx = 0.1 * b.width() * 0.5;
  const double dy = 0.1 * b.height() * 0.5;
  return Rect2d(b.minX - dx, b.minY - dy, b.maxX + dx, b.maxY + dy);
}

Rect2d firstBatchBox(Rect2d b) {
  if (b.height() < 0.05) {
    b.minY -= 0.025;
    b.maxY += 0.025;
  }
  if (b.width() < 0.05) {
    b.minX -= 0.025;
    b.maxX += 0.025;
  }
  return b;
}

bool isFarDrawing(const Rect2d& b) {
  return b.minX < -kFarLimit || b.maxX > kFarLimit || b.minY < -kFarLimit || b.maxY > kFarLimit;
}

ViewFileLoader::ViewFileLoader(IFileLoadView& view, CGraphManager& manager, CCmdDeque& commands, SysParaBlock& block)
    : view_(view), manager_(manager), commands_(commands), block_(block) {}

void ViewFileLoader::report(const std::wstring& path, const std::wstring& reason) {
  appLog("Error", L"Import of " + path + L" failed: " + reason);
  tell(tr(L"FileDlg_Msg_ImportFailed") + L"\n" + path + L"\n" + reason);
}

void ViewFileLoader::tell(const std::wstring& text) {
  if (holdMessages_) held_.push_back(text);
  else showPrompt(text);
}

void ViewFileLoader::reportLeftOut(const std::wstring& path, const import::LeftOutEntities& leftOut) {
  if (leftOut.empty()) return;
  appLog("Warning", leftOut.logText(path));
  tell(leftOut.message() + L"\n" + path);
}

void ViewFileLoader::fitToDrawing() {
  Rect2d bounds;
  {
    std::lock_guard guard(manager_.lock);
    manager_.getViewBounds(bounds, false, true);
  }
  view_.showBox(loadFitBox(bounds));
}

void ViewFileLoader::clearDrawingAndHistory() {
  std::lock_guard guard(manager_.lock);
  commands_.undoTemporary();
  manager_.clear();
  commands_.truncate(0);
}

void ViewFileLoader::dropAddedGraphs(const ICmd* before) {
  std::lock_guard guard(manager_.lock);
  // Undone, the load's steps own what they added; dropped, they delete it.
  while (commands_.current() && commands_.current() != before) {
    if (!commands_.undo()) break;
  }
  commands_.truncate(commands_.top() + 1);
  manager_.refreshBounds();
}

bool ViewFileLoader::load(FileKind kind, const std::wstring& path, LoadProgress* progress) {
  switch (kind) {
    case FileKind::Dxf: return loadDxf(path, progress);
    case FileKind::Drawing: return loadDrawing(path, progress);
    case FileKind::Plt: return loadPlt(path, progress);
    case FileKind::GCode: return loadGCode(path, progress);
    default:
      cancelled_ = false;
      return false;
  }
}

namespace {

std::uint64_t fileBytes(const std::wstring& path) {
  std::error_code ec;
  const auto size = fs::file_size(pathOf(path), ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// The load's progress: the caller's, or one of the load's own that nobody cancels; the thread's
// current one while it lives.
class ProgressRun {
 public:
  explicit ProgressRun(LoadProgress* given) : progress_(given ? *given : own_), scope_(progress_) {}
  LoadProgress& operator*() { return progress_; }
  LoadProgress* operator->() { return &progress_; }

 private:
  LoadProgress own_;
  LoadProgress& progress_;
  LoadProgress::Scope scope_;
};

// The batches of a DXF load: each batch's outlines handed to the view's preview at once (with a
// view), then one hand-over of all to the caller. False (nothing in all, the reason in error) when the conversion
// failed: the file expands beyond what a drawing can hold, or memory ran out. A cancelled load
// throws LoadCancelled between two batches.
bool runDxfBatches(CDxfParse& parser, IFileLoadView* view, GlyphList& all,
                   const std::function<void(int, const Rect2d&)>& onBatch, std::wstring& error, LoadProgress& progress) {
  const size_t n = parser.entityCount();
  const size_t batches = (n + ViewFileLoader::kDxfBatch - 1) / ViewFileLoader::kDxfBatch;
  progress.enter(LoadProgress::Stage::Reading, LoadProgress::Unit::Entities, n);
  all.reserve(n);
  Rect2d box;
  bool haveBox = false;
  for (size_t i = 0; i < batches; ++i) {
    progress.checkpoint();
    GlyphList batch;
    parser.nextGlyphs(batch, ViewFileLoader::kDxfBatch);
    batch.erase(std::remove(batch.begin(), batch.end(), nullptr), batch.end());
    if (!batch.empty()) {
      const Rect2d batchBox = boundsOf(batch);
      if (!haveBox) box = firstBatchBox(batchBox);
      else box.include(batchBox);
      haveBox = true;
      if (view) {
        view->showBox(box);
        std::vector<std::vector<Point2d>> outlines;
        outlines.reserve(batch.size());
        for (const auto& p : batch) outlines.push_back(p->vertices.toVector());
        view->appendLoadingPreview(std::move(outlines));
      }
      for (auto& p : batch) all.push_back(std::move(p));
    }
    progress.setDone(std::min(n, (i + 1) * static_cast<size_t>(ViewFileLoader::kDxfBatch)));
    if (onBatch) onBatch(static_cast<int>(i) + 1, box);
    if (parser.errorCode() != 0) break;
  }
  if (parser.errorCode() == 0) return true;
  all.clear();
  error = parser.errorMessage();
  return false;
}

}  // namespace

bool ViewFileLoader::loadDxf(const std::wstring& path, LoadProgress* progress) {
  return importInto(FileKind::Dxf, path, false, progress);
}

bool ViewFileLoader::loadPlt(const std::wstring& path, LoadProgress* progress) {
  return importInto(FileKind::Plt, path, false, progress);
}

bool ViewFileLoader::loadGCode(const std::wstring& path, LoadProgress* progress) {
  return importInto(FileKind::GCode, path, false, progress);
}

bool ViewFileLoader::importInto(FileKind kind, const std::wstring& path, bool replace, LoadProgress* given) {
  // Messages wait until the view shows the drawing again.
  holdMessages_ = true;
  const bool read = importHeld(kind, path, replace, given);
  holdMessages_ = false;
  for (const std::wstring& text : std::exchange(held_, {})) showPrompt(text);
  return read;
}

bool ViewFileLoader::importHeld(FileKind kind, const std::wstring& path, bool replace, LoadProgress* given) {
  cancelled_ = false;
  ProgressRun progress(given);
  // Set once the drawing may have changed: a failure from there on takes out what the load put in
  // (a replacement leaves the drawing empty).
  bool touched = false;
  const ICmd* before = nullptr;  // the history's top before the commit
  try {
    std::wstring error;
    bool refused = false;
    import::LeftOutEntities leftOut;
    {
      // The drawing is held while the file is read and joined, whatever its kind: the view takes
      // no input on it and no job starts on it. A DXF load shows its preview meanwhile; the
      // preview goes when the drawing shows.
      LoadingScope loading(view_);
      // Gone before the loading state: the view leaves it at the box it shows from then on.
      BoxKeeper keeper(view_);
      GlyphList primitives;
      bool nothing = false;  // a DXF without entities
      if (kind == FileKind::Dxf) {
        // The reader and its entities go before the joining, which needs the most memory.
        auto parser = std::make_unique<CDxfParse>();
        progress->enter(LoadProgress::Stage::Reading, LoadProgress::Unit::Bytes, fileBytes(path));
        CDxfParse* reader = parser.get();
        parser->stopRequested = [reader, &progress] {
          progress->setDone(reader->bytesRead());
          return progress->cancelled();
        };
        refused = !parser->read(path, &error);
        if (parser->cancelled()) throw LoadCancelled();
        nothing = !refused && parser->entityCount() == 0;
        if (!refused && !nothing) refused = !runDxfBatches(*parser, &view_, primitives, onDxfBatch, error, *progress);
        if (!refused) leftOut = parser->leftOut();
      } else {
        refused = !readPrimitivesOf(kind, path, primitives, leftOut, *progress);
        error.clear();  // reported by the reader
      }
      if (refused && kind != FileKind::Dxf) return false;
      if (!refused && (replace || !primitives.empty())) {
        // Joined and ordered aside: the drawing stays as it is (and free) until the commit.
        bool alone = replace;
        if (!alone) {
          std::lock_guard guard(manager_.lock);
          alone = manager_.graphs.empty();
        }
        if (onJoin) onJoin();
        const bool read = !primitives.empty();
        ImportedContours prepared;
        {
          // PLT drawings are smooth already: their import does not smooth them again.
          std::optional<SmoothingOff> off;
          if (kind == FileKind::Plt) off.emplace(block_);
          CGraphManager::prepareImported(primitives, prepared, alone);
        }
        progress->checkpoint();
        // A far drawing that will be the whole drawing is moved to the origin here, aside; the
        // commit records the move as the translation of the drawing would.
        const bool farCheck = kind != FileKind::GCode;
        std::optional<Point2d> moved;
        if (farCheck && alone && !prepared.contours.empty()) {
          Rect2d b = prepared.contours.front()->bounds;
          for (const CGlyContour* c : prepared.contours) b.include(c->bounds);
          if (isFarDrawing(b) && CGraphManager::movesXY({-b.minX, -b.minY})) {
            moved = Point2d{-b.minX, -b.minY};
            for (CGlyContour* c : prepared.contours) c->translateXY(*moved);
            prepared.refreshBoundsAside();
          }
        }
        progress->checkpoint();
        // The join's and the tree's working memory is free now: the pages go back to the system
        // before the batch takes its own, so that the two never count together.
        ::malloc_trim(0);
        // The batch the view draws the drawing from, and its tiles, made here rather than by its
        // first frame.
        prepared.preparePaths();
        progress->checkpoint();
        if (const StripBatch* batch = prepared.paths.asideBatch(); batch && batch->id != 0)
          offerStripBatchLod(batch->id, std::make_unique<StripBatchLod>(*batch));
        progress->checkpoint();
        {
          std::lock_guard guard(manager_.lock);
          before = commands_.current();
          touched = true;
          if (replace) {
            commands_.undoTemporary();
            manager_.clear();
            commands_.truncate(0);
          }
          if (moved && !manager_.graphs.empty()) {
            // Graphs came into the drawing meanwhile: the whole drawing is looked at below.
            for (CGlyContour* c : prepared.contours) c->translateXY({-moved->x, -moved->y});
            prepared.refreshBoundsAside();
            moved.reset();
          }
          if (!prepared.contours.empty()) {
            std::optional<SmoothingOff> off;
            if (kind == FileKind::Plt) off.emplace(block_);
            manager_.commitImported(prepared);
          }
          if (moved) {
            manager_.recordTranslationXY(*moved);
          } else if (farCheck) {
            manager_.refreshBounds();
            const Rect2d b = manager_.bounds;
            if (!manager_.graphs.empty() && isFarDrawing(b)) manager_.translateXY({-b.minX, -b.minY}, false);
          }
          manager_.adoptPreparedPaths(prepared);
        }
        if (read || kind == FileKind::Dxf || replace) fitToDrawing();
        keeper.release();
      }
      if (nothing && !replace) return true;
    }
    // Messages wait until the view shows the drawing again: a refused file leaves it as it was.
    if (refused) {
      report(path, error);
      return false;
    }
    reportLeftOut(path, leftOut);
    return true;
  } catch (const LoadCancelled&) {
    cancelled_ = true;
    // Cancelled in the commit (it orders a drawing that had graphs with stop checks): what the
    // load put in goes.
    if (touched) undoCommit(replace, before);
  } catch (const std::exception& e) {
    if (touched) undoCommit(replace, before);
    report(path, importFailureText(e));
  } catch (...) {
    if (touched) undoCommit(replace, before);
    report(path, dxfErrorMessage(DxfErrUnknown));
  }
  return false;
}

void ViewFileLoader::undoCommit(bool replace, const ICmd* before) {
  if (replace) clearDrawingAndHistory();
  else dropAddedGraphs(before);
}

bool ViewFileLoader::readPrimitivesOf(FileKind kind, const std::wstring& path, GlyphList& out,
                                      import::LeftOutEntities& leftOut, LoadProgress& progress, bool preview) {
  out.clear();
  leftOut = import::LeftOutEntities();
  progress.enter(LoadProgress::Stage::Reading, LoadProgress::Unit::Bytes, fileBytes(path));
  switch (kind) {
    case FileKind::Dxf: {
      CDxfParse parser;
      std::wstring error;
      parser.stopRequested = [&parser, &progress] {
        progress.setDone(parser.bytesRead());
        return progress.cancelled();
      };
      if (!parser.read(path, &error)) {
        if (parser.cancelled()) throw LoadCancelled();
        report(path, error);
        return false;
      }
      if (parser.entityCount() > 0 &&
          !runDxfBatches(parser, preview ? &view_ : nullptr, out, onDxfBatch, error, progress)) {
        report(path, error);
        return false;
      }
      leftOut = parser.leftOut();
      return true;
    }
    case FileKind::Plt: {
      CPltFileParse parser;
      parser.stopRequested = [&progress] { return progress.cancelled(); };
      std::wstring error;
      int code = 0;
      parser.load(out, path, &error, true, &code);
      if (code == DxfErrCancelled || progress.cancelled()) throw LoadCancelled();
      if (code != 0) {
        report(path, error);
        return false;
      }
      leftOut = parser.leftOut();
      return true;
    }
    case FileKind::GCode: {
      CGCodeFileParse parser;
      parser.stopRequested = [&progress] { return progress.cancelled(); };
      if (!parser.load(out, pathOf(path))) {
        if (progress.cancelled()) throw LoadCancelled();
        std::wstring reason = parser.errorMessage();
        if (parser.errorLine() > 0)
          reason += L" (" + std::to_wstring(parser.errorLine()) + L", " + std::to_wstring(parser.errorColumn()) + L")";
        report(path, reason);
        return false;
      }
      progress.checkpoint();
      leftOut = parser.leftOut();
      return true;
    }
    default:
      return false;
  }
}

bool ViewFileLoader::replaceWith(FileKind kind, const std::wstring& path, LoadProgress* progress) {
  switch (kind) {
    case FileKind::Dxf:
    case FileKind::Plt:
    case FileKind::GCode:
      return importInto(kind, path, true, progress);
    case FileKind::Drawing:
      return drawingFileInto(path, true, progress);
    default:
      cancelled_ = false;
      return false;
  }
}

bool ViewFileLoader::importCopies(FileKind kind, const std::wstring& path, int copies, LoadProgress* given,
                                  bool clearHistory) {
  // Messages wait until the view shows the drawing again.
  holdMessages_ = true;
  const bool added = addCopies(kind, path, copies, given, clearHistory);
  holdMessages_ = false;
  for (const std::wstring& text : std::exchange(held_, {})) showPrompt(text);
  return added;
}

bool ViewFileLoader::addCopies(FileKind kind, const std::wstring& path, int copies, LoadProgress* given,
                               bool clearHistory) {
  ProgressRun progress(given);
  // The drawing is held while the file is read and joined: the view shows what is read, takes no
  // input on the drawing, and no job starts on it. The view leaves that state after its last fit.
  LoadingScope loading(view_);
  BoxKeeper keeper(view_);
  std::vector<std::unique_ptr<IGraph>> graphs;
  if (!readCopies(kind, path, graphs, copies, &*progress, true)) return false;
  try {
    // A Cancel that came while the last stage ended is taken: nothing has changed yet.
    progress->checkpoint();
    if (placeImportedCopies(std::move(graphs), copies, clearHistory)) keeper.release();
    return true;
  } catch (const LoadCancelled&) {
    cancelled_ = true;
  } catch (const std::exception& e) {
    report(path, importFailureText(e));
  } catch (...) {
    report(path, dxfErrorMessage(DxfErrUnknown));
  }
  return false;
}

bool ViewFileLoader::readCopies(FileKind kind, const std::wstring& path, std::vector<std::unique_ptr<IGraph>>& graphs,
                                int copies, LoadProgress* given, bool preview) {
  cancelled_ = false;
  graphs.clear();
  ProgressRun progress(given);
  try {
    if (kind == FileKind::Drawing) {
      if (!readDrawingCopies(path, graphs)) {
        if (progress->cancelled()) throw LoadCancelled();
        return false;
      }
    } else {
      GlyphList primitives;
      import::LeftOutEntities leftOut;
      if (!readPrimitivesOf(kind, path, primitives, leftOut, *progress, preview)) return false;
      std::vector<CGlyContour*> contours;
      if (onJoin) onJoin();
      progress->checkpoint();
      progress->enter(LoadProgress::Stage::Joining, LoadProgress::Unit::Primitives, primitives.size());
      if (kind == FileKind::Plt) {
        SmoothingOff off(block_);
        CGraphManager::buildImportedContours(contours, primitives);
      } else {
        CGraphManager::buildImportedContours(contours, primitives);
      }
      for (CGlyContour* c : contours)
        if (c) graphs.emplace_back(c);
      progress->checkpoint();
      reportLeftOut(path, leftOut);
    }
    // Copies of the file are refused before any is made.
    if (copies > 1 && !copiesFitTheBudget(graphs, copies)) {
      graphs.clear();
      if (kind == FileKind::Drawing) {
        tell(tr(L"FileError_LoadFileFailed") + L"\n" + path + L"\n" + tr(L"FileError_ExpandsBeyondDrawing"));
      } else {
        report(path, tr(L"FileError_ExpandsBeyondDrawing"));
      }
      return false;
    }
    return true;
  } catch (const LoadCancelled&) {
    graphs.clear();
    cancelled_ = true;
  } catch (const std::exception& e) {
    graphs.clear();
    report(path, importFailureText(e));
  } catch (...) {
    graphs.clear();
    report(path, dxfErrorMessage(DxfErrUnknown));
  }
  return false;
}

bool ViewFileLoader::placeImportedCopies(std::vector<std::unique_ptr<IGraph>> graphs, int copies, bool clearHistory) {
  graphs.erase(std::remove(graphs.begin(), graphs.end(), nullptr), graphs.end());
  if (graphs.empty()) return false;
  if (copies < 1) copies = 1;

  Rect2d b = graphs.front()->bounds;
  for (const auto& g : graphs) b.include(g->bounds);
  Rect2d d;
  {
    std::lock_guard guard(manager_.lock);
    manager_.computeBounds(d, false);
  }
  // Placed and copied aside: the drawing's lock is held only to put them in.
  const Rect2d w = view_.workArea();
  Point2d offset;
  if (w.height() > d.height() + b.height() || copies > 1) offset = {d.minX - b.minX, d.maxY + kCopyGap - b.minY};
  else offset = {d.maxX + kCopyGap - b.minX, d.minY - b.minY};
  const size_t n = graphs.size();
  for (auto& g : graphs) g->translateXY(offset);
  for (int k = 1; k < copies; ++k) {
    const Point2d step{k * (b.width() + kCopyGap), 0.0};
    for (size_t i = 0; i < n; ++i) {
      graphs.push_back(graphs[i]->clone());
      graphs.back()->translateXY(step);
    }
  }
  // The manual sort's cursor as the batch takes it.
  const auto cursorOf = [this] {
    return std::min(manager_.manualSortCursor, static_cast<int>(manager_.graphs.size()) - 1);
  };
  GraphDrawCache paths;
  {
    std::lock_guard guard(manager_.lock);
    std::vector<IGraph*> placed;
    placed.reserve(graphs.size());
    if (clearHistory) commands_.truncate(0);
    for (auto& g : graphs) placed.push_back(g.release());
    manager_.appendRecorded(placed);
    // The batch the view draws the whole drawing from, made here rather than by its first frame
    // (which would hold the window for as long).
    paths.prepareAside(manager_.graphs, cursorOf());
  }
  // Its tiles too, off the drawing's lock; the batch is taken when the drawing still looks so.
  if (const StripBatch* batch = paths.asideBatch(); batch && batch->id != 0)
    offerStripBatchLod(batch->id, std::make_unique<StripBatchLod>(*batch));
  {
    std::lock_guard guard(manager_.lock);
    manager_.drawCache.adopt(paths, manager_.graphs, cursorOf());
  }
  fitToDrawing();
  return true;
}

bool ViewFileLoader::saveDxf(const std::wstring& path) {
  CDxfParse writer;
  std::vector<CGraphManager::PathElement> elements;
  std::lock_guard guard(manager_.lock);
  manager_.collectPathElements(elements);
  // Each element as its contour runs through it, on the contour's layer.
  writer.glyphs.reserve(elements.size());
  for (const CGraphManager::PathElement& e : elements) writer.glyphs.push_back({e.primitive, e.direction < 0, e.layer});
  return writer.write(path);
}
