// Drawing of the whole canvas by the graph manager, through the glyph painter.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "app/core/SysParaHost.h"
#include "app/editing/LayerStyle.h"
#include "app/model/GlyphPainter.h"
#include "app/model/OnThreads.h"
#include "app/model/drawing/DrawTexts.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"

namespace {

constexpr size_t kMostParts = 8;

// A large drawing's graphs are looked at in parts on several threads: the time goes in waiting
// for memory, which the parts wait for together. part(k, from, to) for each part k of [0, n).
template <class Part>
void inParts(size_t n, const Part& part) {
  constexpr size_t kPerPart = 65536;
  const size_t parts = std::min(n / kPerPart + 1, threadsAtMost(kMostParts));
  runOnThreads(parts, [&](size_t k) { part(k, n * k / parts, n * (k + 1) / parts); });
}

const CGlyContour* asContour(const IGraph* g) {
  return g && g->type == GlyphType::Contour ? static_cast<const CGlyContour*>(g) : nullptr;
}

bool overlaps(const Rect2d& a, const Rect2d& b) {
  return a.maxY >= b.minY && a.minY <= b.maxY && a.maxX >= b.minX && a.minX <= b.maxX;
}

}  // namespace

// ---- GraphDrawCache ----

GraphDrawCache::StyleKey GraphDrawCache::styleOf(const IGraph& graph, bool plain) const {
  StyleKey key;
  if (plain) {
    key.blue = 0.99;
    return key;
  }
  const CGlyContour* c = asContour(&graph);
  if (c) c->pathColor(key.red, key.green, key.blue);
  if (graph.selected) {
    const LayerStipple s = layerStipple(graph.layer);
    key.stipple = true;
    key.factor = s.factor;
    key.pattern = s.pattern;
  }
  return key;
}

std::vector<GraphDrawCache::StyleKey> GraphDrawCache::layerStyles() const {
  std::vector<StyleKey> out;
  const SysParaBlock* block = getSysParaBlock();
  if (!block) return out;
  out.reserve(kLayerCount + 1);
  for (int i = 0; i < kLayerCount; ++i) {
    const LayerStyle& s = block->layers[i].style;
    const LayerStipple st = layerStipple(i);
    out.push_back({s.red, s.green, s.blue, false, st.factor, st.pattern});
  }
  StyleKey options;
  options.stipple = block->graph.IsShowEncolseWithRed;
  out.push_back(options);
  return out;
}

namespace {

// The nearest float at or below (at or above) v; beyond the float range, the largest float or an
// infinity on the outer side.
float floatBelow(double v) {
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  float f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

float floatAbove(double v) {
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

}  // namespace

Rect2d GraphDrawCache::outerOf(const Box& box) {
  Rect2d r;
  r.minX = box.minX;
  r.minY = box.minY;
  r.maxX = box.maxX;
  r.maxY = box.maxY;
  return r;
}

Rect2d GraphDrawCache::innerOf(const Box& box) {
  constexpr float up = std::numeric_limits<float>::infinity();
  Rect2d r;
  r.minX = std::nextafter(box.minX, up);
  r.minY = std::nextafter(box.minY, up);
  r.maxX = std::nextafter(box.maxX, -up);
  r.maxY = std::nextafter(box.maxY, -up);
  return r;
}

bool GraphDrawCache::meets(const std::vector<IGraph*>& graphs, size_t index, const Rect2d& view) const {
  const Box& box = looks_[index].box;
  if (!overlaps(view, outerOf(box))) return false;
  if (overlaps(view, innerOf(box))) return true;
  return overlaps(view, graphs[index]->bounds);
}

bool GraphDrawCache::extentAtLeast(const std::vector<IGraph*>& graphs, size_t index, double size) const {
  const Box& box = looks_[index].box;
  if (!(outerOf(box).maxExtent() >= size)) return false;
  if (innerOf(box).maxExtent() >= size) return true;
  return graphs[index]->bounds.maxExtent() >= size;
}

GraphDrawCache::GraphLook GraphDrawCache::lookOf(const IGraph* g, size_t index, int cursor) {
  GraphLook look;
  if (!g) return look;
  const CGlyContour* c = asContour(g);
  look.graph = g;
  look.vertexData = g->vertices.data();
  look.strip = g->vertices.size() >= 2;
  const Rect2d& b = g->bounds;
  look.box = {floatBelow(b.minX), floatBelow(b.minY), floatAbove(b.maxX), floatAbove(b.maxY)};
  look.layer = static_cast<int16_t>(g->layer);
  look.layerApart = look.layer != g->layer;
  look.selected = g->selected;
  look.closed = c && c->closed;
  if (c) look.start = xyOf(c->startPoint);
  look.plain = static_cast<long long>(index) <= cursor;
  look.contour = c != nullptr;
  look.ownMarks = c && c->hasOwnMarks();
  return look;
}

void GraphDrawCache::lookOf(const std::vector<IGraph*>& graphs, int cursor, std::vector<GraphLook>& out) const {
  out.resize(graphs.size());
  out.shrink_to_fit();
  inParts(graphs.size(), [&](size_t, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) out[i] = lookOf(graphs[i], i, cursor);
  });
}

bool GraphDrawCache::looksKeptIn(const std::vector<IGraph*>& graphs, int cursor, size_t from, size_t to,
                                 const std::atomic<bool>& changed) const {
  // The graphs lie apart in memory: what a look reads of the graphs a little ahead is fetched
  // while this one is compared (a large drawing's frame spends its time waiting for it).
  constexpr size_t kAhead = 12;
  const auto fetch = [](const IGraph* g) {
    if (!g) return;
    const char* p = reinterpret_cast<const char*>(g);
    __builtin_prefetch(p);
    __builtin_prefetch(&g->bounds);
    __builtin_prefetch(&g->selected);
    if (g->type == GlyphType::Contour) {
      __builtin_prefetch(&static_cast<const CGlyContour*>(g)->closed);
      __builtin_prefetch(&static_cast<const CGlyContour*>(g)->startPoint);
    }
  };
  for (size_t i = from; i < to; ++i) {
    if (i + kAhead < to) {
      const IGraph* ahead = graphs[i + kAhead];
      if (ahead) __builtin_prefetch(ahead);
      if (i + kAhead / 2 < to) fetch(graphs[i + kAhead / 2]);
    }
    if (!lookOf(graphs[i], i, cursor).sameLook(looks_[i])) return false;
    if ((i & 4095) == 0 && changed.load(std::memory_order_relaxed)) return false;
  }
  return true;
}

bool GraphDrawCache::looksKept(const std::vector<IGraph*>& graphs, int cursor) const {
  if (looks_.size() != graphs.size()) return false;
  std::atomic<bool> changed{false};
  const size_t n = graphs.size();
  inParts(n, [&](size_t, size_t from, size_t to) {
    if (!looksKeptIn(graphs, cursor, from, to, changed)) changed = true;
  });
  return !changed;
}

long long GraphDrawCache::indexOf(const IGraph* graph) {
  if (byGraph_.size() != looks_.size()) {
    byGraph_.resize(looks_.size());
    for (size_t i = 0; i < byGraph_.size(); ++i) byGraph_[i] = static_cast<uint32_t>(i);
    std::sort(byGraph_.begin(), byGraph_.end(), [this](uint32_t a, uint32_t b) {
      return std::less<const IGraph*>()(looks_[a].graph, looks_[b].graph);
    });
  }
  const auto it = std::lower_bound(byGraph_.begin(), byGraph_.end(), graph, [this](uint32_t i, const IGraph* g) {
    return std::less<const IGraph*>()(looks_[i].graph, g);
  });
  if (it == byGraph_.end() || looks_[*it].graph != graph) return -1;
  return *it;
}

void GraphDrawCache::rebuild(const std::vector<IGraph*>& graphs) {
  ++builds_;
  refsValid_ = false;
  besideValid_ = labelsValid_ = false;
  noteStripBatchGone(batch_.id);
  batch_.clear();
  batch_.id = nextStripBatchId();
  inBatch_.assign(graphs.size(), false);
  stripOf_.assign(graphs.size(), 0);
  inParts(graphs.size(), [&](size_t, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const CGlyContour* c = asContour(graphs[i]);
      if (!c) continue;
      GraphLook& look = looks_[i];
      double extent = 0;
      for (const ContourElement& e : c->elements)
        if (e.primitive) extent = std::max(extent, e.primitive->bounds.maxExtent());
      // Rounded up: an arrow is left out only where the element is surely too small for one.
      look.elementExtent = floatAbove(extent);
      look.singlePoint = c->elements.size() == 1 && c->elements.front().primitive &&
                         c->elements.front().primitive->type == GlyphType::Point;
    }
  });
  // One group per distinct look, in the order first met.
  std::vector<StyleKey> keys;
  std::vector<int> groupOf(graphs.size(), -1);
  for (size_t i = 0; i < graphs.size(); ++i) {
    const IGraph* g = graphs[i];
    if (!asContour(g) || g->vertices.size() < 2) continue;
    const StyleKey key = styleOf(*g, looks_[i].plain);
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) it = keys.insert(keys.end(), key);
    groupOf[i] = static_cast<int>(it - keys.begin());
    inBatch_[i] = true;
  }
  // The batch's arrays take their whole size at once (a large drawing holds a million strips).
  size_t strips = 0;
  for (size_t i = 0; i < graphs.size(); ++i)
    if (groupOf[i] >= 0) ++strips;
  // The batch draws from the contours' outlines themselves, which it holds (a copy would cost a
  // large drawing hundreds of megabytes): a changed outline is a new look, which makes the batch
  // anew.
  batch_.firsts.reserve(strips);
  batch_.counts.reserve(strips);
  batch_.sources.reserve(strips);
  size_t next = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    StripBatch::Group group;
    group.red = keys[k].red;
    group.green = keys[k].green;
    group.blue = keys[k].blue;
    group.stipple = keys[k].stipple;
    group.stippleFactor = keys[k].factor;
    group.stipplePattern = keys[k].pattern;
    group.firstStrip = batch_.firsts.size();
    for (size_t i = 0; i < graphs.size(); ++i) {
      if (groupOf[i] != static_cast<int>(k)) continue;
      const PointList& v = graphs[i]->vertices;
      stripOf_[i] = static_cast<uint32_t>(batch_.firsts.size());
      batch_.firsts.push_back(static_cast<int>(next));
      batch_.counts.push_back(static_cast<int>(v.size()));
      batch_.sources.push_back(v);
      next += v.size();
    }
    group.stripCount = batch_.firsts.size() - group.firstStrip;
    batch_.groups.push_back(group);
  }
}

uint32_t GraphDrawCache::groupOfStrip(uint32_t strip) const {
  for (auto it = batch_.restyles.rbegin(); it != batch_.restyles.rend(); ++it)
    if (it->strip == strip) return it->group;
  for (size_t g = 0; g < batch_.groups.size(); ++g)
    if (strip >= batch_.groups[g].firstStrip && strip < batch_.groups[g].firstStrip + batch_.groups[g].stripCount)
      return static_cast<uint32_t>(g);
  return 0;
}

bool GraphDrawCache::restyled(const std::vector<IGraph*>& graphs, int cursor) {
  // More graphs at once, or more strips restyled since the batch was made, and the batch is made
  // anew (a painter redoes what holds each restyled strip).
  constexpr size_t kMostAtOnce = 256, kMostInAll = 1024;
  const auto compareAll = [&] {
    ++looksCompared_;
    graphsCompared_ += graphs.size();
    return cursor == cursor_ && looksKept(graphs, cursor);
  };
  std::vector<size_t> candidates;
  // The graphs that went to the other side of the manual sort cursor.
  if (cursor != cursor_) {
    const long long n = static_cast<long long>(graphs.size());
    const long long from = std::clamp<long long>(std::min(cursor, cursor_) + 1LL, 0, n);
    const long long to = std::clamp<long long>(std::max(cursor, cursor_) + 1LL, 0, n);
    if (static_cast<size_t>(to - from) > kMostAtOnce) return false;
    for (long long i = from; i < to; ++i) candidates.push_back(static_cast<size_t>(i));
  }
  if (!graphLooksChangedSince(looksSeen_, changed_)) return compareAll();
  std::sort(changed_.begin(), changed_.end(), std::less<const IGraph*>());
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
  if (changed_.size() > kMostAtOnce) return false;
  // A graph the list does not hold may be part of one it holds (a pipe's member): all are
  // compared then.
  for (const IGraph* g : changed_) {
    const long long i = indexOf(g);
    if (i < 0) return compareAll();
    candidates.push_back(static_cast<size_t>(i));
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<std::pair<size_t, GraphLook>> changes;
  for (const size_t i : candidates) {
    ++graphsCompared_;
    GraphLook look = lookOf(graphs[i], i, cursor);
    const GraphLook& was = looks_[i];
    if (look.sameLook(was)) continue;
    // Anything but the style changed: made anew.
    GraphLook style = look;
    style.selected = was.selected;
    style.layer = was.layer;
    style.plain = was.plain;
    if (!style.sameLook(was)) return false;
    look.elementExtent = was.elementExtent;
    look.singlePoint = was.singlePoint;
    changes.emplace_back(i, look);
  }
  if (batch_.restyles.size() + changes.size() > kMostInAll) return false;
  const size_t restylesBefore = batch_.restyles.size();
  for (const auto& [i, look] : changes) {
    looks_[i] = look;
    if (!inBatch(i)) continue;
    const StyleKey key = styleOf(*graphs[i], look.plain);
    size_t g = 0;
    for (; g < batch_.groups.size(); ++g) {
      const StripBatch::Group& group = batch_.groups[g];
      if (StyleKey{group.red, group.green, group.blue, group.stipple, group.stippleFactor, group.stipplePattern} == key)
        break;
    }
    if (g == batch_.groups.size()) {
      StripBatch::Group group;
      group.red = key.red;
      group.green = key.green;
      group.blue = key.blue;
      group.stipple = key.stipple;
      group.stippleFactor = key.factor;
      group.stipplePattern = key.pattern;
      group.firstStrip = batch_.firsts.size();  // no strips of its own
      batch_.groups.push_back(group);
    }
    const uint32_t strip = stripOf_[i];
    if (groupOfStrip(strip) != g) batch_.restyles.push_back({strip, static_cast<uint32_t>(g)});
  }
  if (batch_.restyles.size() != restylesBefore) ++restylesMade_;
  return true;
}

const StripBatch& GraphDrawCache::paths(const std::vector<IGraph*>& graphs, int cursor) {
  const uint64_t revision = drawingRevision();
  const uint64_t looks = drawingLooksRevision();
  const bool kept = valid_ && revision == revision_ && looks_.size() == graphs.size();
  std::vector<StyleKey> styles = layerStyles();
  if (kept && cursor == cursor_ && looks == looksRevision_ && styles == styles_) return batch_;
  bool same = kept && styles == styles_;
  if (same) same = restyled(graphs, cursor);
  if (!same) {
    looksSeen_ = looksLogPosition();
    byGraph_ = {};
    lookOf(graphs, cursor, looks_);
    styles_ = std::move(styles);
    revision_ = revision;
    rebuild(graphs);
    valid_ = true;
  }
  looksRevision_ = looks;
  cursor_ = cursor;
  return batch_;
}

void GraphDrawCache::drop() {
  noteStripBatchGone(batch_.id);
  batch_.clear();
  batch_.id = nextStripBatchId();
  inBatch_ = {};
  stripOf_ = {};
  looks_ = {};
  byGraph_ = {};
  valid_ = refsValid_ = besideValid_ = labelsValid_ = false;
  visionRefs_.clear();
  heightRefs_.clear();
  candidates_ = {};
  beside_ = {};
  forgetLabels();
}

void GraphDrawCache::prepareAside(const std::vector<IGraph*>& graphs, int cursor) {
  byGraph_ = {};
  lookOf(graphs, cursor, looks_);
  styles_ = layerStyles();
  revision_ = 0;
  cursor_ = cursor;
  rebuild(graphs);
  valid_ = false;
  aside_ = true;
  // The label references too, when there are none (the commit renumbers those there are).
  fillLabelRefs(graphs);
  refsValid_ = visionRefs_.empty() && heightRefs_.empty();
}

bool GraphDrawCache::adopt(GraphDrawCache& prepared, const std::vector<IGraph*>& graphs, int cursor) {
  if (!prepared.aside_) return false;
  const uint64_t looks = drawingLooksRevision();
  const uint64_t logged = looksLogPosition();
  if (cursor != prepared.cursor_ || !prepared.looksKept(graphs, cursor) || layerStyles() != prepared.styles_) return false;
  noteStripBatchGone(batch_.id);
  batch_ = std::move(prepared.batch_);
  inBatch_ = std::move(prepared.inBatch_);
  stripOf_ = std::move(prepared.stripOf_);
  looks_ = std::move(prepared.looks_);
  byGraph_ = {};
  looksSeen_ = logged;
  styles_ = std::move(prepared.styles_);
  revision_ = drawingRevision();
  looksRevision_ = looks;
  cursor_ = cursor;
  valid_ = true;
  refsValid_ = prepared.refsValid_;
  visionRefs_ = std::move(prepared.visionRefs_);
  heightRefs_ = std::move(prepared.heightRefs_);
  besideValid_ = labelsValid_ = false;
  prepared = GraphDrawCache();
  return true;
}

const std::vector<uint32_t>& GraphDrawCache::drawnBeside(const std::vector<IGraph*>& graphs, int cursor,
                                                         const Rect2d& view, double pixel, bool arrows) {
  const FrameKey key{batch_.id, graphs.size(), cursor, view, pixel, arrows};
  if (besideValid_ && key == besideKey_) return beside_;
  beside_.clear();
  for (size_t k = static_cast<size_t>(std::max(cursor + 1, 0)); k < graphs.size(); ++k) {
    if (!graphs[k]) continue;
    if (inBatch(k)) {
      if (!meets(graphs, k, view)) continue;
      if (!ownMarks(k) && !(arrows && !(4.0 * pixel > elementExtent(k)))) continue;
    }
    beside_.push_back(static_cast<uint32_t>(k));
  }
  besideKey_ = key;
  besideValid_ = true;
  return beside_;
}

bool GraphDrawCache::labelsPlacedFor(const std::vector<IGraph*>& graphs, const Rect2d& view, double pixel) const {
  return labelsValid_ && labelsKey_ == FrameKey{batch_.id, graphs.size(), 0, view, pixel, false};
}

void GraphDrawCache::placedLabels(const std::vector<IGraph*>& graphs, const Rect2d& view, double pixel) {
  labelsKey_ = FrameKey{batch_.id, graphs.size(), 0, view, pixel, false};
  labelsValid_ = true;
}

const std::vector<int>& GraphDrawCache::referrers(const RefLists& lists, size_t index) {
  static const std::vector<int> none;
  const auto it = lists.find(index);
  return it == lists.end() ? none : it->second;
}

void GraphDrawCache::prepareLabelRefs(const std::vector<IGraph*>& graphs) {
  if (refsValid_ && covers(graphs)) return;
  refsValid_ = covers(graphs);
  fillLabelRefs(graphs);
}

void GraphDrawCache::fillLabelRefs(const std::vector<IGraph*>& graphs) {
  visionRefs_.clear();
  heightRefs_.clear();
  const size_t n = graphs.size();
  const long long count = static_cast<long long>(n);
  const auto add = [&](RefLists& lists, int ref, int number) {
    if (ref < 1 || ref > count) return;
    lists[static_cast<size_t>(ref - 1)].push_back(number);
  };
  for (size_t k = 0; k < n; ++k) {
    const CGlyContour* c = asContour(graphs[k]);
    if (!c) continue;
    const int number = static_cast<int>(k) + 1;
    for (size_t v = c->vision().nodes.size(); v-- > 0;) {
      const std::vector<int>& refs = c->vision().nodes[v].refs.byNumber.values;
      for (size_t r = refs.size(); r-- > 0;) add(visionRefs_, refs[r], number);
    }
    const std::vector<int>& refs = c->height().refs->byNumber.values;
    for (size_t r = refs.size(); r-- > 0;) add(heightRefs_, refs[r], number);
  }
}

const std::vector<uint32_t>& GraphDrawCache::labelCandidates(const std::vector<IGraph*>& graphs, const Rect2d& view,
                                                           double labelSize) {
  const size_t n = graphs.size();
  const auto candidate = [&](size_t j) {
    if (!graphs[j]) return false;
    // A contour's label needs the contour in the view and larger than a label (or a point).
    // Its label stands beside its start, which must lie in the view too.
    if (j < looks_.size() && looks_[j].graph == graphs[j] && looks_[j].contour) {
      if (!view.contains(looks_[j].start) || !meets(graphs, j, view)) return false;
      if (looks_[j].singlePoint) return true;
      const Rect2d outer = outerOf(looks_[j].box);
      if (!(outer.width() + outer.height() > labelSize)) return false;
      const Rect2d inner = innerOf(looks_[j].box);
      if (inner.width() + inner.height() > labelSize) return true;
      const Rect2d& b = graphs[j]->bounds;
      return b.width() + b.height() > labelSize;
    }
    return true;
  };
  // Marked by the parts, then listed at their exact count (a large drawing's list is most of it).
  std::vector<uint8_t> marked(n, 0);
  inParts(n, [&](size_t, size_t from, size_t to) {
    for (size_t j = from; j < to; ++j) marked[j] = candidate(j) ? 1 : 0;
  });
  const size_t count = static_cast<size_t>(std::count(marked.begin(), marked.end(), uint8_t{1}));
  candidates_.clear();
  if (candidates_.capacity() > count) candidates_.shrink_to_fit();
  candidates_.reserve(count);
  for (size_t j = 0; j < n; ++j)
    if (marked[j]) candidates_.push_back(static_cast<uint32_t>(j));
  return candidates_;
}

// ---- CGraphManager ----

void CGraphManager::draw(const Rect2d& view, const ViewportPx& viewport, const Point2d& pointer, bool handles) {
  drawBase(view, viewport);
  drawLive(view, viewport, pointer, handles);
}

void CGraphManager::drawBase(const Rect2d& view, const ViewportPx& viewport) {
  const int heightPx = viewport.bottom - viewport.top;
  if (heightPx <= 0) return;
  const double s = 8.0 * view.height() / heightPx;
  const SysParaBlock* block = getSysParaBlock();
  IGlyphPainter& painter = glyphPainter();

  painter.saveAttributes();
  painter.pushMatrix();
  painter.pushMatrix();
  canvasAxes.draw(view);
  canvasGrid.rulerEnabled = !block || block->soft.EnableRuler;
  canvasGrid.draw(view, viewport, nullptr);
  painter.popMatrix();
  painter.translate(0, 0, 0.2);
  painter.setLineWidth(1);

  if (block && block->handwheel.teachMode) {
    teachProgram.draw(view, viewport);
  } else {
    drawGraphs(view, s);
    // Like the numbers, the start marks and jumps come with the frame that shows the paths whole.
    if (!painter.stripBatchInSlices())
      drawStartMarksAndJumps(!block || block->graph.IsShowStartPt, block && block->graph.IsShowLinkerLine, s / 2, view);
  }
  painter.popMatrix();
  painter.restoreAttributes();
}

void CGraphManager::drawLive(const Rect2d& view, const ViewportPx& viewport, const Point2d& pointer, bool handles) {
  const int heightPx = viewport.bottom - viewport.top;
  if (heightPx <= 0) return;
  const double s = 8.0 * view.height() / heightPx;
  const SysParaBlock* block = getSysParaBlock();
  IGlyphPainter& painter = glyphPainter();

  painter.saveAttributes();
  painter.pushMatrix();
  if (!block || block->soft.EnableRuler) canvasGrid.drawPointer(view, viewport, pointer);
  painter.translate(0, 0, 0.2);
  painter.setLineWidth(1);
  if (!block || !block->handwheel.teachMode) {
    if (handles) {
      painter.setColor(0.8, 0.8, 0.8);
      sizeSelectionHandles(view, s);
    }
    painter.setColor(0.4, 0.4, 0.4);
    drawSelectionHandles(view, s, handles ? 1 : 0);
    pointCatcher.drawMarks(view, s);

    painter.translate(0, 0, 0.2);
    painter.setColor(0.99, 0, 0);
    for (const auto& trace : traces)
      if (!trace.empty()) painter.drawPointList(trace, GlMode::LineStrip);
    if (showTracePoints) {
      const double h = 0.1 * s;
      for (const Point2d& p : tracePoints) {
        painter.drawLine({p.x - h, p.y}, {p.x + h, p.y});
        painter.drawLine({p.x, p.y - h}, {p.x, p.y + h});
      }
    }
  }
  painter.popMatrix();
  painter.restoreAttributes();
}

void CGraphManager::drawGraphs(const Rect2d& view, double s) {
  IGlyphPainter& painter = glyphPainter();
  const SysParaBlock* block = getSysParaBlock();
  const int count = static_cast<int>(graphs.size());
  const int cursor = std::min(manualSortCursor, count - 1);

  painter.drawStripBatch(drawCache.paths(graphs, cursor), view, s / 8.0);
  // Paths that come in over several frames: the marks of the contours in the batch (start marks,
  // arrows) wait, like the numbers, for the frame that shows the paths whole.
  const bool sliced = painter.stripBatchInSlices();
  const auto sortedColor = [&painter] { painter.setColor(0, 0, 0.99); };
  sortedColor();
  for (int i = 0; i <= cursor; ++i)
    if (graphs[static_cast<size_t>(i)] && !drawCache.inBatch(static_cast<size_t>(i)))
      graphs[static_cast<size_t>(i)]->drawPolyline();
  // The marks of the contours in the batch; a contour is passed over without being touched when
  // it lies outside the view, has no markers of its own and no element large enough for an arrow.
  // The colour the marks leave is set back before any other graph and after the last.
  const bool arrows = block && block->graph.IsShowDirArrow && 5.0 * s <= view.maxExtent();
  bool recolor = false;
  // The contours lie apart in memory: the next ones are fetched while one is drawn.
  const std::vector<uint32_t>& beside = drawCache.drawnBeside(graphs, cursor, view, s, arrows);
  constexpr size_t kAhead = 8;
  for (size_t b = 0; b < beside.size(); ++b) {
    if (b + kAhead < beside.size()) __builtin_prefetch(graphs[beside[b + kAhead]]);
    if (b + kAhead / 2 < beside.size())
      if (const CGlyContour* ahead = asContour(graphs[beside[b + kAhead / 2]])) __builtin_prefetch(ahead->elements.begin());
    const uint32_t k = beside[b];
    IGraph* g = graphs[k];
    if (drawCache.inBatch(k)) {
      if (sliced) continue;
      static_cast<const CGlyContour*>(g)->drawMarks(view, s, false);
      recolor = true;
      continue;
    }
    if (recolor) sortedColor();
    recolor = false;
    g->draw(view, s);
  }
  if (recolor) sortedColor();

  if (block && block->graph.IsShowEnvelopBox) {
    painter.setColor(0.3, 0.3, 0.3);
    for (const IGraph* g : graphs) {
      if (!g) continue;
      const Rect2d& b = g->bounds;
      painter.drawPointList({{b.maxX, b.maxY}, {b.maxX, b.minY}, {b.minX, b.minY}, {b.minX, b.maxY}},
                            GlMode::LineLoop);
    }
  }

  const double labelSize = 2.0 * s;
  const Rect2d drawingBox = block && block->handwheel.teachMode ? teachProgram.getBounds() : bounds;
  drawCache.labelsDrawn = 0;
  // Paths that come in over several frames leave no time for the labels: placing them waits for
  // the frame that shows the paths at once.
  if (!(3.0 * labelSize < drawingBox.maxExtent()) || sliced) {
    drawCache.forgetLabels();
    return;
  }
  // A label is drawn where it can be read: in list order, each where it covers no label drawn
  // before it in the frame (the cells of the screen its text takes are free), whatever the rest
  // of the view holds. The labels placed for a batch, view and size are drawn again as placed.
  const bool placed = drawCache.labelsPlacedFor(graphs, view, s);
  const std::vector<uint32_t>* candidates = nullptr;
  if (!placed) {
    drawCache.forgetLabels();
    candidates = &drawCache.labelCandidates(graphs, view, labelSize);
    if (candidates->empty()) return;
  }
  drawCache.prepareLabelRefs(graphs);
  painter.saveAttributes();
  painter.setColor(1, 1, 1);
  painter.beginLabels();
  GraphLabelRequest request;
  request.view = view;
  request.minSize = labelSize;
  request.textOffset = s / 2;
  const auto ask = [&](size_t j) {
    const std::vector<int>& height = drawCache.heightReferrers(j);
    const bool heightTaken = !height.empty();
    request.number = static_cast<int>(j) + 1;
    request.referrers = heightTaken ? &height : &drawCache.visionReferrers(j);
    request.bracketKind = heightTaken ? 1 : 0;
  };
  if (placed) {
    for (const size_t j : drawCache.labelled) {
      ask(j);
      graphs[j]->drawLabels(request);
    }
  } else {
    LabelGrid& grid = drawCache.labelGrid;
    grid.reset(view, s / 8.0);
    AxisPosition start;
    for (const size_t j : *candidates) {
      const IGraph* g = graphs[j];
      const bool contour = drawCache.contourAt(j);
      if (!contour && !overlaps(view, g->bounds)) continue;
      // The label stands beside the start, which must lie in the view (a contour's as the
      // frame's looks hold it).
      const Point2d at = contour ? drawCache.startOf(j) : (g->getStartPosition(start), xyOf(start));
      if (!view.contains(at)) continue;
      const Point2d textAt{at.x + request.textOffset, at.y + request.textOffset};
      // Where not even the number fits, no label with referrers does (it covers more cells).
      if (!grid.fits(textAt, graphLabelLength(static_cast<int>(j) + 1, nullptr, 0))) continue;
      ask(j);
      if (!grid.place(textAt, graphLabelLength(request.number, request.referrers, request.bracketKind))) continue;
      g->drawLabels(request);
      drawCache.labelled.push_back(j);
    }
    drawCache.placedLabels(graphs, view, s);
  }
  drawCache.labelsDrawn = drawCache.labelled.size();
  painter.endLabels();
  painter.restoreAttributes();
}

void CGraphManager::sizeSelectionHandles(const Rect2d&, double s) {
  for (size_t k = selection.size(); k-- > 0;) {
    const int i = selection[k];
    if (i >= 0 && static_cast<size_t>(i) < graphs.size() && graphs[static_cast<size_t>(i)])
      graphs[static_cast<size_t>(i)]->setHandleSize(0, s);
  }
}

void CGraphManager::drawSelectionHandles(const Rect2d&, double s, int pass) {
  for (size_t k = selection.size(); k-- > 0;) {
    const int i = selection[k];
    if (i >= 0 && static_cast<size_t>(i) < graphs.size() && graphs[static_cast<size_t>(i)])
      graphs[static_cast<size_t>(i)]->drawHandles(pass, s);
  }
}

void CGraphManager::drawStartMarksAndJumps(bool showStart, bool showJumps, double x, const Rect2d& view) {
  if (graphs.empty()) return;
  IGlyphPainter& painter = glyphPainter();
  // A mark whose diamond lies wholly outside the view is not drawn (a zoomed-in view of a large
  // drawing would send every start of it to be clipped).
  const Rect2d markView(view.minX - x, view.minY - x, view.maxX + x, view.maxY + x);
  if (showStart) {
    painter.setColor(1, 1, 1);
    AxisPosition start;
    // The bounds and a contour's start as the frame's batch saw them, without touching the
    // graphs. A graph whose number the frame drew has its mark whatever its size.
    const bool cached = drawCache.covers(graphs);
    const std::vector<size_t>& numbered = drawCache.labelled;
    size_t next = 0;
    for (size_t i = 0; i < graphs.size(); ++i) {
      const IGraph* g = graphs[i];
      while (next < numbered.size() && numbered[next] < i) ++next;
      const bool hasNumber = next < numbered.size() && numbered[next] == i;
      if (!g || !(hasNumber || (cached ? drawCache.extentAtLeast(graphs, i, 10.0 * x) : g->bounds.maxExtent() >= 10.0 * x)))
        continue;
      if (cached && drawCache.contourAt(i)) {
        if (markView.contains(drawCache.startOf(i))) painter.fillDiamond(drawCache.startOf(i), x);
        continue;
      }
      g->getStartPosition(start);
      if (markView.contains(xyOf(start))) painter.fillDiamond(xyOf(start), x);
    }
  }
  if (!showJumps) return;
  painter.setColor(0.6, 0.6, 0.6);
  painter.enableStipple(3, 0xAAAA);
  const IGraph* previous = nullptr;
  AxisPosition e, s;
  for (const IGraph* g : graphs) {
    if (!asContour(g)) continue;
    if (previous) {
      previous->getPathEnd(e);
      g->getStartPosition(s);
      painter.drawLine(xyOf(e), xyOf(s));
      const JumpAxisChange change = jumpAxisChange(e, s);
      if (change.mask != 0) {
        AxisChangeMark mark;
        mark.axisMask = change.mask;
        mark.sign = change.sign;
        mark.mid = {(e.x + s.x) / 2, (e.y + s.y) / 2};
        mark.startPos = e;
        mark.endPos = s;
        CGlyContour::drawAxisMarks({mark}, x);
      }
    }
    previous = g;
  }
  painter.disableStipple();
}
