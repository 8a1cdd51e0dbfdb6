#pragma once
// Base of the OpenGL views: a double-buffered GL canvas that maps the view box (a world
// rectangle) onto its whole client area, pans with the middle button, zooms about the cursor
// with the wheel and keeps the view box inside a limit box with the window's aspect ratio. The
// derived views clear, project, draw and call the base render last. UI thread only.
#include <wx/glcanvas.h>

#include <chrono>

#include "app/model/Geometry.h"
#include "app/ui/viewcore/ViewBox.h"

class COpenGLView : public wxGLCanvas {
 public:
  explicit COpenGLView(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize);
  ~COpenGLView() override;

  // Waits for the pipeline and shows the back buffer.
  virtual void render();
  // Makes the view's context current on its window (nothing without one). True when current.
  bool makeCurrent();
  // Flushes and leaves no context current (before another window or thread takes GL).
  void releaseContext();
  bool hasContext() const { return context_ != nullptr; }
  // How long the last frame took to paint (buffer swap included), and when it ended.
  std::chrono::steady_clock::duration lastFrameTime() const { return lastFrameTime_; }
  std::chrono::steady_clock::time_point lastFrameEnd() const { return lastFrameEnd_; }

  viewbox::ClientRect clientRect;
  Rect2d viewBox;
  Rect2d limitBox;
  double minExtent = viewbox::kMinExtent;
  bool leftDown = false;
  wxPoint leftDownPoint;
  bool panning = false;
  wxPoint panStart;
  Rect2d panSavedBox;

 protected:
  // Before the wheel or the end of a pan fits the view box into the limit box.
  virtual void updateLimitBox() {}
  // After the wheel or a pan changed the view box.
  virtual void viewBoxChanged() {}
  // The derived views' part of the left button and mouse move, after the base's.
  virtual void leftButtonDown(wxMouseEvent& /*event*/) {}
  virtual void leftButtonUp(wxMouseEvent& /*event*/) {}
  virtual void mouseMoved(wxMouseEvent& /*event*/) {}
  // The mouse capture went to another window.
  virtual void captureLost() {}
  // Paints one frame: makes the context current and renders.
  void paintNow();
  // Whether the view takes the keyboard focus when its GL is first set up (a view beside the
  // controls of a dialog leaves it where the dialog put it).
  bool focusOnFirstPaint = true;
  // The start of a frame: the viewport over the client area, colour and depth cleared (unless
  // `clear` is false: the caller has put a kept picture in place), the view box projected
  // orthographically (near 1, far 1000) as seen from z = 100, depth test on.
  void beginFrame(float red, float green, float blue, bool clear = true);

 private:
  void onLeftDown(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onMiddleDown(wxMouseEvent& event);
  void onMiddleUp(wxMouseEvent& event);
  void onMotion(wxMouseEvent& event);
  void onWheel(wxMouseEvent& event);
  void onPaint(wxPaintEvent& event);
  void onCaptureLost(wxMouseCaptureLostEvent& event);
  // Once per context: eye, depth and shading set-up.
  void initialiseGl();

  wxGLContext* context_ = nullptr;
  std::chrono::steady_clock::duration lastFrameTime_{};
  std::chrono::steady_clock::time_point lastFrameEnd_{};
  bool glInitialised_ = false;
  bool contextFailed_ = false;
};
