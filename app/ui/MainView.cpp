#include "app/ui/MainView.h"

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/GlyphPainter.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/MachineGate.h"
#include "app/ui/GlDraw.h"
#include "app/ui/GlText.h"
#include "app/ui/viewcore/ViewUndo.h"
#include "app/ui/viewcore/ViewTexts.h"

namespace {

CMainView* mainView = nullptr;

// The drawing's lock, with a busy cursor while a loader or saver keeps it (a save of a large
// drawing takes seconds).
std::unique_lock<std::mutex> lockDrawingShowingBusy(CGraphManager& manager) {
  std::unique_lock<std::mutex> lock(manager.lock, std::try_to_lock);
  if (!lock.owns_lock()) {
    wxBusyCursor busy;
    lock.lock();
  }
  return lock;
}

// What a frame may spend on a picture of the paths still coming in, counted from the frame's
// start. While a job or a simulation holds the drawing its marks come with the frames: half the
// view's refresh period, so that the marks, the swap and the events between frames keep their
// time (the painter's own slice where that is shorter).
std::chrono::milliseconds pathPictureSlice(const SysParaBlock* block) {
  if (!block || !drawingHeldKey(*block)) return std::chrono::milliseconds::max();
  const int period = block->soft.UIRefreshCycle > 0 ? block->soft.UIRefreshCycle : 30;
  return std::chrono::milliseconds(std::max(period / 2, 5));
}

SysParaBlock& blockOrDefault() {
  static SysParaBlock fallback;
  SysParaBlock* block = getSysParaBlock();
  return block ? *block : fallback;
}

// A key event as the view's input rules see it. The scan code is the X11 hardware key code less
// 8 (X11 and XWayland number the keys so); left and right Ctrl by their key symbols.
ViewKey viewKeyOf(const wxKeyEvent& event) {
  ViewKey k;
  k.shift = event.ShiftDown();
  k.ctrl = event.ControlDown();
  k.alt = event.AltDown() || event.MetaDown();
  const int hardware = static_cast<int>(event.GetRawKeyFlags());
  if (hardware > 8) k.scanCode = hardware - 8;
  const int code = event.GetKeyCode();
  switch (code) {
    case WXK_LEFT: case WXK_NUMPAD_LEFT: k.code = ViewKey::Left; break;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: k.code = ViewKey::Right; break;
    case WXK_UP: case WXK_NUMPAD_UP: k.code = ViewKey::Up; break;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: k.code = ViewKey::Down; break;
    case WXK_HOME: case WXK_NUMPAD_HOME: k.code = ViewKey::Home; break;
    case WXK_END: case WXK_NUMPAD_END: k.code = ViewKey::End; break;
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: k.code = ViewKey::PageUp; break;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: k.code = ViewKey::PageDown; break;
    case WXK_ESCAPE: k.code = ViewKey::Escape; break;
    case WXK_DELETE: case WXK_NUMPAD_DELETE: k.code = ViewKey::Delete; break;
    case WXK_SHIFT: k.code = ViewKey::Shift; break;
    case WXK_CONTROL:
      // GDK key symbols: Control_L 0xFFE3, Control_R 0xFFE4.
      k.code = event.GetRawKeyCode() == 0xFFE4 ? ViewKey::RightCtrl : ViewKey::LeftCtrl;
      break;
    default:
      if (code >= 'A' && code <= 'Z') {
        k.code = ViewKey::Letter;
        k.letter = static_cast<wchar_t>(code);
      }
      break;
  }
  return k;
}

}  // namespace

// What the input core asks of the view's window and of the frame's hooks.
class CMainView::WindowPort final : public IViewWindow {
 public:
  explicit WindowPort(CMainView& view) : v_(view) {}
  void captureMouse() override {
    if (!v_.HasCapture()) v_.CaptureMouse();
  }
  void releaseMouse() override {
    if (v_.HasCapture()) v_.ReleaseMouse();
  }
  void retryReleaseSoon() override {
    if (!v_.releaseRetry_.IsRunning()) v_.releaseRetry_.StartOnce(20);
  }
  // What the core changes is drawn over the kept drawing or moves a counter of the drawing's
  // key (a command, a selection, the manual sort's cursor, the view box).
  void redraw() override { v_.redrawOverDrawing(); }
  void refreshPanels() override { v_.refreshPanels(); }
  void appendLog(const std::wstring& text, uint32_t rgb, bool bold, bool stamp) override {
    v_.appendLog(text, rgb, bold, stamp);
  }
  void toolModeChanged(int mode) override {
    if (mode > ToolMode::SetStart || mode == ToolMode::PickReference) return;  // the cursor stays
    const wxStockCursor cursor = mode == ToolMode::Select ? wxCURSOR_CROSS
                                 : mode == ToolMode::Pan  ? wxCURSOR_HAND
                                                          : wxCURSOR_ARROW;
    v_.SetCursor(wxCursor(cursor));
  }
  void message(const std::wstring& text) override { showPrompt(text); }
  void notice(const std::wstring& text) override { showNotice(text); }
  std::optional<std::wstring> askNumber(const std::wstring& title, const std::wstring& prompt) override {
    return v_.askNumber ? v_.askNumber(title, prompt) : std::nullopt;
  }
  bool graphTemplateDialog(int kind) override { return v_.graphTemplateDialog && v_.graphTemplateDialog(kind); }
  bool outputPositionsOffered() const override {
    return (v_.outputPositions_ || v_.makeOutputPositionsDialog) && !v_.outputPositionsBusy();
  }
  void openOutputPositions() override { v_.openOutputPositions(); }
  void clearTracks() override {
    v_.clearSimTrack();
    v_.clearRunTrace();
  }
  void setResumePoint(const Point2d& point) override { v_.setResumePoint(point, true); }
  void zoomExtents() override { v_.zoomExtents(); }
  bool saveHardwareParams() override { return v_.saveHardwareParams && v_.saveHardwareParams(); }
  bool loadUnderWay() const override { return v_.loadUnderWay && v_.loadUnderWay(); }

 private:
  CMainView& v_;
};

CMainView* getMainView() { return mainView; }

CMainView::CMainView(wxWindow* parent, wxWindowID id)
    : COpenGLView(parent, id),
      windowPort_(std::make_unique<WindowPort>(*this)),
      core_(getGraphManager(), getCmdDeque(), blockOrDefault(), *windowPort_, viewBox, clientRect),
      busyRetry_(this),
      releaseRetry_(this, wxWindow::NewControlId()),
      frameTimer_(this, wxWindow::NewControlId()) {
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
  Bind(wxEVT_TIMER, [this](wxTimerEvent& event) {
    if (event.GetId() == releaseRetry_.GetId()) core_.retryRelease();
    else if (event.GetId() == frameTimer_.GetId()) askFrame();
    else Refresh(false);
  });
  Bind(wxEVT_RIGHT_DOWN, &CMainView::onRightDown, this);
  Bind(wxEVT_CONTEXT_MENU, &CMainView::onContextMenu, this);
  Bind(wxEVT_KEY_DOWN, &CMainView::onKey, this);
  Bind(wxEVT_KEY_UP, &CMainView::onKey, this);
  Bind(wxEVT_KILL_FOCUS, &CMainView::onKillFocus, this);
}

CMainView::~CMainView() {
  busyRetry_.Stop();
  releaseRetry_.Stop();
  frameTimer_.Stop();
  core_.releaseHeldKeys();
  core_.machine = nullptr;
  if (makeCurrent()) {
    pathPicture_.release();
    drawingPicture_.release();
    releasePreviewTexture();
  }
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
    if (!contour || (contour->openCrafts().empty() && contour->closeCrafts().empty())) return false;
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

void CMainView::setToolMode(int mode) { core_.setToolMode(mode); }

void CMainView::refreshPanels() {
  if (panelRefresher) panelRefresher();
}

bool CMainView::editingAllowed() const { return core_.editingAllowed(); }

void CMainView::appendLog(const std::wstring& text, uint32_t rgb, bool bold, bool stamp) {
  if (logSink) logSink(text, rgb, bold, stamp);
}

void CMainView::updateCatchTolerance() {
  core_.catchTolerance = viewbox::catchTolerance(viewBox, GetClientSize().y);
}

void CMainView::refreshDrawingBounds() {
  CGraphManager& manager = getGraphManager();
  std::unique_lock<std::mutex> lock(manager.lock, std::try_to_lock);
  if (lock.owns_lock()) manager.getViewBounds(drawingBounds_, false, false);
}

void CMainView::updateLimitBox() {
  refreshDrawingBounds();
  limitBox = viewbox::coveringLimitBox(drawingBounds_, workArea_);
}

void CMainView::fitAndRedraw() {
  limitBox = viewbox::coveringLimitBox(drawingBounds_, workArea_);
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
    const auto lock = lockDrawingShowingBusy(manager);
    manager.getViewBounds(bounds, false, false);
  }
  drawingBounds_ = bounds;
  if (!viewbox::zoomExtentsBox(viewBox, bounds)) return;
  fitAndRedraw();
}

void CMainView::zoom(double factor) {
  Rect2d bounds;
  if (factor == 1.0) {
    CGraphManager& manager = getGraphManager();
    const auto lock = lockDrawingShowingBusy(manager);
    manager.getViewBounds(bounds, false, false);
    drawingBounds_ = bounds;
  } else {
    refreshDrawingBounds();
  }
  viewbox::zoomBox(viewBox, factor, bounds);
  fitAndRedraw();
}

void CMainView::fitToGraphsAndPoint(const Point2d& p) {
  Rect2d bounds;
  {
    CGraphManager& manager = getGraphManager();
    const auto lock = lockDrawingShowingBusy(manager);
    manager.getViewBounds(bounds, false, false);
  }
  drawingBounds_ = bounds;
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

void CMainView::keysLost() { core_.keysLost(); }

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
  drawingBounds_ = bounds;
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
  limitBox = viewbox::coveringLimitBox(drawingBounds_, workArea_);
  viewbox::fitViewBox(viewBox, limitBox, clientRect.aspect());
  updateCatchTolerance();
  Refresh(false);
}

void CMainView::leftButtonDown(wxMouseEvent& event) {
  core_.leftButtonDown(pixelOf(event), viewbox::pixelToWorld(viewBox, clientRect, event.GetX(), event.GetY()),
                       event.ShiftDown());
}

void CMainView::leftButtonUp(wxMouseEvent& event) {
  core_.leftButtonUp(pixelOf(event), viewbox::pixelToWorld(viewBox, clientRect, event.GetX(), event.GetY()),
                     event.ControlDown(), event.ShiftDown());
}

void CMainView::mouseMoved(wxMouseEvent& event) {
  core_.mouseMove(pixelOf(event), viewbox::pixelToWorld(viewBox, clientRect, event.GetX(), event.GetY()));
  // The rulers mark the pointer (over the kept drawing).
  const SysParaBlock* block = getSysParaBlock();
  if (!core_.loading && (!block || block->soft.EnableRuler)) redrawOverDrawing();
}

void CMainView::captureLost() { core_.inputLost(); }

void CMainView::onKillFocus(wxFocusEvent& event) {
  event.Skip();
  core_.keysLost();
}

void CMainView::onRightDown(wxMouseEvent& event) {
  SetFocus();
  core_.rightButtonDown(viewbox::pixelToWorld(viewBox, clientRect, event.GetX(), event.GetY()), event.ShiftDown(),
                        event.ControlDown());
  event.Skip();  // the toolkit raises the context menu
}

void CMainView::onContextMenu(wxContextMenuEvent& event) {
  wxPoint at = event.GetPosition();
  if (at == wxDefaultPosition) at = ClientToScreen(wxPoint(GetClientSize().x / 2, GetClientSize().y / 2));
  showContextMenu(at);
}

std::unique_ptr<wxMenu> CMainView::makeContextMenu() {
  lastMenu_ = core_.contextMenu();
  auto menu = std::make_unique<wxMenu>();
  for (const ViewMenuItem& item : lastMenu_) {
    if (item.id == 0) {
      menu->AppendSeparator();
    } else {
      menu->Append(item.id, wxString(tr(item.key.c_str()) + item.suffix));
    }
  }
  return menu;
}

void CMainView::showContextMenu(const wxPoint& screen) {
  std::unique_ptr<wxMenu> menu = makeContextMenu();
  const bool simulating = core_.simulating;
  const int chosen = GetPopupMenuSelectionFromUser(*menu, ScreenToClient(screen));
  if (chosen != wxID_NONE) {
    // Resuming at the pick builds the job first when it no longer matches the drawing.
    std::optional<wxBusyCursor> busy;
    if (chosen == viewcmd::ResumeFromPosition) busy.emplace();
    core_.runCommand(chosen);
  }
  if (!simulating) Refresh(false);
}

void CMainView::onKey(wxKeyEvent& event) {
  const ViewKey key = viewKeyOf(event);
  const bool taken = event.GetEventType() == wxEVT_KEY_DOWN ? core_.keyDown(key) : core_.keyUp(key);
  // A key the view took goes no further: the toolkit's focus navigation would take the arrows
  // and the keyboard (and with it the held jog) away from the view.
  if (!taken) event.Skip();
}

// ---- Rendering ----

void CMainView::drawMeasurement() {
  const Point2d a = core_.measureA, b = core_.measureB;
  glColor3d(0.99, 0.99, 0.99);
  glLineWidth(2);
  glDrawLine(a, b);
  const double dx = std::fabs(b.x - a.x), dy = std::fabs(b.y - a.y);
  getWglFontBitmap().drawText(measurementText(dx, dy, std::hypot(dx, dy)), 18, b.x + core_.catchTolerance, b.y, 1);
  glLineWidth(1);
}

void CMainView::Refresh(bool eraseBackground, const wxRect* rect) {
  drawingStale_ = true;
  COpenGLView::Refresh(eraseBackground, rect);
}

void CMainView::redrawOverDrawing() { COpenGLView::Refresh(false); }

void CMainView::render() {
  const bool kept = !drawingStale_;
  overlayAsked_ = false;
  drawingStale_ = false;
  drawFrame(kept);
  COpenGLView::render();
}

CMainView::DrawingKey CMainView::currentDrawingKey() const {
  const wxSize size = GetClientSize();
  DrawingKey key{viewBox, size.x, size.y, drawingRevision(), drawingLooksRevision()};
  const CGraphManager& manager = getGraphManager();
  key.manualSortCursor = manager.manualSortCursor;
  if (const SysParaBlock* block = getSysParaBlock()) {
    key.teachMode = block->handwheel.teachMode;
    key.ruler = block->soft.EnableRuler;
  }
  return key;
}

void CMainView::drawFrame(bool keptDrawing) {
  setGlFrameStart(std::chrono::steady_clock::now());
  const wxSize size = GetClientSize();
  const float red = 0.12941177f, green = 0.17777778f, blue = 0.21333334f;
  const bool shown = size.x >= 10 && size.y >= 10;
  const DrawingKey key = currentDrawingKey();
  CGraphManager& manager = getGraphManager();
  // A loader or saver may hold the drawing for a long time: never wait for it here.
  std::unique_lock<std::mutex> lock(manager.lock, std::defer_lock);
  // The teach program's points follow the pointer: it is drawn anew each frame.
  if (shown && keptDrawing && !core_.loading && !key.teachMode && key == drawingKey_ &&
      drawingPicture_.restore(size.x, size.y)) {
    beginFrame(red, green, blue, false);
    if (shown) lock.try_lock();
  } else {
    beginFrame(red, green, blue);
    // The pictures' buffers and the rasterizer's code for them are made ahead, one part a frame,
    // in the first frames of a window size (at the start, before any large drawing): the
    // frames that first need them, a large drawing's, would each take the time of all that.
    if (shown && warmedSize_ != size) {
      if (warmStep_ == 0) pathPicture_.warmUp(size.x, size.y);
      else drawingPicture_.warmUp(size.x, size.y);
      if (++warmStep_ == 2) {
        warmedSize_ = size;
        warmStep_ = 0;
      } else {
        CallAfter([this] { requestRedraw(); });
      }
    }
    bool drawn = false;
    if (shown && core_.loading) {
      drawLoadingPreview(size);
      // A drawing that comes in with this many points is likely drawn through the path picture.
      if (loadingPreview_.points() >= pathPicture_.minVertices) pathPicture_.prepare(size.x, size.y);
    } else if (shown) {
      if (previewTexture_.id != 0) releasePreviewTexture();  // the load is over
      if (lock.try_lock()) {
        pathPicture_.maxSlice = pathPictureSlice(getSysParaBlock());
        setGlPathPicture(&pathPicture_);
        manager.drawBase(viewBox, ViewportPx{0, 0, size.x, size.y});
        setGlPathPicture(nullptr);
        // A drawing new to the painter comes in over several frames (each takes a slice of
        // time to make more of it), so that input is handled in between; the labels come with
        // the frame after the last slice.
        drawingPending_ = glyphPainter().stripBatchInSlices();
        drawn = !drawingPending_;
        if (drawingPending_) CallAfter([this] { requestRedraw(); });
      }
    }
    if (drawn && drawingPicture_.keep(size.x, size.y)) drawingKey_ = key;
    else drawingPicture_.invalidate();
  }
  if (shown && !core_.loading) {
    if (lock.owns_lock()) {
      manager.drawLive(viewBox, ViewportPx{0, 0, size.x, size.y}, core_.mouseWorld,
                       core_.toolMode() == ToolMode::VertexEdit);
      lock.unlock();
    } else if (!busyRetry_.IsRunning()) {
      busyRetry_.StartOnce(50);
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushMatrix();
    glTranslated(0, 0, 0.3);
    if (const IViewTool* tool = core_.tool()) {
      glColor3d(1, 1, 0.4);
      glLineWidth(1);
      tool->drawPreview(viewBox, core_.catchTolerance);
    }
    if (core_.bandShown) {
      glColor3d(0.4, 0.4, 0.4);
      glLineWidth(1);
      glDrawRectOutline(core_.bandCorner1, core_.bandCorner2);
    }
    if (core_.toolMode() == ToolMode::Measure && core_.measureStage == 1) drawMeasurement();
    {
      std::lock_guard<std::mutex> overlayLock(viewLock_);
      overlay_.draw(viewBox);
    }
    glPopMatrix();
    glPopAttrib();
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
    scheduleFrame(true);
    return;
  }
  CallAfter([this] { scheduleFrame(true); });
}

void CMainView::requestOverlayRedraw() {
  if (wxThread::IsMain()) {
    scheduleFrame(false);
    return;
  }
  CallAfter([this] { scheduleFrame(false); });
}

void CMainView::scheduleFrame(bool drawing) {
  drawingWanted_ = drawingWanted_ || drawing;
  if (frameTimer_.IsRunning()) return;  // the frame to come shows this too
  using namespace std::chrono;
  const SysParaBlock* block = getSysParaBlock();
  const milliseconds period(block && block->soft.UIRefreshCycle > 0 ? block->soft.UIRefreshCycle : 30);
  // The event loop keeps at least as much time for input as the frames take.
  const steady_clock::time_point due = std::max(lastAsked_ + period, lastFrameEnd() + lastFrameTime());
  const steady_clock::time_point now = steady_clock::now();
  if (due <= now) {
    askFrame();
    return;
  }
  const auto wait = duration_cast<milliseconds>(due - now).count() + 1;
  frameTimer_.StartOnce(static_cast<int>(std::min<long long>(wait, 1000)));
}

void CMainView::askFrame() {
  lastAsked_ = std::chrono::steady_clock::now();
  if (drawingWanted_) drawingStale_ = true;
  drawingWanted_ = false;
  overlayAsked_ = true;
  COpenGLView::Refresh(false);
}

bool CMainView::isLoading() const { return core_.loading || (loadUnderWay && loadUnderWay()); }

void CMainView::setLoading(bool loading) {
  if (loading) {
    ++loadsStarted_;
    core_.loading = true;
    return;
  }
  // Queued behind the loader's fit: a frame between the two would draw the drawing where the read
  // left the view, and the next frame at another scale would draw it all again.
  if (!wxThread::IsMain()) {
    const uint64_t load = loadsStarted_;
    CallAfter([this, load] {
      if (loadsStarted_ != load) return;
      core_.loading = false;
      requestRedraw();
    });
    return;
  }
  core_.loading = false;
}

void CMainView::showBox(const Rect2d& box) {
  if (!wxThread::IsMain()) {
    CallAfter([this, box] { showBox(box); });
    return;
  }
  viewBox = box;
  // A load shows its drawing (the box holds it) while it may still hold the drawing's lock.
  drawingBounds_.include(box);
  fitAndRedraw();
}

void CMainView::appendLoadingPreview(const std::vector<std::vector<Point2d>>& outlines) { loadingPreview_.add(outlines); }

void CMainView::clearLoadingPreview() { loadingPreview_.clear(); }

void CMainView::releasePreviewTexture() {
  if (previewTexture_.id != 0) {
    const GLuint id = previewTexture_.id;
    glDeleteTextures(1, &id);
  }
  previewTexture_ = PreviewTexture();
}

void CMainView::drawLoadingPreview(const wxSize& size) {
  // The picture is as fine as the screen shows the preview's box: a cell is at least a pixel,
  // and a cell that merges several of the grid's is marked when any of them is.
  uint64_t revision = previewTexture_.revision;
  const Rect2d gridBox = previewTexture_.box;
  int maxSide = 1;
  if (gridBox.width() > 0 && viewBox.width() > 0 && viewBox.height() > 0) {
    const double pixels = std::min(gridBox.width() / viewBox.width() * size.x, gridBox.height() / viewBox.height() * size.y);
    while (maxSide * 2 <= pixels && maxSide < LoadingPreview::kCells) maxSide *= 2;
  } else {
    maxSide = LoadingPreview::kCells;
  }
  if (maxSide != previewTexture_.maxSide) revision = ~uint64_t{0};  // the scale changed: copy anew
  LoadingPreview::Picture picture;
  if (loadingPreview_.copyIfChanged(revision, picture, maxSide)) {
    previewTexture_.revision = revision;
    previewTexture_.maxSide = maxSide;
    previewTexture_.box = picture.box;
    previewTexture_.shown = picture.size > 0;
    if (picture.size > 0) {
      if (previewTexture_.id == 0) {
        GLuint id = 0;
        glGenTextures(1, &id);
        previewTexture_.id = id;
      }
      glBindTexture(GL_TEXTURE_2D, previewTexture_.id);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, picture.size, picture.size, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                   picture.cells.data());
      glBindTexture(GL_TEXTURE_2D, 0);
    }
  }
  if (!previewTexture_.shown || previewTexture_.id == 0) return;
  double red = 1, green = 1, blue = 1;
  if (const SysParaBlock* block = getSysParaBlock()) {
    red = block->layers[0].style.red;
    green = block->layers[0].style.green;
    blue = block->layers[0].style.blue;
  }
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, previewTexture_.id);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  glColor4d(red, green, blue, 1.0);
  const Rect2d& b = previewTexture_.box;
  glBegin(GL_QUADS);
  glTexCoord2d(0, 0);
  glVertex3d(b.minX, b.minY, 0);
  glTexCoord2d(1, 0);
  glVertex3d(b.maxX, b.minY, 0);
  glTexCoord2d(1, 1);
  glVertex3d(b.maxX, b.maxY, 0);
  glTexCoord2d(0, 1);
  glVertex3d(b.minX, b.maxY, 0);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glPopAttrib();
}

