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
#include <string>
#include <vector>

#include "app/model/Geometry.h"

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

// Reads a whole drawing file into the manager: sub-graph files first, then the file into a
// staging drawing that is put in only when the graph and step sections were read whole, then
// the layer section (commitLayerSection), the view fit and the sub-graph links. On failure
// nothing of the file enters, the error is shown and false answered. Out of memory while the
// sub-graph copies are made leaves the manager empty (the copies of a failed read dropped) and
// passes the exception on to the caller, who reports it.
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

// Loads each file of the list into a new manager of its id, then puts these in place of every
// sub-graph manager at once (replaceSubGraphManagers), so a drawing linking its sub-graphs on
// another thread meets either the old or the new ones. The first file that cannot be read ends
// the loading with the message "[Sub file]" and the text of its error (the files before it are
// put in place); the answer is that error code (0 when all were read).
int loadSubGraphFiles();

// The drawing's sub-graph copies made anew from the loaded sub-graph files (the drawing's lock
// taken). The answer is what the operator is told, empty when every copy was made: copies beyond
// the import's budget are not made at all, contours whose sub-graph is not loaded weld nothing.
std::wstring relinkSubGraphs(CGraphManager& manager);
