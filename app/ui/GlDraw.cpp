#include "app/ui/GlDraw.h"

#include <GL/gl.h>

#include <array>
#include <cmath>

#include "app/model/GlyphPainter.h"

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
};

}  // namespace

void installGlGlyphPainter() {
  static CGlGlyphPainter painter;
  setGlyphPainter(&painter);
}
