#include "app/model/GlyphPainter.h"

namespace {

class CNullPainter final : public IGlyphPainter {
 public:
  void drawPointList(const std::vector<Point2d>&, int) override {}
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
};

CNullPainter nullPainter;
IGlyphPainter* currentPainter = &nullPainter;

}  // namespace

IGlyphPainter& glyphPainter() { return *currentPainter; }

void setGlyphPainter(IGlyphPainter* painter) { currentPainter = painter ? painter : &nullPainter; }
