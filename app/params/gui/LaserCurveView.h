#pragma once
// CLaserCurveView: the small OpenGL canvas of the layer dialog that draws a power (or frequency)
// curve over the path speed and edits it with the mouse through a LaserCurveModel: a move
// shows the point under the cursor, a press on it drags it, a press between two points adds
// one, dragging a point past a neighbour deletes it. The wheel does nothing here; the middle
// button pans (from the base). UI thread only.
#include "app/ui/OpenGLView.h"

class LaserCurveModel;

// Where the y axis title ("P(%)" or "f(%)") starts, in the plot's units (pixels at creation):
// left of the axis and above the top of the plot.
inline constexpr double kCurveTitleX = -48;
inline constexpr double kCurveTitleRise = 12;

class CLaserCurveView : public COpenGLView {
 public:
  // The plot area and the pick tolerance are taken from `size` (the client size) and kept.
  CLaserCurveView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, LaserCurveModel& model);
  ~CLaserCurveView() override;

  void render() override;
  // One frame into the back buffer.
  void drawFrame();
  LaserCurveModel& model() const { return model_; }
  // The world point of a client pixel.
  Point2d worldOf(const wxPoint& pixel) const;
  // The client pixel of a world point (rounded).
  wxPoint pixelOf(const Point2d& world) const;

 protected:
  void leftButtonDown(wxMouseEvent& event) override;
  void leftButtonUp(wxMouseEvent& event) override;
  void mouseMoved(wxMouseEvent& event) override;

 private:
  void drawAxes() const;
  void drawArrowHead(const Point2d& tip, const Point2d& direction) const;
  void onSize(wxSizeEvent& event);

  LaserCurveModel& model_;
};
