#pragma once
// The main view's file operations without its window: a DXF, PLT, G-code or drawing file read
// into the drawing (as the document, or as copies placed beside the drawing) and the drawing
// written as a drawing file or a DXF. The view is reached through a port; the loads run on the
// frame's loader thread or on the UI thread, the saves on the saver thread or the UI thread.
//
// Locks: every change of the drawing is made under the graph manager's lock (taken here, never
// held by the caller), and only once the file was read, joined and ordered: a load holds the lock
// for the short step that puts the finished drawing in, never while it reads or joins. Messages
// go through showPrompt, log lines through the port.
//
// Progress: a load given a LoadProgress reports its stages there (reading: the bytes of a DXF,
// then its entities; joining; ordering) and ends at the next stage boundary or stop check once it
// is cancelled: the drawing, its undo history and the view are then as they were before, nothing
// is reported, and lastLoadCancelled() is set.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/LoadProgress.h"
#include "app/import/ImportGuard.h"
#include "app/model/Geometry.h"
#include "app/ui/framecore/FileKinds.h"

class CGraphManager;
class CCmdDeque;
class ICmd;
class CGlyContour;
class IGraph;
class IEditableGlyph;
struct SysParaBlock;

// What the file operations need of the main view. Every operation may be called from the
// loader or saver thread as well as from the UI thread.
class IFileLoadView {
 public:
  virtual ~IFileLoadView() = default;
  // While set, the view draws only the loading preview and ignores the mouse.
  virtual void setLoading(bool loading) = 0;
  // Adds the outlines of one batch of a DXF load to the loading preview (the view need not keep
  // them) / empties it.
  virtual void appendLoadingPreview(std::vector<std::vector<Point2d>> outlines) = 0;
  virtual void clearLoadingPreview() = 0;
  // The view box becomes the box fitted to the window's aspect; the catch tolerance follows and
  // the view redraws.
  virtual void showBox(const Rect2d& box) = 0;
  // The machine's travel in x and y.
  virtual Rect2d workArea() const = 0;
  virtual void clearSimTrack() = 0;
  // One line of the operator log.
  virtual void appendOperatorLog(const std::wstring& text, uint32_t rgb, bool bold, bool stamp) = 0;
  // The box the view shows now is kept, and restoreKeptBox shows it again (a load that moved the
  // view while it read and then put nothing in leaves the view as it was). Any thread, in order
  // with showBox.
  virtual void keepBox() {}
  virtual void restoreKeptBox() {}
};

// The view's loading state for the life of the object, cleared (and its preview emptied) however
// the load ends.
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

// The box a view shows after a load: a side below 0.002 is widened to 0.002, then every side
// moves outwards by 0.1 of half the box's extent.
Rect2d loadFitBox(Rect2d bounds);
// The box of the first DXF batch: a height (width) below 0.05 grows by 0.025 on both sides.
Rect2d firstBatchBox(Rect2d bounds);
// Drawings reaching beyond +-5000 in x or y are moved to start at the origin.
bool isFarDrawing(const Rect2d& bounds);

class ViewFileLoader {
 public:
  static constexpr int kDxfBatch = 600;

  ViewFileLoader(IFileLoadView& view, CGraphManager& manager, CCmdDeque& commands, SysParaBlock& block);

  // ---- Loads into the drawing (the caller emptied it, or it is empty) ----
  // A load that fails, out of memory included, is reported and leaves the drawing empty. Every
  // load, replacement and import of copies holds the view in its loading state until the drawing
  // is in (the preview is a DXF's alone); what a DXF, PLT or G-code load reports is shown once
  // the view has left it.
  bool load(FileKind kind, const std::wstring& path, LoadProgress* progress = nullptr);
  // DXF in batches of 600 entities drawn as a preview while they come; then joined into
  // contours and appended as one undoable step; a far drawing moved to the origin; view fitted.
  bool loadDxf(const std::wstring& path, LoadProgress* progress = nullptr);
  bool loadPlt(const std::wstring& path, LoadProgress* progress = nullptr);
  bool loadGCode(const std::wstring& path, LoadProgress* progress = nullptr);
  bool loadDrawing(const std::wstring& path, LoadProgress* progress = nullptr);

  // ---- The file becomes the drawing ----
  // Reads the file first; only when it was read are the drawing and the undo history replaced.
  // False (the drawing untouched) when it could not be read or the kind is none of the four.
  bool replaceWith(FileKind kind, const std::wstring& path, LoadProgress* progress = nullptr);

  // ---- Copies placed beside the drawing ----
  // Reads the file into new contours and places `copies` of them above the drawing (or to its
  // right), 3 mm apart, as one undoable step (the undo history emptied in the same step when
  // `clearHistory`); the view then shows the whole drawing. While it reads and joins, the view is
  // in its loading state (a DXF's outlines in the loading preview); a read that fails or is
  // cancelled leaves the drawing, its undo history and the view's box as they were.
  bool importCopies(FileKind kind, const std::wstring& path, int copies, LoadProgress* progress = nullptr,
                    bool clearHistory = false);
  // The read alone: the file's contours (or graphs), the drawing untouched. False when the file
  // could not be read, or when `copies` of it would expand beyond what a drawing can hold (the
  // budget of one file, ExpansionBudget: their primitives and outline points); both reported.
  // With `preview`, a DXF's batches go to the view's loading preview as they are converted.
  bool readCopies(FileKind kind, const std::wstring& path, std::vector<std::unique_ptr<IGraph>>& graphs,
                  int copies = 1, LoadProgress* progress = nullptr, bool preview = false);

  // The last load, replacement or import of copies ended because its progress was cancelled
  // (nothing was changed or reported).
  bool lastLoadCancelled() const { return cancelled_; }
  // Places the graphs and `copies - 1` rows of their clones (with `clearHistory`, the undo history
  // emptied under the same hold of the drawing's lock); false when there was nothing to place.
  bool placeImportedCopies(std::vector<std::unique_ptr<IGraph>> graphs, int copies, bool clearHistory = false);

  // ---- Writing ----
  // The drawing file; `autosave` only logs a failure, a save shows it. False when not written
  // (the old file stays as it was).
  bool saveDrawing(const std::wstring& path, bool autosave);
  // Every primitive of the drawing as a DXF file (a failure is shown by the writer).
  bool saveDxf(const std::wstring& path);

  // Called after every DXF batch with the batch number and the view box shown (tests).
  std::function<void(int batch, const Rect2d& box)> onDxfBatch;
  // Called on the loading thread as the joining of a read file begins (tests).
  std::function<void()> onJoin;

 private:
  // A DXF, PLT or G-code file into the drawing: into the empty (or current) one, or in place of
  // the drawing and its history once read (`replace`).
  bool importInto(FileKind kind, const std::wstring& path, bool replace, LoadProgress* progress);
  // importInto while its messages are held.
  bool importHeld(FileKind kind, const std::wstring& path, bool replace, LoadProgress* progress);
  // `leftOut` receives the entities the import left out. A cancelled read throws LoadCancelled.
  // With `preview`, a DXF's batches go to the view's loading preview.
  bool readPrimitivesOf(FileKind kind, const std::wstring& path, std::vector<std::unique_ptr<IEditableGlyph>>& out,
                        import::LeftOutEntities& leftOut, LoadProgress& progress, bool preview = false);
  // One log line and one message when the import left entities out.
  void reportLeftOut(const std::wstring& path, const import::LeftOutEntities& leftOut);
  bool drawingFileInto(const std::wstring& path, bool replace, LoadProgress* progress);
  bool readDrawingCopies(const std::wstring& path, std::vector<std::unique_ptr<IGraph>>& out);
  void clearDrawingAndHistory();
  // After a load that failed or was cancelled part-way through its commit: the steps it recorded
  // (those above `before`, the history's top command before the commit) are undone and dropped,
  // and with them the graphs it added; the graphs that were there before, their history and the
  // taught points stay.
  void dropAddedGraphs(const ICmd* before);
  // What a failed commit put in goes: a replacement leaves the drawing empty, a load into the
  // drawing drops what it added.
  void undoCommit(bool replace, const ICmd* before);
  void fitToDrawing();
  void report(const std::wstring& path, const std::wstring& reason);
  // A message box, or while messages are held, one more for later.
  void tell(const std::wstring& text);
  // importCopies while its messages are held.
  bool addCopies(FileKind kind, const std::wstring& path, int copies, LoadProgress* progress, bool clearHistory);

  IFileLoadView& view_;
  CGraphManager& manager_;
  CCmdDeque& commands_;
  SysParaBlock& block_;
  bool cancelled_ = false;
  bool holdMessages_ = false;
  std::vector<std::wstring> held_;
};
