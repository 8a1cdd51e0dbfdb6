#pragma once
// The program's side of the drawing reader (libDrawingReader.so): a DXF file read into editable
// primitives, converted in batches, and a list of primitives written as a DXF file. An entity on a
// layer named "0" to "10" (as the export names them) lands on that layer, any other on layer 0.
// One adapter serves one read or one write (the reader keeps its first error code).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/ExpansionBudget.h"
#include "app/import/ImportErrors.h"
#include "app/import/ImportGuard.h"
#include "shared/DxfErrorTexts.h"
#include "shared/DxfFileParse.h"

class IDxfFileParse;
class IEditableGlyph;
namespace DxfParse {
class CDxfEntity;
}

using GlyphList = std::vector<std::unique_ptr<IEditableGlyph>>;

// One primitive to write: turned round when reversed (the path of a contour that runs through it
// backwards), on `layer`, or on the primitive's own layer when that is below 0.
struct DxfExportItem {
  DxfExportItem(const IEditableGlyph* glyph = nullptr, bool reversed = false, int layer = -1)
      : glyph(glyph), reversed(reversed), layer(layer) {}
  const IEditableGlyph* glyph;
  bool reversed;
  int layer;
};

// Colour numbers of the layer records "0" to "10" of an export.
inline constexpr int dxfLayerColours[11] = {7, 3, 4, 211, 2, 150, 144, 125, 34, 240, 9};

class CDxfParse {
 public:
  CDxfParse();
  virtual ~CDxfParse();
  CDxfParse(const CDxfParse&) = delete;
  CDxfParse& operator=(const CDxfParse&) = delete;

  // Reads the file; true for the reader's codes 0 and 7 (blocks that are missing are left out).
  // Otherwise false with the translated text of the reader's code in errorText (when given);
  // a read ended by stopRequested is false with cancelled() set and no text. Entities that
  // would surely expand beyond the budget of one file (more primitives, or more outline points of
  // their circles, arcs, ellipses and polylines) are refused with DxfErrTooLarge.
  bool read(const std::wstring& path, std::wstring* errorText);
  // Asked while read runs, every few thousand lines of the file.
  std::function<bool()> stopRequested;
  bool cancelled() const { return errorCodeValue == DxfErrCancelled; }
  // The bytes of the file the read has scanned so far (as of its last stop check); any thread.
  std::uint64_t bytesRead() const;
  // Converts up to maxCount further entities into new primitives (out is emptied first) and
  // returns how many entities are left. Degenerate results (shorter than 0.001, points excepted)
  // are dropped; an entity whose conversion fails (too large, too far, unusable) is left out and
  // counted in leftOut(). The primitives of one read share one budget (ExpansionBudget; read
  // refuses a file whose entities would surely need more): once they need more, the conversion
  // fails with errorCode() DxfErrTooLarge, out empty and 0 left; out of memory fails it with
  // DxfErrNoMemory. Callers check errorCode() after the last batch.
  int nextGlyphs(GlyphList& out, int maxCount);
  // The entities the conversions since the last read left out.
  const import::LeftOutEntities& leftOut() const { return leftOutList; }
  // What the last read weighed (shared/DxfFileParse.h).
  DxfImportWeight weight() const;
  // Number of entities of the last successful read.
  std::size_t entityCount() const { return entities.size(); }
  // The error code of the last failed read or conversion (0 when none failed).
  int errorCode() const { return errorCodeValue; }
  // The text of that error: for DxfErrTooLarge what the file asks for and what it may make.
  std::wstring errorMessage() const {
    return errorCodeValue == DxfErrTooLarge && !refusal.empty() ? refusal : dxfErrorMessage(errorCodeValue);
  }

  // Writes `glyphs` with the eleven layer records; a failure is shown to the operator with the
  // translated text of the reader's code and the file. True when the file was written. Every
  // primitive is written in the item's direction, so that it reads back running the same way
  // from the same start: an ARC or CIRCLE runs counter-clockwise (a circle from its rightmost
  // point), so an arc or circle whose path runs clockwise is written as an LWPOLYLINE of bulged
  // pieces.
  bool write(const std::wstring& path);

  // Input of write, filled by the caller; not owned.
  std::vector<DxfExportItem> glyphs;
  // Splines become open polylines through their control points (the open-file preview).
  bool splinesAsPolylines = false;

 private:
  using Handler = bool (CDxfParse::*)(GlyphList&, const DxfParse::CDxfEntity&);

  bool importPoint(GlyphList& out, const DxfParse::CDxfEntity& e);
  bool ignoreEntity(GlyphList& out, const DxfParse::CDxfEntity& e);
  bool importSegment(GlyphList& out, const DxfParse::CDxfEntity& e);
  bool importCircle(GlyphList& out, const DxfParse::CDxfEntity& e);
  bool importArc(GlyphList& out, const DxfParse::CDxfEntity& e);
  bool importEllipseArc(GlyphList& out, const DxfParse::CDxfEntity& e);
  bool importSpline(GlyphList& out, const DxfParse::CDxfEntity& e);
  bool importLwpoly(GlyphList& out, const DxfParse::CDxfEntity& e);
  bool importPolyline(GlyphList& out, const DxfParse::CDxfEntity& e);

  std::unique_ptr<IDxfFileParse> reader;
  std::vector<DxfParse::CDxfEntity*> entities;
  // The program's layer of each of the reader's layer records.
  std::vector<int> layerOfRecord;
  int errorCodeValue = 0;
  std::size_t nextIndex = 0;
  std::map<int, Handler> kindHandlers;
  std::vector<int> writtenLayers;
  import::LeftOutEntities leftOutList;
  ExpansionBudget budget;
  std::wstring refusal;
};
