#include "app/ui/GlDraw.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/model/GlyphPainter.h"
#include "app/ui/GlText.h"
#include "app/ui/viewcore/StripLod.h"

namespace {

struct CircleTable {
  std::array<double, 16> c{}, s{};
  CircleTable() {
    for (int k = 0; k < 16; ++k) {
      c[k] = std::cos(k * geo::kPi / 8);
      s[k] = std::sin(k * geo::kPi / 8);
    }
  }
};

const CircleTable& circleTable() {
  static const CircleTable table;
  return table;
}

void vertex(double x, double y) { glVertex3d(x, y, 0.0); }

}  // namespace

void glFillCircle(const Point2d& p, double r) {
  const CircleTable& t = circleTable();
  glBegin(GL_POLYGON);
  for (int k = 0; k < 16; ++k) vertex(p.x + r * t.c[k], p.y + r * t.s[k]);
  glEnd();
}

void glDrawCircle12(const Point2d& p, double r) {
  static const double c[12] = {1, 0.866, 0.5, 0, -0.5, -0.866, -1, -0.866, -0.5, 0, 0.5, 0.866};
  glBegin(GL_LINE_LOOP);
  for (int k = 0; k < 12; ++k) vertex(p.x + r * c[k], p.y + r * c[(k + 9) % 12]);
  glEnd();
}

void glFillSquare(const Point2d& p, double side) {
  const double h = side / 2;
  glBegin(GL_QUADS);
  vertex(p.x + h, p.y + h);
  vertex(p.x + h, p.y - h);
  vertex(p.x - h, p.y - h);
  vertex(p.x - h, p.y + h);
  glEnd();
}

void glDrawSquare(const Point2d& p, double side) {
  const double h = side / 2;
  glBegin(GL_LINE_LOOP);
  vertex(p.x + h, p.y + h);
  vertex(p.x + h, p.y - h);
  vertex(p.x - h, p.y - h);
  vertex(p.x - h, p.y + h);
  glEnd();
}

void glFillDiamond(const Point2d& p, double a) {
  glBegin(GL_QUADS);
  vertex(p.x - a, p.y);
  vertex(p.x, p.y - a);
  vertex(p.x + a, p.y);
  vertex(p.x, p.y + a);
  glEnd();
}

void glDrawCross(const Point2d& p, double size) {
  const double h = size / 2;
  glBegin(GL_LINES);
  vertex(p.x - h, p.y);
  vertex(p.x + h, p.y);
  vertex(p.x, p.y - h);
  vertex(p.x, p.y + h);
  glEnd();
}

void glDrawXMark(const Point2d& p, double size) {
  glBegin(GL_LINES);
  vertex(p.x + 0.33 * size, p.y + 0.5 * size);
  vertex(p.x - 0.33 * size, p.y - 0.5 * size);
  vertex(p.x - 0.33 * size, p.y + 0.5 * size);
  vertex(p.x + 0.33 * size, p.y - 0.5 * size);
  glEnd();
}

void glDrawLine(const Point2d& a, const Point2d& b) {
  glBegin(GL_LINES);
  vertex(a.x, a.y);
  vertex(b.x, b.y);
  glEnd();
}

void glDrawRectOutline(const Point2d& a, const Point2d& b) {
  glBegin(GL_LINE_LOOP);
  vertex(a.x, a.y);
  vertex(b.x, a.y);
  vertex(b.x, b.y);
  vertex(a.x, b.y);
  glEnd();
}

void glDrawArrowHead(const Point2d& tip, const Point2d& d, double length) {
  const double angle = 0.3490658503988659;
  const double c = std::cos(angle), s = std::sin(angle);
  const Point2d back{-d.x, -d.y};
  const Point2d left{back.x * c - back.y * s, back.x * s + back.y * c};
  const Point2d right{back.x * c + back.y * s, -back.x * s + back.y * c};
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glBegin(GL_LINES);
  vertex(tip.x, tip.y);
  vertex(tip.x + length * right.x, tip.y + length * right.y);
  vertex(tip.x, tip.y);
  vertex(tip.x + length * left.x, tip.y + length * left.y);
  glEnd();
  glPopAttrib();
}

void glDrawPointList(const std::vector<Point2d>& points, int mode) {
  glBegin(static_cast<GLenum>(mode));
  for (auto it = points.rbegin(); it != points.rend(); ++it) vertex(it->x, it->y);
  glEnd();
}

void glDrawPointList24(const std::vector<Point3d>& points, int mode) {
  glBegin(static_cast<GLenum>(mode));
  for (auto it = points.rbegin(); it != points.rend(); ++it) vertex(it->x, it->y);
  glEnd();
}

namespace {

class CGlGlyphPainter final : public IGlyphPainter {
 public:
  void drawPointList(const std::vector<Point2d>& points, int mode) override { glDrawPointList(points, mode); }
  void drawLine(const Point2d& a, const Point2d& b) override { glDrawLine(a, b); }
  void fillSquare(const Point2d& p, double side) override { glFillSquare(p, side); }
  void fillCircle(const Point2d& p, double radius) override { glFillCircle(p, radius); }
  void drawArrowHead(const Point2d& tip, const Point2d& d, double length) override {
    glDrawArrowHead(tip, d, length);
  }
  void setColor(double r, double g, double b) override { glColor3d(r, g, b); }
  void enableStipple(int factor, uint16_t pattern) override {
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(factor, pattern);
  }
  void disableStipple() override { glDisable(GL_LINE_STIPPLE); }
  void saveAttributes() override { glPushAttrib(GL_ALL_ATTRIB_BITS); }
  void restoreAttributes() override { glPopAttrib(); }
  void setLineWidth(double width) override { glLineWidth(static_cast<GLfloat>(width)); }
  void drawSquare(const Point2d& p, double side) override { glDrawSquare(p, side); }
  void drawCircle12(const Point2d& p, double radius) override { glDrawCircle12(p, radius); }
  void drawCross(const Point2d& p, double size) override { glDrawCross(p, size); }
  void drawXMark(const Point2d& p, double size) override { glDrawXMark(p, size); }
  void fillDiamond(const Point2d& p, double a) override { glFillDiamond(p, a); }
  void drawText(const std::wstring& text, int height, double x, double y, double z) override {
    getWglFontBitmap().drawText(text, height, x, y, z);
  }
  void drawNumberText(const std::wstring& text, double x, double y, double z) override {
    glDrawNumberText(text, x, y, z);
  }
  void pushMatrix() override { glPushMatrix(); }
  void popMatrix() override { glPopMatrix(); }
  void translate(double x, double y, double z) override { glTranslated(x, y, z); }

  // A batch is cut into tiles once per id; each tile at each level of detail becomes a display
  // list on first use and is replayed afterwards. Tiles outside the view are skipped.
  void drawStripBatch(const StripBatch& batch, const Rect2d& view, double pixelSize) override {
    if (batch.id == 0) {
      IGlyphPainter::drawStripBatch(batch, view, pixelSize);
      return;
    }
    CachedBatch* cached = nullptr;
    for (CachedBatch& c : batches_)
      if (c.id == batch.id) cached = &c;
    if (!cached) {
      batches_.push_back({batch.id, std::make_unique<StripBatchLod>(batch), {}});
      if (batches_.size() > kKeptBatches) {
        for (const auto& [key, list] : batches_.front().lists) glDeleteLists(list, 1);
        batches_.pop_front();
      }
      cached = &batches_.back();
    }
    const int level = cached->lod->levelFor(pixelSize);
    const auto& tiles = cached->lod->tiles();
    for (size_t t = 0; t < tiles.size(); ++t) {
      const Rect2d& b = tiles[t].box;
      if (b.maxX < view.minX || b.minX > view.maxX || b.maxY < view.minY || b.minY > view.maxY) continue;
      auto [it, added] = cached->lists.try_emplace({t, level}, 0);
      if (added) it->second = compile(batch, cached->lod->piece(t, level));
      if (it->second != 0) glCallList(it->second);
    }
  }

  // The lists belong to contexts that are gone.
  void forgetLists() { batches_.clear(); }

 private:
  struct CachedBatch {
    uint64_t id = 0;
    std::unique_ptr<StripBatchLod> lod;  // refers to the batch while its id stays
    std::map<std::pair<size_t, int>, GLuint> lists;
  };

  static GLuint compile(const StripBatch& batch, const StripBatchLod::Piece& piece) {
    const GLuint list = glGenLists(1);
    if (list == 0) return 0;
    std::vector<const GLvoid*> starts(piece.offsets.size());
    for (size_t i = 0; i < starts.size(); ++i) starts[i] = piece.indices.data() + piece.offsets[i];
    glNewList(list, GL_COMPILE);
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, batch.xy.data());
    for (const StripBatchLod::Piece::Run& run : piece.runs) {
      const StripBatch::Group& g = batch.groups[run.group];
      glColor3d(g.red, g.green, g.blue);
      if (g.stipple) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(g.stippleFactor, g.stipplePattern);
      } else {
        glDisable(GL_LINE_STIPPLE);
      }
      glMultiDrawElements(GL_LINE_STRIP, piece.counts.data() + run.firstStrip, GL_UNSIGNED_INT,
                          starts.data() + run.firstStrip, static_cast<GLsizei>(run.stripCount));
    }
    glPopClientAttrib();
    glPopAttrib();
    glEndList();
    return list;
  }

  static constexpr size_t kKeptBatches = 4;
  std::deque<CachedBatch> batches_;
};

CGlGlyphPainter& glPainter() {
  static CGlGlyphPainter painter;
  return painter;
}

}  // namespace

void installGlGlyphPainter() { setGlyphPainter(&glPainter()); }

void resetGlCaches() {
  glPainter().forgetLists();
  resetGlTextLists();
}
