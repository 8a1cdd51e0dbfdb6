#pragma once
// The drawing of one document: the graph list in machining order with its selection, bounds and
// ids, the nesting tree and path-order planner, the drawing's own PLC steps, the teach program,
// the point catcher and the lock. One main instance (getGraphManager) and one per sub-graph file.
//
// Threads: no operation takes `lock`; its callers do. UI edits, the whole load and the whole
// save, imports and the machining worker's vision correction hold it; the command store locks
// inside (take `lock` first, then the store).
//
// Ownership: the manager owns the graphs of its list. The list operations never delete a graph
// that leaves the list: the caller (as a rule an undo command) owns it afterwards. `clear` and
// the destructor delete every graph of the list.
//
// Code that moves or reshapes graphs without the manager's operations and without pushing a
// command calls noteDrawingChanged (DrawingRevision.h), so the pick index sees the change.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/Geometry.h"
#include "app/model/Glyph.h"
#include "app/model/drawing/Canvas.h"
#include "app/model/drawing/ContourTopTree.h"
#include "app/model/drawing/GraphDrawCache.h"
#include "app/model/drawing/PathLinkerPlan.h"
#include "app/model/drawing/PlcNode.h"
#include "app/model/drawing/PointCatcher.h"
#include "app/model/drawing/TeachProgram.h"

class IGraph;
class IEditableGlyph;
class CGlyContour;
class CEditCmd;
class GraphPickIndex;
enum class PromptAnswer;
class CSerialEng;

// Which node references remapNodeRefs converts: 0 the first vision node of each vision contour,
// 1 the height references of each height contour.
enum NodeRefKind : int { VisionNodeRefs = 0, HeightNodeRefs = 1 };

// Results of arrayCopy.
enum ArrayCopyResult : int {
  ArrayCopyDone = 0,            // also when the loop array had no position to fill
  ArrayCopyNothingSelected = 1,  // matrix
  ArrayCopyNoMemory = 2,        // the estimate exceeds half the available memory, or copying ran out
  ArrayCopyNoBase = 3,          // loop array without two selected graphs, one of them arc-shaped
};

// alignSelection modes.
enum AlignMode : unsigned {
  AlignLeft = 0,
  AlignRight = 1,
  AlignHorizontalCentre = 2,
  AlignTop = 3,
  AlignBottom = 4,
  AlignVerticalCentre = 5,
  AlignCentre = 6,
};

struct VisionNode;

// An import joined into contours (and, for a drawing that will hold nothing else, put in path
// order with its nesting tree) before it enters a drawing: CGraphManager::prepareImported makes
// it without any drawing's lock, commitImported puts it in under the lock. It owns its contours
// until they are committed and deletes what was never committed.
struct ImportedContours {
  ImportedContours();
  ~ImportedContours();
  ImportedContours(const ImportedContours&) = delete;
  ImportedContours& operator=(const ImportedContours&) = delete;

  std::vector<CGlyContour*> contours;  // in the order the join made them
  int sortType = 0;                    // the import's ordering (0: none)
  bool alone = false;                  // prepared to be the whole drawing
  // Set when the contours were ordered on their own: the nesting tree over them and, when the
  // order holds exactly these contours (`ordered`), their path order.
  std::unique_ptr<CContourTopTree> tree;
  std::vector<IGraph*> order;
  bool ordered = false;
  // The union of the contours' bounds (as refreshBounds makes it), and whether a contour holds
  // node references; made aside so that the commit need not go over the contours again. Whoever
  // moves the contours afterwards makes the bounds anew (refreshBoundsAside).
  Rect2d bounds;
  bool nodeRefs = false;
  void refreshBoundsAside();
  // The batch of the contours' paths as the drawing they make alone will draw them, made aside
  // (preparePaths, once they no longer move) so that the first frame after the commit need not
  // make it; the commit's caller hands it to the drawing (CGraphManager::adoptPreparedPaths).
  GraphDrawCache paths;
  void preparePaths();
};

class CGraphManager {
 public:
  CGraphManager();
  // The main instance rolls back the store's temporary commands; every instance then clears.
  ~CGraphManager();
  CGraphManager(const CGraphManager&) = delete;
  CGraphManager& operator=(const CGraphManager&) = delete;

  // ---- Data ----
  CTeachProgram teachProgram;
  std::mutex lock;
  std::vector<IGraph*> graphs;  // owned
  std::vector<int> selection;   // indices of the selected graphs; each has its selected flag
  Rect2d bounds;                // x/y box of all graphs, refreshed by every list operation
  CContourTopTree contourTree;
  CPathLinkerPlan linkerPlan;
  int sortType = 1;
  std::vector<PlcNode> headPlcNodes;
  std::vector<PlcNode> tailPlcNodes;
  Rect2d workArea;
  bool dragging = false;  // a selection drag or a handle drag is under way
  CPointCatcher pointCatcher;
  int manualSortCursor = -1;
  std::vector<CGlyContour*> jobContours;  // the last job list; not owned
  std::vector<std::vector<Point2d>> traces;
  std::vector<Point2d> tracePoints;
  bool showTracePoints = false;
  CanvasGrid canvasGrid;
  CanvasAxes canvasAxes;
  GraphDrawCache drawCache;  // kept between frames by draw
  // Counts the changes of the graphs that the undo store does not hold (the teach program's
  // contours replacing the drawing); never reset, so equal counts mean none in between.
  unsigned long long unrecordedChanges = 0;

  // ---- Generation ----
  // Counts what may free, replace or edit the graphs: clear, every list operation, a load, the
  // sub-graph links made anew and (main instance) every change of the undo store's history (push,
  // undo, redo). Never goes back, so a job compares it with the count it was built at; the store's
  // temporaries (a job's own corrections) leave it. Any thread.
  uint64_t generation() const;
  // Code that changes graphs outside the list operations and the store's history calls it.
  void noteEdited() { edits_.fetch_add(1, std::memory_order_relaxed); }

  // ---- Lifecycle ----
  // Empties the selection, resets the tree, deletes every graph (last first), empties the job
  // list, zeroes the bounds and clears the teach program. The PLC steps, sortType and the canvas
  // stay. The main instance first rolls back the store's temporaries (they move its graphs);
  // empty the store before or after: its commands may name the deleted graphs.
  void clear();
  // Work area x -4000..4000, y -8000..8000; the grid's style and ruler colour, the axes.
  void initCanvas();

  // ---- Drawing (GraphManagerDraw.cpp; UI thread, under `lock`) ----
  // The canvas, the graphs with their boxes and labels, the selection's handles, the catch marks,
  // start marks and jumps, and the traces. `viewport` in pixels; handles: vertex-edit mode.
  void draw(const Rect2d& view, const ViewportPx& viewport, const Point2d& pointer, bool handles);
  // symbolSize: the drawing length of 8 pixels.
  void drawGraphs(const Rect2d& view, double symbolSize);
  void sizeSelectionHandles(const Rect2d& view, double symbolSize);
  // pass 0: the drag previews only; other values also the handles.
  void drawSelectionHandles(const Rect2d& view, double symbolSize, int pass = 1);
  void drawStartMarksAndJumps(bool showStart, bool showJumps, double size,
                              const Rect2d& view = Rect2d(-1e300, -1e300, 1e300, 1e300));

  // ---- List operations (each refreshes tree, bounds and node references) ----
  // Appends when the index is negative or not below the count, else inserts before it.
  void insertGraph(IGraph* graph, int index);
  // Inserts the list in order before the graph at index (0..count; count appends).
  void insertGraphs(const std::vector<IGraph*>& list, int index);
  void removeAt(int index);
  // Removes [from, to).
  void removeRange(int from, int to);
  void replaceAt(int index, IGraph* graph);
  // For each i, the entry holding old[i] gets replacement[i]; old pointers not found are skipped.
  // Bounds refreshed; the tree is reset (it named the replaced graphs).
  void replaceGraphs(const std::vector<IGraph*>& old, const std::vector<IGraph*>& replacement);
  // The same, matching contours only.
  void replaceContours(const std::vector<CGlyContour*>& old, const std::vector<CGlyContour*>& replacement);
  // Batch forms with one refresh, reaching the state of the one-by-one operations:
  // removeAt for each index, last first;
  void removeEach(const std::vector<int>& indices);
  // insertGraph for each pair, first first;
  void insertEach(const std::vector<IGraph*>& list, const std::vector<int>& indices);
  // removeEach, then insertEach.
  void spliceGraphs(const std::vector<int>& removeIndices, const std::vector<IGraph*>& insertList,
                    const std::vector<int>& insertIndices);
  // The list becomes `order` (the same graphs in another order); bounds and node numbers
  // refreshed, the tree kept.
  void setOrder(const std::vector<IGraph*>& order);
  // Unique positive ids: the first of a duplicate keeps its id, the rest and unnumbered graphs
  // get the smallest free ids in list order. `ids` receives every id, ascending.
  void assignGraphIds(std::vector<int>* ids = nullptr);
  // Appends graphs from outside (import, insert) as one undoable step (COpCopyCmd); null
  // entries are skipped. Empties the job list.
  void appendRecorded(const std::vector<IGraph*>& list);
  // Takes a finished contour: smallest free id, inserted after the last vision contour, recorded
  // as COpCreateCmd.
  void addContour(CGlyContour* contour);
  // A point-like graph (path shorter than 0.1) starts within 0.05 of the position on all six
  // axes.
  bool pointGraphAt(const AxisPosition& position) const;
  // The point node at a machine position: a contour of one point on layer 10. The vision panel's
  // vision node holds its nodes and is taken by addContour; the frame's detour point (no nodes)
  // is appended at the end. Either is one undoable step. Null, nothing added, when pointGraphAt
  // the position or a value is not finite.
  CGlyContour* addPointContour(const AxisPosition& position, const std::vector<VisionNode>& nodes);
  CGlyContour* addPointContour(const AxisPosition& position);

  // ---- Queries ----
  // Union of the bounds of all (or the selected) graphs; the zero box when none.
  void computeBounds(Rect2d& out, bool selectionOnly) const;
  void refreshBounds() { computeBounds(bounds, false); }
  // Teach mode: the teach points' box; else the selection's, or `bounds` (recomputed when asked),
  // each with the copies of sub-graphs that are drawn and welded beside their base points.
  void getViewBounds(Rect2d& out, bool selectionOnly, bool refresh);
  void getExtents6d(AxisPosition& outMin, AxisPosition& outMax, bool selectionOnly) const;
  // The first (selected) graph's start; anchors 1 to 9 replace x/y by a point of the bounds,
  // keypad layout read from the top.
  AxisPosition getAnchorPoint(int anchor, bool selectionOnly) const;
  // Every primitive of the contours in drawing order, with the direction its contour's path runs
  // through it (1 or -1) and the contour's layer.
  struct PathElement {
    const IEditableGlyph* primitive = nullptr;
    int direction = 1;
    int layer = 0;
  };
  void collectPathElements(std::vector<PathElement>& out) const;
  // Contours by 1-based graph number; numbers outside 1..count are skipped.
  void getContoursByNumbers(std::vector<CGlyContour*>& out, const std::vector<int>& numbers) const;
  bool anyVisionOrNodeLayer(const std::vector<int>& indices) const;
  void cloneTeachPrimitives(std::vector<std::unique_ptr<IEditableGlyph>>& out) const;
  // The contours of a job (layers with LP.NoManu left out), kept as jobContours. `indices` also
  // names groups; `flags` holds true per contour.
  void getJobContours(std::vector<CGlyContour*>& out, std::vector<int>* indices, std::vector<bool>* flags,
                      bool sortFirst, bool selectionOnly);
  void getJobContoursByIndex(std::vector<CGlyContour*>& out, std::vector<bool>* flags,
                             const std::vector<int>& indices);
  void resetTraces();
  // Converts node references between graph ids and graph numbers, for one contour or (null)
  // for every contour that has them. To ids, a number outside 1..count gives 0.
  void remapNodeRefs(CGlyContour* contour, NodeRefKind kind, bool toIds);

  // ---- Selection ----
  void deselectAll();
  void rebuildSelection();
  bool selectOnly(int index);
  void selectAll();
  void selectOpen();
  void selectSimilar();
  // Crossing: graphs touching the box; else graphs inside it. Unless adding, deselects first.
  bool selectInBox(const Rect2d& box, bool crossing, bool add);
  // With a 1-based number, that graph; without, the next (or previous) one, wrapping round.
  bool selectNext(std::optional<int> number, bool forward);
  void clearCatchAndSelection();
  // Click selection through the point catcher.
  bool selectAtPoint(const Point2d& cursor, double tol, bool additive);

  // ---- Dragging ----
  bool beginMoveSelection(const Point2d& point, double tol);
  bool moveSelectionTo(const Point2d& point, double tol);
  bool endMoveSelection(const Point2d& point, double tol, bool copy);
  bool beginHandleDrag(const Point2d& point, double tol);
  bool dragHandleTo(const Point2d& point);
  bool endHandleDrag(const Point2d& point);
  // Moves the grabbed handle of the primitive to the point; the edit command of the change, or
  // null when nothing changed (or the type has no edit command).
  std::unique_ptr<CEditCmd> makeEditCommand(IEditableGlyph* primitive, const Point2d& point);

  // ---- Ordering and picking ----
  // Manual ordering: the first graph at or after index under the point moves to index.
  bool moveHitGraphTo(int index, const Point2d& point, double tol);
  bool pickJobContour(int& outIndex, double& outFraction, Point2d& point, double tol);
  // The snapped pointer while dragging: a catch over all graphs, else over the unselected ones,
  // else the point itself.
  Point2d snapPoint(const Point2d& point, double tol);

  // ---- Transforms and list edits (each records one command) ----
  void translateXY(const Point2d& offset, bool selectionOnly);
  // Whether translateXY moves anything by the offset (a finite offset beyond 0.0099 on x or y).
  static bool movesXY(const Point2d& offset);
  // Records the move of every graph by the offset in x and y, made already, as translateXY(offset,
  // false) records it (the graphs were moved before they came into the drawing, whose bounds hold
  // them where they are).
  void recordTranslationXY(const Point2d& offset);
  // withTeachPoints: the taught points move as far as the first graph did, in the same undo step
  // (Align).
  void translate6d(const AxisPosition& offset, bool selectionOnly, bool withTeachPoints = false);
  void rotate(double angleDeg, bool selectionOnly);
  void mirror(bool direction);
  void alignSelection(unsigned mode);
  void scaleSelection(int anchor, const AxisPosition& factors);
  void scaleGraphs(const AxisPosition& centre, const AxisPosition& factors, bool selectionOnly);
  void reverseSelection();
  bool deleteSelection();
  void invertSelection();
  void autoSort(int type);
  bool smoothContours(bool allGraphs, double tolerance);
  // Import clean-up on contours not yet in the drawing (they are deleted here); nothing recorded.
  static bool removeDuplicateContours(std::vector<CGlyContour*>& list, double tol);
  static bool removeCoveredOpenContours(std::vector<CGlyContour*>& list, double tol);
  // Resets the nesting tree (clears sorted).
  void resetTree() { contourTree.deleteChildren(nullptr); }

  // ---- Import joining and clean-up (ImportJoin.cpp) ----
  // Drops null entries, duplicates of one of the four primitives kept before them and primitives
  // lying on a neighbour; the rest keep their order.
  static void removeDuplicatePrimitives(std::vector<std::unique_ptr<IEditableGlyph>>& list, double tol);
  // Closes nearly closed contours, then joins contours whose ends meet into the nearest earlier
  // open one (the joined ones are deleted). True when a contour closed or two were joined.
  static bool closeAndJoinContours(std::vector<CGlyContour*>& list, double tol);
  // Deletes every contour whose larger bounds side is below the size, except a lone point.
  static bool dropSmallContours(std::vector<CGlyContour*>& list, double size);
  // Joins imported primitives into new contours (appended to `out`, owned by the caller) with the
  // import settings. Every primitive ends in a contour or is deleted: `primitives` is emptied.
  static void joinPrimitives(std::vector<std::unique_ptr<IEditableGlyph>>& primitives, std::vector<CGlyContour*>& out);
  // Joins and appends to the drawing as one undoable copy; with an ordering set, the whole
  // drawing is then ordered (a second undoable step when the order changed). An exception
  // (LoadCancelled from a cancel of the thread's LoadProgress, or running out of memory) leaves
  // the drawing and its undo history as they were.
  void appendImported(std::vector<std::unique_ptr<IEditableGlyph>>& primitives);
  // appendImported in two steps: the joining (and, with `orderAlone`, the nesting tree and the
  // order of the new contours by themselves) touches no drawing and needs no lock; the commit
  // appends to this drawing as appendImported would. When the drawing was empty at the commit
  // the prepared order is the whole drawing's; otherwise the whole drawing is ordered there.
  // A load's LoadProgress (the thread's current one) sees the stages and may end the prepare
  // between them (LoadCancelled; nothing is left over).
  static void prepareImported(std::vector<std::unique_ptr<IEditableGlyph>>& primitives, ImportedContours& out,
                              bool orderAlone);
  void commitImported(ImportedContours& in);
  // The paths prepared with the committed import become the draw cache's, when the drawing is
  // what they were made for (under the lock, after the commit and any move of the drawing).
  bool adoptPreparedPaths(ImportedContours& in);
  // Joins into `out` (replaced unless nothing came out; owned by the caller), in path order when
  // an ordering is set. The drawing is not touched.
  static void buildImportedContours(std::vector<CGlyContour*>& out,
                                    std::vector<std::unique_ptr<IEditableGlyph>>& primitives);
  // Wraps a newly drawn primitive in a new contour, appends and selects it; the caller records
  // COpCreateCmd. Null for a null primitive.
  CGlyContour* addPrimitiveContour(std::unique_ptr<IEditableGlyph> primitive);

  // ---- Copy and array (GraphCopy.cpp; each records one COpCopyCmd) ----
  // Copies of the selection whose box has its lower left corner on the point; the copies become
  // the selection. False when nothing is selected.
  bool copySelectionTo(const Point2d& point);
  // Matrix or loop array of the selection by the GRP array settings.
  ArrayCopyResult arrayCopy();
  // The contour as one arc: its elements are arcs, circles or arc-only polylines of one circle
  // (within the join tolerance); the combined sweep is made positive.
  static bool contourAsArc(const CGlyContour& contour, ArcGeom* out = nullptr);

  // ---- Split, merge, explode, teach contours (GraphRestructure.cpp) ----
  // Cuts the first contour under the point (away from its ends) in two; one COpSplitContourCmd.
  bool splitAt(const Point2d& point, double tol);
  // Joins the selected contours end to end into copies of the earliest; one COpSwitchGraphCmd.
  bool mergeSelection();
  // One contour per primitive (per piece of a polyline) of the selected contours; one
  // COpSwitchGraphCmd.
  bool explodeSelection();
  // The drawing becomes the teach program's contours (rotaryMask bit i: axis i is rotary with
  // the radius values[i]); false, nothing changed, when it builds none. Empties the undo store.
  bool replaceWithTeachContours(int rotaryMask, const std::vector<double>& values);
  // Selects every graph shorter than 5 mm, or than the one selected graph's length + 0.1 mm.
  void selectSmall();
  // Tells the operator which kinds of graph an operation passed over (SkippedKinds.h bits 1..15);
  // the answer, or none when nothing was shown.
  static std::optional<PromptAnswer> reportSkippedKinds(int bits);
  // ---- Drawing file sections (DrawingSections.cpp) ----
  // The graph section (level + 1 handed to every graph), the drawing's PLC steps and the teach
  // block.
  void save(CSerialEng& file, int level) const;
  // Reads the same sections of a file of that format number into this manager (emptied of
  // graphs, steps and taught points first): ids assigned, node references converted, bounds
  // refreshed. False, with nothing of the file kept, when the graph or step section is broken.
  // A teach block that cannot be read leaves the teach program empty; `teachRead` tells.
  bool load(CSerialEng& file, int version, bool quick, bool* teachRead = nullptr);
  // Reads a graph section, appending its graphs to `list`. False when it is broken; the graphs
  // this call appended are then deleted again. Contours without elements are dropped.
  static bool readGraphList(std::vector<IGraph*>& list, CSerialEng& file, int version, bool quick);

  // ---- Graph properties, vision checks and sub-graph links (GraphProperties.cpp) ----
  // The property panel's exchange: fill answers false with nothing selected; apply answers
  // whether something changed (each change is recorded for undo).
  bool fillGraphProperties(GraphPropRecord& values, GraphPropMask& mask, std::wstring& linkText);
  bool applyGraphProperties(const GraphPropRecord& values, const std::wstring& linkText);
  // Sets the chained flag of every vision contour followed by a sub vision contour.
  void markVisionChains();
  // The first fault of the vision references: code 1 a reference not behind the contour, 2 a
  // main vision contour without references, 3 a reference beyond the last graph, 4 a sub vision
  // contour behind a graph its main contour refers to, 5 a sub vision contour without a main one
  // before it. The outputs are written only on a fault.
  bool checkVisionNodes(int* number, int* code) const;
  // Gives every sub-graph contour and every vision contour that places a sub-graph its copies
  // of that sub-graph's contours. The copies are weighed first (copiesFitTheBudget): false, and
  // no copies at all, when they would expand beyond the budget of one open.
  bool linkSubGraphs();

  // ---- Contour attributes (ContourAttributes.cpp; each change recorded for undo) ----
  // Moves the start of the first closed contour whose path passes within `tol` of the point.
  bool setStartPositionAt(const Point2d& point, double tol);
  // Layers 0 to 10.
  bool setSelectionLayer(int layer);
  // The over-cut GRP.OverCutLength x overCutFactor on the selected contours where it differs
  // by more than 0.02 and stays below a third of the path.
  bool setSelectionOverCut();
  // mode: 0 open crafts, 1 close crafts, 2 or more fixed positions (CraftListKind).
  bool editCraftAt(const Point2d& point, double tol, int mode);
  bool setSelectionCrafts(int count, double offsetRatio, int mode);
  // 0 bound, 1 the selection is not one vision contour and some plain contours, 2 already bound.
  int bindSelectionToVisionContour();
  // False at the first SetAxisVel step (kind 6) for an axis that takes part in interpolation:
  // its axis (1 to 4), place (0 the drawing's lists, k the k-th contour) and list (head or tail).
  bool checkPlcAxisSteps(int& axis, int& place, bool& head) const;

 private:
  // Refresh after a list change: node numbers, tree reset, bounds.
  void refreshAfterListChange();
  // Candidate indices for a point or box test, ascending (all indices when not indexed).
  const std::vector<int>& pickCandidates(const Point2d& p, double tol);
  const std::vector<int>& boxCandidates(const Rect2d& box);
  void selectedGraphs(std::vector<IGraph*>& out) const;
  // The selected graphs, or every graph.
  void targetGraphs(std::vector<IGraph*>& out, bool selectionOnly) const;
  // Moves the selected (or every) graph by the offset, in x and y only or on all six axes, as one
  // command; moving part of the drawing resets the contour tree.
  void translateGraphs(const AxisPosition& offset, bool allAxes, bool selectionOnly, bool withTeachPoints = false);
  // The ordering step of appendImported (sort type `type`, 0 none).
  void orderImported(int type);

  std::atomic<uint64_t> edits_{0};
  std::unique_ptr<GraphPickIndex> pickIndex;
  std::vector<int> pickScratch;
  Point2d moveGrabPoint;  // the grab point handed to every selected graph's beginDrag
};

// The main instance; never null.
CGraphManager& getGraphManager();
// The manager of a sub-graph id, created empty on first use. The reference is good until the
// managers are replaced or cleared; a thread that may meet the loader uses SubGraphAccess.
CGraphManager& getSubGraphManager(int id);
// Deletes every sub-graph manager, in id order.
void clearSubGraphManagers();

using SubGraphManagerMap = std::map<int, std::unique_ptr<CGraphManager>>;
// Puts the given managers in place of all sub-graph managers at once (the loader fills them on
// its own thread first); the old ones are deleted afterwards.
void replaceSubGraphManagers(SubGraphManagerMap managers);
// Puts the given managers in place of those of their ids; the others stay.
void addSubGraphManagers(SubGraphManagerMap managers);
// The ids of the sub-graph managers that hold graphs.
std::set<int> loadedSubGraphIds();

// The sub-graph managers held still: while an access lives they are neither replaced nor
// cleared.
class SubGraphAccess {
 public:
  SubGraphAccess();
  ~SubGraphAccess();
  SubGraphAccess(const SubGraphAccess&) = delete;
  SubGraphAccess& operator=(const SubGraphAccess&) = delete;
  // The manager of a sub-graph id, created empty on first use.
  CGraphManager& manager(int id);
};
