/*
 * Holds the installed painter, issues batch ids, queues the ids of batches that are gone and gives
 * the base painter a plain way to draw a batch. Glyphs reach the painter through glyphPainter,
 * which falls back to one that draws nothing. Dead batches are reported through
 * noteStripBatchGone, and takeGoneStripBatches later hands over all queued ids in one go.
 */
#include "app/model/GlyphPainter.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

class CNullPainter final : public IGlyphPainter {
 public:
  void drawPointList(std::span<const Point2d>, int) override {}
  void drawLine(const Point2d&, const Point2d&) override {}
  void fillSquare(const Point2d&, double) override {}
  void fillCircle(const Point2d&, double) override {}
  void drawArrowHead(const Point2d&, const Point2d&, double) override {}
  void setColor(double, double, double) override {}
  void enableStipple(int, uint16_t) override {}
  void disableStipple() override {}
  void saveAttributes() override {}
  void restoreAttributes() override {}
  void setLineWidth(double) override {}
  // Overridden as well, since the inherited version would gather the points of the strips only to
  // drop them.
  void drawStripBatch(const StripBatch&, const Rect2d&, double) override {}
};

CNullPainter nullPainter;
// Never null, so glyphPainter can dereference it without a check.
IGlyphPainter* currentPainter = &nullPainter;

}  // namespace

IGlyphPainter& glyphPainter() { return *currentPainter; }

void setGlyphPainter(IGlyphPainter* painter) { currentPainter = painter ? painter : &nullPainter; }

uint64_t nextStripBatchId() {
  // Starts at 1 because 0 is the id of a batch that was given none, which noteStripBatchGone
  // ignores.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

namespace {
std::mutex goneMutex;
std::vector<uint64_t> gone;
std::atomic<bool> anyGone{false};
}  // namespace

void noteStripBatchGone(uint64_t id) {
  if (id == 0) return;
  std::lock_guard lock(goneMutex);
  gone.push_back(id);
  anyGone.store(true, std::memory_order_release);
}

std::vector<uint64_t> takeGoneStripBatches() {
  // Spares the caller the lock when nothing is queued. An id noted just after this check waits for
  // the next call.
  if (!anyGone.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(goneMutex);
  // Cleared under the lock that also guards the push, so no id can slip in between clearing the
  // flag and emptying the list.
  anyGone.store(false, std::memory_order_relaxed);
  return std::exchange(gone, {});
}

std::vector<uint32_t> StripBatch::groupOfStrips() const {
  std::vector<uint32_t> out(firsts.size(), 0);
  for (size_t g = 0; g < groups.size(); ++g)
    for (size_t i = groups[g].firstStrip; i < groups[g].firstStrip + groups[g].stripCount && i < out.size(); ++i)
      out[i] = static_cast<uint32_t>(g);
  // Applied in order: entries {5, 1} and then {5, 2} leave strip 5 in group 2. Entries with an
  // index out of range are dropped.
  for (const Restyle& r : restyles)
    if (r.strip < out.size() && r.group < groups.size()) out[r.strip] = r.group;
  return out;
}

void IGlyphPainter::drawStripBatch(const StripBatch& batch, const Rect2d&, double) {
  std::vector<Point2d> strip;
  // The strips of each group in strip order (restyled strips in the group they are drawn in).
  std::vector<std::vector<uint32_t>> members(batch.groups.size());
  if (!batch.restyles.empty()) {
    const std::vector<uint32_t> groupOf = batch.groupOfStrips();
    for (size_t i = 0; i < groupOf.size(); ++i) members[groupOf[i]].push_back(static_cast<uint32_t>(i));
  }
  for (size_t k = 0; k < batch.groups.size(); ++k) {
    const StripBatch::Group& g = batch.groups[k];
    if (batch.restyles.empty()) {
      for (size_t i = g.firstStrip; i < g.firstStrip + g.stripCount && i < batch.firsts.size(); ++i)
        members[k].push_back(static_cast<uint32_t>(i));
    }
    // A group whose strips were all restyled away needs no colour or stipple change.
    if (members[k].empty() && !batch.restyles.empty()) continue;
    setColor(g.red, g.green, g.blue);
    if (g.stipple) enableStipple(g.stippleFactor, g.stipplePattern);
    for (const uint32_t i : members[k]) {
      strip.clear();
      const size_t first = static_cast<size_t>(batch.firsts[i]);
      const size_t count = static_cast<size_t>(batch.counts[i]);
      // k2 counts vertices across the whole batch, not within the strip; vertex subtracts
      // firsts[i] itself when the points come from sources.
      for (size_t k2 = first; k2 < first + count; ++k2) {
        const StripBatch::Vertex v = batch.vertex(i, k2);
        strip.push_back({v.x, v.y});
      }
      drawPointList(strip, GlMode::LineStrip);
    }
    members[k] = {};
    if (g.stipple) disableStipple();
  }
}
