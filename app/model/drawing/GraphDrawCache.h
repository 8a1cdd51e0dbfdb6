#pragma once
// What the graph manager keeps between frames so that a large drawing stays quick to redraw: the
// paths of all contours as one strip batch, rebuilt only when the drawing or the look of a graph
// changed (never on a pan or zoom), and the reverse references of the labels, prepared once per
// frame.
#include <cstdint>
#include <vector>

#include "app/model/Geometry.h"
#include "app/model/GlyphPainter.h"

class IGraph;

class GraphDrawCache {
 public:
  // The batch of the contour paths: graphs up to manualSortCursor in plain blue, the rest in their
  // own colour and stipple. Graphs it leaves out (not contours, single points, empty) are flagged
  // in inBatch(). Rebuilt when the drawing revision, a graph's look or the layer styles changed.
  const StripBatch& paths(const std::vector<IGraph*>& graphs, int manualSortCursor);
  bool inBatch(size_t index) const { return index < inBatch_.size() && inBatch_[index]; }
  // How often the batch was built (for tests and benchmarks).
  uint64_t builds() const { return builds_; }

  // For every graph j (0-based), the 1-based numbers of the contours whose vision nodes (A) or
  // height references (B) name graph j + 1, in the order a scan of the contours in list order,
  // nodes and numbers last first, meets them.
  void prepareLabelRefs(const std::vector<IGraph*>& graphs);
  const std::vector<int>& visionReferrers(size_t index) const { return visionRefs_[index]; }
  const std::vector<int>& heightReferrers(size_t index) const { return heightRefs_[index]; }

 private:
  struct GraphLook {
    const IGraph* graph = nullptr;
    const void* vertexData = nullptr;
    size_t vertexCount = 0;
    Rect2d bounds;
    int layer = 0;
    bool selected = false;
    bool closed = false;
    bool plain = false;
    bool operator==(const GraphLook&) const = default;
  };
  struct StyleKey {
    double red = 0, green = 0, blue = 0;
    bool stipple = false;
    int factor = 1;
    uint16_t pattern = 0xFFFF;
    bool operator==(const StyleKey&) const = default;
  };
  void lookOf(const std::vector<IGraph*>& graphs, int manualSortCursor, std::vector<GraphLook>& out) const;
  StyleKey styleOf(const IGraph& graph, bool plain) const;
  std::vector<StyleKey> layerStyles() const;
  void rebuild(const std::vector<IGraph*>& graphs);

  StripBatch batch_;
  std::vector<bool> inBatch_;
  std::vector<GraphLook> looks_, scratch_;
  std::vector<StyleKey> styles_;
  uint64_t revision_ = 0;
  bool valid_ = false;
  uint64_t builds_ = 0;
  std::vector<std::vector<int>> visionRefs_, heightRefs_;
};
