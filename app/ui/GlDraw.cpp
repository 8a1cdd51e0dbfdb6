#include "app/ui/GlDraw.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <array>
#include <cmath>
#include <deque>
#include <utility>

#include "app/model/GlyphPainter.h"
#include "app/ui/GlText.h"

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

  // A batch is compiled into a display list once per id and replayed afterwards.
  void drawStripBatch(const StripBatch& batch) override {
    for (const auto& [id, list] : lists_) {
      if (id == batch.id && batch.id != 0) {
        glCallList(list);
        return;
      }
    }
    const GLuint list = glGenLists(1);
    if (list == 0) {
      IGlyphPainter::drawStripBatch(batch);
      return;
    }
    glNewList(list, GL_COMPILE);
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, batch.xy.data());
    for (const StripBatch::Group& g : batch.groups) {
      glColor3d(g.red, g.green, g.blue);
      if (g.stipple) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(g.stippleFactor, g.stipplePattern);
      } else {
        glDisable(GL_LINE_STIPPLE);
      }
      if (g.stripCount > 0 && g.firstStrip + g.stripCount <= batch.firsts.size())
        glMultiDrawArrays(GL_LINE_STRIP, batch.firsts.data() + g.firstStrip, batch.counts.data() + g.firstStrip,
                          static_cast<GLsizei>(g.stripCount));
    }
    glPopClientAttrib();
    glPopAttrib();
    glEndList();
    if (batch.id != 0) {
      lists_.emplace_back(batch.id, list);
      if (lists_.size() > kKeptBatches) {
        glDeleteLists(lists_.front().second, 1);
        lists_.pop_front();
      }
    }
    glCallList(list);
    if (batch.id == 0) glDeleteLists(list, 1);
  }

  // The lists belong to contexts that are gone.
  void forgetLists() { lists_.clear(); }

 private:
  static constexpr size_t kKeptBatches = 4;
  std::deque<std::pair<uint64_t, GLuint>> lists_;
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
