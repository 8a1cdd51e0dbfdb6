#include "app/ui/MainView.h"

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/thread.h>

#include <cmath>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/model/GlyphPainter.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/GlDraw.h"
#include "app/ui/GlText.h"
#include "app/ui/viewcore/ViewUndo.h"
#include "app/ui/viewcore/ViewTexts.h"

namespace {

CMainView* mainView = nullptr;

}  // namespace

CMainView* getMainView() { return mainView; }

CMainView::CMainView(wxWindow* parent, wxWindowID id) : COpenGLView(parent, id), busyRetry_(this) {
  toolMode_ = ToolMode::Select;
  mainView = this;
  if (const SysParaBlock* block = getSysParaBlock()) {
    workArea_ = viewbox::workAreaFromTravel(block->axes[0].WorkTravel_min, block->axes[0].WorkTravel_max,
                                            block->axes[1].WorkTravel_min, block->axes[1].WorkTravel_max);
    overlay_.doubleCoord = block->soft.DoubleCoord;
  } else {
    workArea_ = viewbox::workAreaFromTravel(0, 0, 0, 0);
  }
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard<std::mutex> lock(manager.lock);
    manager.initCanvas();
  }
  updateCatchTolerance();
  Bind(wxEVT_SIZE, &CMainView::onSize, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Refresh(false); });
}

CMainView::~CMainView() {
  busyRetry_.Stop();
  if (mainView == this) mainView = nullptr;
}

// ---- Operations ----

bool CMainView::openOutputPositions() {
  const CGlyContour* contour = nullptr;
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard guard(manager.lock);
    if (manager.selection.size() != 1) return false;
    const int index = manager.selection.front();
    if (index < 0 || static_cast<size_t>(index) >= manager.graphs.size()) return false;
    contour = dynamic_cast<const CGlyContour*>(manager.graphs[static_cast<size_t>(index)]);
    if (!contour || (contour->openCrafts.empty() && contour->closeCrafts.empty())) return false;
  }
  if (!outputPositions_) {
    if (!makeOutputPositionsDialog) return false;
    outputPositions_ = makeOutputPositionsDialog(this);
    if (!outputPositions_) return false;
  }
  outputPositions_->showContour(*contour);
  return true;
}

void CMainView::activate() {
  makeCurrent();
  SetFocus();
}

void CMainView::setToolMode(int mode) {
  if (mode < 0 || mode >= ToolMode::Count) return;
  if (mode <= ToolMode::SetStart && mode != ToolMode::PickReference) {
    const wxStockCursor cursor = mode == ToolMode::Select ? wxCURSOR_CROSS
                                 : mode == ToolMode::Pan  ? wxCURSOR_HAND
                                                          : wxCURSOR_ARROW;
    SetCursor(wxCursor(cursor));
  }
  CGraphManager& manager = getGraphManager();
  {
    std::lock_guard<std::mutex> lock(manager.lock);
    manager.clearCatchAndSelection();
    if (toolMode_ == ToolMode::ManualSort) manager.manualSortCursor = -1;
  }
  refreshPanels();
  if (toolMode_ == ToolMode::Measure) measureStage = 0;
  toolMode_ = mode;
  if (mode == ToolMode::Measure) measureStage = 0;
  if (mode == ToolMode::ManualSort) {
    {
      std::lock_guard<std::mutex> lock(manager.lock);
      savedOrder = manager.graphs;
      manager.manualSortCursor = -1;
    }
    manualSortCount = 0;
    appendLog(tr(L"UI_RightBtnMenu_StartManualSort"), 0xFFFFFF, false, true);
    appendLog(tr(L"UI_RightBtnMenu_ManualSort_Step") + L"0", 0xFFFFFF, false, true);
  }
  Refresh(false);
}

void CMainView::refreshPanels() {
  if (panelRefresher) panelRefresher();
}

bool CMainView::editingAllowed() const { return !simulating_ && !getCmdDeque().hasTemporary(); }

void CMainView::appendLog(const std::wstring& text, uint32_t rgb, bool bold, bool stamp) {
  if (logSink) logSink(text, rgb, bold, stamp);
}

void CMainView::updateCatchTolerance() {
  catchTolerance_ = viewbox::catchTolerance(viewBox, GetClientSize().y);
}

void CMainView::fitAndRedraw() {
  if (clientRect.height() > 0) viewbox::fitViewBox(viewBox, limitBox, clientRect.aspect());
  updateCatchTolerance();
  Refresh(false);
}

void CMainView::viewBoxChanged() { updateCatchTolerance(); }

void CMainView::ensureVisible(const Point2d& p) {
  if (!viewbox::ensureVisibleBox(viewBox, p)) {
    Refresh(false);
    return;
  }
  fitAndRedraw();
}

void CMainView::zoomExtents() {
  Rect2d bounds;
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard<std::mutex> lock(manager.lock);
    manager.getViewBounds(bounds, false, false);
  }
  if (!viewbox::zoomExtentsBox(viewBox, bounds)) return;
  fitAndRedraw();
}

void CMainView::zoom(double factor) {
  Rect2d bounds;
  if (factor == 1.0) {
    CGraphManager& manager = getGraphManager();
    std::lock_guard<std::mutex> lock(manager.lock);
    manager.getViewBounds(bounds, false, false);
  }
  viewbox::zoomBox(viewBox, factor, bounds);
  fitAndRedraw();
}

void CMainView::fitToGraphsAndPoint(const Point2d& p) {
  Rect2d bounds;
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard<std::mutex> lock(manager.lock);
    manager.getViewBounds(bounds, false, false);
  }
  viewBox = viewbox::fitToGraphsAndPointBox(bounds, p);
  fitAndRedraw();
}

void CMainView::shiftOrigin(const Point2d& p) {
  viewBox.minX -= p.x;
  viewBox.maxX -= p.x;
  viewBox.minY -= p.y;
  viewBox.maxY -= p.y;
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard<std::mutex> lock(manager.lock);
    manager.translateXY({-p.x, -p.y}, false);
  }
  Refresh(false);
}

bool CMainView::undo() {
  const bool done = undoViewCommand(getGraphManager(), getCmdDeque(), false);
  Refresh(false);
  return done;
}

bool CMainView::redo() {
  const bool done = undoViewCommand(getGraphManager(), getCmdDeque(), true);
  Refresh(false);
  return done;
}

void CMainView::initialUpdate() {
  initialUpdateDone_ = true;
  const wxSize size = GetClientSize();
  clientRect = {0, 0, size.x, size.y};
  Rect2d bounds;
  bool hasGraphs = false;
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard<std::mutex> lock(manager.lock);
    hasGraphs = !manager.graphs.empty();
    if (hasGraphs) manager.getViewBounds(bounds, false, false);
  }
  viewBox = viewbox::initialUpdateBox(hasGraphs, bounds, workArea_);
  fitAndRedraw();
}

// ---- Window messages ----

void CMainView::onSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize size = GetClientSize();
  updateCatchTolerance();
  if (size.x < 11 || size.y < 11) return;
  clientRect = {0, 0, size.x, size.y};
  if (!initialUpdateDone_) {
    initialUpdate();
    return;
  }
  viewbox::fitViewBox(viewBox, limitBox, clientRect.aspect());
  updateCatchTolerance();
  Refresh(false);
}

void CMainView::leftButtonDown(wxMouseEvent& event) {
  if (loading_) return;
  buttonDownWorld = viewbox::pixelToWorld(viewBox, clientRect, event.GetX(), event.GetY());
  if (const MouseHandler& h = buttonDownHandlers[static_cast<size_t>(toolMode_)]) h(*this, event);
}

void CMainView::leftButtonUp(wxMouseEvent& event) {
  if (loading_) return;
  if (const MouseHandler& h = buttonUpHandlers[static_cast<size_t>(toolMode_)]) h(*this, event);
}

void CMainView::mouseMoved(wxMouseEvent& event) {
  if (loading_) return;
  mouseWorld = viewbox::pixelToWorld(viewBox, clientRect, event.GetX(), event.GetY());
  if (const MouseHandler& h = mouseMoveHandlers[static_cast<size_t>(toolMode_)]) {
    h(*this, event);
    return;
  }
  // The rulers mark the pointer.
  const SysParaBlock* block = getSysParaBlock();
  if (!block || block->soft.EnableRuler) Refresh(false);
}

// ---- Rendering ----

void CMainView::drawMeasurement() {
  glColor3d(0.99, 0.99, 0.99);
  glLineWidth(2);
  glDrawLine(measureA, measureB);
  const double dx = std::fabs(measureB.x - measureA.x), dy = std::fabs(measureB.y - measureA.y);
  getWglFontBitmap().drawText(measurementText(dx, dy, std::hypot(dx, dy)), 18, measureB.x + catchTolerance_,
                              measureB.y, 1);
  glLineWidth(1);
}

void CMainView::render() {
  drawFrame();
  COpenGLView::render();
}

void CMainView::drawFrame() {
  const wxSize size = GetClientSize();
  beginFrame(0.12941177f, 0.17777778f, 0.21333334f);
  if (size.x >= 10 && size.y >= 10) {
    if (loading_) {
      if (const SysParaBlock* block = getSysParaBlock())
        glColor3d(block->layers[0].style.red, block->layers[0].style.green, block->layers[0].style.blue);
      std::lock_guard<std::mutex> lock(viewLock_);
      for (auto it = loadingPreview_.rbegin(); it != loadingPreview_.rend(); ++it)
        glDrawPointList(*it, GlMode::LineStrip);
    } else {
      CGraphManager& manager = getGraphManager();
      // A loader or saver may hold the drawing for a long time: never wait for it here.
      std::unique_lock<std::mutex> lock(manager.lock, std::try_to_lock);
      if (lock.owns_lock()) {
        manager.draw(viewBox, ViewportPx{0, 0, size.x, size.y}, mouseWorld, toolMode_ == ToolMode::VertexEdit);
        lock.unlock();
      } else if (!busyRetry_.IsRunning()) {
        busyRetry_.StartOnce(50);
      }
      glPushAttrib(GL_ALL_ATTRIB_BITS);
      glPushMatrix();
      glTranslated(0, 0, 0.3);
      if (toolPreview) {
        glColor3d(1, 1, 0.4);
        glLineWidth(1);
        toolPreview(viewBox, catchTolerance_);
      }
      if (bandShown) {
        glColor3d(0.4, 0.4, 0.4);
        glLineWidth(1);
        glDrawRectOutline(bandCorner1, bandCorner2);
      }
      if (toolMode_ == ToolMode::Measure && measureStage == 1) drawMeasurement();
      {
        std::lock_guard<std::mutex> overlayLock(viewLock_);
        overlay_.draw(viewBox);
      }
      glPopMatrix();
      glPopAttrib();
    }
  }
}

// ---- Overlay port ----

void CMainView::setResumePoint(const Point2d& point, bool shown) {
  std::lock_guard<std::mutex> lock(viewLock_);
  overlay_.resumePoint = point;
  overlay_.resumeShown = shown;
}

void CMainView::showResumeMarks(bool shown) {
  std::lock_guard<std::mutex> lock(viewLock_);
  overlay_.resumeShown = shown;
}

void CMainView::setBreakPoint(const Point2d& point, bool shown) {
  std::lock_guard<std::mutex> lock(viewLock_);
  overlay_.breakPoint = point;
  overlay_.breakShown = shown;
}

void CMainView::setBeamPosition(const Point2d& xy, double a, double b) {
  std::lock_guard<std::mutex> lock(viewLock_);
  overlay_.beam = xy;
  overlay_.headOffsetA = a;
  overlay_.headOffsetB = b;
}

void CMainView::appendRunTrace(const Point2d& point) {
  std::lock_guard<std::mutex> lock(viewLock_);
  overlay_.runTrace.push_back(point);
}

void CMainView::clearRunTrace() {
  std::lock_guard<std::mutex> lock(viewLock_);
  overlay_.runTrace.clear();
}

void CMainView::appendSimTrack(std::vector<Point2d> points) {
  std::lock_guard<std::mutex> lock(viewLock_);
  overlay_.simTrack.append(std::move(points));
}

bool CMainView::advanceSimTrack(int n) {
  std::lock_guard<std::mutex> lock(viewLock_);
  return overlay_.simTrack.advance(n);
}

void CMainView::clearSimTrack() {
  std::lock_guard<std::mutex> lock(viewLock_);
  overlay_.simTrack.clear();
}

Rect2d CMainView::workArea() const { return workArea_; }

void CMainView::requestRedraw() {
  if (wxThread::IsMain()) {
    Refresh(false);
    return;
  }
  CallAfter([this] { Refresh(false); });
}

void CMainView::setLoading(bool loading) { loading_ = loading; }

void CMainView::showBox(const Rect2d& box) {
  if (!wxThread::IsMain()) {
    CallAfter([this, box] { showBox(box); });
    return;
  }
  viewBox = box;
  fitAndRedraw();
}

void CMainView::appendLoadingPreview(std::vector<Point2d> points) {
  std::lock_guard<std::mutex> lock(viewLock_);
  loadingPreview_.push_back(std::move(points));
}

void CMainView::clearLoadingPreview() {
  std::lock_guard<std::mutex> lock(viewLock_);
  loadingPreview_.clear();
}
