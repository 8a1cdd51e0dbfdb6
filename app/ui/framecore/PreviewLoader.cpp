/*
 * Turns a path into something drawable in three steps: read() picks a reader by kind and fills the
 * items, previewBox() places and boxes them, and previewPaths() flattens them into strips from
 * which the tiles are built. The order matters, because previewBox() may move the items and the
 * strips copy their coordinates. stopNow() is shared by the readers, the DXF batches and load(),
 * so they agree on whether a load was abandoned. A reader's failure comes back as refusal text,
 * not as an exception.
 */
#include "app/ui/framecore/PreviewLoader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "app/core/AppServices.h"
#include "app/core/LoadProgress.h"
#include "app/core/SerialEng.h"
#include "app/import/DxfParse.h"
#include "app/import/ImportErrors.h"
#include "app/import/PltFileParse.h"
#include "app/import/gcode/GCodeFileParse.h"
#include "app/model/Graph.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachProgram.h"
#include "platform/Text.h"

namespace {

std::filesystem::path pathOf(const std::wstring& p) { return std::filesystem::path(platform::toUtf8(p)); }

bool finite(const Rect2d& b) {
  return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

}  // namespace

namespace {

// The first item is assigned rather than included, so the default-constructed box never enters the
// union. Null entries are skipped, and a list holding nothing else counts as empty. The box means
// something only when the result is true.
bool unionOf(const std::vector<std::unique_ptr<IEditableGlyph>>& items, Rect2d& b) {
  bool any = false;
  for (const auto& p : items) {
    if (!p) continue;
    if (any) b.include(p->bounds);
    else b = p->bounds;
    any = true;
  }
  return any && finite(b);
}

}  // namespace

bool previewBox(std::vector<std::unique_ptr<IEditableGlyph>>& items, Rect2d& box) {
  Rect2d b;
  if (!unionOf(items, b)) return false;
  // One side over the limit moves both axes: a drawing with its lower left corner at (20000000, 5)
  // is shifted by (-20000000, -5) and then starts at the origin.
  if (b.minX < -kPreviewLimit || b.minY < -kPreviewLimit || b.maxX > kPreviewLimit || b.maxY > kPreviewLimit) {
    const Point2d shift{-b.minX, -b.minY};
    for (auto& p : items)
      if (p) p->translateXY(shift);
    // Taken again from the moved items: far out, their extents are below the coordinates' precision.
    if (!unionOf(items, b)) return false;
  }
  // A horizontal line at y = 5 has no height to scale a view by; widened, it spans -5 to 15.
  if (b.height() < 0.01) {
    b.minY -= 10.0;
    b.maxY += 10.0;
  }
  if (b.width() < 0.01) {
    b.minX -= 10.0;
    b.maxX += 10.0;
  }
  b.shrinkByFraction(-0.1);
  // The caller's box is written only on success, but the items may already have been moved when
  // false is returned.
  if (!finite(b)) return false;  // extents beyond the double range
  box = b;
  return true;
}

StripBatch previewPaths(const std::vector<std::unique_ptr<IEditableGlyph>>& items, const PreviewColours& colours) {
  StripBatch batch;
  batch.id = nextStripBatchId();
  const int layers = static_cast<int>(colours.size());
  // The layer indexes colours, so one outside 0 to 10 falls back to layer 0 instead of dropping
  // the item from every group.
  auto layerOf = [&](const IEditableGlyph& p) { return p.layer >= 0 && p.layer < layers ? p.layer : 0; };
  size_t vertices = 0;
  for (const auto& p : items)
    if (p && p->vertices.size() >= 2) vertices += p->vertices.size();
  batch.xy.reserve(2 * vertices);
  for (int layer = 0; layer < layers; ++layer) {
    StripBatch::Group group;
    group.red = colours[layer].red;
    group.green = colours[layer].green;
    group.blue = colours[layer].blue;
    group.firstStrip = batch.firsts.size();
    for (const auto& p : items) {
      if (!p || p->vertices.size() < 2 || layerOf(*p) != layer) continue;
      // firsts counts points, not floats: after a first strip of 3 points xy holds 6 values, so
      // the next strip starts at 3.
      batch.firsts.push_back(static_cast<int>(batch.xy.size() / 2));
      batch.counts.push_back(static_cast<int>(p->vertices.size()));
      for (const Point2d& v : p->vertices) {
        batch.xy.push_back(static_cast<float>(v.x));
        batch.xy.push_back(static_cast<float>(v.y));
      }
    }
    // Groups cover consecutive runs of strips: if layer 0 gave 4 strips and layer 1 gave 2, layer
    // 1 has firstStrip 4 and stripCount 2. A layer without strips gets no group.
    group.stripCount = batch.firsts.size() - group.firstStrip;
    if (group.stripCount > 0) batch.groups.push_back(group);
  }
  return batch;
}

PreviewLoader::PreviewLoader(std::function<bool()> stop, const PreviewColours& colours)
    : stop_(std::move(stop)), colours_(colours) {}

bool PreviewLoader::stopNow() {
  // Once true, stop_ is not asked again, so a callback that later answers false cannot revive a
  // load whose reader has already given up.
  if (!stopped_ && stop_ && stop_()) stopped_ = true;
  return stopped_;
}

std::unique_ptr<PreviewContent> PreviewLoader::load(const std::wstring& path) { return load(fileKindOf(path), path); }

std::unique_ptr<PreviewContent> PreviewLoader::load(FileKind kind, const std::wstring& path) {
  stopped_ = false;
  auto content = std::make_unique<PreviewContent>();
  content->path = path;
  std::wstring reason;
  try {
    const bool read = this->read(kind, path, content->items, reason);
    // Asked before the result is looked at: a reader that was stopped may return false, and that
    // must not appear as a refusal.
    if (stopNow()) {
      content->items.clear();
      return content;
    }
    if (!read) {
      content->items.clear();
      // Drawing and teach files say themselves that they could not be loaded.
      const bool imported = kind == FileKind::Dxf || kind == FileKind::Plt || kind == FileKind::GCode;
      content->refusal = imported ? tr(L"FileDlg_Msg_ImportFailed") + L"\n" + reason : reason;
      return content;
    }
    if (!previewBox(content->items, content->box)) {
      content->items.clear();
      return content;
    }
    content->paths = previewPaths(content->items, colours_);
    if (!content->paths.groups.empty() && !stopNow()) content->tiles = std::make_unique<StripBatchLod>(content->paths);
  } catch (const std::exception& e) {
    // A failure of any reader shows an empty preview with its reason.
    content->items.clear();
    content->paths.clear();
    content->tiles.reset();
    content->refusal = tr(L"FileDlg_Msg_ImportFailed") + L"\n" + importFailureText(e);
  } catch (...) {
    content->items.clear();
    content->paths.clear();
    content->tiles.reset();
    content->refusal = tr(L"FileDlg_Msg_ImportFailed");
  }
  return content;
}

bool PreviewLoader::read(FileKind kind, const std::wstring& path, GlyphList& items, std::wstring& reason) {
  switch (kind) {
    case FileKind::Dxf:
      return readDxf(path, items, reason);
    case FileKind::Drawing:
      return readDrawing(path, items, reason);
    case FileKind::GCode: {
      CGCodeFileParse parser;
      parser.stopRequested = [this] { return stopNow(); };
      if (parser.load(items, pathOf(path))) return true;
      items.clear();
      reason = parser.errorMessage();
      if (parser.errorLine() > 0)
        reason += L" (" + std::to_wstring(parser.errorLine()) + L", " + std::to_wstring(parser.errorColumn()) + L")";
      return false;
    }
    case FileKind::Plt: {
      CPltFileParse parser;
      parser.stopRequested = [this] { return stopNow(); };
      int code = 0;
      parser.load(items, path, &reason, false, &code);
      return code == 0;
    }
    case FileKind::Teach: {
      // A program of the preview's own: the operator's teach program stays as it is.
      CTeachProgram program;
      bool incomplete = false, tooLarge = false;
      if (program.loadTeachFile(pathOf(path), &incomplete, &tooLarge)) {
        items = std::move(program.primitives);
        return true;
      }
      reason = tr(L"FileError_LoadFileFailed");
      if (incomplete) reason += L"\n" + tr(L"FileError_Incomplete");
      if (tooLarge) reason += L"\n" + tr(L"FileError_ExpandsBeyondDrawing");
      return false;
    }
    case FileKind::None:
      break;
  }
  // A kind without a reader is no failure: it leaves items empty, which load() turns into an empty
  // preview without a reason.
  return true;
}

bool PreviewLoader::readDxf(const std::wstring& path, GlyphList& items, std::wstring& reason) {
  CDxfParse parser;
  parser.splinesAsPolylines = true;
  // The preview's progress (the worker's) shows the bytes read, then the entities converted.
  LoadProgress* progress = LoadProgress::current();
  if (progress) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(pathOf(path), ec);
    progress->enter(LoadProgress::Stage::Reading, LoadProgress::Unit::Bytes, ec ? 0 : size);
  }
  // The stop check also publishes the bytes read so far. It refers to the local parser, so it must
  // not outlive this call.
  parser.stopRequested = [this, progress, &parser] {
    if (progress) progress->setDone(parser.bytesRead());
    return stopNow();
  };
  if (!parser.read(path, &reason)) return false;
  if (parser.entityCount() == 0) return true;
  const size_t n = parser.entityCount();
  if (progress) progress->enter(LoadProgress::Stage::Reading, LoadProgress::Unit::Entities, n);
  // A stop leaves the loop with the items gathered so far, and true may still be returned; load()
  // then discards them.
  for (int batch = 1; !stopNow(); ++batch) {
    GlyphList part;
    const int left = parser.nextGlyphs(part, kDxfBatch);
    for (auto& p : part)
      if (p) items.push_back(std::move(p));
    // With 120 entities and left going 70, 20, 0, the progress shows 50, 100, 120. A negative left
    // counts as 0, because converted to size_t it would wrap.
    if (progress) progress->setDone(n - static_cast<size_t>(std::max(left, 0)));
    if (onDxfBatch) onDxfBatch(batch);
    if (left <= 0) break;
  }
  if (parser.errorCode() != 0) {
    // The file expands beyond what a drawing can hold, or memory ran out.
    items.clear();
    reason = parser.errorMessage();
    return false;
  }
  return true;
}

bool PreviewLoader::readDrawing(const std::wstring& path, GlyphList& items, std::wstring& reason) {
  std::vector<std::unique_ptr<IGraph>> graphs;
  int code = 0;
  // The graph reader counts its graphs into the preview's progress and ends once it is cancelled.
  if (LoadProgress* progress = LoadProgress::current())
    progress->enter(LoadProgress::Stage::Reading, LoadProgress::Unit::Contours);
  if (!readDrawingGraphs(pathOf(path), graphs, true, &code)) {
    if (stopNow()) return false;
    reason = tr(L"FileError_LoadFileFailed");
    if (code != 0) reason += L"\n" + tr(CSerialEng::errorTextKey(code));
    return false;
  }
  for (auto& g : graphs) {
    // The type check makes the cast below valid; other graph types, groups included, add nothing
    // to the preview.
    if (!g || g->type != GlyphType::Contour) continue;
    // The primitives take their contour's layer: the contour's colour, as the main view shows it.
    for (ContourElement& e : static_cast<CGlyContour&>(*g).elements) {
      if (!e.primitive) continue;
      e.primitive->layer = g->layer;
      // Moved out, because the contours are destroyed with graphs on return.
      items.push_back(std::move(e.primitive));
    }
  }
  return true;
}
