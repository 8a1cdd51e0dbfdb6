/*
 * Draws a curve with its axes in OpenGL and passes mouse actions to the LaserCurveModel, which
 * holds the points. Client pixels are turned into world points before the model sees them, and the
 * view repaints only when the model reports a change. The view box starts as a copy of the
 * model's. Axes, arrow heads and labels take their sizes from the model's box, while pixel
 * conversion uses the view's current one.
 */
#include "app/params/gui/LaserCurveView.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "app/params/LaserCurve.h"
#include "app/ui/GlDraw.h"
#include "app/ui/GlText.h"
#include "app/ui/viewcore/ViewBox.h"

namespace {

constexpr double kArrowAngle = 0.3141592653589793;  // 18 degrees
constexpr int kLabelHeight = 12;
constexpr int kTitleHeight = 16;

void drawLabel(const wchar_t* text, double x, double y, int height = kLabelHeight) {
  getWglFontBitmap().drawText(text, height, x, y, 0);
}

}  // namespace

CLaserCurveView::CLaserCurveView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                 LaserCurveModel& model)
    : COpenGLView(parent, id, pos, size), model_(model) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxBORDER_SIMPLE);
  const wxSize client = GetClientSize();
  // The client size may still be zero while the window is being created; the requested size then
  // stands in.
  const int w = client.x > 0 ? client.x : size.x;
  const int h = client.y > 0 ? client.y : size.y;
  clientRect = {0, 0, w, h};
  // The model has to be created first, since this sets up the box copied below.
  model_.create(w, h);
  viewBox = model_.viewBox;
  limitBox = model_.viewBox;
  limitBox.shrinkByFraction(-1.0);
  Bind(wxEVT_SIZE, &CLaserCurveView::onSize, this);
  // No wheel zoom here: this handler, bound last, runs before the base's and ends the event.
  Bind(wxEVT_MOUSEWHEEL, [](wxMouseEvent&) {});
}

CLaserCurveView::~CLaserCurveView() {
  // wxWidgets requires that a window holding the mouse capture releases it before it is destroyed.
  if (HasCapture()) ReleaseMouse();
}

void CLaserCurveView::onSize(wxSizeEvent& event) {
  const wxSize size = event.GetSize();
  // Only the pixel rectangle follows the new size. The model is not created again, so its points
  // and tolerance keep their units.
  clientRect = {0, 0, size.x, size.y};
  Refresh(false);
  event.Skip();
}

Point2d CLaserCurveView::worldOf(const wxPoint& pixel) const {
  return viewbox::pixelToWorld(viewBox, clientRect, pixel.x, pixel.y);
}

wxPoint CLaserCurveView::pixelOf(const Point2d& world) const {
  const double w = clientRect.width(), h = clientRect.height();
  const double x = (world.x - viewBox.minX) / viewBox.width() * w;
  // Pixels count downwards and world y upwards, so maxY falls on pixel 0. With a box 200 high on
  // 400 pixels, a point 50 below maxY lies at pixel 100.
  const double y = (viewBox.maxY - world.y) / viewBox.height() * h;
  return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

void CLaserCurveView::leftButtonDown(wxMouseEvent& event) {
  if (model_.buttonDown(worldOf(event.GetPosition()))) Refresh(false);
  // The capture keeps move and release events coming when a drag leaves the canvas.
  if (!HasCapture()) CaptureMouse();
}

void CLaserCurveView::leftButtonUp(wxMouseEvent&) {
  if (HasCapture()) ReleaseMouse();
  if (model_.buttonUp()) Refresh(false);
}

void CLaserCurveView::mouseMoved(wxMouseEvent& event) {
  if (panning) return;
  // A drag needs both the leftDown flag and the button state of the event; with only one of them
  // the move counts as hovering.
  if (model_.mouseMove(worldOf(event.GetPosition()), leftDown && event.LeftIsDown())) Refresh(false);
}

void CLaserCurveView::drawArrowHead(const Point2d& tip, const Point2d& direction) const {
  const double length = 0.03 * model_.viewBox.height();
  // The angle points back from the tip. For direction (1, 0) both barbs lean towards negative x,
  // 18 degrees above and below the axis.
  const double back = std::atan2(-direction.y, -direction.x);
  glBegin(GL_LINES);
  for (double turn : {kArrowAngle, -kArrowAngle}) {
    glVertex2d(tip.x, tip.y);
    glVertex2d(tip.x + length * std::cos(back + turn), tip.y + length * std::sin(back + turn));
  }
  glEnd();
}

void CLaserCurveView::drawAxes() const {
  const double xMax = model_.xMax(), yMax = model_.yMax();
  const double boxW = model_.viewBox.width(), boxH = model_.viewBox.height();
  // Saves colour, line width and blending, which the pop at the end restores for the caller.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glColor3d(0, 0, 0);
  glLineWidth(2);
  const Point2d xTip{xMax + 0.05 * boxW, 0}, yTip{0, yMax + 0.1 * boxH};
  glDrawLine({0, 0}, xTip);
  drawArrowHead(xTip, {1, 0});
  glDrawLine({0, 0}, yTip);
  drawArrowHead(yTip, {0, 1});

  glLineWidth(1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4d(0.3, 0.3, 0.3, 0.5);
  glDrawLine({xMax, yMax}, {0, yMax});
  glDrawLine({xMax, yMax}, {xMax, 0});
  for (int i = 1; i <= 5; ++i) {
    // Grid lines stand at fifths of the range, matching the ticks: with xMax = 500, i = 2 gives x
    // = 200, labelled 40.
    glDrawLine({i / 5.0 * xMax, 0}, {i / 5.0 * xMax, yMax});
    glDrawLine({0, i / 5.0 * yMax}, {xMax, i / 5.0 * yMax});
  }
  glDisable(GL_BLEND);

  glColor3d(0, 0, 0);
  static const wchar_t* const kTicks[] = {L"0", L"20", L"40", L"60", L"80", L"100"};
  for (int i = 0; i <= 5; ++i) drawLabel(kTicks[i], i / 5.0 * xMax - 8, -20);
  // Starts at 1 because the loop before has already written the 0 at the origin.
  for (int i = 1; i <= 5; ++i) drawLabel(kTicks[i], -30, i / 5.0 * yMax - 5);
  // The titles larger than the ticks; the y title left of its axis, where no node can be (the
  // first node lies on the axis, up to its top).
  drawLabel(L"V(%)", xMax + 4, 20, kTitleHeight);
  drawLabel(model_.powerMode ? L"P(%)" : L"f(%)", kCurveTitleX, yMax + kCurveTitleRise, kTitleHeight);
  glPopAttrib();
}

void CLaserCurveView::drawFrame() {
  beginFrame(0.44313726f, 0.44313726f, 0.44313726f);

  drawAxes();
  const double half = model_.pickTolerance / 2;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushMatrix();
  // The curve is drawn one unit in z from the axes, and the second translation moves the points
  // one further.
  glTranslated(0, 0, 1);
  glColor3d(0.9, 0.9, 0);
  glLineWidth(2);
  glBegin(GL_LINE_STRIP);
  for (const Point2d& p : model_.points) glVertex2d(p.x, p.y);
  glEnd();
  glTranslated(0, 0, 1);
  glColor3d(0.9, 0, 0);
  for (const Point2d& p : model_.points) glFillCircle(p, half);
  const int hot = model_.hotPoint;
  // The index is checked on both sides, as a negative one means that no point is marked.
  if (hot >= 0 && hot < static_cast<int>(model_.points.size())) {
    const Point2d p = model_.points[static_cast<size_t>(hot)];
    const double tol = model_.pickTolerance;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4d(0, 0.99, 0, 0.6);
    glLineWidth(1);
    // The frame reaches a full tolerance to each side, so it is four times as wide as the dot's
    // radius.
    glDrawRectOutline({p.x - tol, p.y - tol}, {p.x + tol, p.y + tol});
    const IntPair percent = model_.toPercent(p);
    wchar_t text[32];
    // Two integers of at most 11 characters with brackets, comma and terminator need 26 places, so
    // 32 are enough.
    std::swprintf(text, 32, L"(%d,%d)", percent.x, percent.y);
    const double offset = 0.027 * model_.viewBox.width();
    glColor3d(0, 0.99, 0);
    getWglFontBitmap().drawText(text, kLabelHeight, p.x - offset, p.y + offset, 0);
  }
  glPopMatrix();
  glPopAttrib();
}

void CLaserCurveView::render() {
  drawFrame();
  COpenGLView::render();
}
