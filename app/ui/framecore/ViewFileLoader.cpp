#include "app/ui/framecore/ViewFileLoader.h"

#include <algorithm>
#include <exception>
#include <mutex>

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

// Clears the view's loading state however the load ends.
class LoadingScope {
 public:
  explicit LoadingScope(IFileLoadView& view) : view_(view) { view_.setLoading(true); }
  ~LoadingScope() {
    view_.clearLoadingPreview();
    view_.setLoading(false);
  }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;

 private:
  IFileLoadView& view_;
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
  showPrompt(tr(L"FileDlg_Msg_ImportFailed") + L"\n" + path + L"\n" + reason);
}

void ViewFileLoader::reportLeftOut(const std::wstring& path, const import::LeftOutEntities& leftOut) {
  if (leftOut.empty()) return;
  appLog("Warning", leftOut.logText(path));
  showPrompt(leftOut.message() + L"\n" + path);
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

void ViewFileLoader::dropAddedGraphs() {
  std::lock_guard guard(manager_.lock);
  if (manager_.graphs.empty()) return;
  // The added graphs belong to the drawing (their undo steps do not own them).
  commands_.undoTemporary();
  commands_.truncate(0);
  const std::vector<IGraph*> added = manager_.graphs;
  manager_.removeRange(0, static_cast<int>(added.size()));
  for (IGraph* g : added) delete g;
}

bool ViewFileLoader::load(FileKind kind, const std::wstring& path) {
  switch (kind) {
    case FileKind::Dxf: return loadDxf(path);
    case FileKind::Drawing: return loadDrawing(path);
    case FileKind::Plt: return loadPlt(path);
    case FileKind::GCode: return loadGCode(path);
    default: return false;
  }
}

namespace {

// The batches of a DXF load: preview while they come, then one hand-over to the drawing. False
// (nothing in all, the reason in error) when the conversion failed: the file expands beyond what
// a drawing can hold, or memory ran out.
bool runDxfBatches(CDxfParse& parser, IFileLoadView& view, GlyphList& all,
                   const std::function<void(int, const Rect2d&)>& onBatch, std::wstring& error) {
  const size_t n = parser.entityCount();
  const size_t batches = (n + ViewFileLoader::kDxfBatch - 1) / ViewFileLoader::kDxfBatch;
  Rect2d box;
  bool haveBox = false;
  for (size_t i = 0; i < batches; ++i) {
    GlyphList batch;
    parser.nextGlyphs(batch, ViewFileLoader::kDxfBatch);
    batch.erase(std::remove(batch.begin(), batch.end(), nullptr), batch.end());
    if (!batch.empty()) {
      const Rect2d batchBox = boundsOf(batch);
      if (!haveBox) box = firstBatchBox(batchBox);
      else box.include(batchBox);
      haveBox = true;
      view.showBox(box);
      std::vector<std::vector<Point2d>> outlines;
      outlines.reserve(batch.size());
      for (const auto& p : batch) outlines.push_back(p->vertices);
      view.appendLoadingPreview(std::move(outlines));
      for (auto& p : batch) all.push_back(std::move(p));
    }
    if (onBatch) onBatch(static_cast<int>(i) + 1, box);
    if (parser.errorCode() != 0) break;
  }
  if (parser.errorCode() == 0) return true;
  all.clear();
  error = parser.errorMessage();
  return false;
}

}  // namespace

void ViewFileLoader::appendPrimitives(GlyphList& primitives, bool farCheck, bool plt) {
  {
    std::lock_guard guard(manager_.lock);
    if (plt) {
      SmoothingOff off(block_);
      manager_.appendImported(primitives);
    } else {
      manager_.appendImported(primitives);
    }
    if (farCheck) {
      manager_.refreshBounds();
      const Rect2d b = manager_.bounds;
      if (!manager_.graphs.empty() && isFarDrawing(b)) manager_.translateXY({-b.minX, -b.minY}, false);
    }
  }
  fitToDrawing();
}

bool ViewFileLoader::loadDxf(const std::wstring& path) {
  try {
    std::wstring error;
    bool refused = false;
    import::LeftOutEntities leftOut;
    {
      LoadingScope loading(view_);
      GlyphList all;
      {
        // The reader and its entities go before the joining, which needs the most memory.
        CDxfParse parser;
        refused = !parser.read(path, &error);
        if (!refused && parser.entityCount() == 0) return true;
        if (!refused) refused = !runDxfBatches(parser, view_, all, onDxfBatch, error);
        if (!refused) leftOut = parser.leftOut();
      }
      if (!all.empty()) appendPrimitives(all, true, false);
    }
    // Messages wait until the view shows the drawing again.
    if (refused) {
      report(path, error);
      return false;
    }
    reportLeftOut(path, leftOut);
    return true;
  } catch (const std::exception& e) {
    dropAddedGraphs();
    report(path, importFailureText(e));
  } catch (...) {
    dropAddedGraphs();
    report(path, dxfErrorMessage(DxfErrUnknown));
  }
  return false;
}

bool ViewFileLoader::readPrimitivesOf(FileKind kind, const std::wstring& path, GlyphList& out,
                                      import::LeftOutEntities& leftOut) {
  out.clear();
  leftOut = import::LeftOutEntities();
  switch (kind) {
    case FileKind::Dxf: {
      CDxfParse parser;
      std::wstring error;
      if (!parser.read(path, &error)) {
        report(path, error);
        return false;
      }
      while (parser.entityCount() > 0) {
        GlyphList batch;
        const int left = parser.nextGlyphs(batch, kDxfBatch);
        for (auto& p : batch)
          if (p) out.push_back(std::move(p));
        if (left <= 0) break;
      }
      if (parser.errorCode() != 0) {
        out.clear();
        report(path, parser.errorMessage());
        return false;
      }
      leftOut = parser.leftOut();
      return true;
    }
    case FileKind::Plt: {
      CPltFileParse parser;
      std::wstring error;
      int code = 0;
      parser.load(out, path, &error, true, &code);
      if (code != 0) {
        report(path, error);
        return false;
      }
      leftOut = parser.leftOut();
      return true;
    }
    case FileKind::GCode: {
      CGCodeFileParse parser;
      if (!parser.load(out, pathOf(path))) {
        std::wstring reason = parser.errorMessage();
        if (parser.errorLine() > 0)
          reason += L" (" + std::to_wstring(parser.errorLine()) + L", " + std::to_wstring(parser.errorColumn()) + L")";
        report(path, reason);
        return false;
      }
      leftOut = parser.leftOut();
      return true;
    }
    default:
      return false;
  }
}

bool ViewFileLoader::loadPlt(const std::wstring& path) {
  try {
    GlyphList primitives;
    import::LeftOutEntities leftOut;
    if (!readPrimitivesOf(FileKind::Plt, path, primitives, leftOut)) return false;
    if (!primitives.empty()) appendPrimitives(primitives, true, true);
    reportLeftOut(path, leftOut);
    return true;
  } catch (const std::exception& e) {
    dropAddedGraphs();
    report(path, importFailureText(e));
  } catch (...) {
    dropAddedGraphs();
    report(path, dxfErrorMessage(DxfErrUnknown));
  }
  return false;
}

bool ViewFileLoader::loadGCode(const std::wstring& path) {
  try {
    GlyphList primitives;
    import::LeftOutEntities leftOut;
    if (!readPrimitivesOf(FileKind::GCode, path, primitives, leftOut)) return false;
    if (!primitives.empty()) appendPrimitives(primitives, false, false);
    reportLeftOut(path, leftOut);
    return true;
  } catch (const std::exception& e) {
    dropAddedGraphs();
    report(path, importFailureText(e));
  } catch (...) {
    dropAddedGraphs();
    report(path, dxfErrorMessage(DxfErrUnknown));
  }
  return false;
}

bool ViewFileLoader::replaceWith(FileKind kind, const std::wstring& path) {
  // Once the drawing is cleared, a read that fails leaves it empty, never half-made.
  bool cleared = false;
  try {
    switch (kind) {
      case FileKind::Dxf: {
        std::wstring error;
        bool refused = false;
        import::LeftOutEntities leftOut;
        {
          LoadingScope loading(view_);
          GlyphList all;
          {
            auto parser = std::make_unique<CDxfParse>();
            refused = !parser->read(path, &error);
            if (!refused && parser->entityCount() > 0) refused = !runDxfBatches(*parser, view_, all, onDxfBatch, error);
            if (!refused) leftOut = parser->leftOut();
          }
          if (!refused) {
            // Only a file that converted replaces the drawing.
            clearDrawingAndHistory();
            cleared = true;
            if (!all.empty()) appendPrimitives(all, true, false);
            else fitToDrawing();
          }
        }
        // Messages wait until the view shows the drawing again: a refused file leaves it as it was.
        if (refused) {
          report(path, error);
          return false;
        }
        reportLeftOut(path, leftOut);
        return true;
      }
      case FileKind::Plt:
      case FileKind::GCode: {
        GlyphList primitives;
        import::LeftOutEntities leftOut;
        if (!readPrimitivesOf(kind, path, primitives, leftOut)) return false;
        clearDrawingAndHistory();
        cleared = true;
        if (!primitives.empty()) appendPrimitives(primitives, kind == FileKind::Plt, kind == FileKind::Plt);
        reportLeftOut(path, leftOut);
        return true;
      }
      case FileKind::Drawing:
        return replaceWithDrawing(path);
      default:
        return false;
    }
  } catch (const std::exception& e) {
    if (cleared) clearDrawingAndHistory();
    report(path, importFailureText(e));
  } catch (...) {
    if (cleared) clearDrawingAndHistory();
    report(path, dxfErrorMessage(DxfErrUnknown));
  }
  return false;
}

bool ViewFileLoader::importCopies(FileKind kind, const std::wstring& path, int copies) {
  std::vector<std::unique_ptr<IGraph>> graphs;
  if (!readCopies(kind, path, graphs, copies)) return false;
  try {
    placeImportedCopies(std::move(graphs), copies);
    return true;
  } catch (const std::exception& e) {
    report(path, importFailureText(e));
  } catch (...) {
    report(path, dxfErrorMessage(DxfErrUnknown));
  }
  return false;
}

bool ViewFileLoader::readCopies(FileKind kind, const std::wstring& path, std::vector<std::unique_ptr<IGraph>>& graphs,
                                int copies) {
  graphs.clear();
  try {
    if (kind == FileKind::Drawing) {
      if (!readDrawingCopies(path, graphs)) return false;
    } else {
      GlyphList primitives;
      import::LeftOutEntities leftOut;
      if (!readPrimitivesOf(kind, path, primitives, leftOut)) return false;
      reportLeftOut(path, leftOut);
      std::vector<CGlyContour*> contours;
      if (kind == FileKind::Plt) {
        SmoothingOff off(block_);
        CGraphManager::buildImportedContours(contours, primitives);
      } else {
        CGraphManager::buildImportedContours(contours, primitives);
      }
      for (CGlyContour* c : contours)
        if (c) graphs.emplace_back(c);
    }
    // Copies of the file are refused before any is made.
    if (copies > 1 && !copiesFitTheBudget(graphs, copies)) {
      graphs.clear();
      if (kind == FileKind::Drawing) {
        showPrompt(tr(L"FileError_LoadFileFailed") + L"\n" + path + L"\n" + tr(L"FileError_ExpandsBeyondDrawing"));
      } else {
        report(path, tr(L"FileError_ExpandsBeyondDrawing"));
      }
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    graphs.clear();
    report(path, importFailureText(e));
  } catch (...) {
    graphs.clear();
    report(path, dxfErrorMessage(DxfErrUnknown));
  }
  return false;
}

void ViewFileLoader::placeImportedCopies(std::vector<std::unique_ptr<IGraph>> graphs, int copies) {
  graphs.erase(std::remove(graphs.begin(), graphs.end(), nullptr), graphs.end());
  if (graphs.empty()) return;
  if (copies < 1) copies = 1;

  Rect2d b = graphs.front()->bounds;
  for (const auto& g : graphs) b.include(g->bounds);
  {
    std::lock_guard guard(manager_.lock);
    Rect2d d;
    manager_.computeBounds(d, false);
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
    std::vector<IGraph*> placed;
    placed.reserve(graphs.size());
    for (auto& g : graphs) placed.push_back(g.release());
    manager_.appendRecorded(placed);
  }
  fitToDrawing();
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
