#pragma once
// The open dialog's preview of a file, without its window: the file read by the kind the open
// command gives its name (fileKindOf) with the readers of the real load (DXF with splines as
// polylines, G-code, PLT without merging, the graph section of a drawing file, a teach file into
// a teach program of its own), its primitives placed and boxed for the view and their drawing
// polylines gathered into one strip batch.
//
// Threads: a loader serves one thread at a time (the preview worker); it touches neither the
// main drawing nor its teach program.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/model/Geometry.h"
#include "app/model/GlyphPainter.h"
#include "app/ui/framecore/FileKinds.h"
#include "app/ui/viewcore/StripLod.h"

// The path colour of each process layer.
struct PreviewColour {
  double red = 1.0, green = 1.0, blue = 1.0;
};
using PreviewColours = std::array<PreviewColour, 11>;

// What the preview of one file shows.
struct PreviewContent {
  std::wstring path;
  // The primitives read, moved to the origin when the drawing leaves the limit box.
  std::vector<std::unique_ptr<IEditableGlyph>> items;
  // Their polylines, one group per layer in the layer's colour (single points draw nothing).
  StripBatch paths;
  // The tiles of paths, made with them (off the window's thread), until the view's painter takes
  // them.
  std::unique_ptr<StripBatchLod> tiles;
  // The box to show (before the window's aspect is applied); meaningful when items is not empty.
  Rect2d box;
  // Why a file of a previewed kind shows nothing: the reader's refusal, as the open command
  // reports it ("The file could not be imported:" and the reason); empty otherwise.
  std::wstring refusal;
};

// The preview's limit box: -kPreviewLimit to kPreviewLimit in x and y.
inline constexpr double kPreviewLimit = 10000000.0;

// The box of the items: their bounds (the items moved by (-left, -bottom) first when the bounds
// are not inside the limit box), a side thinner than 0.01 widened by 10 on both sides, then grown
// by 10 %. False when there are no items or their box is not finite.
bool previewBox(std::vector<std::unique_ptr<IEditableGlyph>>& items, Rect2d& box);

// The items' polylines as a batch with a new id, grouped by layer in the layers' colours.
StripBatch previewPaths(const std::vector<std::unique_ptr<IEditableGlyph>>& items, const PreviewColours& colours);

class PreviewLoader {
 public:
  // DXF entities converted between two stop checks.
  static constexpr int kDxfBatch = 50;

  // stop is asked between DXF batches, before every chunk and statement of a G-code import and
  // every command and entity of a PLT import; once it answered true the load ends.
  explicit PreviewLoader(std::function<bool()> stop = {}, const PreviewColours& colours = PreviewColours{});

  // The preview of the file by the kind of its name; empty for any other kind, a file that cannot
  // be read or converted (with its refusal), and a load that was stopped. Never throws.
  std::unique_ptr<PreviewContent> load(const std::wstring& path);
  std::unique_ptr<PreviewContent> load(FileKind kind, const std::wstring& path);
  // The last load ended because stop answered true.
  bool stopped() const { return stopped_; }

  // After every DXF batch with its number from 1 (tests, benchmarks).
  std::function<void(int batch)> onDxfBatch;

 private:
  using GlyphList = std::vector<std::unique_ptr<IEditableGlyph>>;
  bool stopNow();
  // The readers: false with the reason when the file is refused.
  bool read(FileKind kind, const std::wstring& path, GlyphList& items, std::wstring& reason);
  bool readDxf(const std::wstring& path, GlyphList& items, std::wstring& reason);
  bool readDrawing(const std::wstring& path, GlyphList& items, std::wstring& reason);

  std::function<bool()> stop_;
  PreviewColours colours_;
  bool stopped_ = false;
};
