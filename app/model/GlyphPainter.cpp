#include "app/model/GlyphPainter.h"

#include <atomic>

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
