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
  void drawStripBatch(const StripBatch&, const Rect2d&, double) override {}
};

CNullPainter nullPainter;
IGlyphPainter* currentPainter = &nullPainter;

}  // namespace

IGlyphPainter& glyphPainter() { return *currentPainter; }

void setGlyphPainter(IGlyphPainter* painter) { currentPainter = painter ? painter : &nullPainter; }

uint64_t nextStripBatchId() {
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
  if (!anyGone.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(goneMutex);
  anyGone.store(false, std::memory_order_relaxed);
  return std::exchange(gone, {});
}

void IGlyphPainter::drawStripBatch(const StripBatch& batch, const Rect2d&, double) {
  std::vector<Point2d> strip;
  for (const StripBatch::Group& g : batch.groups) {
    setColor(g.red, g.green, g.blue);
    if (g.stipple) enableStipple(g.stippleFactor, g.stipplePattern);
    for (size_t i = g.firstStrip; i < g.firstStrip + g.stripCount && i < batch.firsts.size(); ++i) {
      strip.clear();
      const size_t first = static_cast<size_t>(batch.firsts[i]);
      const size_t count = static_cast<size_t>(batch.counts[i]);
      for (size_t k = first; k < first + count; ++k) {
        const StripBatch::Vertex v = batch.vertex(i, k);
        strip.push_back({v.x, v.y});
      }
      drawPointList(strip, GlMode::LineStrip);
    }
    if (g.stipple) disableStipple();
  }
}
