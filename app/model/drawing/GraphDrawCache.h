#pragma once
// What the graph manager keeps between frames so that a large drawing stays quick to redraw: the
// paths of all contours as one strip batch, rebuilt only when the drawing or the look of a graph
// changed (never on a pan or zoom), with what the marks and labels of each contour need to know
// to be skipped without touching the contour (its bounds, its largest element, whether it has
// markers of its own); and the reverse references of the labels, prepared for the frames that
// draw labels. The batch holds the outlines it draws (a shared point list is copied before it
// changes), so that no change to a contour leaves it pointing at points that are gone.
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/model/Geometry.h"
#include "app/model/GlyphPainter.h"
#include "app/model/PointList.h"
#include "app/model/drawing/LabelGrid.h"

class IGraph;

class GraphDrawCache {
 public:
  // The batch of the contour paths: graphs up to manualSortCursor in plain blue, the rest in their
  // own colour and stipple. Graphs it leaves out (not contours, single points, empty) are flagged
  // in inBatch(). Kept while the drawing revision, the drawing's looks revision
  // (DrawingRevision.h), the cursor and the layer styles stay: such a frame looks at no graph.
  // When the looks revision or the cursor moved, the looks of the graphs the log of looks changes
  // names (all of them where the log cannot tell) and of those the cursor passed are compared: a
  // few whose style alone changed are restyled in the batch (its id kept, see restyles()), any
  // other change makes it anew; the drawing revision moving makes it anew.
  const StripBatch& paths(const std::vector<IGraph*>& graphs, int manualSortCursor);
  // How often paths() compared the looks of all the graphs, and how many graphs' looks it
  // compared in all (for tests and benchmarks).
  uint64_t looksCompared() const { return looksCompared_; }
  uint64_t graphsCompared() const { return graphsCompared_; }
  // The batch and the outlines it holds let go (the drawing is emptied); the next paths() builds
  // anew.
  void drop();
  bool inBatch(size_t index) const { return index < inBatch_.size() && inBatch_[index]; }
  // How often the batch was built (for tests and benchmarks).
  uint64_t builds() const { return builds_; }
  // How often the batch was kept with some of its strips given another group (a few graphs'
  // selection, layer or place before the manual sort cursor changed, their outlines not).
  uint64_t restyles() const { return restylesMade_; }
  // The batch of a list that is not yet any drawing's (a load's contours, made on its thread
  // before they go in): built as paths() would build it, but tied to no revision.
  void prepareAside(const std::vector<IGraph*>& graphs, int manualSortCursor);
  // Takes a batch made aside when it was made for exactly these graphs as they look now (the
  // layer styles too), as the batch of the present revision; false (this cache unchanged) when
  // not.
  bool adopt(GraphDrawCache& prepared, const std::vector<IGraph*>& graphs, int manualSortCursor);
  // The batch prepareAside made, until it is adopted (null when there is none).
  const StripBatch* asideBatch() const { return aside_ ? &batch_ : nullptr; }
  // The graphs whose labels the last frame drew: how many, and their indices in list order (the
  // start marks of these are drawn whatever their size). The grid the frame placed them on.
  size_t labelsDrawn = 0;
  std::vector<size_t> labelled;
  LabelGrid labelGrid;

  // Of graph `index` as the last paths() saw the list (valid for the list it was given): its
  // bounds; whether it is a contour; for a contour, the largest extent of its elements (its
  // arrows need one at least 4 pixels large), whether it is a single point, and whether it has
  // markers of its own (sub-graph, outline, axis-change marks, over-cut, switch or fixed points,
  // vision or height marks).
  bool covers(const std::vector<IGraph*>& graphs) const { return valid_ && looks_.size() == graphs.size(); }
  // The bounds are kept rounded outward to single precision: where that cannot tell, the graph's
  // own bounds (graphs[index], the graph the look is of) decide. Whether they meet `view`, and
  // whether their larger side is at least `size`.
  bool meets(const std::vector<IGraph*>& graphs, size_t index, const Rect2d& view) const;
  bool extentAtLeast(const std::vector<IGraph*>& graphs, size_t index, double size) const;
  // Whether the look of the graph at index is a contour's, and the start the look holds (both
  // as the last paths() saw the graphs).
  bool contourAt(size_t index) const { return index < looks_.size() && looks_[index].contour; }
  const Point2d& startOf(size_t index) const { return looks_[index].start; }
  bool isContour(size_t index) const { return looks_[index].contour; }
  double elementExtent(size_t index) const { return looks_[index].elementExtent; }
  bool singlePoint(size_t index) const { return looks_[index].singlePoint; }
  bool ownMarks(size_t index) const { return looks_[index].ownMarks; }

  // For every graph j (0-based), the 1-based numbers of the contours whose vision nodes (A) or
  // height references (B) name graph j + 1, in the order a scan of the contours in list order,
  // nodes and numbers last first, meets them. Made once for the batch (the references change
  // with the drawing's commands and list operations, which rebuild it).
  void prepareLabelRefs(const std::vector<IGraph*>& graphs);
  // The graphs that may get a label in the view (the others cannot): every graph but the
  // contours outside the view, not larger than the label size (single points excepted) or with
  // their start outside the view.
  const std::vector<uint32_t>& labelCandidates(const std::vector<IGraph*>& graphs, const Rect2d& view,
                                             double labelSize);
  const std::vector<int>& visionReferrers(size_t index) const { return referrers(visionRefs_, index); }
  const std::vector<int>& heightReferrers(size_t index) const { return referrers(heightRefs_, index); }

  // The graphs after the manual sort cursor that a frame draws beside the batch, in list order:
  // those the batch leaves out (drawn whole) and the contours in the view with markers of their
  // own or, with arrows shown, an element large enough for an arrow at that pixel size. Taken
  // from what the batch keeps of each graph, so made once per batch, view and size (a frame that
  // only adds to the picture of the paths, or moves nothing, looks at no graph).
  const std::vector<uint32_t>& drawnBeside(const std::vector<IGraph*>& graphs, int manualSortCursor,
                                           const Rect2d& view, double pixel, bool arrows);
  // Whether `labelled` (and the grid) hold the labels placed for this batch in this view at this
  // size; placedLabels tells that they now do.
  bool labelsPlacedFor(const std::vector<IGraph*>& graphs, const Rect2d& view, double pixel) const;
  void placedLabels(const std::vector<IGraph*>& graphs, const Rect2d& view, double pixel);
  // No labels placed.
  void forgetLabels() {
    labelled.clear();
    labelsValid_ = false;
  }

 private:
  // What a frame needs to know of a graph without touching it, and what its path and marks show
  // (compared when the looks revision moved). The extent of the largest element and whether
  // the contour is a single point follow from its elements, which change only with its outline:
  // they are taken when the batch is made, not compared.
  // A large drawing keeps one per graph: kept small. The outline is told by where its points lie
  // (the batch holds each outline it draws, so a changed one lies elsewhere) and whether it has
  // the two points a strip needs; the bounds are rounded outward to single precision.
  struct Box {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool operator==(const Box&) const = default;
  };
  struct GraphLook {
    const IGraph* graph = nullptr;
    const void* vertexData = nullptr;
    Point2d start;  // of a contour, where its label stands beside
    Box box;
    float elementExtent = 0;  // of a contour, the largest extent of its elements
    int16_t layer = 0;
    bool selected : 1 = false;
    bool closed : 1 = false;
    bool plain : 1 = false;
    bool contour : 1 = false;
    bool ownMarks : 1 = false;  // of a contour (see ownMarks())
    bool singlePoint : 1 = false;
    bool strip : 1 = false;       // two vertices at least
    bool layerApart : 1 = false;  // a layer beyond `layer`: never taken for the same look
    bool sameLook(const GraphLook& o) const {
      return graph == o.graph && vertexData == o.vertexData && strip == o.strip && box == o.box && start == o.start &&
             layer == o.layer && !layerApart && !o.layerApart && selected == o.selected && closed == o.closed &&
             plain == o.plain && contour == o.contour && ownMarks == o.ownMarks;
    }
  };
  static_assert(sizeof(GraphLook) <= 56);
  // The box rounded outward holds the graph's bounds; the box a single-precision step inside
  // each side lies within them.
  static Rect2d outerOf(const Box& box);
  static Rect2d innerOf(const Box& box);
  struct StyleKey {
    double red = 0, green = 0, blue = 0;
    bool stipple = false;
    int factor = 1;
    uint16_t pattern = 0xFFFF;
    bool operator==(const StyleKey&) const = default;
  };
  struct FrameKey {
    uint64_t batch = 0;  // batch_.id
    size_t count = 0;
    int cursor = 0;
    Rect2d view;
    double pixel = 0;
    bool arrows = false;
    bool operator==(const FrameKey&) const = default;
  };
  static GraphLook lookOf(const IGraph* graph, size_t index, int manualSortCursor);
  void lookOf(const std::vector<IGraph*>& graphs, int manualSortCursor, std::vector<GraphLook>& out) const;
  // The list looks as `looks_` says.
  bool looksKept(const std::vector<IGraph*>& graphs, int manualSortCursor) const;
  // Where only the style of a few graphs changed since the batch was made (their selection,
  // layer, or their side of the manual sort cursor), their strips are given the group of their
  // new look in the batch as it is (its id kept); false where the batch must be made anew.
  bool restyled(const std::vector<IGraph*>& graphs, int manualSortCursor);
  // The group the batch draws strip `strip` in.
  uint32_t groupOfStrip(uint32_t strip) const;
  // The index in `looks_` of a graph, or -1 where it holds none.
  long long indexOf(const IGraph* graph);
  // The graphs [from, to) of looksKept; false as well once `changed` is set by another part.
  bool looksKeptIn(const std::vector<IGraph*>& graphs, int manualSortCursor, size_t from, size_t to,
                   const std::atomic<bool>& changed) const;
  void fillLabelRefs(const std::vector<IGraph*>& graphs);
  StyleKey styleOf(const IGraph& graph, bool plain) const;
  std::vector<StyleKey> layerStyles() const;
  void rebuild(const std::vector<IGraph*>& graphs);

  StripBatch batch_;
  std::vector<bool> inBatch_;
  std::vector<uint32_t> stripOf_;  // by graph index, its strip in the batch (where inBatch_)
  std::vector<GraphLook> looks_;
  std::vector<StyleKey> styles_;
  uint64_t revision_ = 0;
  uint64_t looksRevision_ = 0;
  int cursor_ = -1;
  uint64_t looksCompared_ = 0;
  uint64_t graphsCompared_ = 0;
  uint64_t looksSeen_ = 0;  // the position in the log of looks changes the batch's looks hold
  // The indices of `looks_` in the order of their graphs' addresses, made when first asked for.
  std::vector<uint32_t> byGraph_;
  std::vector<const IGraph*> changed_;
  bool valid_ = false;
  bool aside_ = false;  // made by prepareAside, not yet adopted
  uint64_t builds_ = 0;
  uint64_t restylesMade_ = 0;
  // By graph index, only the graphs referred to (few: a list per graph cost a large drawing's
  // first frame its allocation).
  using RefLists = std::unordered_map<size_t, std::vector<int>>;
  static const std::vector<int>& referrers(const RefLists& lists, size_t index);
  RefLists visionRefs_, heightRefs_;
  bool refsValid_ = false;  // made for the batch
  std::vector<uint32_t> candidates_;
  std::vector<uint32_t> beside_;
  FrameKey besideKey_, labelsKey_;
  bool besideValid_ = false, labelsValid_ = false;
};
