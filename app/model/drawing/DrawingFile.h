#pragma once
// The drawing file (".jwd"): writing it whole (save, save-as, autosave) and reading it whole
// (open, recover), the sub-graph files of the sub-graph path list and the graph-section reader
// of the insert command and the open dialog's preview.
//
// Threads: both take the manager's lock themselves for the short steps that touch the drawing
// (the writer to format a corrected copy of it, the reader to put the finished drawing in);
// call them without holding it. Messages go through showPrompt, logs through appLog.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/model/Geometry.h"
#include "app/model/drawing/GraphManager.h"

class CGraphManager;
class IGraph;
struct SysParaBlock;

// What the drawing file needs of the main view.
class IDrawingView {
 public:
  virtual ~IDrawingView() = default;
  // Fit the view to the box and redraw.
  virtual void fitToBounds(const Rect2d& box) = 0;
  // One line of the operator log, colour as 0xRRGGBB.
  virtual void appendOperatorLog(const std::wstring& line, uint32_t rgb, bool bold, bool withTime) = 0;
};

enum class DrawingSaveKind {
  Save,      // the operator saved: a failure is shown
  Autosave,  // the saver thread during a job: a failure is logged on "Error"
};

// Writes the drawing of the manager with the layer section of the block, format 14. The
// drawing is formatted under the manager's lock from a copy on which the store's temporary
// commands (vision corrections) are undone, so neither the store nor the live graphs change;
// the file is replaced atomically afterwards. False with its reason when it was not written
// (the old file stays as it was). The undo history is the caller's business.
bool writeDrawingFile(const std::filesystem::path& path, CGraphManager& manager, const SysParaBlock& block,
                      IDrawingView* view, DrawingSaveKind kind, std::wstring* reason = nullptr);

// What a read does with the drawing already in the manager.
enum class DrawingReadTarget {
  Empty,    // the caller emptied the manager (or it is empty); its PLC steps are emptied first
  Replace,  // the drawing and the undo history are replaced only once the file was read whole
};

// Reads a whole drawing file into the manager: the file into a staging drawing, then the
// sub-graph files its contours name (readSubGraphFiles, the rest of the list is not read), all
// within one budget and without the manager's lock; the staged drawing is put in only when its
// graph and step sections were read whole, and the sub-graphs read replace the old ones; then
// the layer section (commitLayerSection), the view fit and the sub-graph links. On failure
// nothing of the file enters, the error is shown ("Not enough memory" when memory ran out) and
// false answered; sub-graph files that could not be read are named in one message and the
// drawing loads without them. The thread's load progress (LoadProgress::current) sees the stages;
// once it is cancelled the read ends with LoadCancelled and nothing has changed. Out of memory
// while the sub-graph copies are made leaves the manager empty (the copies of a failed read
// dropped) and passes the exception on to the caller, who reports it.
bool readDrawingFile(const std::filesystem::path& path, CGraphManager& manager, SysParaBlock& block,
                     IDrawingView* view, DrawingReadTarget target = DrawingReadTarget::Empty);

// The format number of a drawing file: the int on the line after the header, 1 when that line
// is not an int, 14 for numbers above 14. 0 with the error code when the file cannot be read,
// or when its number is below 2 (such a line is no format number).
int drawingFileFormat(const std::filesystem::path& path, int* errorCode = nullptr);

// The graph section of a drawing file alone (insert command, preview with quick set). False
// with the reader's error code (0: the file could not be understood); `out` is then empty.
bool readDrawingGraphs(const std::filesystem::path& path, std::vector<std::unique_ptr<IGraph>>& out, bool quick,
                       int* errorCode = nullptr);

// ---- Sub-graph files ----

struct SubGraphPathItem {
  int id = 0;
  std::wstring path;
};

// The list of (id, path) items the sub-graph files come from; none until a source is set.
void setSubGraphPathSource(std::function<std::vector<SubGraphPathItem>()> source);
std::vector<SubGraphPathItem> subGraphPathItems();

// The sub-graph ids the contours of a drawing stand for (its sub-graph contours and the vision
// contours that place a sub-graph).
std::set<int> namedSubGraphIds(const CGraphManager& manager);
// Reads the entries of the list whose ids are in `ids` (in list order; an entry of an id read
// before is replaced) into new managers, aside, within the budget of the open that reads them
// (or one of their own). Only regular files are opened. An entry that cannot be read is passed
// over, the entries after it are read all the same, and `failures` gets a line for it: "[Sub
// file]", the reason ("Not enough memory" when memory ran out) and its path. A cancelled load
// (the thread's LoadProgress) ends it with LoadCancelled.
SubGraphManagerMap readSubGraphFiles(const std::set<int>& ids, std::vector<std::wstring>& failures);
// The failures of readSubGraphFiles, each on the "Error" log, in one message: the first few and
// how many more there are.
void tellSubGraphFailures(const std::vector<std::wstring>& failures);
// readSubGraphFiles, then the managers read put in place of every sub-graph manager at once
// (replaceSubGraphManagers), so a drawing linking its sub-graphs on another thread meets either
// the old or the new ones; the failures told. The answer is how many entries failed.
int loadSubGraphFiles(const std::set<int>& ids);
// The files of the sub-graphs the drawing names that are not loaded yet (a contour was given
// another sub-graph id since the open) read and added to the loaded ones; the failures go to the
// "Error" log. For the link before a save.
void loadSubGraphsNamedSince(CGraphManager& manager);
// The path dialog's OK: the files of the sub-graphs the drawing names read anew (the drawing's
// lock taken only to find them and to make the copies), then its copies made anew. The answer is
// what the operator is told (entries that failed, contours left without their sub-graph, copies
// beyond the budget), empty when nothing.
std::wstring reloadSubGraphs(CGraphManager& manager);

// The drawing's sub-graph copies made anew from the loaded sub-graph files (the drawing's lock
// taken). The answer is what the operator is told, empty when every copy was made: copies beyond
// the import's budget are not made at all, contours whose sub-graph is not loaded weld nothing.
std::wstring relinkSubGraphs(CGraphManager& manager);
