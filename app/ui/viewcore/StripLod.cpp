#include "app/ui/viewcore/StripLod.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "app/model/OnThreads.h"

namespace {

constexpr int kMaxLevel = 40;

// The cell of a fraction of the extent; anything not finite goes to the first.
int cellIndex(double fraction, int side) {
  const double v = fraction * side;
  if (!(v >= 0.0)) return 0;
  if (v >= side - 1) return side - 1;
  return static_cast<int>(v);
}

}  // namespace

StripBatchLod::StripBatchLod(const StripBatch& batch, size_t perTile) : batch_(&batch) {
  const size_t strips = batch.firsts.size();
  groupOfStrip_.assign(strips, 0);
  for (size_t g = 0; g < batch.groups.size(); ++g)
    for (size_t i = batch.groups[g].firstStrip; i < batch.groups[g].firstStrip + batch.groups[g].stripCount && i < strips; ++i)
      groupOfStrip_[i] = static_cast<uint32_t>(g);

  // Box of every strip (of single-precision vertices: kept in single precision) and of the whole
  // batch.
  struct Box {
    float minX, minY, maxX, maxY;
    Rect2d rect() const { return Rect2d(minX, minY, maxX, maxY); }
  };
  std::vector<Box> boxes(strips);
  Rect2d all;
  bool any = false;
  for (size_t i = 0; i < strips; ++i) {
    const size_t first = static_cast<size_t>(batch.firsts[i]);
    const size_t count = static_cast<size_t>(batch.counts[i]);
    Rect2d box;
    for (size_t k = first; k < first + count; ++k) {
      const StripBatch::Vertex v = batch.vertex(i, k);
      const Point2d p{v.x, v.y};
      if (k == first) box = Rect2d(p.x, p.y, p.x, p.y);
      else box.include(p);
    }
    boxes[i] = {static_cast<float>(box.minX), static_cast<float>(box.minY), static_cast<float>(box.maxX),
                static_cast<float>(box.maxY)};
    if (count == 0) continue;
    if (!any) all = box;
    else all.include(box);
    any = true;
  }
  unit_ = std::max(all.maxExtent(), 1e-3) / 1048576.0;

  // A square grid with about perTile vertices per cell on average; each strip goes to the cell
  // of its box's centre.
  const size_t vertices = batch.vertexCount();
  const int side = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(vertices) / std::max<size_t>(perTile, 1)))), 1, 64);
  const double w = std::max(all.width(), 1e-9), h = std::max(all.height(), 1e-9);
  // The tiles in the order of their cells, whatever the order of the strips (a batch whose
  // strips changed groups draws its tiles in the same order as one made anew).
  std::vector<int> cellOf(strips, -1);
  std::vector<int> tileOfCell(static_cast<size_t>(side * side), -1);
  for (size_t i = 0; i < strips; ++i) {
    if (batch.counts[i] < 2) continue;
    const Point2d c = boxes[i].rect().centre();
    const int cx = cellIndex((c.x - all.minX) / w, side);
    const int cy = cellIndex((c.y - all.minY) / h, side);
    cellOf[i] = cy * side + cx;
    tileOfCell[static_cast<size_t>(cellOf[i])] = 0;
  }
  for (int& t : tileOfCell)
    if (t == 0) {
      t = static_cast<int>(tiles_.size());
      tiles_.emplace_back();
    }
  for (size_t i = 0; i < strips; ++i) {
    if (cellOf[i] < 0) continue;
    const Rect2d box = boxes[i].rect();
    Tile& tile = tiles_[static_cast<size_t>(tileOfCell[static_cast<size_t>(cellOf[i])])];
    if (tile.strips.empty()) tile.box = box;
    else tile.box.include(box);
    tile.strips.push_back(static_cast<uint32_t>(i));  // strips come in group order already
    tile.vertices += static_cast<size_t>(batch.counts[i]);
  }
  rankGroups();
  // Where the groups' draw order is not theirs in the batch, each tile's strips go in that order.
  bool ranked = true;
  for (size_t g = 0; g < rank_.size(); ++g) ranked = ranked && rank_[g] == g;
  if (!ranked)
    for (size_t t = 0; t < tiles_.size(); ++t) orderStrips(t);
}

void StripBatchLod::rankGroups() {
  const std::vector<StripBatch::Group>& groups = batch_->groups;
  std::vector<uint32_t> order(groups.size());
  for (size_t g = 0; g < order.size(); ++g) order[g] = static_cast<uint32_t>(g);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return StripBatch::drawnBefore(groups[a], groups[b]); });
  rank_.assign(groups.size(), 0);
  for (size_t k = 0; k < order.size(); ++k) rank_[order[k]] = static_cast<uint32_t>(k);
}

void StripBatchLod::orderStrips(size_t tile) {
  // By the rank of their groups, in their order within a rank (the groups are few).
  std::vector<uint32_t>& strips = tiles_[tile].strips;
  const auto rankOf = [&](uint32_t s) { return rank_[groupOfStrip_[s]]; };
  bool sorted = true;
  for (size_t i = 1; i < strips.size() && sorted; ++i) sorted = rankOf(strips[i - 1]) <= rankOf(strips[i]);
  if (sorted) return;
  std::vector<size_t> start(rank_.size() + 1, 0);
  for (const uint32_t s : strips) ++start[rankOf(s) + 1];
  for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  std::vector<uint32_t> ordered(strips.size());
  for (const uint32_t s : strips) ordered[start[rankOf(s)]++] = s;
  strips = std::move(ordered);
}

std::vector<size_t> StripBatchLod::restyle(const std::vector<StripBatch::Restyle>& restyles) {
  std::vector<size_t> changed;
  if (restyles.empty()) return changed;
  if (rank_.size() != batch_->groups.size()) rankGroups();  // the order of the groups there were stays
  if (tileOfStrip_.empty()) {
    tileOfStrip_.assign(groupOfStrip_.size(), kNoTile);
    for (size_t t = 0; t < tiles_.size(); ++t)
      for (const uint32_t s : tiles_[t].strips) tileOfStrip_[s] = static_cast<uint32_t>(t);
  }
  for (const StripBatch::Restyle& r : restyles) {
    if (r.strip >= groupOfStrip_.size() || r.group >= batch_->groups.size()) continue;
    groupOfStrip_[r.strip] = r.group;
    const uint32_t t = tileOfStrip_[r.strip];
    if (t != kNoTile && std::find(changed.begin(), changed.end(), t) == changed.end()) changed.push_back(t);
  }
  for (const size_t t : changed) {
    orderStrips(t);
    for (auto it = pieces_.lower_bound({t, 0}); it != pieces_.end() && it->first.first == t;) it = pieces_.erase(it);
  }
  return changed;
}

double StripBatchLod::tolerance(int level) const { return level <= 0 ? 0.0 : unit_ * std::ldexp(1.0, level); }

int StripBatchLod::levelFor(double pixelSize) const {
  if (!(pixelSize > 0.0) || !std::isfinite(pixelSize)) return 0;
  int level = 0;
  while (level < kMaxLevel && tolerance(level + 1) <= 0.5 * pixelSize) ++level;
  return level;
}

const StripBatchLod::Piece& StripBatchLod::piece(size_t tile, int level) {
  if (const Piece* p = kept(tile, level)) return *p;
  return keep(tile, level, thinned(tile, level));
}

const StripBatchLod::Piece& StripBatchLod::keep(size_t tile, int level, Piece&& piece) {
  // A kept piece holds no room it does not use (a drawing's pieces may be many).
  piece.indices.shrink_to_fit();
  piece.counts.shrink_to_fit();
  piece.strips.shrink_to_fit();
  piece.runs.shrink_to_fit();
  return pieces_[{tile, std::clamp(level, 0, kMaxLevel)}] = std::move(piece);
}

const StripBatchLod::Piece* StripBatchLod::kept(size_t tile, int level) const {
  const auto it = pieces_.find({tile, std::clamp(level, 0, kMaxLevel)});
  return it == pieces_.end() ? nullptr : &it->second;
}

void StripBatchLod::forgetLevel(int level) {
  level = std::clamp(level, 0, kMaxLevel);
  for (auto it = pieces_.begin(); it != pieces_.end();) {
    if (it->first.second == level) it = pieces_.erase(it);
    else ++it;
  }
}

void StripBatchLod::thin(const std::vector<size_t>& tiles, int level) {
  level = std::clamp(level, 0, kMaxLevel);
  std::vector<size_t> missing;
  for (const size_t t : tiles)
    if (!pieces_.contains({t, level}) && std::find(missing.begin(), missing.end(), t) == missing.end()) missing.push_back(t);
  std::vector<Piece> made(missing.size());
  const size_t parts = std::min(missing.size(), threadsAtMost(4));
  runOnThreads(parts, [&](size_t k) {
    for (size_t i = k; i < missing.size(); i += parts) made[i] = thinned(missing[i], level);
  });
  for (size_t i = 0; i < missing.size(); ++i) keep(missing[i], level, std::move(made[i]));
}

StripBatchLod::Piece StripBatchLod::thinned(size_t tile, int level) const {
  Piece piece;
  thinInto(tile, level, piece);
  return piece;
}

void StripBatchLod::thinInto(size_t tile, int level, Piece& piece) const {
  level = std::clamp(level, 0, kMaxLevel);
  piece.indices.clear();
  piece.counts.clear();
  piece.strips.clear();
  piece.runs.clear();
  if (tile >= tiles_.size()) return;
  const double tol = tolerance(level);
  const double tol2 = tol * tol;
  for (uint32_t s : tiles_[tile].strips) {
    const uint32_t first = static_cast<uint32_t>(batch_->firsts[s]);
    const uint32_t count = static_cast<uint32_t>(batch_->counts[s]);
    const uint32_t end = first + count;
    const uint32_t offset = static_cast<uint32_t>(piece.indices.size());
    piece.indices.push_back(first);
    if (tol2 > 0) {
      // Runs from a kept vertex (the anchor) to the farthest vertex that keeps every vertex
      // between them within the tolerance of the chord: each vertex beyond the tolerance narrows
      // the wedge of directions from the anchor that pass within it, and a run ends where the
      // next vertex lies outside the wedge or comes back towards the anchor.
      uint32_t anchor = first, lastGood = first;
      StripBatch::Vertex a = batch_->vertex(s, first);
      double lx = 0, ly = 0, rx = 0, ry = 0, farthest = 0;
      bool wedge = false;
      for (uint32_t k = first + 1; k < end;) {
        const StripBatch::Vertex v = batch_->vertex(s, k);
        const double dx = static_cast<double>(v.x) - a.x, dy = static_cast<double>(v.y) - a.y;
        const double d2 = dx * dx + dy * dy;
        bool ok = true;
        if (d2 < farthest) {
          ok = false;
        } else if (d2 > tol2) {
          if (wedge && !(rx * dy - ry * dx >= 0 && dx * ly - dy * lx >= 0)) {
            ok = false;
          } else {
            // The directions within the tolerance of this vertex: its own turned by +-asin(tol / d).
            const double sn = tol / std::sqrt(d2), cs = std::sqrt(std::max(0.0, 1 - sn * sn));
            const double cLx = dx * cs - dy * sn, cLy = dx * sn + dy * cs;
            const double cRx = dx * cs + dy * sn, cRy = -dx * sn + dy * cs;
            if (!wedge || rx * cRy - ry * cRx > 0) rx = cRx, ry = cRy;
            if (!wedge || cLx * ly - cLy * lx > 0) lx = cLx, ly = cLy;
            wedge = true;
          }
        }
        if (ok) {
          lastGood = k;
          farthest = std::max(farthest, d2);
          ++k;
          continue;
        }
        piece.indices.push_back(lastGood);
        anchor = lastGood;
        a = batch_->vertex(s, anchor);
        wedge = false;
        farthest = 0;
        k = anchor + 1;
      }
      if (lastGood != anchor) piece.indices.push_back(lastGood);
    } else {
      for (uint32_t k = first + 1; k < end; ++k) piece.indices.push_back(k);
    }
    const size_t group = groupOfStrip_[s];
    if (piece.runs.empty() || piece.runs.back().group != group)
      piece.runs.push_back({group, piece.counts.size(), 0});
    ++piece.runs.back().stripCount;
    piece.strips.push_back(s);
    piece.counts.push_back(static_cast<int>(piece.indices.size() - offset));
  }
}

namespace {

struct OfferedLod {
  std::mutex mutex;
  uint64_t id = 0;
  std::unique_ptr<StripBatchLod> lod;
};

OfferedLod& offered() {
  static OfferedLod slot;
  return slot;
}

}  // namespace

void offerStripBatchLod(uint64_t batchId, std::unique_ptr<StripBatchLod> lod) {
  std::unique_ptr<StripBatchLod> dropped;
  OfferedLod& slot = offered();
  std::lock_guard guard(slot.mutex);
  dropped = std::exchange(slot.lod, std::move(lod));
  slot.id = slot.lod ? batchId : 0;
}

std::unique_ptr<StripBatchLod> takeStripBatchLod(uint64_t batchId) {
  OfferedLod& slot = offered();
  std::lock_guard guard(slot.mutex);
  if (batchId == 0 || slot.id != batchId) return nullptr;
  slot.id = 0;
  return std::move(slot.lod);
}
