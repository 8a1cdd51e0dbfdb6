/*
 * Turns paint, mouse and wheel events into changes of viewBox and into repaints. Panning and
 * zooming only alter the box and call Refresh; the new picture appears at the next paint, which
 * runs onPaint, paintNow, makeCurrent and the virtual render in that order. GL state is set up in
 * the first successful makeCurrent, because GL calls need a current context. The views also share
 * two file-wide variables that decide which context a new one shares lists with and when the GL
 * caches are dropped.
 */
#include "app/ui/OpenGLView.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <wx/dcclient.h>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/ui/GlDraw.h"

namespace {

// Every view's context shares its display lists with the first one still alive.
wxGLContext* sharedContext = nullptr;
// Counts the contexts that were created successfully; a view whose context failed is never
// included, so the destructor lowers the count only when context_ is set.
int liveContexts = 0;

// The full format asks for 8 bits per colour and a 24-bit depth buffer; the plain one leaves those
// sizes to the platform.
wxGLAttributes pixelFormat(bool full) {
  wxGLAttributes attrs;
  if (full) attrs.PlatformDefaults().RGBA().DoubleBuffer().MinRGBA(8, 8, 8, 0).Depth(24).EndList();
  else attrs.PlatformDefaults().RGBA().DoubleBuffer().EndList();
  return attrs;
}

// Runs before the canvas exists, as an argument to its base constructor. The plain format is
// returned untested; the constructor body tests it and shows the prompt.
wxGLAttributes chooseFormat() {
  wxGLAttributes full = pixelFormat(true);
  if (wxGLCanvas::IsDisplaySupported(full)) return full;
  return pixelFormat(false);
}

}  // namespace

COpenGLView::COpenGLView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxGLCanvas(parent, chooseFormat(), id, pos, size, wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS) {
  viewBox = viewbox::initialViewBox();
  limitBox = viewbox::initialLimitBox();
  const wxSize client = GetClientSize();
  clientRect = {0, 0, client.x, client.y};
  SetBackgroundStyle(wxBG_STYLE_PAINT);  // no background erase: no flicker
  if (!wxGLCanvas::IsDisplaySupported(pixelFormat(false))) showPrompt(tr(L"Msg_GlPixelFormatError"));

  context_ = new wxGLContext(this, sharedContext);
  // A failed context is reset to null, which makeCurrent takes as nothing to draw with, so the
  // view still exists but paints nothing.
  if (!context_->IsOK()) {
    delete context_;
    context_ = nullptr;
    contextFailed_ = true;
    showPrompt(tr(L"Msg_GlContextCreateFailed"));
  } else {
    if (!sharedContext) sharedContext = context_;
    ++liveContexts;
  }

  Bind(wxEVT_PAINT, &COpenGLView::onPaint, this);
  Bind(wxEVT_LEFT_DOWN, &COpenGLView::onLeftDown, this);
  Bind(wxEVT_LEFT_UP, &COpenGLView::onLeftUp, this);
  Bind(wxEVT_MIDDLE_DOWN, &COpenGLView::onMiddleDown, this);
  Bind(wxEVT_MIDDLE_UP, &COpenGLView::onMiddleUp, this);
  Bind(wxEVT_MOTION, &COpenGLView::onMotion, this);
  Bind(wxEVT_MOUSEWHEEL, &COpenGLView::onWheel, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &COpenGLView::onCaptureLost, this);
}

COpenGLView::~COpenGLView() {
  // wxWidgets requires a window to give up the capture before it is destroyed, and a pan in
  // progress holds it.
  if (HasCapture()) ReleaseMouse();
  if (context_) {
    releaseContext();
    // If views A and B share lists and A, the first, goes, the count drops from 2 to 1 and
    // sharedContext is cleared so that no later view is given a deleted context. B keeps working
    // with its own.
    if (--liveContexts == 0) {
      // The lists went with the last context of the share group.
      resetGlCaches();
      sharedContext = nullptr;
    } else if (sharedContext == context_) {
      sharedContext = nullptr;  // later views start a group of their own
    }
    delete context_;
  }
}

bool COpenGLView::makeCurrent() {
  // wxWidgets allows SetCurrent only on a window that is shown on screen.
  if (!context_ || !IsShownOnScreen()) return false;
  if (!SetCurrent(*context_)) {
    // The flag limits this prompt to one per view; otherwise each failing paint would bring it up
    // again.
    if (!contextFailed_) {
      contextFailed_ = true;
      showPrompt(tr(L"Msg_GlContextCurrentFailed"));
    }
    return false;
  }
  if (!glInitialised_) initialiseGl();
  return true;
}

void COpenGLView::releaseContext() {
  if (context_ && glGetString(GL_VERSION)) glFlush();
  // Leaving no context current is left to the toolkit: the next SetCurrent replaces it.
}

void COpenGLView::initialiseGl() {
  // Set before SetFocus, so that a makeCurrent reached from the focus change cannot run the set-up
  // a second time.
  glInitialised_ = true;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(0, 0, 100, 0, 0, -100, 0, 1, 0);
  if (focusOnFirstPaint) SetFocus();
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  installGlGlyphPainter();
}

void COpenGLView::render() {
  // Blocks until the queued GL commands are done, so the time paintNow measures includes the
  // drawing itself.
  glFinish();
  SwapBuffers();
}

void COpenGLView::beginFrame(float red, float green, float blue, bool clear) {
  const wxSize size = GetClientSize();
  glViewport(0, 0, size.x, size.y);
  glClearColor(red, green, blue, 1.0f);
  glClearDepth(1.0);
  if (clear) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The box needs a width and height other than zero, or glOrtho raises an error and the identity
  // matrix stays. With the eye at z = 100 looking down, distances 1 to 1000 show world z from 99
  // down to -900.
  glOrtho(viewBox.minX, viewBox.maxX, viewBox.minY, viewBox.maxY, 1, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(0, 0, 100, 0, 0, -100, 0, 1, 0);
  glEnable(GL_DEPTH_TEST);
}

void COpenGLView::paintNow() {
  if (!makeCurrent()) return;
  // Taken after makeCurrent, so the one-time set-up does not count towards the frame time.
  const auto start = std::chrono::steady_clock::now();
  render();
  lastFrameEnd_ = std::chrono::steady_clock::now();
  lastFrameTime_ = lastFrameEnd_ - start;
}

void COpenGLView::onPaint(wxPaintEvent&) {
  // A paint handler must create this even though GL does the drawing; on Windows the area
  // otherwise stays invalid and paint events keep coming.
  wxPaintDC dc(this);
  paintNow();
}

void COpenGLView::onLeftDown(wxMouseEvent& event) {
  leftDown = true;
  leftDownPoint = event.GetPosition();
  leftButtonDown(event);
  event.Skip();
}

void COpenGLView::onLeftUp(wxMouseEvent& event) {
  SetFocus();
  leftDown = false;
  leftButtonUp(event);
  event.Skip();
}

void COpenGLView::onMiddleDown(wxMouseEvent& event) {
  panStart = event.GetPosition();
  panning = true;
  // Each later move is worked out from this saved box and panStart, not from the previous move, so
  // rounding errors do not add up.
  panSavedBox = viewBox;
  if (!HasCapture()) CaptureMouse();
}

void COpenGLView::onMotion(wxMouseEvent& event) {
  if (panning) {
    const wxPoint p = event.GetPosition();
    // limitBox plays no part during the drag; the box is fitted into it when the button goes up.
    viewBox = viewbox::panBox(panSavedBox, panStart.x, panStart.y, p.x, p.y, clientRect);
    Refresh(false);
  }
  mouseMoved(event);
  event.Skip();
}

void COpenGLView::onMiddleUp(wxMouseEvent& event) {
  if (!panning) return;
  panning = false;
  const wxPoint p = event.GetPosition();
  viewBox = viewbox::panBox(panSavedBox, panStart.x, panStart.y, p.x, p.y, clientRect);
  updateLimitBox();
  // The aspect ratio needs a client height above zero. updateLimitBox comes first so that the fit
  // uses current limits.
  if (clientRect.height() > 0) viewbox::finishPan(viewBox, limitBox, clientRect.aspect(), minExtent);
  viewBoxChanged();
  Refresh(false);
  if (HasCapture()) ReleaseMouse();
}

void COpenGLView::onCaptureLost(wxMouseCaptureLostEvent&) {
  // The capture is already gone here, so there is nothing to release, and clearing the flag makes
  // a later onMiddleUp return at once.
  panning = false;
  captureLost();
}

void COpenGLView::onWheel(wxMouseEvent& event) {
  if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) return;
  const wxPoint p = event.GetPosition();
  // Must be taken before wheelZoom changes viewBox, since it is the world point under the cursor
  // in the picture now on screen.
  const Point2d cursor = viewbox::pixelToWorld(viewBox, clientRect, p.x, p.y);
  updateLimitBox();
  viewbox::wheelZoom(viewBox, limitBox, clientRect, cursor, event.GetWheelRotation(), minExtent);
  viewBoxChanged();
  Refresh(false);
}
