#pragma once
// The contour: a chain of editable primitives that the laser follows as one path, with its
// process data (start position and over-cut, output switch points, fixed positions, PLC steps,
// vision, height and laser power data) and its motion path for the planner.
//
// Positions along the contour are fractions of pathLength measured from startPos along the
// chain. Every operation that changes the chain, the start fraction or the over-cut keeps the
// derived values (lengths, bounds, ends, closed state, vertex buffer, cached points) true and
// clears the motion-segment cache. Non-finite arguments are refused and leave the contour as it
// was.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/model/Graph.h"
#include "app/model/LazyList.h"
#include "app/model/PathSegment.h"
#include "app/model/drawing/PlcNode.h"
#include "shared/ListText.h"

// One link of the chain. direction 1: the primitive runs in path direction; -1: it is traversed
// from its endPos to its startPos.
struct ContourElement {
  std::unique_ptr<IEditableGlyph> primitive;
  int direction = 1;

  // The primitive's start and end in path direction.
  const AxisPosition& pathStart() const { return direction < 0 ? primitive->endPos : primitive->startPos; }
  const AxisPosition& pathEnd() const { return direction < 0 ? primitive->startPos : primitive->endPos; }
};

// The elements of a contour in one block with room at both ends: nothing allocated while empty, a
// contour of one element (most of a large import) keeps it in the list object itself, and adding
// at either end takes amortized constant time (a full end gets a block of twice the elements, with
// at least half of the room at that end). References into it do not survive a change of its size,
// nor a move of the list.
class ContourElements {
 public:
  using value_type = ContourElement;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = ContourElement&;
  using const_reference = const ContourElement&;
  using iterator = ContourElement*;
  using const_iterator = const ContourElement*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  ContourElements() = default;
  ContourElements(ContourElements&& o) noexcept { take(o); }
  ContourElements& operator=(ContourElements&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  ContourElements(const ContourElements&) = delete;
  ContourElements& operator=(const ContourElements&) = delete;
  ~ContourElements() { release(); }

  iterator begin() { return first_; }
  iterator end() { return last_; }
  const_iterator begin() const { return first_; }
  const_iterator end() const { return last_; }
  const_iterator cbegin() const { return first_; }
  const_iterator cend() const { return last_; }
  reverse_iterator rbegin() { return reverse_iterator(last_); }
  reverse_iterator rend() { return reverse_iterator(first_); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(last_); }
  const_reverse_iterator rend() const { return const_reverse_iterator(first_); }

  size_t size() const { return static_cast<size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }
  ContourElement& operator[](size_t i) { return first_[i]; }
  const ContourElement& operator[](size_t i) const { return first_[i]; }
  ContourElement& front() { return *first_; }
  const ContourElement& front() const { return *first_; }
  ContourElement& back() { return last_[-1]; }
  const ContourElement& back() const { return last_[-1]; }

  void push_back(ContourElement&& e) {
    ContourElement taken(std::move(e));  // `e` may lie in this list
    if (last_ == roomEnd()) grow(1, false);
    ::new (static_cast<void*>(last_)) ContourElement(std::move(taken));
    ++last_;
  }
  void push_front(ContourElement&& e) {
    ContourElement taken(std::move(e));
    if (first_ == roomBegin()) grow(1, true);
    ::new (static_cast<void*>(first_ - 1)) ContourElement(std::move(taken));
    --first_;
  }
  void pop_back() { (--last_)->~ContourElement(); }
  void pop_front() { (first_++)->~ContourElement(); }
  // Room for `n` elements in all, the room added at the back.
  void reserve(size_t n) {
    if (n > size() + static_cast<size_t>(roomEnd() - last_)) grow(n - size(), false);
  }
  // Empties the list and gives its block back.
  void clear() { release(); }
  void swap(ContourElements& o) noexcept {
    if (this == &o) return;
    ContourElements t(std::move(o));
    o = std::move(*this);
    *this = std::move(t);
  }

  iterator erase(const_iterator at) {
    const auto i = at - first_;
    std::move(first_ + i + 1, last_, first_ + i);
    pop_back();
    return first_ + i;
  }
  // Inserts the elements of [from, to) (forward iterators giving ContourElement rvalues) before
  // `at`.
  template <class It>
  iterator insert(const_iterator at, It from, It to) {
    const auto i = at - first_;
    const size_t n = static_cast<size_t>(std::distance(from, to));
    if (n == 0) return first_ + i;
    const size_t count = size() + n;
    auto* block = static_cast<ContourElement*>(::operator new(count * sizeof(ContourElement)));
    ContourElement* out = block;
    for (ContourElement* p = first_; p != first_ + i; ++p) ::new (static_cast<void*>(out++)) ContourElement(std::move(*p));
    for (; from != to; ++from) ::new (static_cast<void*>(out++)) ContourElement(*from);
    for (ContourElement* p = first_ + i; p != last_; ++p) ::new (static_cast<void*>(out++)) ContourElement(std::move(*p));
    release();
    adopt(block, count, 0, count);
    return first_ + i;
  }

 private:
  // The room of one element in the object, used while the list has room for one only.
  ContourElement* slot() { return reinterpret_cast<ContourElement*>(room_.one); }
  const ContourElement* slot() const { return reinterpret_cast<const ContourElement*>(room_.one); }
  bool inSlot() const {
    return first_ && reinterpret_cast<uintptr_t>(first_) - reinterpret_cast<uintptr_t>(slot()) <= sizeof(ContourElement);
  }
  ContourElement* roomBegin() const { return inSlot() ? const_cast<ContourElement*>(slot()) : room_.block.begin; }
  ContourElement* roomEnd() const { return inSlot() ? const_cast<ContourElement*>(slot()) + 1 : room_.block.end; }

  // A new room with room for `n` more at the front (atFront) or the back: twice the elements or
  // more; the other end keeps its room up to half of what is free. Room for one is the slot.
  void grow(size_t n, bool atFront) {
    const size_t count = size();
    const size_t capacity = std::max(count + n, 2 * count);
    const size_t free = capacity - count;
    const size_t other = static_cast<size_t>(atFront ? roomEnd() - last_ : first_ - roomBegin());
    const size_t kept = std::min(other, (free - n) / 2);
    const size_t before = atFront ? free - kept : kept;
    if (capacity == 1) {  // nothing to move
      release();
      first_ = last_ = slot() + before;
      return;
    }
    auto* block = static_cast<ContourElement*>(::operator new(capacity * sizeof(ContourElement)));
    ContourElement* out = block + before;
    for (ContourElement* p = first_; p != last_; ++p) ::new (static_cast<void*>(out++)) ContourElement(std::move(*p));
    release();
    adopt(block, capacity, before, count);
  }
  // Takes a block of `capacity` elements whose `count` elements start at `before`.
  void adopt(ContourElement* block, size_t capacity, size_t before, size_t count) {
    room_.block = {block, block + capacity};
    first_ = block + before;
    last_ = first_ + count;
  }
  // Takes the elements of another list, which is left empty.
  void take(ContourElements& o) noexcept {
    if (o.inSlot()) {
      const auto at = o.first_ - o.slot();
      const size_t count = o.size();
      if (count) ::new (static_cast<void*>(slot() + at)) ContourElement(std::move(*o.first_));
      first_ = slot() + at;
      last_ = first_ + count;
      o.release();
    } else {
      room_.block = std::exchange(o.room_.block, Block{});
      first_ = std::exchange(o.first_, nullptr);
      last_ = std::exchange(o.last_, nullptr);
    }
  }
  void release() {
    for (ContourElement* p = first_; p != last_; ++p) p->~ContourElement();
    if (!inSlot() && room_.block.begin) ::operator delete(room_.block.begin);
    first_ = last_ = nullptr;
    room_.block = Block{};
  }

  struct Block {
    ContourElement* begin = nullptr;
    ContourElement* end = nullptr;
  };
  ContourElement* first_ = nullptr;
  ContourElement* last_ = nullptr;
  union Room {
    Block block;
    alignas(ContourElement) unsigned char one[sizeof(ContourElement)];
  } room_{};
};
static_assert(sizeof(ContourElement) <= 2 * sizeof(void*), "one element fits where a block's two pointers are");

// A switch point of a digital output: fraction of pathLength, the cached point there, the port
// (0 until one is chosen).
struct PositionCraft {
  double fraction = 0.0;
  AxisPosition point;
  int port = 0;
};

// References to other graphs: the text as typed and the ids parsed from it.
using GraphRefList = IntListText;

struct GraphRefBlock {
  GraphRefList byNumber;
  GraphRefList byId;
};

struct VisionNode {
  GraphRefBlock refs;
  Point2d point;
  Point2d point2;
};

struct VisionData {
  LazyList<VisionNode> nodes;
  int subGraph = 0;
  uint8_t nodeType = 0;  // 0 main node, 1 sub node
  bool chained = false;  // set by the graph manager before a job, never stored
};

struct HeightAdjustData {
  LazyBox<GraphRefBlock> refs;  // made for a height node only
  double destValue = 0.0;
  int heightId = 0;
};

struct LaserPowerPoint {
  double first = 0.0;
  double second = 0.0;
};

// Marker of an element whose z or rotary axes change between its two ends.
struct AxisChangeMark {
  int axisMask = 0;  // 4 z, 8 a, 16 b, 32 c
  int sign = 1;      // of the first changed axis in that order, taken on the element's own ends
  Point2d mid;       // x/y of the element at its middle
  AxisPosition startPos, endPos;
};

// The shapes every contour draws its axis-change markers with, built once per process.
struct ContourArrowShapes {
  std::vector<Point2d> turnPositive;
  std::vector<Point2d> turnNegative;
  std::vector<Point2d> arrowHead;
};

// A drag of a whole contour: where it began and where the pointer is, and copies of the elements
// where it began, drawn shifted by point - start.
struct ContourDrag {
  Point2d point;
  Point2d start;
  bool active = false;
  LazyList<ContourElement> previews;
};

// The process data and marks few contours carry, in one record made by the first change: a
// contour without any holds one pointer for all of them (most contours of a large import).
struct ContourExtras {
  LazyList<AxisChangeMark> axisMarks;
  LazyList<Point2d> overCutTrack;
  LazyList<PositionCraft> openCrafts;
  LazyList<PositionCraft> closeCrafts;
  LazyList<double> fixedPositions;
  LazyList<Point2d> fixedPositionPoints;
  LazyList<Point2d> subGraphOutline;
  LazyList<Point2d> subGraphPlacements;
  LazyList<Point2d> visionPlacements;
  LazyList<LaserPowerPoint> laserPower;
  // Speed factors by fraction of pathLength, in order (a teach conversion fills them).
  LazyList<SpeedPoint> speedPoints;
  // PLC steps run before and after the contour.
  LazyList<PlcNode> headPlcNodes;
  LazyList<PlcNode> tailPlcNodes;
  VisionData vision;
  HeightAdjustData height;
  ContourDrag drag;

  // Nothing in it differs from a record made new.
  bool empty() const {
    return axisMarks.empty() && overCutTrack.empty() && openCrafts.empty() && closeCrafts.empty() &&
           fixedPositions.empty() && fixedPositionPoints.empty() && subGraphOutline.empty() &&
           subGraphPlacements.empty() && visionPlacements.empty() && laserPower.empty() && speedPoints.empty() &&
           headPlcNodes.empty() && tailPlcNodes.empty() && vision.nodes.empty() && vision.subGraph == 0 &&
           vision.nodeType == 0 && !vision.chained && !height.refs.made() && height.heightId == 0 &&
           height.destValue == 0.0 && !std::signbit(height.destValue) && !drag.active && drag.previews.empty();
  }
};

// Element index and local fraction of a path fraction, without reversal.
struct ContourLocation {
  size_t index = 0;
  double local = 0.0;
};

class CGlyContour final : public IGraph {
 public:
  explicit CGlyContour(double joinTolerance = 0.01);
  ~CGlyContour() override;
  CGlyContour(const CGlyContour&) = delete;
  CGlyContour& operator=(const CGlyContour&) = delete;

  // ---- Data ----
  ContourElements elements;
  double joinTolerance = 0.01;
  int closed = 0;
  bool interiorLeft = false;
  bool upZ = false;
  // The motion path of the last cached build; see buildMotionSegments.
  LazyList<PathSegment> motionSegments;
  double startFraction = 0.0;
  AxisPosition startPoint;
  double overCut = 0.0;
  int subGraphId = 0;
  int doubleStationPort = 0;
  LazyList<std::vector<std::unique_ptr<IGraph>>> subGraphCopies;

  // The lists of ContourExtras, read as empty while the contour has no record; a change goes
  // through extras(), which makes it.
  const LazyList<AxisChangeMark>& axisMarks() const { return extras_->axisMarks; }
  const LazyList<Point2d>& overCutTrack() const { return extras_->overCutTrack; }
  const LazyList<PositionCraft>& openCrafts() const { return extras_->openCrafts; }
  const LazyList<PositionCraft>& closeCrafts() const { return extras_->closeCrafts; }
  const LazyList<double>& fixedPositions() const { return extras_->fixedPositions; }
  const LazyList<Point2d>& fixedPositionPoints() const { return extras_->fixedPositionPoints; }
  const LazyList<Point2d>& subGraphOutline() const { return extras_->subGraphOutline; }
  const LazyList<Point2d>& subGraphPlacements() const { return extras_->subGraphPlacements; }
  const LazyList<Point2d>& visionPlacements() const { return extras_->visionPlacements; }
  const LazyList<LaserPowerPoint>& laserPower() const { return extras_->laserPower; }
  const LazyList<SpeedPoint>& speedPoints() const { return extras_->speedPoints; }
  const LazyList<PlcNode>& headPlcNodes() const { return extras_->headPlcNodes; }
  const LazyList<PlcNode>& tailPlcNodes() const { return extras_->tailPlcNodes; }
  const VisionData& vision() const { return extras_->vision; }
  const HeightAdjustData& height() const { return extras_->height; }
  const ContourDrag& drag() const { return extras_->drag; }
  ContourExtras& extras() { return extras_.own(); }
  bool hasExtras() const { return extras_.made(); }
  // Gives the record back when all its lists are empty.
  void dropEmptyExtras() {
    if (extras_.made() && extras_->empty()) extras_ = LazyBox<ContourExtras>();
  }

  // ---- Model ----
  // A new empty primitive of a stored type code (1, 2, 3, 4, 6, 7), or null.
  static std::unique_ptr<IEditableGlyph> createPrimitive(int type);
  static const ContourArrowShapes& arrowShapes();
  void clearSubGraphCopies();

  // ---- Geometry ----
  void pointAt(AxisPosition& out, double fraction) const override;
  void directionAt(AxisPosition& out, double fraction) const override;
  ContourLocation locateFraction(double fraction) const;
  void getStartPosition(AxisPosition& out) const override { out = startPoint; }
  void refreshStartPoint();
  bool hitTestPath(AxisPosition* outPoint, double* outFraction, const AxisPosition& point,
                   double tol, bool endFirst) const override;
  bool hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& point, double tol,
                     bool endFirst) const override;
  bool hitTest(const Point2d& point, double tol) const override;
  bool hitHandle(AxisPosition& outHandle, const Point2d& point, double tol) const override;
  bool hitForDrag(const Point2d& point, double tol) override;
  bool isInsideRect(const Rect2d& box) const override;
  bool touchesRect(const Rect2d& box) const override;
  void getExtents6d(AxisPosition& outMin, AxisPosition& outMax) const override;
  void getExtentSize(AxisPosition& out) const override;
  bool isPlanar() const override;
  bool hasArcs() const override;
  // Even-odd test of a closed contour.
  bool containsPoint(const Point2d& point) const;
  // Sets interiorLeft of a closed contour; false when it could not be decided.
  bool computeOrientation();
  int memorySize() const override;
  void setLayer(int layer) override;
  void setLayerFromList(const std::vector<int>& layers) override;
  std::vector<int> getLayers() const override { return {layer}; }
  void setSelected(bool selected) override;
  void deselectHandles() override;
  void beginDrag(const Point2d& point) override;
  void dragTo(const Point2d& point) override;
  void endDrag(const Point2d& point) override;
  bool isDragging(int unused) const override;
  bool finishDragTest(int unused) override { return isDragging(unused); }
  void fillProperties(GraphPropRecord& values, GraphPropMask& mask) const override;

  // ---- Process positions ----
  // kind 0 both lists, 1 the open crafts, 2 the close crafts.
  void updateCraftPoints(int kind);
  void updateFixedPositionPoints();
  // count fractions spaced 1 / count, the first at min(step, step * offset), the last capped at
  // 1; empty for a length below 0.01.
  static void makeEvenFractions(std::vector<double>& out, int count, double length, double offset);
  // kind 1 the open crafts, any other the close crafts.
  void fillCraftsEven(int count, double offset, int kind);
  void setFixedPositionsEven(int count, double offset);
  // kind 0 open crafts, 1 close crafts, other fixed positions: removes the first entry within
  // tol mm of the fraction, else inserts one there.
  void toggleCraftAt(double fraction, int kind, double tol);
  void getPathEnd(AxisPosition& out) const override;
  // The lists re-based to the start position and scaled to the process path; entries before the
  // break fraction are dropped (breakFraction <= -0.1: none). Absent outputs are skipped.
  void getCraftsFromStart(std::vector<double>* fixed, std::vector<PositionCraft>* open,
                          std::vector<PositionCraft>* close, double breakFraction) const;
  // x/y samples of the path between two fractions (taken within 0 and 1), in path order; from > to
  // leaves out as it is.
  void sampleRange(std::vector<Point2d>& out, double from, double to, double chordTol,
                   double maxStep, double maxAngleDeg) const;

  // ---- Chain maintenance ----
  void rebuildVertexBuffer();
  bool closeIfNear(double tol);
  // Takes over all elements of another chain that meets this one end to end (the other contour
  // is left empty); false and nothing changed when the ends do not meet.
  bool joinContour(CGlyContour& other, bool rebuild);
  bool simplify();
  // Every vertex of the other elements and the middle of each piece between them lie within
  // tol of this contour's path (an empty list is covered).
  bool coversElements(const ContourElements& others, double tol) const;
  bool arcsToSplines() override;
  bool needsSmoothing(double limit) const;

  // ---- Building ----
  // Appends at the matching end. A taken primitive is moved out of p; a spline is cut into new
  // pieces and stays in p; a refused primitive stays in p.
  bool appendElement(std::unique_ptr<IEditableGlyph>& p, bool rebuild);
  // The same for a primitive the caller gives away in any case.
  bool appendElement(std::unique_ptr<IEditableGlyph>&& p, bool rebuild);
  // appendElement for each in order (refused ones stay in the list), then the vertex buffer.
  void appendElements(std::vector<std::unique_ptr<IEditableGlyph>>& list, bool rebuild);
  // Moves the other contour's elements here, snapping the meeting ends (an arc of this contour
  // at the meeting end never moves).
  bool joinContourSnapped(CGlyContour& other, double tol, bool rebuild);
  // New primitives for the path between two fractions (through the start when to < from).
  bool extractRange(std::vector<std::unique_ptr<IEditableGlyph>>& out, double from, double to) const;
  bool reverse() override;
  void update();
  void refreshDerived();
  void setStartFraction(double fraction);
  void setOverCut(double overCut);
  void rebuildOverCutTrack();
  void translate6d(const AxisPosition& offset) override;
  void translateXY(const Point2d& offset) override;
  void rotate(const Point2d& centre, double angle) override;
  void scaleAxes(const AxisPosition& centre, const AxisPosition& factors) override;
  void scale(const AxisPosition& centre, double factor) override;
  void mirror(const Point2d& point, bool aboutHorizontal) override;
  bool applyProperties(const GraphPropRecord& values) override;
  std::unique_ptr<IGraph> clone() const override;
  std::unique_ptr<CGlyContour> cloneContour() const;

  // ---- Motion path ----
  // The whole motion path: from the start position once round and over the over-cut. Unless
  // noCache, it also becomes the cache.
  void buildMotionSegments(std::vector<PathSegment>& out, bool noCache);
  // A piece of the cached motion path (filled first when empty). mode 0: from the position to
  // the end; 1: forward by length from the position; 2: forward from the start; -1: backward
  // from the position; -2: backward from the end (backward pieces reversed). position moves to
  // the end of the piece; 2.0 and -2.0 stand for the two ends of the path.
  void buildPartialMotionSegments(std::vector<PathSegment>& out, double& position, double length,
                                  int mode);
  // Appends the segments of a polyline stretch [from, to] (fractions of its length).
  static void polylineSegments(std::vector<PathSegment>& out, const std::vector<PolyPiece>& pieces,
                               const AxisPosition& pose, double from, double to);
  // Merges neighbouring arcs of one circle.
  static void mergeArcSegments(std::vector<PathSegment>& list);
  void clearMotionCache();
  // The over-cut the process path runs: the stored one on a closed contour, none on an open one
  // (an edit that opens a contour keeps the stored value for when it closes again).
  double activeOverCut() const { return closed ? overCut : 0.0; }

  // ---- Drawing and the file record ----
  // Drawn through the glyph painter (ContourDraw.cpp). draw = drawPath + drawMarks.
  void draw(const Rect2d& view, double pixelSize) const override;
  void drawPolyline() const override;
  // pass 0: only the previews of a drag in progress; other values also the handles of a
  // selected contour, squares of side pixelSize.
  void drawHandles(int pass, double pixelSize) const override;
  // The primitives take their handle size when drawn: nothing to keep.
  void setHandleSize(int, double) override {}
  void drawLabels(const GraphLabelRequest& request) const override;
  // The path in its colour (red when open and the option says so, else the layer's), stippled
  // when selected; a single point as a dot. False when the view and the bounds do not overlap.
  bool drawPath(const Rect2d& view, double pixelSize) const;
  // Everything of draw but the path: markers, sub-graphs, over-cut, arrows, switch points,
  // axis-change marks. With keepColor false the painter's colour may be left changed (a caller
  // drawing the arrows of many contours sets it back once: saving it per contour costs the GL a
  // flush of what it has queued, twice per contour).
  void drawMarks(const Rect2d& view, double pixelSize, bool keepColor = true) const;
  // Whether drawMarks would draw anything at that pixel size: most contours of a large drawing
  // have no markers and are too small on screen for their arrows.
  bool hasMarksToDraw(const Rect2d& view, double pixelSize) const;
  // Markers of its own at some size: sub-graph, outline, axis-change marks, over-cut, switch or
  // fixed points, vision or height marks (everything of drawMarks but the arrows).
  bool hasOwnMarks() const;
  // The path's colour under the current options.
  void pathColor(double& red, double& green, double& blue) const;
  static void drawAxisMarks(const std::vector<AxisChangeMark>& marks, double pixelSize);
  // The contour record of the drawing file (ContourRecord.cpp). load reads the record of that
  // format number into a fresh contour: counts are checked before anything grows, derived values
  // are recomputed from the elements, and false means the record is broken. A record without
  // elements is read to its end and leaves the contour empty (the graph section drops it).
  // quick: the open dialog's preview (splines keep their control polygon, no cached points).
  bool load(CSerialEng& file, int version, bool quick) override;
  void save(CSerialEng& file, int level) const override;

 private:
  // Running end distance of every cached motion segment (same size as motionSegments).
  const std::vector<double>& motionEnds();
  // Distance of the element start from the chain start, by a running sum.
  double sumBefore(size_t index) const;
  void resetToEmpty();
  void addLengths(const IGlyph& g);
  // The six lengths and bounds from the elements.
  void recomputeTotals();
  bool endsClosed(double tol) const;
  void setPathEndPoint(ContourElement& e, const AxisPosition& p, bool pathStart);
  void applyTranslation(const AxisPosition& offset, bool sixAxes);
  // With the outline shared with the lone primitive before it moved by d: shares the primitive's
  // moved outline when it is this outline moved by d. False (nothing changes) otherwise.
  bool takeMovedOutline(const Point2d& d);

  LazyList<double> motionEndCache;
  LazyBox<ContourExtras> extras_;
};

// CGlyContour::containsPoint for many points against one contour: its edges snapped once and filed
// by height, so that each point looks only at the edges level with it. Every point gets the answer
// containsPoint gives (as long as the contour does not change).
class ContourPointTest {
 public:
  explicit ContourPointTest(const CGlyContour& contour);
  bool contains(const Point2d& point) const;
  // The memory the test holds, about.
  size_t bytes() const;

 private:
  struct Edge {
    Point2d a, b;      // snapped
    uint32_t element;  // into elementBounds
  };
  size_t levelOf(double y) const;

  bool closedEnds = false;
  bool empty = true;
  Rect2d bounds;
  std::vector<Rect2d> elementBounds;  // of the elements with edges
  std::vector<Edge> edges;
  double bottom = 0.0, inv = 0.0;
  std::vector<uint32_t> first;   // by level: where its edges start in `filed`, and the end
  std::vector<uint32_t> filed;
  std::vector<uint32_t> always;  // edges with an end that is not finite
};
