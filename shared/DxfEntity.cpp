// Transforms of the drawing reader's entities (used when block contents are placed by INSERTs).
#include <algorithm>
#include <cmath>
#include <utility>

#include "shared/DxfFileParse.h"

namespace DxfParse {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kMirrorLimit = -0.0001;  // a factor below this mirrors

void rotateXY(double& x, double& y, double c, double s) {
  const double nx = x * c - y * s;
  const double ny = x * s + y * c;
  x = nx;
  y = ny;
}

// A radius scales only when both factors have the same magnitude; otherwise it stays.
double radiusFactor(double sx, double sy) {
  return std::fabs(std::fabs(sx) - std::fabs(sy)) < 0.0001 ? std::fabs(sy) : 1.0;
}

bool isMirror(double sx, double sy) { return (sx < kMirrorLimit) != (sy < kMirrorLimit); }

// Brings start into [-pi, pi] and end to start + sweep with the sweep in [0, 2pi]; remainders,
// not loops, so any finite input ends at once. A full turn stays a full turn.
void normaliseSweep(double& start, double& end) {
  double sweep = end - start;
  if (start < -kPi) start += kTwoPi * std::ceil((-kPi - start) / kTwoPi);
  if (start > kPi) start -= kTwoPi * std::ceil((start - kPi) / kTwoPi);
  if (sweep > kTwoPi) sweep -= kTwoPi * std::ceil((sweep - kTwoPi) / kTwoPi);
  if (sweep < 0) sweep += kTwoPi * std::ceil(-sweep / kTwoPi);
  end = start + sweep;
}

// A direction under scaling: mirrored and stretched with the block, its length kept.
void scaleDirection(double& dx, double& dy, double sx, double sy) {
  const double len = std::hypot(dx, dy);
  double nx = dx * sx, ny = dy * sy;
  const double nlen = std::hypot(nx, ny);
  if (!(nlen > 0) || !(len > 0)) return;
  dx = nx * (len / nlen);
  dy = ny * (len / nlen);
}

template <class V>
void translateVertices(V& vertices, const double* d) {
  for (auto& v : vertices) {
    v.x += d[0];
    v.y += d[1];
  }
}

template <class V>
void rotateVertices(V& vertices, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (auto& v : vertices) rotateXY(v.x, v.y, c, s);
}

template <class V>
void scaleVertices(V& vertices, double sx, double sy) {
  for (auto& v : vertices) {
    v.x *= sx;
    v.y *= sy;
  }
}

void scalePolyline(std::vector<DxfVertex>& vertices, double sx, double sy) {
  const bool mirror = isMirror(sx, sy);
  for (auto& v : vertices) {
    v.x *= sx;
    v.y *= sy;
    if (mirror) v.bulge = -v.bulge;
  }
}

}  // namespace

void CDxfEntity::translate(const double*) {}
void CDxfEntity::rotate(double) {}
void CDxfEntity::scale(double, double, double) {}

// --- point ---
void CDxfPoint2d::translate(const double* d) {
  x += d[0];
  y += d[1];
}
void CDxfPoint2d::rotate(double a) { rotateXY(x, y, std::cos(a), std::sin(a)); }
void CDxfPoint2d::scale(double sx, double sy, double) {
  x *= sx;
  y *= sy;
}

// --- xline and ray ---
void CDxfXLine2d::translate(const double* d) {
  baseX += d[0];
  baseY += d[1];
}
void CDxfXLine2d::rotate(double a) {
  const double c = std::cos(a), s = std::sin(a);
  rotateXY(baseX, baseY, c, s);
  rotateXY(dirX, dirY, c, s);
}
void CDxfXLine2d::scale(double sx, double sy, double) {
  baseX *= sx;
  baseY *= sy;
  scaleDirection(dirX, dirY, sx, sy);
}

void CDxfRayLine2d::translate(const double* d) {
  baseX += d[0];
  baseY += d[1];
}
void CDxfRayLine2d::rotate(double a) {
  const double c = std::cos(a), s = std::sin(a);
  rotateXY(baseX, baseY, c, s);
  rotateXY(dirX, dirY, c, s);
}
void CDxfRayLine2d::scale(double sx, double sy, double) {
  baseX *= sx;
  baseY *= sy;
  scaleDirection(dirX, dirY, sx, sy);
}

// --- segment ---
void CDxfSegment2d::translate(const double* d) {
  x1 += d[0];
  y1 += d[1];
  x2 += d[0];
  y2 += d[1];
}
void CDxfSegment2d::rotate(double a) {
  const double c = std::cos(a), s = std::sin(a);
  rotateXY(x1, y1, c, s);
  rotateXY(x2, y2, c, s);
}
void CDxfSegment2d::scale(double sx, double sy, double) {
  x1 *= sx;
  y1 *= sy;
  x2 *= sx;
  y2 *= sy;
}

// --- circle ---
void CDxfCircle2d::translate(const double* d) {
  cx += d[0];
  cy += d[1];
}
void CDxfCircle2d::rotate(double a) { rotateXY(cx, cy, std::cos(a), std::sin(a)); }
void CDxfCircle2d::scale(double sx, double sy, double) {
  cx *= sx;
  cy *= sy;
  radius *= radiusFactor(sx, sy);
}

// --- arc ---
void CDxfArc2d::updateEndPoints() {
  startX = cx + radius * std::cos(startAngle);
  startY = cy + radius * std::sin(startAngle);
  endX = cx + radius * std::cos(endAngle);
  endY = cy + radius * std::sin(endAngle);
}
void CDxfArc2d::translate(const double* d) {
  cx += d[0];
  cy += d[1];
}
void CDxfArc2d::rotate(double a) {
  rotateXY(cx, cy, std::cos(a), std::sin(a));
  startAngle += a;
  endAngle += a;
}
void CDxfArc2d::scale(double sx, double sy, double) {
  cx *= sx;
  cy *= sy;
  radius *= radiusFactor(sx, sy);
  int mirrors = 0;
  if (sx < kMirrorLimit) {
    startAngle = (startAngle < 0 ? -kPi : kPi) - startAngle;
    endAngle = (endAngle < 0 ? -kPi : kPi) - endAngle;
    mirrors = 1;
  }
  if (sy < kMirrorLimit) {
    startAngle = -startAngle;
    endAngle = -endAngle;
    ++mirrors;
  }
  if (mirrors == 1) std::swap(startAngle, endAngle);
  if (mirrors >= 1) normaliseSweep(startAngle, endAngle);
  updateEndPoints();
}

// --- ellipse ---
void CDxfEllipseArc2d::translate(const double* d) {
  cx += d[0];
  cy += d[1];
}
void CDxfEllipseArc2d::rotate(double a) {
  const double c = std::cos(a), s = std::sin(a);
  rotateXY(cx, cy, c, s);
  rotateXY(majorX, majorY, c, s);
}
void CDxfEllipseArc2d::scale(double sx, double sy, double) {
  cx *= sx;
  cy *= sy;
  const double ax = std::fabs(sx), ay = std::fabs(sy);
  if (std::fabs(ax - ay) <= 1e-12 * std::max(ax, ay)) {
    // Similar figure: the axes keep their roles; a mirror reverses the parameter direction.
    majorX *= sx;
    majorY *= sy;
    if (isMirror(sx, sy)) {
      const double s = startParam;
      startParam = -endParam;
      endParam = -s;
      normaliseSweep(startParam, endParam);
    }
    return;
  }
  // Stretched: the image of the ellipse is the ellipse of the conjugate semi-diameters P and Q;
  // find its principal axes and shift (or reverse) the parameters to match.
  const double px = majorX * sx, py = majorY * sy;
  const double qx = -majorY * ratio * sx, qy = majorX * ratio * sy;
  const double pp = px * px + py * py, qq = qx * qx + qy * qy, pq = px * qx + py * qy;
  double t0 = 0.5 * std::atan2(2 * pq, pp - qq);
  double c = std::cos(t0), s = std::sin(t0);
  double axx = px * c + qx * s, axy = py * c + qy * s;
  double bxx = -px * s + qx * c, bxy = -py * s + qy * c;
  if (std::hypot(bxx, bxy) > std::hypot(axx, axy)) {
    t0 += kPi / 2;
    std::swap(axx, bxx);
    std::swap(axy, bxy);
    bxx = -bxx;
    bxy = -bxy;
  }
  const double la = std::hypot(axx, axy);
  if (!(la > 0)) {
    majorX = px;
    majorY = py;
    return;
  }
  majorX = axx;
  majorY = axy;
  ratio = std::hypot(bxx, bxy) / la;
  const double s0 = startParam, e0 = endParam;
  if (axx * bxy - axy * bxx >= 0) {
    startParam = s0 - t0;
    endParam = e0 - t0;
  } else {
    startParam = t0 - e0;
    endParam = t0 - s0;
  }
  normaliseSweep(startParam, endParam);
}

// --- spline ---
void CDxfNubrs2d::translate(const double* d) {
  translateVertices(controlPoints, d);
  translateVertices(fitPoints, d);
}
void CDxfNubrs2d::rotate(double a) {
  rotateVertices(controlPoints, a);
  rotateVertices(fitPoints, a);
}
void CDxfNubrs2d::scale(double sx, double sy, double) {
  scaleVertices(controlPoints, sx, sy);
  scaleVertices(fitPoints, sx, sy);
}

// --- polylines ---
void CDxfLWPloyLine2d::translate(const double* d) { translateVertices(vertices, d); }
void CDxfLWPloyLine2d::rotate(double a) { rotateVertices(vertices, a); }
void CDxfLWPloyLine2d::scale(double sx, double sy, double) { scalePolyline(vertices, sx, sy); }

void CDxfPloyLine2d::translate(const double* d) { translateVertices(vertices, d); }
void CDxfPloyLine2d::rotate(double a) { rotateVertices(vertices, a); }
void CDxfPloyLine2d::scale(double sx, double sy, double) { scalePolyline(vertices, sx, sy); }

// --- texts ---
void CDxfText::translate(const double* d) {
  x += d[0];
  y += d[1];
}
void CDxfText::rotate(double a) {
  rotateXY(x, y, std::cos(a), std::sin(a));
  rotation += a * 180.0 / kPi;
}
void CDxfText::scale(double sx, double sy, double) {
  // The baseline and the up direction of the text are stretched separately: the baseline's
  // stretch goes into the width factor, the up direction's into the height; a mirror turns the
  // text upside down relative to its new baseline.
  x *= sx;
  y *= sy;
  const double r = rotation * kPi / 180.0;
  const double ux = sx * std::cos(r), uy = sy * std::sin(r);
  const double vx = -sx * std::sin(r), vy = sy * std::cos(r);
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (!(lu > 0) || !(lv > 0)) return;
  rotation = std::atan2(uy, ux) * 180.0 / kPi;
  height *= lv;
  widthFactor *= lu / lv;
  if ((sx < 0) != (sy < 0)) generationFlags ^= 4;
}

void CDxfMText::translate(const double* d) {
  x += d[0];
  y += d[1];
}
void CDxfMText::rotate(double a) {
  const double c = std::cos(a), s = std::sin(a);
  rotateXY(x, y, c, s);
  rotateXY(xAxisX, xAxisY, c, s);
  rotation += a;
}
void CDxfMText::scale(double sx, double sy, double) {
  x *= sx;
  y *= sy;
  height *= std::fabs(sy);
  scaleDirection(xAxisX, xAxisY, sx, sy);
}

// --- faces, solids, traces ---
void CDxf4Corner::translate(const double* d) {
  for (auto& p : corners) {
    p.x += d[0];
    p.y += d[1];
    p.z += d[2];
  }
}
void CDxf4Corner::rotate(double a) {
  const double c = std::cos(a), s = std::sin(a);
  for (auto& p : corners) rotateXY(p.x, p.y, c, s);
}
void CDxf4Corner::scale(double sx, double sy, double sz) {
  for (auto& p : corners) {
    p.x *= sx;
    p.y *= sy;
    p.z *= sz;
  }
}

}  // namespace DxfParse
